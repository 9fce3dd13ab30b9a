#pragma once
// A throwaway PostgreSQL cluster for tests, from Debian's postgresql package: initdb in a
// temporary directory, postgres on a free loopback port (and a socket in that directory),
// password authentication with a random password. As root, the cluster runs as "nobody".

#include "AppServer.h"

#include <QString>

#include <memory>

class QTemporaryDir;

namespace zeltest {

class PgCluster {
public:
    // The directory of initdb/pg_ctl, or empty when the postgresql package is not installed.
    static QString binDir();

    PgCluster();    // throws std::runtime_error when the cluster cannot start
    ~PgCluster();   // stops the cluster, removes its directory

    // A fresh, empty database on the cluster, as an AppServer backend.
    Backend createDatabase();
    quint16 port() const { return port_; }

private:
    int runPg(const QString& program, const QStringList& args, QString* output = nullptr) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString bin_;
    QString password_;
    quint16 port_ = 0;
    bool asNobody_ = false;
    int databases_ = 0;
};

} // namespace zeltest

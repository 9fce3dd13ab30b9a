#pragma once
// A throwaway PostgreSQL cluster for tests, from Debian's postgresql package: a copy of a
// template data directory in a temporary directory, postgres on a free loopback port (and
// a socket in that directory), password authentication with a random password over TCP.
// As root, the cluster runs as "nobody".
//
// The template is made by initdb once per build tree and postgres version (under
// <build>/test-cache) and copied for each cluster: a copy costs a fraction of an initdb,
// and every test program (CTest runs each test in its own) still gets its own cluster.

#include "AppServer.h"

#include <QString>

#include <functional>
#include <memory>

class QSqlDatabase;
class QTemporaryDir;

namespace zeltest {

class PgCluster {
public:
    // The directory of initdb/pg_ctl, or empty when the postgresql package is not installed.
    static QString binDir();

    PgCluster();    // throws std::runtime_error when the cluster cannot start
    ~PgCluster();   // stops the cluster, removes its directory
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A fresh, empty database on the cluster, as an AppServer backend.
    Backend createDatabase();
    quint16 port() const { return port_; }

    // Database faults: ends every connection to the backend's database (returns how many);
    // stops (-m fast) and starts the cluster on the same port and data.
    int terminateBackends(const Backend& backend);
    void stop();
    void start();
    void restart();
    QString dataDir() const;

    // The initdb'd template the clusters are copied from (made on first use; safe when
    // several test programs ask at once). Throws std::runtime_error when initdb fails.
    static QString templateDataDir();

private:
    void setPassword();
    bool startOn(quint16 port, bool throwOnFailure);
    // Runs work on a connection over the cluster's private socket (the one trusted way in);
    // the error text, empty on success.
    QString overSocket(const std::function<QString(QSqlDatabase&)>& work);

    std::unique_ptr<QTemporaryDir> dir_;
    QString bin_;
    QString password_;
    quint16 port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

} // namespace zeltest

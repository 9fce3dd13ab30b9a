#pragma once
// A desktop and a server on one database (SQLite or PostgreSQL): the small seed, the server
// started with its own copy of the layouts (reports/ of the build plus the test's TESTE code)
// and a short time limit, the kit's session signed on, and the kit's host database open
// directly on the same database when a test asks for it.

#include "AppServer.h"
#include "Databases.h"
#include "Seed.h"

#include "kit/HostDb.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace hostdbtest {

class HostDbCase : public zeltest::OnBothDatabases {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server's layouts folder; a layout of code TESTE with one query, written there and
    // (the same bytes) in the client's folder, answers the client's path.
    QString serverReports() const { return serverReports_.path(); }
    QString writeLayout(const QString& file, const QString& querySql, const QString& extra = {});
    QString clientLayout(const QString& code, const QString& file) const;

    void startServer(const QStringList& extraArgs = {});
    void signOn(const QString& code = zeltest::seed::kAdmin);
    void openDirect();   // kit::dtmDBGeral() on the server's database
    void closeDirect();
    QString directSpec() const;   // the SQLite file, or a postgresql:// URL with its password

    std::unique_ptr<zeltest::AppServer> server;

private:
    QTemporaryDir serverReports_;
    QTemporaryDir clientReports_;
};

}   // namespace hostdbtest

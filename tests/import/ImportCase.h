#pragma once
// An import test case: a migrated database on SQLite or PostgreSQL with two branches and
// their registers (NFC-e series 1 at 0001/001 and 0002/001, the SAT of 0001/002, the fiscal
// printer ZL010100000000000001 of 0001/003), and the
// importer run in-process on the fixture's own connection.

#include "AppServer.h"
#include "Databases.h"
#include "Documents.h"
#include "import/Importer.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace importtest {

using Files = std::vector<std::pair<QString, QByteArray>>;

class ImportCase : public zeltest::OnBothDatabases {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh server on a new database with the branches and registers above.
    std::unique_ptr<zeltest::AppServer> seededServer();
    zel::server::import::ImportSummary import(const Files& files, std::optional<QString> onlyBranch = std::nullopt,
                                              int readThreads = 1);
    QStringList row(const QString& sql);
    QString value(const QString& sql);
    // Every row of every table an import writes, as text: for comparing before and after.
    QStringList everything();
    QString refusals(const zel::server::import::ImportSummary& s) const;

    std::unique_ptr<zeltest::AppServer> server;
};

}   // namespace importtest

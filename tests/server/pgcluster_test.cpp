// The throwaway PostgreSQL clusters of the tests: copies of one initdb'd template, each on
// its own port and directory, reachable over TCP only with its own password.
#include "PgCluster.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace zeltest;

namespace {

// Opens the backend's database over TCP with the given password; "" when it opened.
QString tryOpen(const Backend& b, const QString& password, const QString& sql = {})
{
    const QUrl url(b.postgresUrl);
    const QString name = QStringLiteral("pgcluster-test");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setPassword(password);
        db.setDatabaseName(url.path().mid(1));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!sql.isEmpty() && !q.exec(sql))
                error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

TEST(PgCluster, CopiesOfTheTemplateAreSeparateAndAskForTheirPassword)
{
    if (PgCluster::binDir().isEmpty())
        GTEST_SKIP() << "postgresql (Debian package) not installed";
    PgCluster one, two;
    EXPECT_NE(one.port(), two.port());
    EXPECT_NE(one.dataDir(), two.dataDir());
    EXPECT_TRUE(QFile::exists(PgCluster::templateDataDir() + QStringLiteral("/PG_VERSION")));

    const Backend a = one.createDatabase(), b = two.createDatabase();
    EXPECT_NE(a.postgresPassword, b.postgresPassword);
    EXPECT_EQ(tryOpen(a, a.postgresPassword, QStringLiteral("CREATE TABLE ONLY_IN_ONE (X INTEGER)")), QString());
    EXPECT_FALSE(tryOpen(a, b.postgresPassword).isEmpty()) << "another cluster's password let us in";
    EXPECT_FALSE(tryOpen(a, QString()).isEmpty()) << "no password let us in";
    EXPECT_EQ(tryOpen(b, b.postgresPassword, QStringLiteral("SELECT 1")), QString());
    EXPECT_FALSE(tryOpen(b, b.postgresPassword, QStringLiteral("SELECT * FROM ONLY_IN_ONE")).isEmpty());
}

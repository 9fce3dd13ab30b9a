// The --db argument: a SQLite path or a PostgreSQL URL, never a password in it.
#include "db/Database.h"

#include <gtest/gtest.h>

using namespace zel::server;

TEST(DbTarget, PostgresUrlGivesHostPortUserAndDatabase)
{
    const DbTarget t = parseDbTarget(QStringLiteral("postgresql://zel@db.local:5433/zel971?sslmode=require"));
    EXPECT_EQ(t.kind, DbKind::PostgreSQL);
    EXPECT_EQ(t.host, QStringLiteral("db.local"));
    EXPECT_EQ(t.port, 5433);
    EXPECT_EQ(t.user, QStringLiteral("zel"));
    EXPECT_EQ(t.database, QStringLiteral("zel971"));
    EXPECT_EQ(t.options, QStringLiteral("sslmode=require"));
}

TEST(DbTarget, RefusesWhatWouldLeakOrMisdirect)
{
    const char* refused[] = {
        "postgresql://zel:segredo@db.local:5432/zel971",   // password would show in ps
        "postgresql://zel@db.local:5432/",                 // no database
        "postgresql://zel@db.local/zel971?host=/tmp",      // option outside the allowed list
        "",
    };
    for (const char* text : refused)
        EXPECT_THROW(parseDbTarget(QString::fromUtf8(text)), std::invalid_argument) << text;
}

TEST(DbTarget, AnythingElseIsASqliteFile)
{
    const DbTarget t = parseDbTarget(QStringLiteral("/var/lib/zel/zel.db"));
    EXPECT_EQ(t.kind, DbKind::SQLite);
    EXPECT_EQ(t.sqlitePath, QStringLiteral("/var/lib/zel/zel.db"));
}

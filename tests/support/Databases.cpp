/*
 * Gives a test case its database: an empty Backend for SQLite, or a new database in a cluster
 * built on first demand.
 */
#include "Databases.h"

#include <memory>

namespace zeltest {

std::string dbName(const ::testing::TestParamInfo<Db>& info)
{
    return info.param == Db::SQLite ? "SQLite" : "PostgreSQL";
}

PgCluster* sharedPgCluster()
{
    static std::unique_ptr<PgCluster> cluster;
    static bool tried = false;
    if (!tried) {
        tried = true;
        cluster = std::make_unique<PgCluster>();   // throws: a present but broken install fails the test
    }
    return cluster.get();
}

bool OnBothDatabases::skipWithoutDatabase()
{
    if (!onPostgres() || !PgCluster::binDir().isEmpty())
        return false;
    // GTEST_SKIP returns from a void function, so a lambda holds it and this bool function can
    // still answer true.
    [] { GTEST_SKIP() << "postgresql (Debian package) not installed"; }();
    return true;
}

Backend OnBothDatabases::backend()
{
    return onPostgres() ? sharedPgCluster()->createDatabase() : Backend{};
}

} // namespace zeltest

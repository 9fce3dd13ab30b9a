#pragma once
// One way to run a suite on both databases: the fixture derives from OnBothDatabases (a
// TestWithParam<Db>), starts its SetUp with `if (skipWithoutDatabase()) return;`, builds its
// server on backend(), and the file instantiates the suite with ZEL_ON_BOTH_DATABASES(Suite).
// Each case then runs on a temporary SQLite file and on a fresh database of the program's one
// throwaway PostgreSQL cluster (skipped, with a message, when Debian's postgresql is missing).

#include "AppServer.h"
#include "PgCluster.h"

#include <gtest/gtest.h>

#include <string>

namespace zeltest {

enum class Db { SQLite, PostgreSQL };

// "SQLite" / "PostgreSQL": the parameter's part of the test name.
std::string dbName(const ::testing::TestParamInfo<Db>& info);

// One PostgreSQL cluster per test program, started on first use.
PgCluster* sharedPgCluster();

class OnBothDatabases : public ::testing::TestWithParam<Db> {
protected:
    // Skips the case (and answers true) when it needs PostgreSQL and none is installed.
    bool skipWithoutDatabase();
    bool onPostgres() const { return GetParam() == Db::PostgreSQL; }
    // Where this case's server keeps its data: SQLite (an empty Backend), or a new database.
    Backend backend();
};

} // namespace zeltest

#define ZEL_ON_BOTH_DATABASES(Suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                        \
                             ::testing::Values(zeltest::Db::SQLite, zeltest::Db::PostgreSQL),        \
                             zeltest::dbName)

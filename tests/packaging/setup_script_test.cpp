// scripts/setup on a machine whose builder sets CMAKE_BUILD_PARALLEL_LEVEL: the script leaves
// the job count to it. The script runs against stand-ins for cmake, dpkg-query and apt-get
// that only write down how they were called, so nothing is installed or built.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "StandIns.h"

#include <gtest/gtest.h>

namespace {

using packagingtest::writeProgram;

// One row of the table at the end. A null level and an empty one are different rows: the first
// leaves the variable out of the environment, the second exports it with no value, and in both the
// script still has to pass a job count of its own.
struct Case {
    const char* name;
    const char* level;   // nullptr: not set at all
    bool expectJobsOption;
};

class SetupScript : public ::testing::TestWithParam<Case> {};

}   // namespace

TEST_P(SetupScript, LeavesTheJobCountToCMakeWhenTheBuilderSetsIt)
{
    const Case c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fake = dir.filePath(QStringLiteral("bin"));
    const QString build = dir.filePath(QStringLiteral("build"));
    const QString calls = dir.filePath(QStringLiteral("calls"));
    ASSERT_TRUE(QDir().mkpath(fake) && QDir().mkpath(build));
    // The first logged call has to be cmake --build, so the build folder gets a cache file and
    // looks configured; a configure call logged ahead of it would fail that check.
    QFile cache(build + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    ASSERT_TRUE(writeProgram(fake + QStringLiteral("/cmake"), "echo \"cmake $*\" >>\"$ZEL_CALLS\"\n"));
    ASSERT_TRUE(writeProgram(fake + QStringLiteral("/dpkg-query"), "printf 'install ok installed'\n"));
    // An attempt to install is both logged and refused, while dpkg-query above answers every query
    // with installed and logs nothing.
    ASSERT_TRUE(writeProgram(fake + QStringLiteral("/apt-get"), "echo \"apt-get $*\" >>\"$ZEL_CALLS\"; exit 1\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), fake + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ZEL_BUILD_DIR"), build);
    env.insert(QStringLiteral("ZEL_CALLS"), calls);
    // A value inherited from the machine running the test would turn the NotSet row into a set
    // one.
    env.remove(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"));
    // Tests the pointer, not the text, so SetEmpty still inserts the variable.
    if (c.level)
        env.insert(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"), QString::fromLatin1(c.level));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/scripts/setup")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

    QFile log(calls);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString called = QString::fromUtf8(log.readAll()).trimmed();
    EXPECT_FALSE(called.contains(QStringLiteral("apt-get"))) << called.toStdString();
    ASSERT_TRUE(called.startsWith(QStringLiteral("cmake --build ") + build)) << called.toStdString();
    // The $ ties the option to the end of the whole log, so the last call must carry it: "-j 8"
    // matches, a bare -j or "-j 0" does not.
    EXPECT_EQ(called.contains(QRegularExpression(QStringLiteral(" -j [1-9][0-9]*$"))), c.expectJobsOption)
        << called.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Levels, SetupScript,
                         ::testing::Values(Case {"NotSet", nullptr, true}, Case {"SetToThree", "3", false},
                                           Case {"SetEmpty", "", true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

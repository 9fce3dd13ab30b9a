// The server package's postinst on configure: enabled on the first install, and an upgrade
// leaves a service its administrator disabled as it was. The script runs against stand-ins
// for the programs it calls (the service user exists, deb-systemd-helper answers as told).
#include "StandIns.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using packagingtest::writeProgram;

struct Case {
    const char* name;
    const char* previousVersion;   // empty: the first install
    bool wasEnabled;   // what deb-systemd-helper remembers of the unit
    // Checked both ways: true asks for enable and no update-state, false for update-state and no
    // enable.
    bool expectEnable;
};

class ServerPostinst : public ::testing::TestWithParam<Case> {};

}   // namespace

TEST_P(ServerPostinst, EnablesTheServiceOnlyWhereItsAdministratorDidNotDisableIt)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/deb-systemd-helper")))
        GTEST_SKIP() << "the script calls deb-systemd-helper only where it is installed";
    const Case c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fake = dir.filePath(QStringLiteral("bin"));
    const QString calls = dir.filePath(QStringLiteral("calls"));
    ASSERT_TRUE(QDir().mkpath(fake));
    // Each call appends one line, the program's name and its arguments joined by spaces, such as
    // "deb-systemd-helper enable zel971-appserver.service".
    const QByteArray record = "echo \"$(basename \"$0\") $*\" >>\"$ZEL_CALLS\"\n";
    for (const char* program : {"getent", "adduser", "chgrp", "chmod", "systemctl", "deb-systemd-invoke"})
        ASSERT_TRUE(writeProgram(fake + QLatin1Char('/') + QString::fromLatin1(program), record));
    // Only the was-enabled question gets a chosen exit status; other calls are recorded and
    // succeed.
    ASSERT_TRUE(writeProgram(fake + QStringLiteral("/deb-systemd-helper"),
                             record + "[ \"$1\" = --quiet ] && [ \"$2\" = was-enabled ] && exit \"$ZEL_WAS_ENABLED\"\nexit 0\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), fake + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ZEL_CALLS"), calls);
    // A shell status, so 0 means yes: the disabled case exports 1, and was-enabled then fails.
    env.insert(QStringLiteral("ZEL_WAS_ENABLED"), c.wasEnabled ? QStringLiteral("0") : QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args {qEnvironmentVariable("ZEL_SOURCE_DIR") + QStringLiteral("/packaging/server/postinst"),
                      QStringLiteral("configure")};
    // For a first install the argument is left out, not passed as an empty string.
    if (*c.previousVersion)
        args << QString::fromLatin1(c.previousVersion);
    p.start(QStringLiteral("sh"), args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

    QFile log(calls);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList called = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list is searched for whole lines, so a call with other arguments does not match.
    EXPECT_TRUE(called.contains(QStringLiteral("deb-systemd-helper unmask zel971-appserver.service")))
        << called.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(called.contains(QStringLiteral("deb-systemd-helper enable zel971-appserver.service")), c.expectEnable)
        << called.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(called.contains(QStringLiteral("deb-systemd-helper update-state zel971-appserver.service")),
              !c.expectEnable)
        << called.join(QLatin1Char('\n')).toStdString();
}

// The last argument turns each name into the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Installs, ServerPostinst,
    ::testing::Values(Case {"FirstInstall", "", true, true}, Case {"UpgradeOfAnEnabledService", "0.1", true, true},
                      Case {"UpgradeOfADisabledService", "0.1", false, false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

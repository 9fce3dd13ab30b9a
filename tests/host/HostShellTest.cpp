// The hostshell executable's command line: usage errors end it with a clear text on stderr
// and exit code 2, before any window or connection.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "BinDir.h"

namespace {

// Starts the real hostshell executable from the build folder with bad arguments and checks how it
// ends. hostshell() runs one process to its end and returns exit code and stderr, which the test
// compares with a table of expected and forbidden texts.
struct ShellRun {
    int exitCode = -1;
    QString err;
};

ShellRun hostshell(const QStringList& args)
{
    QProcess p;
    const QString bin = zeltest::binDir();
    p.start(QDir(bin).filePath(QStringLiteral("hostshell")), args);
    // Twenty seconds bound a process that opens a window instead of ending; the failure is
    // recorded and the run still returned.
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

TEST(HostShell, CommandLineErrorsEndWithAClearMessage)
{
    struct Case {
        QStringList args;
        const char* expected;
        // Text that must not appear in stderr, or null when the arguments hold no secret.
        const char* secret;
    };
    const Case cases[] = {
        {{"--password", "segredo"}, "linha de comando", "segredo"},
        {{"--server", "sem-porta"}, "HOST:PORTA", nullptr},
        {{"--hostdb", "postgresql://zel:segredo@db/zel"}, "PGPASSWORD", "segredo"},
        {{"--password-file", "/nao/existe"}, "/nao/existe", nullptr},
        {{"--opcao-desconhecida"}, "Uso: hostshell", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ShellRun r = hostshell(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.expected))) << r.err.toStdString();
        if (c.secret) {
            EXPECT_FALSE(r.err.contains(QString::fromUtf8(c.secret))) << r.err.toStdString();
        }
    }
}

} // namespace

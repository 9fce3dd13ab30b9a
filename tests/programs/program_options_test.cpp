// Each program a user runs answers --version and --help on standard output with exit 0, on
// a terminal without a display; --help lists one option per line, the text the READMEs show;
// a bad option goes to standard error with exit 2.
#include "zel/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Ran {
    int code = -1;   // -1: crashed (134 for an abort is a crash too) or timed out
    QString out, err;
};

// Without a display: no DISPLAY or WAYLAND_DISPLAY, and the platform that needs one, so a
// program that builds its QApplication first aborts as it would on a server's terminal.
enum class Display { None, Offscreen };
Ran run(const QString& program, const QStringList& args, const QProcessEnvironment& extra = {},
        Display display = Display::None)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display == Display::None ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    else {
        p.kill();
        p.waitForFinished(5000);
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString bin(const char* name)
{
    return QDir(qEnvironmentVariable("ZEL_BIN_DIR")).filePath(QString::fromLatin1(name));
}

QString source(const char* file)
{
    QFile f(QDir(qEnvironmentVariable("ZEL_SOURCE_DIR")).filePath(QString::fromLatin1(file)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Program {
    const char* name;
    const char* readme;   // the file whose code block shows its --help
};
const Program kPrograms[] = {
    {"appserver", "server/README.md"}, {"hostshell", "README.md"}, {"zreport", "platform/reports/README.md"}};

}   // namespace

TEST(Programs, VersionIsTheProjectsOnStandardOutput)
{
    for (const Program& p : kPrograms) {
        const Ran r = run(bin(p.name), {QStringLiteral("--version")});
        EXPECT_EQ(r.code, 0) << p.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromLatin1(p.name) + QStringLiteral(" " ZEL_VERSION "\n")) << p.name;
        EXPECT_EQ(r.err, QString()) << p.name;
    }
}

TEST(Programs, HelpIsOneLinePerOptionOnStandardOutputAsTheReadmeShowsIt)
{
    // "  --name VALUE  what it does": one option before the gap, whatever the text names.
    static const QRegularExpression optionLine(QStringLiteral("^  (--[a-z][a-z0-9-]*)( [^ ]+)?(  |$)"));
    static const QRegularExpression listedOption(QStringLiteral("^\\s+\\[?--[a-z]"));
    for (const Program& p : kPrograms) {
        const Ran r = run(bin(p.name), {QStringLiteral("--help")});
        EXPECT_EQ(r.code, 0) << p.name << ": " << r.err.toStdString();
        EXPECT_EQ(r.err, QString()) << p.name;
        QStringList options;
        for (const QString& line : r.out.split(QLatin1Char('\n'))) {
            const auto m = optionLine.match(line);
            if (!m.hasMatch()) {
                // An indented line that starts with options lists them one by one.
                EXPECT_FALSE(line.contains(listedOption)) << p.name << ": not one option per line:\n"
                                                          << line.toStdString();
                continue;
            }
            options << m.captured(1);
        }
        EXPECT_TRUE(options.contains(QStringLiteral("--help")) && options.contains(QStringLiteral("--version")))
            << p.name << "\n"
            << r.out.toStdString();
        EXPECT_EQ(options.removeDuplicates(), 0) << p.name;
        // The README shows the same text as a code block (each line indented by four spaces).
        QString block;
        for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            block += QStringLiteral("    ") + line + QLatin1Char('\n');
        EXPECT_TRUE(source(p.readme).contains(block)) << p.readme << " does not show " << p.name << " --help:\n"
                                                      << block.toStdString();
    }
}

TEST(Programs, ABadOptionIsRefusedOnStandardError)
{
    for (const Program& p : kPrograms) {
        const Ran r = run(bin(p.name), {QStringLiteral("--nao-existe")}, {}, Display::Offscreen);
        EXPECT_EQ(r.code, 2) << p.name;
        EXPECT_EQ(r.out, QString()) << p.name;
        EXPECT_FALSE(r.err.isEmpty()) << p.name;
    }
}

TEST(Programs, TheDemoScriptShowsItsUsageWithoutBuilding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString build = dir.filePath(QStringLiteral("nao-construir"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZEL_BUILD_DIR"), build);
    const Ran r = run(QDir(qEnvironmentVariable("ZEL_SOURCE_DIR")).filePath(QStringLiteral("scripts/demo")),
                      {QStringLiteral("--help")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("scripts/demo --help"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ZEL_DEMO_FRESH"))) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(build)) << "the demo set up a build for --help";
}

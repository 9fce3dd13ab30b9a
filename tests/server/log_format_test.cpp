// The server's log in its two forms: text (the default) starts each line with the local
// time; journal (for systemd, which stamps lines itself) starts each with "<N>", the line's
// syslog priority, and has no time of its own.
#include "AppServer.h"
#include "Seed.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zeltest;

namespace {

// Runs a real server through one fixed life, a good sign-on, a refused one and a stop, and checks
// the shape of each log line it leaves. logOf() does the run with the options given and returns
// the lines; lineWith() picks one by its text for the checks on particular events. The last test
// never calls start() and looks at how an unknown format is refused.
QStringList logOf(const QStringList& args)
{
    AppServer server;
    server.seedSmall();
    server.start(args);
    server.login(seed::kAdmin, seed::kPassword);
    EXPECT_THROW(server.login(seed::kAdmin, QStringLiteral("senha-errada")), std::runtime_error);
    EXPECT_EQ(server.stop(), 0);
    // The log is read after stop(), so that the line about stopping is in it. Empty parts, such as
    // the one behind the final line end, are dropped because they would fail the per-line
    // patterns.
    return server.serverLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString lineWith(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines)
        if (l.contains(text))
            return l;
    // No match gives an empty string, which fails the caller's startsWith or contains check.
    return QString();
}

}   // namespace

TEST(LogFormat, JournalLinesCarryTheirPriorityAndNoTime)
{
    const QStringList lines = logOf({QStringLiteral("--log-format"), QStringLiteral("journal")});
    ASSERT_FALSE(lines.isEmpty());
    static const QRegularExpression priority(QStringLiteral("^<[0-7]>\\S"));
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d"));
    for (const QString& l : lines) {
        EXPECT_TRUE(priority.match(l).hasMatch()) << l.toStdString();
        EXPECT_FALSE(time.match(l).hasMatch()) << l.toStdString();
    }
    // In syslog 6 is informational and 5 is notice, so a refused sign-on ranks above a good one.
    // lineWith() takes the first match, so the first status=ok in the log has to be the Login
    // call.
    struct Case {
        const char* name;
        const char* text;
        const char* starts;
    } cases[] = {
        {"start", "appserver on http://", "<6>appserver on"},
        {"sign-on", "status=ok", "<6>call method=Login"},
        {"failed sign-on", "status=refused", "<5>call method=Login"},
        {"stop", "stopped", "<6>stopped"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(lineWith(lines, QString::fromLatin1(c.text)).startsWith(QString::fromLatin1(c.starts)))
            << c.name << ": " << lines.join('\n').toStdString();
}

TEST(LogFormat, TextLinesStartWithTheLocalTimeByDefault)
{
    const QStringList lines = logOf({});
    ASSERT_FALSE(lines.isEmpty());
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S"));
    for (const QString& l : lines)
        EXPECT_TRUE(time.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(lineWith(lines, QStringLiteral("status=refused")).contains(QStringLiteral(" call method=Login")));
}

TEST(LogFormat, AnUnknownFormatIsRefused)
{
    AppServer server;
    const auto r = server.command({"--log-format", "syslog", "--list-operators"});
    // --list-operators is a valid command, so the format is the one thing wrong here.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--log-format precisa de text ou journal"))) << r.err.toStdString();
}

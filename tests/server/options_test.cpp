// The appserver command line and its settings file: every option the usage lists is one the
// parser knows, a --config file is read without any shell (a value runs to the end of its
// line), an unknown setting is refused with its line, and the command line wins.
#include "core/Options.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using zel::server::Options;
using zel::server::parseOptions;

namespace {

// Each call in one directory writes the same path and replaces the text before, so a text must be
// parsed before the next is written. The QFile flushes and closes as it goes out of scope, so the
// parser finds the whole text on disk.
QString configFile(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("appserver.conf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

struct Parsed {
    bool ok = false;
    QString error;
    Options options;
};

// Puts the program name in front, since the parser is given a full argument list, and keeps the
// options even when ok is false.
Parsed parse(const QStringList& args)
{
    Parsed p;
    p.ok = parseOptions(QStringList {QStringLiteral("appserver")} + args, p.options, &p.error);
    return p;
}

}   // namespace

TEST(AppserverOptions, EveryOptionTheUsageListsIsKnownToTheParser)
{
    // Group 1 is the option and group 3 the word one space after it: "  --port N" gives "--port"
    // and "N". When two or more spaces follow the option, group 3 stays empty and the option
    // counts as a switch.
    static const QRegularExpression line(QStringLiteral("^  (--[a-z][a-z0-9-]*)( (\\S+))?"));
    QStringList listed;
    for (const QString& l : zel::server::usage().split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (!m.hasMatch())
            continue;
        listed << m.captured(1);
        QStringList args {m.captured(1)};
        if (!m.captured(3).isEmpty())
            args << QStringLiteral("1");
        const Parsed p = parse(args);
        // Only the unknown-option wording fails here. A "1" that an option dislikes, or another
        // setting left out, may still be refused without harm to the test.
        EXPECT_FALSE(p.error.startsWith(QStringLiteral("Opção desconhecida"))) << l.toStdString();
    }
    // Without these names a change in the usage's layout could leave the list empty, and the loop
    // above would pass having tried nothing.
    for (const char* o : {"--db", "--config", "--port", "--add-operator", "--list-operators", "--audit-closing"})
        EXPECT_TRUE(listed.contains(QString::fromLatin1(o))) << o;
    // Shows that an unknown option does give the wording the loop looks for; a reworded message
    // would otherwise make that check pass for nothing.
    EXPECT_TRUE(parse({QStringLiteral("--db"), QStringLiteral("x.db"), QStringLiteral("--nao-existe")})
                    .error.startsWith(QStringLiteral("Opção desconhecida")));
}

TEST(AppserverOptions, HelpAndVersionAnswerWhateverElseIsGiven)
{
    EXPECT_TRUE(parse({QStringLiteral("--help")}).options.help);
    EXPECT_TRUE(parse({QStringLiteral("-h")}).options.help);
    const Parsed v = parse({QStringLiteral("--version")});
    EXPECT_TRUE(v.ok && v.options.version && !v.options.help);
}

TEST(AppserverOptions, AConfigValueRunsToTheEndOfItsLineAsWritten)
{
    QTemporaryDir dir;
    // Quotes, a variable, a semicolon, backquotes, a backslash and a # within the line: a shell
    // would change or cut each of them, and here they must come back unaltered.
    const QString password = QStringLiteral("a $HOME \"b\" 'c' ; d `e` \\f #g");
    const QString file = configFile(dir, "# the service's settings\n"
                                         "db = /var/lib/zel971/zel 971.db\n"
                                         "\n"
                                         "  workers=3\n"
                                         "allow-plain-http\n"
                                         "db-password = "
                                             + password.toUtf8() + "\n");
    const Parsed p = parse({QStringLiteral("--config"), file});
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.options.db, QStringLiteral("/var/lib/zel971/zel 971.db"));
    EXPECT_EQ(p.options.workers, 3);
    EXPECT_TRUE(p.options.allowPlainHttp);
    EXPECT_EQ(p.options.dbPassword, password);
    EXPECT_EQ(p.options.configFile, file);
}

TEST(AppserverOptions, TheCommandLineWinsOverTheConfigWhereverItStands)
{
    QTemporaryDir dir;
    const QString file = configFile(dir, "db = conf.db\nport = 8097\nlate-days = 9\n");
    const Parsed before = parse({QStringLiteral("--port"), QStringLiteral("9001"), QStringLiteral("--config"), file});
    const Parsed after = parse({QStringLiteral("--config"), file, QStringLiteral("--port"), QStringLiteral("9001")});
    // The order of the two arguments must not matter: 9001 beats the file's 8097 both times. The
    // override is per setting, so db and late-days still come from the file.
    for (const Parsed* p : {&before, &after}) {
        ASSERT_TRUE(p->ok) << p->error.toStdString();
        EXPECT_EQ(p->options.port, 9001);
        EXPECT_EQ(p->options.db, QStringLiteral("conf.db"));
        EXPECT_EQ(p->options.config.lateDays, 9);
    }
}

TEST(AppserverOptions, ABadConfigLineIsRefusedWithItsNumber)
{
    struct Case {
        const char* name;
        QByteArray text;
        const char* says;
    } cases[] = {
        {"unknown setting", "db = x.db\n# comment\nwrokers = 4\n", "linha 3: configuração desconhecida \"wrokers\""},
        {"a command is no setting", "db = x.db\nadd-operator = X1\n",
         "linha 2: configuração desconhecida \"add-operator\""},
        {"a file names no other file", "config = other.conf\n", "linha 1: configuração desconhecida \"config\""},
        {"a setting without its value", "\nport\n", "linha 2: port precisa de um valor"},
        {"an empty value", "db =   \n", "linha 1: db precisa de um valor"},
        {"a switch with a value", "allow-plain-http = no\n", "linha 1: allow-plain-http não leva valor"},
        {"a value the option refuses", "db = x.db\nport = muitas\n", "--port precisa de um número"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const Parsed p = parse({QStringLiteral("--config"), configFile(dir, c.text)});
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.says))) << c.name << ": " << p.error.toStdString();
    }
    // A file that cannot be found is an error that names it, not an empty set of settings.
    const Parsed missing = parse({QStringLiteral("--config"), dir.filePath(QStringLiteral("nao-ha.conf"))});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("nao-ha.conf"))) << missing.error.toStdString();
}

TEST(AppserverOptions, TheDatabasePasswordIsNeverACommandLineArgument)
{
    // The --db is there so that a missing database cannot be the reason for the refusal; the
    // message must send the user to the settings file.
    const Parsed p =
        parse({QStringLiteral("--db"), QStringLiteral("x.db"), QStringLiteral("--db-password"), QStringLiteral("s")});
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.error.contains(QStringLiteral("db-password no arquivo de --config"))) << p.error.toStdString();
}

// The host's configuration: settings file, command-line options over it, and the password
// only from a file or the environment.

#include "HostSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs host::loadHostSettings on a temporary settings file and checks what each source of a value
// contributes: file, command line, password file and environment. The tests go through load(),
// which builds an argument list ending in the fixture's own file, so one test can store values,
// load them, override them and load again. Two tests also pass loaded settings to
// host::rememberSignOn and read them back, while the parser of server addresses and the rule on
// plain http are called directly with tables of cases. SetUp must run first, since it gives the
// path that load() uses.
class HostSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("host.ini"));
        // The variable belongs to the whole process: one inherited from the shell or left by a
        // failed test would give load({}) a password where the tests expect none.
        qunsetenv("ZEL_PASSWORD");
    }
    host::HostSettings load(QStringList args)
    {
        // The list must look like argv, program name first. Naming the settings file in every call
        // keeps the tests on the temporary one; it need not exist yet, as several tests load
        // before anything is written.
        args.prepend(QStringLiteral("hostshell"));
        args << QStringLiteral("--settings") << ini;
        return host::loadHostSettings(args);
    }
    // Returns void because ASSERT_TRUE needs that. A failed open leaves this helper but not the
    // calling test, which goes on without the file.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
    QString ini;
};

TEST_F(HostSettingsTest, OptionsOverrideTheSettingsFile)
{
    {
        // The inner scope matters: QSettings writes its pending changes at the latest when
        // destroyed, so the file is complete before load() opens it.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("server/address"), QStringLiteral("10.0.0.5:8400"));
        s.setValue(QStringLiteral("session/operator"), QStringLiteral("ANA"));
        s.setValue(QStringLiteral("database/hostdb"), QStringLiteral("/srv/zel.db"));
    }
    host::HostSettings fromFile = load({});
    EXPECT_EQ(fromFile.serverHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(fromFile.serverPort, 8400);
    EXPECT_EQ(fromFile.operatorCode, QStringLiteral("ANA"));
    EXPECT_EQ(fromFile.hostDb, QStringLiteral("/srv/zel.db"));
    EXPECT_FALSE(fromFile.openModule);
    EXPECT_FALSE(fromFile.password.has_value());

    // The file still holds ANA and port 8400, so BIA and 9000 here prove that options win. The
    // database URL names a user without a password, which is accepted.
    host::HostSettings s = load({"--server", "127.0.0.1:9000", "--operator", "BIA", "--hostdb",
                                 "postgresql://zel@db:5432/zel", "--open-module"});
    EXPECT_EQ(s.serverHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.serverPort, 9000);
    EXPECT_EQ(s.operatorCode, QStringLiteral("BIA"));
    EXPECT_EQ(s.hostDb, QStringLiteral("postgresql://zel@db:5432/zel"));
    EXPECT_TRUE(s.openModule);
}

TEST_F(HostSettingsTest, TheCompanyTheReportsNameComesFromTheSettingsFile)
{
    {
        QSettings s(ini, QSettings::IniFormat);
        // The blanks around the name are deliberate: the loaded name must come back trimmed.
        s.setValue(QStringLiteral("empresa/nome"), QStringLiteral(" Comercial Zé Ltda "));
        s.setValue(QStringLiteral("empresa/cnpj"), QStringLiteral("12345678000190"));
        s.setValue(QStringLiteral("empresa/logotipo"), QStringLiteral("/srv/zel/logo.png"));
    }
    const host::HostSettings s = load({});
    EXPECT_EQ(s.companyName, QStringLiteral("Comercial Zé Ltda"));
    EXPECT_EQ(s.companyCnpj, QStringLiteral("12345678000190"));
    EXPECT_EQ(s.companyLogo, QStringLiteral("/srv/zel/logo.png"));
}

TEST_F(HostSettingsTest, AnHttpsServerAndItsAuthorityAreKeptForTheNextStart)
{
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    // A lone header line is enough for load(), so this test fixes how the path is kept, not
    // whether the certificate is usable.
    writeFile(ca, "-----BEGIN CERTIFICATE-----\n");
    host::HostSettings s = load({"--server", "https://servidor.loja:8443", "--ca", ca});
    // The scheme becomes a flag and is not part of serverHost; serverText() joins flag, host and
    // port into the same address again.
    EXPECT_TRUE(s.serverTls);
    EXPECT_EQ(s.caFile, ca);
    EXPECT_EQ(s.serverText(), QStringLiteral("https://servidor.loja:8443"));
    host::rememberSignOn(s);
    // No options this time: the TLS flag, the host and the authority path can come only from what
    // rememberSignOn stored.
    const host::HostSettings next = load({});
    EXPECT_TRUE(next.serverTls);
    EXPECT_EQ(next.serverHost, QStringLiteral("servidor.loja"));
    EXPECT_EQ(next.caFile, ca);
    try {
        load({"--ca", dir.filePath(QStringLiteral("nao-existe.pem"))});
        FAIL() << "a missing authority file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("autoridade certificadora"), std::string::npos) << e.what();
    }
}

TEST_F(HostSettingsTest, PasswordComesFromItsFileOrTheEnvironmentNeverFromTheCommandLine)
{
    const QString pw = dir.filePath(QStringLiteral("pw"));
    // Only the first line counts, without its CR LF; the second line shows that the rest of the
    // file is ignored.
    writeFile(pw, "s3nh@ forte\r\nsegunda linha\n");
    EXPECT_EQ(load({"--password-file", pw}).password.value_or(QString()), QStringLiteral("s3nh@ forte"));

    qputenv("ZEL_PASSWORD", "do-ambiente");
    EXPECT_EQ(load({}).password.value_or(QString()), QStringLiteral("do-ambiente"));
    // Both sources are set at this point, and the file wins over the environment.
    EXPECT_EQ(load({"--password-file", pw}).password.value_or(QString()), QStringLiteral("s3nh@ forte"));
    qunsetenv("ZEL_PASSWORD");

    try {
        load({"--password", "segredo"});
        FAIL() << "a password on the command line was accepted";
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(QStringLiteral("linha de comando"))) << e.what();
        // The message may name the option but must not repeat its value, as error texts end up on
        // screens and in logs.
        EXPECT_FALSE(text.contains(QStringLiteral("segredo"))) << "the password is echoed";
    }
    // Nor the host database's password.
    try {
        load({"--hostdb", "postgresql://zel:segredo@db:5432/zel"});
        FAIL() << "a database password on the command line was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("segredo"))) << e.what();
    }
    try {
        load({"--password-file", dir.filePath(QStringLiteral("nao-existe"))});
        FAIL() << "a missing password file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("nao-existe"))) << e.what();
    }
}

TEST_F(HostSettingsTest, ServerMustBeHostAndPort)
{
    // For rows with ok false, host, port and tls are fillers that the loop does not compare.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        bool tls;
    };
    const Case cases[] = {
        {"127.0.0.1:8400", true, "127.0.0.1", 8400, false}, {" servidor:1 ", true, "servidor", 1, false},
        {"[::1]:65535", true, "::1", 65535, false},        {"servidor", false, "", 0, false},
        {"servidor:", false, "", 0, false},                 {":8400", false, "", 0, false},
        {"servidor:0", false, "", 0, false},                {"servidor:65536", false, "", 0, false},
        {"servidor:84a0", false, "", 0, false},
        {"https://servidor.loja:8443", true, "servidor.loja", 8443, true},
        {"HTTPS://[::1]:8443/", true, "::1", 8443, true},
        {"http://servidor:8400", true, "servidor", 8400, false},
        {"ftp://servidor:21", false, "", 0, false},         {"https://:8443", false, "", 0, false},
    };
    for (const Case& c : cases) {
        QString h;
        quint16 p = 0;
        // Starts as the opposite of the expected value, so a parser that accepts the text without
        // setting the flag fails the row.
        bool tls = !c.tls;
        EXPECT_EQ(host::parseServer(QString::fromLatin1(c.text), h, p, &tls), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(h, QString::fromLatin1(c.host)) << c.text;
            EXPECT_EQ(p, c.port) << c.text;
            EXPECT_EQ(tls, c.tls) << c.text;
        }
    }
    EXPECT_THROW(load({"--server", "sem-porta"}), std::runtime_error);
    EXPECT_THROW(load({"--nao-existe"}), std::runtime_error);
}

TEST_F(HostSettingsTest, SignOnIsRememberedWithoutThePassword)
{
    host::HostSettings s = load({"--server", "127.0.0.1:9100", "--operator", "CAIO"});
    // Set by hand because load() found no password; without it the search below would prove
    // nothing.
    s.password = QStringLiteral("segredo");
    host::rememberSignOn(s);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Searches the raw bytes instead of asking QSettings for a key, so the password is found under
    // whatever name it might be stored.
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("segredo"));
    host::HostSettings again = load({});
    EXPECT_EQ(again.serverPort, 9100);
    EXPECT_EQ(again.operatorCode, QStringLiteral("CAIO"));
}

} // namespace

TEST_F(HostSettingsTest, PlainHttpReachesOnlyThisMachineUnlessTheAdministratorAllowsIt)
{
    struct Case {
        const char* name;
        const char* host;
        bool tls, allowed, refused;
    } cases[] = {
        {"another machine, plain", "servidor.loja", false, false, true},
        {"an address on the network, plain", "192.168.0.10", false, false, true},
        {"IPv6 on the network, plain", "fe80::1", false, false, true},
        {"another machine over https", "servidor.loja", true, false, false},
        {"allowed by the administrator", "servidor.loja", false, true, false},
        {"this machine", "127.0.0.1", false, false, false},
        {"this machine, another loopback", "127.0.0.9", false, false, false},
        {"this machine, IPv6", "::1", false, false, false},
        {"this machine by name", "localhost", false, false, false},
    };
    for (const Case& c : cases) {
        const QString text = host::plainHttpRefusal(QString::fromLatin1(c.host), c.tls, c.allowed);
        // An empty text means the connection may go ahead. Refusal needs all three: a host that is
        // not loopback, no TLS and no permission. "servidor.loja" is refused plain, but passes
        // with either tls or allowed set.
        EXPECT_EQ(!text.isEmpty(), c.refused) << c.name;
        if (c.refused)
            EXPECT_TRUE(text.contains(QStringLiteral("https://%1").arg(QString::fromLatin1(c.host)))) << c.name;
    }
    EXPECT_FALSE(load({}).allowPlainHttp) << "off by default";
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("server/allow_plain_http"), true);
    }
    EXPECT_TRUE(load({}).allowPlainHttp);
}

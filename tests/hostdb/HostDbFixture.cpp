/*
 * Gives a test its own temporary copies of the build's report layouts, one for the server and one
 * for the client, and an application server on a seeded database. SetUp creates the server but
 * does not start it: a test calls startServer, then signOn to fill the kit's session with a token.
 * openDirect reaches the same database without the server. TearDown clears the process-wide
 * connection and session so that nothing passes to the next test.
 */
#include "HostDbFixture.h"

#include "kit/Session.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

namespace hostdbtest {

namespace {

void copyTree(const QString& from, const QString& to)
{
    // The path below the source is kept, so reports/ZEL971/a.xml lands in ZEL971/a.xml of the
    // copy; QFile::copy creates no folders, hence the mkpath.
    for (QDirIterator it(from, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).path());
        QFile::copy(src, dst);
    }
}

}   // namespace

void HostDbCase::SetUp()
{
    // On a skip the server pointer stays null; googletest still calls TearDown, where resetting it
    // does nothing.
    if (skipWithoutDatabase())
        return;
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    copyTree(bin + QStringLiteral("/reports"), serverReports_.path());
    copyTree(bin + QStringLiteral("/reports"), clientReports_.path());
    server = std::make_unique<zeltest::AppServer>(backend());
    server->seedSmall();
}

void HostDbCase::TearDown()
{
    closeDirect();
    kit::session() = kit::Session {};
    server.reset();
}

QString HostDbCase::writeLayout(const QString& file, const QString& querySql, const QString& extra)
{
    // Both texts go in with one arg call, so a "%1" inside the SQL stays as written. CDATA lets
    // the SQL hold "<", and the extra queries come before q.
    const QByteArray xml = QStringLiteral("<report title=\"Teste\">\n%1<query name=\"q\"><![CDATA[%2]]></query>\n"
                                          "<table query=\"q\"><column title=\"X\" field=\"X\"/></table>\n</report>\n")
                               .arg(extra, querySql)
                               .toUtf8();
    for (const QString& root : {serverReports_.path(), clientReports_.path()}) {
        QDir().mkpath(root + QStringLiteral("/TESTE"));
        QFile f(root + QStringLiteral("/TESTE/") + file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(xml);
    }
    return clientLayout(QStringLiteral("TESTE"), file);
}

QString HostDbCase::clientLayout(const QString& code, const QString& file) const
{
    return clientReports_.path() + QLatin1Char('/') + code + QLatin1Char('/') + file;
}

void HostDbCase::startServer(const QStringList& extraArgs)
{
    server->start(QStringList {QStringLiteral("--reports"), serverReports_.path(), QStringLiteral("--query-timeout-ms"),
                               QStringLiteral("1500")}
                  + extraArgs);
}

void HostDbCase::signOn(const QString& code)
{
    kit::Session& s = kit::session();
    s = kit::Session {};
    s.webUrl = server->host();
    s.webPort = server->port();
    s.operador = code;
    s.token = server->login(code, zeltest::seed::kPassword);
}

QString HostDbCase::directSpec() const
{
    const zeltest::Backend& b = server->backend();
    if (!b.isPostgres())
        return server->dbPath();
    // The password is kept apart from the URL and joined here for the direct connection.
    QUrl url(b.postgresUrl);
    url.setPassword(b.postgresPassword);
    return url.toString();
}

void HostDbCase::openDirect()
{
    kit::dtmDBGeral().open(directSpec());
}

void HostDbCase::closeDirect()
{
    kit::dtmDBGeral().close();
}

}   // namespace hostdbtest

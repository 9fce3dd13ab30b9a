#include "PgCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zeltest {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

QString PgCluster::binDir()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

int PgCluster::runPg(const QString& program, const QStringList& args, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir_->path());
    if (asNobody_)
        p.start(QStringLiteral("/usr/sbin/runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                                                bin_ + QLatin1Char('/') + program} + args);
    else
        p.start(bin_ + QLatin1Char('/') + program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

PgCluster::PgCluster() : dir_(std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/zel-pg-XXXXXX")))
{
    bin_ = binDir();
    if (bin_.isEmpty())
        throw failure(QStringLiteral("PgCluster: postgresql não instalado"));
    if (!dir_->isValid())
        throw failure(QStringLiteral("PgCluster: sem diretório temporário"));
    asNobody_ = ::geteuid() == 0;
    const QString data = dir_->filePath(QStringLiteral("data"));
    const QString pwfile = dir_->filePath(QStringLiteral("pw"));
    password_ = QString::number(QRandomGenerator::system()->generate64(), 36)
                + QString::number(QRandomGenerator::system()->generate64(), 36);
    {
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly))
            throw failure(QStringLiteral("PgCluster: arquivo de senha"));
        f.write(password_.toUtf8() + '\n');
    }
    if (asNobody_) {
        // postgres refuses to run as root: the cluster belongs to nobody.
        if (::chown(dir_->path().toLocal8Bit().constData(), kNobody, kNogroup) != 0
            || ::chown(pwfile.toLocal8Bit().constData(), kNobody, kNogroup) != 0)
            throw failure(QStringLiteral("PgCluster: chown falhou"));
    }
    ::chmod(pwfile.toLocal8Bit().constData(), 0600);
    QString out;
    if (runPg(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("zel"),
                                         QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth=scram-sha-256"),
                                         QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
              &out)
        != 0)
        throw failure(QStringLiteral("PgCluster: initdb falhou: %1").arg(out.right(1500)));
    QFile::remove(pwfile);
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        const QString opts = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                            "-c synchronous_commit=off -c max_connections=200")
                                 .arg(port_)
                                 .arg(dir_->path());
        if (runPg(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-o"), opts, QStringLiteral("-l"),
                                             dir_->filePath(QStringLiteral("pg.log")), QStringLiteral("-w"),
                                             QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                  &out)
            == 0)
            return;
    }
    QFile log(dir_->filePath(QStringLiteral("pg.log")));
    log.open(QIODevice::ReadOnly);
    throw failure(QStringLiteral("PgCluster: pg_ctl start falhou: %1 %2").arg(out.right(800), QString::fromUtf8(log.readAll().right(800))));
}

PgCluster::~PgCluster()
{
    if (port_)
        runPg(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dir_->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                         QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

Backend PgCluster::createDatabase()
{
    const QString name = QStringLiteral("zeltest_%1").arg(++databases_);
    const QString conn = QStringLiteral("pgcluster-admin-%1").arg(quintptr(this));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QStringLiteral("zel"));
        db.setPassword(password_);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open())
            throw failure(QStringLiteral("PgCluster: sem conexão: %1").arg(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(name)))
            throw failure(QStringLiteral("PgCluster: CREATE DATABASE: %1").arg(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    Backend b;
    b.postgresUrl = QStringLiteral("postgresql://zel@127.0.0.1:%1/%2").arg(port_).arg(name);
    b.postgresPassword = password_;
    return b;
}

} // namespace zeltest

/*
 * Runs a throwaway PostgreSQL server for tests from a copy of a cached, already initialised data
 * directory. The template is built under a lock file shared between test programs; a cluster
 * copies it into its own temporary directory, starts on a free loopback port and sets a random
 * password. Administrative work goes over the Unix socket in that directory, while test databases
 * are created and reached over TCP. Under root, postgres and its tools run as nobody, so file
 * ownership matters throughout.
 */
#include "PgCluster.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zeltest {

namespace {

// Must be the ids of the account runuser switches to in runPg, since postgres refuses a data
// directory owned by another user.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Bump when the initdb options below change: old templates are then left alone.
constexpr int kTemplateFormat = 1;

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

// Port 0 lets the kernel pick; the probe closes on return so postgres can bind the number. Another
// process may take it in between, which is why the constructor retries.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool runningAsRoot() { return ::geteuid() == 0; }

// Runs one of postgres' programs (as nobody when we are root); -1 when it could not run.
int runPg(const QString& bin, const QString& program, const QStringList& args, const QString& workDir,
          QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(workDir);
    if (runningAsRoot())
        p.start(QStringLiteral("/usr/sbin/runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                                                bin + QLatin1Char('/') + program} + args);
    else
        p.start(bin + QLatin1Char('/') + program, args);
    // Also false when the program could not be started. Two minutes outlast the 60 seconds startOn
    // gives pg_ctl, so pg_ctl reports its own timeout first.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// `cp -a`: keeps owner (nobody) and modes, which postgres checks on its data directory.
void copyTree(const QString& from, const QString& to)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The target must not exist yet: cp would put the copy inside an existing directory instead of
    // creating it under that name.
    p.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), from, to});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw failure(QStringLiteral("PgCluster: cp -a %1 %2 falhou: %3").arg(from, to, QString::fromUtf8(p.readAll())));
}

// A directory the cluster's owner can use: as root, postgres runs as nobody.
void giveToOwner(const QString& path)
{
    if (runningAsRoot() && ::chown(path.toLocal8Bit().constData(), kNobody, kNogroup) != 0)
        throw failure(QStringLiteral("PgCluster: chown %1 falhou").arg(path));
}

QString cacheRoot()
{
#ifdef ZEL_TEST_CACHE_DIR
    return QStringLiteral(ZEL_TEST_CACHE_DIR);
#else
    return QDir::temp().filePath(QStringLiteral("zel-test-cache-%1").arg(::geteuid()));
#endif
}

// "initdb (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)" -> a directory name; the owner is in
// it too, so a template nobody owns is never handed to another user.
QString templateKey(const QString& bin)
{
    QProcess p;
    p.start(bin + QStringLiteral("/initdb"), {QStringLiteral("--version")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw failure(QStringLiteral("PgCluster: initdb --version falhou"));
    QString version = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // The example above becomes initdb_PostgreSQL_15.18_Debian_15.18-0+deb12u1_ here. No %
    // survives, so the later arg call cannot mistake version text for a placeholder.
    version.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.+-]+")), QStringLiteral("_"));
    const QString owner = runningAsRoot() ? QStringLiteral("nobody") : QStringLiteral("uid%1").arg(::geteuid());
    return QStringLiteral("pg-template-%1-%2-f%3").arg(version, owner).arg(kTemplateFormat);
}

} // namespace

QString PgCluster::binDir()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Newest first, compared as numbers: by name, 9 would rank above 15. A name that is not a
    // number counts as 0 and comes last.
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

// Looks for the template without the lock first; if it is missing, takes the lock, looks again,
// runs initdb in a temporary directory and moves the result into place.
QString PgCluster::templateDataDir()
{
    const QString bin = binDir();
    if (bin.isEmpty())
        throw failure(QStringLiteral("PgCluster: postgresql não instalado"));
    const QString root = cacheRoot();
    const QString key = templateKey(bin);
    const QString data = QDir(root).filePath(key);
    const auto ready = [&] { return QFile::exists(data + QStringLiteral("/PG_VERSION")); };
    if (ready())
        return data;
    if (!QDir().mkpath(root))
        throw failure(QStringLiteral("PgCluster: não foi possível criar %1").arg(root));

    // Test programs start together: one makes the template, the others wait for it. A lock
    // left by a program that died is taken over (stale time 0: only a dead owner counts).
    QLockFile lock(data + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    // The owner may spend 120 seconds in initdb and 120 in cp, so 300 seconds outlast an ordinary
    // build.
    if (!lock.tryLock(300000))
        throw failure(QStringLiteral("PgCluster: o modelo %1 está bloqueado").arg(data));
    // Another program may have finished it during the wait; renaming onto its non-empty directory
    // would fail.
    if (ready())
        return data;

    // No password: each copy gets its own (see setPassword). Local connections (the socket
    // in the cluster's private directory) are trusted; TCP asks for the password.
    QTemporaryDir work(QDir::temp().filePath(QStringLiteral("zel-pg-template-XXXXXX")));
    if (!work.isValid())
        throw failure(QStringLiteral("PgCluster: sem diretório temporário"));
    giveToOwner(work.path());
    QString out;
    if (runPg(bin, QStringLiteral("initdb"),
              {QStringLiteral("-D"), work.filePath(QStringLiteral("data")), QStringLiteral("-U"), QStringLiteral("zel"),
               QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
               QStringLiteral("UTF8"), QStringLiteral("--no-locale")},
              work.path(), &out)
        != 0)
        throw failure(QStringLiteral("PgCluster: initdb falhou: %1").arg(out.right(1500)));
    // Copied next to its place, then renamed: a template that exists is complete.
    QTemporaryDir staging(QDir(root).filePath(QStringLiteral("staging-XXXXXX")));
    if (!staging.isValid())
        throw failure(QStringLiteral("PgCluster: sem diretório em %1").arg(root));
    const QString staged = staging.filePath(QStringLiteral("data"));
    copyTree(work.filePath(QStringLiteral("data")), staged);
    // rename works only within one filesystem, hence the staging directory under the cache root:
    // the work directory may be on another.
    if (::rename(staged.toLocal8Bit().constData(), data.toLocal8Bit().constData()) != 0)
        throw failure(QStringLiteral("PgCluster: não foi possível instalar o modelo em %1").arg(data));
    return data;
}

// The directory also holds the socket, whose path must fit in about 100 bytes; a fixed /tmp prefix
// stays short whatever TMPDIR says.
PgCluster::PgCluster() : dir_(std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/zel-pg-XXXXXX")))
{
    bin_ = binDir();
    if (bin_.isEmpty())
        throw failure(QStringLiteral("PgCluster: postgresql não instalado"));
    if (!dir_->isValid())
        throw failure(QStringLiteral("PgCluster: sem diretório temporário"));
    giveToOwner(dir_->path());   // postgres refuses to run as root: the cluster belongs to nobody
    // The chown above covers only the directory itself; the files keep the template's owner
    // through cp -a.
    copyTree(templateDataDir(), dataDir());

    // The first four failures are swallowed and a new port tried; the fifth throws with the log,
    // so a server is running after the loop.
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
        const quint16 port = freePort();
        if (startOn(port, attempt == 4))
            port_ = port;
    }
    // The destructor does not run for an object whose constructor throws, so the server is stopped
    // here, before dir_ deletes its files.
    try {
        setPassword();
    } catch (...) {
        runPg(bin_, QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
               QStringLiteral("stop")},
              dir_->path());
        throw;
    }
}

PgCluster::~PgCluster()
{
    // Nothing to do after stop(). Immediate mode skips the clean shutdown, because dir_ removes
    // the data right afterwards.
    if (port_ && running_)
        runPg(bin_, QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
               QStringLiteral("stop")},
              dir_->path());
}

bool PgCluster::startOn(quint16 port, bool throwOnFailure)
{
    // The socket goes into the private directory, where overSocket looks for it. Flushing to disk
    // is off because the data need not survive a machine crash.
    const QString opts = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                        "-c synchronous_commit=off -c full_page_writes=off -c max_connections=200")
                             .arg(port)
                             .arg(dir_->path());
    QString out;
    if (runPg(bin_, QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), opts, QStringLiteral("-l"),
               dir_->filePath(QStringLiteral("pg.log")), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
               QStringLiteral("start")},
              dir_->path(), &out)
        == 0) {
        running_ = true;
        return true;
    }
    if (!throwOnFailure)
        return false;
    QFile log(dir_->filePath(QStringLiteral("pg.log")));
    log.open(QIODevice::ReadOnly);
    throw failure(QStringLiteral("PgCluster: pg_ctl start falhou: %1 %2")
                      .arg(out.right(800), QString::fromUtf8(log.readAll().right(800))));
}

void PgCluster::stop()
{
    QString out;
    // Fast mode ends open sessions but shuts down cleanly, so the databases are intact for the
    // next start().
    if (runPg(bin_, QStringLiteral("pg_ctl"),
              {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
               QStringLiteral("stop")},
              dir_->path(), &out)
        != 0)
        throw failure(QStringLiteral("PgCluster: pg_ctl stop falhou: %1").arg(out.right(800)));
    running_ = false;
}

void PgCluster::start()
{
    // The same port as before, so URLs already handed out by createDatabase stay valid.
    if (!running_)
        startOn(port_, true);
}

void PgCluster::restart()
{
    stop();
    start();
}

int PgCluster::terminateBackends(const Backend& backend)
{
    // A URL path of /zeltest_1 gives zeltest_1.
    const QString database = QUrl(backend.postgresUrl).path().mid(1);
    int terminated = -1;
    const QString error = overSocket([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        // The count is of sessions signalled; they may take a moment to end. This connection is
        // left out so that it cannot end itself.
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = ? AND pid <> pg_backend_pid()) t"));
        q.addBindValue(database);
        if (!q.exec() || !q.next())
            return q.lastError().text();
        terminated = q.value(0).toInt();
        return QString();
    });
    if (!error.isEmpty())
        throw failure(QStringLiteral("PgCluster: pg_terminate_backend: %1").arg(error));
    return terminated;
}

// Runs work on a short-lived connection as zel and returns an error text, empty on success. work
// must report its errors the same way and keep no query beyond the call.
QString PgCluster::overSocket(const std::function<QString(QSqlDatabase&)>& work)
{
    const QString conn = QStringLiteral("pgcluster-socket-%1").arg(quintptr(this));
    QString error;
    {
        // The scope ends db before removeDatabase, which needs the handles to the connection gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        // A host that begins with / is taken by libpq as a socket directory; the port then picks
        // the socket file in it. Local trust means no password.
        db.setHostName(dir_->path());
        db.setPort(port_);
        db.setUserName(QStringLiteral("zel"));
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));   // a stuck postmaster fails the test, not hangs it
        error = db.open() ? work(db) : db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return error;
}

QString PgCluster::dataDir() const { return dir_->filePath(QStringLiteral("data")); }

// A random password of this cluster, set over the socket of its private directory (the one
// trusted way in); every TCP connection, the server's included, then has to give it.
void PgCluster::setPassword()
{
    password_ = QString::number(QRandomGenerator::system()->generate64(), 36)
                + QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString error = overSocket([this](QSqlDatabase& db) {
        // Utility statements take no parameters; the password is ours, [0-9a-z] only.
        QSqlQuery q(db);
        return q.exec(QStringLiteral("ALTER ROLE zel PASSWORD '%1'").arg(password_)) ? QString() : q.lastError().text();
    });
    if (!error.isEmpty())
        throw failure(QStringLiteral("PgCluster: senha do cluster: %1").arg(error));
}

// Connects over TCP with the password, as a server using the returned Backend does. Names count
// up, zeltest_1 then zeltest_2, so calls never share a database; it lasts as long as the cluster.
Backend PgCluster::createDatabase()
{
    const QString name = QStringLiteral("zeltest_%1").arg(++databases_);
    const QString conn = QStringLiteral("pgcluster-admin-%1").arg(quintptr(this));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QStringLiteral("zel"));
        db.setPassword(password_);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            error = QStringLiteral("sem conexão: %1").arg(db.lastError().text());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(name)))
                error = QStringLiteral("CREATE DATABASE: %1").arg(q.lastError().text());
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    // Thrown only after removeDatabase, so a failed call leaves no connection name behind.
    if (!error.isEmpty())
        throw failure(QStringLiteral("PgCluster: %1").arg(error));
    Backend b;
    b.postgresUrl = QStringLiteral("postgresql://zel@127.0.0.1:%1/%2").arg(port_).arg(name);
    b.postgresPassword = password_;
    return b;
}

} // namespace zeltest

/*
 * Turns the operator's database text into a DbTarget and opens Qt connections from it, for SQLite
 * or PostgreSQL. parseDbTarget() checks the text and throws std::invalid_argument; openDatabase()
 * registers a named connection and passes it to the internal open(), which sees to the SQLite
 * file's permissions, connects and applies the session settings. reopenDatabase() takes the same
 * path on an existing connection, so both end up with the same settings. Failures to open are
 * thrown as DbError.
 */
#include "db/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::server {

// Used in error texts; it holds no password, as parseDbTarget() refuses one.
QString DbTarget::describe() const
{
    if (kind == DbKind::SQLite)
        return QStringLiteral("sqlite:%1").arg(sqlitePath);
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

DbTarget parseDbTarget(const QString& text)
{
    DbTarget t;
    // Text without either prefix is taken whole as an SQLite path. The file need not exist yet:
    // open() creates it.
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://"))) {
        if (text.isEmpty())
            throw std::invalid_argument("Informe o banco de dados (--db ARQUIVO ou --db postgresql://...).");
        t.kind = DbKind::SQLite;
        t.sqlitePath = text;
        return t;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw std::invalid_argument("Endereço PostgreSQL inválido; use postgresql://usuario@maquina:porta/banco.");
    t.kind = DbKind::PostgreSQL;
    t.host = url.host();
    t.port = url.port(5432);
    t.user = url.userName();
    // A password in the URL would show in the process list: it comes from PGPASSWORD or ~/.pgpass.
    if (!url.password().isEmpty())
        throw std::invalid_argument(
            "Não informe a senha no endereço PostgreSQL: use PGPASSWORD ou ~/.pgpass.");
    // The path starts with a slash: "/vendas" becomes "vendas", and a lone "/" is caught as a
    // missing name.
    t.database = url.path().mid(1);
    if (t.database.isEmpty())
        throw std::invalid_argument("Endereço PostgreSQL sem o nome do banco (postgresql://usuario@maquina:porta/banco).");
    QStringList opts;
    const QUrlQuery query(url);
    // Values are decoded before the check, so an encoded separator such as %3B is seen as ";".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        static const QStringList allowed = {QStringLiteral("sslmode"), QStringLiteral("connect_timeout"),
                                            QStringLiteral("application_name"), QStringLiteral("sslrootcert")};
        if (!allowed.contains(key))
            throw std::invalid_argument(
                QStringLiteral("Opção \"%1\" não aceita no endereço PostgreSQL.").arg(key.left(40)).toStdString());
        // Qt's PostgreSQL driver separates options by ";" and hands them to libpq separated by
        // spaces; either character in a value could smuggle in an option that is not on the list.
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char(' ')))
            throw std::invalid_argument("Valor inválido numa opção do endereço PostgreSQL.");
        opts << key + QLatin1Char('=') + value;
    }
    // For example "?sslmode=require&connect_timeout=3" gives "sslmode=require;connect_timeout=3".
    t.options = opts.join(QLatin1Char(';'));
    return t;
}

namespace {

// A connect that waits for an unreachable host must not hold a worker for minutes.
constexpr int kConnectTimeoutSeconds = 5;

// Settings every new connection gets (again after a reopen).
void configure(QSqlDatabase& db, DbKind kind)
{
    QSqlQuery q(db);
    if (kind == DbKind::PostgreSQL) {
        q.exec(QStringLiteral("SET client_encoding TO 'UTF8'"));
        return;
    }
    // WAL: readers never wait for the writer; NORMAL is durable enough under WAL.
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // SQLite leaves foreign keys unenforced by default and keeps this setting per connection, so
    // each open must turn it on.
    q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    // A negative size is in KiB: 65536 KiB are 64 MiB, for each connection.
    q.exec(QStringLiteral("PRAGMA cache_size=-65536"));
    q.exec(QStringLiteral("PRAGMA mmap_size=1073741824"));   // reads straight from the page cache
}

// A file an older version left readable by every local user (hashes of passwords are in
// it) is closed to others; the owner's and the group's access stay as they are.
void closeToOthers(const QString& path)
{
    // The -wal file can hold pages that are not in the main file yet, so the side files are closed
    // too. A file that does not exist fails the stat and is skipped.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = QFile::encodeName(path) + suffix;
        struct stat st;
        // For example 0644 has a bit for others, and 0644 & 0770 leaves 0640; a file already at
        // 0640 is not touched.
        if (::stat(file.constData(), &st) == 0 && (st.st_mode & 0007) != 0)
            ::chmod(file.constData(), st.st_mode & 0770);
    }
}

void open(QSqlDatabase& db, const DbTarget& target)
{
    if (target.kind == DbKind::SQLite) {
        // SQLite would create a missing file with a mode that depends on the umask, so it is made
        // first, empty, which SQLite accepts as a new database.
        if (!QFileInfo::exists(target.sqlitePath))
            protectDatabaseFile(target, target.sqlitePath);
        else
            closeToOthers(target.sqlitePath);
        if (!db.open())
            throw DbError(QStringLiteral("não foi possível abrir %1: %2")
                              .arg(target.sqlitePath, db.lastError().text()));
    } else if (!db.open()) {
        throw DbError(QStringLiteral("não foi possível conectar a %1: %2")
                          .arg(target.describe(), db.lastError().text()));
    }
    configure(db, target.kind);
}

} // namespace

void protectDatabaseFile(const DbTarget& target, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    // gid_t(-1) means no group was asked for, and the fchown below is then skipped.
    gid_t group = gid_t(-1);
    if (!target.fileGroup.isEmpty()) {
        const struct group* g = ::getgrnam(target.fileGroup.toLocal8Bit().constData());
        // Checked before the file is created, so a wrong group name leaves nothing on disk.
        if (!g)
            throw DbError(QStringLiteral("o grupo %1 (--db-group) não existe").arg(target.fileGroup));
        group = g->gr_gid;
    }
    const mode_t mode = target.fileGroup.isEmpty() ? 0600 : 0640;
    // Created with its final mode: never readable by others, not even for a moment.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        throw DbError(QStringLiteral("não foi possível criar %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // The umask can take bits from the mode given to open: with 077, 0640 becomes 0600. fchmod
    // sets the full mode. The owner is left as it is.
    const bool ok = (group == gid_t(-1) || ::fchown(fd, uid_t(-1), group) == 0) && ::fchmod(fd, mode) == 0;
    // Saved at once, since close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw DbError(QStringLiteral("não foi possível ajustar as permissões de %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// Qt allows a connection to be used only in the thread that created it, so each thread needs its
// own connectionName. The name stays registered, even when open() throws, until closeDatabase()
// removes it.
QSqlDatabase openDatabase(const DbTarget& target, const QString& connectionName)
{
    if (target.kind == DbKind::SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(target.sqlitePath);
        // In milliseconds: a statement waits up to 15 s for another connection's lock before it
        // fails as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        open(db, target);
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(target.host);
    db.setPort(target.port);
    db.setUserName(target.user);
    db.setDatabaseName(target.database);
    QString options = target.options;
    // A timeout from the address wins; otherwise "sslmode=require" becomes
    // "sslmode=require;connect_timeout=5".
    if (!options.contains(QLatin1String("connect_timeout=")))
        options += (options.isEmpty() ? QString() : QStringLiteral(";"))
                   + QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds);
    db.setConnectOptions(options);
    open(db, target);
    return db;
}

// Keeps the same QSqlDatabase object and name, so references held by callers stay valid.
void reopenDatabase(QSqlDatabase& db, const DbTarget& target)
{
    db.close();
    open(db, target);
}

void closeDatabase(const QString& connectionName)
{
    {
        // The inner scope destroys this copy before removeDatabase(), which warns that the
        // connection is still in use while a copy exists. The false argument keeps Qt from opening
        // a closed connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace zel::server

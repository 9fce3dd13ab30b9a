#pragma once
// A real appserver for tests: a temporary directory with a migrated SQLite database that the
// test seeds with SQL, then the server started on a free loopback port.
//
//     zeltest::AppServer server;
//     server.seedSmall();                       // or exec(...) / addOperator(...)
//     server.start();
//     const QString token = server.login("ADMIN", zeltest::seed::kPassword);
//
// Finds build/bin/appserver through ZEL_BIN_DIR (set by CTest) or beside the test binary.
// login() and post() use their own blocking socket, so they need no event loop; zrpc::Client
// (which waits in an event loop) needs a QCoreApplication/QApplication created first.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;
class QProcessEnvironment;
class QSqlDatabase;
class QTemporaryDir;

namespace zeltest {

// Where the fixture's server keeps its data: a temporary SQLite file by default, or a
// PostgreSQL database (see PgCluster.h); the password reaches the server through PGPASSWORD.
struct Backend {
    QString postgresUrl;        // empty: SQLite
    QString postgresPassword;
    bool isPostgres() const { return !postgresUrl.isEmpty(); }
};

class AppServer {
public:
    AppServer();    // temp dir + `appserver --db <tmp>/zel.db --migrate-only`
    explicit AppServer(const Backend& backend);
    ~AppServer();   // stops the server, removes the directory
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // SQL on the database file through a connection of the fixture (before or after start).
    // Several statements may be separated by ';'. Throws std::runtime_error on failure.
    void exec(const QString& sql);
    void addOperator(const QString& code, const QString& name, const QString& branch, bool bound,
                     const QString& password);
    void seedSmall();   // the data set of Seed.h, its operators included
    // Every value of every row a SELECT answers, as text (null as an empty text).
    QStringList texts(const QString& sql);

    // `appserver --db <this database> <args>` to its end, with input on its standard input.
    struct Command {
        int code = -1;   // the exit status (-1: crashed or timed out)
        QString err;     // what it wrote on stderr
        QString out;   // and on stdout
    };
    Command command(const QStringList& args, const QByteArray& input = {}) const;

    // Run in the server's process before it starts (after fork, before exec), e.g. to confine
    // it as its service unit would.
    void setChildSetup(std::function<void()> setup) { childSetup_ = std::move(setup); }
    // Starts `appserver --db <file> --listen 127.0.0.1 --port 0 <extraArgs>` and reads the port.
    void start(const QStringList& extraArgs = {});
    // SIGTERM and wait; returns the exit code (-1 when it had to be killed).
    int stop();
    bool running() const;
    // SIGTERM without waiting, then the wait on its own (-1 when still running after waitMs).
    void terminate();
    int waitForExit(int waitMs);
    qint64 pid() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    QString dbPath() const;     // the SQLite file, or the PostgreSQL URL
    const Backend& backend() const { return backend_; }
    QString dir() const;
    QString serverLog() const;   // what the server wrote on stderr so far

    // Session service: the token; throws std::runtime_error with the server's message.
    QString login(const QString& code, const QString& password);

    // One raw JSON-RPC POST to /rpc/<serverName>; returns the response body (HTTP 200) or
    // throws std::runtime_error naming the HTTP status.
    QByteArray post(const QString& serverName, const QByteArray& body, const QString& token = {});
    // Raw bytes to the port; returns everything the server answers until it closes (or timeout).
    QByteArray rawHttp(const QByteArray& request, int timeoutMs = 10000);

    static QString appserverPath();

    // The fixture's own connection to the database (what exec() and texts() use).
    QSqlDatabase connection();

private:
    QProcessEnvironment environment() const;

    Backend backend_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    QString connection_;
    quint16 port_ = 0;
    std::function<void()> childSetup_;
};

} // namespace zeltest

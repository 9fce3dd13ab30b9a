// appserver: the application server of the ZEL971 module.
#include "approval/approval_service.h"
#include "core/AdminListing.h"
#include "core/HttpServer.h"
#include "core/Log.h"
#include "core/Metrics.h"
#include "core/OperatorCommand.h"
#include "core/Options.h"
#include "core/PasswordInput.h"
#include "core/WorkerPool.h"
#include "db/Backup.h"
#include "db/Database.h"
#include "db/ExistingDatabase.h"
#include "db/ReaderRole.h"
#include "db/Schema.h"
#include "demo/DemoData.h"
#include "demo/DemoDocuments.h"
#include "import/ImportCommand.h"
#include "import/ImportService.h"
#include "masterdata/MasterDataCommand.h"
#include "service/HostDbMethods.h"
#include "service/ReducaoZMethods.h"
#include "service/Sessions.h"

#include "zel/Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zel::server;

namespace {

// The handler writes to element 1 and the event loop reads from element 0. main fills both before
// it installs the handlers, so a handler does not meet the -1.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. So it writes one byte
// and leaves logging, the TLS reload and the shutdown to the notifier in main. SIGHUP travels as
// 'h', SIGTERM and SIGINT both as 't'.
void onSignal(int signal)
{
    const char c = signal == SIGHUP ? 'h' : 't';
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

// What stops or warns at start: on stderr, an error line of the journal in its form.
void err(const QString& text)
{
    // systemd takes a leading "<3>" on a stderr line as the priority "error" and strips it.
    const QByteArray b = (journalLog() ? "<3>" : "") + text.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// Returns the exit code of the process: 0 when the schema is current, 1 on an exception. main
// calls it ahead of the databaseExists() test, which would otherwise turn away a database that is
// still to be made.
int migrateOnly(const DbTarget& target)
{
    const QString name = QStringLiteral("migrate");
    int applied = 0;
    try {
        QSqlDatabase db = openDatabase(target, name);
        applied = migrate(db, target.kind);
        // The handle ends with the try block, so no QSqlDatabase object is alive when
        // closeDatabase(name) runs on either way out. Qt wants that before a named connection is
        // removed.
        db.close();
    } catch (const std::exception& e) {
        closeDatabase(name);
        err(QStringLiteral("appserver: falha na migração: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    closeDatabase(name);
    err(QStringLiteral("appserver: esquema atualizado (%1 migração(ões) aplicada(s)).").arg(applied));
    return 0;
}

} // namespace

// The commands are tested in a fixed order; the first one that is set runs and returns, and
// without one the process goes on to become the server. A refused command line or listen address
// ends with 2, a failed start of the server with 1.
int main(int argc, char** argv)
{
    // Answers of tens of megabytes: keep freed memory in the allocator instead of handing it
    // back to the kernel after each call (page faults across many threads cost more than the
    // query).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Up to 512 MiB of free space stays at the top of the heap, and blocks below 32 MiB come from
    // the heap instead of their own mapping. Setting these by hand also stops glibc from moving
    // the mmap threshold itself.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    // Without TZ the C library looks at /etc/localtime again on every local time (a stat per
    // audit row and log line); the zone file is read once instead (a zone change needs a
    // restart, as with TZ set).
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    Options opt;
    QString error;
    if (!parseOptions(app.arguments(), opt, &error)) {
        err(QStringLiteral("appserver: %1\n(appserver --help lista as opções)").arg(error));
        return 2;
    }
    // err() follows this setting from here on; a refusal by parseOptions() was printed before it
    // applied.
    setJournalLog(opt.journalLog);
    if (opt.help || opt.version) {
        // With both options given, the help wins. The text goes to stdout, unlike the messages of
        // err(), so it can be piped.
        const QByteArray text = opt.help ? usage().toUtf8() : QByteArrayLiteral("appserver " ZEL_VERSION "\n");
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    // From the settings file only, never the command line: libpq reads it from here. The
    // service's group reads that file by design; anyone else should not.
    if (!opt.dbPassword.isEmpty()) {
        warnIfOthersMayRead(opt.configFile, QStringLiteral("a senha do banco (db-password)"), S_IROTH);
        // Done while no worker thread runs yet, because changing the environment is not safe
        // against a getenv() in another thread.
        qputenv("PGPASSWORD", opt.dbPassword.toUtf8());
    }
    // libsodium must be initialised before its other functions are used, so this stands ahead of
    // all the commands below.
    if (!initCrypto()) {
        err(QStringLiteral("appserver: libsodium não pôde ser iniciada."));
        return 1;
    }

    // Works on its own target from opt.demo; neither opt.db nor databaseExists() is consulted.
    if (!opt.demo.isEmpty()) {
        try {
            DbTarget demo = parseDbTarget(opt.demo);
            demo.fileGroup = opt.dbGroup;
            warnIfOthersMayRead(opt.demoPasswordFile, QStringLiteral("a senha dos operadores de demonstração"));
            return createDemoDatabase(demo, opt.demoPasswordFile);
        } catch (const std::exception& e) {
            err(QStringLiteral("appserver: %1").arg(QString::fromUtf8(e.what())));
            return 1;
        }
    }

    // Tested before opt.db is parsed, so this command needs no valid database target.
    if (!opt.masterData.demoDocuments.isEmpty())
        return runDemoDocuments(opt.masterData.demoDocuments, opt.masterData.demoReceipts);

    DbTarget target;
    try {
        target = parseDbTarget(opt.db);
        target.fileGroup = opt.dbGroup;
    } catch (const std::exception& e) {
        err(QStringLiteral("appserver: %1").arg(QString::fromUtf8(e.what())));
        return 2;
    }
    if (opt.migrateOnly)
        return migrateOnly(target);
    // Every other command needs a database made before (a new one only by --migrate-only).
    if (!databaseExists(target, &error)) {
        err(QStringLiteral("appserver: ") + error);
        return 1;
    }
    if (!opt.readerRole.isEmpty()) {
        const int rc = createReaderRole(target, opt.readerRole, &error);
        if (rc != 0) {
            err(QStringLiteral("appserver: %1").arg(error));
            return rc;
        }
        err(QStringLiteral("appserver: papel %1 pronto: lê só as tabelas e colunas das telas. Defina a senha com "
                           "psql: \\password %1")
                .arg(opt.readerRole));
        return 0;
    }
    if (opt.admin.action != OperatorAdmin::Action::None)
        return runOperatorCommand(target, opt.admin);
    if (opt.listing.kind != Listing::Kind::None)
        return runListing(target, opt.listing);
    if (isMasterDataJob(opt.masterData))
        return runMasterDataJob(target, opt.masterData);
    if (!opt.importPaths.isEmpty())
        return zel::server::import::runImportCommand(target, opt.importPaths);
    if (!opt.backup.isEmpty()) {
        if (!backupDatabase(target, opt.backup, &error)) {
            err(QStringLiteral("appserver: cópia não feita: %1").arg(error));
            return 1;
        }
        err(QStringLiteral("appserver: cópia de %1 gravada em %2.").arg(target.describe(), opt.backup));
        return 0;
    }

    // The schema must be there before the workers open their connections.
    {
        const QString name = QStringLiteral("startup");
        try {
            QSqlDatabase db = openDatabase(target, name);
            // If the last migration is version 12, a database at 11 is migrated here and one at 12
            // is left alone.
            if (schemaVersion(db) < migrations().back().version)
                migrate(db, target.kind);
            // Comes after the migration, so it works on the tables in their current form.
            purgeExpiredSessions(db);
            db.close();
        } catch (const std::exception& e) {
            closeDatabase(name);
            err(QStringLiteral("appserver: banco de dados indisponível: %1").arg(QString::fromUtf8(e.what())));
            return 1;
        }
        closeDatabase(name);
    }

    prepareSignOn();   // the decoy hash, before the first sign-on
    // The table is filled completely before WorkerPool receives it below; a new group of methods
    // must be registered in this stretch.
    MethodTable methods;
    registerReadingMethods(methods);
    if (opt.config.reportsDir.isEmpty())
        opt.config.reportsDir = defaultReportsDir();
    registerHostDbMethods(methods);
    zel::server::approval::registerMethods(methods);
    zel::server::import::registerMethods(methods);

    QHostAddress address;
    if (!address.setAddress(opt.listen)) {
        err(QStringLiteral("appserver: endereço inválido em --listen: %1").arg(opt.listen));
        return 2;
    }
    if (!address.isLoopback() && !opt.tls.enabled() && !opt.allowPlainHttp) {
        err(QStringLiteral("appserver: recusado escutar em %1 sem TLS: senhas e tokens de sessão passariam abertos "
                           "pela rede. Use --tls-cert e --tls-key, ou --allow-plain-http se um proxy com TLS "
                           "estiver à frente do servidor.")
                .arg(opt.listen));
        return 2;
    }
    // Every connection is a descriptor: the soft limit (often 1024) would stop accepting first.
    rlimit files{};
    // A process may raise its soft limit up to the hard one without privileges. A failure is
    // ignored and the server runs with the old limit.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // The order of these locals matters: they are destroyed in reverse, so the server goes before
    // the pool it refers to, and the metrics go after both.
    Metrics metrics;
    WorkerPool pool(target, opt.config, methods, opt.workers, &metrics);
    // The workers are started before the port is opened, so a failure here ends the process before
    // a client could connect.
    if (!pool.start(&error)) {
        err(QStringLiteral("appserver: %1").arg(error));
        return 1;
    }
    HttpServer server(pool, opt.config, opt.http, &metrics);
    if (!opt.metricsTokenFile.isEmpty()) {
        warnIfOthersMayRead(opt.metricsTokenFile, QStringLiteral("o token de métricas"));
        QFile f(opt.metricsTokenFile);
        // Only the first line counts, without surrounding blanks. A file that cannot be opened
        // gives an empty token, which the length test below refuses as well.
        const QByteArray token = f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
        if (token.size() < 16) {
            err(QStringLiteral("appserver: o token de métricas em %1 não pôde ser lido ou tem menos de 16 caracteres.")
                    .arg(opt.metricsTokenFile));
            return 2;
        }
        server.setMetricsToken(token);
    }
    if (!server.listen(address, quint16(opt.port), opt.tls, &error)) {
        err(QStringLiteral("appserver: não foi possível escutar em %1:%2: %3").arg(opt.listen).arg(opt.port).arg(error));
        return 1;
    }

    // Must precede the sigaction() calls, since onSignal() writes into this pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        err(QStringLiteral("appserver: socketpair falhou"));
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // Runs in the event loop of the main thread, so it may allocate, log and take locks, which the
    // handler may not. It reads one byte per activation; a further waiting byte makes the notifier
    // fire again.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
        if (c == 'h') {
            // New connections take the renewed certificate; open ones and running calls go on.
            QString why;
            if (server.reloadTls(&why))
                logLine(QStringLiteral("reload: certificate and key read again"));
            else
                logLine(QStringLiteral("reload refused, the previous certificate stays: %1").arg(why),
                        LogPriority::Warning);
            return;
        }
        // A second SIGTERM must not start another shutdown, so its byte stays unread. From here on
        // a SIGHUP has no effect either.
        notifier.setEnabled(false);
        logLine(QStringLiteral("shutting down"));
        // The value given to app.exit() comes back from app.exec() below, where anything but 0
        // takes the short way out.
        server.shutdown([&app](bool complete) { app.exit(complete ? 0 : 1); });
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that a signal interrupts are resumed where possible instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Writing to a connection the peer has closed would otherwise kill the process; now the write
    // fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // Address and port are asked from the server, so the line shows what was bound. The flush
    // matters when stdout is a pipe: it is then block-buffered, and a process waiting for this
    // line would not see it.
    std::printf("listening on %s:%u\n", server.address().toString().toUtf8().constData(), unsigned(server.port()));
    std::fflush(stdout);
    logLine(QStringLiteral("appserver on %1://%2:%3, %4 workers, database %5")
                .arg(opt.tls.enabled() ? QStringLiteral("https") : QStringLiteral("http"))
                .arg(server.address().toString())
                .arg(server.port())
                .arg(opt.workers)
                .arg(target.describe()));

    const int rc = app.exec();
    if (rc != 0) {
        // Calls still running past the grace: their answers are lost anyway; do not wait.
        logLine(QStringLiteral("stopped with calls unfinished"), LogPriority::Warning);
        // Skips the destructors and exit handlers, which could block on the calls still running.
        std::_Exit(1);
    }
    pool.stop();
    logLine(QStringLiteral("stopped"));
    return rc;
}

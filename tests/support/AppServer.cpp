/*
 * Runs a real appserver process against a test database and lets tests seed, query and call it.
 * Construction makes a temporary directory and brings the schema up to date with a separate
 * --migrate-only run, so data can go in before start(). Tests then reach the database through one
 * named Qt connection of their own process, and the server through HTTP on the port it prints when
 * it starts. stop() or the destructor ends the process, and the directory goes with the object.
 * Failures in set-up, seeding and login are thrown as std::runtime_error.
 */
#include "AppServer.h"

#include "Seed.h"
#include "dataset/JsonScan.h"
#include "service/Sessions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <stdexcept>

namespace zeltest {

namespace {

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

// Splits on ';' outside single-quoted literals.
QStringList statements(const QString& sql)
{
    QStringList out;
    QString current;
    // A doubled quote inside a literal flips this twice and so changes nothing: in 'a''b;c' the
    // semicolon is still seen as quoted. SQL comments are not recognised, so a semicolon or a
    // single apostrophe in one would upset the split.
    bool quoted = false;
    for (QChar c : sql) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            // Blank pieces are dropped, so ";;" or a line break after the last semicolon gives no
            // empty statement.
            if (!current.trimmed().isEmpty())
                out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last statement needs no closing semicolon.
    if (!current.trimmed().isEmpty())
        out << current;
    return out;
}

// Doubles the quotes, so O'Brien becomes 'O''Brien'. statements() relies on the same rule, which
// lets such a text pass through exec() even with a semicolon in it. The copy is needed because
// replace() changes the string in place.
QString sqlText(const QString& s) { return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

} // namespace

// Looks for the binary in ZEL_BIN_DIR first, then next to the running test program.
QString AppServer::appserverPath()
{
    QString dir = qEnvironmentVariable("ZEL_BIN_DIR");
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    // Without a QCoreApplication there is no applicationDirPath(), so the link in /proc gives the
    // program's path. section() drops the last part: /build/bin/tests becomes /build/bin.
    if (dir.isEmpty())
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return QDir(dir).filePath(QStringLiteral("appserver"));
}

AppServer::AppServer() : AppServer(Backend{}) {}

// When this returns, the schema is in place and no server is running. It throws if the directory,
// the binary or the migration fails.
AppServer::AppServer(const Backend& backend) : backend_(backend), dir_(std::make_unique<QTemporaryDir>())
{
    if (!dir_->isValid())
        throw failure(QStringLiteral("AppServer: não foi possível criar o diretório temporário"));
    // Qt keeps connections in one table per process, keyed by name. The counter gives each object
    // its own name, so two servers in one test do not share a connection.
    static std::atomic<int> counter{0};
    connection_ = QStringLiteral("zeltest-appserver-%1").arg(++counter);
    const QString exe = appserverPath();
    if (!QFileInfo::exists(exe))
        throw failure(QStringLiteral("AppServer: %1 não existe (compile o alvo appserver)").arg(exe));
    QProcess migrate;
    migrate.setProcessEnvironment(environment());
    migrate.start(exe, {QStringLiteral("--db"), dbPath(), QStringLiteral("--migrate-only")});
    // waitForFinished() also returns false when the process could not be started, so this covers a
    // failed start, a run over 60 seconds, a crash and an error code.
    if (!migrate.waitForFinished(60000) || migrate.exitStatus() != QProcess::NormalExit || migrate.exitCode() != 0)
        throw failure(QStringLiteral("AppServer: --migrate-only falhou: %1")
                          .arg(QString::fromUtf8(migrate.readAllStandardError())));
    // addOperator() hashes passwords in the test process, not in the server, so the crypto set-up
    // is done here too.
    zel::server::initCrypto();
}

AppServer::~AppServer()
{
    // The process has to end before the members are destroyed, since dir_ then deletes the
    // directory with its database and log.
    stop();
    if (QSqlDatabase::contains(connection_)) {
        {
            // The inner block ends the life of this handle before removeDatabase(), which warns
            // about a connection still in use otherwise. The false keeps Qt from opening the
            // connection just to close it.
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
}

// The value for --db: a URL for PostgreSQL, a file in the temporary directory for SQLite.
QString AppServer::dbPath() const
{
    return backend_.isPostgres() ? backend_.postgresUrl : dir_->filePath(QStringLiteral("zel.db"));
}

QProcessEnvironment AppServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes to the child through the environment, which keeps it off the command line.
    if (backend_.isPostgres())
        env.insert(QStringLiteral("PGPASSWORD"), backend_.postgresPassword);
    return env;
}

// Opened at the first call and reused by name after that. Qt allows a connection only in the
// thread that created it, so the methods that query the database belong in one thread.
QSqlDatabase AppServer::connection()
{
    if (QSqlDatabase::contains(connection_))
        return QSqlDatabase::database(connection_);
    QSqlDatabase db;
    if (backend_.isPostgres()) {
        const QUrl url(backend_.postgresUrl);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
        db.setHostName(url.host());
        // 5432 is used when the URL names no port.
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(backend_.postgresPassword);
        // The path starts with a slash, so "/zel" gives the database name "zel".
        db.setDatabaseName(url.path().mid(1));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(dbPath());
        // The server process writes to the same file. Waiting up to 15 seconds for its lock avoids
        // a "database is locked" error at the first collision.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    }
    if (!db.open())
        throw failure(QStringLiteral("AppServer: sem conexão com o banco: %1").arg(db.lastError().text()));
    return db;
}
QString AppServer::dir() const { return dir_->path(); }

// Holds the output of all runs of this object, since start() appends. Empty if the file cannot be
// opened, as before the first start.
QString AppServer::serverLog() const
{
    QFile f(dir_->filePath(QStringLiteral("server.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Runs the statements one by one and throws at the first that fails. No transaction is opened
// here, so without one from the caller the statements before it stay in effect.
void AppServer::exec(const QString& sql)
{
    QSqlDatabase db = connection();
    for (const QString& s : statements(sql)) {
        QSqlQuery q(db);
        if (!q.exec(s))
            throw failure(QStringLiteral("AppServer::exec: %1 [%2]").arg(q.lastError().text(), s.simplified().left(200)));
    }
}

// Flattens the result row by row: two rows of three columns give six strings. A NULL comes out as
// an empty string, so the two cannot be told apart here.
QStringList AppServer::texts(const QString& sql)
{
    QSqlQuery q(connection());
    if (!q.exec(sql))
        throw failure(QStringLiteral("AppServer::texts: %1 [%2]").arg(q.lastError().text(), sql.simplified().left(200)));
    QStringList out;
    while (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            out << q.value(i).toString();
    return out;
}

// Runs the binary once with the given arguments on the same database, beside a running server if
// there is one. It does not throw; the code keeps the default value of Command if the process does
// not start, crashes or takes over 60 seconds.
AppServer::Command AppServer::command(const QStringList& args, const QByteArray& input) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(appserverPath(), QStringList{QStringLiteral("--db"), dbPath()} + args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    // Closing the channel gives the child an end of input, without which one that reads to the end
    // would wait until the timeout.
    p.closeWriteChannel();
    Command c;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        c.code = p.exitCode();
    c.err = QString::fromUtf8(p.readAllStandardError());
    c.out = QString::fromUtf8(p.readAllStandardOutput());
    return c;
}

// The password is stored only as a hash, and the operator is active at once. All values go into
// one arg() call, which replaces in a single pass, so a "%2" inside a name is not taken for a
// placeholder.
void AppServer::addOperator(const QString& code, const QString& name, const QString& branch, bool bound,
                            const QString& password)
{
    exec(QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL, IDVINCFILIAL, DSSENHAHASH, IDATIVO) "
                        "VALUES (%1, %2, %3, %4, %5, 'S')")
             .arg(sqlText(code), sqlText(name), sqlText(branch), bound ? QStringLiteral("'S'") : QStringLiteral("'N'"),
                  sqlText(zel::server::hashPassword(password))));
}

// Fills the tables with a small fixed set: three branches, six registers, ten closings with their
// taxes, payments and sales, and two operators. The keys are fixed, so it is meant for a database
// without this data.
void AppServer::seedSmall()
{
    QSqlDatabase db = connection();
    // Binds by position, so the order of the list must follow the question marks. A failure throws
    // and skips the commit below.
    const auto run = [&](const QString& sql, const QVariantList& binds) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            throw failure(QStringLiteral("seedSmall: %1 [%2]").arg(q.lastError().text(), sql.left(80)));
        for (qsizetype i = 0; i < binds.size(); ++i)
            q.bindValue(int(i), binds[i]);
        if (!q.exec())
            throw failure(QStringLiteral("seedSmall: %1 [%2]").arg(q.lastError().text(), sql.left(80)));
    };
    // Typed nulls tell the driver which type the NULL stands for.
    const QVariant nullText(QMetaType(QMetaType::QString));
    const QVariant nullNumber(QMetaType(QMetaType::Double));

    // One transaction for all sample rows, so a failure half-way does not leave a partial set
    // committed.
    if (!db.transaction())
        throw failure(QStringLiteral("seedSmall: sem transação"));
    // Only the first element names std::pair; the others take their type from it.
    for (const auto& [code, name] : {std::pair{"0001", "Loja Centro"}, {"0002", "Loja Norte"}, {"0003", "Loja Sul"}})
        run(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA) VALUES (?, ?, 'VAREJ', '01')"),
            {QString::fromLatin1(code), QString::fromUtf8(name)});
    for (const auto& [code, name] :
         {std::pair{"001", "Dinheiro"}, {"002", "Cartão de Crédito"}, {"003", "Cartão de Débito"}})
        run(QStringLiteral("INSERT INTO TIPORECE (CDTIPORECE, NMTIPORECE, IDTIPORECE) VALUES (?, ?, 'V')"),
            {QString::fromLatin1(code), QString::fromUtf8(name)});
    for (const auto& [branch, reg] : {std::pair{"0001", "001"}, {"0001", "002"}, {"0001", "003"}, {"0002", "001"},
                                      {"0002", "002"}, {"0003", "001"}})
        run(QStringLiteral("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES (?, ?, ?)"),
            {QString::fromLatin1(branch), QString::fromLatin1(reg), QStringLiteral("Caixa %1").arg(QLatin1String(reg))});

    struct C {
        const char* branch;
        const char* reg;
        int day;
        const char* origin;
        const char* ecf;
        const char* status;
    };
    // Six closings are pending and four are not: three with "A" and one with "E". Those of origin
    // NFCE and SAT have an empty printer number.
    const C closings[] = {{"0001", "001", 1, "IMP", "001", "P"}, {"0001", "001", 2, "IMP", "001", "P"},
                          {"0001", "001", 3, "IMP", "001", "A"}, {"0001", "002", 1, "NFCE", "", "P"},
                          {"0001", "002", 2, "NFCE", "", "E"},   {"0001", "003", 1, "SAT", "", "P"},
                          {"0002", "001", 1, "KOR", "001", "P"}, {"0002", "001", 2, "KOR", "001", "A"},
                          {"0002", "002", 1, "VSK", "002", "P"}, {"0003", "001", 1, "IMP", "010", "A"}};
    // Counts on across all closings, so the sales get the numbers 1 to 20 without a repeat.
    int sale = 0;
    for (const C& c : closings) {
        const QString branch = QString::fromLatin1(c.branch), reg = QString::fromLatin1(c.reg);
        const QString ecf = QString::fromLatin1(c.ecf), origin = QString::fromLatin1(c.origin);
        const QString status = QString::fromLatin1(c.status);
        const QString d = QStringLiteral("2024-03-%1").arg(c.day, 2, 10, QLatin1Char('0'));
        const QString day = d + QStringLiteral("T00:00:00.000");
        const bool printer = origin != QLatin1String("NFCE") && origin != QLatin1String("SAT");
        // "E" counts as approved too, so that closing also gets a lot and an approval date.
        const bool approved = status != QLatin1String("P");
        const auto printerText = [&](const QString& v) { return printer ? QVariant(v) : nullText; };
        // Stays NULL for a pending closing.
        QVariant lot(QMetaType(QMetaType::LongLong));
        // The lot goes in before the closing because the closing stores its number.
        if (approved) {
            run(QStringLiteral("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE, VRLOTE, CDOPERADOR, "
                               "IDLIBERADO) VALUES (?, ?, ?, ?, '2024-03-05T10:00:00.000', 975, 'ADMIN', 'N')"),
                {branch, reg, day, ecf});
            // The highest number is that of the lot just inserted, as long as numbers only grow
            // and no one else adds lots meanwhile.
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT MAX(NRLOTE) FROM LOTECONTABIL"));
            q.next();
            lot = q.value(0).toLongLong();
        }
        // Grand total grows by the gross sales and the Z counter by one, day after day.
        run(QStringLiteral(
                "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, NRREINIREDZ, NRREDREDZ, NRLEITREDZ, "
                "NRGERCNFREDZ, NRCANCFREDZ, NRPRIMCFREDZ, NRULTCFREDZ, VRGTREDZ, VRVENBRUREDZ, VRISSREDZ, VRTOTCANREDZ, "
                "VRTOTDESREDZ, VRVENLIQREDZ, VRTOTACRREDZ, VRSTRIBREDZ, VRISENCREDZ, VRNINCIDREDZ, QTTEMLIGREDZ, QTTEMPCFREDZ, "
                "QTMEMRESREDZ, IDORIGEMREDZ, NRSERIEREDZ, CDOPERADOR, IDLIBERAPROV, CDOPERLIBERCUPOM, DTFECHCUPOM, "
                "IDAPROVEXTEMP, DTREFPERIODO, NRVERSAO, NRLOTECTB) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1000, 0, 10, "
                "20, 975, 5, 50, 30, 20, ?, ?, ?, ?, ?, ?, 'S', 'ADMIN', ?, ?, '2024-03-01T00:00:00.000', 0, ?)"),
            {branch, reg, day, ecf, status, printerText(QStringLiteral("1")),
             printerText(QStringLiteral("%1").arg(100 + c.day, 6, 10, QLatin1Char('0'))),
             printerText(QString::number(50 + c.day)), printerText(QString::number(200 + c.day)),
             printerText(QStringLiteral("3")), printerText(QString::number(1000 * c.day + 1)),
             printerText(QString::number(1000 * c.day + 90)), printer ? QVariant(100000.0 + 1000.0 * c.day) : nullNumber,
             printerText(QStringLiteral("0012")), printerText(QStringLiteral("0013")), printer ? QVariant(0.0) : nullNumber,
             origin, printerText(QStringLiteral("BE") + branch + reg), QStringLiteral("LOJA") + branch,
             approved ? QVariant(QStringLiteral("2024-03-05T10:00:00.000")) : nullText,
             approved ? QVariant(QStringLiteral("N")) : nullText, lot});
        // The amounts of a closing agree with each other. Net sales are 1000 - 10 - 20 + 5 = 975,
        // and the bases 500 + 375 plus 50 + 30 + 20 give 975 as well. The tax is 18% of 500 = 90
        // here and 7% of 375 = 26.25 below. Change one figure and the others have to follow.
        run(QStringLiteral("INSERT INTO REDZIMPOSTO (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDIMPOSTO, SGIMPOSTO, VRALIQIMPRZ, "
                           "VRBCALCIMPRZ, VRIMPOSTORZ) VALUES (?, ?, ?, ?, '01', 'T18,00', 18, 500, 90)"),
            {branch, reg, day, ecf});
        run(QStringLiteral("INSERT INTO REDZIMPOSTO (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDIMPOSTO, SGIMPOSTO, VRALIQIMPRZ, "
                           "VRBCALCIMPRZ, VRIMPOSTORZ) VALUES (?, ?, ?, ?, '03', 'T07,00', 7, 375, 26.25)"),
            {branch, reg, day, ecf});
        // 575 + 400 again make the net sales of 975, and the register movements repeat the same
        // amounts.
        for (const auto& [type, amount] : {std::pair{"001", 575.0}, {"002", 400.0}}) {
            run(QStringLiteral("INSERT INTO REDZFORMPAG (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDTIPORECE, CDTPRECEORIG, "
                               "VRFORMPGTORZ) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {branch, reg, day, ecf, QString::fromLatin1(type), QString::fromLatin1(type), amount});
            run(QStringLiteral("INSERT INTO MOVCAIXA (CDFILIAL, CDCAIXA, DTABERCAIX, DTMOVIMCAIXA, CDTIPORECE, VRMOVIVEND, "
                               "VRMOVIVEOUT, VRCOTINDOUT, IDTIPORECE, CDINDICE, IDTIPOMOVIVE) "
                               "VALUES (?, ?, ?, ?, ?, ?, 0, 1, 'V', 'BRL', 'E')"),
                {branch, reg, d + QStringLiteral("T07:30:00.000"), d + QStringLiteral("T22:00:00.000"),
                 QString::fromLatin1(type), amount});
        }
        // Two sales a day, at 10:15 and 11:15. The receipt numbers fall inside the range stored in
        // the closing: day 2 gives 2001 and 2002, within 2001 to 2090. Only closings without a
        // printer get an access key, six fixed digits and the sale number padded to 38, 44 in all.
        for (int s = 0; s < 2; ++s) {
            ++sale;
            const QString time = QStringLiteral("1%1:15:00").arg(s);
            run(QStringLiteral("INSERT INTO PEDIDOVENDA (CDFILIAL, NRSEQVENDA, CDEMPRESA, DTVENDA, IDSITUVENDA, NMRAZSOCCLIE, "
                               "NMRAZSOCVEN, VRDESCVENDA, CDCAIXA, NRCUPOMFIS, IDTIPOVENDA, CDOPERADOR, HRVENDA, NMSERVICO, "
                               "NRACESSONFCE) VALUES (?, ?, '01', ?, 'O', ?, 'Vendedor 1', 0, ?, ?, 'C', ?, ?, ?, ?)"),
                {branch, QString::number(sale), d + QLatin1Char('T') + time + QStringLiteral(".000"),
                 QStringLiteral("Cliente %1").arg(sale), reg, QString::number(1000 * c.day + s + 1),
                 QStringLiteral("LOJA") + branch, time, QStringLiteral("Venda balcão"),
                 printer ? nullText : QVariant(QStringLiteral("352403%1").arg(sale, 38, 10, QLatin1Char('0')))});
        }
    }
    if (!db.commit())
        throw failure(QStringLiteral("seedSmall: commit falhou"));
    // The operators come after the commit, through exec() and outside the transaction. The first
    // is not bound to its branch, the second is bound to 0002.
    addOperator(seed::kAdmin, QStringLiteral("Administrador"), QStringLiteral("0001"), false, seed::kPassword);
    addOperator(seed::kBound, QStringLiteral("Gerente Loja Norte"), QStringLiteral("0002"), true, seed::kPassword);
}

// Returns once the server has printed its address, so a request can follow at once. After stop()
// or an exit of its own the server can be started again on the same database.
void AppServer::start(const QStringList& extraArgs)
{
    if (running())
        throw failure(QStringLiteral("AppServer::start: já iniciado"));
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment());
    process_->setStandardErrorFile(dir_->filePath(QStringLiteral("server.log")), QIODevice::Append);
    // Has to be set before start(), because it runs in the child before the server program is
    // loaded.
    if (childSetup_)
        process_->setChildProcessModifier(childSetup_);
    // Port 0 lets the system pick a free port, so servers of parallel tests do not collide. The
    // real number is read from the output below.
    QStringList args{QStringLiteral("--db"), dbPath(), QStringLiteral("--listen"), host(), QStringLiteral("--port"),
                     QStringLiteral("0"), QStringLiteral("--workers"), QStringLiteral("4")};
    args += extraArgs;
    process_->start(appserverPath(), args);
    if (!process_->waitForStarted(15000))
        throw failure(QStringLiteral("AppServer::start: o appserver não iniciou"));
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    // Output may arrive in pieces, so it is collected until a full line is there or 20 seconds
    // have passed. The short waits let the loop end early when the process dies.
    while (!line.contains('\n') && clock.elapsed() < 20000) {
        if (!process_->waitForReadyRead(200) && process_->state() != QProcess::Running)
            break;
        line += process_->readAllStandardOutput();
    }
    const QByteArray first = line.left(line.indexOf('\n')).trimmed();
    const qsizetype colon = first.lastIndexOf(':');
    bool ok = false;
    if (first.startsWith("listening on ") && colon > 0)
        port_ = quint16(first.mid(colon + 1).toUInt(&ok));
    if (!ok || port_ == 0)
        throw failure(QStringLiteral("AppServer::start: sem a linha \"listening on\"; log: %1").arg(serverLog().right(2000)));
}

bool AppServer::running() const { return process_ && process_->state() != QProcess::NotRunning; }

// Returns the exit code, 0 if there is no process, or -1 if it crashed or had to be killed.
int AppServer::stop()
{
    if (!process_)
        return 0;
    int code = -1;
    if (process_->state() != QProcess::NotRunning) {
        // Asks the server to end and gives it 15 seconds for an orderly shutdown before it is
        // killed.
        process_->terminate();
        if (process_->waitForFinished(15000) && process_->exitStatus() == QProcess::NormalExit)
            code = process_->exitCode();
        else {
            process_->kill();
            process_->waitForFinished(5000);
        }
    } else {
        code = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    }
    // Clearing both makes a second stop() harmless and a new start() possible.
    process_.reset();
    port_ = 0;
    return code;
}

// Only sends the request and keeps the process object, so a test can watch the shutdown and
// collect the code with waitForExit().
void AppServer::terminate()
{
    if (running())
        process_->terminate();
}

// -1 stands for no process, a timeout or a crash. The process object stays, so the call can be
// repeated after a timeout and stop() still works.
int AppServer::waitForExit(int waitMs)
{
    if (!process_)
        return -1;
    if (process_->state() != QProcess::NotRunning && !process_->waitForFinished(waitMs))
        return -1;
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

qint64 AppServer::pid() const { return running() ? process_->processId() : 0; }

// Sends the bytes as they are and reads until the server closes the connection or the time is up.
// A timeout does not throw but returns what has arrived so far, so a kept-open connection costs
// the full timeout.
QByteArray AppServer::rawHttp(const QByteArray& request, int timeoutMs)
{
    QTcpSocket s;
    s.connectToHost(host(), port_);
    if (!s.waitForConnected(timeoutMs))
        throw failure(QStringLiteral("AppServer::rawHttp: sem conexão com %1:%2").arg(host()).arg(port_));
    s.write(request);
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    while (clock.elapsed() < timeoutMs) {
        // The socket is driven by these waits instead of an event loop, so a large request goes
        // out in parts while answers are already being read.
        if (s.bytesToWrite() > 0)
            s.waitForBytesWritten(50);
        if (s.waitForReadyRead(50))
            out += s.readAll();
        else if (s.state() != QAbstractSocket::ConnectedState)
            break;
    }
    out += s.readAll();
    return out;
}

// Returns the body of a 200 answer and throws on any other status. An error reported inside a 200
// body is left to the caller.
QByteArray AppServer::post(const QString& serverName, const QByteArray& body, const QString& token)
{
    QByteArray req = "POST /rpc/" + serverName.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty())
        req += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    // "Connection: close" makes the server end the connection after its answer, which is what lets
    // rawHttp() return before its 60 seconds. The length is in bytes, since body is already
    // encoded.
    req += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const QByteArray resp = rawHttp(req, 60000);
    const qsizetype headEnd = resp.indexOf("\r\n\r\n");
    if (headEnd < 0)
        throw failure(QStringLiteral("AppServer::post: resposta HTTP incompleta"));
    const QByteArray status = resp.left(resp.indexOf("\r\n"));
    if (!status.startsWith("HTTP/1.1 200"))
        throw failure(QStringLiteral("AppServer::post: %1").arg(QString::fromLatin1(status)));
    return resp.mid(headEnd + 4);
}

QString AppServer::login(const QString& code, const QString& password)
{
    QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\",\"params\":[";
    // Code and password are written as quoted JSON strings, so a quote in either does not break
    // the request.
    zds::json::appendQuoted(body, code);
    body += ',';
    zds::json::appendQuoted(body, password);
    body += "]}";
    // The views below point into resp, so it has to live until the token is copied into a QString.
    const QByteArray resp = post(QStringLiteral("Session"), body);
    const QByteArrayView result = zds::json::member(resp, "result");
    if (result.isNull())
        throw failure(QStringLiteral("AppServer::login: %1").arg(QString::fromUtf8(resp.left(300))));
    const QByteArrayView answer = zds::json::member(result, "answer");
    const QByteArrayView status = zds::json::member(answer, "status");
    // A refused login is still a normal result with another status; its message becomes the text
    // of the exception.
    if (zds::json::toString(status) != QLatin1String("ok"))
        throw failure(QStringLiteral("AppServer::login: %1").arg(zds::json::toString(zds::json::member(answer, "message"))));
    return zds::json::toString(zds::json::member(zds::json::member(answer, "data"), "token"));
}

} // namespace zeltest

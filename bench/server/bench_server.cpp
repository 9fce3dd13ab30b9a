// bench_server: the application server measured from a client's seat.
//
// [getreducz-vs-sqlite3-shell] GetReducZ for a month of ~50,000 closings out of ~1,000,000
//   (SQLite file with the server's indexes): server query, packet, transfer and the
//   client's decode into the closings table, beside the sqlite3 shell printing the same
//   SELECT of the same rows from the same file in list mode to /dev/null, the two taking
//   turns. Goal: <= 0.7x.
// [load-32-clients-errors], [load-32-clients-p99] 32 concurrent clients, each seat its own
//   operator, running mixed calls for 30 s (override with ZEL_BENCH_LOAD_SECONDS): reads,
//   pre-validations, and writes of each client's own closings (releases taken back,
//   approvals cancelled); calls/s, p50, p99 and errors. A closing refused inside an "ok"
//   answer (a database failure) is an error. Goals: no error, p99 <= 100 ms.
// [load-32-clients-postgres-2-servers-errors], [load-32-clients-postgres-2-servers-p99] The
//   same 32 clients against two server processes over one PostgreSQL database (a throwaway
//   cluster of the test kit), half the seats on each: the same goals.
// ZEL_BENCH_BIGDB=FILE keeps the database of a million closings for later runs.
#include "AppServer.h"
#include "PgCluster.h"
#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "demo/DemoData.h"
#include "kit/ServiceResult.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"
#include "service/ClosingQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QStandardPaths>

#include "Goals.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>
#include <cstdio>
#include <mutex>
#include <thread>

namespace layouts = zel::data::layouts;
using zrpc::Arg;

namespace {

const QString kObject = QStringLiteral("ZEL97100.rdmAprvReducZ");
// 1667 registers times 600 days make 1,000,200 closings, and the 30 days queried make 50,010 of
// them.
constexpr int kRegisters = 1667;
constexpr int kDays = 600;
const QDate kFirstDay(2023, 1, 1);
// The month covers day indexes 425 to 454 of the 600, well before the last 20 days, so fillMillion
// gives all its closings status A or E and none P.
const QDate kMonthFrom(2024, 3, 1);
const QDate kMonthTo(2024, 3, 30);

// A new random value per run, written in base 36; the operators are created with it and signed on
// with it in the same process.
QString randomPassword()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral("-bench");
}

// Midnight is taken in UTC, so the local time zone or a daylight saving change cannot move the
// day.
double ole(const QDate& d) { return zds::toOleDate(QDateTime(d, QTime(0, 0), Qt::UTC)); }

// The values must already be in ascending order. The nearest rank is picked by rounding: with 200
// samples and p 0.99, 0.99 * 199 + 0.5 is 197.51, so index 197. No samples give 0.
double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

// ---- the million closings ------------------------------------------------------------------

void check(int rc, sqlite3* db, const char* what)
{
    // DONE and ROW are accepted as well as OK because results of sqlite3_step also come through
    // here. Anything else ends the process, since a partly filled database would make the
    // comparison meaningless.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench_server: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Writes straight into the file through the SQLite library, without the server. The REDUCAOZ table
// must already exist there, since nothing here creates it.
void fillMillion(const QString& path)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
    // The BEGIN puts all inserts into one transaction, closed by the COMMIT at the end; a commit
    // per row would make a million of them. With synchronous off SQLite does not wait for the
    // disk, and the negative cache size is in KiB, so about 1 GB.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-1000000; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // One statement is prepared for all rows. Its 28 parameters are numbered in the order of the
    // text() and num() calls below, so a column added here needs its call at the same place there.
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, NRREINIREDZ, NRREDREDZ, "
                             "NRLEITREDZ, NRGERCNFREDZ, NRCANCFREDZ, NRPRIMCFREDZ, NRULTCFREDZ, VRGTREDZ, VRVENBRUREDZ, "
                             "VRISSREDZ, VRTOTCANREDZ, VRTOTDESREDZ, VRVENLIQREDZ, VRTOTACRREDZ, VRSTRIBREDZ, VRISENCREDZ, "
                             "VRNINCIDREDZ, QTTEMLIGREDZ, QTTEMPCFREDZ, QTMEMRESREDZ, IDORIGEMREDZ, NRSERIEREDZ, CDOPERADOR, "
                             "IDLIBERAPROV, CDOPERLIBERCUPOM, DTFECHCUPOM, IDAPROVEXTEMP, DTREFPERIODO) VALUES (?1, ?2, ?3, "
                             "?4, ?5, '1', ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 0, ?14, ?15, ?16, ?17, ?18, ?19, ?20, '0012', "
                             "'0013', 0, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28)",
                             -1, &st, nullptr),
          db, "prepare");
    static const char* origins[] = {"IMP", "KOR", "VSK", "NFCE", "SAT"};
    // The fixed seed gives the same amounts in each run, so a kept database and a freshly written
    // one hold the same closings.
    QRandomGenerator rng(42);
    for (int r = 0; r < kRegisters; ++r) {
        // Five registers per branch: r = 7 gives branch 0002, register 003 and origin VSK.
        const QByteArray branch = QByteArray::number(r / 5 + 1).rightJustified(4, '0');
        const QByteArray reg = QByteArray::number(r % 5 + 1).rightJustified(3, '0');
        const char* origin = origins[r % 5];
        // The first three origins carry a printer number and a serial number; NFCE and SAT
        // closings get empty texts in both columns.
        const bool printer = r % 5 < 3;
        const QByteArray ecf = printer ? reg : QByteArray("");
        // The running total of one register: it starts a little apart for each and grows by the
        // day's gross, so it rises from day to day.
        double gt = 1e6 + r;
        for (int d = 0; d < kDays; ++d) {
            const QDate day = kFirstDay.addDays(d);
            const QByteArray dayText = day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "T00:00:00.000";
            // bounded(20000) yields 0 to 19999, so the gross lies between 1000 and 20999.
            const double gross = 1000 + rng.bounded(20000);
            gt += gross;
            // The floors keep the amounts whole. A gross of 1999 gives cancel 19, disc 39 and acr
            // 9, so net is 1999 - 19 - 39 + 9 = 1950.
            const double cancel = std::floor(gross * 0.01), disc = std::floor(gross * 0.02), acr = std::floor(gross * 0.005);
            const double net = gross - cancel - disc + acr;
            // The last 20 days stay pending with status P and no release data. Of the older days,
            // those whose index divides by 17 get E and the rest A.
            const bool old = d < kDays - 20;
            const char* status = old ? (d % 17 == 0 ? "E" : "A") : "P";
            int i = 1;
            // Each call binds the next parameter, so the order of the calls is the column mapping.
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because many of the
            // arguments are temporaries gone before the step.
            const auto text = [&](const QByteArray& v) { sqlite3_bind_text(st, i++, v.constData(), int(v.size()), SQLITE_TRANSIENT); };
            const auto num = [&](double v) { sqlite3_bind_double(st, i++, v); };
            text(branch);
            text(reg);
            text(dayText);
            text(ecf);
            text(status);
            text(QByteArray::number(100 + d).rightJustified(6, '0'));
            text(QByteArray::number(50 + d));
            text(QByteArray::number(200 + d * 3));
            text(QByteArray::number(d % 7));
            // The number ranges of consecutive days join without a gap: day 2 runs from 1600 to
            // 1899 and day 3 starts at 1900.
            text(QByteArray::number(1000 + d * 300));
            text(QByteArray::number(1000 + d * 300 + 299));
            num(gt);
            num(gross);
            num(cancel);
            num(disc);
            num(net);
            num(acr);
            num(std::floor(net * 0.1));
            num(std::floor(net * 0.05));
            num(std::floor(net * 0.02));
            text(origin);
            text(printer ? "BE" + branch + reg + "0000123456" : QByteArray());
            text("LOJA" + branch);
            text(old ? "S" : "N");
            text(old ? QByteArray("SUPERVISOR") : QByteArray());
            text(old ? day.addDays(2).toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "T10:15:00.000" : QByteArray());
            text(old ? QByteArray("N") : QByteArray());
            text(day.toString(QStringLiteral("yyyy-MM-01")).toLatin1() + "T00:00:00.000");
            check(sqlite3_step(st), db, "insert");
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but the next row overwrites all 28.
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    // ANALYZE gathers the index statistics SQLite's planner uses; it runs after the commit, when
    // all rows are in place.
    check(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

zel::server::ClosingCriteria monthCriteria()
{
    // The same days as monthArgs(): the two must keep selecting the same closings, or the shell
    // and the server would not be doing the same work.
    zel::server::ClosingCriteria c;
    c.firstDay = kMonthFrom;
    c.lastDay = kMonthTo;
    return c;
}

// The server's SELECT with its parameters written in, for the shell.
QString literalSql()
{
    // The text comes from the server's own query builder, so a change to the server's SELECT
    // reaches the shell's side too.
    const zel::server::ClosingSql s = zel::server::closingSql(monthCriteria());
    QString sql;
    int b = 0;
    // Placeholders are replaced from left to right, the first by bind 0, and each value is written
    // as a quoted text. This relies on each question mark in the SQL being a placeholder.
    for (QChar ch : s.sql) {
        if (ch == QLatin1Char('?'))
            sql += QLatin1Char('\'') + s.binds.value(b++).toString() + QLatin1Char('\'');
        else
            sql += ch;
    }
    return sql;
}

// What one load run measured; errors -1 until it ran.
struct LoadFigures {
    double callsPerSecond = 0, p50 = 0, p99 = 0, loadAverage = 0;
    // main reads a negative error count as a load that never finished, so a run that measured
    // nothing cannot pass for one without errors.
    long errors = -1, calls = 0, writes = 0;
};

// The servers a load runs against, over one database: seat c calls servers[c % count],
// signed on there as its own operator.
struct LoadTarget {
    // Not owned: the servers belong to Shared and must outlive the target.
    std::vector<zeltest::AppServer*> servers;
    QString adminToken;   // BENCH on servers[0]
    // Token c was issued by servers[c % count], the same server that runLoad lets seat c call.
    std::vector<QString> seatTokens;
};

// What the benchmarks leave for each other and for main. Servers are built when a benchmark first
// needs them, so a filtered run starts no others, and a pointer still null tells main that the
// benchmark was not run or could not begin.
struct Shared {
    std::unique_ptr<zeltest::AppServer> big;    // 1,000,000 closings
    std::unique_ptr<zeltest::AppServer> demo;   // the demo chain on SQLite, for the load
    std::unique_ptr<zeltest::PgCluster> pg;     // the demo chain on PostgreSQL, two servers
    std::unique_ptr<zeltest::AppServer> pgFirst, pgSecond;
    QString bigToken, password;
    LoadTarget sqliteTarget, pgTarget;
    int monthRows = 0;
    // One entry per iteration in milliseconds. callMs is the whole way from call to filled table,
    // and decodeMs is the part of it spent after the answer arrived.
    std::vector<double> callMs, shellMs, decodeMs;
    qsizetype answerBytes = 0;
    LoadFigures sqliteLoad, pgLoad;
};
Shared& shared()
{
    static Shared s;
    return s;
}

void prepareBig()
{
    Shared& s = shared();
    // The library may enter a benchmark function more than once, and the million closings must be
    // prepared a single time.
    if (s.big)
        return;
    s.password = randomPassword();
    s.big = std::make_unique<zeltest::AppServer>();
    // ZEL_BENCH_BIGDB=FILE keeps the million closings between runs (they take a while to write).
    const QString cache = qEnvironmentVariable("ZEL_BENCH_BIGDB");
    if (!cache.isEmpty() && QFile::exists(cache)) {
        // QFile::copy refuses to overwrite, so the file the fixture made has to go first.
        QFile::remove(s.big->dbPath());
        QFile::copy(cache, s.big->dbPath());
    } else {
        QElapsedTimer t;
        t.start();
        fillMillion(s.big->dbPath());
        std::fprintf(stderr, "bench_server: %d closings written in %lld ms\n", kRegisters * kDays, t.elapsed());
        // Copied before the BENCH operator is added, so the kept file holds no sign-on of this
        // run; a later run adds the operator again with its own password.
        if (!cache.isEmpty())
            QFile::copy(s.big->dbPath(), cache);
    }
    // The database is filled and the operator added before the server starts, and the login comes
    // last because it needs the running server.
    s.big->addOperator(QStringLiteral("BENCH"), QStringLiteral("Bench"), QStringLiteral("0001"), false, s.password);
    s.big->start();
    s.bigToken = s.big->login(QStringLiteral("BENCH"), s.password);
}

std::vector<Arg> monthArgs()
{
    // The last argument names all five origins that fillMillion writes, so it leaves out none of
    // the month's closings. Lists are written with an underscore on both sides of each item.
    return {Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T")), Arg::Date(ole(kMonthFrom)), Arg::Date(ole(kMonthTo)),
            Arg::Text(QString()),           Arg::Text(QString()),           Arg::Text(QStringLiteral("T")),
            Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T")),
            Arg::Text(QStringLiteral("_IMP__KOR__VSK__NFCE__SAT_"))};
}

// What the screen does with the answer: the kit's result check, then the packet into
// cdsReducaoZ.
int decodeClosings(const QByteArray& answer, zds::Table& table)
{
    // The table needs its field definitions before this call; the callers set them.
    table.setData(kit::CheckResultServ(answer, true, 0));
    return table.recordCount();
}

// One run of the sqlite3 shell printing the month's SELECT to /dev/null; ms, or -1.
double shellOnce(const QString& shell, const QString& dbPath, const QString& sql)
{
    // Started before the process is launched, so the shell's start and its opening of the file
    // count as part of its time.
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(shell, {QStringLiteral("-list"), QStringLiteral("-readonly"), dbPath, sql});
    p.waitForFinished(120000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // -1 cannot be a real duration, so the caller tells a failed run from a fast one by its sign.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

// The call and the shell take turns (call, shell, call, shell, ...), so the machine's noise
// falls on both alike; each side's median makes the ratio. The iteration time is the call's.
void BM_GetReducZ_VsShell(benchmark::State& state)
{
    prepareBig();
    Shared& s = shared();
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // Skipped before any sample is taken, so callMs and shellMs stay empty and main prints no
    // ratio.
    if (shell.isEmpty()) {
        state.SkipWithError("sqlite3 shell not installed");
        return;
    }
    const QString sql = literalSql();
    zrpc::Client client;
    client.setEndpoint(s.big->host(), s.big->port());
    client.setToken(s.bigToken);
    client.setTimeouts(5000, 120000);
    zds::Table table(QStringLiteral("cdsReducaoZ"));
    table.setFieldDefs(layouts::cdsReducaoZ());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const zrpc::Reply r = client.call(kObject, QStringLiteral("GetReducZ"), monthArgs());
        // Read between the answer and the decode to split the total: 320 ms here and 400 ms at the
        // end make 80 ms of decode.
        const double transportMs = double(t.nsecsElapsed()) / 1e6;
        s.monthRows = decodeClosings(r.answer, table);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        s.callMs.push_back(ms);
        s.decodeMs.push_back(ms - transportMs);
        s.answerBytes = r.answer.size();
        // With manual time this is the figure the library reports, so the shell's run below does
        // not enter it.
        state.SetIterationTime(ms / 1000.0);

        state.PauseTiming();
        const double shellMs = shellOnce(shell, s.big->dbPath(), sql);
        if (shellMs < 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        s.shellMs.push_back(shellMs);
        state.ResumeTiming();
    }
    state.counters["rows"] = s.monthRows;
}

// ---- 32 clients -----------------------------------------------------------------------------

QString seatCode(int seat) { return QStringLiteral("BENCH%1").arg(seat + 1, 2, 10, QLatin1Char('0')); }

// The demo chain on the fixture's database, with BENCH and one operator per seat.
void fillLoadDatabase(zeltest::AppServer& server, zel::server::DbKind kind, const QString& password)
{
    QSqlDatabase db = server.connection();
    // The demo data is built around this date, and the load's requests ask for 25 to 31 March
    // 2024, so the two have to be changed together.
    zel::server::fillDemoData(db, kind, password, QDate(2024, 3, 31));
    server.addOperator(QStringLiteral("BENCH"), QStringLiteral("Bench"), QStringLiteral("0001"), false, password);
    for (int c = 0; c < 32; ++c)
        server.addOperator(seatCode(c), QStringLiteral("Bench %1").arg(c + 1), QStringLiteral("0001"), false, password);
}

LoadTarget signOnSeats(const std::vector<zeltest::AppServer*>& servers, const QString& password)
{
    LoadTarget t;
    t.servers = servers;
    // The servers must be running by now. The admin token comes from the first server because
    // runLoad's probe client calls that one.
    t.adminToken = servers.front()->login(QStringLiteral("BENCH"), password);
    // With two servers the even seats sign on at the first and the odd ones at the second, 16
    // each.
    for (int c = 0; c < 32; ++c)
        t.seatTokens.push_back(servers[size_t(c) % servers.size()]->login(seatCode(c), password));
    return t;
}

QString& benchPassword()
{
    Shared& s = shared();
    // A password made by prepareBig is reused; otherwise the first load to run makes it.
    if (s.password.isEmpty())
        s.password = randomPassword();
    return s.password;
}

LoadFigures runLoad(benchmark::State& state, const LoadTarget& target);

void reportLoad(benchmark::State& state, const LoadFigures& f)
{
    state.counters["calls/s"] = f.callsPerSecond;
    state.counters["p50_ms"] = f.p50;
    state.counters["p99_ms"] = f.p99;
    state.counters["errors"] = double(f.errors);
}

// One server over the SQLite file.
void BM_Load32Clients(benchmark::State& state)
{
    Shared& s = shared();
    // Built once and kept for a repeated run. The data goes in before the server starts, and the
    // seats sign on after.
    if (!s.demo) {
        s.demo = std::make_unique<zeltest::AppServer>();
        fillLoadDatabase(*s.demo, zel::server::DbKind::SQLite, benchPassword());
        s.demo->start();
        s.sqliteTarget = signOnSeats({s.demo.get()}, benchPassword());
    }
    s.sqliteLoad = runLoad(state, s.sqliteTarget);
    reportLoad(state, s.sqliteLoad);
}

// Two server processes over one PostgreSQL database (a throwaway cluster): each takes half
// the seats, as two servers behind a balancer would.
void BM_Load32ClientsPostgres2Servers(benchmark::State& state)
{
    Shared& s = shared();
    if (!s.pg) {
        // Nothing has been built yet at this point, so s.pg stays null and main prints no goals
        // for a machine without PostgreSQL.
        if (zeltest::PgCluster::binDir().isEmpty()) {
            state.SkipWithError("PostgreSQL is not installed (Debian package postgresql)");
            return;
        }
        try {
            // Set before the other steps. If one of them throws, s.pg remains while pgTarget stays
            // empty, and main then prints this load's goals as missed.
            s.pg = std::make_unique<zeltest::PgCluster>();
            s.pgFirst = std::make_unique<zeltest::AppServer>(s.pg->createDatabase());
            fillLoadDatabase(*s.pgFirst, zel::server::DbKind::PostgreSQL, benchPassword());
            // Takes the first server's backend, so both processes work on one database; it is
            // filled through the first server alone.
            s.pgSecond = std::make_unique<zeltest::AppServer>(s.pgFirst->backend());
            s.pgFirst->start();
            s.pgSecond->start();
            // Assigned last, so a target with servers in it means that the whole set-up succeeded.
            s.pgTarget = signOnSeats({s.pgFirst.get(), s.pgSecond.get()}, benchPassword());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    if (s.pgTarget.servers.empty())
        return;   // the set-up failed once already
    s.pgLoad = runLoad(state, s.pgTarget);
    // Both servers did their half: each logged calls of the seats it serves.
    for (const zeltest::AppServer* server : s.pgTarget.servers)
        if (server->serverLog().count(QStringLiteral("method=GetReducZ")) < 16) {
            // The limit of 16 is one GetReducZ for each seat of a server. Setting errors back to
            // -1 discards the figures already taken, because a load carried by one server would
            // say nothing about two.
            state.SkipWithError("a server answered almost no calls");
            s.pgLoad.errors = -1;
            return;
        }
    reportLoad(state, s.pgLoad);
}

LoadFigures runLoad(benchmark::State& state, const LoadTarget& target)
{
    // One probe client first gathers the inputs for all threads: the keys to read, a marked
    // packet, and the closings each client may write. The threads only read these, so they share
    // them without a lock.
    zeltest::AppServer& first = *target.servers.front();
    const int seconds = qEnvironmentVariableIsSet("ZEL_BENCH_LOAD_SECONDS") ? qEnvironmentVariableIntValue("ZEL_BENCH_LOAD_SECONDS") : 30;
    const int clients = 32;

    // The closings the detail calls ask about: one week of branch 0001, taken once.
    zrpc::Client probe;
    probe.setEndpoint(first.host(), first.port());
    probe.setToken(target.adminToken);
    const std::vector<Arg> week = {Arg::Text(QStringLiteral("_0001_")), Arg::Text(QStringLiteral("T")),
                                   Arg::Date(ole(QDate(2024, 3, 25))), Arg::Date(ole(QDate(2024, 3, 31))),
                                   Arg::Text(QString()), Arg::Text(QString()), Arg::Text(QStringLiteral("T")),
                                   Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T"))};
    zds::Table closings;
    closings.setFieldDefs(layouts::cdsReducaoZ());
    decodeClosings(probe.call(kObject, QStringLiteral("GetReducZ"), week).answer, closings);
    struct Key {
        QString branch, reg, ecf, status, origin;
        double day;
    };
    std::vector<Key> keys;
    // The threads pick a key with i % keys.size(), so the week must hold at least one closing.
    for (closings.first(); !closings.eof(); closings.next())
        keys.push_back({closings.asString("CDFILIAL"), closings.asString("CDCAIXA"), closings.asString("NRECFREDZ"),
                        closings.asString("IDSTATUS"), closings.asString("IDORIGEMREDZ"),
                        zds::toOleDate(closings.asDateTime("DTREDUCAOZ"))});
    // A working copy with a few pending closings marked, as the approve command sends it.
    zds::Table aux;
    aux.setFieldDefs(layouts::cdsReducaoZAux());
    aux.setData(closings.data());
    // At most five closings are marked; the loop stops at the fifth, or at the end of the table if
    // fewer are pending.
    int marked = 0;
    for (aux.first(); !aux.eof() && marked < 5; aux.next())
        if (aux.asString("IDSTATUS") == QLatin1String("P")) {
            aux.edit();
            aux.setValue("STMARCADO", QStringLiteral("S"));
            aux.post();
            ++marked;
        }
    // Encoded once, so the pre-validation calls of all threads send the same bytes and spend no
    // time building them.
    const QByteArray auxPacket = aux.data();

    // Closings each client writes alone (so a refusal can only be a fault): pending ones of
    // the last days, the clean ones (no error finding) for approval and cancellation in
    // turn, the others for releases.
    const std::vector<Arg> pendingDays = {Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T")),
                                          Arg::Date(ole(QDate(2024, 3, 25))), Arg::Date(ole(QDate(2024, 3, 31))),
                                          Arg::Text(QString()), Arg::Text(QString()), Arg::Text(QStringLiteral("T")),
                                          Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("_P_")),
                                          Arg::Text(QStringLiteral("T"))};
    // Uses the layout with the mark column, because the rows are marked and sent back to the
    // server below.
    zds::Table pending;
    pending.setFieldDefs(layouts::cdsReducaoZAux());
    decodeClosings(probe.call(kObject, QStringLiteral("GetReducZ"), pendingDays).answer, pending);
    for (pending.first(); !pending.eof(); pending.next()) {
        pending.edit();
        pending.setValue("STMARCADO", QStringLiteral("S"));
        pending.post();
    }
    QSet<QString> withErrors;
    {
        const QByteArray answer = probe.call(kObject, QStringLiteral("PreValidAprov"), {Arg::Variant(pending.data())}).answer;
        zds::Table findings;
        findings.setFieldDefs(layouts::cdsPreValid());
        // The answer's data is an array here, and its second element is the packet of findings.
        findings.setData(zds::json::elements(zds::json::member(answer, "data")).at(1).toByteArray());
        // A closing is identified by branch, register and ISO date joined together. The lookup
        // that splits the closings below builds the same text and has to stay in step with it.
        for (findings.first(); !findings.eof(); findings.next())
            if (findings.asString("IDTPVALID") == QLatin1String("E"))
                withErrors.insert(findings.asString("CDFILIAL") + findings.asString("CDCAIXA")
                                  + findings.asDateTime("DTREDUCAOZ").toString(Qt::ISODate));
    }
    struct Own {
        QString branch, reg;
        double day;
    };
    std::vector<Own> toApprove, toRelease;
    // Each closing goes into exactly one list, and client c takes entry c of each, so no two
    // clients write the same closing. Clean closings beyond the first 32 join the releases.
    for (pending.first(); !pending.eof(); pending.next()) {
        const Own o{pending.asString("CDFILIAL"), pending.asString("CDCAIXA"), zds::toOleDate(pending.asDateTime("DTREDUCAOZ"))};
        const bool clean = !withErrors.contains(o.branch + o.reg + pending.asDateTime("DTREDUCAOZ").toString(Qt::ISODate));
        (clean && toApprove.size() < size_t(clients) ? toApprove : toRelease).push_back(o);
    }
    // Narrows GetReducZ to one register on one day by using the same date at both ends: branch
    // 0001 and register 002 give _0001_ and _0001002_.
    const auto ownArgs = [](const Own& o) {
        return std::vector<Arg>{Arg::Text(QStringLiteral("_%1_").arg(o.branch)), Arg::Text(QStringLiteral("_%1%2_").arg(o.branch, o.reg)),
                                Arg::Date(o.day), Arg::Date(o.day), Arg::Text(QString()), Arg::Text(QString()),
                                Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T")), Arg::Text(QStringLiteral("T")),
                                Arg::Text(QStringLiteral("T"))};
    };
    std::fprintf(stderr, "bench_server: %zu closings approved and cancelled in turn, %zu released and taken back\n",
                 std::min(toApprove.size(), size_t(clients)), std::min(toRelease.size(), size_t(clients)));

    LoadFigures figures;
    // All threads add to these counters during the run. The latencies are different: each thread
    // keeps its own and takes the mutex once at its end, so no call waits for it.
    std::atomic<long> errors{0}, calls{0}, writes{0};
    std::mutex merge;
    std::vector<double> latencies;
    std::atomic<bool> stop{false};
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                zrpc::Client client;
                const zeltest::AppServer& server = *target.servers[size_t(c) % target.servers.size()];
                client.setEndpoint(server.host(), server.port());
                client.setToken(target.seatTokens[size_t(c)]);   // each seat its own operator, as in a back office
                client.setTimeouts(5000, 60000);
                const QString me = seatCode(c);
                std::vector<double> mine;
                // Room for 20,000 samples up front keeps the vector from growing again and again
                // during the load.
                mine.reserve(20000);
                // This client's own closings: one approved and cancelled in turn (reloaded
                // after each), one released and taken back.
                const Own* approving = size_t(c) < toApprove.size() ? &toApprove[size_t(c)] : nullptr;
                // Null when there are fewer closings than clients. The lists do not change once
                // the threads run, so the pointers stay valid.
                const Own* releasing = size_t(c) < toRelease.size() ? &toRelease[size_t(c)] : nullptr;
                zds::Table cycle, release;
                cycle.setFieldDefs(layouts::cdsReducaoZAux());
                release.setFieldDefs(layouts::cdsReducaoZ());
                int step = 0;   // 0 approve, 1 reload, 2 cancel, 3 reload
                // False means the release table must be read from the server before its next
                // write; it goes back to false after a refused write.
                bool loaded = false;
                const auto countRows = [&](const QByteArray& answer, const QString& method) {
                    // AprovRedZ / CancRedZ answer "ok" with a row per closing: a closing not done
                    // (a database failure inside the answer included) is an error.
                    zds::Table result;
                    result.setFieldDefs(layouts::cdsRetorno());
                    result.setData(zds::json::member(answer, "data").toByteArray());
                    // fetch_add returns the count before the addition, so only the first five
                    // errors of the run are printed while all are counted. The row count is tested
                    // first, so a correct answer adds nothing.
                    if (result.recordCount() != 1 && errors.fetch_add(1) < 5)
                        std::fprintf(stderr, "bench_server: %s answered %d rows for one closing\n", method.toUtf8().constData(),
                                     result.recordCount());
                    for (result.first(); !result.eof(); result.next()) {
                        // S and 0 are the two values that count as done; any other is an error for
                        // that closing and is printed with its ERROS text.
                        const QString ret = result.asString("Retorno");
                        if (ret == QLatin1String("S") || ret == QLatin1String("0"))
                            continue;
                        if (errors.fetch_add(1) < 5)
                            std::fprintf(stderr, "bench_server: %s refused a closing: %s\n", method.toUtf8().constData(),
                                         result.asString("ERROS").toUtf8().constData());
                    }
                };
                // 7 and 10 share no factor, so i % 10 goes through all ten kinds: seat 0 makes 0,
                // 7, 4, 1, 8, 5, 2, 9, 6, 3. Starting at the seat number keeps the clients from
                // making the same call at once. Relaxed order is enough, since the flag hands over
                // no data and join() synchronizes the rest.
                for (long i = c; !stop.load(std::memory_order_relaxed); i += 7) {
                    const Key& k = keys[size_t(i) % keys.size()];
                    QString method;
                    std::vector<Arg> args;
                    int kind = int(i % 10);
                    // A client without a closing of its own for this write reads the week instead,
                    // so it keeps the load up without touching another client's rows.
                    if ((kind == 8 && !releasing) || (kind == 9 && !approving))
                        kind = 0;
                    if (kind == 8) {
                        // This read happens before the timer starts, so it enters neither the
                        // latencies nor the call count.
                        if (!loaded) {
                            release.setData(zds::json::member(client.call(kObject, QStringLiteral("GetReducZ"), ownArgs(*releasing)).answer,
                                                              "data").toByteArray());
                            loaded = true;
                        }
                        // Each write flips the flag: a closing with N is released under this
                        // seat's code, and the next accepted write takes it back and clears the
                        // operator.
                        const bool on = release.asString("IDLIBERAPROV") != QLatin1String("S");
                        release.edit();
                        release.setValue("IDLIBERAPROV", on ? QStringLiteral("S") : QStringLiteral("N"));
                        release.setValue("CDOPERLIBERCUPOM", on ? QVariant(me) : QVariant());
                        release.post();
                        method = QStringLiteral("SetReducaoZ");
                        // Sends the change log, not the whole table; it is merged after an
                        // accepted answer, so the next delta holds the next flip alone.
                        args = {Arg::Variant(release.delta())};
                    } else if (kind == 9) {
                        // The empty table covers the very first turn. The calls then run: read at
                        // step 0, AprovRedZ, read at step 1, CancRedZ at step 2, read at step 3,
                        // and AprovRedZ again at step 0.
                        if (step == 1 || step == 3 || cycle.recordCount() == 0) {
                            method = QStringLiteral("GetReducZ");
                            args = ownArgs(*approving);
                        } else {
                            // The closing is marked anew before each command, since the table was
                            // replaced by a read in between, and goes out as a whole packet with
                            // the seat's code as the operator.
                            cycle.first();
                            cycle.edit();
                            cycle.setValue("STMARCADO", QStringLiteral("S"));
                            cycle.post();
                            method = step == 0 ? QStringLiteral("AprovRedZ") : QStringLiteral("CancRedZ");
                            args = {Arg::Variant(cycle.data()), Arg::Text(me)};
                        }
                    }
                    switch (kind) {
                    // Both have set their method and arguments above. Of the other kinds, 3 and 6
                    // share GetImposto and 7 falls to the default, so detail calls outnumber the
                    // week's reads.
                    case 8: case 9: break;
                    case 0: method = QStringLiteral("GetReducZ"); args = week; break;
                    case 1: method = QStringLiteral("GetVenda");
                        args = {Arg::Text(k.branch), Arg::Text(k.reg), Arg::Date(k.day), Arg::Text(k.status), Arg::Text(k.origin)};
                        break;
                    case 2: method = QStringLiteral("GetRecebe");
                        args = {Arg::Text(k.branch), Arg::Text(k.reg), Arg::Date(k.day), Arg::Text(k.status), Arg::Text(k.origin)};
                        break;
                    case 3: case 6: method = QStringLiteral("GetImposto");
                        args = {Arg::Text(k.branch), Arg::Text(k.reg), Arg::Date(k.day), Arg::Text(k.ecf), Arg::Text(k.status),
                                Arg::Text(k.origin)};
                        break;
                    case 4: method = QStringLiteral("GetFormPag");
                        args = {Arg::Text(k.branch), Arg::Text(k.reg), Arg::Date(k.day), Arg::Text(k.ecf), Arg::Text(k.status),
                                Arg::Text(k.origin)};
                        break;
                    case 5: method = QStringLiteral("PesqCaixa"); args = {Arg::Text(QStringLiteral("_0001__0002_"))}; break;
                    default: method = QStringLiteral("PreValidAprov"); args = {Arg::Variant(auxPacket)}; break;
                    }
                    // Starts after the arguments are built. The time covers the call and the
                    // handling of its answer, including the decode for the kinds that read the
                    // answer into a table.
                    QElapsedTimer t;
                    t.start();
                    try {
                        const zrpc::Reply r = client.call(kObject, method, args);
                        const bool ok = zds::json::toString(zds::json::member(r.answer, "status")) == QLatin1String("ok");
                        if (!ok) {
                            if (errors.fetch_add(1) < 5)
                                std::fprintf(stderr, "bench_server: %s answered %s\n", method.toUtf8().constData(),
                                             r.answer.left(200).constData());
                        }
                        if (kind == 8) {
                            // Counts the writes that got an answer, refused ones included; calls
                            // that throw are left out.
                            ++writes;
                            if (ok)
                                release.mergeChangeLog();
                            else
                                loaded = false;   // read it again
                        } else if (kind == 9) {
                            if (method == QLatin1String("GetReducZ")) {
                                // Has to be read before setData fills the table. The first load
                                // leaves step at 0, so the approval follows; later reads move the
                                // cycle on.
                                const bool first = cycle.recordCount() == 0;
                                if (ok)
                                    cycle.setData(zds::json::member(r.answer, "data").toByteArray());
                                if (!first)
                                    step = (step + 1) % 4;
                            } else {
                                ++writes;
                                if (ok)
                                    countRows(r.answer, method);
                                // The step advances after a refusal too, so the next turn reads
                                // the closing's real state from the server before trying another
                                // command.
                                step = (step + 1) % 4;
                            }
                        }
                    } catch (const std::exception& e) {
                        // A failed call is counted and the thread goes on. Its time and the call
                        // itself still enter the figures below.
                        if (errors.fetch_add(1) < 5)
                            std::fprintf(stderr, "bench_server: %s failed: %s\n", method.toUtf8().constData(), e.what());
                    }
                    mine.push_back(double(t.nsecsElapsed()) / 1e6);
                    ++calls;
                }
                std::lock_guard lock(merge);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // Threads see the flag before their next call, so a call under way is finished and
        // counted, not cut off.
        stop = true;
        for (auto& t : threads)
            t.join();
        // Taken after the join, so calls that ended after the flag was set are divided by the time
        // they really took up: 60,000 calls in 30.2 s are 1987 calls/s, not 2000.
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        // percentile() needs ascending order, and the merged vector is only a row of the threads'
        // own lists.
        std::sort(latencies.begin(), latencies.end());
        figures.calls = calls.load();
        figures.callsPerSecond = double(calls.load()) / elapsed;
        figures.p50 = percentile(latencies, 0.50);
        figures.p99 = percentile(latencies, 0.99);
        figures.errors = errors.load();
        figures.writes = writes.load();
        double load[1] = {0};
        // getloadavg returns how many averages it filled in; on failure the figure keeps its 0.
        if (getloadavg(load, 1) == 1)
            figures.loadAverage = load[0];
    }
    return figures;
}

} // namespace

BENCHMARK(BM_GetReducZ_VsShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
// One iteration is a complete load of the set number of seconds, so the two loads are not repeated
// by the library.
BENCHMARK(BM_Load32Clients)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Load32ClientsPostgres2Servers)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Shared& s = shared();
    // Both are empty when a filter left this benchmark out or the shell was not found; a median of
    // nothing would give no usable ratio.
    if (!s.callMs.empty() && !s.shellMs.empty()) {
        const double call = bench::median(s.callMs), shell = bench::median(s.shellMs);
        const double ratio = call / shell;
        // The server's own share (query and packet), from its log lines.
        std::vector<double> serverMs;
        // Takes the text between the first "ms=" and the next space, so a line with "ms=212.5 "
        // adds 212.5.
        for (const QString& line : s.big->serverLog().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("method=GetReducZ")))
                serverMs.push_back(line.section(QStringLiteral("ms="), 1).section(QLatin1Char(' '), 0, 0).toDouble());
        std::printf("GetReducZ of %d closings (%.1f MB answer): median %.1f ms end to end (server %.1f ms, client decode "
                    "%.1f ms); sqlite3 shell %.1f ms\n",
                    s.monthRows, double(s.answerBytes) / 1e6, call, bench::median(serverMs), bench::median(s.decodeMs), shell);
        std::printf("%s\n", bench::loadAverage().c_str());
        bench::goal("getreducz-vs-sqlite3-shell", ratio, "x", "<=", 0.7);
    }
    const auto printLoad = [](const char* what, const LoadFigures& f) {
        std::printf("32 clients, %s: %ld calls (%ld releases, approvals and cancellations), %.0f calls/s, p50 %.2f ms, "
                    "p99 %.2f ms, %ld errors (load average %.1f)\n",
                    what, f.calls, f.writes, f.callsPerSecond, f.p50, f.p99, f.errors, f.loadAverage);
    };
    // A load that was asked for but measured nothing still prints its goals, as missed.
    const auto loadGoals = [&](const char* what, const char* name, const LoadFigures& f) {
        const bool ran = f.errors >= 0;
        if (ran)
            printLoad(what, f);
        // A NaN fails any comparison with <=, so a goal given this value cannot count as met.
        const double none = std::numeric_limits<double>::quiet_NaN();
        bench::goal((std::string(name) + "-errors").c_str(), ran ? double(f.errors) : none, "errors", "<=", 0);
        bench::goal((std::string(name) + "-p99").c_str(), ran ? f.p99 : none, "ms", "<=", 100);
    };
    // A server pointer that is set means the benchmark was asked for, even if its load never
    // finished.
    if (s.demo)
        loadGoals("SQLite, one server", "load-32-clients", s.sqliteLoad);
    if (s.pg)
        loadGoals("PostgreSQL, two servers", "load-32-clients-postgres-2-servers", s.pgLoad);
    // The results are written out before the servers are taken down, so trouble in the teardown
    // cannot lose them.
    std::fflush(stdout);
    // Shared is a static and would otherwise be destroyed after main, when the QCoreApplication is
    // gone. Both PostgreSQL servers go before the cluster that holds their database.
    s.big.reset();
    s.demo.reset();
    s.pgFirst.reset();
    s.pgSecond.reset();
    s.pg.reset();
    return 0;
}

// [approve-click-vs-calls] The approval screen on 100,000 loaded closings of a real appserver
// (SQLite), 5,000 of them pending, clean and marked: a click on the approve button to the
// reloaded list painted, against the bare calls the command cannot do without, in the same
// run and interleaved (click, calls, click, calls...): the working copy's packet written once,
// PreValidAprov with its answer split into the two findings tables, AprovRedZ with its
// answer loaded, GetReducZ with the 100,000 closings loaded. Between samples the closings
// go back to pending and the screen reloads and marks them again, outside the timing, before
// each side.

#include "ApprovalFixture.h"
#include "AppServer.h"

#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/NetConnection.h"
#include "kit/ServiceResult.h"
#include "kit/Session.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"
#include "screens/Cli_zel97100.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using approvaltest::Closing;

namespace {

constexpr int kBranches = 10;
constexpr int kRegisters = 100;     // per branch: 1,000 printers
constexpr int kDays = 100;          // 100,000 closings
constexpr int kPendingDays = 5;     // the last 5 days of each printer: 5,000 pending
const QString kOperator = QStringLiteral("OP1");
const QString kPassword = QStringLiteral("senha-bench-1");

// With 100 days the start is today minus 102, and firstPendingDay adds 95 to it, giving today
// minus 7. The seeding and resetToPending both rely on this split.
QDate firstDay() { return QDate::currentDate().addDays(-kDays - 2); }
QDate firstPendingDay() { return firstDay().addDays(kDays - kPendingDays); }

// The HTTP transport with a stopwatch, for the breakdown of each side by method.
class TimedTransport : public zrpc::Transport {
public:
    // Passes the request on unchanged and files the elapsed milliseconds under the method name
    // found in the request body. The sink must be set before the first post, as it is used without
    // a check.
    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& token, int connectMs, int readMs) override
    {
        QElapsedTimer t;
        t.start();
        QByteArray r = inner_->post(host, port, path, body, token, connectMs, readMs);
        const QByteArrayView m = zds::json::member(body, "method");
        (*sink)[zds::json::toString(m)].push_back(double(t.nsecsElapsed()) / 1e6);
        return r;
    }
    // Not owned. The benchmark points it at another map to choose which requests are recorded.
    std::map<QString, std::vector<double>>* sink = nullptr;

private:
    std::shared_ptr<zrpc::Transport> inner_ = zrpc::makeHttpTransport();
};

// Milliseconds per method name: the screen's requests during a click, the bare calls, and the
// screen's requests outside the timing, which are never reported.
std::map<QString, std::vector<double>> g_screenWire, g_bareWire, g_ignored;

// Everything the benchmark shares, living in main and reached through g. The members are built in
// the order they are declared, so client must stay after bareTransport, which its initializer
// reads.
struct Setup {
    std::unique_ptr<zeltest::AppServer> server;
    std::unique_ptr<approvaltest::Db> db;
    QString token;
    // A plain pointer: main creates the screen and deletes it before this struct goes away.
    Cli_zel97100::TfrmAprvReducZ* screen = nullptr;
    std::unique_ptr<kit::ScopedScriptedDialogs> dialogs;
    // Starts on g_ignored so that the first activation and the reloads before a sample stay out of
    // the breakdown.
    std::shared_ptr<TimedTransport> screenTransport = [] {
        auto t = std::make_shared<TimedTransport>();
        t->sink = &g_ignored;
        return t;
    }();
    // Stays on g_bareWire throughout, because the client behind it makes its calls inside the
    // timed section.
    std::shared_ptr<TimedTransport> bareTransport = [] {
        auto t = std::make_shared<TimedTransport>();
        t->sink = &g_bareWire;
        return t;
    }();
    zrpc::Client client{bareTransport};
};

Setup* g = nullptr;
std::vector<double> g_click, g_calls;
std::vector<double> g_prevalid, g_aprov, g_reload;   // the bare calls one by one

// Builds all closings in memory and inserts them in one call. Branch 1, register 1 gets the codes
// 0001 and 001 and the printer E0001001, so the printer codes differ across branches too.
void seed(approvaltest::Db& db)
{
    std::vector<Closing> all;
    all.reserve(kBranches * kRegisters * kDays);
    for (int b = 1; b <= kBranches; ++b) {
        const QString filial = QStringLiteral("%1").arg(b, 4, 10, QChar('0'));
        db.branch(filial, QStringLiteral("Loja %1").arg(b));
        for (int r = 1; r <= kRegisters; ++r) {
            const QString caixa = QStringLiteral("%1").arg(r, 3, 10, QChar('0'));
            db.registerOf(filial, caixa, QStringLiteral("Caixa %1").arg(r));
            auto chain = approvaltest::chain(filial, caixa, QStringLiteral("E%1%2").arg(filial, caixa), firstDay(), kDays);
            for (int d = 0; d < kDays; ++d) {
                Closing& z = chain[size_t(d)];
                // Days 0 to 94 become approved, and 95 to 99 keep the state and details that chain
                // gave them.
                if (d < kDays - kPendingDays) {
                    // Approved long ago: no details needed, the rules only read the marked ones.
                    z.status = QStringLiteral("A");
                    z.aprovadoEm = approvaltest::sqlDay(z.day.addDays(1));
                    z.taxes.clear();
                    z.pays.clear();
                }
                all.push_back(std::move(z));
            }
        }
    }
    db.insert(all);
}

// Undoes the approvals of one side so the other starts from the same 5,000 pending closings. The
// date condition keeps the older, approved closings out of the update, and one transaction covers
// all three statements.
void resetToPending()
{
    approvaltest::Db& db = *g->db;
    db.begin();
    db.exec(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'P', DTFECHCUPOM = NULL, IDAPROVEXTEMP = NULL, NRLOTECTB = NULL"
                           " WHERE DTREDUCAOZ >= ?"),
            {approvaltest::sqlDay(firstPendingDay())});
    db.exec(QStringLiteral("DELETE FROM LOTECONTABIL"));
    db.exec(QStringLiteral("DELETE FROM AUDITORIA WHERE DSACAO = 'APROVACAO'"));
    db.commit();
}

// Reload and mark the pending closings, as the user would before clicking.
void prepareScreen()
{
    Cli_zel97100::TfrmAprvReducZ& s = *g->screen;
    kit::runGuarded([&] { s.Atualizar(); });
    zds::Table& z = *s.cdsReducaoZ();
    const int st = z.indexOf(QStringLiteral("IDSTATUS"));
    int firstPending = -1;
    // Controls stay disabled while the loop moves through the 100,000 rows, and are enabled again
    // before the final move so the screen can follow it.
    z.disableControls();
    for (int r = 0; r < z.recordCount(); ++r) {
        if (z.stringAt(r, st) != QLatin1String("P"))
            continue;
        // Remembers the first pending row, since the loop leaves the table on the last one it
        // marked.
        if (firstPending < 0)
            firstPending = r;
        z.moveTo(r);
        z.edit();
        z.setValue(QStringLiteral("STMARCADO"), QStringLiteral("S"));
        z.post();
    }
    z.enableControls();
    // The user clicks with a pending closing current (the button is enabled for it).
    kit::runGuarded([&] { z.moveTo(firstPending); });
    // Handles the events queued by the reload and the marking now, so they do not run inside the
    // next measurement.
    QApplication::processEvents();
}

// Counts the rows that are both pending and marked; the benchmark uses it to confirm the
// preparation before it times a click.
int markedPending(const zds::Table& z)
{
    int n = 0;
    const int st = z.indexOf(QStringLiteral("IDSTATUS")), m = z.indexOf(QStringLiteral("STMARCADO"));
    for (int r = 0; r < z.recordCount(); ++r)
        n += z.stringAt(r, st) == QLatin1String("P") && z.stringAt(r, m) == QLatin1String("S");
    return n;
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Sends one bare call to the server through bareTransport, so its wire time lands in g_bareWire,
// and returns the payload that CheckResultServ takes out of the answer.
QByteArray call(const QString& method, const std::vector<zrpc::Arg>& args)
{
    const zrpc::Reply reply = g->client.call(QStringLiteral("ZEL97100.rdmAprvReducZ"), method, args);
    return kit::CheckResultServ(reply.answer, true, 0);
}

// Each iteration measures both sides on freshly reset closings: first the screen's button, then
// the same server calls made directly. A side that did not do the full work stops the benchmark
// with a message instead of adding a sample.
void BM_ApproveClickVsCalls(benchmark::State& state)
{
    Cli_zel97100::TfrmAprvReducZ& s = *g->screen;
    auto* approve = s.findChild<QToolButton*>(QStringLiteral("sbtAprovar"));
    kit::TDBGrid* grid = s.dbgReducZ();
    // The screen's own filter row, so the bare GetReducZ asks for the same list as the screen.
    const zds::Table& criteria = *s.cdsGetREDZ();

    // Created once before the loop, so setting up fields and tables is not part of the bare calls'
    // time.
    zds::Table aux, itens, findings, retorno, closings;
    aux.setFieldDefs(zel::data::layouts::cdsReducaoZAux());
    itens.setFieldDefs(zel::data::layouts::cdsItensPreValid());
    findings.setFieldDefs(zel::data::layouts::cdsPreValid());
    retorno.setFieldDefs(zel::data::layouts::cdsRetorno());
    closings.setFieldDefs(zel::data::layouts::cdsReducaoZ());
    for (zds::Table* t : {&aux, &itens, &findings, &retorno, &closings})
        t->createDataSet();
    auto text = [&](const char* f) { return zrpc::Arg::Text(criteria.asString(QString::fromLatin1(f))); };
    auto date = [&](const char* f) { return zrpc::Arg::Date(zds::toOleDate(criteria.asDateTime(QString::fromLatin1(f)))); };
    // Built once from the stored criteria, in the order the call sends them; the loop does not
    // change the criteria.
    const std::vector<zrpc::Arg> getArgs{text("CDFILIAL"), text("CDCAIXA"), date("DATAINI"), date("DATAFIN"),
                                         text("ECF_INI"), text("ECF_FIN"), text("ECF_T"), text("OPERADOR"),
                                         text("STATUS"), text("IDORIGEMREDZ")};

    for (auto _ : state) {
        // ---- the click, to the reloaded list painted ----
        resetToPending();
        prepareScreen();
        // 10 branches x 100 registers x 5 days = 5,000. A click with fewer marked rows would look
        // faster than it should.
        if (markedPending(*s.cdsReducaoZ()) != kBranches * kRegisters * kPendingDays) {
            state.SkipWithError("the pending closings are not all marked");
            return;
        }
        (*g->dialogs)->clear();
        // From here to the end of the click the screen's requests are recorded; the sink goes back
        // to g_ignored before the next reset and reload.
        g->screenTransport->sink = &g_screenWire;
        QElapsedTimer t;
        t.start();
        // click() runs the button's handler before it returns, so the whole command falls inside
        // the stopwatch. On a disabled button it does nothing, which the check on the boxes
        // catches.
        approve->click();
        // repaint() paints at once, where update() would leave the painting to the event loop,
        // after the time is read.
        grid->viewport()->repaint();
        const double click = ms(t);
        g->screenTransport->sink = &g_ignored;
        const auto& boxes = (*g->dialogs)->boxes();
        // The boxes were cleared before the click, so exactly one, with the success text, means
        // the command ran through. Otherwise the last box's text becomes the reason, or the
        // button's state when there was none.
        if (boxes.size() != 1 || boxes[0].text != QStringLiteral("Operação realizada com sucesso.")) {
            state.SkipWithError(boxes.empty() ? (approve->isEnabled() ? "no box" : "approve disabled")
                                              : boxes.back().text.toStdString().c_str());
            return;
        }
        g_click.push_back(click);

        // ---- the bare calls, after the same preparation (server and caches as warm) ----
        resetToPending();
        prepareScreen();
        // The copy from the screen's table is made before the stopwatch starts; writing the packet
        // from it is timed.
        aux.assign(*s.cdsReducaoZ());
        QElapsedTimer c;
        c.start();
        const QByteArray packet = aux.data();
        // The stopwatch c covers the packet and all three calls, while step restarts for each
        // call. The total therefore exceeds the sum of the three by the time taken to write the
        // packet.
        QElapsedTimer step;
        step.start();
        {
            const QByteArray payload = call(QStringLiteral("PreValidAprov"), {zrpc::Arg::Variant(packet)});
            // The answer is an array whose first element holds the items and the second the
            // findings. The parts point into payload, so each is copied into its own QByteArray
            // while payload is still alive.
            const auto parts = zds::json::elements(zds::json::trimmed(payload));
            itens.setData(QByteArray(parts[0].data(), parts[0].size()));
            findings.setData(QByteArray(parts[1].data(), parts[1].size()));
        }
        g_prevalid.push_back(ms(step));
        step.restart();
        // Sends the same packet as the pre-validation, so it is written once for both calls.
        retorno.setData(call(QStringLiteral("AprovRedZ"), {zrpc::Arg::Variant(packet), zrpc::Arg::Text(kOperator)}));
        g_aprov.push_back(ms(step));
        step.restart();
        closings.setData(call(QStringLiteral("GetReducZ"), getArgs));
        g_reload.push_back(ms(step));
        const double calls = ms(c);
        // The approval must answer with one row for each of the 5,000 marked closings, and the
        // reload must bring as many rows as the screen shows.
        if (retorno.recordCount() != kBranches * kRegisters * kPendingDays || closings.recordCount() != s.cdsReducaoZ()->recordCount()) {
            state.SkipWithError("the bare calls did not approve every closing");
            return;
        }
        g_calls.push_back(calls);
        // Only the click is given to the library as the iteration's time, in seconds; the bare
        // calls are reported by main from g_calls.
        state.SetIterationTime(click / 1e3);
    }
    state.counters["closings"] = s.cdsReducaoZ()->recordCount();
}
// Manual time keeps the resets, reloads and bare calls out of the reported figure. The iteration
// count is fixed at 5, so each median rests on five samples when none is skipped.
BENCHMARK(BM_ApproveClickVsCalls)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Setup setup;
    // seed gets its database as an argument, but resetToPending, prepareScreen and the benchmark
    // reach everything through g.
    g = &setup;
    setup.server = std::make_unique<zeltest::AppServer>();
    setup.db = std::make_unique<approvaltest::Db>(setup.server->dbPath());
    QElapsedTimer seeding;
    seeding.start();
    seed(*setup.db);
    setup.server->addOperator(kOperator, QStringLiteral("Operador Um"), QStringLiteral("0001"), false, kPassword);
    setup.server->start();
    setup.token = setup.server->login(kOperator, kPassword);
    std::printf("note: %d closings seeded in %.1f s\n", kBranches * kRegisters * kDays, ms(seeding) / 1e3);

    // The screen takes its token, operator and server address from the session, and the bare
    // client gets the same server and token below, so both sides talk to one server as one user.
    kit::Session& s = kit::session();
    s.token = setup.token;
    s.operador = kOperator;
    s.filiProc = QStringLiteral("0001");
    s.webUrl = setup.server->host();
    s.webPort = setup.server->port();
    setup.client.setEndpoint(setup.server->host(), setup.server->port());
    setup.client.setToken(setup.token);
    setup.client.setTimeouts(10000, 600000);
    setup.dialogs = std::make_unique<kit::ScopedScriptedDialogs>();

    // The first activation's filter dialog is closed without confirming; the criteria are stored.
    QTimer closer;
    // The dialog runs its own event loop inside Activate, so main cannot close it in a following
    // line; a timer firing every 5 ms inside that loop rejects it.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    closer.start(5);
    setup.screen = new Cli_zel97100::TfrmAprvReducZ();
    Cli_zel97100::frmAprvReducZ = setup.screen;
    Cli_zel97100::boStCriado = true;
    setup.screen->netAprvRedcZ()->setTimeouts(10000, 600000);
    // Set before Create and Activate so that the requests of the first activation already pass
    // through the stopwatch, into g_ignored.
    setup.screen->netAprvRedcZ()->setTransport(setup.screenTransport);
    setup.screen->Create();
    setup.screen->Activate();
    closer.stop();
    // Stores the filter row that the reloads use and that the bare GetReducZ reads its arguments
    // from.
    zds::Table* c = setup.screen->cdsGetREDZ();
    c->append();
    for (const char* f : {"CDFILIAL", "CDCAIXA", "ECF_T", "OPERADOR", "STATUS", "IDORIGEMREDZ"})
        c->setValue(QString::fromLatin1(f), QStringLiteral("T"));
    // From today minus 102 to today, a range that starts on the first seeded day, so the approved
    // closings are loaded along with the pending ones.
    c->setValue("DATAINI", QDateTime(firstDay(), QTime(0, 0), Qt::UTC));
    c->setValue("DATAFIN", QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC));
    c->post();
    // A fixed size keeps the painted area, and so the cost of the repaint, the same from run to
    // run.
    setup.screen->resize(1280, 720);
    setup.screen->show();
    (void)QTest::qWaitForWindowExposed(setup.screen);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The screen goes before the Setup that holds its transport and the scripted dialogs, and the
    // global pointer is cleared so it does not outlive the object.
    delete setup.screen;
    Cli_zel97100::frmAprvReducZ = nullptr;
    Cli_zel97100::boStCriado = false;

    std::printf("note: bare calls (median ms): PreValidAprov %.0f, AprovRedZ %.0f, GetReducZ %.0f; click %.0f, calls %.0f;"
                " machine shared with other builds\n",
                bench::median(g_prevalid), bench::median(g_aprov), bench::median(g_reload), bench::median(g_click), bench::median(g_calls));
    for (const char* m : {"PreValidAprov", "AprovRedZ", "GetReducZ"})
        std::printf("note: %s on the wire (median ms): screen %.0f, bare %.0f\n", m,
                    bench::median(g_screenWire[QString::fromLatin1(m)]), bench::median(g_bareWire[QString::fromLatin1(m)]));
    // The goal compares the two medians, not the pairs of samples: a click of 2,100 ms against
    // calls of 2,000 ms gives 1.05, within the limit of 1.1.
    const double click = bench::median(g_click), calls = bench::median(g_calls);
    // The zeros are what gets printed if getloadavg cannot supply the values.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    bench::goal("approve-click-vs-calls", click / calls, "x", "<=", 1.1);
    return 0;
}

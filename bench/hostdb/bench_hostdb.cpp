// Host database benchmarks, each goal beside its reference in the same run:
//   report-via-server-vs-direct  the check report of one closing (layout 04: its four
//                                queries, binding, pagination and the first page painted, as
//                                the preview shows it) with the queries through the server's
//                                HostDb service (one call for all of them), against the same
//                                report over a direct
//                                connection to the same SQLite file; the two run in turns
//                                (A, B, A, B, ...) and the medians are compared
//   picklist-1000-open           the branch pick list of a chain of 1,000 branches through
//                                the server: from the click (the query's open) to the list
//                                painted in the pick list dialog
#include "AppServer.h"
#include "Seed.h"

#include "kit/DataSource.h"
#include "kit/HostDb.h"
#include "kit/PickList.h"
#include "kit/Session.h"
#include "layouts/HostReads.h"
#include "reports/LayoutReader.h"
#include "reports/Report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct State {
    std::unique_ptr<zeltest::AppServer> server;
    std::vector<double> viaServer, direct, pickList;
    std::string reportLoad, pickListLoad;   // at the end of each benchmark
    QString pageTextServer, pageTextDirect;
    int pickRows = 0;
};

State& state()
{
    static State s;
    return s;
}

void startServer()
{
    State& s = state();
    if (s.server)
        return;
    s.server = std::make_unique<zeltest::AppServer>();
    s.server->seedSmall();
    // A chain of 1,000 branches (the seed's three and 997 more).
    QStringList rows;
    for (int i = 4; i <= 1000; ++i)
        rows << QStringLiteral("('%1', 'Loja %2 - Centro Comercial', '0001', '01')")
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .arg(i);
    s.server->exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA) VALUES ")
                   + rows.join(','));
    s.server->start();
    kit::Session& k = kit::session();
    k.webUrl = s.server->host();
    k.webPort = s.server->port();
    k.operador = zeltest::seed::kAdmin;
    k.token = s.server->login(zeltest::seed::kAdmin, zeltest::seed::kPassword);
}

zrep::ReportContext contextOn(const QSqlDatabase& db)
{
    zrep::ReportContext c;
    c.screenCode = QStringLiteral("ZEL97102");
    c.reportCode = QStringLiteral("ZEL971");
    c.operatorText = QStringLiteral("ADMIN - Administrador");
    c.emitted = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    c.source = [](const QString&) { return zrep::SourceLookup {}; };
    c.parameters = {{"P_CDFILIAL", "0001"},
                    {"P_CDCAIXA", "001"},
                    {"P_DATAINI", QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
                    {"P_IDORIGEMREDZ", "IMP"}};
    c.database = db;
    return c;
}

// One check report: queries, binding, pagination and its first page painted.
double checkReport(const zrep::Layout& layout, bool viaServer, QString* text)
{
    if (viaServer)
        kit::dtmDBGeral().close();
    else
        kit::dtmDBGeral().open(state().server->dbPath());
    QImage page(794, 1123, QImage::Format_RGB32);
    QElapsedTimer t;
    t.start();
    const zrep::Report report(layout, contextOn(viaServer ? QSqlDatabase() : kit::dtmDBGeral().database()));
    {
        QPainter p(&page);
        page.fill(Qt::white);
        report.paint(p, 0, QRectF(0, 0, page.width(), page.height()));
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    *text = report.pageTexts(0).join(' ');
    kit::dtmDBGeral().close();
    return s;
}

void BM_CheckReportViaServerVsDirect(benchmark::State& st)
{
    startServer();
    const zrep::Layout layout = zrep::readLayoutFile(QCoreApplication::applicationDirPath()
                                                     + QStringLiteral("/reports/ZEL971/04-conferencia-fechamento.xml"));
    State& s = state();
    QString a, b;
    checkReport(layout, true, &a);   // warm both paths once
    checkReport(layout, false, &b);
    for (auto _ : st) {
        s.viaServer.push_back(checkReport(layout, true, &s.pageTextServer));
        s.direct.push_back(checkReport(layout, false, &s.pageTextDirect));
    }
    s.reportLoad = bench::loadAverage();
    if (s.pageTextServer != s.pageTextDirect || !s.pageTextDirect.contains(QStringLiteral("Loja Centro")))
        st.SkipWithError("the two sides printed different pages");
}
BENCHMARK(BM_CheckReportViaServerVsDirect)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PickList1000Open(benchmark::State& st)
{
    startServer();
    State& s = state();
    kit::dtmDBGeral().close();
    const auto& read = zel::data::layouts::qryFilial();
    kit::TADOIBQuery query(read.component);
    query.setSQL(read.sql);
    query.setFieldDefs(read.fields);
    query.setServerQuery(read.method);
    kit::TDataSource source(QStringLiteral("dtsFilial"));
    source.setTable(&query.table());
    double painted = 0;
    QElapsedTimer t;
    kit::setPickListDriver([&](kit::TfrmPesquisaLista& dialog) {
        // The list on screen: its grid painted once.
        dialog.findChild<QTableView*>(QStringLiteral("grdPesquisa"))->viewport()->grab();
        painted = double(t.nsecsElapsed()) / 1e9;
        s.pickRows = dialog.rowCount();
        dialog.reject();
    });
    for (auto _ : st) {
        t.start();
        query.close();
        query.open();
        QString list;
        kit::PesquisaLista(&source, QStringLiteral("CDFILIAL"), QStringLiteral("Filiais|Nenhuma filial."), false, list);
        s.pickList.push_back(painted);
    }
    kit::setPickListDriver({});
    s.pickListLoad = bench::loadAverage();
    if (s.pickRows != 1000)
        st.SkipWithError("the list did not hold the 1,000 branches");
}
BENCHMARK(BM_PickList1000Open)->Iterations(30)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    State& s = state();
    const double server = bench::median(s.viaServer), direct = bench::median(s.direct);
    std::printf("check report: via server %.2f ms, direct %.2f ms (medians of %zu each, interleaved)\n", server * 1e3,
                direct * 1e3, s.viaServer.size());
    bench::goal("report-via-server-vs-direct", server / direct, "x", "<=", 1.2);
    std::printf("%s\n", s.reportLoad.c_str());
    bench::goal("picklist-1000-open", bench::median(s.pickList) * 1e3, "ms", "<", 100);
    std::printf("%s\n", s.pickListLoad.c_str());
    s.server.reset();
    return 0;
}

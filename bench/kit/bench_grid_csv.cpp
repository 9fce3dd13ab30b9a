// Grids to spreadsheets over 100,000 closings:
//   grid-csv-100k   "Exportar para CSV…" of a closings grid (its ten columns, display texts
//                   of the codes and the picture columns' words as the screen gives them) to a file: every row as
//                   displayed, UTF-8 with BOM, ";" and decimal commas. Timed: writeGridCsv into the file.
//   grid-csv-vs-write  the same export beside its floor: the same bytes written to a file with
//                   one QFile::write, the two in turn (the files compared byte for byte).
// For information, in the same turns: what the screen's own text functions cost alone (its
// onCellText for every cell, the get-text hooks of the cells it gives no text), which every
// export calls.
#include "kit/DBGrid.h"
#include "kit/DataSource.h"
#include "kit/GridExport.h"

#include "../dataset/Closings.h"
#include "layouts/Layouts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace layouts = zel::data::layouts;

namespace {

constexpr int kRows = 100000;

std::unique_ptr<zds::Table> closings()
{
    auto t = std::make_unique<zds::Table>(QStringLiteral("cdsReducaoZ"));
    t->setFieldDefs(layouts::cdsReducaoZ());
    t->calcFields = layouts::calcVRGTREDZINI;
    t->setData(bench::closingsPacket(kRows));
    // The display texts the approval screen gives the codes.
    t->setGetText(QStringLiteral("IDSTATUS"), [](const zds::Table&, int, QString& text, bool) { text.clear(); });
    t->setGetText(QStringLiteral("IDORIGEMREDZ"), [](const zds::Table& tb, int f, QString& text, bool) {
        static const QHash<QString, QString> names{
            {"KOR", "Redução Z - Digitada no KOR"}, {"VSK", "Redução Z - Digitada no Vesko"},
            {"IMP", "Redução Z - Impressora Fiscal"}, {"NFCE", "Nota Fiscal de Consumidor Eletrônica (NFC-e)"},
            {"SAT", "Cupom Fiscal Eletrônico - SAT (CF-e-SAT)"}};
        text = names.value(tb.value(f).toString());
    });
    t->setGetText(QStringLiteral("IDAPROVEXTEMP"), [](const zds::Table& tb, int f, QString& text, bool) {
        const QString v = tb.value(f).toString();
        text = v == QLatin1String("S") ? QStringLiteral("Sim") : v == QLatin1String("N") ? QStringLiteral("Não") : QString();
    });
    return t;
}

// The closings grid's ten columns plus the money columns a user exports most.
std::vector<kit::TColumn> exportedColumns()
{
    return {{"IDCHECK", "4", 22},           {"DTREDUCAOZ", "Data", -1},
            {"NRECFREDZ", "Nº do ECF", -1}, {"CDFILIAL", "Filial", 50},
            {"CDCAIXA", "Caixa", 37},       {"IDORIGEMREDZ", "Origem", 232},
            {"IDSTATUS", "Status", -1},     {"IDLIBERAPROV", "Lib. Aprovação", 79},
            {"DTFECHCUPOM", "Data Aprovação", -1}, {"IDAPROVEXTEMP", "Extemporânea", 81},
            {"VRVENBRUREDZ", {}, -1},       {"VRVENLIQREDZ", {}, -1}};
}

std::vector<double> runs, writeRuns, textFunctionRuns;
qint64 fileBytes = 0;

void BM_GridCsv100k(benchmark::State& state)
{
    auto t = closings();
    kit::TDataSource source(QStringLiteral("dtsReducaoZ"));
    source.setTable(t.get());
    kit::TDBGrid grid(QStringLiteral("dbgReducZ"));
    grid.setDataSource(&source);
    grid.setColumns(exportedColumns());
    // The picture columns say what they show, as the approval screen has them say.
    const int mark = t->indexOf("STMARCADO"), status = t->indexOf("IDSTATUS"), release = t->indexOf("IDLIBERAPROV");
    grid.onCellText = [&t, mark, status, release](int row, const kit::TColumn& c) -> QString {
        const QString& f = c.fieldName;
        auto simNao = [](const QString& v) { return v == QLatin1String("S") ? QStringLiteral("Sim") : QStringLiteral("Não"); };
        if (f == QLatin1String("IDCHECK"))
            return simNao(t->stringAt(row, mark));
        if (f == QLatin1String("IDLIBERAPROV"))
            return simNao(t->stringAt(row, release));
        if (f == QLatin1String("IDSTATUS")) {
            const QString& s = t->stringAt(row, status);
            return s == QLatin1String("A") ? QStringLiteral("Aprovado")
                                           : s == QLatin1String("E") ? QStringLiteral("Com Erro") : QStringLiteral("Pendente");
        }
        return {};
    };
    std::vector<int> hookedField;   // per grid column: its field when it has a get-text hook, else -1
    for (const kit::TColumn& c : grid.columns()) {
        const bool hooked = c.fieldName == QLatin1String("IDSTATUS") || c.fieldName == QLatin1String("IDORIGEMREDZ")
                            || c.fieldName == QLatin1String("IDAPROVEXTEMP");
        hookedField.push_back(hooked ? t->indexOf(c.fieldName) : -1);
    }
    QTemporaryDir dir;
    QByteArray written;   // the export's bytes, for the floor
    const QString exported = dir.filePath(QStringLiteral("fechamentos.csv"));
    const QString copy = dir.filePath(QStringLiteral("copia.csv"));
    for (auto _ : state) {
        const auto exportOnce = [&] {
            QFile file(exported);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            QElapsedTimer timer;
            timer.start();
            kit::writeGridCsv(grid, file, [](int, int) { return true; });
            file.close();
            runs.push_back(double(timer.nsecsElapsed()) / 1e9);
            return true;
        };
        const auto writeOnce = [&] {
            QFile file(copy);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            QElapsedTimer timer;
            timer.start();
            const bool whole = file.write(written) == written.size();
            file.close();
            writeRuns.push_back(double(timer.nsecsElapsed()) / 1e9);
            return whole;
        };
        const auto textFunctionsOnce = [&] {
            QElapsedTimer timer;
            timer.start();
            qsizetype chars = 0;
            const std::vector<kit::TColumn>& columns = grid.columns();
            for (int row = 0; row < t->recordCount(); ++row)
                for (size_t i = 0; i < columns.size(); ++i) {
                    QString text = grid.onCellText(row, columns[i]);
                    if (text.isNull() && hookedField[i] >= 0)
                        text = t->displayTextAt(row, hookedField[i]);
                    chars += text.size();
                }
            textFunctionRuns.push_back(double(timer.nsecsElapsed()) / 1e9);
            benchmark::DoNotOptimize(chars);
        };
        if (written.isEmpty()) {   // the first export gives the floor its bytes
            if (!exportOnce())
                break;
            QFile f(exported);
            f.open(QIODevice::ReadOnly);
            written = f.readAll();
            runs.clear();
        }
        const bool exportFirst = runs.size() % 2 == 0;
        if (!(exportFirst ? exportOnce() && writeOnce() : writeOnce() && exportOnce())) {
            state.SkipWithError("cannot write the file");
            return;
        }
        textFunctionsOnce();
        state.SetIterationTime(runs.back() + writeRuns.back());
        QFile a(exported), b(copy);
        a.open(QIODevice::ReadOnly);
        b.open(QIODevice::ReadOnly);
        if (a.readAll() != b.readAll()) {
            state.SkipWithError("the export and the floor wrote other bytes");
            return;
        }
        fileBytes = QFile(exported).size();
    }
    state.counters["MB"] = double(fileBytes) / 1e6;
}
BENCHMARK(BM_GridCsv100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    const double ms = bench::median(runs) * 1e3, floor = bench::median(writeRuns) * 1e3;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("csv of 100,000 closings: %.1f MB, median %.0f ms over %zu runs; one QFile::write of the same bytes %.1f ms\n",
                double(fileBytes) / 1e6, ms, runs.size(), floor);
    const double texts = bench::median(textFunctionRuns) * 1e3;
    std::printf("the screen's text functions alone (onCellText for every cell, the get-text hooks where it gives no "
                "text): %.1f ms, %.1f x the write\n",
                texts, texts / floor);
    bench::goal("grid-csv-vs-write", ms / floor, "x", "<=", 3);
    bench::goal("grid-csv-100k", ms, "ms", "<", 1000);
    return 0;
}

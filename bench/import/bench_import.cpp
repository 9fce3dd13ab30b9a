// bench_import: `appserver --db FILE --import DIR` of a folder of a month of a small chain's
// NFC-e (100,000 documents from the sample generator, four registers), beside a plain
// QXmlStreamReader pass that reads every element of the same files and stores nothing,
// the two taking turns (a fresh SQLite database with the branches for each import; the
// files in the page cache for both, after a first read).
//
// [import-vs-xml-read] median import time / median XML pass time. Goal: <= 2.
// [import-rate] documents per second of the median import. Goal: >= 10000.
// The import's peak RSS (its own process) is printed beside them, with the load average.
// ZEL_BENCH_IMPORT_DOCS=N changes the number of NFC-e (default 100000).
#include "AppServer.h"
#include "demo/DemoDocuments.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "Goals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Shared {
    std::unique_ptr<QTemporaryDir> dir;
    QString docs;
    int expectedDocuments = 0;
    std::vector<double> importSeconds;
    std::vector<double> xmlSeconds;
    long peakRssKb = 0;
    int importedDocuments = -1;
    int readDocuments = -1;
    qint64 elements = 0;
    qint64 bytes = 0;
    QString load;
};

Shared& shared()
{
    static Shared s;
    return s;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// Runs appserver with args; its wall time, exit status and peak RSS.
struct Run {
    double seconds = 0;
    int status = -1;
    long maxRssKb = 0;
    QByteArray out;
};

Run appserver(const QStringList& args)
{
    const QByteArray exe = zeltest::AppServer::appserverPath().toLocal8Bit();
    std::vector<QByteArray> store{exe};
    for (const QString& a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
    Run r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.constData(), &fa, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "bench_import: cannot start %s\n", exe.constData());
        std::exit(1);
    }
    ::close(pipeFds[1]);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

void prepare()
{
    Shared& s = shared();
    if (s.dir)
        return;
    s.dir = std::make_unique<QTemporaryDir>();
    s.docs = s.dir->path() + QStringLiteral("/docs");
    const int wanted = qEnvironmentVariableIntValue("ZEL_BENCH_IMPORT_DOCS") > 0
                           ? qEnvironmentVariableIntValue("ZEL_BENCH_IMPORT_DOCS")
                           : 100000;
    zel::server::DemoDocumentsPlan plan;
    plan.month = QDate(2026, 10, 1);   // 31 days, four NFC-e registers
    plan.nfcePerDay = (wanted + 4 * 31 - 1) / (4 * 31);
    plan.nfceOnly = true;
    plan.mistakes = false;
    const auto report = zel::server::writeDemoDocuments(s.docs, plan);
    s.expectedDocuments = report.nfce + report.nfceCancelled;
    s.bytes = report.bytes;
    std::printf("folder: %d NFC-e and %d cancellation events, %.0f MB\n", report.nfce, report.nfceCancelled,
                double(report.bytes) / 1e6);
}

// Every element of every XML file of the folder, nothing kept; the documents it saw.
int readEveryElement(qint64* elements)
{
    int documents = 0;
    QDirIterator it(shared().docs, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray bytes = f.readAll();
        QXmlStreamReader x(bytes);
        bool root = true;
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement) {
                ++*elements;
                if (root) {
                    root = false;
                    documents += x.name() == QLatin1String("nfeProc") || x.name() == QLatin1String("procEventoNFe");
                }
            }
        if (x.hasError()) {
            std::fprintf(stderr, "bench_import: %s: %s\n", qPrintable(f.fileName()), qPrintable(x.errorString()));
            std::exit(1);
        }
    }
    return documents;
}

double importOnce(int round)
{
    Shared& s = shared();
    const QString db = s.dir->path() + QStringLiteral("/import-%1.db").arg(round);
    // Only --migrate-only creates a database; the import commands refuse a missing one.
    if (appserver({QStringLiteral("--db"), db, QStringLiteral("--migrate-only")}).status != 0)
        std::exit(1);
    const Run branches = appserver({QStringLiteral("--db"), db, QStringLiteral("--import-branches"),
                                    s.docs + QStringLiteral("/filiais.csv")});
    if (branches.status != 0)
        std::exit(1);
    const Run r = appserver({QStringLiteral("--db"), db, QStringLiteral("--import"), s.docs});
    if (r.status != 0) {
        std::fprintf(stderr, "bench_import: import ended %d: %s\n", r.status, r.out.right(500).constData());
        std::exit(1);
    }
    // "importação: F arquivo(s) (...), D documento(s) ..."
    const QString summary = QString::fromUtf8(r.out).trimmed().section(QLatin1Char('\n'), -1);
    s.importedDocuments = summary.section(QStringLiteral("), "), 1).section(QLatin1Char(' '), 0, 0).toInt();
    s.peakRssKb = std::max(s.peakRssKb, r.maxRssKb);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(db + suffix);
    return r.seconds;
}

void BM_ImportVsXmlRead(benchmark::State& state)
{
    prepare();
    Shared& s = shared();
    qint64 warm = 0;
    readEveryElement(&warm);   // both sides read from the page cache
    int round = 0;
    for (auto _ : state) {
        double import = 0, xml = 0;
        const auto xmlPass = [&] {
            QElapsedTimer t;
            t.start();
            s.elements = 0;
            s.readDocuments = readEveryElement(&s.elements);
            xml = double(t.nsecsElapsed()) / 1e9;
        };
        if (round % 2 == 0) {
            import = importOnce(round);
            xmlPass();
        } else {
            xmlPass();
            import = importOnce(round);
        }
        ++round;
        s.importSeconds.push_back(import);
        s.xmlSeconds.push_back(xml);
        state.SetIterationTime(import + xml);
    }
    s.load = loadAverage();
    state.counters["import_s"] = bench::median(s.importSeconds);
    state.counters["xml_s"] = bench::median(s.xmlSeconds);
}

} // namespace

BENCHMARK(BM_ImportVsXmlRead)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Shared& s = shared();
    if (!s.importSeconds.empty()) {
        const double import = bench::median(s.importSeconds), xml = bench::median(s.xmlSeconds);
        std::printf("import of %d documents: median %.2f s (peak RSS %.0f MB); XML pass over the same files: median %.2f s "
                    "(%lld elements, %d documents); load average %s\n",
                    s.importedDocuments, import, double(s.peakRssKb) / 1024, xml, static_cast<long long>(s.elements),
                    s.readDocuments, qPrintable(s.load));
        const bool same = s.importedDocuments == s.expectedDocuments && s.readDocuments == s.expectedDocuments;
        if (!same)
            std::printf("bench_import: the two sides did not see the same documents (import %d, XML %d, written %d)\n",
                        s.importedDocuments, s.readDocuments, s.expectedDocuments);
        bench::goal("import-vs-xml-read", same ? import / xml : NAN, "x", "<=", 2);
        bench::goal("import-rate", same ? double(s.importedDocuments) / import : NAN, "documents/s", ">=", 10000);
    } else {
        bench::goal("import-vs-xml-read", NAN, "x", "<=", 2);
        bench::goal("import-rate", NAN, "documents/s", ">=", 10000);
    }
    std::fflush(stdout);
    s.dir.reset();
    return 0;
}

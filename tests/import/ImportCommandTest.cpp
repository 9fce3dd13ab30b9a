// appserver --import: the listing, the summary, the exit status, and a kill -9 in the middle
// of an import, which must leave every closing as it was or whole.

#include "ImportCase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace importtest;

namespace {

// The time is 08:00 plus 30 seconds per number: 1440, the highest number used here, falls at
// 20:00, while from 1920 on QTime would wrap past midnight to the early hours of the same day. A
// reg other than 1 means the second branch's CNPJ.
Receipt receipt(int number, const QDate& day, int reg = 1)
{
    Receipt r;
    r.number = number;
    r.issued = QDateTime(day, QTime(8, 0).addSecs(number * 30));
    r.cnpj = reg == 1 ? kCnpj : kCnpj2;
    Item item;
    // Varies the value with the number: 7 gives 8.07 and 1440 gives 1.40. Without the padding to
    // two digits, 7 would read as 8.7.
    item.value = QStringLiteral("%1.%2").arg(number % 40 + 1).arg(number % 100, 2, 10, QLatin1Char('0'));
    r.items = {item};
    return r;
}

// Creates missing parent directories first, since QFile does not, and throws on a failed open or a
// short write, so the importer never runs on an incomplete set of files.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

class ImportCommand : public ImportCase {
protected:
    // Starts the importer as a separate process on the test's own database and returns at once;
    // the caller waits for it or kills it. processes_ owns the result, so the pointer lasts as
    // long as the fixture and must not be deleted.
    QProcess* start(const QStringList& paths)
    {
        auto* p = new QProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (server->backend().isPostgres())
            env.insert(QStringLiteral("PGPASSWORD"), server->backend().postgresPassword);
        p->setProcessEnvironment(env);
        p->start(zeltest::AppServer::appserverPath(),
                 QStringList {QStringLiteral("--db"), server->dbPath(), QStringLiteral("--import")} + paths);
        processes_.emplace_back(p);
        return p;
    }
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}   // namespace

TEST_P(ImportCommand, ListsWhatItRefusedAndExitsNonZero)
{
    if (!server)
        return;
    QTemporaryDir dir;
    Receipt bad = receipt(2, QDate(2026, 12, 16));
    bad.series = 9;
    write(dir.filePath(QStringLiteral("a.xml")), nfce(receipt(1, QDate(2026, 12, 16))));
    write(dir.filePath(QStringLiteral("sub/b.xml")), nfce(bad));
    write(dir.filePath(QStringLiteral("filiais.csv")), "CDFILIAL;NMFILIAL\n");
    QProcess* p = start({dir.path()});
    ASSERT_TRUE(p->waitForFinished(60000));
    const QString out = QString::fromUtf8(p->readAllStandardOutput());
    EXPECT_EQ(p->exitCode(), 1) << out.toStdString() << p->readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("não é documento: %1").arg(dir.filePath(QStringLiteral("filiais.csv")))))
        << out.toStdString();
    EXPECT_TRUE(
        out.contains(QStringLiteral("recusado: %1: %2: série 9 de NFC-e não corresponde a nenhum caixa da filial 0001.")
                         .arg(dir.filePath(QStringLiteral("sub/b.xml")), accessKey(bad))))
        << out.toStdString();
    // The three files are a.xml, sub/b.xml and the CSV, which holds no document. The refused
    // receipt still counts among the two documents, and receipt 1 creates its closing all the
    // same: one refusal does not hold back the rest.
    EXPECT_TRUE(
        out.contains(QStringLiteral("importação: 3 arquivo(s) (1 sem documento fiscal), 2 documento(s) (0 já "
                                    "importado(s)); fechamentos: 1 criado(s), 0 atualizado(s), 0 sem alteração; "
                                    "1 recusado(s).")))
        << out.toStdString();

    // The CSV stays, so a status of 0 now shows that neither a file without a document nor a
    // receipt imported before counts as a failure.
    QFile::remove(dir.filePath(QStringLiteral("sub/b.xml")));
    QProcess* again = start({dir.path()});
    ASSERT_TRUE(again->waitForFinished(60000));
    EXPECT_EQ(again->exitCode(), 0) << again->readAllStandardOutput().toStdString();
}

TEST_P(ImportCommand, AKillInTheMiddleLeavesEveryClosingWholeOrUntouched)
{
    if (!server)
        return;
    QTemporaryDir dir;
    // Makes 120 x 12 x 2 = 2880 files for 240 closings. Numbers run on across the days (1 to 12 on
    // the first, 13 to 24 on the second), so none repeats within a register.
    const int days = 120, perDay = 12;
    for (int d = 0; d < days; ++d)
        for (int n = 1; n <= perDay; ++n)
            for (int reg = 1; reg <= 2; ++reg) {
                const QDate day = QDate(2026, 6, 1).addDays(d);
                write(dir.filePath(QStringLiteral("%1/%2/%3.xml").arg(reg).arg(day.toString(Qt::ISODate)).arg(n)),
                      nfce(receipt(d * perDay + n, day, reg)));
            }
    QProcess* p = start({dir.path()});
    ASSERT_TRUE(p->waitForStarted(10000));
    // Kill it once some closings are in, long before all are.
    bool killed = false;
    for (int i = 0; i < 20000 && p->state() == QProcess::Running; ++i) {
        // Another connection sees only committed rows, so three audit rows mean that finished work
        // is already stored. SIGKILL cannot be caught, which leaves the importer no chance to tidy
        // up.
        if (value(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'IMPORTACAO'")).toInt() >= 3) {
            ::kill(pid_t(p->processId()), SIGKILL);
            killed = true;
            break;
        }
        QThread::msleep(1);
    }
    // The child must be gone before the counts below, or it could still be writing between them.
    p->waitForFinished(30000);
    ASSERT_TRUE(killed) << "the import ended before it could be killed";
    const int closings = value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")).toInt();
    EXPECT_GT(closings, 0);
    EXPECT_LT(closings, 2 * days) << "the kill came after the last closing";

    const auto check = [&] {
        // Every closing there is whole: all its documents, its sales, values that add up.
        const QStringList rows = row(QStringLiteral(
            "SELECT Z.CDFILIAL, Z.CDCAIXA, Z.DTREDUCAOZ, Z.VRVENLIQREDZ, "
            "(SELECT COUNT(*) FROM DOCFISCAL D WHERE D.CDFILIAL = Z.CDFILIAL AND D.CDCAIXA = Z.CDCAIXA AND "
            "D.DTREDUCAOZ = Z.DTREDUCAOZ), "
            "(SELECT COUNT(*) FROM PEDIDOVENDA V WHERE V.CDFILIAL = Z.CDFILIAL AND V.CDCAIXA = Z.CDCAIXA AND "
            "SUBSTR(V.DTVENDA, 1, 10) = SUBSTR(Z.DTREDUCAOZ, 1, 10)), "
            "(SELECT SUM(VRFORMPGTORZ) FROM REDZFORMPAG F WHERE F.CDFILIAL = Z.CDFILIAL AND F.CDCAIXA = Z.CDCAIXA AND "
            "F.DTREDUCAOZ = Z.DTREDUCAOZ) FROM REDUCAOZ Z ORDER BY 1, 2, 3"));
        // row() gives the cells of all rows in one flat list, seven to a closing: branch,
        // register, day, net, documents, sales and payments. The step and the offsets must change
        // with the column list.
        for (qsizetype i = 0; i + 6 < rows.size(); i += 7) {
            SCOPED_TRACE((rows[i] + QLatin1Char('/') + rows[i + 1] + QLatin1Char(' ') + rows[i + 2]).toStdString());
            EXPECT_EQ(rows[i + 4].toInt(), perDay);
            EXPECT_EQ(rows[i + 5].toInt(), perDay);
            EXPECT_NEAR(rows[i + 6].toDouble(), rows[i + 3].toDouble(), 0.001);
        }
        // No document is counted in a closing that is not there.
        EXPECT_EQ(
            value(QStringLiteral("SELECT COUNT(*) FROM DOCFISCAL D WHERE NOT EXISTS (SELECT 1 FROM REDUCAOZ Z WHERE "
                                 "Z.CDFILIAL = D.CDFILIAL AND Z.CDCAIXA = D.CDCAIXA AND Z.DTREDUCAOZ = D.DTREDUCAOZ)")),
            QStringLiteral("0"));
    };
    check();
    // The same import again completes the rest.
    QProcess* rest = start({dir.path()});
    ASSERT_TRUE(rest->waitForFinished(120000));
    EXPECT_EQ(rest->exitCode(), 0) << rest->readAllStandardOutput().toStdString();
    // Exactly 240: closings stored before the kill are neither lost nor repeated.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")).toInt(), 2 * days);
    check();
}

ZEL_ON_BOTH_DATABASES(ImportCommand);

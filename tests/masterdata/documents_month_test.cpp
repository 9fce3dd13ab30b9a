// A month of generated documents through the importer: every closing of the consistent
// registers pre-validates without a finding and approves; each planted mistake gives the
// finding its rule names (RZ06 in an NFC-e, RZ03 gap and repeat in the printers' files). On both databases, through a real server.

#include "ApprovalServerTest.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace approvaltest;

namespace {

class DocumentsMonth : public ApprovalServerTest {};

TEST_P(DocumentsMonth, ImportedClosingsPassThePreValidationButThePlantedMistakes)
{
    if (!server)
        return;
    const QString dir = server->dir() + QStringLiteral("/docs");
    auto r = server->command({QStringLiteral("--demo-documents"), dir, QStringLiteral("--demo-receipts"), QStringLiteral("8")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = server->command({QStringLiteral("--import-branches"), dir + QStringLiteral("/filiais.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = server->command({QStringLiteral("--import"), dir});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    // The generator's month: the one before the current.
    const QDate today = QDate::currentDate();
    const QDate first = today.addMonths(-1).addDays(1 - today.day());
    const int days = first.daysInMonth();
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDORIGEMREDZ IN ('NFCE', 'SAT')")).toInt(),
              6 * days);   // four NFC-e and two SAT registers, every day

    // Released, as a clerk would before approving (else RZ08 warns on every one).
    db->exec(QStringLiteral("UPDATE REDUCAOZ SET IDLIBERAPROV = 'S', CDOPERLIBERCUPOM = 'OP1'"));
    start();
    auto op = as("OP1");
    auto rows = db->clientRows(QStringLiteral("WHERE IDORIGEMREDZ IN ('NFCE', 'SAT')"));
    for (Row& row : rows)
        row["STMARCADO"] = QStringLiteral("S");

    const Answer pre = op->preValid(packet(rows));
    ASSERT_TRUE(pre.ok) << pre.message.toStdString();
    const PreValid found = parsePreValid(pre.data);
    ASSERT_EQ(found.findings.size(), 1u);
    const Row& f = found.findings.front();
    EXPECT_EQ(f.value("CDFILIAL").toString(), QStringLiteral("0101"));
    EXPECT_EQ(f.value("CDCAIXA").toString(), QStringLiteral("001"));
    EXPECT_EQ(f.value("DTREDUCAOZ").toDateTime().date(), first.addDays(9));
    EXPECT_EQ(f.value("IDTPVALID").toString(), QStringLiteral("A"));
    EXPECT_TRUE(f.value("DSERRONFPRE").toString().startsWith(QStringLiteral("Imposto ICMS de 18,00%: valor R$ ")))
        << f.value("DSERRONFPRE").toString().toStdString();

    // Warnings do not stop the approval: every closing is approved, with its lot.
    const Answer ap = op->approve(packet(rows), QStringLiteral("OP1"));
    ASSERT_TRUE(ap.ok) << ap.message.toStdString();
    int approved = 0;
    for (const Row& result : rowsOf(ap.data))
        approved += result.value("Retorno").toString() == QLatin1String("S");
    EXPECT_EQ(approved, 6 * days);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM VWLOTECONTABIL WHERE IDORIGEMREDZ IN ('NFCE', 'SAT')")).toInt(),
              6 * days);
}

TEST_P(DocumentsMonth, PrinterClosingsPassButThePlantedCounters)
{
    if (!server)
        return;
    const QString dir = server->dir() + QStringLiteral("/docs");
    ASSERT_EQ(server->command({QStringLiteral("--demo-documents"), dir, QStringLiteral("--demo-receipts"), QStringLiteral("2")}).code, 0);
    ASSERT_EQ(server->command({QStringLiteral("--import-branches"), dir + QStringLiteral("/filiais.csv")}).code, 0);
    const auto r = server->command({QStringLiteral("--import"), dir});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    const QDate today = QDate::currentDate();
    const QDate first = today.addMonths(-1).addDays(1 - today.day());
    const int days = first.daysInMonth();
    // Two printers, every day but the one whose Z reduction the file lacks.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDORIGEMREDZ = 'IMP'")).toInt(), 2 * days - 1);

    db->exec(QStringLiteral("UPDATE REDUCAOZ SET IDLIBERAPROV = 'S', CDOPERLIBERCUPOM = 'OP1'"));
    start();
    auto op = as("OP1");
    auto rows = db->clientRows(QStringLiteral("WHERE IDORIGEMREDZ = 'IMP'"));
    for (Row& row : rows)
        row["STMARCADO"] = QStringLiteral("S");
    const Answer pre = op->preValid(packet(rows));
    ASSERT_TRUE(pre.ok) << pre.message.toStdString();
    const PreValid found = parsePreValid(pre.data);
    std::vector<QString> seen;
    for (const Row& f : found.findings)
        seen.push_back(f.value("CDFILIAL").toString() + QLatin1Char(' ') + f.value("CDCAIXA").toString() + QLatin1Char(' ')
                       + f.value("DTREDUCAOZ").toDateTime().date().toString(Qt::ISODate) + QLatin1Char(' ')
                       + f.value("DSERRONFPRE").toString());
    ASSERT_EQ(seen.size(), 2u) << (seen.empty() ? std::string() : seen.front().toStdString());
    const QString gap = seen[0].startsWith(QLatin1String("0102")) ? seen[0] : seen[1];
    const QString repeat = seen[0].startsWith(QLatin1String("0103")) ? seen[0] : seen[1];
    EXPECT_TRUE(gap.startsWith(QStringLiteral("0102 003 %1 Contador de Redução Z (CRZ) pulou de ").arg(first.addDays(15).toString(Qt::ISODate))))
        << gap.toStdString();
    EXPECT_TRUE(gap.contains(QStringLiteral("falta 1 Redução Z"))) << gap.toStdString();
    EXPECT_TRUE(repeat.startsWith(QStringLiteral("0103 002 %1 Contador de Redução Z (CRZ) ").arg(first.addDays(19).toString(Qt::ISODate))))
        << repeat.toStdString();
    EXPECT_TRUE(repeat.contains(QStringLiteral("repete"))) << repeat.toStdString();
}

} // namespace

ZEL_ON_BOTH_DATABASES(DocumentsMonth);

// The rules of every import: a document counts once, a late document recomputes only a
// pending closing that is not released, and a closing is written whole.

#include "ImportCase.h"

#include "import/ImportReport.h"

using namespace importtest;
using namespace zel::server::import;

namespace {

// Receipts are a minute apart from 09:00 and carry a single item. The CNPJ stays at the default of
// Receipt, which puts them in branch 0001 unless a test overwrites it.
Receipt receipt(int number, const QDate& day = QDate(2026, 12, 16), const QString& value = QStringLiteral("10.00"))
{
    Receipt r;
    r.number = number;
    r.issued = QDateTime(day, QTime(9, 0).addSecs(number * 60));
    Item item;
    item.value = value;
    r.items = {item};
    return r;
}

// Two days of two registers and a SAT, with taxes, payments, change and a cancellation.
Files aMonthSample()
{
    Files f;
    for (int n = 1; n <= 6; ++n) {
        // Odd numbers fall on the 16th and even ones on the 15th, so register 0001/001 gets two
        // closings of three receipts each. This item is worth 3n + 0.90 and the ST item below
        // 4.10, a total of 3n + 5.
        Receipt r = receipt(n, QDate(2026, 12, 15 + n % 2), QStringLiteral("%1.90").arg(n * 3));
        Item st;
        st.cst = QStringLiteral("60");
        st.value = QStringLiteral("4.10");
        r.items.push_back(st);
        // The card pays 5.00 and cash 3n + 10, so the change has to come to 10.00 for the payments
        // to meet the total. With n = 1: 3.90 + 4.10 = 8.00, and 5.00 + 13.00 - 10.00 = 8.00.
        r.payments = {Payment {QStringLiteral("03"), QStringLiteral("5.00")}, Payment {QStringLiteral("01"), {}}};
        r.payments[1].amount = QStringLiteral("%1.00").arg(n * 3 + 10);
        r.change = QStringLiteral("%1.00").arg(n * 3 + 10 + 5 - (n * 3 + 4) - 1);
        f.push_back({QStringLiteral("nfce-%1.xml").arg(n), nfce(r)});
        // The same numbers come again at the other branch and, below, on the SAT: a document must
        // not be taken for a duplicate by its number alone.
        Receipt other = receipt(n, QDate(2026, 12, 16));
        other.cnpj = kCnpj2;
        f.push_back({QStringLiteral("norte/nfce-%1.xml").arg(n), nfce(other)});
        f.push_back({QStringLiteral("sat/cfe-%1.xml").arg(n), sat(receipt(n))});
    }
    f.push_back({QStringLiteral("canc.xml"),
                 nfceCancel(receipt(2, QDate(2026, 12, 16)), QDateTime(QDate(2026, 12, 17), QTime(8, 0)))});
    return f;
}

}   // namespace

class ImportRules : public ImportCase {};

// Parsed on a pool, the files are still staged in the order they came: the same closings,
// the same audit, and the refusals and listings in the same order as a read on one thread.
TEST_P(ImportRules, FilesReadInParallelImportAsWhenReadOneByOne)
{
    if (!server)
        return;
    Files files = aMonthSample();
    Receipt stranger = receipt(9);
    stranger.cnpj = QStringLiteral("33000167000101");
    QByteArray broken = nfce(receipt(8));
    broken.chop(30);
    for (int i = 0; i < 40; ++i) {   // more files than the pool keeps in flight
        files.push_back({QStringLiteral("lixo/%1.txt").arg(i), QByteArray("nada fiscal ") + QByteArray::number(i)});
        files.push_back({QStringLiteral("mal/%1.xml").arg(i), broken});
        files.push_back({QStringLiteral("outra/%1.xml").arg(i), nfce(stranger)});
        // Each pass of the loop in aMonthSample adds three files, so index 3k holds
        // nfce-(k+1).xml: with i = 8, files[6] is nfce-3.xml. The copies bring the same documents
        // under other names, as duplicates within one import.
        files.push_back({QStringLiteral("copia/nfce-%1.xml").arg(i % 6 + 1), files[std::size_t(i % 6) * 3].second});
    }
    files.push_back({QStringLiteral("lote.zip"), QByteArray("PK\x03\x04 cortado")});

    // What the command line prints: every count, then each listing and refusal in order.
    const auto listing = [](const ImportSummary& s) { return QStringList {summaryLine(s)} + listingLines(s); };
    const QStringList oneByOne = listing(import(files, std::nullopt, 1));
    const QStringList storedOneByOne = everything();
    // The stored rows had to be read before this line replaces the server. The new database lets
    // the second run start empty too; on the old one the receipts would already be imported and
    // the summaries would differ.
    server = seededServer();
    const QStringList inParallel = listing(import(files, std::nullopt, 8));
    EXPECT_EQ(inParallel, oneByOne);
    EXPECT_EQ(everything(), storedOneByOne);
    // 40 text files, 40 cut receipts and 40 of an unknown CNPJ make 120 entries, and the summary
    // line takes the list past that. Without this check two nearly empty listings could compare
    // equal.
    EXPECT_GT(oneByOne.size(), 120) << "the refusals and listings are there to compare";
}

TEST_P(ImportRules, ImportingTheSameDocumentsAgainChangesNoTable)
{
    if (!server)
        return;
    const ImportSummary first = import(aMonthSample());
    ASSERT_EQ(first.refused, 0) << refusals(first).toStdString();
    // Register 0001/001 has closings on the 15th and the 16th, branch 0002 and the SAT one each on
    // the 16th. The cancellation joins the closing of its receipt and adds none.
    EXPECT_EQ(first.closingsCreated, 4);
    const QStringList before = everything();
    const ImportSummary again = import(aMonthSample());
    EXPECT_EQ(again.refused, 0) << refusals(again).toStdString();
    EXPECT_EQ(again.closingsCreated, 0);
    EXPECT_EQ(again.closingsUpdated, 0);
    EXPECT_EQ(again.closingsUnchanged, 4);
    EXPECT_EQ(again.alreadyImported, again.documents);
    EXPECT_EQ(everything(), before);
}

TEST_P(ImportRules, PaymentsAndTaxesOfTheDayAddUpToItsNetSales)
{
    if (!server)
        return;
    ASSERT_EQ(import(aMonthSample()).refused, 0);
    for (const QString& day : {QStringLiteral("2026-12-15T00:00:00.000"), QStringLiteral("2026-12-16T00:00:00.000")}) {
        SCOPED_TRACE(day.toStdString());
        const QString key =
            QStringLiteral(" WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND DTREDUCAOZ = '%1'").arg(day);
        // On the 16th receipts 1, 3 and 5 give 8.00 + 14.00 + 20.00 = 42.00. The tax bases are
        // 3.90 + 9.90 + 15.90 = 29.70 and ST is 3 x 4.10 = 12.30; 15.00 is paid by card and 27.00
        // in cash after the change.
        const double net = value(QStringLiteral("SELECT VRVENLIQREDZ FROM REDUCAOZ") + key).toDouble();
        const double gross = value(QStringLiteral("SELECT VRVENBRUREDZ FROM REDUCAOZ") + key).toDouble();
        const double cancelled = value(QStringLiteral("SELECT VRTOTCANREDZ FROM REDUCAOZ") + key).toDouble();
        const double st = value(QStringLiteral("SELECT VRSTRIBREDZ FROM REDUCAOZ") + key).toDouble();
        const double paid = value(QStringLiteral("SELECT SUM(VRFORMPGTORZ) FROM REDZFORMPAG") + key).toDouble();
        const double bases = value(QStringLiteral("SELECT SUM(VRBCALCIMPRZ) FROM REDZIMPOSTO") + key).toDouble();
        EXPECT_GT(net, 0.0);
        EXPECT_NEAR(net, gross - cancelled, 0.001);
        EXPECT_NEAR(paid, net, 0.001);
        EXPECT_NEAR(bases + st, net, 0.001);
    }
    // Cash less the change, card as paid.
    EXPECT_EQ(value(QStringLiteral(
                  "SELECT COUNT(*) FROM REDZFORMPAG WHERE CDTIPORECE IN ('001', '002') AND CDFILIAL = '0001' "
                  "AND CDCAIXA = '001'")),
              QStringLiteral("4"));
    // Two payment types on two days are the four rows just counted. The sample sends the card as
    // 03, so the import maps the document's codes to codes of its own.
    EXPECT_EQ(value(QStringLiteral("SELECT NMTIPORECE FROM TIPORECE WHERE CDTIPORECE = '002'")),
              QStringLiteral("Cartão de Crédito"));
}

TEST_P(ImportRules, ALateDocumentRecomputesAPendingClosing)
{
    if (!server)
        return;
    ASSERT_EQ(import({{"a.xml", nfce(receipt(1))}}).closingsCreated, 1);
    const QString key = QStringLiteral(" FROM REDUCAOZ WHERE CDFILIAL = '0001' AND CDCAIXA = '001'");
    // Same register and day as receipt 1, so its closing goes from 10.00 to 15.00 and no second
    // one is created.
    const ImportSummary late = import({{"b.xml", nfce(receipt(2, QDate(2026, 12, 16), QStringLiteral("5.00")))}});
    EXPECT_EQ(late.refused, 0) << refusals(late).toStdString();
    EXPECT_EQ(late.closingsUpdated, 1);
    EXPECT_EQ(value(QStringLiteral("SELECT VRVENLIQREDZ") + key).toDouble(), 15.0);
    EXPECT_EQ(value(QStringLiteral("SELECT NRULTCFREDZ") + key), QStringLiteral("2"));
    EXPECT_EQ(value(QStringLiteral("SELECT NRVERSAO") + key), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM PEDIDOVENDA WHERE CDFILIAL = '0001'")), QStringLiteral("2"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'IMPORTACAO'")), QStringLiteral("2"));
    // Cancelled the next day, in a later import: the closing of the receipt's day.
    const ImportSummary cancel =
        import({{"c.xml", nfceCancel(receipt(2), QDateTime(QDate(2026, 12, 17), QTime(9, 0)))}});
    EXPECT_EQ(cancel.closingsUpdated, 1) << refusals(cancel).toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT VRVENLIQREDZ") + key).toDouble(), 10.0);
    // The receipt went in at 5.00, while the cancellation is built from one worth 10.00: the
    // amount taken off is the one imported earlier.
    EXPECT_EQ(value(QStringLiteral("SELECT VRTOTCANREDZ") + key).toDouble(), 5.0);
    EXPECT_EQ(value(QStringLiteral("SELECT IDSITUVENDA FROM PEDIDOVENDA WHERE NRCUPOMFIS = '2'")), QStringLiteral("C"));
}

TEST_P(ImportRules, AReleasedOrApprovedClosingIsNeverChanged)
{
    if (!server)
        return;
    // The field reason holds only the start of the expected refusal, as the check below uses
    // startsWith.
    struct Row {
        const char* name;
        const char* update;
        const char* reason;
    };
    const Row rows[] = {
        {"Released", "UPDATE REDUCAOZ SET IDLIBERAPROV = 'S', CDOPERLIBERCUPOM = 'OP1'",
         "fechamento já liberado para aprovação por OP1"},
        {"Approved", "UPDATE REDUCAOZ SET IDSTATUS = 'A', DTFECHCUPOM = '2026-12-17T10:30:00.000'",
         "fechamento já aprovado em 17/12/2026 às 10:30"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both cases share one database, so the closings and documents of the previous one are
        // cleared; with them left, a.xml would create nothing. Branches and registers stay.
        server->exec(QStringLiteral("DELETE FROM REDUCAOZ; DELETE FROM REDZIMPOSTO; DELETE FROM REDZFORMPAG; "
                                    "DELETE FROM PEDIDOVENDA; DELETE FROM DOCFISCAL; DELETE FROM AUDITORIA"));
        ASSERT_EQ(import({{"a.xml", nfce(receipt(1))}}).closingsCreated, 1);
        server->exec(QString::fromLatin1(r.update));
        // Taken after the release or approval, so that only the late import can make a difference.
        const QStringList before = everything();
        const ImportSummary late =
            import({{"b.xml", nfce(receipt(2))},
                    {"c.xml", nfceCancel(receipt(1), QDateTime(QDate(2026, 12, 17), QTime(9, 0)))}});
        // The new receipt and the cancellation of one already counted are both refused, since
        // either would change the totals of the closing.
        EXPECT_EQ(late.refused, 2);
        ASSERT_EQ(late.refusals.size(), 2u);
        for (const ImportRefusal& x : late.refusals)
            EXPECT_TRUE(x.reason.startsWith(QString::fromUtf8(r.reason))) << x.reason.toStdString();
        EXPECT_EQ(late.refusals[0].file, QStringLiteral("b.xml"));
        EXPECT_EQ(everything(), before);
        // Refused documents are not remembered: once the closing is pending again they count.
        server->exec(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'P', IDLIBERAPROV = 'N', DTFECHCUPOM = NULL"));
        // If the refusal had left a trace of b.xml, it would count as already imported here and
        // update nothing.
        EXPECT_EQ(import({{"b.xml", nfce(receipt(2))}}).closingsUpdated, 1);
    }
}

TEST_P(ImportRules, ABoundOperatorImportsOnlyItsBranch)
{
    if (!server)
        return;
    Receipt other = receipt(1);
    other.cnpj = kCnpj2;
    // The two receipts differ only in CNPJ. The limit applies to each document and not to the
    // whole import, so a.xml still creates its closing.
    const ImportSummary s = import({{"a.xml", nfce(receipt(1))}, {"b.xml", nfce(other)}}, QStringLiteral("0001"));
    EXPECT_EQ(s.closingsCreated, 1);
    ASSERT_EQ(s.refused, 1);
    EXPECT_EQ(s.refusals[0].reason,
              QStringLiteral("Operador vinculado à filial 0001 não pode importar documentos da filial 0002."));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '0002'")), QStringLiteral("0"));
}

ZEL_ON_BOTH_DATABASES(ImportRules);

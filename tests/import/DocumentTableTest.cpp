// What each kind of document becomes: a table of named cases, each a few files and what the
// import must make of them (refusals with their reason, files without documents, the closing).

#include "ImportCase.h"

#include <QFile>

using namespace importtest;
using namespace zel::server::import;

namespace {

// The defaults describe an import that leaves nothing behind. An empty closing is itself an
// expectation: REDUCAOZ must then have no rows, and the sales are not looked at.
struct Expected {
    int refused = 0;
    QString reason;   // part of the (first) refusal's text
    int notDocuments = 0;
    int created = 0;
    // The closing of 0001/001 (or 0001/002 for SAT) on 16/12/2026, when one is made:
    // gross, cancellations, net, "first-last", cancelled receipts, origin.
    QString closing;
    QString sales;   // the sales of the closing: "NRCUPOMFIS:IDSITUVENDA" in order
};

// The files come from a function rather than a stored value, so they are built anew for each run,
// and a case runs once per thread count. The lambdas must capture nothing, or they would not
// convert to this plain function pointer.
struct Case {
    const char* name;
    Files (*files)();
    Expected expected;
};

// A receipt with one item, issued as many minutes after 09:00 as its number: receipt 2 is from
// 09:02. The sales query orders by time, so this is what puts the sales in number order. Keep
// numbers below 900, where the time wraps past midnight while the date stays the same.
Receipt receipt(int number, const QString& value = QStringLiteral("10.00"))
{
    Receipt r;
    r.number = number;
    r.issued = QDateTime(QDate(2026, 12, 16), QTime(9, 0).addSecs(number * 60));
    Item item;
    item.value = value;
    r.items = {item};
    return r;
}

// A missing fixture throws, because an empty document would otherwise fail later with a misleading
// count.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(ZEL_IMPORT_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("fixture missing: ") + name);
    return f.readAll();
}

// Each row ends with the fields of Expected in their declared order: refused, reason,
// notDocuments, created, closing, sales. A refused document must not stop the others in the same
// import, so several cases pair a good receipt with a bad one.
const Case kCases[] = {
    {"Authorised",
     [] {
         return Files {{"a.xml", fixture("nfce-autorizada.xml")}};
     },
     {0, {}, 0, 1, "28.5|0.0|27.5|15-15|0|NFCE", "15:O"}},
    {"NotAuthorised",
     [] {
         Receipt r = receipt(3);
         r.status = QStringLiteral("204");
         return Files {{"a.xml", nfce(receipt(2))}, {"b.xml", nfce(r)}};
     },
     {1, "NFC-e não autorizada (cStat 204", 0, 1, "10.0|0.0|10.0|2-2|0|NFCE", "2:O"}},
    {"WithoutProtocol",
     [] {
         Receipt r = receipt(3);
         r.protocol = false;
         return Files {{"b.xml", nfce(r)}};
     },
     {1, "sem o protocolo de autorização", 0, 0, {}, {}}},
    {"CancelledTheSameDay",
     [] {
         // The cancelled sale stays in the gross: 10.00 + 7.00 = 17.0, less 7.0 cancelled, leaves
         // 10.0 net. Its number still counts in the range 1-2, and the sale is kept with status C.
         const Receipt r = receipt(2, QStringLiteral("7.00"));
         return Files {{"a.xml", nfce(receipt(1))},
                       {"b.xml", nfce(r)},
                       {"c.xml", nfceCancel(r, QDateTime(QDate(2026, 12, 16), QTime(18, 0)))}};
     },
     {0, {}, 0, 1, "17.0|7.0|10.0|1-2|1|NFCE", "1:O 2:C"}},
    {"CancelledTheNextDay",
     [] {
         // The cancellation comes before its receipt in the list and is dated the next day, yet
         // the closing of the 16th must equal that of CancelledTheSameDay.
         const Receipt r = receipt(2, QStringLiteral("7.00"));
         return Files {{"c.xml", nfceCancel(r, QDateTime(QDate(2026, 12, 17), QTime(8, 0)))},
                       {"a.xml", nfce(receipt(1))},
                       {"b.xml", nfce(r)}};
     },
     {0, {}, 0, 1, "17.0|7.0|10.0|1-2|1|NFCE", "1:O 2:C"}},
    {"CancellationNotHomologated",
     [] {
         // A cancellation that was itself rejected counts as the one refusal, and the sale stays
         // valid with status O.
         const Receipt r = receipt(1);
         return Files {{"a.xml", nfce(r)},
                       {"c.xml", nfceCancel(r, QDateTime(QDate(2026, 12, 16), QTime(18, 0)), "573")}};
     },
     {1, "cancelamento não homologado (cStat 573", 0, 1, "10.0|0.0|10.0|1-1|0|NFCE", "1:O"}},
    {"OtherVersion",
     [] {
         Receipt r = receipt(1);
         r.version = QStringLiteral("3.10");
         return Files {{"a.xml", nfce(r)}};
     },
     {1, "versão de leiaute 3.10 não suportada (aceita: 4.00)", 0, 0, {}, {}}},
    {"ModelOfAnNfe",
     [] {
         Receipt r = receipt(1);
         r.model = QStringLiteral("55");
         return Files {{"a.xml", nfce(r)}};
     },
     {1, "modelo 55 não é NFC-e", 0, 0, {}, {}}},
    {"UnknownSeries",
     [] {
         Receipt r = receipt(1);
         r.series = 7;
         return Files {{"a.xml", nfce(r)}};
     },
     {1, "série 7 de NFC-e não corresponde a nenhum caixa da filial 0001", 0, 0, {}, {}}},
    {"UnknownCnpj",
     [] {
         Receipt r = receipt(1);
         r.cnpj = QStringLiteral("33000167000101");
         return Files {{"a.xml", nfce(r)}};
     },
     {1, "CNPJ do emitente 33000167000101 não corresponde a nenhuma filial", 0, 0, {}, {}}},
    {"MalformedXml",
     [] {
         // Cutting 30 bytes removes closing tags and the added element is never closed, so the
         // text cannot be well formed whatever the receipt holds.
         QByteArray broken = nfce(receipt(2));
         broken.chop(30);
         broken += "<unclosed>";
         return Files {{"a.xml", nfce(receipt(1))}, {"b.xml", broken}};
     },
     {1, "XML malformado", 0, 1, "10.0|0.0|10.0|1-1|0|NFCE", "1:O"}},
    {"ZipWithAFolderInside",
     [] {
         // Files inside the archive are judged one by one: both receipts are imported from their
         // folders, and the CSV counts as not a document rather than as a refusal.
         return Files {{"lote.zip", zip({{"dezembro/16/a.xml", nfce(receipt(1))},
                                         {"dezembro/16/b.xml", nfce(receipt(2))},
                                         {"filiais.csv", "CDFILIAL;NMFILIAL\n0001;Loja\n"}})}};
     },
     {0, {}, 1, 1, "20.0|0.0|20.0|1-2|0|NFCE", "1:O 2:O"}},
    {"FileThatIsNotXml",
     [] {
         // The literal is split after the byte order mark because C and D are hexadecimal digits
         // and would be taken into the \xBF escape. The image passes its length of 12 since it
         // holds zero bytes, at which a plain C string would end.
         return Files {{"filiais.csv", "\xEF\xBB\xBF"
                                       "CDFILIAL;NMFILIAL;NRCNPJ\n0001;Loja;11222333000181\n"},
                       {"foto.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 12)},
                       {"a.xml", nfce(receipt(1))}};
     },
     {0, {}, 2, 1, "10.0|0.0|10.0|1-1|0|NFCE", "1:O"}},
    {"OtherXml",
     [] {
         return Files {{"config.xml", "<?xml version=\"1.0\"?><configuracao><loja>1</loja></configuracao>"}};
     },
     {0, {}, 1, 0, {}, {}}},
    {"SameReceiptTwiceInOneImport",
     [] {
         // Both files carry the same access key, so the receipt counts once, and the repeat is not
         // a refusal.
         return Files {{"a.xml", nfce(receipt(1))}, {"copia/a.xml", nfce(receipt(1))}};
     },
     {0, {}, 0, 1, "10.0|0.0|10.0|1-1|0|NFCE", "1:O"}},
    {"SatAuthorised",
     [] {
         return Files {{"cfe.xml", sat(receipt(1))}, {"cfe2.xml", sat(receipt(2, QStringLiteral("5.00")))}};
     },
     {0, {}, 0, 1, "15.0|0.0|15.0|1-2|0|SAT", "1:O 2:O"}},
    {"SatCancelled",
     [] {
         const Receipt r = receipt(2, QStringLiteral("5.00"));
         return Files {{"cfe.xml", sat(receipt(1))},
                       {"cfe2.xml", sat(r)},
                       {"canc.xml", satCancel(r, QDateTime(QDate(2026, 12, 16), QTime(12, 0)))}};
     },
     {0, {}, 0, 1, "15.0|5.0|10.0|1-2|1|SAT", "1:O 2:C"}},
    {"SatOtherVersion",
     [] {
         return Files {{"cfe.xml", sat(receipt(1), kSatSerial, QStringLiteral("0.06"))}};
     },
     {1, "versão de leiaute do CF-e 0.06 não suportada", 0, 0, {}, {}}},
    {"SatUnknownSerial",
     [] {
         return Files {{"cfe.xml", sat(receipt(1), QStringLiteral("900009999"))}};
     },
     {0, {}, 0, 1, "10.0|0.0|10.0|1-1|0|SAT", "1:O"}},   // found by the register number it carries (002)
};

}   // namespace

class ImportDocuments : public ImportCase {};

TEST_P(ImportDocuments, EachKindOfDocumentBecomesWhatItShould)
{
    // Without a server there is no database to run on, and the test ends without a failure.
    if (!server)
        return;
    // Files parsed on the caller's thread and on a pool of four must give the same import.
    for (const int threads : {1, 4})
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (threads > 1 ? " (read on 4 threads)" : ""));
        // All cases share one database, so what the previous case imported must go first;
        // otherwise its rows would enter this case's closing and counts.
        server->exec(QStringLiteral("DELETE FROM REDUCAOZ; DELETE FROM REDZIMPOSTO; DELETE FROM REDZFORMPAG; "
                                    "DELETE FROM PEDIDOVENDA; DELETE FROM DOCFISCAL"));
        const ImportSummary s = import(c.files(), std::nullopt, threads);
        const Expected& e = c.expected;
        EXPECT_EQ(s.refused, e.refused) << refusals(s).toStdString();
        if (!e.reason.isEmpty()) {
            // ASSERT, not EXPECT: it leaves the test before front() is called on an empty list.
            ASSERT_FALSE(s.refusals.empty());
            EXPECT_TRUE(s.refusals.front().reason.contains(e.reason)) << s.refusals.front().reason.toStdString();
            EXPECT_FALSE(s.refusals.front().file.isEmpty());
        }
        EXPECT_EQ(s.notDocuments, e.notDocuments);
        EXPECT_EQ(s.closingsCreated, e.created);
        if (e.closing.isEmpty()) {
            EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ")), QStringLiteral("0"));
            continue;
        }
        // The origin at the end of the expected closing also picks the register to query: 002 for
        // SAT, 001 for NFC-e.
        const bool isSat = e.closing.endsWith(QLatin1String("SAT"));
        const QString reg = isSat ? QStringLiteral("002") : QStringLiteral("001");
        const QStringList z =
            row(QStringLiteral("SELECT VRVENBRUREDZ, VRTOTCANREDZ, VRVENLIQREDZ, NRPRIMCFREDZ, "
                               "NRULTCFREDZ, NRCANCFREDZ, IDORIGEMREDZ FROM REDUCAOZ WHERE CDFILIAL = '0001' "
                               "AND CDCAIXA = '%1' AND DTREDUCAOZ = '2026-12-16T00:00:00.000' "
                               "AND NRECFREDZ = ''")
                    .arg(reg));
        // Seven columns are indexed below, so a missing closing has to stop the test here.
        ASSERT_EQ(z.size(), 7);
        // Amounts are brought to one decimal so that 28.5 and 28.50 compare equal, however the
        // database writes them.
        const auto num = [](const QString& t) { return QString::number(t.toDouble(), 'f', 1); };
        EXPECT_EQ(QStringList({num(z[0]), num(z[1]), num(z[2]), z[3] + QLatin1Char('-') + z[4], z[5], z[6]})
                      .join(QLatin1Char('|')),
                  e.closing);
        QStringList sales;
        const QStringList v = row(QStringLiteral("SELECT NRCUPOMFIS, IDSITUVENDA, NRACESSONFCE FROM PEDIDOVENDA WHERE "
                                                 "CDFILIAL = '0001' AND CDCAIXA = '%1' ORDER BY DTVENDA")
                                      .arg(reg));
        // The values of all rows lie end to end in one list, three to a sale, hence the step of 3.
        for (qsizetype i = 0; i + 2 < v.size(); i += 3) {
            sales << v[i] + QLatin1Char(':') + v[i + 1];
            EXPECT_EQ(v[i + 2].size(), 44) << "every sale carries its access key";
        }
        EXPECT_EQ(sales.join(QLatin1Char(' ')), e.sales);
    }
}

ZEL_ON_BOTH_DATABASES(ImportDocuments);

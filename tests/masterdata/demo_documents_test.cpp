// appserver --demo-documents: the same plan writes the same bytes; the documents are well
// formed and follow their layouts (keys with check digits, receipt numbers in sequence,
// printer records of their fixed widths); the branches file imports; the mistakes are listed.

#include "AppServer.h"
#include "demo/DemoDocuments.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

using zel::server::DemoDocumentsPlan;
using zel::server::writeDemoDocuments;

namespace {

// Generates a small November 2026 set of demo documents into temporary folders and reads the files
// back as any consumer would, from their bytes alone. The plan sets how many receipts each
// register issues per day, so the expected totals follow from registers times 30 days times that
// rate. XML documents are checked by their 44-digit keys, printer files by column positions, and
// the last test drives the server's command line instead of calling the generator directly. Each
// test writes to its own folder, so no state passes between them.
DemoDocumentsPlan smallPlan()
{
    DemoDocumentsPlan p;
    p.month = QDate(2026, 11, 1);
    p.nfcePerDay = 6;
    p.satPerDay = 4;
    p.printerPerDay = 5;
    return p;
}

// Keys are paths relative to the folder, so the maps of two different temporary folders can be
// compared directly; with absolute paths they would never be equal.
std::map<QString, QByteArray> filesOf(const QString& dir)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out[QDir(dir).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

// Modulo 11 over the first 43 digits, from the right, with weights 2 to 9 repeating. The caller
// must have checked that the key has 44 characters, since positions up to 43 are read without a
// bounds test.
bool keyCheckDigitRight(const QString& key)
{
    int sum = 0, weight = 2;
    for (int i = 42; i >= 0; --i) {
        sum += (key[i].unicode() - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    // A remainder of 4 gives digit 7. Remainders 0 and 1 would give 11 and 10, which do not fit
    // one digit, so both become 0.
    return key[43].unicode() - '0' == (rest < 2 ? 0 : 11 - rest);
}

TEST(DemoDocuments, TheSamePlanWritesTheSameBytes)
{
    QTemporaryDir a, b;
    writeDemoDocuments(a.path(), smallPlan());
    writeDemoDocuments(b.path(), smallPlan());
    const auto one = filesOf(a.path());
    const auto two = filesOf(b.path());
    // Two empty folders would also compare equal, so the run must first prove that it wrote
    // something.
    ASSERT_GT(one.size(), 100u);
    EXPECT_EQ(one, two);
    DemoDocumentsPlan other = smallPlan();
    // Only the seed differs from the first plan, so a difference in the bytes shows that the seed
    // reaches the output.
    other.seed = 972;
    QTemporaryDir c;
    writeDemoDocuments(c.path(), other);
    EXPECT_NE(filesOf(c.path()), one);
}

TEST(DemoDocuments, DocumentsFollowTheirLayouts)
{
    QTemporaryDir dir;
    const auto report = writeDemoDocuments(dir.path(), smallPlan());
    EXPECT_EQ(report.nfce, 4 * 30 * 6);
    EXPECT_EQ(report.sat, 2 * 30 * 4);
    EXPECT_EQ(report.printerFiles, 2);
    EXPECT_EQ(report.zReductions, 2 * 30 - 1);   // one day's Z missing
    // The number of cancellations is left open, but at least one is required, or the cancellation
    // branches below would never run and still pass.
    EXPECT_GT(report.nfceCancelled + report.satCancelled, 0);

    std::map<QString, std::vector<int>> numbers;   // register folder -> nNF in file order of issue
    int xml = 0;
    for (const auto& [name, bytes] : filesOf(dir.path())) {
        if (!name.endsWith(QLatin1String(".xml")))
            continue;
        ++xml;
        SCOPED_TRACE(name.toStdString());
        QXmlStreamReader r(bytes);
        QString root, id, chNFe, nNF, dhEmi;
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement)
                continue;
            // The first start element is the document's root, which later selects the rules to
            // check.
            if (root.isEmpty())
                root = r.name().toString();
            // An event document can hold a second infEvento in the authority's answer. Taking it
            // only while id is empty keeps the Id of the event itself; chNFe is kept from its
            // first occurrence in the same way.
            if (r.name() == QLatin1String("infNFe") || r.name() == QLatin1String("infCFe")
                || (r.name() == QLatin1String("infEvento") && id.isEmpty()))
                id = r.attributes().value(QLatin1String("Id")).toString();
            else if (r.name() == QLatin1String("chNFe") && chNFe.isEmpty())
                chNFe = r.readElementText();
            else if (r.name() == QLatin1String("nNF"))
                nNF = r.readElementText();
            else if (r.name() == QLatin1String("dhEmi"))
                dhEmi = r.readElementText();
        }
        // atEnd() is also true after a parse error, so the loop above ends quietly on a broken
        // document and only this check tells the two cases apart.
        ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
        // "NFe"/"CFe" + the key; an event's "ID110111" + the key + its sequence "01".
        const QString k = root == QLatin1String("procEventoNFe") ? id.mid(8, 44) : id.mid(3);
        // Must stop the test here, because the check digit function indexes up to position 43. For
        // receipts the whole rest of the Id is taken, so an Id that is too long fails as well.
        ASSERT_EQ(k.size(), 44) << id.toStdString();
        EXPECT_TRUE(keyCheckDigitRight(k)) << k.toStdString();
        if (root == QLatin1String("nfeProc")) {
            EXPECT_EQ(chNFe, k);   // the protocol is of this receipt
            EXPECT_TRUE(name.endsWith(k + QStringLiteral("-procNFe.xml")));
            // Positions 20 and 21 hold the document model, after state (2), year and month (4) and
            // CNPJ (14): 65 for an NFC-e, 59 for a SAT receipt.
            EXPECT_EQ(k.mid(20, 2), QStringLiteral("65"));
            // The key pads the number to nine digits, as in 000000012, while the element may hold
            // plain 12, so both are compared as integers.
            EXPECT_EQ(k.mid(25, 9).toInt(), nNF.toInt());   // nNF in the key
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d-03:00$")).match(dhEmi).hasMatch())
                << dhEmi.toStdString();
            // The first two parts of the path identify the register, so each register's numbers
            // are collected apart from the others.
            numbers[name.section(QLatin1Char('/'), 0, 1)].push_back(nNF.toInt());
        } else if (root == QLatin1String("procEventoNFe")) {
            EXPECT_EQ(k, chNFe);
        } else {
            EXPECT_TRUE(root == QLatin1String("CFe") || root == QLatin1String("CFeCanc")) << root.toStdString();
            EXPECT_EQ(k.mid(20, 2), QStringLiteral("59"));
        }
    }
    // Every receipt and every cancellation is one XML file of its own; a cancellation does not
    // replace the receipt it cancels.
    EXPECT_EQ(xml, report.nfce + report.nfceCancelled + report.sat + report.satCancelled);
    ASSERT_EQ(numbers.size(), 4u);
    for (auto& [folder, n] : numbers) {
        // The files were visited in path order, not by number, so sorting comes first. The step of
        // exactly 1 then catches a repeated number as well as a missing one.
        std::sort(n.begin(), n.end());
        for (size_t i = 1; i < n.size(); ++i)
            ASSERT_EQ(n[i], n[i - 1] + 1) << folder.toStdString() << ": a receipt number missing";
    }
}

TEST(DemoDocuments, PrinterFilesHaveFixedWidthRecordsWithCountersInSequence)
{
    QTemporaryDir dir;
    writeDemoDocuments(dir.path(), smallPlan());
    const QStringList files = QDir(dir.path() + QStringLiteral("/ecf")).entryList(QDir::Files);
    ASSERT_EQ(files, (QStringList{"ZL010100000000010203-202611.txt", "ZL010100000000010301-202611.txt"}));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.path() + QStringLiteral("/ecf/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The last record also ends with a line break, so the split leaves one empty item at the
        // end, which the loop leaves out.
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_TRUE(lines.back().isEmpty());
        ASSERT_TRUE(lines.front().startsWith("R01" + name.left(20).toLatin1()));
        std::vector<int> crz;
        // Sums for the day being read. An R02 opens a day and its R03 and R07 records follow it,
        // so the sums are compared and cleared at the next R02. At the first R02 both are still
        // zero.
        qint64 paid = 0, net = 0;
        int zCoo = 0;
        for (const QByteArray& l : lines.mid(0, lines.size() - 1)) {
            ASSERT_TRUE(l.endsWith('\r'));
            const QByteArray rec = l.chopped(1);
            const QByteArray type = rec.left(3);
            // An unknown record type gets width -1, which no record can have, so it fails the size
            // check.
            const int width = type == "R01" ? 310 : type == "R02" ? 104 : type == "R03" ? 72 : type == "R07" ? 112 : -1;
            EXPECT_EQ(rec.size(), width) << rec.constData();
            if (type == "R02") {
                crz.push_back(rec.mid(46, 6).toInt());
                EXPECT_EQ(paid, net) << "the payments of the day before do not add up to its net sales";
                paid = 0;
                net = 0;
                zCoo = rec.mid(52, 9).toInt();
            } else if (type == "R03") {
                const QByteArray total = rec.mid(52, 7).trimmed();
                const qint64 v = rec.mid(59, 13).toLongLong();
                // Cancellations, discounts and surcharges (Can-T, DT, AT) are left out of the net
                // sales; all other totals add up to what the payments must equal.
                net += total == "Can-T" || total == "DT" ? 0 : total == "AT" ? 0 : v;
            } else if (type == "R07") {
                paid += rec.mid(85, 13).toLongLong();
                EXPECT_LT(rec.mid(46, 9).toInt(), zCoo);   // a receipt of the day, before its Z
                EXPECT_EQ(rec.mid(98, 1), "N");
            }
        }
        // No R02 follows the last day, so its sums are compared here.
        EXPECT_EQ(paid, net);
        ASSERT_GE(crz.size(), 29u);
        int steps = 0, gaps = 0, repeats = 0;
        for (size_t i = 1; i < crz.size(); ++i)
            (crz[i] == crz[i - 1] + 1 ? steps : crz[i] == crz[i - 1] + 2 ? gaps : crz[i] == crz[i - 1] ? repeats : steps) += 1;
        // The planted mistakes: a missing Z in one printer, a repeated counter in the other.
        // the missing day's file has 29 days, the other 30.
        EXPECT_EQ(gaps + repeats, 1);
        EXPECT_EQ(gaps, crz.size() == 29u ? 1 : 0);
        // With 29 records there are 28 neighbouring pairs, one of them the gap, leaving 27 steps.
        // With 30 records there are 29 pairs, one of them the repeat, leaving 28.
        EXPECT_EQ(steps, int(crz.size()) - 2);
    }
}

TEST(DemoDocuments, ReportListsThePlantedMistakesAndTheBranchesFileImports)
{
    zeltest::AppServer server;
    const QString dir = server.dir() + QStringLiteral("/docs");
    const auto r = server.command({QStringLiteral("--demo-documents"), dir, QStringLiteral("--demo-receipts"), QStringLiteral("3")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile report(dir + QStringLiteral("/demo-report.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    // The command is given no month, so the pattern accepts any year and month and fixes only the
    // day, register and origin of each case.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("case RZ06 0101 001 \\d{4}-\\d\\d-10 NFCE"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("case RZ03 0102 003 \\d{4}-\\d\\d-16 IMP"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("case RZ03 0103 002 \\d{4}-\\d\\d-20 IMP"))));

    const auto imported = server.command({QStringLiteral("--import-branches"), dir + QStringLiteral("/filiais.csv")});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    // Each register of the branch carries one kind of identification, and the other columns read
    // as empty. The printer serial of register 003 is the one that names its file in the ecf
    // folder.
    EXPECT_EQ(server.texts(QStringLiteral("SELECT CDFILIAL, CDCAIXA, NRSERIENFCE, NRSERIESAT, NRSERIEECF FROM CAIXA"
                                          " WHERE CDFILIAL = '0102' ORDER BY CDCAIXA")),
              (QStringList{"0102", "001", "1", "", "", "0102", "002", "", "900100002", "", "0102", "003", "", "",
                           "ZL010100000000010203"}));
}

} // namespace

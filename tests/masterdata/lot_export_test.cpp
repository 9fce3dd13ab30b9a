// appserver --export-lots: the lots of a period as the CSV accounting reads, and the view
// VWLOTECONTABIL it is read from, on both databases.

#include "ApprovalServerTest.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Runs the lot export command against a seeded database and compares the file it writes byte by
// byte, then queries the view behind it. The fixture stores four closings with one lot each, on
// days chosen so that a period of two days takes just the middle two. The tests then cover the
// exported text, the refusal of bad periods, and the view's rows, including a lot whose closing
// was deleted.
class LotExport : public approvaltest::ApprovalServerTest {
protected:
    void SetUp() override
    {
        // The base class sets up the server and the database handle used below, so it has to run
        // first.
        ApprovalServerTest::SetUp();
        if (!server)
            return;
        // Two approved closings in the period (one lot released), one before it, one pending.
        const auto lot = [&](const char* branch, const char* reg, const char* day, const char* at, double value,
                             const char* op, const char* released) {
            db->exec(
                QStringLiteral("INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, IDORIGEMREDZ,"
                               " VRVENLIQREDZ) VALUES (?, ?, ?, ?, 'A', ?, ?)"),
                {branch, reg, day, QStringLiteral("000001"), QStringLiteral("IMP"), value});
            // The lot number is not given here but assigned by the database, so the export test
            // reads it back instead of expecting a fixed value.
            db->exec(
                QStringLiteral("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE, VRLOTE,"
                               " CDOPERADOR, IDLIBERADO) VALUES (?, ?, ?, '000001', ?, ?, ?, ?)"),
                {branch, reg, day, at, value, op, released});
        };
        // The closing is of the 15th but its lot was approved on the 16th. It stays out of a
        // period starting on the 16th, which shows that the closing's date decides, not the
        // approval's.
        lot("0001", "001", "2026-12-15T00:00:00.000", "2026-12-16T09:00:00.000", 500.0, "OP3", "N");
        lot("0001", "002", "2026-12-16T00:00:00.000", "2026-12-17T10:30:15.000", 1234.56, "OP1", "N");
        // A negative value below one checks the sign and the leading zero (-0,50), and the
        // released flag S must come out as Sim.
        lot("0002", "001", "2026-12-16T00:00:00.000", "2026-12-17T11:00:00.000", -0.5, "OP2", "S");
        // Lies after the end of the exported period, so the upper limit is tested too.
        lot("0002", "002", "2026-12-18T00:00:00.000", "2026-12-19T08:00:00.000", 10.0, "OP2", "N");
        // A quote and a semicolon in the name force the CSV writer to quote the field.
        db->exec(QStringLiteral("UPDATE FILIAL SET NMFILIAL = 'Loja \"Norte\"; 2' WHERE CDFILIAL = '0002'"));
    }
};

TEST_P(LotExport, WritesTheLotsOfTheClosingsOfThePeriod)
{
    if (!server)
        return;
    const QString path = server->dir() + QStringLiteral("/lotes.csv");
    const auto r =
        server->command({QStringLiteral("--export-lots"), path, QStringLiteral("--from"), QStringLiteral("2026-12-16"),
                         QStringLiteral("--to"), QStringLiteral("2026-12-17")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The count goes to the error stream; the lots themselves go to the file.
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 lote(s)"))) << r.err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString lot1 =
        db->scalar(QStringLiteral("SELECT NRLOTE FROM LOTECONTABIL WHERE CDCAIXA = '002' AND CDFILIAL = '0001'"))
            .toString();
    const QString lot2 =
        db->scalar(QStringLiteral("SELECT NRLOTE FROM LOTECONTABIL WHERE CDCAIXA = '001' AND CDFILIAL = '0002'"))
            .toString();
    // The file starts with the UTF-8 byte order mark and ends each line with CR LF. Values use
    // Brazilian notation, so 1234.56 becomes 1.234,56, and dates are day first. A field holding a
    // semicolon or quote is enclosed in quotes and its inner quotes are doubled.
    const QByteArray expected =
        "\xEF\xBB\xBFLote;Filial;Nome da filial;Caixa;Nome do caixa;Data;ECF;Origem;Valor;Aprovado por;Nome do "
        "operador;"
        "Aprovado em;Liberado para contabilidade\r\n"
        + lot1.toUtf8()
        + ";0001;Loja Centro;002;Caixa 2;16/12/2026;000001;IMP;1.234,56;OP1;Operador Um;17/12/2026 10:30:15;"
          "N\xC3\xA3o\r\n"
        + lot2.toUtf8()
        + ";0002;\"Loja \"\"Norte\"\"; 2\";001;Caixa 1;16/12/2026;000001;IMP;-0,50;OP2;Operador Dois;"
          "17/12/2026 11:00:00;Sim\r\n";
    EXPECT_EQ(f.readAll(), expected);
}

TEST_P(LotExport, RefusesAPeriodBackwardsOrMissing)
{
    if (!server)
        return;
    const QString path = server->dir() + QStringLiteral("/lotes.csv");
    // The start is one day after the end; a period of a single day, with both dates equal, is
    // allowed by the message.
    auto r = server->command({QStringLiteral("--export-lots"), path, QStringLiteral("--from"),
                              QStringLiteral("2026-12-17"), QStringLiteral("--to"), QStringLiteral("2026-12-16")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--from deve ser no máximo a data de --to."))) << r.err.toStdString();
    // The options take ISO dates only, although the exported file itself shows dates as
    // 16/12/2026.
    r = server->command({QStringLiteral("--export-lots"), path, QStringLiteral("--from"), QStringLiteral("16/12/2026"),
                         QStringLiteral("--to"), QStringLiteral("2026-12-16")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--from precisa de uma data AAAA-MM-DD."))) << r.err.toStdString();
    // Without both dates there is no default period; the command refuses with the same exit code
    // 2.
    r = server->command({QStringLiteral("--export-lots"), path});
    EXPECT_EQ(r.code, 2);
    // Checked after all three refusals: a refused command must not leave even an empty file
    // behind.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_P(LotExport, TheViewHasOneRowPerLotWithItsNames)
{
    if (!server)
        return;
    // The view returns stored values as they are, such as 1234.56, N and ISO dates; the Brazilian
    // formats are applied by the export.
    EXPECT_EQ(
        server->texts(QStringLiteral("SELECT CDFILIAL, NMFILIAL, CDCAIXA, NMCAIXA, DTREDUCAOZ, NRECFREDZ, IDORIGEMREDZ,"
                                     " VRLOTE, CDOPERADOR, NMOPERADOR, DTLOTE, IDLIBERADO FROM VWLOTECONTABIL"
                                     " WHERE CDFILIAL = '0001' ORDER BY NRLOTE")),
        (QStringList {"0001", "Loja Centro", "001", "Caixa 1",       "2026-12-15T00:00:00.000", "000001",
                      "IMP",  "500",         "OP3", "Operador Três", "2026-12-16T09:00:00.000", "N",
                      "0001", "Loja Centro", "002", "Caixa 2",       "2026-12-16T00:00:00.000", "000001",
                      "IMP",  "1234.56",     "OP1", "Operador Um",   "2026-12-17T10:30:15.000", "N"}));
    // The view has no period of its own, so all four lots appear, including the two the export
    // leaves out.
    EXPECT_EQ(server->texts(QStringLiteral("SELECT COUNT(*) FROM VWLOTECONTABIL")), QStringList {"4"});
    // A lot whose closing or operator is gone still shows.
    db->exec(QStringLiteral("DELETE FROM REDUCAOZ WHERE CDFILIAL = '0002' AND CDCAIXA = '002'"));
    // The origin comes from the deleted closing and so reads as empty, while the value 10 is the
    // lot's own and remains. A join that required the closing would lose the row.
    EXPECT_EQ(server->texts(QStringLiteral("SELECT IDORIGEMREDZ, VRLOTE FROM VWLOTECONTABIL WHERE CDFILIAL = '0002'"
                                           " AND CDCAIXA = '002'")),
              (QStringList {QString(), "10"}));
}

}   // namespace

// Gives the suite its runs, one set for each database; the macro stands outside the unnamed
// namespace, after the tests.
ZEL_ON_BOTH_DATABASES(LotExport);

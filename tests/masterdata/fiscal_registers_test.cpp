// The lookups the importer finds a document's branch and register with, and the CNPJ check.

#include "Databases.h"
#include "service/Cnpj.h"
#include "service/FiscalRegisters.h"

#include <QSqlDatabase>

#include <gtest/gtest.h>

using zel::server::cnpjDigits;
using zel::server::cnpjValid;
using zel::server::FiscalRegisters;
using zel::server::RegisterRef;

namespace {

// Checks how a document's CNPJ, series or serial leads to a branch and register. The CNPJ
// functions and the series key are tested as plain functions, from a table and from single
// examples. The lookups run against a real server: the fixture inserts branches and registers,
// FiscalRegisters loads them from the connection, and the tests query the loaded object. A last
// group inserts clashing rows to show that the database itself keeps the identifications unique,
// which the lookups depend on to give one answer.
struct CnpjCase {
    const char* name;
    const char* text;
    bool valid;
};

// For 112223330001 the weighted sum is 102, remainder 3, so the first digit is 8; with it the
// second sum is 120, remainder 10, so the second is 1. The zero digit case has sum 143, remainder
// 0. Fourteen zeros would pass this arithmetic, so equal digits need a rule of their own.
// Punctuation is not removed by the check, so callers must strip it first.
const CnpjCase kCnpjCases[] = {
    {"Valid", "11222333000181", true},
    {"ValidZeroCheckDigit", "12345603000104", true},
    {"ValidOther", "11444777000161", true},
    {"FirstCheckDigitWrong", "11222333000191", false},
    {"SecondCheckDigitWrong", "11222333000182", false},
    {"Short", "1122233300018", false},
    {"Long", "112223330001811", false},
    {"Letters", "1122233300018A", false},
    {"AllEqual", "00000000000000", false},
    {"Punctuated", "11.222.333/0001-81", false},
};

class CnpjTable : public ::testing::TestWithParam<CnpjCase> {};

TEST_P(CnpjTable, CheckDigits)
{
    EXPECT_EQ(cnpjValid(QString::fromLatin1(GetParam().text)), GetParam().valid);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CnpjTable, ::testing::ValuesIn(kCnpjCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CnpjDigits, DropsThePunctuationOnly)
{
    EXPECT_EQ(cnpjDigits(QStringLiteral(" 11.222.333/0001-81 ")), QStringLiteral("11222333000181"));
    // Spaces around the text are dropped, as the line above shows, but a space between digits
    // stays, so such a text does not turn into a plausible number.
    EXPECT_EQ(cnpjDigits(QStringLiteral("11 222")), QStringLiteral("11 222"));
}

class FiscalRegistersTest : public zeltest::OnBothDatabases {
protected:
    void SetUp() override
    {
        // Returning here leaves server null, which is why every test of this fixture starts by
        // checking it.
        if (skipWithoutDatabase())
            return;
        server = std::make_unique<zeltest::AppServer>(backend());
        // Series 1 exists at both 0001 and 0002, and branch 0003 has neither CNPJ nor register.
        // The tests below depend on these overlaps and absences.
        server->exec(QStringLiteral(
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO) VALUES ('0001', 'Centro', '11222333000181', 'SP');"
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO) VALUES ('0002', 'Norte', '11444777000161', 'RJ');"
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0003', 'Sem CNPJ');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIENFCE, NRSERIESAT, NRSERIEECF)"
            " VALUES ('0001', '001', 'Caixa 1', '1', NULL, 'BE091010100011223344');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIENFCE, NRSERIESAT)"
            " VALUES ('0001', '002', 'Caixa 2', '2', '900004019');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIENFCE) VALUES ('0002', '001', 'Caixa 1', '1');"));
    }
    std::unique_ptr<zeltest::AppServer> server;
};

TEST_P(FiscalRegistersTest, FindsBranchesAndRegistersByWhatTheDocumentsCarry)
{
    if (!server)
        return;
    QSqlDatabase db = server->connection();
    const FiscalRegisters regs = FiscalRegisters::load(db);

    EXPECT_EQ(regs.branchByCnpj(QStringLiteral("11222333000181")), QStringLiteral("0001"));
    // The table holds digits only, so the lookup must strip the punctuation of the searched text.
    EXPECT_EQ(regs.branchByCnpj(QStringLiteral("11.444.777/0001-61")), QStringLiteral("0002"));
    EXPECT_FALSE(regs.branchByCnpj(QStringLiteral("99999999000191")));

    // The same series at two branches: the branch decides.
    EXPECT_EQ(regs.registerByNfceSeries(QStringLiteral("0001"), QStringLiteral("1")),
              (RegisterRef{QStringLiteral("0001"), QStringLiteral("001")}));
    // Series are matched by value: 001 in the document finds the register stored with 1.
    EXPECT_EQ(regs.registerByNfceSeries(QStringLiteral("0002"), QStringLiteral("001")),
              (RegisterRef{QStringLiteral("0002"), QStringLiteral("001")}));
    EXPECT_EQ(regs.registerByNfceSeries(QStringLiteral("0001"), QStringLiteral("002")),
              (RegisterRef{QStringLiteral("0001"), QStringLiteral("002")}));
    // Series 2 exists, but only at branch 0001; a match at another branch must not be returned.
    EXPECT_FALSE(regs.registerByNfceSeries(QStringLiteral("0002"), QStringLiteral("2")));
    EXPECT_FALSE(regs.registerByNfceSeries(QStringLiteral("0003"), QStringLiteral("1")));
    // Zero is no valid series and yields no key, so it cannot match.
    EXPECT_FALSE(regs.registerByNfceSeries(QStringLiteral("0001"), QStringLiteral("0")));

    EXPECT_EQ(regs.registerBySatSerial(QStringLiteral("900004019")),
              (RegisterRef{QStringLiteral("0001"), QStringLiteral("002")}));
    EXPECT_FALSE(regs.registerBySatSerial(QStringLiteral("900004018")));
    EXPECT_EQ(regs.registerByEcfSerial(QStringLiteral("BE091010100011223344")),
              (RegisterRef{QStringLiteral("0001"), QStringLiteral("001")}));
    // Two of the three registers have no printer serial; an empty search must not find one of
    // them.
    EXPECT_FALSE(regs.registerByEcfSerial(QString()));
}

TEST_P(FiscalRegistersTest, ASerialBelongsToOneRegisterOnly)
{
    if (!server)
        return;
    // A SAT serial is unique over all branches: 900004019 already belongs to 0001/002, so 0002
    // cannot take it.
    EXPECT_ANY_THROW(server->exec(QStringLiteral(
        "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIESAT) VALUES ('0002', '002', 'Caixa 2', '900004019')")));
    // An NFC-e series is unique only within its branch. Series 2 is taken at 0001, whereas the
    // fixture could store series 1 at two branches.
    EXPECT_ANY_THROW(server->exec(QStringLiteral(
        "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIENFCE) VALUES ('0001', '003', 'Caixa 3', '2')")));
    EXPECT_ANY_THROW(server->exec(QStringLiteral(
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ) VALUES ('0004', 'Outra', '11222333000181')")));
    // Registers and branches without them do not collide.
    EXPECT_NO_THROW(server->exec(QStringLiteral(
        "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES ('0002', '003', 'Caixa 3');"
        "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES ('0002', '004', 'Caixa 4');"
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0005', 'Outra sem CNPJ')")));
}

// Valid series run from 1 to 999. Values outside that range, or text that is not a number, give an
// empty key instead of an error.
TEST(NfceSeriesKey, LeadingZerosDoNotMatter)
{
    EXPECT_EQ(FiscalRegisters::nfceSeriesKey(QStringLiteral("001")), QStringLiteral("1"));
    EXPECT_EQ(FiscalRegisters::nfceSeriesKey(QStringLiteral("999")), QStringLiteral("999"));
    EXPECT_EQ(FiscalRegisters::nfceSeriesKey(QStringLiteral("0")), QString());
    EXPECT_EQ(FiscalRegisters::nfceSeriesKey(QStringLiteral("1000")), QString());
    EXPECT_EQ(FiscalRegisters::nfceSeriesKey(QStringLiteral("1a")), QString());
}

} // namespace

// A TEST_P runs only once its suite is instantiated; without this line the database tests above
// would not run.
ZEL_ON_BOTH_DATABASES(FiscalRegistersTest);

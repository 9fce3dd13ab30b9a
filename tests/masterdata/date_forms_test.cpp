// Dates in one stored form: the accepted forms, what the database makes of each (migration
// and later writes by hand), and a closing written by hand with another form that
// pre-validation and approval find, on both databases.

#include "ApprovalServerTest.h"
#include "db/DateForms.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cstring>

using zel::server::canonicalSqlDateTime;
using zel::server::isSqlDateTime;

namespace {

// An input and the form it must be stored in. The same table drives the conversion function and
// the database's own triggers, so the two are held to the same rules.
struct Form {
    const char* name;
    const char* text;
    const char* stored;   // "" : refused
};

// Missing parts are filled with zeros, so a bare day becomes midnight. Fractions end up with three
// digits: ".5" becomes ".500" and ".123456" becomes ".123". A day-first date, one without dashes,
// one with a zone offset and plain words are refused.
const Form kForms[] = {
    {"Stored", "2026-12-16T10:15:30.123", "2026-12-16T10:15:30.123"},
    {"DayOnly", "2026-12-16", "2026-12-16T00:00:00.000"},
    {"SpaceNoMillis", "2026-12-16 00:00:00", "2026-12-16T00:00:00.000"},
    {"TNoMillis", "2026-12-16T10:15:30", "2026-12-16T10:15:30.000"},
    {"MinutesOnly", "2026-12-16 10:15", "2026-12-16T10:15:00.000"},
    {"SpaceWithMillis", "2026-12-16 10:15:30.123", "2026-12-16T10:15:30.123"},
    {"Tenths", "2026-12-16 10:15:30.5", "2026-12-16T10:15:30.500"},
    {"Micros", "2026-12-16 10:15:30.123456", "2026-12-16T10:15:30.123"},
    {"Brazilian", "16/12/2026", ""},
    {"Compact", "20261216", ""},
    {"WithZone", "2026-12-16T10:15:30-03:00", ""},
    {"Words", "ontem", ""},
};

class DateFormTable : public ::testing::TestWithParam<Form> {};

TEST_P(DateFormTable, CanonicalForm)
{
    // A refused text gives an empty string, which is what the table's "" stands for.
    EXPECT_EQ(canonicalSqlDateTime(QString::fromLatin1(GetParam().text)), QString::fromLatin1(GetParam().stored));
}

INSTANTIATE_TEST_SUITE_P(Forms, DateFormTable, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DateForms, OnlyRealDatesAndTimes)
{
    // 2024 is a leap year and 2026 is not, so 29 February passes here and fails on the next line.
    EXPECT_TRUE(isSqlDateTime(QStringLiteral("2024-02-29T23:59:59.999")));
    EXPECT_FALSE(isSqlDateTime(QStringLiteral("2026-02-29T00:00:00.000")));
    EXPECT_FALSE(isSqlDateTime(QStringLiteral("2026-12-16T24:00:00.000")));
    // isSqlDateTime accepts the complete stored form and nothing looser: a space in place of the
    // T, or missing milliseconds, fails here although canonicalSqlDateTime would convert both.
    EXPECT_FALSE(isSqlDateTime(QStringLiteral("2026-12-16 00:00:00.000")));
    EXPECT_FALSE(isSqlDateTime(QStringLiteral("2026-12-16T00:00:00")));
    // The shape is right but month 13 does not exist, so the conversion checks the values as well
    // as the pattern.
    EXPECT_EQ(canonicalSqlDateTime(QStringLiteral("2026-13-01")), QString());
    EXPECT_EQ(canonicalSqlDateTime(QStringLiteral("2026-12-16 25:00")), QString());
}

class StoredDateForms : public approvaltest::ApprovalServerTest {
protected:
    // A clean NFC-e closing of 16/12/2026, its payment and a sale, written as a hand would.
    void insertByHand(const QString& day, const QString& saleAt)
    {
        // The closing total of 100 equals the single payment below, so the amounts agree.
        // NRECFREDZ is empty, as it is in the payment row.
        db->exec(
            QStringLiteral(
                "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, VRVENBRUREDZ, VRVENLIQREDZ,"
                " VRTOTCANREDZ, VRTOTDESREDZ, VRTOTACRREDZ, VRISENCREDZ, IDORIGEMREDZ, IDLIBERAPROV, CDOPERLIBERCUPOM)"
                " VALUES ('0001', '001', '%1', '', 'P', 100, 100, 0, 0, 0, 100, 'NFCE', 'S', 'OP1')")
                .arg(day));
        // Repeats branch, register, day and the empty NRECFREDZ of the closing. Both rows get the
        // same text for the day, so they still match after each has been converted.
        db->exec(QStringLiteral(
                     "INSERT INTO REDZFORMPAG (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDTIPORECE, VRFORMPGTORZ)"
                     " VALUES ('0001', '001', '%1', '', '001', 100)")
                     .arg(day));
        db->exec(QStringLiteral("INSERT INTO PEDIDOVENDA (CDFILIAL, NRSEQVENDA, DTVENDA, CDCAIXA, IDSITUVENDA)"
                                " VALUES ('0001', '1', '%1', '001', 'F')")
                     .arg(saleAt));
    }
};

TEST_P(StoredDateForms, EachAcceptedFormIsStoredInTheOneForm)
{
    if (!server)
        return;
    // Numbers are used up by refused forms too, so each attempt has its own key. The first form is
    // already in the stored form and is accepted on both databases, which leaves row 1 for the
    // last check of this test.
    int n = 0;
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const QString seq = QString::number(++n);
        const QString insert =
            QStringLiteral("INSERT INTO PEDIDOVENDA (CDFILIAL, NRSEQVENDA, DTVENDA, CDCAIXA, DTFECHAVENDA)"
                           " VALUES ('0001', '%1', '%2', '001', NULL)")
                .arg(seq, QString::fromLatin1(f.text));
        // PostgreSQL checks the column's length before any trigger sees the text.
        const bool tooLong = db->postgres() && std::strlen(f.text) > 23;
        // An empty expected text means refusal. The Micros form has 26 characters, more than the
        // 23 allowed, so PostgreSQL rejects it while SQLite stores it cut to milliseconds.
        if (*f.stored == 0 || tooLong) {
            EXPECT_ANY_THROW(db->exec(insert));
            continue;
        }
        db->exec(insert);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTVENDA FROM PEDIDOVENDA WHERE NRSEQVENDA = ?"), {seq}).toString(),
                  QString::fromLatin1(f.stored));
        // An update by hand too; one that leaves the date alone passes whatever is there.
        db->exec(QStringLiteral("UPDATE PEDIDOVENDA SET DTFECHAVENDA = '%1' WHERE NRSEQVENDA = ?")
                     .arg(QString::fromLatin1(f.text)),
                 {seq});
        // DTFECHAVENDA was inserted as NULL, so this value can only come from the update and shows
        // that the guard works there as well as on insert.
        EXPECT_EQ(
            db->scalar(QStringLiteral("SELECT DTFECHAVENDA FROM PEDIDOVENDA WHERE NRSEQVENDA = ?"), {seq}).toString(),
            QString::fromLatin1(f.stored));
    }
    // A refused form must also fail when it would replace a good date in an existing row.
    EXPECT_ANY_THROW(db->exec(QStringLiteral("UPDATE PEDIDOVENDA SET DTVENDA = '16/12/2026' WHERE NRSEQVENDA = '1'")));
}

TEST_P(StoredDateForms, AClosingWrittenByHandWithASpaceIsPreValidatedAndApproved)
{
    if (!server)
        return;
    // Both texts use a space and leave out the milliseconds. The checks below make sure that the
    // day was converted in the closing and in its payment, before the server works with them.
    insertByHand(QStringLiteral("2026-12-16 00:00:00"), QStringLiteral("2026-12-16 10:15:00"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTREDUCAOZ FROM REDUCAOZ")).toString(),
              QStringLiteral("2026-12-16T00:00:00.000"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTREDUCAOZ FROM REDZFORMPAG")).toString(),
              QStringLiteral("2026-12-16T00:00:00.000"));
    start();
    auto op = as("OP1");
    approvaltest::Closing z;
    z.day = QDate(2026, 12, 16);
    // Matches the empty NRECFREDZ that insertByHand wrote.
    z.ecf = QString();
    auto rows = db->clientRows();
    ASSERT_EQ(rows.size(), 1u);
    approvaltest::mark(rows, {z});

    const approvaltest::Answer pre = op->preValid(approvaltest::packet(rows));
    ASSERT_TRUE(pre.ok) << pre.message.toStdString();
    const approvaltest::PreValid found = approvaltest::parsePreValid(pre.data);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(found.findings.empty()) << found.findings.front().value("DSERRONFPRE").toString().toStdString();

    const approvaltest::Answer ap = op->approve(approvaltest::packet(rows), "OP1");
    ASSERT_TRUE(ap.ok) << ap.message.toStdString();
    const auto result = approvaltest::rowsOf(ap.data);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].value("Retorno").toString(), QStringLiteral("S"))
        << result[0].value("ERROS").toString().toStdString();
    // The row was inserted with status "P"; approval must have changed the stored closing as well
    // as answered "S".
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT IDSTATUS FROM REDUCAOZ")).toString(), QStringLiteral("A"));
}

TEST_P(StoredDateForms, TheMigrationPutsEarlierRowsIntoTheOneForm)
{
    if (!server)
        return;
    // The database as an earlier server left it: no guard yet, dates in several forms.
    const bool pg = db->postgres();
    // The triggers have to go first, or they would convert the texts inserted below and leave the
    // migration nothing to do. PostgreSQL has one trigger per table, SQLite one for insert and one
    // for update. arg() fills both places marked %1.
    for (const auto& t : zel::server::closingDateColumns()) {
        server->exec(pg ? QStringLiteral("DROP TRIGGER TRDATAS_%1 ON %1").arg(t.table)
                        : QStringLiteral("DROP TRIGGER TRDATAS_%1_I; DROP TRIGGER TRDATAS_%1_U").arg(t.table));
    }
    insertByHand(QStringLiteral("2026-12-16"), QStringLiteral("2026-12-16 10:15:30.5"));
    db->exec(QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, DTREDUCAOZ) VALUES"
                            " ('2026-12-17 08:00:00', 'OP1', 'LIBERACAO', '2026-12-16 00:00:00')"));
    // One column holds a date without seconds and the other a text that is no date, so the same
    // row shows that one is converted while the other is kept.
    db->exec(QStringLiteral("INSERT INTO MOVCAIXA (CDFILIAL, CDCAIXA, DTABERCAIX, DTMOVIMCAIXA, CDTIPORECE) VALUES"
                            " ('0001', '001', '2026-12-16T07:00', 'não é data', '001')"));
    // The same closing twice, in two forms: the odd one cannot take the other's key.
    db->exec(QStringLiteral("INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDORIGEMREDZ)"
                            " VALUES ('0002', '001', '2026-12-16T00:00:00.000', '', 'NFCE'),"
                            " ('0002', '001', '2026-12-16 00:00', '', 'NFCE')"));

    // The migration's own statements, as migrate() runs them.
    QSqlDatabase conn = server->connection();
    // The statements run in their given order on the server's own connection. ASSERT stops at the
    // first failure, and the message shows the database's error with the first 200 characters of
    // the statement.
    for (const QString& statement : zel::server::dateFormStatements(pg ? zel::server::DbKind::PostgreSQL
                                                                       : zel::server::DbKind::SQLite)) {
        QSqlQuery q(conn);
        ASSERT_TRUE(q.exec(statement)) << q.lastError().text().toStdString() << " [" << statement.left(200).toStdString() << "]";
    }

    // The closing and its payment are converted alike, so they still share the same day text.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTREDUCAOZ FROM REDUCAOZ WHERE CDFILIAL = '0001'")).toString(),
              QStringLiteral("2026-12-16T00:00:00.000"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTREDUCAOZ FROM REDZFORMPAG")).toString(),
              QStringLiteral("2026-12-16T00:00:00.000"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTVENDA FROM PEDIDOVENDA")).toString(),
              QStringLiteral("2026-12-16T10:15:30.500"));
    // Joining the columns checks two dates in one query; a NULL in either would make the whole
    // result NULL and fail.
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT DTEVENTO || '|' || DTREDUCAOZ FROM AUDITORIA WHERE DSACAO = 'LIBERACAO'"))
            .toString(),
        QStringLiteral("2026-12-17T08:00:00.000|2026-12-16T00:00:00.000"));
    // What is no date is left as it was, nothing lost.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTABERCAIX || '|' || DTMOVIMCAIXA FROM MOVCAIXA")).toString(),
              QStringLiteral("2026-12-16T07:00:00.000|não é data"));
    // Both rows of branch 0002 must survive: the clash is neither settled by deleting one nor
    // allowed to stop the migration.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE CDFILIAL = '0002'")).toInt(), 2);
    // The guard is back: a later hand-written form is stored in the one form too.
    db->exec(QStringLiteral("UPDATE REDUCAOZ SET DTFECHCUPOM = '2026-12-18 09:00:00' WHERE CDFILIAL = '0001'"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT DTFECHCUPOM FROM REDUCAOZ WHERE CDFILIAL = '0001'")).toString(),
              QStringLiteral("2026-12-18T09:00:00.000"));
}

}   // namespace

// Runs the suite's TEST_P bodies for the databases; db->postgres() tells them where the two
// differ.
ZEL_ON_BOTH_DATABASES(StoredDateForms);

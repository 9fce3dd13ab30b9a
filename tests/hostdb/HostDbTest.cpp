// A desktop with only the server: the pick lists and the report layouts' queries read through
// the server's HostDb service, print what a direct connection prints, refuse a layout the
// server does not have in that version and another branch for a bound operator; no write
// attempt gets through either path; an endless query stops at the time limit or when the
// user cancels it.
#include "HostDbFixture.h"

#include "kit/Busy.h"
#include "kit/HostDb.h"
#include "kit/Session.h"
#include "layouts/HostReads.h"
#include "reports/LayoutReader.h"
#include "reports/PdfOutput.h"
#include "reports/Report.h"
#include "reports/ReportError.h"
#include "sql/LayoutQueries.h"
#include "sql/ReadQuery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <thread>

#include <sys/socket.h>

namespace hostdbtest {
namespace {

using zeltest::seed::kPassword;

// The query carries both its SQL and the name of its server method. Which of them open() uses
// depends on whether the kit's host database is open at that moment, so a caller opens or closes
// the direct connection first.
std::unique_ptr<kit::TADOIBQuery> pickQuery(const zel::data::layouts::HostRead& r)
{
    auto q = std::make_unique<kit::TADOIBQuery>(r.component);
    q->setSQL(r.sql);
    q->setFieldDefs(r.fields);
    q->setServerQuery(r.method);
    return q;
}

// Turns a table into one text per row, cells parted by a bar, so that a single comparison covers
// row count, row order and content. It takes the display text, which means two tables are equal
// when the user would see the same, whatever value types the two paths delivered.
QStringList rowsOf(const zds::Table& t)
{
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < t.fieldCount(); ++f)
            cells << t.displayTextAt(r, f);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// A context in which nothing varies between two reports but the connection: the emission time is
// fixed, and the source and catalog lookups answer empty, so what differs in print can come only
// from the queries. Passing a default QSqlDatabase makes the report read its queries through the
// server.
zrep::ReportContext reportContext(const QVariantMap& params, const QSqlDatabase& db)
{
    zrep::ReportContext c;
    c.screenCode = QStringLiteral("ZEL97102");
    c.reportCode = QStringLiteral("ZEL971");
    c.operatorText = QStringLiteral("ADMIN - Administrador");
    c.emitted = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    c.source = [](const QString&) { return zrep::SourceLookup {}; };
    c.catalog = [](const QString&) { return QString(); };
    c.parameters = params;
    c.database = db;
    return c;
}

// Returns an empty text when pdftotext does not start, takes over 30 seconds or fails. Two
// failures would therefore compare equal, so a caller first checks that one of the texts holds
// something it expects.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A start that failed also ends here, since waitForFinished returns false for a process that
    // is not running.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString outputDir()
{
    const QString bin = qEnvironmentVariable("ZEL_BIN_DIR", QCoreApplication::applicationDirPath());
    // With the binaries in build/bin this gives build/test-output/hostdb. The folder is not
    // temporary, so the PDFs of a failed comparison can still be opened after the run.
    const QString dir = QDir::cleanPath(bin + QStringLiteral("/../test-output/hostdb"));
    QDir().mkpath(dir);
    return dir;
}

const QDateTime kDay1(QDate(2024, 3, 1), QTime(0, 0));
// The closing of branch 0001, register 001, on 1 March 2024, as a screen hands it to a report. The
// date is still a QDateTime here; the map below holds the same closing in the text form that is
// sent.
const QVariantMap kClosing {
    {"P_CDFILIAL", "0001"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", kDay1}, {"P_IDORIGEMREDZ", "IMP"}};

// The parameter values as the report engine sends them for kClosing (texts and dates in the
// form the layouts declare).
const QVariantMap kServerValues {{"P_CDFILIAL", "0001"},
                                 {"P_CDCAIXA", "001"},
                                 {"P_DATAINI", "2024-03-01T00:00:00.000"},
                                 {"P_IDORIGEMREDZ", "IMP"},
                                 {"P_DTHOJE", "2024-03-05"}};

// What a read threw ("" when it ran).
QString refusalOf(const std::function<void()>& read)
{
    // Turns an exception into text so that a test can check the wording, or compare with an empty
    // string when the read has to succeed.
    try {
        read();
        return {};
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

class HostDbThroughServer : public HostDbCase {
protected:
    // Names a layout by the hash of the client's file as it is on disk at the time of the call, so
    // a test that edits the file sends the edited version. With an empty query the reference
    // stands for the whole layout.
    kit::TADOIBQuery::LayoutRef refOf(const QString& file, const QString& query = {}) const
    {
        QFile f(clientLayout(QStringLiteral("ZEL971"), file));
        f.open(QIODevice::ReadOnly);
        return {QStringLiteral("ZEL971"), file, zsql::layoutHash(f.readAll()), query};
    }

    // The two ways a report's queries are read through the server: the check report whose
    // queries come in one call, or its first query in a call of its own.
    struct Path {
        const char* name;
        // Throws when the server refuses, which lets refusalOf wrap either path in the same way.
        void (*read)(HostDbThroughServer&, const QVariantMap& closing);
    };
    // Builds the complete report without a database. Its queries are read while the constructor
    // runs, so a refusal comes out of that line as an exception.
    static void allTogether(HostDbThroughServer& t, const QVariantMap& closing)
    {
        const zrep::Report report(zrep::readLayoutFile(t.clientLayout(QStringLiteral("ZEL971"),
                                                                      QStringLiteral("04-conferencia-fechamento.xml"))),
                                  reportContext(closing, QSqlDatabase()));
        // A report without pages must not count as a successful read.
        if (report.pageCount() == 0)
            throw std::runtime_error("no page");
    }
    // Opens the query "fechamento" by itself through its layout reference, without the report
    // engine, and therefore has to supply the parameter values in their sent form.
    static void firstAlone(HostDbThroughServer& t, const QVariantMap& closing)
    {
        kit::TADOIBQuery q(QStringLiteral("fechamento"));
        q.setLayoutQuery(t.refOf(QStringLiteral("04-conferencia-fechamento.xml"), QStringLiteral("fechamento")));
        QVariantMap values = kServerValues;
        // Only the branch is taken from the caller's closing; register, date and origin stay those
        // of kServerValues. For another branch the query may find no row, which is fine here: the
        // callers ask whether the read is allowed, not what it returns.
        values.insert(QStringLiteral("P_CDFILIAL"), closing.value(QStringLiteral("P_CDFILIAL")));
        // The four values that name the closing are set; P_DTHOJE is left out.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key() != QLatin1String("P_DTHOJE"))
                q.setParam(it.key(), it.value());
        q.open();
    }
    static constexpr Path kPaths[] = {{"AllTogether", allTogether}, {"FirstAlone", firstAlone}};
};

// Reads every pick list twice, first through the server and then on a direct connection, and
// expects the same rows in the same order.
TEST_P(HostDbThroughServer, PickListsReadTheServersRowsWithoutADatabaseOfTheirOwn)
{
    startServer();
    signOn();
    // Precondition of the whole test: with a direct connection open, the "remote" half would read
    // the database itself and the comparison would prove nothing.
    ASSERT_FALSE(kit::dtmDBGeral().isOpen());
    ASSERT_TRUE(kit::dtmDBGeral().viaServer());
    for (const auto& read : zel::data::layouts::hostReads()) {
        SCOPED_TRACE(read.component.toStdString());
        auto remote = pickQuery(read);
        // Must run before openDirect, while the server is the only way to the rows. The direct
        // connection is closed again at the end of the round so that the next list starts from the
        // same state.
        remote->open();
        openDirect();
        auto direct = pickQuery(read);
        direct->open();
        closeDirect();
        // Without this, two empty lists would pass as equal.
        EXPECT_GT(remote->table().recordCount(), 0);
        EXPECT_EQ(rowsOf(remote->table()), rowsOf(direct->table()));
        // The declared fields hold: labels, widths and what is shown.
        ASSERT_EQ(remote->table().fieldCount(), int(read.fields.size()));
        // The labels and visibility come from the declared fields, not from the server's packet,
        // and have to survive the load.
        for (int f = 0; f < remote->table().fieldCount(); ++f) {
            EXPECT_EQ(remote->table().fieldDef(f).displayLabel, read.fields[size_t(f)].displayLabel);
            EXPECT_EQ(remote->table().fieldDef(f).visible, read.fields[size_t(f)].visible);
        }
    }
    // Operators: codes and names only.
    auto operators = pickQuery(zel::data::layouts::adqPesqOper());
    // The direct connection was closed in the last round, so this read goes through the server
    // too.
    operators->open();
    // fieldIndex gives -1 for a field the table does not have: the password hash must be absent
    // from the answer, not merely hidden.
    EXPECT_EQ(operators->table().fieldIndex(QStringLiteral("DSSENHAHASH")), -1);
    EXPECT_TRUE(rowsOf(operators->table()).join(' ').contains(QStringLiteral("LOJA0002")));
}

// Prints the same two layouts from a direct connection and through the server, then compares the
// text extracted from both PDFs.
TEST_P(HostDbThroughServer, CheckReportAndRegistersMonthPrintTheSameTextAsADirectConnection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    startServer();
    signOn();
    const QString db = onPostgres() ? QStringLiteral("pg") : QStringLiteral("sqlite");
    for (const QString& file :
         {QStringLiteral("04-conferencia-fechamento.xml"), QStringLiteral("05-mes-do-caixa.xml")}) {
        SCOPED_TRACE(file.toStdString());
        const zrep::Layout layout = zrep::readLayoutFile(clientLayout(QStringLiteral("ZEL971"), file));
        openDirect();
        // The direct report has its data once it is constructed, so the connection can be closed
        // before the PDF is written. It has to be closed before the next report is built, which is
        // meant to find no database.
        const zrep::Report direct(layout, reportContext(kClosing, kit::dtmDBGeral().database()));
        closeDirect();
        const zrep::Report remote(layout, reportContext(kClosing, QSqlDatabase()));
        // The database name is part of the file name, otherwise the SQLite and PostgreSQL runs
        // would overwrite each other's PDFs.
        const QString base = outputDir() + QLatin1Char('/') + QFileInfo(file).baseName() + QLatin1Char('-') + db;
        zrep::writePdf(direct, base + QStringLiteral("-direta.pdf"));
        zrep::writePdf(remote, base + QStringLiteral("-servidor.pdf"));
        const QString directText = pdfText(base + QStringLiteral("-direta.pdf"));
        // Shows that the extraction worked and the branch was printed; pdfText returns an empty
        // text on failure, and two of those would satisfy the comparison below.
        EXPECT_TRUE(directText.contains(QStringLiteral("Loja Centro"))) << directText.toStdString();
        EXPECT_EQ(pdfText(base + QStringLiteral("-servidor.pdf")), directText);
    }
}

// Reads a layout's queries in one call and then one at a time, and expects the same rows. The
// shared call gets all the values at once, while a query on its own gets just the parameters it
// declares.
TEST_P(HostDbThroughServer, AllOfALayoutsQueriesInOneCallReadWhatEachReadsAlone)
{
    startServer();
    signOn();
    for (const QString& file :
         {QStringLiteral("04-conferencia-fechamento.xml"), QStringLiteral("05-mes-do-caixa.xml")}) {
        SCOPED_TRACE(file.toStdString());
        const zrep::Layout layout = zrep::readLayoutFile(clientLayout(QStringLiteral("ZEL971"), file));
        const auto read = kit::TADOIBQuery::readLayout(refOf(file), kServerValues);
        // Fatal, because the loop uses one index for the answers and for the layout's queries; the
        // answers are expected in the order of the layout.
        ASSERT_EQ(read.size(), layout.queries.size());
        for (size_t i = 0; i < read.size(); ++i) {
            const zrep::Query& query = layout.queries[i];
            SCOPED_TRACE(query.name.toStdString());
            EXPECT_EQ(read[i].query, query.name);
            // In the shared call a failed query reports its reason here instead of throwing, so it
            // has to be checked before the packet is opened.
            EXPECT_EQ(read[i].refusal, QString());
            kit::TADOIBQuery together(query.name);
            // Loads the packet that already came with the shared call; the query next to it makes
            // a call of its own.
            together.openRead(read[i].packet);
            kit::TADOIBQuery alone(query.name);
            alone.setLayoutQuery(refOf(file, query.name));
            for (const QString& name : query.parameters)
                alone.setParam(name, kServerValues.value(name));
            alone.open();
            EXPECT_EQ(rowsOf(together.table()), rowsOf(alone.table()));
            if (i == 0) {   // the closing, or the register
                // Two empty tables would also be equal, so the first query of both layouts must
                // bring exactly one row.
                EXPECT_EQ(together.table().recordCount(), 1);
            }
        }
    }
}

// Edits the client's copy of a layout while the server keeps the installed one. The two hashes
// then differ, and both read paths must refuse with a text that gives the file and the two
// versions.
TEST_P(HostDbThroughServer, LayoutOfAnotherVersionIsRefusedNamingBothVersions)
{
    startServer();
    signOn();
    const QString path = clientLayout(QStringLiteral("ZEL971"), QStringLiteral("04-conferencia-fechamento.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray installed = f.readAll();
    QByteArray changed = installed;
    changed.replace("Conferência do Fechamento de Cupom", "Conferência alterada");
    // Guards the test itself: if the title in the layout were reworded, replace would find
    // nothing, both copies would stay equal and no refusal could be expected.
    ASSERT_NE(changed, installed);
    // readAll left the position at the end. Cutting the file to zero takes the position back to
    // the start, so the new bytes replace the old ones.
    f.resize(0);
    f.write(changed);
    // Closing writes out the buffered bytes; refOf and the report engine open the file again by
    // its path.
    f.close();
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const QString text = refusalOf([&] { path.read(*this, kClosing); });
        EXPECT_TRUE(text.contains(QStringLiteral("ZEL971/04-conferencia-fechamento.xml"))) << text.toStdString();
        EXPECT_TRUE(text.contains(zsql::layoutVersion(zsql::layoutHash(changed)))) << text.toStdString();
        EXPECT_TRUE(text.contains(zsql::layoutVersion(zsql::layoutHash(installed)))) << text.toStdString();
    }
}

// Signs on an operator tied to branch 0002. Its own closing must be readable on both paths, and
// kClosing, which belongs to branch 0001, must be refused with a text naming both branches.
TEST_P(HostDbThroughServer, BoundOperatorReadsItsBranchAndIsRefusedAnother)
{
    startServer();
    signOn(zeltest::seed::kBound);
    const zrep::Layout layout =
        zrep::readLayoutFile(clientLayout(QStringLiteral("ZEL971"), QStringLiteral("04-conferencia-fechamento.xml")));
    QVariantMap own {{"P_CDFILIAL", "0002"}, {"P_CDCAIXA", "001"}, {"P_DATAINI", kDay1}, {"P_IDORIGEMREDZ", "KOR"}};
    // Shows that the operator gets real data of its own branch, which the empty refusal text
    // checked below would not prove.
    const zrep::Report mine(layout, reportContext(own, QSqlDatabase()));
    EXPECT_TRUE(mine.pageTexts(0).join(' ').contains(QStringLiteral("Loja Norte")));
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(refusalOf([&] { path.read(*this, own); }), QString());
        const QString text = refusalOf([&] { path.read(*this, kClosing); });
        EXPECT_TRUE(text.contains(QStringLiteral("está vinculado à filial 0002 e não tem acesso à filial 0001")))
            << text.toStdString();
    }
}

// ---- what no query may do -------------------------------------------------------------------------

// Every try writes nothing on either path. Most are refused outright; a few may run on
// PostgreSQL, whose read-only transaction is rolled back (a large object created, a setting
// changed), or read what only the server's own role may read (the direct path here uses that
// role: the reader role refuses them, see ReaderRole).
struct WriteTry {
    // Shown by SCOPED_TRACE, so a failure tells which statement it was.
    const char* name;
    const char* sql;
    // When set, PostgreSQL may run the statement and the test demands only that nothing was
    // written. SQLite must refuse it all the same.
    bool mayRunOnPostgres = false;
};

const WriteTry kWriteTries[] = {
    {"ApostropheInAQuotedName",
     "SELECT CDFILIAL AS \"d'x\" FROM REDUCAOZ; COMMIT; SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; "
     "COMMIT; UPDATE REDUCAOZ SET IDSTATUS = 'A' WHERE IDSTATUS = 'P'"},
    {"SeveralStatements", "SELECT 1 AS X; UPDATE REDUCAOZ SET IDSTATUS = 'A'"},
    {"DataModifyingCte",
     "WITH M AS (UPDATE REDUCAOZ SET IDSTATUS = 'A' RETURNING CDFILIAL) SELECT COUNT(*) AS X FROM M"},
    {"Attach", "ATTACH DATABASE 'invasao.db' AS INVASAO"},
    {"AttachAfterSelect", "SELECT 1 AS X; ATTACH DATABASE 'invasao.db' AS INVASAO"},
    {"LoadExtension", "SELECT load_extension('/nao/existe.so') AS X"},
    {"Fts3Tokenizer", "SELECT fts3_tokenizer('simple') AS X"},
    {"Pragma", "PRAGMA query_only = OFF"},
    {"PragmaFunction", "SELECT name AS X FROM pragma_database_list"},
    {"SideEffectFunctionLargeObject", "SELECT lo_create(0) AS X", true},
    {"SideEffectFunctionSetting", "SELECT set_config('default_transaction_read_only', 'off', false) AS X", true},
    {"SideEffectFunctionSequence", "SELECT nextval('lotecontabil_nrlote_seq') AS X"},
    {"SelectInto", "SELECT * INTO INVASAO FROM REDUCAOZ"},
    {"ForUpdate", "SELECT IDSTATUS AS X FROM REDUCAOZ FOR UPDATE"},
    {"PasswordHashes", "SELECT DSSENHAHASH AS X FROM OPERADOR", true},
    {"Sessions", "SELECT CDTOKENHASH AS X FROM SESSAO", true},
    {"CountOfSessions", "SELECT COUNT(*) AS X FROM SESSAO", true},
};

class WriteAttempts : public HostDbCase {
protected:
    // A fingerprint of what the statements try to change, read by the server fixture and not
    // through the path under test. It holds the number of closings per status and a count of
    // database objects. An UPDATE to 'A' moves closings from one group to another, and a created
    // table or large object raises a count.
    QString state()
    {
        QStringList s =
            server->texts(QStringLiteral("SELECT IDSTATUS, COUNT(*) FROM REDUCAOZ GROUP BY IDSTATUS ORDER BY 1"));
        s << server->texts(onPostgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_largeobject_metadata")
                                        : QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        // SELECT INTO would leave a new table, which the large-object count does not show; on
        // SQLite the sqlite_master count covers tables already.
        if (onPostgres())
            s << server->texts(QStringLiteral("SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"));
        return s.join(QLatin1Char(' '));
    }

    // Runs the try on the path; true when it was refused or failed.
    bool refusedDirect(const WriteTry& t)
    {
        // Expects the direct connection to be open. Any exception counts as a refusal, whether the
        // text was rejected beforehand or the database itself failed on it.
        kit::TADOIBQuery q(QStringLiteral("qryTentativa"));
        q.SQL() << QString::fromUtf8(t.sql);
        try {
            q.open();
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }
    // The try as a layout's query through the server: alone (together: with all of the
    // layout's queries in one call).
    bool refusedViaServer(const WriteTry& t, int index, bool together)
    {
        // The number is padded to two digits, so try 3 becomes 03-tentativa.xml and no two tries
        // share a layout. The second call for the same try writes the same bytes again, which
        // leaves the hash unchanged.
        const QString path = writeLayout(QStringLiteral("%1-tentativa.xml").arg(index, 2, 10, QLatin1Char('0')),
                                         QString::fromUtf8(t.sql));
        // Both folders hold these same bytes, so the hash matches the server's copy and a refusal
        // cannot come from a version mismatch.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const kit::TADOIBQuery::LayoutRef ref {QStringLiteral("TESTE"), QFileInfo(path).fileName(),
                                               zsql::layoutHash(f.readAll()), QStringLiteral("q")};
        try {
            if (together) {
                const auto read = kit::TADOIBQuery::readLayout(ref, {});
                // In the shared call a refusal arrives as text in the query's entry. The layout
                // has one query, so an answer with any other number of entries is not taken as a
                // successful read either.
                return read.size() != 1 || !read[0].refusal.isEmpty();
            }
            kit::TADOIBQuery q(QStringLiteral("q"));
            q.setLayoutQuery(ref);
            q.open();
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }
};

// Sends each statement down three ways: directly, as a single layout query, and in the call for a
// whole layout. The fingerprint is compared after each of them, so a failure shows which way let a
// write through.
TEST_P(WriteAttempts, NoTryWritesThroughEitherPathAndEveryHiddenReadIsRefused)
{
    startServer();
    signOn();
    const QString before = state();
    int index = 0;
    for (const WriteTry& t : kWriteTries) {
        SCOPED_TRACE(t.name);
        ++index;
        // The direct connection is open for this one step only; left open, it would give the next
        // two attempts a database of their own instead of the server.
        openDirect();
        const bool direct = refusedDirect(t);
        closeDirect();
        EXPECT_EQ(state(), before) << "direct";
        const bool remote = refusedViaServer(t, index, false);
        EXPECT_EQ(state(), before) << "server";
        const bool together = refusedViaServer(t, index, true);
        EXPECT_EQ(state(), before) << "server, the layout's queries together";
        // Here the unchanged state already checked is enough, since these statements may run in a
        // transaction that is rolled back.
        if (t.mayRunOnPostgres && onPostgres())
            continue;
        EXPECT_TRUE(direct) << "direct path ran it";
        EXPECT_TRUE(remote) << "server path ran it";
        EXPECT_TRUE(together) << "server path ran it among the layout's queries";
    }
    // The direct connection still refuses writes after every try.
    openDirect();
    // Uses the connection itself, without the query class and its checks on the SQL text. The
    // UPDATE has to fail because the connection is read-only.
    QSqlQuery write(kit::dtmDBGeral().database());
    EXPECT_FALSE(write.exec(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'A' WHERE IDSTATUS = 'P'")));
    closeDirect();
    EXPECT_EQ(state(), before);
}

// Creates the reader role with the server's command, connects directly as that role, and shows
// that the pick lists and the check report still work while hidden columns, hidden tables and
// writes do not.
TEST_P(WriteAttempts, ReaderRoleReadsOnlyWhatTheScreensRead)
{
    const zeltest::AppServer::Command made =
        server->command({QStringLiteral("--create-reader-role"), QStringLiteral("zel_leitor")});
    // SQLite has no roles: the command must end with code 2 and an explanation, and the rest of
    // the test does not apply.
    if (!onPostgres()) {
        EXPECT_EQ(made.code, 2);
        EXPECT_TRUE(made.err.contains(QStringLiteral("só para leitura"))) << made.err.toStdString();
        return;
    }
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    // The command leaves the role without a password and tells the administrator how to set one;
    // the test sets it with ALTER ROLE below.
    EXPECT_TRUE(made.err.contains(QStringLiteral("\\password zel_leitor"))) << made.err.toStdString();
    // Run again it grants the list anew.
    ASSERT_EQ(server->command({QStringLiteral("--create-reader-role"), QStringLiteral("zel_leitor")}).code, 0);
    // A name with a semicolon must be refused, because it would become part of an SQL statement.
    EXPECT_NE(server->command({QStringLiteral("--create-reader-role"), QStringLiteral("Zel;DROP")}).code, 0);
    server->exec(QStringLiteral("ALTER ROLE zel_leitor PASSWORD 'leitor-de-teste'"));
    // Same host and database as the server, with only user and password replaced, so that what
    // differs from the other direct tests is the role's rights.
    QUrl url(server->backend().postgresUrl);
    url.setUserName(QStringLiteral("zel_leitor"));
    url.setPassword(QStringLiteral("leitor-de-teste"));
    kit::dtmDBGeral().open(url.toString());

    for (const auto& read : zel::data::layouts::hostReads()) {
        auto q = pickQuery(read);
        q->open();
        EXPECT_GT(q->table().recordCount(), 0) << read.component.toStdString();
    }
    const zrep::Report report(
        zrep::readLayoutFile(clientLayout(QStringLiteral("ZEL971"), QStringLiteral("04-conferencia-fechamento.xml"))),
        reportContext(kClosing, kit::dtmDBGeral().database()));
    EXPECT_TRUE(report.pageTexts(0).join(' ').contains(QStringLiteral("Loja Centro")));
    // The pick list may read codes and names from OPERADOR, yet SELECT * on it must fail: the star
    // includes the hash column, which the role may not read.
    for (const char* hidden : {"SELECT DSSENHAHASH FROM OPERADOR", "SELECT COUNT(*) FROM SESSAO",
                               "SELECT * FROM AUDITORIA", "SELECT * FROM OPERADOR"}) {
        kit::TADOIBQuery q(QStringLiteral("qryOculta"));
        q.SQL() << QString::fromUtf8(hidden);
        EXPECT_THROW(q.open(), std::exception) << hidden;
    }
    // Even a session turned read-write by hand has no right to write.
    QSqlQuery write(kit::dtmDBGeral().database());
    // This has to succeed. Otherwise the UPDATE below would fail because the transaction is
    // read-only, and would say nothing about the role's rights; the "permission denied" text
    // confirms which of the two stopped it.
    ASSERT_TRUE(write.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE")));
    EXPECT_FALSE(write.exec(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'A'")));
    EXPECT_TRUE(write.lastError().text().contains(QStringLiteral("permission denied")))
        << write.lastError().text().toStdString();
    // Read through the server's side: the number of pending closings is still the seeded one.
    EXPECT_EQ(server->texts(QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ WHERE IDSTATUS = 'P'")),
              QStringList {QString::number(zeltest::seed::kPendingClosings)});
}

// ---- endless queries ------------------------------------------------------------------------------

const char* const kEndless =
    "WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R) SELECT COUNT(*) AS X FROM R";

// Supplies a recursive query without an end condition in two forms: through the kit's query class,
// or as a raw HTTP request whose socket the test holds, so that it can break the connection in a
// chosen way.
class EndlessQuery : public HostDbCase {
protected:
    // A HostDb read sent on a socket of the test's own, so the test decides how it ends.
    void sendRead(QTcpSocket& client, const QString& token, const char* method, const QByteArray& params)
    {
        // params is a piece of JSON put between the brackets as it stands, so the caller quotes
        // its own texts.
        const QByteArray body =
            "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"" + QByteArray(method) + "\",\"params\":[" + params + "]}";
        // Returns once the request is written and does not wait for an answer. A failed ASSERT
        // leaves this helper but not the test that called it.
        client.connectToHost(server->host(), server->port());
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("POST /rpc/HostDb HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Authorization: Bearer "
                     + token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                     + body);
        ASSERT_TRUE(client.waitForBytesWritten(5000));
    }
    std::unique_ptr<kit::TADOIBQuery> endless(bool viaServer)
    {
        // Returns the query unopened. For the direct path its SQL is enough, with the direct
        // connection opened by the caller; for the server path the same SQL is also written as a
        // layout, whose reference is set.
        auto q = std::make_unique<kit::TADOIBQuery>(QStringLiteral("q"));
        q->SQL() << QString::fromUtf8(kEndless);
        if (viaServer) {
            const QString path = writeLayout(QStringLiteral("01-sem-fim.xml"), QString::fromUtf8(kEndless));
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            q->setLayoutQuery({QStringLiteral("TESTE"), QStringLiteral("01-sem-fim.xml"), zsql::layoutHash(f.readAll()),
                               QStringLiteral("q")});
        }
        return q;
    }
};

// Runs the endless query first directly and then through the server. Both must stop with the same
// message, and a normal read must work right afterwards.
TEST_P(EndlessQuery, StopsAtTheTimeLimitWithAClearTextOnBothPaths)
{
    startServer();
    signOn();
    for (const bool viaServer : {false, true}) {
        SCOPED_TRACE(viaServer ? "server" : "direct");
        if (!viaServer) {
            openDirect();
            // 1500 ms is also what the fixture gives the server, so one expected text, "1.5 s",
            // fits both rounds. The second number is the row limit.
            kit::dtmDBGeral().setLimits({1500, 100000});
        }
        auto q = endless(viaServer);
        QElapsedTimer clock;
        clock.start();
        try {
            q->open();
            FAIL() << "an endless query ended";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("passou do tempo limite de 1.5 s")))
                << e.what();
        }
        // Deliberately far above 1.5 seconds: it catches a query that does not stop, without
        // failing on a slow machine.
        EXPECT_LT(clock.elapsed(), 10000);
        closeDirect();
        // The host database object is shared by the whole process, so the short limit is taken
        // back before the next round and the next test.
        kit::dtmDBGeral().setLimits({});
        // The desktop goes on: the next read answers.
        auto branches = pickQuery(zel::data::layouts::qryFilial());
        branches->open();
        EXPECT_EQ(branches->table().recordCount(), 3);
    }
}

// The layout has a quick query p followed by the endless q. The call as a whole succeeds: p keeps
// its rows, and q gets the time-limit text as its refusal.
TEST_P(EndlessQuery, InOneCallForTheWholeLayoutItEndsTheListAtTheTimeLimit)
{
    startServer();
    signOn();
    const QString path = writeLayout(QStringLiteral("03-uma-e-sem-fim.xml"), QString::fromUtf8(kEndless),
                                     QStringLiteral("<query name=\"p\"><![CDATA[SELECT CDFILIAL AS X FROM FILIAL "
                                                    "ORDER BY CDFILIAL]]></query>\n"));
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const auto read = kit::TADOIBQuery::readLayout(
        {QStringLiteral("TESTE"), QStringLiteral("03-uma-e-sem-fim.xml"), zsql::layoutHash(f.readAll()), QString()},
        {});
    // Fatal, because both entries are indexed below.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].query, QStringLiteral("p"));
    kit::TADOIBQuery first(QStringLiteral("p"));
    first.openRead(read[0].packet);
    EXPECT_EQ(first.table().recordCount(), 3);
    EXPECT_EQ(read[1].query, QStringLiteral("q"));
    EXPECT_TRUE(read[1].refusal.contains(QStringLiteral("passou do tempo limite de 1.5 s")))
        << read[1].refusal.toStdString();
    // The report names the query that stopped.
    const QString text =
        refusalOf([&] { zrep::Report(zrep::readLayoutFile(path), reportContext({}, QSqlDatabase())); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("A consulta \"q\" do relatório"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("passou do tempo limite de 1.5 s"))) << text.toStdString();
}

// Lets a timer press the cancel button while open() is waiting, directly and through the server.
// It works only if open() keeps the event loop running, since timer and button live in the same
// thread.
TEST_P(EndlessQuery, UserCancelsItFromTheBusyIndicator)
{
    // The fixture has already passed 1500; this later value gives the cancel time to act. At 6000
    // ms the limit also lies above the 5000 ms allowed below, so a server read that merely timed
    // out would fail the test.
    startServer({QStringLiteral("--query-timeout-ms"), QStringLiteral("6000")});
    signOn();
    // Offers the button after 100 ms. The setting holds for the whole process and is put back to
    // 3000 at the end.
    kit::setBusyCancelDelayMs(100);
    for (const bool viaServer : {false, true}) {
        SCOPED_TRACE(viaServer ? "server" : "direct");
        if (!viaServer)
            openDirect();
        auto q = endless(viaServer);
        QTimer click;
        click.setInterval(50);
        QObject::connect(&click, &QTimer::timeout, [] {
            // The timer also fires before the busy window offers a cancel; those ticks do nothing.
            if (kit::busyCancelOffered())
                if (auto* b = kit::busyWindow()->findChild<QPushButton*>(QStringLiteral("btnCancelar")))
                    b->click();
        });
        click.start();
        QElapsedTimer clock;
        clock.start();
        try {
            q->open();
            FAIL() << "an endless query ended";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("cancela"))) << e.what();
        }
        // Stopped before the next read, which a late click would otherwise cancel as well.
        click.stop();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(kit::busyVisible());
        closeDirect();
        auto branches = pickQuery(zel::data::layouts::qryFilial());
        branches->open();
        EXPECT_EQ(branches->table().recordCount(), 3);
    }
    kit::setBusyCancelDelayMs(3000);
}

// The desktop's Cancelar (or a client that goes away) closes the call's connection: the read
// stops on the server, which a single worker shows by answering the next call at once.
// The desktop's Cancelar resets the call's connection (an abortive close): the server stops
// the read at once instead of holding its only worker until the time limit.
TEST_P(EndlessQuery, ClientThatResetsItsConnectionStopsTheReadAndFreesTheWorker)
{
    // With one worker the next call can be answered only when the cancelled read has let go of it,
    // and at 20 seconds the time limit cannot be what freed it.
    startServer({QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--query-timeout-ms"),
                 QStringLiteral("20000")});
    const QString token = server->login(zeltest::seed::kAdmin, kPassword);
    const QString path = writeLayout(QStringLiteral("01-sem-fim.xml"), QString::fromUtf8(kEndless));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The part both methods share: code, file and hash. One case adds the query name and its
    // values, the other just the values.
    const QByteArray layout = "\"TESTE\",\"01-sem-fim.xml\",\"" + zsql::layoutHash(f.readAll()).toLatin1() + "\"";
    const struct {
        const char* method;
        QByteArray params;
    } cases[] = {
        {"ConsultaLayout", layout + ",\"q\",{}"},    // one query
        {"ConsultasLayout", layout + ",{}"},          // every query of the layout in one call
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        QTcpSocket client;
        sendRead(client, token, c.method, c.params);
        QThread::msleep(700);   // the worker is in the endless statement
        // Confirms that the request is still unanswered; had it been refused at once, the quick
        // answer below would prove nothing about cancelling.
        EXPECT_FALSE(client.waitForReadyRead(0)) << "the endless read answered";
        QElapsedTimer clock;
        clock.start();
        // Linger switched on with a time of zero makes the close send a reset instead of the
        // normal end of stream. The server can then tell this client from one that has only
        // finished sending.
        const linger abortive {1, 0};
        ::setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        client.close();

        // Waits for the single worker, so the time until this answer is the time the cancelled
        // read still held it: under 1.5 seconds is expected, against up to 20 if the reset went
        // unnoticed.
        const QByteArray branches = server->post(
            QStringLiteral("HostDb"), "{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"PesqFilial\",\"params\":[]}",
            token);
        const qint64 answeredMs = clock.elapsed();
        EXPECT_TRUE(branches.contains("\"status\":\"ok\"")) << branches.left(300).constData();
        EXPECT_LT(answeredMs, 1500) << "the worker was held by the cancelled read";

        const QString method = QString::fromLatin1(c.method);
        // Keeps the last log line of this method. The space after the name in the search text
        // stops it from matching a longer name that begins the same way.
        QString cancelledLine;
        for (const QString& line : server->serverLog().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("method=%1 ").arg(method)))
                cancelledLine = line;
        EXPECT_TRUE(cancelledLine.contains(QStringLiteral("status=cancelled by=client"))) << cancelledLine.toStdString();
        // A client that leaves is logged as a cancellation, not as a database error.
        EXPECT_FALSE(server->serverLog().contains(QStringLiteral("database error in %1").arg(method)))
            << server->serverLog().toStdString();
        const QByteArray metrics =
            server->rawHttp("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // The line breaks on both sides tie the check to one complete line, so a count of 10 does
        // not pass for 1. Each method is cancelled once, in its own round.
        EXPECT_TRUE(metrics.contains("\nappserver_reads_cancelled_total{method=\"" + QByteArray(c.method) + "\"} 1\n"))
            << metrics.constData();
        // The cancelled read must not raise the error counter as well.
        EXPECT_TRUE(metrics.contains("\nappserver_call_errors_total{method=\"" + QByteArray(c.method) + "\"} 0\n"))
            << metrics.constData();
    }
}

// A client that only closes its sending side after its request (what some HTTP clients and
// scripts do) is still waiting: its read runs to the end and it gets the rows.
TEST_P(EndlessQuery, ClientThatOnlyClosesItsSendingSideGetsItsRead)
{
    // The fixture's limit of 1500 ms still applies, so the slow read must last long enough to be
    // running when the end of input arrives and yet finish within that time.
    startServer({QStringLiteral("--workers"), QStringLiteral("1")});
    const QString token = server->login(zeltest::seed::kAdmin, kPassword);
    // A read that takes a while, so the end of input arrives while it runs.
    const QString slow = QStringLiteral(
        "WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R WHERE N < 400000) SELECT COUNT(*) AS X FROM R");
    const QString path = writeLayout(QStringLiteral("01-demorada.xml"), slow);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray params =
        "\"TESTE\",\"01-demorada.xml\",\"" + zsql::layoutHash(f.readAll()).toLatin1() + "\",\"q\",{}";
    QTcpSocket client;
    sendRead(client, token, "ConsultaLayout", params);
    ::shutdown(int(client.socketDescriptor()), SHUT_WR);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The answer can come in several pieces. Reading stops once the rows have appeared, or when
    // nothing more comes within the 15 seconds.
    while (!answer.contains("\"rows\"") && clock.elapsed() < 15000 && client.waitForReadyRead(15000))
        answer += client.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.left(300).constData();
    // The recursion counts from 1 to 400000, one row for each number; the answer may write that
    // count in either notation.
    EXPECT_TRUE(answer.contains("\"rows\":[[4e+05]]") || answer.contains("\"rows\":[[400000]]"))
        << answer.left(600).constData();
    EXPECT_FALSE(server->serverLog().contains(QStringLiteral("status=cancelled"))) << server->serverLog().toStdString();
}

// A cancel that comes after the read's statement has ended reaches nothing the connection
// runs next (on PostgreSQL that could be another call's write).
TEST_P(EndlessQuery, CancelAfterTheReadLeavesTheNextStatementsAlone)
{
    // Works on a database connection of the fixture without starting the server, to test the read
    // function and its cancel object by themselves.
    QSqlDatabase db = server->connection();
    zsql::ReadCancel cancel;
    zsql::ReadLimits limits;
    // The limits hold just a pointer, so the cancel object is declared first and outlives both
    // reads that use it.
    limits.cancel = &cancel;
    const zsql::ReadResult r =
        zsql::runReadQuery(db, QStringLiteral("q"), QStringLiteral("SELECT CDFILIAL FROM FILIAL"), {}, {}, limits);
    EXPECT_EQ(r.rows, 3);
    // Asked while the connection runs a statement of its own.
    std::thread late([&cancel] {
        QThread::msleep(200);
        cancel.cancel();
    });
    // The cancel comes after 200 ms, in the middle of this statement: on PostgreSQL it sleeps 0.8
    // seconds, on SQLite it counts to three million. It does not belong to the finished read and
    // must complete.
    QSqlQuery slow(db);
    const QString statement = onPostgres() ? QStringLiteral("SELECT pg_sleep(0.8)")
                                           : QStringLiteral("WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 "
                                                            "FROM R WHERE N < 3000000) SELECT COUNT(*) FROM R");
    const bool ran = slow.exec(statement);
    // Joined before any check, because the thread holds a reference to the local cancel object.
    late.join();
    EXPECT_TRUE(ran) << slow.lastError().text().toStdString();
    // And a read with a cancel asked before it starts does not run.
    try {
        // The same limits are used again, so the cancel asked above still stands and the read must
        // end as Cancelled, not as some other failure.
        zsql::runReadQuery(db, QStringLiteral("q"), QStringLiteral("SELECT CDFILIAL FROM FILIAL"), {}, {}, limits);
        FAIL() << "a cancelled read ran";
    } catch (const zsql::ReadQueryError& e) {
        EXPECT_EQ(e.kind(), zsql::ReadQueryError::Kind::Cancelled) << e.what();
    }
}

// The server may return at most 5 rows and the query finds 10. The read must fail with a text
// naming the cap; a shortened list would look complete to the user.
TEST_P(EndlessQuery, AnswerOverTheRowCapIsRefused)
{
    startServer({QStringLiteral("--query-max-rows"), QStringLiteral("5")});
    signOn();
    const QString path =
        writeLayout(QStringLiteral("02-muitas.xml"), QStringLiteral("SELECT CDFILIAL AS X FROM REDUCAOZ"));
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    kit::TADOIBQuery q(QStringLiteral("q"));
    q.setLayoutQuery(
        {QStringLiteral("TESTE"), QStringLiteral("02-muitas.xml"), zsql::layoutHash(f.readAll()), QStringLiteral("q")});
    try {
        q.open();
        FAIL() << "10 rows passed a cap of 5";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("passou de 5 linhas"))) << e.what();
    }
}

// TEST_P bodies run only for a suite that is instantiated, so a new fixture class needs a line of
// its own here.
ZEL_ON_BOTH_DATABASES(HostDbThroughServer);
ZEL_ON_BOTH_DATABASES(WriteAttempts);
ZEL_ON_BOTH_DATABASES(EndlessQuery);

}   // namespace
}   // namespace hostdbtest

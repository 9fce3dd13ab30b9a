/*
 * Runs the SQL of each closing's approval straight through SQLite's C API and returns how many
 * rows the status update changed. Db holds the connection and the prepared statements;
 * plainApprove prepares them once, then walks the keys, reading the closing and its related rows
 * before writing the lot, the update and the audit row. Each closing sits in its own savepoint
 * inside a transaction shared by several closings. The version and amount read from the closing
 * feed the later writes, so the order of steps matters.
 */
#include "PlainApproval.h"

#include "approval_compare.h"

#include <QDateTime>

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace approvalbench {

namespace {

// Owns the connection and every statement it prepares; the pointers from prepare stay valid until
// the Db is destroyed.
class Db {
public:
    explicit Db(const QString& path)
    {
        // Without SQLITE_OPEN_CREATE a wrong path fails here instead of starting an empty
        // database.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
        // A lock held by another connection is retried for up to 15 s before a step fails with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 15000);
    }
    ~Db()
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones. Closing with a transaction open, as after an exception, rolls that
        // transaction back.
        for (sqlite3_stmt* s : owned_)
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            fail(sql.c_str());
        owned_.push_back(s);
        return s;
    }
    [[noreturn]] void fail(const char* what) const
    {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
    }
    // Runs a statement to its end (rows read and dropped); the row count it read.
    int run(sqlite3_stmt* s)
    {
        int rows = 0;
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                ++rows;
                continue;
            }
            if (rc != SQLITE_DONE)
                fail(sqlite3_sql(s));
            break;
        }
        // The reset makes the statement ready for new bindings and ends its read; the old bound
        // values stay until replaced.
        sqlite3_reset(s);
        return rows;
    }
    int changes() const { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> owned_;
};

void text(sqlite3_stmt* s, int at, const QByteArray& v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries such as "N".
    sqlite3_bind_text(s, at, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}

// Fills four consecutive parameters in the order of kKeyWhere: with at = 4 it binds 4 to 7, and 8
// is the next free one.
void bindKey(sqlite3_stmt* s, int at, const PlainKey& k)
{
    text(s, at, k.filial);
    text(s, at + 1, k.caixa);
    text(s, at + 2, k.day);
    text(s, at + 3, k.ecf);
}

const char* const kKeyWhere = " CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?";

}   // namespace

int plainApprove(const QString& sqlitePath, const std::vector<PlainKey>& keys, const QByteArray& op)
{
    Db db(sqlitePath);
    std::string columns;
    // The select list follows closingFields, so field i is column i, NRVERSAO is column
    // fields.size() and NRLOTECTB the one after.
    for (const auto& f : zel::server::approval::closingFields())
        columns += std::string(f.name) + ", ";
    columns += "NRVERSAO, NRLOTECTB";
    const auto fields = zel::server::approval::closingFields();
    int net = 0;
    for (size_t i = 0; i < fields.size(); ++i)
        if (std::string(fields[i].name) == "VRVENLIQREDZ")
            net = int(i);
    // IMMEDIATE takes the write lock at the start, so a transaction does not begin as a reader and
    // then fail when it first writes.
    sqlite3_stmt* begin = db.prepare("BEGIN IMMEDIATE");
    sqlite3_stmt* commit = db.prepare("COMMIT");
    sqlite3_stmt* savepoint = db.prepare("SAVEPOINT zel_closing");
    sqlite3_stmt* release = db.prepare("RELEASE SAVEPOINT zel_closing");
    sqlite3_stmt* closing = db.prepare("SELECT " + columns + " FROM REDUCAOZ WHERE" + kKeyWhere);
    sqlite3_stmt* previous = db.prepare("SELECT DTREDUCAOZ, NRREDREDZ, VRGTREDZ, IDORIGEMREDZ FROM REDUCAOZ"
                                        " WHERE CDFILIAL = ? AND NRECFREDZ = ? AND DTREDUCAOZ < ?"
                                        " AND IDORIGEMREDZ IN ('IMP', 'KOR', 'VSK') ORDER BY DTREDUCAOZ DESC LIMIT 1");
    sqlite3_stmt* taxes =
        db.prepare(std::string("SELECT SGIMPOSTO, VRALIQIMPRZ, VRBCALCIMPRZ, VRIMPOSTORZ FROM REDZIMPOSTO WHERE")
                   + kKeyWhere + " ORDER BY CDIMPOSTO");
    sqlite3_stmt* pays = db.prepare(std::string("SELECT CDTIPORECE, VRFORMPGTORZ FROM REDZFORMPAG WHERE") + kKeyWhere);
    sqlite3_stmt* sales = db.prepare("SELECT COUNT(*) FROM PEDIDOVENDA WHERE CDFILIAL = ? AND CDCAIXA = ?"
                                     " AND DTVENDA >= ? AND DTVENDA < ? AND IDSITUVENDA = 'P'");
    sqlite3_stmt* lot = db.prepare("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE, VRLOTE,"
                                   " CDOPERADOR, IDLIBERADO) VALUES (?, ?, ?, ?, ?, ?, ?, 'N') RETURNING NRLOTE");
    // The row changes only while it is pending and still has the version read earlier; otherwise
    // the update matches nothing and adds 0 to the result.
    sqlite3_stmt* approve =
        db.prepare(std::string("UPDATE REDUCAOZ SET IDSTATUS = 'A', DTFECHCUPOM = ?, IDAPROVEXTEMP = ?,"
                               " NRLOTECTB = ?, NRVERSAO = NRVERSAO + 1 WHERE")
                   + kKeyWhere + " AND NRVERSAO = ? AND IDSTATUS = 'P'");
    sqlite3_stmt* audit =
        db.prepare("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA,"
                   " DTREDUCAOZ, NRECFREDZ, TXANTES, TXDEPOIS) VALUES (?, ?, 'APROVACAO', ?, ?, ?, ?, ?, ?)");

    using Clock = std::chrono::steady_clock;
    bool open = false;
    Clock::time_point since;
    int approved = 0;
    for (const PlainKey& k : keys) {
        // Checked between closings, so a commit never splits one. If a closing ends 49 ms after
        // BEGIN, the next still joins that transaction, and the commit comes before the one after
        // it.
        if (open && Clock::now() - since >= std::chrono::milliseconds(50)) {
            db.run(commit);
            open = false;
        }
        if (!open) {
            db.run(begin);
            open = true;
            since = Clock::now();
        }
        db.run(savepoint);
        bindKey(closing, 1, k);
        if (sqlite3_step(closing) != SQLITE_ROW)
            db.fail("closing");
        const sqlite3_int64 version = sqlite3_column_int64(closing, int(fields.size()));
        const double amount = sqlite3_column_double(closing, net);
        sqlite3_reset(closing);
        // SQLITE_STATIC skips the copy; the bytes belong to keys, which outlives the run of this
        // statement.
        sqlite3_bind_text(previous, 1, k.filial.constData(), int(k.filial.size()), SQLITE_STATIC);
        sqlite3_bind_text(previous, 2, k.ecf.constData(), int(k.ecf.size()), SQLITE_STATIC);
        sqlite3_bind_text(previous, 3, k.day.constData(), int(k.day.size()), SQLITE_STATIC);
        db.run(previous);
        bindKey(taxes, 1, k);
        db.run(taxes);
        bindKey(pays, 1, k);
        db.run(pays);
        const QDate day = QDate::fromString(QString::fromLatin1(k.day.left(10)), Qt::ISODate);
        // The sales range is half-open: for a day of 2024-03-31 the upper bound is
        // 2024-04-01T00:00:00.000, itself excluded.
        const QByteArray next = day.addDays(1).toString(Qt::ISODate).toLatin1() + "T00:00:00.000";
        text(sales, 1, k.filial);
        text(sales, 2, k.caixa);
        text(sales, 3, k.day);
        text(sales, 4, next);
        db.run(sales);
        const QByteArray at = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz").toLatin1();
        bindKey(lot, 1, k);
        text(lot, 5, at);
        sqlite3_bind_double(lot, 6, amount);
        text(lot, 7, op);
        if (sqlite3_step(lot) != SQLITE_ROW)
            db.fail("lot");
        // The lot number must be read before the reset, which ends access to the returned row.
        const sqlite3_int64 number = sqlite3_column_int64(lot, 0);
        sqlite3_reset(lot);
        text(approve, 1, at);
        text(approve, 2, "N");
        sqlite3_bind_int64(approve, 3, number);
        bindKey(approve, 4, k);
        sqlite3_bind_int64(approve, 8, version);
        db.run(approve);
        // Read before the audit insert, which would replace the count with its own.
        approved += db.changes();
        const QByteArray before = R"({"IDSTATUS":"P","DTFECHCUPOM":null,"IDAPROVEXTEMP":null,"NRLOTECTB":null})";
        const QByteArray after = R"({"IDSTATUS":"A","DTFECHCUPOM":")" + at + R"(","IDAPROVEXTEMP":"N","NRLOTECTB":)"
                                 + QByteArray::number(number) + "}";
        text(audit, 1, at);
        text(audit, 2, op);
        bindKey(audit, 3, k);
        text(audit, 7, before);
        text(audit, 8, after);
        db.run(audit);
        db.run(release);
    }
    // Commits the last batch. With no keys no transaction was opened and the result is 0.
    if (open)
        db.run(commit);
    return approved;
}

}   // namespace approvalbench

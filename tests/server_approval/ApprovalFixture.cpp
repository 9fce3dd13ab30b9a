/*
 * Seeds closings into the server's database through a private SQL connection, builds the packets a
 * client would send, and calls the approval service. A test makes closings with clean() or
 * chain(), stores them with Db::insert(), reads them back with clientRows(), marks some, and hands
 * packet() to Service. What comes back passes through parseAnswer() and, for a pre-validation,
 * parsePreValid(). The seeded closing, the stored record and the client row are tied together by
 * one key: branch, register, day and printer.
 */
#include "ApprovalFixture.h"

#include "dataset/JsonScan.h"
#include "dataset/Packet.h"
#include "layouts/Layouts.h"
#include "rpc/RpcClient.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>

#include <atomic>

#include <stdexcept>

namespace approvaltest {

namespace json = zds::json;

// Builds the text by hand so that it can be bound as a string and compared for equality in the key
// lookups below; 5 December 2026 becomes 2026-12-05T00:00:00.000.
QString sqlDay(const QDate& d) { return d.toString("yyyy-MM-dd") + "T00:00:00.000"; }

// The default amounts agree with each other: 1000 gross - 10 cancelled - 5 discount + 2 surcharge
// = 987 net. The payments add up to it (500 + 487), and so do the tax bases with the other three
// amounts (600 + 200 + 100 + 50 + 37). A test that changes one figure breaks one of these sums.
Closing clean(const QString& filial, const QString& caixa, const QString& ecf, const QDate& day,
              int counter, double gtBefore)
{
    Closing z;
    z.filial = filial;
    z.caixa = caixa;
    z.ecf = ecf;
    z.day = day;
    // Pads to six digits, so 100 is stored as 000100.
    z.counter = QString("%1").arg(counter, 6, 10, QChar('0'));
    // The grand total grows by gross sales, not net: 50000 before gives 51000 after. It is
    // computed once here, so changing bruta later leaves gt as it was.
    z.gt = gtBefore + z.bruta;
    return z;
}

std::vector<Closing> chain(const QString& filial, const QString& caixa, const QString& ecf,
                           const QDate& firstDay, int n, int firstCounter, double gtBefore)
{
    std::vector<Closing> out;
    // Carries the running total from one closing to the next. With the defaults and n = 3 the
    // totals are 51000, 52000 and 53000, with counters 000100 to 000102 on consecutive days; n = 0
    // gives an empty chain.
    double gt = gtBefore;
    for (int i = 0; i < n; ++i) {
        out.push_back(clean(filial, caixa, ecf, firstDay.addDays(i), firstCounter + i, gt));
        gt = out.back().gt;
    }
    return out;
}

// ---- Db -------------------------------------------------------------------------------------

namespace {
QString connectionName()
{
    // Qt keeps connections in a process-wide registry by name, and adding a name already in use
    // replaces the earlier connection. The atomic counter keeps names distinct even when several
    // threads open a Db.
    static QAtomicInt seq;
    return QString("approvaltest-%1").arg(seq.fetchAndAddRelaxed(1));
}
} // namespace

Db::Db(const QString& sqlitePath) : name_(connectionName())
{
    db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
    db_.setDatabaseName(sqlitePath);
    // The server writes to the same file, so a locked database is waited for up to 15 seconds
    // instead of failing at once.
    db_.setConnectOptions("QSQLITE_BUSY_TIMEOUT=15000");
    open();
}

Db::Db(const QString& postgresUrl, const QString& password) : name_(connectionName()), postgres_(true)
{
    const QUrl url(postgresUrl);
    db_ = QSqlDatabase::addDatabase("QPSQL", name_);
    db_.setHostName(url.host());
    // 5432 applies when the URL names no port.
    db_.setPort(url.port(5432));
    db_.setUserName(url.userName());
    db_.setPassword(password);
    // The URL path starts with a slash, which is not part of the database name.
    db_.setDatabaseName(url.path().mid(1));
    open();
}

void Db::open()
{
    if (!db_.open())
        throw std::runtime_error(db_.lastError().text().toStdString());
}

Db::~Db()
{
    db_.close();
    // removeDatabase() expects no handle to the connection to remain, so the member is replaced by
    // an empty one first.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

namespace {

// Binds by position, so the list must follow the order of the question marks. Failures to prepare
// or execute throw with the SQL text attached. The returned query stands before its first row, and
// the caller has to call next().
QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw std::runtime_error((q.lastError().text() + " [" + sql + "]").toStdString());
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec())
        throw std::runtime_error((q.lastError().text() + " [" + sql + "]").toStdString());
    return q;
}

} // namespace

void Db::exec(const QString& sql, const QVariantList& binds) { run(db_, sql, binds); }

// No row gives an invalid QVariant, which converts to 0 or an empty string; a test that must tell
// a missing row from a zero has to check the QVariant itself.
QVariant Db::scalar(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q = run(db_, sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

void Db::begin()
{
    QSqlQuery q(db_);
    // IMMEDIATE takes SQLite's write lock at the start, so a competing writer is met here and not
    // halfway through the inserts. PostgreSQL has no such form of BEGIN.
    if (!q.exec(postgres_ ? "BEGIN" : "BEGIN IMMEDIATE"))
        throw std::runtime_error(q.lastError().text().toStdString());
}

void Db::commit()
{
    QSqlQuery q(db_);
    if (!q.exec("COMMIT"))
        throw std::runtime_error(q.lastError().text().toStdString());
}

void Db::branch(const QString& code, const QString& name)
{
    exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA) VALUES (?, ?, '1', '01')", {code, name});
}

void Db::registerOf(const QString& filial, const QString& caixa, const QString& name)
{
    exec("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA) VALUES (?, ?, ?)", {filial, caixa, name});
}

// Writes the closing first and then its tax and payment rows under the same four key values. It
// opens no transaction of its own, so a caller can group several inserts.
void Db::insert(const Closing& z)
{
    const QString day = sqlDay(z.day);
    // The values mix literals with placeholders, so a new column has to be added at the same place
    // in the column list, the values and the binds. Four fields may be stored as NULL when empty
    // or not applicable: the counter, the releasing operator, the approval time, and the grand
    // total for origins NFCE and SAT. IDAPROVEXTEMP is NULL while the status is P and N otherwise.
    // The day is bound twice, as key and as reference period.
    exec("INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, NRREINIREDZ, NRREDREDZ,"
         " NRLEITREDZ, NRGERCNFREDZ, NRCANCFREDZ, NRPRIMCFREDZ, NRULTCFREDZ, VRGTREDZ, VRVENBRUREDZ, VRISSREDZ,"
         " VRTOTCANREDZ, VRTOTDESREDZ, VRVENLIQREDZ, VRTOTACRREDZ, VRSTRIBREDZ, VRISENCREDZ, VRNINCIDREDZ,"
         " QTTEMLIGREDZ, QTTEMPCFREDZ, QTMEMRESREDZ, IDORIGEMREDZ, NRSERIEREDZ, CDOPERADOR, IDLIBERAPROV,"
         " CDOPERLIBERCUPOM, DTFECHCUPOM, IDAPROVEXTEMP, DTREFPERIODO)"
         " VALUES (?, ?, ?, ?, ?, '000001', ?, '000010', '000020', '000001', '0000001000', '0000001100', ?, ?, 0,"
         " ?, ?, ?, ?, ?, ?, ?, '002340', '001200', 12.5, ?, ?, 'CX01', ?, ?, ?, ?, ?)",
         {z.filial, z.caixa, day, z.ecf, z.status, z.counter.isEmpty() ? QVariant() : QVariant(z.counter),
          z.origem == "NFCE" || z.origem == "SAT" ? QVariant() : QVariant(z.gt), z.bruta,
          z.canc, z.desc, z.liq, z.acr, z.st, z.isento, z.nincid, z.origem,
          QString("SERIE-%1").arg(z.ecf), z.liberado, z.operLib.isEmpty() ? QVariant() : QVariant(z.operLib),
          z.aprovadoEm.isEmpty() ? QVariant() : QVariant(z.aprovadoEm),
          z.status == "P" ? QVariant() : QVariant(QString("N")), day});
    for (const Tax& t : z.taxes)
        exec("INSERT INTO REDZIMPOSTO (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDIMPOSTO, SGIMPOSTO, VRALIQIMPRZ,"
             " VRBCALCIMPRZ, VRIMPOSTORZ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {z.filial, z.caixa, day, z.ecf, t.cd, t.sg, t.aliq, t.base, t.imposto});
    for (const Pay& p : z.pays)
        exec("INSERT INTO REDZFORMPAG (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDTIPORECE, CDTPRECEORIG, VRFORMPGTORZ)"
             " VALUES (?, ?, ?, ?, ?, NULL, ?)",
             {z.filial, z.caixa, day, z.ecf, p.tipo, p.valor});
}

// Uses one transaction for the whole batch, which spares SQLite a commit for each statement. Do
// not call it between begin() and commit(), since SQLite refuses a nested BEGIN.
void Db::insert(const std::vector<Closing>& zs)
{
    begin();
    for (const Closing& z : zs)
        insert(z);
    commit();
}

void Db::pendingSale(const Closing& z, const QString& nr)
{
    // The sale is dated 15:30 on the closing's day, so a query comparing DTVENDA for equality with
    // sqlDay() would not find it.
    exec("INSERT INTO PEDIDOVENDA (CDFILIAL, NRSEQVENDA, DTVENDA, IDSITUVENDA, CDCAIXA) VALUES (?, ?, ?, 'P', ?)",
         {z.filial, nr, z.day.toString("yyyy-MM-dd") + "T15:30:00.000", z.caixa});
}

// Creates a lot dated the day after the closing, for its net value, and returns its number. The
// closing must already be stored, or the final UPDATE matches no row and the lot stays unlinked.
qint64 Db::lot(const Closing& z, bool released)
{
    exec("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE, VRLOTE, CDOPERADOR, IDLIBERADO)"
         " VALUES (?, ?, ?, ?, ?, ?, 'OP1', ?)",
         {z.filial, z.caixa, sqlDay(z.day), z.ecf, sqlDay(z.day.addDays(1)), z.liq, released ? "S" : "N"});
    // The INSERT leaves the number to the database, so the highest one is taken as the new lot's.
    // This holds as long as numbers rise and nobody else adds a lot in between.
    const qint64 nr = scalar("SELECT MAX(NRLOTE) FROM LOTECONTABIL").toLongLong();
    exec("UPDATE REDUCAOZ SET NRLOTECTB = ? WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?",
         {nr, z.filial, z.caixa, sqlDay(z.day), z.ecf});
    return nr;
}

void Db::document(const Closing& z, const QString& nr, const QString& blocker)
{
    // An empty blocker is stored as NULL, meaning that the document carries no blocking code.
    exec("INSERT INTO DOCFINREDZ (CDFILIAL, NRDOCUMENTO, CDCAIXA, DTREDUCAOZ, NRECFREDZ, VRDOCUMENTO, IDBLOQUEIO)"
         " VALUES (?, ?, ?, ?, ?, 100, ?)",
         {z.filial, nr, z.caixa, sqlDay(z.day), z.ecf, blocker.isEmpty() ? QVariant() : QVariant(blocker)});
}

// A column name cannot be bound, so it is joined into the SQL text and must be a plain identifier
// written in the test. For a closing that is not stored the result is invalid, and status() then
// returns an empty string.
QVariant Db::field(const Closing& z, const QString& column)
{
    return scalar("SELECT " + column + " FROM REDUCAOZ WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?",
                  {z.filial, z.caixa, sqlDay(z.day), z.ecf});
}

QString Db::status(const Closing& z) { return field(z, "IDSTATUS").toString(); }

// Works for tables that have the four key columns. A stored clean() closing counts 2 in
// REDZIMPOSTO and 2 in REDZFORMPAG.
int Db::count(const QString& table, const Closing& z)
{
    return scalar("SELECT COUNT(*) FROM " + table + " WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?",
                  {z.filial, z.caixa, sqlDay(z.day), z.ecf}).toInt();
}

// The condition is inserted as it stands, so it has to include the word WHERE. The fixed ORDER BY
// makes row positions repeatable between calls and databases.
std::vector<Row> Db::clientRows(const QString& where, const QVariantList& binds)
{
    QSqlQuery q = run(db_, "SELECT * FROM REDUCAOZ " + where + " ORDER BY CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ", binds);
    std::vector<Row> out;
    const auto layout = zel::data::layouts::cdsReducaoZAux();
    while (q.next()) {
        Row r;
        const QSqlRecord rec = q.record();
        for (const zds::FieldDef& f : layout) {
            if (f.calculated)
                continue;
            // A layout field without a stored column is kept as null, so the row still has an
            // entry for it.
            const int c = rec.indexOf(f.name);
            QVariant v = c >= 0 ? q.value(c) : QVariant();
            // Drivers return typed nulls and differing value types. Nulls become plain invalid
            // values, floats become doubles and the rest becomes text, so rows from both databases
            // look alike.
            if (v.isNull())
                v = QVariant();
            else if (f.type == zds::FieldType::Float)
                v = v.toDouble();
            else
                v = v.toString();
            r.insert(f.name, v);
        }
        // Set after the loop so that it replaces whatever the layout pass put there.
        r["STMARCADO"] = QString("N");
        out.push_back(r);
    }
    return out;
}

// ---- packets -----------------------------------------------------------------------------------

namespace {

// Values are written without names, so their position is the link to the header; rows and header
// must come from the same layout. Fields absent from the row are still written, as an invalid
// value, to keep the later ones in place.
QByteArray rowJson(const std::vector<zds::FieldDef>& layout, const Row& r)
{
    QByteArray out = "[";
    // An index test would not do here, because skipped calculated fields may come first.
    bool first = true;
    for (const zds::FieldDef& f : layout) {
        if (f.calculated)
            continue;
        if (!first)
            out += ',';
        first = false;
        zds::appendValue(out, r.value(f.name), f.type);
    }
    return out + ']';
}

// A closing's key as text, the same from a client row and from a seeded closing.
QString keyText(const QString& filial, const QString& caixa, const QString& day, const QString& ecf)
{
    return filial + QLatin1Char('|') + caixa + QLatin1Char('|') + day + QLatin1Char('|') + ecf;
}

// The first ten characters drop the time, so a stored 2026-12-05T00:00:00.000 matches the day of a
// seeded closing. A full key reads 0001|001|2026-12-05|000001.
QString keyOf(const Row& r)
{
    return keyText(r.value("CDFILIAL").toString(), r.value("CDCAIXA").toString(),
                   r.value("DTREDUCAOZ").toString().left(10), r.value("NRECFREDZ").toString());
}

QString keyOf(const Closing& z)
{
    return keyText(z.filial, z.caixa, z.day.toString("yyyy-MM-dd"), z.ecf);
}

} // namespace

// The pointer refers into the caller's vector and is valid until that vector is resized; nullptr
// means the closing was not loaded.
Row* find(std::vector<Row>& rows, const Closing& z)
{
    const QString key = keyOf(z);
    for (Row& r : rows)
        if (keyOf(r) == key)
            return &r;
    return nullptr;
}

// Adds marks without clearing earlier ones. A closing that is not among the rows throws, since the
// test would otherwise go on with fewer marked rows than it meant to.
void mark(std::vector<Row>& rows, const std::vector<Closing>& which)
{
    QHash<QString, Row*> byKey;   // one pass over the rows, whatever the count marked
    byKey.reserve(qsizetype(rows.size()));
    for (Row& r : rows)
        byKey.insert(keyOf(r), &r);
    for (const Closing& z : which) {
        Row* r = byKey.value(keyOf(z));
        if (!r)
            throw std::runtime_error("closing not loaded");
        (*r)["STMARCADO"] = QString("S");
    }
}

QByteArray packet(const std::vector<Row>& rows)
{
    const auto layout = zel::data::layouts::cdsReducaoZAux();
    QByteArray out;
    // The header leaves its JSON object open; the rows, an empty change list and the closing brace
    // are appended here.
    zds::appendFieldsHeader(out, layout);
    out += ",\"rows\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out += ',';
        out += rowJson(layout, rows[i]);
    }
    return out + "],\"changes\":[]}";
}

// Uses the closings layout, not the working copy's, so row fields outside it are dropped. One kind
// applies to all pairs, and it is written unescaped, so it must be a plain word.
QByteArray changePacket(const std::vector<std::pair<Row, Row>>& changes, const char* kind)
{
    const auto layout = zel::data::layouts::cdsReducaoZ();
    QByteArray out;
    zds::appendFieldsHeader(out, layout);
    out += ",\"changes\":[";
    for (size_t i = 0; i < changes.size(); ++i) {
        if (i)
            out += ',';
        out += QByteArray("{\"kind\":\"") + kind + "\",\"before\":" + rowJson(layout, changes[i].first)
               + ",\"after\":" + rowJson(layout, changes[i].second) + '}';
    }
    return out + "]}";
}

// A missing status counts as failure. The payload is kept as raw JSON for the parser that knows
// its shape, copied so that it outlives the answer.
Answer parseAnswer(const QByteArray& answer)
{
    Answer a;
    const QByteArrayView status = json::member(answer, "status");
    a.ok = !status.isNull() && json::toString(status) == "ok";
    if (a.ok)
        a.data = json::trimmed(json::member(answer, "data")).toByteArray();
    else
        a.message = json::toString(json::member(answer, "message"));
    return a;
}

std::vector<Row> rowsOf(const QByteArray& packetJson)
{
    zds::PacketRowReader p(packetJson);
    std::vector<Row> out;
    std::vector<QVariant> r;
    while (p.next(r)) {
        Row row;
        // Values arrive in field order, so index i of the row belongs to field i.
        for (size_t i = 0; i < p.fields().size(); ++i)
            row.insert(p.fields()[i].name, r[i]);
        out.push_back(row);
    }
    return out;
}

PreValid parsePreValid(const QByteArray& payload)
{
    const auto e = json::elements(payload);
    // The elements are told apart by position alone, so a different count is refused before any is
    // read.
    if (e.size() != 3)
        throw std::runtime_error("PreValidAprov payload is not an array of three");
    PreValid p;
    p.items = rowsOf(e[0].toByteArray());
    p.findings = rowsOf(e[1].toByteArray());
    p.list = json::toString(e[2]);
    return p;
}

// ---- Service ------------------------------------------------------------------------------------

Service::Service(const QString& host, quint16 port, const QString& token)
    : client_(std::make_unique<zrpc::Client>())
{
    client_->setEndpoint(host, port);
    client_->setToken(token);
    client_->setTimeouts(5000, 120000);
}

Service::~Service() = default;

// Packets go before texts in the argument list, whatever the method; approve() therefore sends the
// packet and then the operator code. A refusal by the service comes back as an Answer with ok
// false and its message.
Answer Service::call(const QString& method, const std::vector<QByteArray>& variants, const std::vector<QString>& texts)
{
    std::vector<zrpc::Arg> args;
    for (const QByteArray& v : variants)
        args.push_back(zrpc::Arg::Variant(v));
    for (const QString& t : texts)
        args.push_back(zrpc::Arg::Text(t));
    return parseAnswer(client_->call("ZEL97100.rdmAprvReducZ", method, args).answer);
}

Answer Service::preValid(const QByteArray& packet) { return call("PreValidAprov", {packet}); }
Answer Service::approve(const QByteArray& packet, const QString& op) { return call("AprovRedZ", {packet}, {op}); }
Answer Service::cancel(const QByteArray& packet, const QString& op) { return call("CancRedZ", {packet}, {op}); }
// Unlike approve() and cancel(), this sends no operator code as an argument.
Answer Service::release(const QByteArray& changes) { return call("SetReducaoZ", {changes}); }

// Starts both functions as close together as possible, to provoke races between two service calls.
// It returns when both are done. An exception leaving either function is not passed back to the
// caller, so each has to record its own outcome.
void together(const std::function<void()>& a, const std::function<void()>& b)
{
    std::atomic<int> ready{0};
    auto gate = [&ready](const std::function<void()>& f) {
        return [&ready, f] {
            ready.fetch_add(1);
            // Whichever thread arrives first spins until the other has counted itself in, so
            // thread start-up time does not give one call a head start.
            while (ready.load() < 2)
                QThread::yieldCurrentThread();
            f();
        };
    };
    std::unique_ptr<QThread> ta(QThread::create(gate(a)));
    std::unique_ptr<QThread> tb(QThread::create(gate(b)));
    ta->start();
    tb->start();
    // Both waits are needed before returning, because the threads refer to the local counter.
    ta->wait();
    tb->wait();
}

} // namespace approvaltest

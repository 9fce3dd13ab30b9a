/*
 * Reads closings and their detail rows, turns them into the facts the rules judge, and writes
 * status changes, lots and audit rows. Each method gets its SQL through statement(), or through
 * keyed() when the four key values come first, so a text is prepared on first use and shared
 * afterwards. A change starts from closing(), whose StoredClosing carries the version that
 * approve, cancel and setRelease demand in their WHERE. A lot has to be inserted before approve,
 * which stores its number. Because statements are shared, the SELECTs call finish() once their
 * rows are copied.
 */
#include "approval_store.h"

#include "approval_compare.h"
#include "dataset/JsonScan.h"
#include "layouts/CodeValues.h"


namespace zel::server::approval {

namespace codes = zel::data::codes;

namespace {

// Starts with a space because callers append it straight after WHERE. Its four placeholders stand
// in the order bindKey fills them, so the two must change together.
const QString kKeyWhere = QStringLiteral(" CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?");

// Fills four consecutive placeholders from position at. With at = 3, as in approve, the key takes
// 3 to 6 and the next free placeholder is 7.
void bindKey(SqlStatement& q, int at, const ClosingKey& k)
{
    q.bind(at, k.filial);
    q.bind(at + 1, k.caixa);
    q.bind(at + 2, sqlDay(k.data));
    q.bind(at + 3, k.ecf);
}

// The compared fields come first, in closingFields() order, then the version and the lot.
// closing() reads by position and relies on exactly this order.
QString closingColumns()
{
    QStringList cols;
    for (const ComparedField& f : closingFields())
        cols << QString::fromLatin1(f.name);
    cols << QStringLiteral("NRVERSAO") << QStringLiteral("NRLOTECTB");
    return cols.join(QStringLiteral(", "));
}

// The index found here is also the index into StoredClosing::values, since both follow
// closingFields(). The match is case-sensitive, and -1 means the name is not a compared field.
int fieldIndex(const char* name)
{
    const auto fields = closingFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (qstrcmp(fields[i].name, name) == 0)
            return int(i);
    return -1;
}

// Values are looked up by name through StoredClosing, so a field dropped from closingFields()
// would arrive here as an invalid value, not as an error. Every name used below has to stay in
// that list.
ClosingFacts factsOf(const StoredClosing& v, const ClosingKey& key)
{
    auto money = [&](const char* f) { return toCents(v.value(f)); };
    auto text = [&](const char* f) { return v.text(f); };
    ClosingFacts z;
    z.filial = key.filial;
    z.caixa = key.caixa;
    z.ecf = key.ecf;
    z.data = key.data;
    z.status = text("IDSTATUS");
    z.origem = text("IDORIGEMREDZ");
    z.liberado = text("IDLIBERAPROV");
    z.contadorZ = text("NRREDREDZ");
    z.grandeTotal = money("VRGTREDZ");
    z.vendaBruta = money("VRVENBRUREDZ");
    z.cancelamentos = money("VRTOTCANREDZ");
    z.descontos = money("VRTOTDESREDZ");
    z.acrescimos = money("VRTOTACRREDZ");
    z.vendaLiquida = money("VRVENLIQREDZ");
    z.substTrib = money("VRSTRIBREDZ");
    z.isento = money("VRISENCREDZ");
    z.naoIncid = money("VRNINCIDREDZ");
    return z;
}

} // namespace

bool operator<(const ClosingKey& a, const ClosingKey& b)
{
    // Codes are compared as text, not as numbers: caixa "10" sorts before "2", while "002" sorts
    // before "010". The day and then the ECF decide only when filial and caixa are equal.
    if (int c = a.filial.compare(b.filial); c != 0)
        return c < 0;
    if (int c = a.caixa.compare(b.caixa); c != 0)
        return c < 0;
    if (a.data != b.data)
        return a.data < b.data;
    return a.ecf.compare(b.ecf) < 0;
}

bool operator==(const ClosingKey& a, const ClosingKey& b)
{
    return a.filial == b.filial && a.caixa == b.caixa && a.data == b.data && a.ecf == b.ecf;
}

// Hashes the same four fields that operator== compares, so equal keys get equal hashes. A field
// added to one must be added to the other.
size_t qHash(const ClosingKey& k, size_t seed)
{
    return qHashMulti(seed, k.filial, k.caixa, k.data.toJulianDay(), k.ecf);
}

QVariant StoredClosing::value(const char* field) const
{
    // An unknown name, or a row holding fewer values than there are fields, gives an invalid
    // QVariant, which text() turns into an empty string.
    const int i = fieldIndex(field);
    return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : QVariant();
}

ClosingKey keyFrom(const QVariant& filial, const QVariant& caixa, const QVariant& data, const QVariant& ecf)
{
    ClosingKey k;
    k.filial = filial.toString();
    k.caixa = caixa.toString();
    k.data = wallClock(data).date();
    // An empty ECF (NFC-e, SAT) is stored as '' and must bind as '', never as NULL.
    k.ecf = ecf.isValid() && !ecf.toString().isNull() ? ecf.toString() : QString(QLatin1String(""));
    return k;
}

// Double, LongLong and Int values are written as JSON numbers; other types become quoted text, and
// invalid or null values become null. Field names are written without escaping, so they must be
// plain identifiers. A null X and a text Y of "P" give {"X":null,"Y":"P"}.
QByteArray auditJson(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto& [name, v] : values) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        if (!v.isValid() || v.isNull())
            out += "null";
        else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            zds::json::appendNumber(out, v.toDouble());
        else
            zds::json::appendQuoted(out, v.toString());
    }
    out += '}';
    return out;
}

ApprovalStore::ApprovalStore(ServiceContext& ctx) : ctx_(ctx) {}

ApprovalStore::~ApprovalStore() = default;

// The SQL text itself is the cache key, so texts that differ by one space are prepared separately.
// Two calls with the same text return the same object, so a caller must be done with its rows
// before the text is used again. If preparing throws, the slot stays empty and the next call tries
// again.
SqlStatement& ApprovalStore::statement(const QString& sql)
{
    std::unique_ptr<SqlStatement>& slot = prepared_[sql];
    if (!slot)
        slot = std::make_unique<SqlStatement>(ctx_.db(), ctx_.dbKind(), sql);
    return *slot;
}

// Fits only SQL whose first four placeholders are the key. Where SET values come before the WHERE,
// as in approve and setRelease, the caller uses statement() and bindKey with an offset instead.
SqlStatement& ApprovalStore::keyed(const QString& sql, const ClosingKey& key)
{
    SqlStatement& q = statement(sql);
    bindKey(q, 0, key);
    return q;
}

std::optional<StoredClosing> ApprovalStore::closing(const ClosingKey& key)
{
    static const QString sql = QStringLiteral("SELECT ") + closingColumns()
                               + QStringLiteral(" FROM REDUCAOZ WHERE") + kKeyWhere;
    SqlStatement& q = keyed(sql, key);
    q.exec();
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    StoredClosing z;
    z.key = key;
    const int fields = int(closingFields().size());
    z.values.reserve(size_t(fields));
    for (int i = 0; i < fields; ++i)
        z.values.push_back(q.value(i));
    // The version and lot follow the compared fields: with 30 fields, values take columns 0 to 29,
    // the version is column 30 and the lot column 31.
    z.version = q.integer(fields);
    // A NULL lot leaves the optional empty, which keeps "no lot" distinct from a lot numbered 0.
    if (!q.isNull(fields + 1))
        z.lot = q.integer(fields + 1);
    q.finish();
    return z;
}

ClosingContext ApprovalStore::ruleContext(const StoredClosing& z)
{
    ClosingContext c;
    c.closing = factsOf(z, z.key);

    // Finds the latest earlier closing of the same ECF in the branch. The caixa is not part of the
    // search, so a printer that moved to another register keeps its sequence. With no earlier row,
    // previous stays unset. The origins are spelled out in the SQL, so a change to isPrinterOrigin
    // does not reach this query.
    if (isPrinterOrigin(c.closing.origem)) {
        SqlStatement& q = statement(QStringLiteral(
            "SELECT DTREDUCAOZ, NRREDREDZ, VRGTREDZ, IDORIGEMREDZ FROM REDUCAOZ"
            " WHERE CDFILIAL = ? AND NRECFREDZ = ? AND DTREDUCAOZ < ?"
            " AND IDORIGEMREDZ IN ('IMP', 'KOR', 'VSK')"
            " ORDER BY DTREDUCAOZ DESC LIMIT 1"));
        q.bind(0, z.key.filial);
        q.bind(1, z.key.ecf);
        q.bind(2, sqlDay(z.key.data));
        q.exec();
        if (q.next()) {
            ClosingFacts p;
            p.filial = z.key.filial;
            p.ecf = z.key.ecf;
            p.data = wallClock(q.value(0)).date();
            p.contadorZ = q.text(1);
            p.grandeTotal = toCents(q.value(2));
            p.origem = q.text(3);
            c.previous = p;
        }
        q.finish();
    }
    {
        static const QString sql =
            QStringLiteral("SELECT SGIMPOSTO, VRALIQIMPRZ, VRBCALCIMPRZ, VRIMPOSTORZ FROM REDZIMPOSTO WHERE")
            + kKeyWhere + QStringLiteral(" ORDER BY CDIMPOSTO");
        SqlStatement& q = keyed(sql, z.key);
        q.exec();
        // A NULL base or tax amount counts as 0 cents, so the line still reaches the rules.
        // Payments below are treated the same way.
        while (q.next())
            c.taxes.push_back(TaxLine{q.text(0), q.number(1), toCents(q.value(2)).value_or(0),
                                      toCents(q.value(3)).value_or(0)});
        q.finish();
    }
    {
        static const QString sql = QStringLiteral("SELECT CDTIPORECE, VRFORMPGTORZ FROM REDZFORMPAG WHERE") + kKeyWhere;
        SqlStatement& q = keyed(sql, z.key);
        q.exec();
        while (q.next())
            c.payments.push_back(PaymentLine{q.text(0), toCents(q.value(1)).value_or(0)});
        q.finish();
    }
    {
        // The day is a half-open range because DTVENDA may carry a time: a closing of 31 January
        // counts sales from its midnight up to, but not including, midnight of 1 February.
        SqlStatement& q = statement(QStringLiteral(
            "SELECT COUNT(*) FROM PEDIDOVENDA WHERE CDFILIAL = ? AND CDCAIXA = ?"
            " AND DTVENDA >= ? AND DTVENDA < ? AND IDSITUVENDA = 'P'"));
        q.bind(0, z.key.filial);
        q.bind(1, z.key.caixa);
        q.bind(2, sqlDay(z.key.data));
        q.bind(3, sqlDay(z.key.data.addDays(1)));
        q.exec();
        if (q.next())
            c.pendingSales = int(q.integer(0));
        q.finish();
    }
    return c;
}

QString ApprovalStore::branchName(const QString& filial)
{
    auto it = branchNames_.find(filial);
    if (it != branchNames_.end())
        return *it;
    SqlStatement& q = statement(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"));
    q.bind(0, filial);
    q.exec();
    // An unknown branch gives an empty name, and that result is cached too, so the missing row is
    // queried only once.
    const QString name = q.next() ? q.text(0) : QString();
    q.finish();
    branchNames_.insert(filial, name);
    return name;
}

QString ApprovalStore::registerName(const QString& filial, const QString& caixa)
{
    // The line break keeps the pairs apart: "1" with "23" and "12" with "3" would both become
    // "123" if simply joined, and one register would show the other's name.
    const QString k = filial + QLatin1Char('\n') + caixa;
    auto it = registerNames_.find(k);
    if (it != registerNames_.end())
        return *it;
    SqlStatement& q = statement(QStringLiteral("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = ? AND CDCAIXA = ?"));
    q.bind(0, filial);
    q.bind(1, caixa);
    q.exec();
    const QString name = q.next() ? q.text(0) : QString();
    q.finish();
    registerNames_.insert(k, name);
    return name;
}

std::vector<ApprovalStore::Lot> ApprovalStore::lots(const ClosingKey& key)
{
    std::vector<Lot> out;
    SqlStatement& q = keyed(QStringLiteral("SELECT NRLOTE, IDLIBERADO FROM LOTECONTABIL WHERE") + kKeyWhere, key);
    q.exec();
    while (q.next())
        out.push_back(Lot{q.integer(0), q.text(1) == codes::Sim});
    q.finish();
    return out;
}

// MIN over no matching rows still returns one row, holding NULL. The codes are single digits, so
// the smallest text is also the smallest number: documents blocked by '7' and '3' give "3".
QString ApprovalStore::documentBlocker(const ClosingKey& key)
{
    SqlStatement& q = keyed(QStringLiteral("SELECT MIN(IDBLOQUEIO) FROM DOCFINREDZ WHERE") + kKeyWhere
                                + QStringLiteral(" AND IDBLOQUEIO IN ('1', '2', '3', '4', '5', '6', '7', '8')"),
                            key);
    q.exec();
    const QString code = q.next() ? q.text(0) : QString();
    q.finish();
    return code;
}

// Ordered by NRSEQ and not by time, so two events with the same timestamp still have a definite
// last one. The LEFT JOIN keeps the event when its operator has no OPERADOR row. Audit rows with
// other actions are passed over.
std::optional<StatusChange> ApprovalStore::lastStatusChange(const ClosingKey& key)
{
    SqlStatement& q = keyed(QStringLiteral("SELECT A.DSACAO, A.CDOPERADOR, O.NMOPERADOR, A.DTEVENTO FROM AUDITORIA A"
                                           " LEFT JOIN OPERADOR O ON O.CDOPERADOR = A.CDOPERADOR WHERE A.CDFILIAL = ?"
                                           " AND A.CDCAIXA = ? AND A.DTREDUCAOZ = ? AND A.NRECFREDZ = ?"
                                           " AND A.DSACAO IN ('APROVACAO', 'CANCELAMENTO') ORDER BY A.NRSEQ DESC LIMIT 1"),
                            key);
    q.exec();
    std::optional<StatusChange> out;
    if (q.next())
        out = StatusChange{q.text(0), q.text(1), q.text(2), wallClock(q.value(3))};
    q.finish();
    return out;
}

// Succeeds only from status 'P' at the version in z, and raises the stored version by one. z
// itself is not updated: read at version 7, it leaves the row at 8, so a further update with the
// same z matches nothing and returns false. Read the closing again before changing it a second
// time.
bool ApprovalStore::approve(const StoredClosing& z, const QString& approvedAt, bool late, qint64 lot)
{
    static const QString sql = QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'A', DTFECHCUPOM = ?, IDAPROVEXTEMP = ?,"
                                              " NRLOTECTB = ?, NRVERSAO = NRVERSAO + 1 WHERE")
                               + kKeyWhere + QStringLiteral(" AND NRVERSAO = ? AND IDSTATUS = 'P'");
    SqlStatement& q = statement(sql);
    q.bind(0, approvedAt);
    q.bind(1, late ? codes::Sim : codes::Nao);
    q.bind(2, lot);
    bindKey(q, 3, z.key);
    q.bind(7, z.version);
    q.exec();
    return q.rowsAffected() == 1;
}

// Takes status 'A' or 'E' back to 'P' and clears what approve wrote, including the lot number. The
// LOTECONTABIL row itself is untouched; removing it is deleteLot's part. SET has no placeholders
// here, so the key stays at 0 to 3 and the version follows at 4.
bool ApprovalStore::cancel(const StoredClosing& z)
{
    SqlStatement& q = keyed(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'P', DTFECHCUPOM = NULL, IDAPROVEXTEMP = NULL,"
                                           " NRLOTECTB = NULL, NRVERSAO = NRVERSAO + 1 WHERE")
                                + kKeyWhere + QStringLiteral(" AND NRVERSAO = ? AND IDSTATUS IN ('A', 'E')"),
                            z.key);
    q.bind(4, z.version);
    q.exec();
    return q.rowsAffected() == 1;
}

// Changes the release mark without touching the status, and only while the closing is 'P'. It
// raises the version as well, so an approval based on an earlier read is refused afterwards.
bool ApprovalStore::setRelease(const StoredClosing& z, const QString& liberado, const QString& operador)
{
    SqlStatement& q = statement(QStringLiteral("UPDATE REDUCAOZ SET IDLIBERAPROV = ?, CDOPERLIBERCUPOM = ?,"
                                               " NRVERSAO = NRVERSAO + 1 WHERE")
                                + kKeyWhere + QStringLiteral(" AND NRVERSAO = ? AND IDSTATUS = 'P'"));
    q.bind(0, liberado);
    q.bind(1, operador.isEmpty() ? QString() : operador);
    bindKey(q, 2, z.key);
    q.bind(6, z.version);
    q.exec();
    return q.rowsAffected() == 1;
}

// The column list opens with the key so that keyed() can bind it. The lot starts as not released
// ('N'), which is the state in which deleteLot can still remove it.
qint64 ApprovalStore::insertLot(const StoredClosing& z, const QString& createdAt, const QString& operador)
{
    static const QString sql =
        QStringLiteral("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE,"
                       " VRLOTE, CDOPERADOR, IDLIBERADO) VALUES (?, ?, ?, ?, ?, ?, ?, 'N') RETURNING NRLOTE");
    SqlStatement& q = keyed(sql, z.key);
    q.bind(4, createdAt);
    const QVariant net = z.value("VRVENLIQREDZ");
    if (net.isValid() && !net.isNull())
        q.bind(5, net.toDouble());
    else
        q.bindNull(5);
    q.bind(6, operador);
    q.exec();
    if (!q.next())
        throw DbError(QStringLiteral("INSERT LOTECONTABIL sem número de lote"));
    const qint64 nr = q.integer(0);
    q.finish();
    return nr;
}

// The condition on IDLIBERADO sits in the DELETE itself, so a lot released after the caller looked
// at it is kept. Nothing reports whether a row was removed.
void ApprovalStore::deleteLot(qint64 lot)
{
    SqlStatement& q = statement(QStringLiteral("DELETE FROM LOTECONTABIL WHERE NRLOTE = ? AND IDLIBERADO <> 'S'"));
    q.bind(0, lot);
    q.exec();
}

// The operator comes from the service context and the time from sqlNow(), not from the caller.
// lastStatusChange recognises only the actions 'APROVACAO' and 'CANCELAMENTO', so these spellings
// have to match.
void ApprovalStore::audit(const QString& action, const ClosingKey& key, const QByteArray& before, const QByteArray& after)
{
    SqlStatement& q = statement(QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA,"
                                               " DTREDUCAOZ, NRECFREDZ, TXANTES, TXDEPOIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.bind(0, sqlNow());
    q.bind(1, ctx_.op().code);
    q.bind(2, action);
    bindKey(q, 3, key);
    q.bind(7, QString::fromUtf8(before));
    q.bind(8, QString::fromUtf8(after));
    q.exec();
}

// Stores the totals of one validation run and returns the number the database gave it. No returned
// row means there is no number to hand out, hence the exception.
QString ApprovalStore::newListNumber(int closings, int errors, int warnings)
{
    SqlStatement& q = statement(QStringLiteral("INSERT INTO PREVALIDACAO (DTVALID, CDOPERADOR, QTFECHAMENTOS, QTERROS, QTAVISOS)"
                                               " VALUES (?, ?, ?, ?, ?) RETURNING NRLISTA"));
    q.bind(0, sqlNow());
    q.bind(1, ctx_.op().code);
    q.bind(2, qint64(closings));
    q.bind(3, qint64(errors));
    q.bind(4, qint64(warnings));
    q.exec();
    if (!q.next())
        throw DbError(QStringLiteral("INSERT PREVALIDACAO sem número de lista"));
    const QString nr = q.text(0);
    q.finish();
    return nr;
}

} // namespace zel::server::approval

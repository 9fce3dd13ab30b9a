#include "approval_store.h"

#include "approval_compare.h"
#include "dataset/JsonScan.h"

#include <QSqlError>

namespace zel::server::approval {

namespace {

const QString kKeyWhere = QStringLiteral(" CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?");

QVariantList keyBinds(const ClosingKey& k)
{
    return {k.filial, k.caixa, sqlDay(k.data), k.ecf};
}

QString closingColumns()
{
    QStringList cols;
    for (const ComparedField& f : closingFields())
        cols << QString::fromLatin1(f.name);
    cols << QStringLiteral("NRVERSAO") << QStringLiteral("NRLOTECTB");
    return cols.join(QStringLiteral(", "));
}

ClosingFacts factsOf(const QHash<QString, QVariant>& v, const ClosingKey& key)
{
    auto money = [&](const char* f) { return toCents(v.value(QString::fromLatin1(f))); };
    auto text = [&](const char* f) { return v.value(QString::fromLatin1(f)).toString(); };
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

ClosingKey keyFrom(const QVariant& filial, const QVariant& caixa, const QVariant& data, const QVariant& ecf)
{
    ClosingKey k;
    k.filial = filial.toString();
    k.caixa = caixa.toString();
    k.data = wallClock(data).date();
    k.ecf = ecf.toString();
    return k;
}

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

QSqlQuery& ApprovalStore::run(const QString& sql, const QVariantList& binds)
{
    std::unique_ptr<QSqlQuery>& slot = prepared_[sql];
    if (!slot) {
        auto q = std::make_unique<QSqlQuery>(ctx_.db());
        q->setForwardOnly(true);
        if (!q->prepare(sql))
            throw DbError(QStringLiteral("prepare: %1 [%2]").arg(q->lastError().text(), sql.simplified().left(200)));
        slot = std::move(q);
    }
    QSqlQuery& q = *slot;
    for (qsizetype i = 0; i < binds.size(); ++i)
        q.bindValue(int(i), binds[i]);
    if (!q.exec())
        throw DbError(QStringLiteral("exec: %1 [%2]").arg(q.lastError().text(), sql.simplified().left(200)));
    return q;
}

std::optional<StoredClosing> ApprovalStore::closing(const ClosingKey& key)
{
    static const QString sql = QStringLiteral("SELECT ") + closingColumns()
                               + QStringLiteral(" FROM REDUCAOZ WHERE") + kKeyWhere;
    QSqlQuery& q = run(sql, keyBinds(key));
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    StoredClosing z;
    z.key = key;
    const auto fields = closingFields();
    for (size_t i = 0; i < fields.size(); ++i)
        z.values.insert(QString::fromLatin1(fields[i].name), q.value(int(i)));
    z.version = q.value(int(fields.size())).toLongLong();
    const QVariant lot = q.value(int(fields.size()) + 1);
    if (!lot.isNull())
        z.lot = lot.toLongLong();
    q.finish();
    return z;
}

ClosingContext ApprovalStore::ruleContext(const StoredClosing& z)
{
    ClosingContext c;
    c.closing = factsOf(z.values, z.key);
    const QVariantList key = keyBinds(z.key);

    if (isPrinterOrigin(c.closing.origem)) {
        QSqlQuery& q = run(QStringLiteral(
            "SELECT DTREDUCAOZ, NRREDREDZ, VRGTREDZ, IDORIGEMREDZ FROM REDUCAOZ"
            " WHERE CDFILIAL = ? AND NRECFREDZ = ? AND DTREDUCAOZ < ?"
            " AND IDORIGEMREDZ IN ('IMP', 'KOR', 'VSK')"
            " ORDER BY DTREDUCAOZ DESC LIMIT 1"),
            {z.key.filial, z.key.ecf, sqlDay(z.key.data)});
        if (q.next()) {
            ClosingFacts p;
            p.filial = z.key.filial;
            p.ecf = z.key.ecf;
            p.data = wallClock(q.value(0)).date();
            p.contadorZ = q.value(1).toString();
            p.grandeTotal = toCents(q.value(2));
            p.origem = q.value(3).toString();
            c.previous = p;
        }
        q.finish();
    }
    {
        QSqlQuery& q = run(QStringLiteral("SELECT SGIMPOSTO, VRALIQIMPRZ, VRBCALCIMPRZ, VRIMPOSTORZ FROM REDZIMPOSTO WHERE")
                               + kKeyWhere + QStringLiteral(" ORDER BY CDIMPOSTO"),
                           key);
        while (q.next())
            c.taxes.push_back(TaxLine{q.value(0).toString(), q.value(1).toDouble(),
                                      toCents(q.value(2)).value_or(0), toCents(q.value(3)).value_or(0)});
        q.finish();
    }
    {
        QSqlQuery& q = run(QStringLiteral("SELECT CDTIPORECE, VRFORMPGTORZ FROM REDZFORMPAG WHERE") + kKeyWhere, key);
        while (q.next())
            c.payments.push_back(PaymentLine{q.value(0).toString(), toCents(q.value(1)).value_or(0)});
        q.finish();
    }
    {
        QSqlQuery& q = run(QStringLiteral(
            "SELECT COUNT(*) FROM PEDIDOVENDA WHERE CDFILIAL = ? AND CDCAIXA = ?"
            " AND DTVENDA >= ? AND DTVENDA < ? AND IDSITUVENDA = 'P'"),
            {z.key.filial, z.key.caixa, sqlDay(z.key.data), sqlDay(z.key.data.addDays(1))});
        if (q.next())
            c.pendingSales = q.value(0).toInt();
        q.finish();
    }
    return c;
}

QString ApprovalStore::branchName(const QString& filial)
{
    auto it = branchNames_.find(filial);
    if (it != branchNames_.end())
        return *it;
    QSqlQuery& q = run(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {filial});
    const QString name = q.next() ? q.value(0).toString() : QString();
    q.finish();
    branchNames_.insert(filial, name);
    return name;
}

QString ApprovalStore::registerName(const QString& filial, const QString& caixa)
{
    const QString k = filial + QLatin1Char('\n') + caixa;
    auto it = registerNames_.find(k);
    if (it != registerNames_.end())
        return *it;
    QSqlQuery& q = run(QStringLiteral("SELECT NMCAIXA FROM CAIXA WHERE CDFILIAL = ? AND CDCAIXA = ?"), {filial, caixa});
    const QString name = q.next() ? q.value(0).toString() : QString();
    q.finish();
    registerNames_.insert(k, name);
    return name;
}

std::vector<ApprovalStore::Lot> ApprovalStore::lots(const ClosingKey& key)
{
    std::vector<Lot> out;
    QSqlQuery& q = run(QStringLiteral("SELECT NRLOTE, IDLIBERADO FROM LOTECONTABIL WHERE") + kKeyWhere, keyBinds(key));
    while (q.next())
        out.push_back(Lot{q.value(0).toLongLong(), q.value(1).toString() == QLatin1String("S")});
    q.finish();
    return out;
}

QString ApprovalStore::documentBlocker(const ClosingKey& key)
{
    QSqlQuery& q = run(QStringLiteral("SELECT MIN(IDBLOQUEIO) FROM DOCFINREDZ WHERE") + kKeyWhere
                           + QStringLiteral(" AND IDBLOQUEIO IN ('1', '2', '3', '4', '5', '6', '7', '8')"),
                       keyBinds(key));
    const QString code = q.next() ? q.value(0).toString() : QString();
    q.finish();
    return code;
}

std::optional<StatusChange> ApprovalStore::lastStatusChange(const ClosingKey& key)
{
    QSqlQuery& q = run(QStringLiteral("SELECT A.DSACAO, A.CDOPERADOR, O.NMOPERADOR, A.DTEVENTO FROM AUDITORIA A"
                                      " LEFT JOIN OPERADOR O ON O.CDOPERADOR = A.CDOPERADOR WHERE A.CDFILIAL = ?"
                                      " AND A.CDCAIXA = ? AND A.DTREDUCAOZ = ? AND A.NRECFREDZ = ?"
                                      " AND A.DSACAO IN ('APROVACAO', 'CANCELAMENTO') ORDER BY A.NRSEQ DESC LIMIT 1"),
                       keyBinds(key));
    std::optional<StatusChange> out;
    if (q.next())
        out = StatusChange{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), wallClock(q.value(3))};
    q.finish();
    return out;
}

bool ApprovalStore::approve(const StoredClosing& z, const QString& approvedAt, bool late, qint64 lot)
{
    QVariantList binds{approvedAt, late ? QStringLiteral("S") : QStringLiteral("N"), lot};
    binds << keyBinds(z.key) << z.version;
    QSqlQuery& q = run(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'A', DTFECHCUPOM = ?, IDAPROVEXTEMP = ?,"
                                      " NRLOTECTB = ?, NRVERSAO = NRVERSAO + 1 WHERE")
                           + kKeyWhere + QStringLiteral(" AND NRVERSAO = ? AND IDSTATUS = 'P'"),
                       binds);
    return q.numRowsAffected() == 1;
}

bool ApprovalStore::cancel(const StoredClosing& z)
{
    QVariantList binds = keyBinds(z.key);
    binds << z.version;
    QSqlQuery& q = run(QStringLiteral("UPDATE REDUCAOZ SET IDSTATUS = 'P', DTFECHCUPOM = NULL, IDAPROVEXTEMP = NULL,"
                                      " NRLOTECTB = NULL, NRVERSAO = NRVERSAO + 1 WHERE")
                           + kKeyWhere + QStringLiteral(" AND NRVERSAO = ? AND IDSTATUS IN ('A', 'E')"),
                       binds);
    return q.numRowsAffected() == 1;
}

bool ApprovalStore::setRelease(const StoredClosing& z, const QString& liberado, const QString& operador)
{
    QVariantList binds{liberado, operador.isEmpty() ? QVariant() : QVariant(operador)};
    binds << keyBinds(z.key) << z.version;
    QSqlQuery& q = run(QStringLiteral("UPDATE REDUCAOZ SET IDLIBERAPROV = ?, CDOPERLIBERCUPOM = ?,"
                                      " NRVERSAO = NRVERSAO + 1 WHERE")
                           + kKeyWhere + QStringLiteral(" AND NRVERSAO = ? AND IDSTATUS = 'P'"),
                       binds);
    return q.numRowsAffected() == 1;
}

qint64 ApprovalStore::insertLot(const StoredClosing& z, const QString& createdAt, const QString& operador)
{
    QVariantList binds = keyBinds(z.key);
    binds << createdAt << z.value("VRVENLIQREDZ") << operador;
    QSqlQuery& q = run(QStringLiteral("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE, VRLOTE,"
                                      " CDOPERADOR, IDLIBERADO) VALUES (?, ?, ?, ?, ?, ?, ?, 'N') RETURNING NRLOTE"),
                       binds);
    if (!q.next())
        throw DbError(QStringLiteral("INSERT LOTECONTABIL sem número de lote"));
    const qint64 nr = q.value(0).toLongLong();
    q.finish();
    return nr;
}

void ApprovalStore::deleteLot(qint64 lot)
{
    run(QStringLiteral("DELETE FROM LOTECONTABIL WHERE NRLOTE = ? AND IDLIBERADO <> 'S'"), {lot});
}

void ApprovalStore::audit(const QString& action, const ClosingKey& key, const QByteArray& before, const QByteArray& after)
{
    QVariantList binds{sqlNow(), ctx_.op().code, action};
    binds << keyBinds(key) << QString::fromUtf8(before) << QString::fromUtf8(after);
    run(QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ,"
                       " TXANTES, TXDEPOIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        binds);
}

QString ApprovalStore::newListNumber(int closings, int errors, int warnings)
{
    QSqlQuery& q = run(QStringLiteral("INSERT INTO PREVALIDACAO (DTVALID, CDOPERADOR, QTFECHAMENTOS, QTERROS, QTAVISOS)"
                                      " VALUES (?, ?, ?, ?, ?) RETURNING NRLISTA"),
                       {sqlNow(), ctx_.op().code, closings, errors, warnings});
    if (!q.next())
        throw DbError(QStringLiteral("INSERT PREVALIDACAO sem número de lista"));
    const QString nr = q.value(0).toString();
    q.finish();
    return nr;
}

} // namespace zel::server::approval

#include "service/HostDbMethods.h"

#include "layouts/HostReads.h"

#include "dataset/JsonScan.h"
#include "sql/LayoutQueries.h"
#include "sql/ReadQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace zel::server {

namespace {

zsql::ReadLimits limitsOf(const ServiceContext& ctx)
{
    zsql::ReadLimits l;
    l.timeoutMs = ctx.config().hostQueryTimeoutMs;
    l.maxRows = ctx.config().hostQueryMaxRows;
    l.cancel = ctx.readCancel();
    return l;
}

// A read's rows as a data packet; a read the server failed is a DbError, any other refusal
// (the time limit, the row cap, a refused text) a ServiceError.
zsql::ReadResult runRead(ServiceContext& ctx, const QString& name, const QString& sql, const QVariantMap& values,
                         const std::vector<zds::FieldDef>& fields)
{
    try {
        return zsql::runReadQuery(ctx.db(), name, sql, values, fields, limitsOf(ctx));
    } catch (const zsql::ReadQueryError& e) {
        if (e.kind() == zsql::ReadQueryError::Kind::Failed)
            throw DbError(e.text());
        if (e.kind() == zsql::ReadQueryError::Kind::Cancelled)
            ctx.setCancelled();
        throw ServiceError(e.text());
    }
}

QByteArray answerRead(ServiceContext& ctx, const QString& name, const QString& sql, const QVariantMap& values,
                      const std::vector<zds::FieldDef>& fields)
{
    const zsql::ReadResult r = runRead(ctx, name, sql, values, fields);
    ctx.setRows(r.rows);
    return answerOk(r.packet);
}

// A parameter value as the client sent it, checked against the type the layout declares and
// put in the form the database stores.
QVariant boundValue(const zsql::Parameter& p, QByteArrayView raw, const QString& layout)
{
    namespace json = zds::json;
    const auto refuse = [&](const QString& why) -> QVariant {
        throw ServiceError(QStringLiteral("O parâmetro \"%1\" do layout %2 %3").arg(p.name, layout, why));
    };
    if (json::isNull(raw))
        return refuse(QStringLiteral("não foi informado."));
    switch (p.type) {
    case zsql::ParamType::Number:
        return json::isNumber(raw) ? QVariant(json::toDouble(raw)) : refuse(QStringLiteral("não é um número."));
    case zsql::ParamType::Text:
        return json::isString(raw) ? QVariant(json::toString(raw)) : refuse(QStringLiteral("não é um texto."));
    case zsql::ParamType::Date:
    case zsql::ParamType::DateTime: {
        static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
        const QString text = json::isString(raw) ? json::toString(raw) : QString();
        const bool ok = (p.type == zsql::ParamType::Date ? day : stamp).match(text).hasMatch();
        return ok ? QVariant(text) : refuse(QStringLiteral("não é uma data."));
    }
    }
    return {};
}

// The server's own copy of the layout the client names, once its version is checked to be
// the client's.
struct InstalledLayout {
    QString label;   // code/file, for messages
    zsql::LayoutQueries queries;
};

InstalledLayout installedLayout(ServiceContext& ctx, const QString& code, const QString& file, const QString& hash)
{
    if (!zsql::validReportCode(code) || !zsql::validLayoutFileName(file))
        throw ServiceError(QStringLiteral("Layout de relatório inválido: %1/%2.").arg(code.left(40), file.left(130)));
    InstalledLayout out;
    out.label = code + QLatin1Char('/') + file;
    const QString path = QDir(ctx.config().reportsDir).filePath(code + QLatin1Char('/') + file);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("O layout %1 não está instalado no servidor.").arg(out.label));
    const QByteArray xml = f.readAll();
    const QString installed = zsql::layoutHash(xml);
    if (hash.compare(installed, Qt::CaseInsensitive) != 0)
        throw ServiceError(QStringLiteral("O layout %1 desta estação (versão %2) não é o instalado no servidor "
                                          "(versão %3). Atualize a instalação desta estação.")
                               .arg(out.label, zsql::layoutVersion(hash.left(64)), zsql::layoutVersion(installed)));
    try {
        out.queries = zsql::readLayoutQueries(xml, out.label);
    } catch (const zsql::LayoutQueryError& e) {
        throw ServiceError(e.text());
    }
    return out;
}

// The parameter values one query of the layout takes, from the client's object of values;
// a bound operator's query must name its branch.
QVariantMap boundValues(ServiceContext& ctx, const InstalledLayout& layout, const zsql::Query& q, QByteArrayView values)
{
    const QString& label = layout.label;
    if (!zds::json::isObject(values))
        throw ServiceError(QStringLiteral("Os valores dos parâmetros do layout %1 devem vir num objeto.").arg(label));
    const auto given = zds::json::members(values);
    QVariantMap bound;
    for (const QString& name : q.parameters) {
        const zsql::Parameter* param = layout.queries.parameter(name);
        QByteArrayView raw;
        for (const auto& [key, value] : given)
            if (zds::json::toString(QByteArray('"' + key.toByteArray() + '"')).compare(name, Qt::CaseInsensitive) == 0)
                raw = value;
        if (raw.isNull())
            throw ServiceError(
                QStringLiteral("O parâmetro \"%1\" do layout %2 não foi informado.").arg(param->name, label));
        bound.insert(name, boundValue(*param, raw, label));
    }
    // A bound operator reads only its branch: its reports name the branch they read.
    if (ctx.op().bound) {
        QString value;
        bool named = false;
        for (auto it = bound.cbegin(); it != bound.cend(); ++it)
            if (it.key().compare(QLatin1String("P_CDFILIAL"), Qt::CaseInsensitive) == 0) {
                named = true;
                value = it.value().toString();
            }
        if (!named)
            throw ServiceError(
                QStringLiteral("O operador %1 está vinculado à filial %2: a consulta \"%3\" do layout %4 "
                               "não se limita a uma filial.")
                    .arg(ctx.op().code, ctx.op().branch, q.name, label));
        ctx.requireBranch(value);
    }
    return bound;
}

QByteArray ConsultaLayout(ServiceContext& ctx, const Params& p)
{
    const InstalledLayout layout = installedLayout(ctx, p.text(0), p.text(1), p.text(2));
    const QString queryName = p.text(3);
    const zsql::Query* q = layout.queries.query(queryName);
    if (!q)
        throw ServiceError(
            QStringLiteral("O layout %1 não tem a consulta \"%2\".").arg(layout.label, queryName.left(60)));
    return answerRead(ctx, q->name, q->sql, boundValues(ctx, layout, *q, p.raw(4)), {});
}

// Every query of the layout in one call: the layout read and checked once, then each query
// as ConsultaLayout runs it (its own read-only transaction, time limit and row cap). The
// first query refused ends the list with its refusal, as a report stops at its first failed
// query: [{"query":"q1","packet":{...}}, ..., {"query":"qN","refusal":"text"}].
QByteArray ConsultasLayout(ServiceContext& ctx, const Params& p)
{
    const InstalledLayout layout = installedLayout(ctx, p.text(0), p.text(1), p.text(2));
    const QByteArrayView values = p.raw(3);
    QByteArray out = "[";
    int rows = 0;
    for (const zsql::Query& q : layout.queries.queries) {
        if (out.size() > 1)
            out += ',';
        out += "{\"query\":";
        zds::json::appendQuoted(out, q.name);
        try {
            const zsql::ReadResult r = runRead(ctx, q.name, q.sql, boundValues(ctx, layout, q, values), {});
            out += ",\"packet\":";
            out += r.packet;
            out += '}';
            rows += r.rows;
        } catch (const ServiceError& e) {
            out += ",\"refusal\":";
            zds::json::appendQuoted(out, e.text());
            out += '}';
            break;
        }
    }
    out += ']';
    ctx.setRows(rows);
    return answerOk(out);
}

}   // namespace

QString defaultReportsDir()
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString beside = QDir(bin).filePath(QStringLiteral("reports"));
    if (QDir(beside).exists())
        return beside;
    return QDir(bin).filePath(QStringLiteral("../reports"));
}

void registerHostDbMethods(MethodTable& table)
{
    for (const zel::data::layouts::HostRead& r : zel::data::layouts::hostReads()) {
        const QString sql = r.sql.join(QLatin1Char('\n'));
        table.add(kHostDbObject, r.method, 0,
                  [r, sql](ServiceContext& ctx, const Params&) { return answerRead(ctx, r.method, sql, {}, r.fields); });
    }
    table.add(kHostDbObject, QStringLiteral("ConsultaLayout"), 5, ConsultaLayout);
    table.add(kHostDbObject, QStringLiteral("ConsultasLayout"), 4, ConsultasLayout);
}

}   // namespace zel::server

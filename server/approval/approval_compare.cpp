/*
 * Finds the first field in which two copies of a closing differ, after bringing both values to a
 * common form. firstDifference walks a field table and asks two readers for the value at an index;
 * sameValue then picks the rule by the field's kind and leans on normalText, toCents or wallClock.
 * The packet reader decodes its date-times with wallClock too, so uploaded and stored times pass
 * through the same parser. The functions share only constant tables, so calls may come in any
 * order.
 */
#include "approval_compare.h"

#include "approval_money.h"

#include <QHash>

#include <array>

namespace zel::server::approval {

namespace {

// The order decides which difference is reported when several exist: IDSTATUS comes first, so a
// status change wins over a changed amount. The size must follow the list, since a larger number
// would compile and leave entries with a null name. Counters kept as Text compare by their
// characters, so "000123" and "123" differ.
constexpr std::array<ComparedField, 33> kClosingFields{{
    {"IDSTATUS", ValueKind::Text},        {"CDFILIAL", ValueKind::Text},
    {"CDCAIXA", ValueKind::Text},         {"NRECFREDZ", ValueKind::Text},
    {"DTREDUCAOZ", ValueKind::DateTime},  {"NRREINIREDZ", ValueKind::Text},
    {"NRREDREDZ", ValueKind::Text},       {"NRLEITREDZ", ValueKind::Text},
    {"NRGERCNFREDZ", ValueKind::Text},    {"NRCANCFREDZ", ValueKind::Text},
    {"NRPRIMCFREDZ", ValueKind::Text},    {"NRULTCFREDZ", ValueKind::Text},
    {"VRGTREDZ", ValueKind::Number},      {"VRVENBRUREDZ", ValueKind::Number},
    {"VRISSREDZ", ValueKind::Number},     {"VRTOTCANREDZ", ValueKind::Number},
    {"VRTOTDESREDZ", ValueKind::Number},  {"VRVENLIQREDZ", ValueKind::Number},
    {"VRTOTACRREDZ", ValueKind::Number},  {"VRSTRIBREDZ", ValueKind::Number},
    {"VRISENCREDZ", ValueKind::Number},   {"VRNINCIDREDZ", ValueKind::Number},
    {"QTTEMLIGREDZ", ValueKind::Text},    {"QTTEMPCFREDZ", ValueKind::Text},
    {"QTMEMRESREDZ", ValueKind::Number},  {"IDORIGEMREDZ", ValueKind::Text},
    {"NRSERIEREDZ", ValueKind::Text},     {"CDOPERADOR", ValueKind::Text},
    {"IDLIBERAPROV", ValueKind::Text},    {"CDOPERLIBERCUPOM", ValueKind::Text},
    {"DTFECHCUPOM", ValueKind::DateTime}, {"IDAPROVEXTEMP", ValueKind::Text},
    {"DTREFPERIODO", ValueKind::DateTime},
}};

QString normalText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    QString s = v.toString();
    qsizetype end = s.size();
    // Only trailing spaces go; leading ones count as a difference. A text of blanks alone ends up
    // empty and so equals null.
    while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
        --end;
    s.truncate(end);
    return s;
}

} // namespace

std::span<const ComparedField> closingFields() { return kClosingFields; }

// Keeps the date and clock digits and drops the zone without converting. A value showing 09:30 in
// local time and one showing 09:30 in UTC give the same result, whereas a conversion would make
// them differ by the server's offset.
QDateTime wallClock(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    QDateTime out;
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        out = QDateTime(dt.date(), dt.time(), Qt::UTC);
    } else if (v.typeId() == QMetaType::QDate) {
        out = QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
    } else {
        QString s = v.toString().trimmed();
        // Ten characters is the length of a bare date such as "2026-12-18", which is taken as
        // midnight and so equals a QDate of that day.
        if (s.size() == 10) {
            out = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0), Qt::UTC);
        } else {
            s.replace(QLatin1Char(' '), QLatin1Char('T'));
            if (s.endsWith(QLatin1Char('Z')))
                s.chop(1);
            const QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            if (dt.isValid())
                out = QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
    }
    return out.isValid() ? out : QDateTime();
}

bool sameValue(ValueKind kind, const QVariant& a, const QVariant& b)
{
    switch (kind) {
    case ValueKind::Text:
        return normalText(a) == normalText(b);
    case ValueKind::Number:
        // Both sides become optional cents: 10.001 and 10.004 both give 1000 and are equal, while
        // null against 0 is a difference because an empty optional never equals a filled one.
        return toCents(a) == toCents(b);
    case ValueKind::DateTime: {
        const QDateTime x = wallClock(a), y = wallClock(b);
        // Two values without a usable time are equal; one against a real time is a difference.
        if (!x.isValid() || !y.isValid())
            return x.isValid() == y.isValid();
        return x.toMSecsSinceEpoch() == y.toMSecsSinceEpoch();
    }
    }
    return false;
}

// Stops at the first difference, so later fields are not read. The readers receive the position in
// fields, not a name, and must follow the same order.
QString firstDifference(std::span<const ComparedField> fields,
                        const std::function<QVariant(size_t)>& client,
                        const std::function<QVariant(size_t)>& db)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (!sameValue(fields[i].kind, client(i), db(i)))
            return QString::fromLatin1(fields[i].name);
    return {};
}

QString fieldCaption(const QString& field)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("IDSTATUS"), QStringLiteral("Status")},
        {QStringLiteral("IDLIBERAPROV"), QStringLiteral("Lib. Aprovação")},
        {QStringLiteral("CDOPERLIBERCUPOM"), QStringLiteral("Operador da liberação")},
        {QStringLiteral("DTFECHCUPOM"), QStringLiteral("Data Aprovação")},
        {QStringLiteral("IDAPROVEXTEMP"), QStringLiteral("Extemporânea")},
        {QStringLiteral("VRGTREDZ"), QStringLiteral("Grande Total Final")},
        {QStringLiteral("VRVENBRUREDZ"), QStringLiteral("Venda Bruta")},
        {QStringLiteral("VRVENLIQREDZ"), QStringLiteral("Venda Líquida")},
        {QStringLiteral("VRTOTCANREDZ"), QStringLiteral("Total de Cancelamentos")},
        {QStringLiteral("VRTOTDESREDZ"), QStringLiteral("Total de Descontos")},
        {QStringLiteral("VRTOTACRREDZ"), QStringLiteral("Total Acréscimos")},
        {QStringLiteral("NRREDREDZ"), QStringLiteral("Redução")},
        {QStringLiteral("CDOPERADOR"), QStringLiteral("Operador")},
        {QStringLiteral("IDORIGEMREDZ"), QStringLiteral("Origem")},
    };
    // A field without a label is shown by its own name. The lookup is case-sensitive, so the name
    // must be in capitals as in the field table.
    return captions.value(field, field);
}

} // namespace zel::server::approval

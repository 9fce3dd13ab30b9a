/*
 * Turns a JSON packet into rows of typed values, or refuses it as a whole with a ServiceError.
 * Both constructors first read the field list, then decode their rows against it by position, so
 * readFields must run before readRow. Errors raised by the JSON scanner as DatasetError are turned
 * into the same kind of refusal. As reading happens in the constructor, a packet object that
 * exists has been read to the end.
 */
#include "approval_packet.h"

#include "approval_compare.h"
#include "dataset/JsonScan.h"
#include "service/ServiceContext.h"

namespace zel::server::approval {

namespace json = zds::json;

namespace {

// Being noreturn lets typeFromName and decode end in a call to it without a return value.
[[noreturn]] void bad(const QString& text)
{
    throw ServiceError(QStringLiteral("Pacote de dados inválido: %1").arg(text));
}

zds::FieldType typeFromName(const QString& t, const QString& field)
{
    if (t == QLatin1String("string")) return zds::FieldType::String;
    if (t == QLatin1String("fixedstring")) return zds::FieldType::FixedString;
    if (t == QLatin1String("datetime")) return zds::FieldType::DateTime;
    if (t == QLatin1String("date")) return zds::FieldType::Date;
    if (t == QLatin1String("float")) return zds::FieldType::Float;
    if (t == QLatin1String("boolean")) return zds::FieldType::Boolean;
    // The type name comes from the packet, so at most 20 characters of it are repeated in the
    // message.
    bad(QStringLiteral("tipo \"%1\" desconhecido no campo %2.").arg(t.left(20), field));
}

QVariant decode(QByteArrayView raw, const PacketField& f)
{
    // JSON null is accepted for every field type and becomes an invalid QVariant, which the
    // comparison and the money functions read as null.
    if (json::isNull(raw))
        return {};
    // The JSON kind must match the declared type, with no conversion: a quoted "12.5" in a float
    // field is refused, and so is a bare number in a string field. A case that finds no match
    // breaks out to the refusal below the switch.
    switch (f.type) {
    case zds::FieldType::String:
    case zds::FieldType::FixedString:
        if (json::isString(raw))
            return json::toString(raw);
        break;
    case zds::FieldType::Float:
        if (json::isNumber(raw))
            return json::toDouble(raw);
        break;
    case zds::FieldType::Boolean: {
        const QByteArrayView t = json::trimmed(raw);
        if (t == "true") return true;
        if (t == "false") return false;
        break;
    }
    case zds::FieldType::DateTime:
        if (json::isString(raw)) {
            // Accepts the forms wallClock knows, so the decoded value can be compared directly
            // with one read from the database.
            const QDateTime dt = wallClock(json::toString(raw));
            if (dt.isValid())
                return dt;
        }
        break;
    case zds::FieldType::Date:
        if (json::isString(raw)) {
            const QDate d = QDate::fromString(json::toString(raw), Qt::ISODate);
            if (d.isValid())
                return d;
        }
        break;
    }
    bad(QStringLiteral("valor de tipo errado no campo %1.").arg(f.name));
}

} // namespace

// Ignores case and returns the first match when a name is declared twice. The -1 for an absent
// field can go straight to valueOf, which answers null for it.
int PacketFields::index(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int PacketFields::require(const QString& name) const
{
    const int i = index(name);
    if (i < 0)
        bad(QStringLiteral("falta o campo %1.").arg(name));
    return i;
}

void PacketFields::readFields(QByteArrayView packet)
{
    if (!json::isObject(packet))
        bad(QStringLiteral("esperado um objeto JSON."));
    const QByteArrayView fields = json::member(packet, "fields");
    if (fields.isNull() || !json::isArray(fields))
        bad(QStringLiteral("falta a lista de campos (\"fields\")."));
    for (QByteArrayView f : json::elements(fields)) {
        if (!json::isObject(f))
            bad(QStringLiteral("definição de campo inválida."));
        const QByteArrayView name = json::member(f, "name");
        const QByteArrayView type = json::member(f, "type");
        if (name.isNull() || !json::isString(name) || type.isNull() || !json::isString(type))
            bad(QStringLiteral("definição de campo sem nome ou tipo."));
        PacketField pf;
        // The name is set before the type is read because typeFromName puts it in its error text.
        pf.name = json::toString(name);
        pf.type = typeFromName(json::toString(type), pf.name);
        fields_.push_back(std::move(pf));
    }
}

PacketRow PacketFields::readRow(QByteArrayView rawRow, const char* what) const
{
    if (!json::isArray(rawRow))
        bad(QStringLiteral("%1 deve ser uma lista de valores.").arg(QLatin1String(what)));
    const std::vector<QByteArrayView> values = json::elements(rawRow);
    // Values carry no names, so a missing one would shift the rest into the wrong fields. Three
    // values for four fields are refused, not padded.
    if (values.size() != fields_.size())
        bad(QStringLiteral("%1 com %2 valores para %3 campos.").arg(QLatin1String(what)).arg(values.size()).arg(fields_.size()));
    PacketRow row;
    row.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        row.push_back(decode(values[i], fields_[i]));
    return row;
}

DataPacket::DataPacket(QByteArrayView packet)
{
    try {
        // The fields are looked up by name, so they may stand after the rows in the JSON text.
        readFields(packet);
        const QByteArrayView rows = json::member(packet, "rows");
        if (rows.isNull() || !json::isArray(rows))
            bad(QStringLiteral("falta a lista de linhas (\"rows\")."));
        const auto list = json::elements(rows);
        rows_.reserve(list.size());
        for (QByteArrayView r : list)
            rows_.push_back(readRow(r, "linha"));
    } catch (const zds::DatasetError& e) {
        bad(QString::fromUtf8(e.what()));
    }
}

ChangePacket::ChangePacket(QByteArrayView packet)
{
    try {
        readFields(packet);
        const QByteArrayView changes = json::member(packet, "changes");
        if (changes.isNull() || !json::isArray(changes))
            bad(QStringLiteral("falta a lista de alterações (\"changes\")."));
        for (QByteArrayView c : json::elements(changes)) {
            if (!json::isObject(c))
                bad(QStringLiteral("alteração inválida."));
            Change ch;
            const QByteArrayView kind = json::member(c, "kind");
            if (kind.isNull() || !json::isString(kind))
                bad(QStringLiteral("alteração sem tipo (\"kind\")."));
            // The text is stored as received, without checking it against the known kinds or
            // against which sides are present; that is left to the reader of the change.
            ch.kind = json::toString(kind);
            const QByteArrayView before = json::member(c, "before");
            const QByteArrayView after = json::member(c, "after");
            // isNull() on the view means that the member is absent, which leaves the row empty. A
            // JSON null is a present value and readRow refuses it as not being a list.
            if (!before.isNull())
                ch.before = readRow(before, "valores anteriores");
            if (!after.isNull())
                ch.after = readRow(after, "valores novos");
            changes_.push_back(std::move(ch));
        }
    } catch (const zds::DatasetError& e) {
        bad(QString::fromUtf8(e.what()));
    }
}

} // namespace zel::server::approval

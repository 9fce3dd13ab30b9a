// Change packets as values: what a receiver of a delta (the server) reads.
#include "dataset/PacketCodec.h"

#include "dataset/Packet.h"

namespace zds {

// Names match without regard to case and the first match wins; -1 means the packet has no such
// field.
int ChangePacket::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// An unknown field name throws, while a known field that lies past the end of this change's values
// gives an invalid QVariant.
static QVariant changeValue(const ChangePacket& p, const std::vector<QVariant>& values, const QString& field)
{
    const int i = p.fieldIndex(field);
    if (i < 0)
        throw DatasetError(QStringLiteral("Pacote de alterações: campo '%1' não encontrado").arg(field).toStdString());
    return size_t(i) < values.size() ? values[size_t(i)] : QVariant();
}

QVariant ChangePacket::before(const Change& c, const QString& field) const { return changeValue(*this, c.before, field); }
QVariant ChangePacket::after(const Change& c, const QString& field) const { return changeValue(*this, c.after, field); }

// The decoder reads through a view, not a copy of the bytes, and packet stays alive for the whole
// call.
ChangePacket readChangePacket(const QByteArray& packet, const std::vector<FieldDef>& layout)
{
    ChangePacket out;
    detail::decodeChangePacket(QByteArrayView(packet), layout, out);
    return out;
}

} // namespace zds

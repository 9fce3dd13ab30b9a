#pragma once
// Packet encoding (PacketEncode.cpp) and decoding (PacketDecode.cpp) straight between JSON
// bytes and column storage (no DOM). Internal to the dataset library; the format is described
// in Packet.h.

#include "dataset/Columns.h"
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace zds::detail {

struct Decoded {
    std::vector<FieldDef> defs;  // the layout, or the packet's fields when adopted
    std::vector<int> colOf;      // field -> column (-1 calculated)
    Storage st;
};

// layout empty: the packet's fields are adopted. Throws DatasetError; out is then unusable.
void decodePacket(QByteArrayView bytes, const std::vector<FieldDef>& layout, Decoded& out,
                  const QString& tableName);

// The reading of readChangePacket (Packet.h).
void decodeChangePacket(QByteArrayView bytes, const std::vector<FieldDef>& layout, ChangePacket& out);

// excludeRow: a row being inserted and not yet posted (or size_t(-1)).
void encodePacket(QByteArray& out, const std::vector<FieldDef>& defs, const std::vector<int>& colOf,
                  const Storage& st, size_t excludeRow);
void encodeDelta(QByteArray& out, const std::vector<FieldDef>& defs, const std::vector<int>& colOf,
                 const Storage& st);

const char* typeName(FieldType t);
// Whether a field of type `from` (a packet's, another table's) can fill a field of type `to`:
// texts feed texts, dates and date-times feed each other, anything else only its own type.
bool compatibleTypes(FieldType from, FieldType to);
// Writes a date-time (wall-clock msecs) as "YYYY-MM-DDTHH:MM:SS.zzz", a date (Julian day)
// as "YYYY-MM-DD".
void appendDateTime(QByteArray& out, int64_t msecs);
void appendDate(QByteArray& out, int64_t julianDay);

} // namespace zds::detail

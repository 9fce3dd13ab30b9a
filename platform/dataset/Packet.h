#pragma once
// Data packets and change packets: the JSON form in which tables travel.
//
// Data packet (Table::data / Table::setData):
//   {"fields":  [{"name":"CDFILIAL","type":"string","size":4}, ...],
//    "rows":    [["0001","001",...], ...],
//    "changes": [{"row":3,"kind":"modified","before":[...]}, {"row":7,"kind":"inserted"},
//                {"kind":"deleted","before":[...]}]}
// - type: string, fixedstring, datetime, date, float, boolean; size only for the two texts.
//   Calculated fields never travel.
// - A row is an array in field order. Texts are JSON strings; date-times
//   "YYYY-MM-DDTHH:MM:SS.zzz" (wall clock, no zone; the reader also takes no milliseconds
//   or a date alone); dates "YYYY-MM-DD"; floats JSON numbers in the shortest form that reads
//   back to the same double; booleans true/false; null for null.
// - rows carry every row with its current values, whatever filter is set; changes are the
//   pending changes: "row" indexes rows (absent for deleted), "before" holds the values of
//   the last load or merge (absent for inserted).
// - Field names match without regard to case ("idliberaprov" is IDLIBERAPROV), in every
//   reader (Table::setData, readChangePacket, PacketRowReader); two fields whose names
//   differ only in case are refused as the same field given twice.
// - A reader matches fields by name and ignores fields it does not know. A missing field,
//   a value of the wrong type or malformed JSON is refused with a Portuguese text naming
//   the field or the position, and the table keeps what it had.
//
// Change packet (Table::delta): only the pending changes, each self-contained:
//   {"fields":[...], "changes":[{"kind":"modified","before":[...],"after":[...]},
//                               {"kind":"inserted","after":[...]},
//                               {"kind":"deleted","before":[...]}]}

#include "dataset/JsonScan.h"
#include "dataset/Table.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <memory>
#include <vector>

namespace zds {

struct Change {
    enum class Kind { Inserted, Modified, Deleted };
    Kind kind = Kind::Modified;
    std::vector<QVariant> before; // in the order of ChangePacket::fields; empty for Inserted
    std::vector<QVariant> after;  // empty for Deleted
};

struct ChangePacket {
    std::vector<FieldDef> fields;
    std::vector<Change> changes;

    int fieldIndex(const QString& name) const; // -1 when absent; names match without case
    // Value of a field in a change's before/after; throws DatasetError naming a missing field.
    QVariant before(const Change& c, const QString& field) const;
    QVariant after(const Change& c, const QString& field) const;
};

// Reads a change packet. With a layout, every stored field of it must be present with a
// compatible type (as Table::setData demands), and the values come back in the layout's
// stored-field order with its field definitions. Throws DatasetError on bad input.
ChangePacket readChangePacket(const QByteArray& packet, const std::vector<FieldDef>& layout = {});

// Reads a data packet's rows one at a time, as values of the packet's own fields, without
// building a table: a receiver of a client's rows (the server) holds the packet and one row,
// whatever the row count. Throws DatasetError ("Pacote de dados inválido: ...") naming the
// field, row or position; a bad row is found when it is read.
class PacketRowReader {
public:
    explicit PacketRowReader(const QByteArray& packet);
    // A packet cut from a validated request is not checked again; its text must outlive the reader.
    explicit PacketRowReader(json::Valid packet);
    ~PacketRowReader();
    PacketRowReader(const PacketRowReader&) = delete;
    PacketRowReader& operator=(const PacketRowReader&) = delete;

    const std::vector<FieldDef>& fields() const;
    int fieldIndex(const QString& name) const;   // -1 when absent
    size_t rowCount() const;
    // The next row's values in field order (invalid QVariant = null); false after the last.
    bool next(std::vector<QVariant>& row);
    void rewind();   // next() starts again at the first row
    // Row `index` (0-based), read again from the packet whenever asked.
    void read(size_t index, std::vector<QVariant>& row) const;
    // Only the values of the given field positions of row `index` (the others come back null
    // and are not read): a receiver that needs two fields of most rows pays for two. The row
    // must still be a list of one value per field.
    void readFields(size_t index, const std::vector<int>& fields, std::vector<QVariant>& row) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Reads a change packet a change at a time, as readChangePacket does (its fields and the
// values of each change), holding the packet and one change, whatever the change count.
// Throws DatasetError with readChangePacket's texts, naming the field, change or position; a
// bad change is found when it is read.
class ChangePacketReader {
public:
    explicit ChangePacketReader(const QByteArray& packet);
    // A packet cut from a validated request is not checked again; its text must outlive the reader.
    explicit ChangePacketReader(json::Valid packet);
    ~ChangePacketReader();
    ChangePacketReader(const ChangePacketReader&) = delete;
    ChangePacketReader& operator=(const ChangePacketReader&) = delete;

    const std::vector<FieldDef>& fields() const;
    int fieldIndex(const QString& name) const;   // -1 when absent
    size_t changeCount() const;
    bool hasChanges() const;   // the packet carries a "changes" list
    // Change `index` (0-based), read again from the packet whenever asked.
    void read(size_t index, Change& change) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// ---- writing a packet piece by piece (a query's rows, a server's answer) -------------------

namespace detail {
const char* typeName(FieldType t);   // kept with the codec
}
// The packet's name of a field type: "string", "fixedstring", "datetime", "date", "float",
// "boolean".
using detail::typeName;

// The opening of a packet, {"fields":[...]: every stored field of defs (calculated ones never
// travel). The caller goes on with ,"rows":[ or ,"changes":[.
void appendFieldsHeader(QByteArray& out, const std::vector<FieldDef>& defs);

// One value of a field of the given type, in the packet's form. Null, an invalid variant, a
// number that is not one (or not finite) and a date that cannot be read go out as null.
// Booleans also come from the texts "S", "1" and "true" (any other text is false). Dates and
// date-times come from QDate, QDateTime (its wall-clock digits) or a stored text
// "YYYY-MM-DD[ HH:MM:SS[.zzz]]"; a date field keeps only the day.
void appendValue(QByteArray& out, const QVariant& v, FieldType type);

// A stored date or date-time text as a value of a Date or DateTime field (see appendValue).
void appendDateText(QByteArray& out, QByteArrayView text, FieldType type);

} // namespace zds

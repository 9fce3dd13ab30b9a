#pragma once
// Reading the packets the approval methods receive: a table's data packet (the client's
// working copy of the closings) and a change packet (the release upload). Values are
// decoded by the declared field type; a field is found by name, whatever the order.
// Bad input raises ServiceError with a Portuguese text naming the field or the position.

#include "dataset/Table.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <vector>

namespace zel::server::approval {

struct PacketField {
    QString name;
    zds::FieldType type = zds::FieldType::String;
};

// Values: invalid QVariant = null, QString, double, bool, QDateTime (Qt::UTC as a zone-free
// holder), QDate.
using PacketRow = std::vector<QVariant>;

class PacketFields {
public:
    int index(const QString& name) const;     // -1 when absent
    int require(const QString& name) const;   // ServiceError naming the field
    const std::vector<PacketField>& list() const { return fields_; }

protected:
    void readFields(QByteArrayView packet);
    PacketRow readRow(QByteArrayView rawRow, const char* what) const;
    std::vector<PacketField> fields_;
};

// {"fields": [...], "rows": [[...], ...], "changes": [...]}; the rows hold current values.
class DataPacket : public PacketFields {
public:
    explicit DataPacket(QByteArrayView packet);
    const std::vector<PacketRow>& rows() const { return rows_; }

private:
    std::vector<PacketRow> rows_;
};

// {"fields": [...], "changes": [{"kind": ..., "before": [...], "after": [...]}, ...]}
class ChangePacket : public PacketFields {
public:
    struct Change {
        QString kind;        // "modified", "inserted", "deleted"
        PacketRow before;    // empty for "inserted"
        PacketRow after;     // empty for "deleted"
    };
    explicit ChangePacket(QByteArrayView packet);
    const std::vector<Change>& changes() const { return changes_; }

private:
    std::vector<Change> changes_;
};

// A row's value of a field, null when the packet has no such field.
inline QVariant valueOf(const PacketRow& row, int field)
{
    return field >= 0 && size_t(field) < row.size() ? row[size_t(field)] : QVariant();
}

inline QString textOf(const PacketRow& row, int field) { return valueOf(row, field).toString(); }

} // namespace zel::server::approval

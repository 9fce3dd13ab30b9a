#pragma once
// "Changed since the client loaded it": the client's copy of a closing against the row the
// database holds now, field by field, in the forms both sides can carry without loss.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <span>

namespace zel::server::approval {

enum class ValueKind { Text, Number, DateTime };

struct ComparedField {
    const char* name;
    ValueKind kind;
};

// Every stored field of a closing that the database keeps (marks are never stored).
std::span<const ComparedField> closingFields();

// Normalised forms: texts with null == "" and trailing blanks of fixed-width columns
// dropped; numbers in cents; date-times as wall-clock milliseconds.
bool sameValue(ValueKind kind, const QVariant& a, const QVariant& b);

// The first field (name) whose value differs, or an empty text when all are equal.
// client/db give the value of fields[i].
QString firstDifference(std::span<const ComparedField> fields,
                        const std::function<QVariant(size_t)>& client,
                        const std::function<QVariant(size_t)>& db);

// Date-time from a database or packet value: QDateTime, QDate, or the texts
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.zzz]", "YYYY-MM-DDTHH:MM:SS[.zzz]". Invalid when null
// or unreadable. The result carries Qt::UTC only as a zone-free holder.
QDateTime wallClock(const QVariant& v);

// The display label of a closing field for user texts ("Status", "Lib. Aprovação", ...).
QString fieldCaption(const QString& field);

} // namespace zel::server::approval

#pragma once
// How a field's value becomes the text a report prints: dates dd/MM/yyyy (and HH:mm),
// money and numbers with the Brazilian separators (1.234,56), whole numbers with grouping,
// codes through a map. Values come as the dataset gives them (QDateTime, QDate, double,
// QString) or as a database gives them (dates as "YYYY-MM-DDTHH:MM:SS.zzz" texts, numbers
// as texts), and print the same either way. Null prints as an empty text.

#include "reports/Layout.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

namespace zrep {

// A code map with its texts worked out (catalogue keys looked up once).
struct ResolvedMap {
    QHash<QString, QString> texts;
    std::optional<QString> otherwise;
    // Unmapped codes looked up in the screen's catalogue (catalog-otherwise), remembered.
    std::function<QString(const QString& key)> catalog;
    mutable QHash<QString, QString> fromCatalog;
};

QString valueText(const QVariant& value, const Format& format, const ResolvedMap* map = nullptr);
QString moneyText(double v);
QString numberText(double v, int decimals);
QString mapText(const QString& code, const ResolvedMap& map);

// A value as a number for sums (texts read with a dot or a comma as decimal point); null
// and unreadable values count as 0.
double valueNumber(const QVariant& value);

// The dd/MM/yyyy date of a value, invalid when it is none.
QDateTime valueDateTime(const QVariant& value);

} // namespace zrep

/*
 * Writes field values as the report prints them, in Brazilian notation. valueText() picks the way
 * by the column's format and leans on the others: valueNumber() and valueDateTime() read a value
 * whatever type it came in, numberText() and mapText() write it. Values that cannot be read do not
 * raise errors: dates fall back to the value's own text, and numbers to 0.
 */
#include "reports/ValueText.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace zrep {

namespace {

const QLocale& brazil()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

} // namespace

QString moneyText(double v)
{
    return numberText(v, 2);
}

QString numberText(double v, int decimals)
{
    if (!std::isfinite(v))
        return {};
    // Round in decimal first, so 0.125 prints 0,13 as a person would round it, and -0,00 never shows.
    const double scale = std::pow(10.0, decimals);
    // 0.125 with 2 decimals becomes 12.5, then 13, then 0.13. -0.001 becomes -0.1 and rounds to
    // negative zero, which compares equal to 0 and is replaced by plain 0 below.
    double r = std::round(v * scale) / scale;
    if (r == 0)
        r = 0;
    return brazil().toString(r, 'f', decimals);
}

// The layout's own texts come first, then the catalogue, then the `otherwise` text, and last the
// code itself.
QString mapText(const QString& code, const ResolvedMap& map)
{
    const auto it = map.texts.constFind(code);
    if (it != map.texts.constEnd())
        return *it;
    if (map.catalog && !code.isEmpty()) {
        auto known = map.fromCatalog.constFind(code);
        if (known == map.fromCatalog.constEnd())
            known = map.fromCatalog.insert(code, map.catalog(code));
        if (!known->isEmpty())
            return *known;
    }
    if (!map.otherwise)
        return code;
    QString text = *map.otherwise;
    return text.replace(QLatin1String("{code}"), code);
}

// Gives an invalid QDateTime for what it cannot read, which callers must test. Plain dates and
// texts are given in UTC so that the hour written is the hour kept; a QDateTime passes through
// unchanged.
QDateTime valueDateTime(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        const QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            return {};
        QTime t(0, 0);
        if (s.size() >= 16) {
            // "14:30:15.123" is cut to "14:30:15". "14:30" is padded to "14:30000", which is no
            // valid time, and the short reading takes it. If both fail the day stands, at
            // midnight.
            const QTime read = QTime::fromString(s.mid(11, 8).leftJustified(8, QLatin1Char('0')).left(8),
                                                 QStringLiteral("HH:mm:ss"));
            const QTime shortRead = QTime::fromString(s.mid(11, 5), QStringLiteral("HH:mm"));
            t = read.isValid() ? read : shortRead.isValid() ? shortRead : t;
        }
        return QDateTime(d, t, Qt::UTC);
    }
    default: return {};
    }
}

// Null, and texts that are not numbers, give 0. A text is tried with a decimal point first, then
// as "1.234,56".
double valueNumber(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (value.typeId() == QMetaType::QString) {
        QString s = value.toString().trimmed();
        bool ok = false;
        double d = s.toDouble(&ok);
        if (!ok) {
            s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            d = s.toDouble(&ok);
        }
        return ok ? d : 0;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? d : 0;
}

QString valueText(const QVariant& value, const Format& format, const ResolvedMap* map)
{
    // A null goes through the map as an empty code, so a layout can give it a text of its own; in
    // other formats it prints nothing.
    if (!value.isValid() || value.isNull())
        return format.kind == Format::Kind::Map && map ? mapText(QString(), *map) : QString();
    switch (format.kind) {
    case Format::Kind::Text:
        if (value.typeId() == QMetaType::Double) {
            const double d = value.toDouble();
            // A whole number prints without decimals or thousands dots, as suits a code: 1200.0
            // gives "1200", while 0.5 gives "0,5". The limit keeps the value well within qint64.
            return d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : brazil().toString(d, 'g', 15);
        }
        if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate)
            return valueText(value, Format{Format::Kind::DateTime, 2, {}}, nullptr);
        return value.toString();
    case Format::Kind::Date: {
        const QDateTime dt = valueDateTime(value);
        return dt.isValid() ? dt.date().toString(QStringLiteral("dd/MM/yyyy")) : value.toString();
    }
    case Format::Kind::DateTime: {
        const QDateTime dt = valueDateTime(value);
        if (!dt.isValid())
            return value.toString();
        const QString day = dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        // Midnight is taken as a date without a time, and only the day is printed.
        return dt.time() == QTime(0, 0) ? day : day + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm"));
    }
    case Format::Kind::Money: return moneyText(valueNumber(value));
    case Format::Kind::Number: return numberText(valueNumber(value), format.decimals);
    case Format::Kind::Integer: return numberText(valueNumber(value), 0);
    case Format::Kind::Map: return map ? mapText(value.toString(), *map) : value.toString();
    }
    return value.toString();
}

} // namespace zrep

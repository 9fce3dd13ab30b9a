// Values and cells: what a caller writes becomes the field's own kind of value, a value
// becomes a cell of its column, and a value becomes the text a grid shows.
#include "dataset/Display.h"
#include "dataset/TableImpl.h"

#include <QLocale>

#include <bit>
#include <cmath>

namespace zds {

// The result is either an invalid QVariant, which stands for null, or a value of exactly the kind
// its field type stores: QString, finite double, QDateTime marked UTC, QDate or bool. toCell
// relies on this, so a value should pass through here first. f indexes defs without a range check.
QVariant Table::Impl::normalize(int f, const QVariant& v) const
{
    if (!v.isValid())
        return {};
    const FieldDef& d = defs[size_t(f)];
    auto bad = [&]() -> QVariant {
        error(QStringLiteral("valor '%1' inválido para o campo '%2'").arg(v.toString(), d.name));
    };
    switch (d.type) {
    case FieldType::String:
    case FieldType::FixedString: {
        // A number written into a text keeps its exact digits with a dot, whatever the locale.
        QString s = v.typeId() == QMetaType::Double ? shortestFloat(v.toDouble(), QLocale::c()) : v.toString();
        // A complete pair is stepped over as one character. For one letter followed by a pair, i
        // goes 0, 1, then 2 inside the branch, and the loop ends at 3. Any half met on its own is
        // refused.
        for (qsizetype i = 0; i < s.size(); ++i) {
            // A half character cannot be stored or sent; refuse it rather than alter it.
            if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
                ++i;
            else if (s[i].isSurrogate())
                return bad();
        }
        // The size counts UTF-16 units, and zero means no limit. With size 3 and "ab" plus a
        // two-unit character, s[2] is the high half, so n drops to 2 and "ab" remains.
        if (d.size > 0 && s.size() > d.size) {
            qsizetype n = d.size;
            if (s[n - 1].isHighSurrogate())
                --n; // never split a character
            s.truncate(n);
        }
        return s;
    }
    case FieldType::Float: {
        bool ok = false;
        double x = 0;
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            // The user's locale goes first. With a decimal comma and dot grouping, "1,5" gives 1.5
            // here and "1.234" gives 1234; the C locale sees only text the first reading rejects,
            // such as "1234.56".
            x = QLocale().toDouble(s, &ok);
            if (!ok)
                x = QLocale::c().toDouble(s, &ok);
        } else if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
            return bad();
        } else {
            x = v.toDouble(&ok);
        }
        // Parsing can succeed with an infinity or NaN, so success alone is not enough to accept
        // the number.
        if (!ok || !std::isfinite(x))
            return bad();
        return x;
    }
    case FieldType::DateTime: {
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QString)
            dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        else
            return bad();
        // An invalid date object counts as null, but text that does not parse, the empty string
        // included, is an error.
        if (!dt.isValid())
            return v.typeId() == QMetaType::QString ? bad() : QVariant();
        if (!yearInRange(dt.date()))
            return bad();
        // The clock reading is relabelled as UTC, not converted: 10:30 in any zone stays 10:30, so
        // no offset or daylight-saving change can shift it.
        return QDateTime(dt.date(), dt.time(), Qt::UTC);
    }
    case FieldType::Date: {
        QDate date;
        if (v.typeId() == QMetaType::QDate)
            date = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime)
            date = v.toDateTime().date();
        else if (v.typeId() == QMetaType::QString)
            date = QDate::fromString(v.toString(), Qt::ISODate);
        else
            return bad();
        if (!date.isValid())
            return v.typeId() == QMetaType::QString ? bad() : QVariant();
        if (!yearInRange(date))
            return bad();
        return date;
    }
    // Text must match one of the listed words after trimming and upper-casing, so " s " is true
    // and an empty string is an error. Other kinds go through toBool().
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toUpper();
            if (s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S")
                || s == QLatin1String("1"))
                return true;
            if (s == QLatin1String("FALSE") || s == QLatin1String("F") || s == QLatin1String("N")
                || s == QLatin1String("0"))
                return false;
            return bad();
        }
        return v.toBool();
    }
    return {};
}

// Null cells get raw 0, the same bits as 0.0 or false, so readers must consult the null flag
// before raw.
void Table::Impl::toCell(Column& c, const QVariant& v, uint64_t& raw, bool& null)
{
    null = !v.isValid();
    raw = 0;
    if (null)
        return;
    switch (c.type) {
    case FieldType::String:
    case FieldType::FixedString:
        // The cast is unchecked: v must really hold a QString, as normalize leaves it. The cell
        // keeps what intern returns, not the text.
        raw = c.dict.intern(*static_cast<const QString*>(v.constData()));
        break;
    case FieldType::Float:
        // The bit pattern is kept, since a numeric conversion would lose the fraction; 1.5 is
        // stored as 0x3FF8000000000000.
        raw = std::bit_cast<uint64_t>(v.toDouble());
        break;
    case FieldType::DateTime:
        raw = uint64_t(detail::wallMsecs(v.toDateTime()));
        break;
    case FieldType::Date:
        // A day count without time or zone: 2000-01-01 is stored as 2451545.
        raw = uint64_t(v.toDate().toJulianDay());
        break;
    case FieldType::Boolean:
        raw = v.toBool() ? 1 : 0;
        break;
    }
}

// Null and an empty text both show as an empty string. Only Float consults the field's
// displayFormat.
QString Table::Impl::formatValue(const FieldDef& d, const QVariant& v)
{
    if (!v.isValid())
        return {};
    switch (d.type) {
    case FieldType::String:
    case FieldType::FixedString:
        // Both masks of these tables either store their literals or have none, so the
        // stored text is already what the mask would show.
        return v.toString();
    case FieldType::Float:
        return formatFloat(v.toDouble(), d.displayFormat);
    case FieldType::DateTime:
        return dateTimeText(v.toDateTime());
    case FieldType::Date:
        return dateText(v.toDate());
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return {};
}

} // namespace zds

/*
 * Turns the bound data of a report's table bands into typed cells. Report::tables() makes a
 * TableRows for each table band that prints, and its constructor settles each column's kind once
 * through kindOf(). cell() then reads a row's value as that kind, and falls back to the printed
 * text when the value does not fit it. The objects keep pointers into the bound report and copy no
 * rows.
 */
#include "reports/ReportTables.h"

#include "reports/Bound.h"
#include "reports/Report_p.h"

#include "dataset/Table.h"

#include <cmath>
#include <optional>

namespace zrep {

namespace {

// The column's format decides first, and the field's type only when the format is plain text. So a
// float field with a Map format is a text, while the same field with a Text format is a number.
TableCell::Kind kindOf(const BoundBand& band, const BoundColumn& c)
{
    if (c.field < 0)
        return TableCell::Kind::Text;   // a template: a text made of several values
    switch (c.def->format.kind) {
    case Format::Kind::Date:
        return TableCell::Kind::Date;
    case Format::Kind::DateTime:
        return TableCell::Kind::DateTime;
    case Format::Kind::Money:
    case Format::Kind::Number:
    case Format::Kind::Integer:
        return TableCell::Kind::Number;
    case Format::Kind::Map:
        return TableCell::Kind::Text;
    case Format::Kind::Text:
        break;
    }
    // As it is: what the field holds decides (a code in a text field stays a text).
    switch (band.table->fieldDef(c.field).type) {
    case zds::FieldType::Float:
        return TableCell::Kind::Number;
    case zds::FieldType::Date:
        return TableCell::Kind::Date;
    case zds::FieldType::DateTime:
        return TableCell::Kind::DateTime;
    default:
        return TableCell::Kind::Text;
    }
}

// A number as the database or the table gives it; none for a text that is not one.
std::optional<double> readNumber(const QVariant& v)
{
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        d = s.toDouble(&ok);
        if (!ok) {
            // Brazilian notation: "1.234,56" fails the first reading, loses its dots and has its
            // comma turned into a point, and is read as 1234.56.
            s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
            d = s.toDouble(&ok);
        }
    } else {
        d = v.toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

}   // namespace

TableRows::TableRows(const BoundReport& report, const BoundBand& band) : report_(&report), band_(&band)
{
    for (const BoundColumn& c : band.columns)
        columns_.push_back({c.def->title, c.def->format, kindOf(band, c), c.def->wrap});
}

QString TableRows::title() const
{
    return band_->def->title.isEmpty() ? report_->layout.title : band_->def->title;
}

int TableRows::rowCount() const
{
    return band_->table ? int(band_->order.size()) : 0;
}

QString TableRows::text(int row, int column) const
{
    return report_->cellText(*band_, band_->columns[size_t(column)], row);
}

TableCell TableRows::cell(int row, int column) const
{
    const BoundColumn& c = band_->columns[size_t(column)];
    const TableCell::Kind kind = columns_[size_t(column)].kind;
    TableCell out;
    // A cell is found empty in one of two ways. Text columns and those with sameAs need the
    // printed text; the others test the column's condition directly, which spares them the
    // formatting.
    if (kind == TableCell::Kind::Text || !c.sameAs.empty()) {
        // The printed text decides whether the cell says anything (unless-same-as).
        out.text = text(row, column);
        if (out.text.isEmpty())
            return out;
        if (kind == TableCell::Kind::Text) {
            out.kind = kind;
            return out;
        }
    } else if (!c.when.holds(*band_, row)) {
        return out;
    }
    // c.field is a real field here: columns without one are of kind Text and have returned above.
    const QVariant v = band_->value(row, c.field);
    // A fresh cell rather than `out`, which may already hold the printed text of a sameAs column.
    if (!v.isValid() || v.isNull())
        return {};
    if (kind == TableCell::Kind::Number) {
        if (const std::optional<double> d = readNumber(v)) {
            out.kind = kind;
            out.number = *d;
            return out;
        }
    } else if (QDateTime when = valueDateTime(v); when.isValid()) {
        out.kind = kind;
        // A Date cell drops the time of day. Midnight is set in UTC, as valueDateTime() does for
        // plain dates, so no daylight saving change can move it.
        out.when = kind == TableCell::Kind::Date ? QDateTime(when.date(), QTime(0, 0), Qt::UTC) : when;
        return out;
    }
    // A value its format cannot read: the text the report prints for it.
    out.kind = TableCell::Kind::Text;
    // A sameAs column has its printed text already; for the others it is fetched only now.
    out.text = out.text.isEmpty() ? text(row, column) : out.text;
    if (out.text.isEmpty())
        out.kind = TableCell::Kind::Empty;
    return out;
}

std::vector<TableRows> Report::tables() const
{
    const BoundReport& r = *d->bound;
    std::vector<TableRows> out;
    for (const BoundBand& band : r.bands)
        if (band.def->kind == Band::Kind::Table && !band.left && band.table)
            out.emplace_back(r, band);
    return out;
}

}   // namespace zrep

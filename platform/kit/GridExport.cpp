/*
 * Turns the visible columns of a grid into text, tab-separated for pasting or as CSV for a file. A
 * GridCells built at the start of each run settles the shown columns once, with their table field
 * and whether they hold numbers; both writers then walk the rows by shown position, not by grid
 * column. Cell text comes from the screen's onCellText first and from the table's field when that
 * answers null. CSV bytes pass through a sink to the device.
 */
#include "kit/GridExport.h"

#include "dataset/CsvFieldBytes.h"
#include "dataset/CsvSink.h"
#include "dataset/CsvText.h"
#include "dataset/CsvTextCache.h"
#include "dataset/Table.h"
#include "kit/DataSource.h"
#include "kit/DBGrid.h"

#include <QIODevice>

#include <stdexcept>

namespace kit {

namespace {

// One function-local instance, built on first use, is shared by setSaveFileDriver and
// detail::saveFileDriver; it is empty until a driver is set.
std::function<QString(const QString&)>& saveDriver()
{
    static std::function<QString(const QString&)> d;
    return d;
}

// A tab or line break inside a cell would start a new column or row when pasted, so each becomes
// one space; a CR LF pair leaves two.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

// The three vectors run in parallel, indexed by shown position: with grid column 1 of 0 to 2
// hidden, columns is {0, 2} and shown 1 means grid column 2.
struct GridCells::Impl {
    const TDBGrid& grid;
    const zds::Table* table = nullptr;
    std::vector<int> columns;
    std::vector<int> fields;
    std::vector<bool> numbers;
};

GridCells::GridCells(const TDBGrid& grid) : d(std::make_unique<Impl>(Impl {grid, nullptr, {}, {}, {}}))
{
    const zds::Table* t = grid.dataSource() ? grid.dataSource()->table() : nullptr;
    d->table = t && t->active() ? t : nullptr;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c))
            continue;
        // Fields are looked up even in a table that is not active; field() and text() check
        // d->table again before using them.
        const int f = t ? t->fieldIndex(grid.column(c).fieldName) : -1;
        d->columns.push_back(c);
        d->fields.push_back(f);
        const bool number = f >= 0 && t->fieldDef(f).type == zds::FieldType::Float;
        d->numbers.push_back(number);
    }
}

GridCells::~GridCells() = default;

int GridCells::rowCount() const
{
    return d->table ? d->table->recordCount() : 0;
}
int GridCells::columnCount() const
{
    return int(d->columns.size());
}
int GridCells::gridColumn(int shown) const
{
    return d->columns.at(size_t(shown));
}
bool GridCells::isNumber(int shown) const
{
    return d->numbers.at(size_t(shown));
}
int GridCells::field(int shown) const
{
    return d->table ? d->fields.at(size_t(shown)) : -1;
}
const zds::Table* GridCells::table() const
{
    return d->table;
}

QString GridCells::title(int shown) const
{
    return d->grid.model()->headerData(gridColumn(shown), Qt::Horizontal).toString();
}

// Null and empty differ here: a null answer from onCellText falls back to the field, an empty
// non-null one leaves the cell blank. The row is not checked, so callers stay below rowCount().
QString GridCells::text(int row, int shown) const
{
    const size_t i = size_t(shown);
    if (d->grid.onCellText) {
        QString text = d->grid.onCellText(row, d->grid.column(d->columns[i]));
        if (!text.isNull())
            return text;
    }
    const int f = d->fields[i];
    if (f < 0 || !d->table)
        return {};
    return zds::CsvFieldBytes::shownText(
        *d->table, row, f, d->numbers[i] ? zds::CsvFieldBytes::As::Number : zds::CsvFieldBytes::As::Display);
}

void setSaveFileDriver(std::function<QString(const QString&)> driver)
{
    saveDriver() = std::move(driver);
}

namespace detail {
std::function<QString(const QString&)>& saveFileDriver()
{
    return saveDriver();
}
} // namespace detail

QString gridRowsText(const TDBGrid& grid, const std::vector<int>& rows)
{
    const GridCells cells(grid);
    QString out;
    for (int i = 0; i < cells.columnCount(); ++i) {
        if (i)
            out += QLatin1Char('\t');
        out += oneLine(cells.title(i));
    }
    out += QLatin1Char('\n');
    for (int row : rows) {
        // Rows outside the grid are skipped silently; the rest keep the caller's order, and a row
        // listed twice is written twice.
        if (row < 0 || row >= cells.rowCount())
            continue;
        for (int i = 0; i < cells.columnCount(); ++i) {
            if (i)
                out += QLatin1Char('\t');
            const QString text = cells.text(row, i);
            // Tested on the raw text, before oneLine turns a leading tab or line break into a
            // space.
            if (!cells.isNumber(i) && zds::looksLikeFormula(text))
                out += QLatin1Char('\'');   // pasted into a spreadsheet it would run
            out += oneLine(text);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

namespace detail {

bool writeGridCsv(const TDBGrid& grid, QIODevice& out, const std::function<bool(int, int)>& progress,
                  CsvCells cellsFrom)
{
    const GridCells cells(grid);
    // A short write counts as a failure, just like an outright error.
    zds::CsvSink sink([&out](const char* bytes, size_t size) {
        if (out.write(bytes, qint64(size)) != qint64(size))
            throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo: %1")
                                         .arg(out.errorString()).toStdString());
    });
    sink.put(zds::kCsvBom);   // spreadsheets read the accents right
    const int columns = cells.columnCount();
    for (int i = 0; i < columns; ++i) {
        if (i)
            sink.put(zds::kCsvSeparatorByte);
        sink.put(zds::csvFieldUtf8(cells.title(i), false));
    }
    sink.put(zds::kCsvLineEndBytes);

    // Per shown column: the texts onCellText gives, and the field's writer.
    std::vector<zds::CsvTextCache> given;
    std::vector<std::unique_ptr<zds::CsvFieldBytes>> fields;
    std::vector<const TColumn*> gridColumns;
    for (int i = 0; i < columns; ++i) {
        given.emplace_back(cells.isNumber(i));
        const int f = cells.field(i);
        const auto as = cells.isNumber(i) ? zds::CsvFieldBytes::As::Number : zds::CsvFieldBytes::As::Display;
        fields.push_back(f >= 0 && cellsFrom == CsvCells::FromColumns
                             ? std::make_unique<zds::CsvFieldBytes>(*cells.table(), f, as)
                             : nullptr);
        // These point into the grid's own columns, so onCellText and progress must not add or
        // remove columns during the run.
        gridColumns.push_back(&grid.column(cells.gridColumn(i)));
    }

    const int total = cells.rowCount();
    constexpr int kStep = 2000;
    for (int row = 0; row < total; ++row) {
        for (int i = 0; i < columns; ++i) {
            if (i)
                sink.put(zds::kCsvSeparatorByte);
            if (cellsFrom == CsvCells::AsDisplayed) {
                sink.put(zds::csvFieldUtf8(cells.text(row, i), cells.isNumber(i)));
                continue;
            }
            if (grid.onCellText) {
                const QString text = grid.onCellText(row, *gridColumns[size_t(i)]);
                if (!text.isNull()) {
                    sink.put(given[size_t(i)].bytes(text));
                    continue;
                }
            }
            if (fields[size_t(i)])
                fields[size_t(i)]->write(row, sink);
        }
        sink.put(zds::kCsvLineEndBytes);
        // With 5000 rows progress hears 2000, 4000 and then the final 5000. A stop here returns
        // without drain(), so the caller must not keep out as a finished file.
        if ((row + 1) % kStep == 0 && progress && !progress(row + 1, total))
            return false;
    }
    // Drained before the last progress call, so a refused write throws instead of being reported
    // as done. That call's answer is ignored, as nothing is left to stop.
    sink.drain();
    if (progress)
        progress(total, total);
    return true;
}

}   // namespace detail

bool writeGridCsv(const TDBGrid& grid, QIODevice& out, const std::function<bool(int, int)>& progress)
{
    return detail::writeGridCsv(grid, out, progress, detail::CsvCells::FromColumns);
}

} // namespace kit

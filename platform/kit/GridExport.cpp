#include "kit/GridExport.h"

#include "dataset/CsvText.h"
#include "dataset/Display.h"
#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/DataSource.h"

#include <QIODevice>
#include <QLocale>

#include <stdexcept>

namespace kit {

namespace {

std::function<QString(const QString&)>& saveDriver()
{
    static std::function<QString(const QString&)> d;
    return d;
}

const QLocale& brazil()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

struct GridCells::Impl {
    const TDBGrid& grid;
    const zds::Table* table = nullptr;
    std::vector<int> columns;
    std::vector<int> fields;
    std::vector<bool> numbers;
    std::vector<QString> formats;
};

GridCells::GridCells(const TDBGrid& grid) : d(std::make_unique<Impl>(Impl {grid, nullptr, {}, {}, {}, {}}))
{
    const zds::Table* t = grid.dataSource() ? grid.dataSource()->table() : nullptr;
    d->table = t && t->active() ? t : nullptr;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c))
            continue;
        const int f = t ? t->fieldIndex(grid.column(c).fieldName) : -1;
        d->columns.push_back(c);
        d->fields.push_back(f);
        const bool number = f >= 0 && t->fieldDef(f).type == zds::FieldType::Float;
        d->numbers.push_back(number);
        d->formats.push_back(number ? t->fieldDef(f).displayFormat : QString());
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

QString GridCells::title(int shown) const
{
    return d->grid.model()->headerData(gridColumn(shown), Qt::Horizontal).toString();
}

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
    if (d->numbers[i]) {
        const QVariant v = d->table->valueAt(row, f);
        return v.isNull() || !v.isValid() ? QString() : zds::formatFloat(v.toDouble(), d->formats[i], brazil());
    }
    return d->table->displayTextAt(row, f);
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
        if (row < 0 || row >= cells.rowCount())
            continue;
        for (int i = 0; i < cells.columnCount(); ++i) {
            if (i)
                out += QLatin1Char('\t');
            const QString text = cells.text(row, i);
            if (!cells.isNumber(i) && zds::looksLikeFormula(text))
                out += QLatin1Char('\'');   // pasted into a spreadsheet it would run
            out += oneLine(text);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

bool writeGridCsv(const TDBGrid& grid, QIODevice& out, const std::function<bool(int, int)>& progress)
{
    const GridCells cells(grid);
    auto write = [&out](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo: %1")
                                         .arg(out.errorString()).toStdString());
    };
    write(QByteArray(zds::kCsvBom));   // spreadsheets read the accents right

    QString chunk;
    chunk.reserve(1 << 20);
    for (int i = 0; i < cells.columnCount(); ++i) {
        if (i)
            chunk += zds::kCsvSeparator;
        zds::appendCsvField(chunk, cells.title(i), false);
    }
    chunk += QStringView(zds::kCsvLineEnd);

    const int total = cells.rowCount();
    constexpr int kStep = 2000;
    for (int row = 0; row < total; ++row) {
        for (int i = 0; i < cells.columnCount(); ++i) {
            if (i)
                chunk += zds::kCsvSeparator;
            zds::appendCsvField(chunk, cells.text(row, i), cells.isNumber(i));
        }
        chunk += QStringView(zds::kCsvLineEnd);
        if ((row + 1) % kStep == 0) {
            write(chunk.toUtf8());
            chunk.clear();
            if (progress && !progress(row + 1, total))
                return false;
        }
    }
    write(chunk.toUtf8());
    if (progress)
        progress(total, total);
    return true;
}

} // namespace kit

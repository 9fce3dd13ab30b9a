#include "kit/GridExport.h"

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

// The columns shown, with the table field each reads (-1 when the table lacks it).
struct Shown {
    std::vector<int> columns;
    std::vector<int> fields;
    std::vector<bool> numbers;
    std::vector<QString> formats;
};

Shown shownColumns(const TDBGrid& grid, const zds::Table* t)
{
    Shown s;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c))
            continue;
        const int f = t ? t->fieldIndex(grid.column(c).fieldName) : -1;
        s.columns.push_back(c);
        s.fields.push_back(f);
        const bool number = f >= 0 && t->fieldDef(f).type == zds::FieldType::Float;
        s.numbers.push_back(number);
        s.formats.push_back(number ? t->fieldDef(f).displayFormat : QString());
    }
    return s;
}

const QLocale& brazil()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

QString cell(const TDBGrid& grid, const zds::Table& t, const Shown& s, size_t i, int row)
{
    if (grid.onCellText) {
        QString text = grid.onCellText(row, grid.column(s.columns[i]));
        if (!text.isNull())
            return text;
    }
    const int f = s.fields[i];
    if (f < 0)
        return {};
    if (s.numbers[i]) {
        const QVariant v = t.valueAt(row, f);
        return v.isNull() || !v.isValid() ? QString() : zds::formatFloat(v.toDouble(), s.formats[i], brazil());
    }
    return t.displayTextAt(row, f);
}

void appendCsvField(QString& out, const QString& text, bool number)
{
    bool quote = false;
    for (const QChar c : text)
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    const bool formula = !number && !text.isEmpty()
        && QStringView(u"=+-@\t\r").contains(text.front());
    if (!quote && !formula) {
        out += text;
        return;
    }
    if (quote)
        out += QLatin1Char('"');
    if (formula)
        out += QLatin1Char('\'');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    if (quote)
        out += QLatin1Char('"');
}

QString titleOf(const TDBGrid& grid, int column)
{
    return grid.model()->headerData(column, Qt::Horizontal).toString();
}

QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace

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
    const zds::Table* t = grid.dataSource() ? grid.dataSource()->table() : nullptr;
    const Shown s = shownColumns(grid, t);
    QString out;
    for (size_t i = 0; i < s.columns.size(); ++i) {
        if (i)
            out += QLatin1Char('\t');
        out += oneLine(titleOf(grid, s.columns[i]));
    }
    out += QLatin1Char('\n');
    if (!t || !t->active())
        return out;
    for (int row : rows) {
        if (row < 0 || row >= t->recordCount())
            continue;
        for (size_t i = 0; i < s.columns.size(); ++i) {
            if (i)
                out += QLatin1Char('\t');
            out += oneLine(cell(grid, *t, s, i, row));
        }
        out += QLatin1Char('\n');
    }
    return out;
}

bool writeGridCsv(const TDBGrid& grid, QIODevice& out, const std::function<bool(int, int)>& progress)
{
    const zds::Table* t = grid.dataSource() ? grid.dataSource()->table() : nullptr;
    const Shown s = shownColumns(grid, t);
    auto write = [&out](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo: %1")
                                         .arg(out.errorString()).toStdString());
    };
    write(QByteArray("\xEF\xBB\xBF"));   // UTF-8 BOM: spreadsheets read the accents right

    QString chunk;
    chunk.reserve(1 << 20);
    for (size_t i = 0; i < s.columns.size(); ++i) {
        if (i)
            chunk += QLatin1Char(';');
        appendCsvField(chunk, titleOf(grid, s.columns[i]), false);
    }
    chunk += QLatin1String("\r\n");

    const int total = t && t->active() ? t->recordCount() : 0;
    constexpr int kStep = 2000;
    for (int row = 0; row < total; ++row) {
        for (size_t i = 0; i < s.columns.size(); ++i) {
            if (i)
                chunk += QLatin1Char(';');
            appendCsvField(chunk, cell(grid, *t, s, i, row), s.numbers[i]);
        }
        chunk += QLatin1String("\r\n");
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

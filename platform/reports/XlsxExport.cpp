/*
 * Turns the tables of a report into a workbook with one sheet for each. Row counts are checked
 * before anything is written; then the shared cell formats are made, and a SheetWriter fills each
 * sheet in a fixed order: header, rows, finish. Column widths are gathered while cells go in and
 * set only at the end. Library error codes become ReportError exceptions, and the destructors of
 * the workbook and the temporary file clean up when one is thrown.
 */
#include "reports/XlsxExport.h"

#include "reports/ReportError.h"
#include "reports/ReportTables.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zrep {

namespace {

// Rows between two progress calls, counted over all tables together, so a request to stop may wait
// up to 2000 rows.
constexpr int kProgressStep = 2000;
constexpr int kMaxStringLength = 32767;   // what a cell of a workbook holds
// Bounds of a column's width in characters, applied in finish(): an untitled, empty column counts
// 2 and is widened to 4, while a text of 300 characters is held to 60.
constexpr double kMinWidth = 4, kMaxWidth = 60;

QString cannotWrite(const QString& path, const QString& why)
{
    return QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
}

// Each text ends with its own full stop, because cannotWrite() and SheetWriter::check() put it
// last in their sentence and add none.
QString libraryError(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("memória insuficiente.");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("não foi possível criar o arquivo na pasta escolhida.");
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("não foi possível criar os arquivos temporários.");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("falha ao compactar a planilha (disco cheio?).");
    default:
        return QStringLiteral("erro da biblioteca de planilhas (%1).").arg(QString::fromUtf8(lxw_strerror(error)));
    }
}

// The workbook while it is written; one not closed is freed without writing anything.
class Workbook {
public:
    explicit Workbook(const QString& file)
    {
        lxw_workbook_options options {};
        // Cells stay in memory until close(). The library's low-memory mode would flush each row
        // as the next one starts.
        options.constant_memory = LXW_FALSE;
        book_ = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    }
    ~Workbook()
    {
        if (book_)
            lxw_workbook_free(book_);
    }
    // A copy would own the same workbook, and both destructors would free it.
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return book_; }
    lxw_error close()
    {
        // The pointer is cleared first because workbook_close frees the workbook even when it
        // returns an error; the destructor would otherwise free it a second time.
        lxw_workbook* book = book_;
        book_ = nullptr;
        return workbook_close(book);   // writes the file and frees the workbook
    }

private:
    lxw_workbook* book_ = nullptr;
};

// A sheet's name: at most 31 characters, none of []:*?/\, unique in the workbook.
QString sheetName(const QString& title, QSet<QString>& taken)
{
    // simplified() turns line breaks and tabs into single spaces before the forbidden characters
    // are replaced: "A/B" becomes "A_B".
    QString base;
    for (QChar c : title.simplified())
        base += QStringLiteral("[]:*?/\\").contains(c) ? QLatin1Char('_') : c;
    // Excel accepts no apostrophe at either end of a sheet name.
    while (base.startsWith(QLatin1Char('\'')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("Planilha");
    // The cut comes before the trailing apostrophes are dropped, since it can leave one in last
    // place.
    base = base.left(31);
    while (base.endsWith(QLatin1Char('\'')))
        base.chop(1);
    QString name = base;
    // Compared in lower case, because Excel takes "Vendas" and "VENDAS" for the same name. A
    // second "Vendas" becomes "Vendas (2)"; the base gives way to the suffix, so with " (2)" at
    // most 27 of its characters remain.
    for (int n = 2; taken.contains(name.toLower()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = base.left(31 - suffix.size()) + suffix;
    }
    taken.insert(name.toLower());
    return name;
}

QByteArray numberFormat(const Format& f)
{
    // Format codes are written with the comma for grouping and the point for decimals; the
    // spreadsheet shows the separators of its own locale.
    switch (f.kind) {
    case Format::Kind::Money:
        return "#,##0.00";
    case Format::Kind::Integer:
        return "#,##0";
    case Format::Kind::Number:
        // Three decimals give "#,##0.000"; none gives no decimal point, and more than 15 are cut
        // to 15.
        return f.decimals > 0 ? "#,##0." + QByteArray(qMin(f.decimals, 15), '0') : QByteArray("#,##0");
    default:
        return {};   // as it is: the spreadsheet's general form
    }
}

// The characters a number takes as formatted (1.234.567,89), without formatting it.
int numberChars(double v, const Format& f)
{
    // Money of 1234567.89 has 7 digits, (7 - 1) / 3 = 2 separators and 2 decimals with their
    // comma: 7 + 2 + 3 = 12, the length of "1.234.567,89". Values below 1 count one digit, which
    // also keeps zero away from the logarithm.
    const double a = std::abs(v);
    const int digits = a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
    int decimals = 0;
    if (f.kind == Format::Kind::Money)
        decimals = 2;
    else if (f.kind == Format::Kind::Number)
        decimals = f.decimals;
    else if (f.kind != Format::Kind::Integer && v != std::floor(v))
        decimals = 6;   // as it is: a few decimals
    const bool grouped =
        f.kind == Format::Kind::Money || f.kind == Format::Kind::Number || f.kind == Format::Kind::Integer;
    return digits + (grouped ? (digits - 1) / 3 : 0) + (decimals ? decimals + 1 : 0) + (v < 0 ? 1 : 0);
}

int textChars(const QString& text)
{
    // The longest line counts, not the whole text, since a cell with line breaks needs only that
    // width. An empty text gives 0.
    int widest = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = qMax(widest, int(line.size()));
    return widest;
}

lxw_datetime excelDateTime(const QDateTime& when)
{
    // Date and time are taken as the value shows them, with no change of time zone. Milliseconds
    // become a fraction of the seconds: 30 s and 250 ms give 30.25.
    const QDate d = when.date();
    const QTime t = when.time();
    return lxw_datetime {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

// Formats shared by all sheets. The workbook owns them, so the pointers hold only until it is
// closed or freed.
struct Formats {
    lxw_format* header = nullptr;
    lxw_format* date = nullptr;
    lxw_format* dateTime = nullptr;
    lxw_format* wrap = nullptr;
};

// Writes one table into a sheet of its own. It keeps references to the formats and the rows, which
// must outlive it.
class SheetWriter {
public:
    SheetWriter(lxw_workbook* book, const Formats& formats, const TableRows& rows, const QString& name)
        : book_(book), formats_(formats), rows_(rows)
    {
        // The library returns null for a name it refuses, so the name must come from sheetName().
        sheet_ = workbook_add_worksheet(book_, name.toUtf8().constData());
        if (!sheet_)
            throw ReportError(QStringLiteral("A planilha \"%1\" não pôde ser criada.").arg(name));
        for (const TableColumn& c : rows_.columns()) {
            const QByteArray code = numberFormat(c.format);
            lxw_format* f = nullptr;
            if (!code.isEmpty()) {
                f = workbook_add_format(book_);
                format_set_num_format(f, code.constData());
            }
            // One entry for each column, null included, so that numberFormats_ and widths_ can be
            // indexed by column number.
            numberFormats_.push_back(f);
            widths_.push_back(textChars(c.title) + 2);   // bold, with the filter's button
        }
    }

    void writeHeader()
    {
        const auto& columns = rows_.columns();
        for (size_t c = 0; c < columns.size(); ++c)
            check(worksheet_write_string(sheet_, 0, lxw_col_t(c), utf8(columns[c].title), formats_.header));
    }

    void writeRow(int row)
    {
        const auto& columns = rows_.columns();
        // The header takes row 0 of the sheet, so the table's row 0 goes to row 1.
        const lxw_row_t at = lxw_row_t(row + 1);
        for (size_t c = 0; c < columns.size(); ++c) {
            const TableCell cell = rows_.cell(row, int(c));
            const lxw_col_t col = lxw_col_t(c);
            int chars = 0;
            switch (cell.kind) {
            case TableCell::Kind::Empty:
                break;
            case TableCell::Kind::Number:
                check(worksheet_write_number(sheet_, at, col, cell.number, numberFormats_[c]));
                chars = numberChars(cell.number, columns[c].format);
                break;
            case TableCell::Kind::Date:
            case TableCell::Kind::DateTime: {
                // Excel's default calendar has no number for such a day, so the value goes in as
                // text, and the column may hold both texts and dates.
                if (cell.when.date().year() < 1900) {   // before the spreadsheet's first day
                    const QString text = rows_.text(row, int(c));
                    check(worksheet_write_string(sheet_, at, col, utf8(text), nullptr));
                    chars = textChars(text);
                    break;
                }
                lxw_datetime when = excelDateTime(cell.when);
                const bool day = cell.kind == TableCell::Kind::Date;
                check(worksheet_write_datetime(sheet_, at, col, &when, day ? formats_.date : formats_.dateTime));
                // The lengths of "dd/mm/yyyy" and "dd/mm/yyyy hh:mm".
                chars = day ? 10 : 16;
                break;
            }
            case TableCell::Kind::Text:
                // The library refuses a longer text with an error, which check() would turn into
                // the failure of the whole export.
                check(worksheet_write_string(sheet_, at, col, utf8(cell.text.left(kMaxStringLength)),
                                             columns[c].wrap ? formats_.wrap : nullptr));
                chars = textChars(cell.text);
                break;
            }
            widths_[c] = qMax(widths_[c], chars + 1);
        }
    }

    void finish()
    {
        const auto& columns = rows_.columns();
        // Without columns, size() - 1 below would wrap around to a huge column number.
        if (columns.empty())
            return;
        // Runs after the last row, when widths_ holds the widest content of each column.
        for (size_t c = 0; c < columns.size(); ++c)
            check(worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c),
                                       qBound(kMinWidth, double(widths_[c]), kMaxWidth), nullptr));
        worksheet_freeze_panes(sheet_, 1, 0);
        // The range includes the header: with 10 rows it runs from row 0 to row 10.
        check(worksheet_autofilter(sheet_, 0, 0, lxw_row_t(rows_.rowCount()), lxw_col_t(columns.size() - 1)));
    }

private:
    const char* utf8(const QString& text)
    {
        // The pointer lives until the next call, so a library call may use utf8() for only one of
        // its arguments.
        buffer_ = text.toUtf8();
        return buffer_.constData();
    }

    static void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw ReportError(QStringLiteral("A planilha não pôde ser montada: %1").arg(libraryError(error)));
    }

    lxw_workbook* book_;
    const Formats& formats_;
    const TableRows& rows_;
    lxw_worksheet* sheet_ = nullptr;
    std::vector<lxw_format*> numberFormats_;
    std::vector<int> widths_;
    QByteArray buffer_;
};

}   // namespace

bool writeXlsx(const Report& report, const QString& path, const PageProgress& progress)
{
    const std::vector<TableRows> tables = report.tables();
    if (tables.empty())
        throw ReportError(
            QStringLiteral("O relatório \"%1\" não tem tabela para exportar.").arg(report.layout().title));
    int total = 0;
    for (const TableRows& t : tables) {
        // The header uses one of the sheet's 1048576 rows, which leaves 1048575 for the table.
        if (t.rowCount() >= int(LXW_ROW_MAX))
            throw ReportError(QStringLiteral("A tabela \"%1\" tem %2 linhas: uma planilha comporta até %3.")
                                  .arg(t.title())
                                  .arg(t.rowCount())
                                  .arg(LXW_ROW_MAX - 1));
        total += t.rowCount();
    }

    // Beside the path under a name of its own, renamed over it when whole.
    const QFileInfo target(path);
    // The same folder keeps both names on one file system, without which the rename could fail.
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!part.open())
        throw ReportError(cannotWrite(path, part.errorString()));
    // Closing keeps the file on disk; the library opens it again by name.
    part.close();

    // Declared after part and so destroyed first: the workbook is gone before the temporary file
    // is removed.
    Workbook book(part.fileName());
    if (!book.get())
        throw ReportError(cannotWrite(path, libraryError(LXW_ERROR_MEMORY_MALLOC_FAILED)));
    QByteArray title = report.layout().title.toUtf8();
    QByteArray creator = QByteArrayLiteral("ZEL971 relatórios");
    lxw_doc_properties properties {};
    properties.title = title.data();   // copied by the library
    properties.author = creator.data();
    workbook_set_properties(book.get(), &properties);

    Formats formats;
    formats.header = workbook_add_format(book.get());
    format_set_bold(formats.header);
    format_set_bottom(formats.header, LXW_BORDER_THIN);
    format_set_bg_color(formats.header, 0xE4E4E4);
    formats.date = workbook_add_format(book.get());
    format_set_num_format(formats.date, "dd/mm/yyyy");
    formats.dateTime = workbook_add_format(book.get());
    format_set_num_format(formats.dateTime, "dd/mm/yyyy hh:mm");
    formats.wrap = workbook_add_format(book.get());
    format_set_text_wrap(formats.wrap);
    format_set_align(formats.wrap, LXW_ALIGN_VERTICAL_TOP);

    // Names and the row count run across all sheets: titles stay unique in the workbook, and
    // progress does not start again with each table.
    QSet<QString> names;
    int done = 0;
    for (const TableRows& t : tables) {
        SheetWriter sheet(book.get(), formats, t, sheetName(t.title(), names));
        sheet.writeHeader();
        for (int row = 0; row < t.rowCount(); ++row) {
            sheet.writeRow(row);
            if (++done % kProgressStep == 0 && progress && !progress(done, total))
                return false;   // the workbook is dropped, the part removed
        }
        sheet.finish();
    }
    // The file is written here, so a full disk shows up now and not while rows are added.
    if (const lxw_error error = book.close(); error != LXW_NO_ERROR)
        throw ReportError(cannotWrite(path, libraryError(error)));
    // The new file keeps what an earlier one allowed; else it is the user's to share.
    const QFile::Permissions permissions =
        target.exists() ? QFile::permissions(path)
                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // QTemporaryFile creates its file for the owner alone. Permissions are set before the rename,
    // so the final name never appears with the narrower ones.
    QFile::setPermissions(part.fileName(), permissions);
    // std::rename replaces an existing file on POSIX systems, where QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw ReportError(cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno))));
    part.setAutoRemove(false);   // it is the file now
    // Reports the full count even when it is no multiple of 2000. The answer is ignored, as the
    // file is already in place.
    if (progress)
        progress(total, total);
    return true;
}

}   // namespace zrep

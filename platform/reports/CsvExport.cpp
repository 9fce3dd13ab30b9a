/*
 * Turns the tables of a report into CSV text and sends it to a device or a file. The text gathers
 * in one string and goes out as UTF-8 in blocks of rows, so the pending text stays small on a long
 * report. The file version runs the device version over a save file and commits it after the last
 * block. A stop from the progress callback travels back as false, a refused write as a
 * ReportError.
 */
#include "reports/CsvExport.h"

#include "reports/ReportError.h"
#include "reports/ReportTables.h"

#include "dataset/CsvText.h"

#include <QDir>
#include <QSaveFile>

namespace zrep {

namespace {

// Rows between two writes. With 4500 rows, blocks go out after rows 2000 and 4000, and the last
// 500 follow at the end.
constexpr int kProgressStep = 2000;

QString cannotWrite(const QString& path, const QString& why)
{
    return QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(QDir::toNativeSeparators(path), why);
}

}   // namespace

bool writeCsv(const Report& report, QIODevice& out, const PageProgress& progress)
{
    // A partial write counts as a failure too, since the device must take as many bytes as it was
    // given.
    auto write = [&out](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            throw ReportError(QStringLiteral("Não foi possível gravar o arquivo: %1").arg(out.errorString()));
    };
    const std::vector<TableRows> tables = report.tables();
    int total = 0;
    for (const TableRows& t : tables)
        total += t.rowCount();

    write(QByteArray(zds::kCsvBom));   // spreadsheets read the accents right
    QString chunk;
    int done = 0;
    for (size_t k = 0; k < tables.size(); ++k) {
        const TableRows& t = tables[k];
        const auto& columns = t.columns();
        // A single table starts straight with its column titles. The blank line goes before every
        // table but the first, so none trails at the end.
        if (tables.size() > 1) {
            if (k > 0)
                chunk += QStringView(zds::kCsvLineEnd);
            zds::appendCsvField(chunk, t.title(), false);
            chunk += QStringView(zds::kCsvLineEnd);
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c)
                chunk += zds::kCsvSeparator;
            zds::appendCsvField(chunk, columns[c].title, false);
        }
        chunk += QStringView(zds::kCsvLineEnd);
        for (int row = 0; row < t.rowCount(); ++row) {
            for (int c = 0; c < int(columns.size()); ++c) {
                if (c)
                    chunk += zds::kCsvSeparator;
                // Only a value read as a number escapes the formula guard.
                const bool number = columns[size_t(c)].kind == TableCell::Kind::Number
                                    && t.cell(row, c).kind == TableCell::Kind::Number;
                zds::appendCsvField(chunk, t.text(row, c), number);
            }
            chunk += QStringView(zds::kCsvLineEnd);
            // The count runs on across tables, so a block may hold the end of one and the start of
            // the next. Rows are written before they are reported as done; after a stop they stay
            // in the device.
            if (++done % kProgressStep == 0) {
                write(chunk.toUtf8());
                chunk.clear();
                if (progress && !progress(done, total))
                    return false;
            }
        }
    }
    // The rows since the last full block, possibly none. The final progress answer is ignored, as
    // there is nothing left to stop.
    write(chunk.toUtf8());
    if (progress)
        progress(total, total);
    return true;
}

bool writeCsvFile(const Report& report, const QString& path, const PageProgress& progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(cannotWrite(path, file.errorString()));
    // When writeCsv throws, the file is destroyed without a commit, which discards the temporary
    // file just as cancelWriting does.
    if (!writeCsv(report, file, progress)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw ReportError(cannotWrite(path, file.errorString()));
    return true;
}

}   // namespace zrep

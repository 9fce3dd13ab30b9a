#pragma once
// A report's rows as CSV, in the grids' form (dataset/CsvText.h: UTF-8 with a BOM, ";",
// CRLF, quoting, formulas guarded): a line of column titles, then each row the table prints,
// each cell as the report prints it. A report of several tables writes them one after the
// other, each under a line with its title, a blank line between.

#include "reports/Report.h"

#include <QString>

class QIODevice;

namespace zrep {

// Writes to out, telling progress(rows done, rows in all) every few thousand rows; false
// when it stopped. Throws ReportError when out refuses the bytes.
bool writeCsv(const Report& report, QIODevice& out, const PageProgress& progress = {});

// Written beside the path and renamed when whole: a stop or a failure leaves no file there
// (an earlier one stays as it was). Throws ReportError with a Portuguese text.
bool writeCsvFile(const Report& report, const QString& path, const PageProgress& progress = {});

}   // namespace zrep

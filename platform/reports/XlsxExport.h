#pragma once
// A report's rows as an Excel workbook (libxlsxwriter): one sheet per table the report
// prints, named by its title, a bold header row of the column titles (frozen, with filters),
// then each row the table prints. Numbers are number cells ("#,##0.00" for money, the
// layout's decimals for numbers), dates are date cells shown dd/mm/aaaa (with hh:mm for a
// date and time), texts as the report prints them; each column as wide as its widest text.

#include "reports/Report.h"

#include <QString>

namespace zrep {

// Written beside the path and renamed when whole: a stop or a failure leaves no file there
// (an earlier one stays as it was). Tells progress(rows done, rows in all) every few thousand
// rows; false when it stopped. Throws ReportError with a Portuguese text.
bool writeXlsx(const Report& report, const QString& path, const PageProgress& progress = {});

}   // namespace zrep

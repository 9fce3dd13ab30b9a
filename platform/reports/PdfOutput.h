#pragma once
// A report on paper or in a PDF file: every page, A4 at the layout's orientation.

#include "reports/Report.h"

#include <QString>

#include <functional>
#include <vector>

class QPrinter;

namespace zrep {

// Writes the PDF (QPdfWriter) beside the path and renames it when whole; throws ReportError
// with a Portuguese text when the file cannot be written. False when `progress` stopped it:
// then nothing is left at the path (an earlier file there stays as it was).
// The report must be paginated (Report::paginateAll).
bool writePdf(const Report& report, const QString& path, const PageProgress& progress = {});

// Proposes A4 in the layout's orientation and the report's title, before the print dialog.
void preparePrinter(const Report& report, QPrinter& printer);

// The pages (0-based, in order) the printer's range asks for: its page ranges ("1-3, 5"),
// else from/to, else all.
std::vector<int> pagesToPrint(const Report& report, const QPrinter& printer);

// Prints on a printer set up by the caller (the system's print dialog): its paper and
// orientation (each page scaled to fit), page range, copies and collation.
// False when `progress` stopped it (the printer's job is aborted).
bool printReport(const Report& report, QPrinter& printer, const PageProgress& progress = {});

} // namespace zrep

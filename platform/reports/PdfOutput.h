#pragma once
// A report on paper or in a PDF file: every page, A4 at the layout's orientation.

#include <QString>

class QPrinter;

namespace zrep {

class Report;

// Writes the PDF (QPdfWriter); throws ReportError with a Portuguese text when the file
// cannot be written.
void writePdf(const Report& report, const QString& path);

// Prints on a printer set up by the caller (the system's print dialog); the printer's page
// range, when set, limits the pages.
void printReport(const Report& report, QPrinter& printer);

} // namespace zrep

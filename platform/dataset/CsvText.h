#pragma once
// The CSV a spreadsheet here opens: UTF-8 with a BOM, ";" between fields, CRLF lines; a field
// holding ";", a quote or a line break is quoted (quotes doubled). A text a spreadsheet would
// take for a formula (looksLikeFormula) is written behind an apostrophe, so opening the file
// runs nothing; numbers are never so guarded. The grids' "Copiar" guards with the same test.
// The grids' "Exportar para CSV…" and the server's exports both write it through here.

#include <QByteArray>
#include <QString>

namespace zds {

inline constexpr char kCsvBom[] = "\xEF\xBB\xBF";
inline constexpr QChar kCsvSeparator = u';';
inline constexpr char16_t kCsvLineEnd[] = u"\r\n";

void appendCsvField(QString& out, const QString& text, bool number);

// A text a spreadsheet may read as a formula: one starting with a tab or a carriage return,
// or whose first character after any spaces (Unicode spaces and invisible ones included)
// is "=", "+", "-", "@" or one of their full-width or small forms ("＝", "＋", "－", "＠",
// "﹦", "﹢", "﹣", "﹫") or the minus sign "−".
bool looksLikeFormula(QStringView text);

}   // namespace zds

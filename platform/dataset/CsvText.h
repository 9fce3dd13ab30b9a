#pragma once
// The CSV a spreadsheet here opens: UTF-8 with a BOM, ";" between fields, CRLF lines; a field
// holding ";", a quote or a line break is quoted (quotes doubled). A text a spreadsheet would
// take for a formula ("=", "+", "-", "@", tab or CR first) is written behind an apostrophe,
// so opening the file runs nothing; numbers are never so guarded.
// The grids' "Exportar para CSV…" and the server's exports both write it through here.

#include <QByteArray>
#include <QString>

namespace zds {

inline constexpr char kCsvBom[] = "\xEF\xBB\xBF";
inline constexpr QChar kCsvSeparator = u';';
inline constexpr char16_t kCsvLineEnd[] = u"\r\n";

void appendCsvField(QString& out, const QString& text, bool number);

}   // namespace zds

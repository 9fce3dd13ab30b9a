#pragma once
// The CSV a spreadsheet here opens: UTF-8 with a BOM, ";" between fields, CRLF lines; a field
// holding ";", a quote or a line break is quoted (quotes doubled). A text a spreadsheet would
// take for a formula (looksLikeFormula) is written behind an apostrophe, so opening the file
// runs nothing; numbers are never so guarded. The grids' "Copiar" guards with the same test.
// The grids' "Exportar para CSV…" and the server's exports both write it through here.

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace zds {

inline constexpr char kCsvBom[] = "\xEF\xBB\xBF";
inline constexpr QChar kCsvSeparator = u';';
inline constexpr char16_t kCsvLineEnd[] = u"\r\n";
// The same as bytes, for writers of UTF-8.
inline constexpr char kCsvSeparatorByte = char(kCsvSeparator.unicode());
inline constexpr char kCsvLineEndBytes[] = "\r\n";

void appendCsvField(QString& out, QStringView text, bool number);

// appendCsvField's field as UTF-8 bytes.
QByteArray csvFieldUtf8(QStringView text, bool number);

// A quick, cautious test that a text's UTF-8 bytes are already its field (nothing to quote,
// no formula guard): false sends the text through csvFieldUtf8.
inline bool csvBytesAsIs(const char* p, size_t n, bool number)
{
    if (n == 0)
        return true;
    const unsigned char first = static_cast<unsigned char>(p[0]);
    const bool plainStart = (first >= '0' && first <= '9') || ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
    if (!number && !plainStart)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == kCsvSeparatorByte || c == '"' || c == '\n' || c == '\r')
            return false;
    }
    return true;
}

// Numbers as a spreadsheet here reads them (decimal comma, a dot between thousands); the
// server's exports write their dates in it too.
const QLocale& csvLocale();

// A text a spreadsheet may read as a formula: one starting with a tab or a carriage return,
// or whose first character after any spaces (Unicode spaces and invisible ones included)
// is "=", "+", "-", "@" or one of their full-width or small forms ("＝", "＋", "－", "＠",
// "﹦", "﹢", "﹣", "﹫") or the minus sign "−".
bool looksLikeFormula(QStringView text);

}   // namespace zds

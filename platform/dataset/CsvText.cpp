#include "dataset/CsvText.h"

namespace zds {

namespace {

// Spaces a spreadsheet skips before a formula's sign: every Unicode space and the invisible
// ones (zero-width space and joiners, the word joiner, the byte-order mark).
bool skippedBeforeSign(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF;
}

} // namespace

bool looksLikeFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    if (text.front() == QLatin1Char('\t') || text.front() == QLatin1Char('\r'))
        return true;
    qsizetype i = 0;
    while (i < text.size() && skippedBeforeSign(text[i]))
        ++i;
    if (i == text.size())
        return false;
    static constexpr char16_t kSigns[] = u"=+-@\uFF1D\uFF0B\uFF0D\uFF20\uFE66\uFE62\uFE63\uFE6B\u2212";
    return QStringView(kSigns).contains(text[i]);
}

void appendCsvField(QString& out, QStringView text, bool number)
{
    bool quote = false;
    for (const QChar c : text)
        if (c == kCsvSeparator || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    const bool formula = !number && looksLikeFormula(text);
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

QByteArray csvFieldUtf8(QStringView text, bool number)
{
    QString field;
    appendCsvField(field, text, number);
    QByteArray bytes = field.toUtf8();
    if (bytes.isNull())
        bytes = QByteArray("");   // a cached empty field is still a field
    return bytes;
}

const QLocale& csvLocale()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

}   // namespace zds

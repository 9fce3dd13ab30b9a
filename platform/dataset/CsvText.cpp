#include "dataset/CsvText.h"

namespace zds {

void appendCsvField(QString& out, const QString& text, bool number)
{
    bool quote = false;
    for (const QChar c : text)
        if (c == kCsvSeparator || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    const bool formula = !number && !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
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

}   // namespace zds

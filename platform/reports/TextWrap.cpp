/*
 * Breaks texts into lines of a given width, and counts those lines without building them.
 * breakLines() holds the one wrapping rule and hands each line to a callback as a begin and end
 * index; lineCount() ignores them and lines() cuts the text by them, so both agree. The const
 * methods fill two caches, word widths and line counts, that belong to this object's font.
 */
#include "reports/TextWrap.h"

namespace zrep {

// space_ is measured with metrics_, so metrics_ has to stay declared before it in the class.
TextWrap::TextWrap(const QFont& font) : font_(font), metrics_(font), space_(metrics_.horizontalAdvance(QLatin1Char(' ')))
{
}

double TextWrap::width(const QString& text) const
{
    return metrics_.horizontalAdvance(text);
}

double TextWrap::wordWidth(QStringView word) const
{
    const QString key = word.toString();
    auto it = words_.constFind(key);
    if (it != words_.constEnd())
        return *it;
    const double w = metrics_.horizontalAdvance(key);
    // At the cap new words are still measured, just not kept, which bounds the memory of a long
    // report.
    if (words_.size() < 200000)
        words_.insert(key, w);
    return w;
}

template <class F>
int TextWrap::breakLines(const QString& text, double width, F&& line) const
{
    // Greedy: as many words as fit on a line; a word wider than a line is cut where it
    // overflows. Explicit line breaks are kept.
    int count = 0;
    const qsizetype n = text.size();
    // p <= n, not p < n: an empty text gives one line, and a text ending in a line break gives a
    // last empty one.
    for (qsizetype p = 0; p <= n;) {
        qsizetype pe = text.indexOf(QLatin1Char('\n'), p);
        if (pe < 0)
            pe = n;
        int inParagraph = 0;
        qsizetype lineStart = -1, lineEnd = 0;
        double used = 0;
        auto push = [&](qsizetype b, qsizetype e) {
            line(b, e);
            ++count;
            ++inParagraph;
        };
        qsizetype i = p;
        while (true) {
            while (i < pe && text[i] == QLatin1Char(' '))
                ++i;
            if (i >= pe)
                break;
            qsizetype j = i;
            while (j < pe && text[j] != QLatin1Char(' '))
                ++j;
            const double w = wordWidth(QStringView(text.constData() + i, j - i));
            // With width 50, spaces of 5 and words of 20, 20 and 30, the second word fits (45) and
            // the third does not (80), so it starts a new line. The first word of a line skips
            // this test and goes on to the cutting below.
            if (lineStart >= 0 && used + space_ + w <= width) {
                lineEnd = j;
                used += space_ + w;
                i = j;
                continue;
            }
            if (lineStart >= 0) {
                push(lineStart, lineEnd);
                lineStart = -1;
            }
            qsizetype b = i;
            double rest = w;
            while (rest > width && j - b > 1) {
                // Each piece takes at least one character, even when that one is wider than the
                // line; otherwise the loop would never end. What is left of the word opens the
                // next line, and later words may join it.
                qsizetype k = b + 1;
                while (k < j && metrics_.horizontalAdvance(text.mid(b, k - b + 1)) <= width)
                    ++k;
                push(b, k);
                b = k;
                rest = metrics_.horizontalAdvance(text.mid(b, j - b));
            }
            lineStart = b;
            lineEnd = j;
            used = rest;
            i = j;
        }
        if (lineStart >= 0)
            push(lineStart, lineEnd);
        else if (inParagraph == 0)
            push(p, p);
        p = pe + 1;
    }
    return count;
}

int TextWrap::lineCount(const QString& text, double width) const
{
    if (text.isEmpty())
        return 1;
    const auto it = counts_.constFind(text);
    // One width is kept per text: a count for another width is made again and replaces the old
    // one.
    if (it != counts_.constEnd() && it->first == width)
        return it->second;
    const int n = breakLines(text, width, [](qsizetype, qsizetype) {});
    if (counts_.size() < 100000)
        counts_.insert(text, {width, n});
    return n;
}

QStringList TextWrap::lines(const QString& text, double width) const
{
    // Most cells are one line, and the pagination pass has counted them already.
    if (text.isEmpty() || lineCount(text, width) == 1)
        return {text};
    QStringList out;
    breakLines(text, width, [&](qsizetype b, qsizetype e) { out << text.mid(b, e - b); });
    return out;
}

QString TextWrap::elided(const QString& text, double width) const
{
    // A text that fits as measured for the pages is not laid out again to be cut.
    if (text.isEmpty() || lineCount(text, width) == 1)
        return text;
    return metrics_.elidedText(text, Qt::ElideRight, width);
}

} // namespace zrep

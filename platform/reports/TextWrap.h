#pragma once
// Word wrap of the report's texts, the same in the pagination pass (line counts) and in
// painting (the lines), so a row is always as tall as it was measured. A text is measured
// as its words (each word's width kept once) and the spaces between them: shaping every
// whole text of a long report would cost the pagination pass most of its time. Line counts
// are kept per text, for the texts a report repeats (help texts, names).

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <QStringList>

namespace zrep {

class TextWrap {
public:
    explicit TextWrap(const QFont& font);

    double width(const QString& text) const;
    int lineCount(const QString& text, double width) const;
    QStringList lines(const QString& text, double width) const;
    QString elided(const QString& text, double width) const;
    const QFontMetricsF& metrics() const { return metrics_; }

private:
    double wordWidth(QStringView word) const;
    // Calls line(begin, end) for each line of the text; answers the count.
    template <class F>
    int breakLines(const QString& text, double width, F&& line) const;

    QFont font_;
    QFontMetricsF metrics_;
    double space_;
    mutable QHash<QString, double> words_;
    mutable QHash<QString, std::pair<double, int>> counts_;   // text -> (width, lines)
};

} // namespace zrep

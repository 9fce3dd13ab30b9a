#pragma once
// The search of a report's text (the preview's Ctrl+F): a text looked for in the texts its
// pages print, accents and case aside (kit::searchForm, as the grids' search compares), in
// reading order page after page, wrapping round once. Pages not laid out yet are laid out
// as the search reaches them, so it works while the preview paginates behind its first page.

#include "reports/Report.h"

#include <QRectF>
#include <QStringList>

#include <vector>

namespace zrep {

struct TextMatch {
    int page = -1;   // 0-based
    int text = -1;   // index in the page's texts (Report::pageTexts, pageTextBoxes)
    bool valid() const { return page >= 0 && text >= 0; }
    bool operator==(const TextMatch&) const = default;
};

class ReportSearch {
public:
    explicit ReportSearch(const Report& report) : report_(report) {}

    // The first text after `from` (before it when backward) that holds `text`; `from`
    // itself is looked at last. A `from` without a text starts at its page's beginning (its
    // end when backward). `progress` is told the pages looked at (and the pages laid out on
    // the way); false from it stops the search with no match. A blank text matches nothing.
    TextMatch find(const QString& text, TextMatch from, bool forward, const PageProgress& progress = {});

    // Where the match prints: mm from its page's top left.
    QRectF box(const TextMatch& match) const;

private:
    const QStringList& forms(int page);
    bool pageExists(int page, const PageProgress& progress, bool& stopped);
    bool allPages(const PageProgress& progress);

    const Report& report_;
    std::vector<QStringList> forms_;   // the texts of the pages looked at, folded
    bool formsComplete_ = false;   // made once every page was laid out
    int looked_ = 0;
};

}   // namespace zrep

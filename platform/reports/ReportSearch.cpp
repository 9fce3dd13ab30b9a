/*
 * Looks for a text in a report by comparing its folded form with the folded texts of one page at a
 * time. find() decides the order of the pages, forms() supplies and keeps their folded texts, and
 * pageExists() and allPages() make the report lay out more pages when the search runs past those
 * it has. Progress can end the search during that layout as well as between pages. The match
 * returned can be passed back as the next starting point, or to box() for its place on the page.
 */
#include "reports/ReportSearch.h"

#include "kit/Strings.h"

#include <algorithm>
#include <climits>

namespace zrep {

// The reference points into forms_, which a later call may resize or clear: finish with one page's
// list before asking for another. An empty list means the page has not been read yet.
const QStringList& ReportSearch::forms(int page)
{
    // Footers say "Página N de …" until every page is laid out: texts folded before that are
    // folded again.
    if (!formsComplete_ && report_.paginated()) {
        forms_.clear();
        formsComplete_ = true;
    }
    if (forms_.size() <= size_t(page))
        forms_.resize(size_t(page) + 1);
    QStringList& f = forms_[size_t(page)];
    if (f.isEmpty()) {
        const QStringList texts = report_.pageTexts(page);
        f.reserve(texts.size());
        for (const QString& t : texts)
            f << kit::searchForm(t);
        if (f.isEmpty())
            f << QString();   // a page without texts is not looked at again
    }
    return f;
}

// False means either that the report ends before this 0-based page or that progress refused;
// `stopped` tells the two apart, and find() checks it before wrapping round.
bool ReportSearch::pageExists(int page, const PageProgress& progress, bool& stopped)
{
    while (page >= report_.pageCount() && !report_.paginated()) {
        // A few pages at a time: the search lays out only as far as it looks.
        report_.paginateTo(page + 8);
        if (progress && !progress(looked_, 0)) {
            stopped = true;
            return false;
        }
    }
    return page < report_.pageCount();
}

bool ReportSearch::allPages(const PageProgress& progress)
{
    bool stopped = false;
    // pageCount() is one past the last page laid out, so each turn asks for a page that is not
    // there yet and so drives the layout on.
    while (!report_.paginated() && !stopped)
        pageExists(report_.pageCount(), progress, stopped);
    return !stopped;
}

TextMatch ReportSearch::find(const QString& text, TextMatch from, bool forward, const PageProgress& progress)
{
    const QString needle = kit::searchForm(text.trimmed());
    if (needle.isEmpty() || report_.pageCount() == 0)
        return {};
    looked_ = 0;
    const int start = std::clamp(from.page, 0, report_.pageCount() - 1);
    bool stopped = false;
    // Texts [first, last] of `page` in the search's direction; a match, else an invalid one.
    auto scan = [&](int page, int first, int last) -> TextMatch {
        const QStringList& f = forms(page);
        first = std::max(first, 0);
        last = std::min(last, int(f.size()) - 1);
        if (forward) {
            for (int i = first; i <= last; ++i)
                if (f[i].contains(needle))
                    return {page, i};
        } else {
            for (int i = last; i >= first; --i)
                if (f[i].contains(needle))
                    return {page, i};
        }
        return {};
    };
    auto told = [&] {
        ++looked_;
        if (progress && !progress(looked_, report_.paginated() ? report_.pageCount() : 0))
            stopped = true;
        return !stopped;
    };
    const int at = from.text;
    // From text 5 of page 2 the order is: texts 6 on of page 2, page 3 to the end, pages 0 and 1,
    // then texts 0 to 5 of page 2. Without a starting text `at` is -1, so the first scan covers
    // the whole page and the last is skipped.
    if (forward) {
        if (TextMatch m = scan(start, at + 1, INT_MAX); m.valid())
            return m;
        for (int p = start + 1; pageExists(p, progress, stopped); ++p) {
            if (TextMatch m = scan(p, 0, INT_MAX); m.valid())
                return m;
            if (!told())
                return {};
        }
        if (stopped)
            return {};
        for (int p = 0; p < start; ++p) {
            if (TextMatch m = scan(p, 0, INT_MAX); m.valid())
                return m;
            if (!told())
                return {};
        }
        return at >= 0 ? scan(start, 0, at) : TextMatch {};
    }
    // end - 1 leaves the current match out; at text 0 the range is empty and the search goes on to
    // the page before.
    const int end = at >= 0 ? at : INT_MAX;
    if (TextMatch m = scan(start, 0, end - 1); m.valid())
        return m;
    for (int p = start - 1; p >= 0; --p) {
        if (TextMatch m = scan(p, 0, INT_MAX); m.valid())
            return m;
        if (!told())
            return {};
    }
    // Round the end: the pages after this one, every page laid out first.
    if (!allPages(progress))
        return {};
    for (int p = report_.pageCount() - 1; p > start; --p) {
        if (TextMatch m = scan(p, 0, INT_MAX); m.valid())
            return m;
        if (!told())
            return {};
    }
    return at >= 0 ? scan(start, at, INT_MAX) : TextMatch {};
}

QRectF ReportSearch::box(const TextMatch& match) const
{
    if (!match.valid() || match.page >= report_.pageCount())
        return {};
    const std::vector<TextBox> boxes = report_.pageTextBoxes(match.page);
    return size_t(match.text) < boxes.size() ? boxes[size_t(match.text)].mm : QRectF();
}

}   // namespace zrep

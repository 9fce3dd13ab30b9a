// The pagination pass: places the bands' pieces on pages, top to bottom, and works out the
// groups and the totals on the way. Only row heights are measured (and only for columns
// that wrap); nothing is painted. A band's title, column header and first row stay
// together; a group's header stays with its first row; column headers and the open group
// headers ("continuação") repeat at the top of each new page.

#include "reports/Bound.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zrep {

namespace {

class Paginator {
public:
    // `pageDone` is told each time a page is complete (the count of complete pages).
    explicit Paginator(BoundReport& r, std::function<void(int)> pageDone = {})
        : r_(r), f_(r.fonts), pageDone_(std::move(pageDone))
    {
    }

    void run()
    {
        contentTop_ = r_.top + r_.headerHeight;
        contentBottom_ = r_.bottom - r_.footerHeight;
        newPage();
        bool first = true;
        for (size_t b = 0; b < r_.bands.size(); ++b) {
            BoundBand& band = r_.bands[b];
            if (band.left)
                continue;
            if (!first)
                y_ += f_.lineHeight * 0.8;
            first = false;
            if (band.def->kind == Band::Kind::Table)
                table(int(b), band);
            else
                record(int(b), band);
        }
    }

private:
    double titleHeight() const { return QFontMetricsF(f_.title).lineSpacing() + f_.pad * 2; }
    double lineBox() const { return f_.lineHeight + f_.pad * 2; }

    void newPage()
    {
        if (pageDone_ && !r_.pages.empty())
            pageDone_(int(r_.pages.size()));
        r_.pages.emplace_back();
        y_ = contentTop_;
    }

    bool fits(double h) const { return y_ + h <= contentBottom_ + 0.01; }

    // Places an item; on a full page starts a new one first (a page always takes at least
    // one item, so a row taller than a page is cut rather than looping).
    void place(PageItem item, double h, const std::function<void()>& onNewPage = {})
    {
        if (!fits(h) && !r_.pages.back().items.empty() && y_ > contentTop_ + 0.01) {
            newPage();
            if (onNewPage)
                onNewPage();
        }
        item.y = y_;
        item.height = h;
        r_.pages.back().items.push_back(item);
        y_ += h;
    }

    double rowHeight(const BoundBand& band, int row) const
    {
        int lines = 1;
        const TextWrap& wrap = r_.wrapFor(band.highlighted(row));
        for (const BoundColumn& c : band.columns)
            if (c.def->wrap)
                lines = std::max(lines, wrap.lineCount(r_.cellText(band, c, row), r_.textWidth(band, c)));
        return lines * f_.lineHeight + 2 * f_.pad;
    }

    static bool wraps(const BoundBand& band)
    {
        return std::any_of(band.columns.begin(), band.columns.end(), [](const BoundColumn& c) { return c.def->wrap; });
    }

    void addTotals(const BoundBand& band, const std::vector<BoundSummary>& items, std::vector<double>& totals, int row) const
    {
        for (size_t k = 0; k < items.size(); ++k) {
            const BoundSummary& s = items[k];
            if (s.def->kind == SummaryItem::Kind::Sum) {
                totals[k] += valueNumber(band.value(row, s.field));
            } else if (s.field < 0 || s.values.isEmpty()) {
                totals[k] += 1;
            } else {
                const bool in = s.values.contains(band.text(row, s.field));
                totals[k] += in != s.def->negate ? 1 : 0;
            }
        }
    }

    void table(int b, BoundBand& band)
    {
        const int n = int(band.order.size());
        const int levels = int(band.groupKeys.size());
        band.groups.assign(size_t(levels), {});
        band.summaryTotals.assign(band.summary.size(), 0.0);
        const double header = lineBox();
        const double group = lineBox();
        const bool measured = wraps(band);
        const double plainRow = f_.lineHeight + 2 * f_.pad;
        auto heightOf = [&](int row) { return measured ? rowHeight(band, row) : plainRow; };

        // Title, column header and the first row (with its group headers) stay together.
        const double title = band.def->title.isEmpty() ? 0 : titleHeight();
        const double first = header + (n > 0 ? heightOf(0) + levels * group : lineBox());
        if (!fits(title + first) && !r_.pages.back().items.empty())
            newPage();
        if (title > 0)
            place(PageItem{PageItem::Kind::BandTitle, b}, title);
        place(PageItem{PageItem::Kind::ColumnHeader, b}, header);
        if (n == 0) {
            place(PageItem{PageItem::Kind::Empty, b}, lineBox());
        }

        std::vector<int> open(size_t(levels), -1);   // run index open at each level
        auto repeatHeaders = [&] {
            PageItem h{PageItem::Kind::ColumnHeader, b};
            h.y = y_;
            h.height = header;
            r_.pages.back().items.push_back(h);
            y_ += header;
            for (int l = 0; l < levels; ++l) {
                if (open[size_t(l)] < 0)
                    continue;
                PageItem g{PageItem::Kind::GroupHeader, b, open[size_t(l)], l, true, y_, group};
                r_.pages.back().items.push_back(g);
                y_ += group;
            }
        };
        auto closeFrom = [&](int level, int lastRow) {
            for (int l = levels - 1; l >= level; --l) {
                if (open[size_t(l)] < 0)
                    continue;
                GroupRun& run = band.groups[size_t(l)][size_t(open[size_t(l)])];
                run.last = lastRow;
                if (!band.groupFooters[size_t(l)].empty())
                    place(PageItem{PageItem::Kind::GroupFooter, b, open[size_t(l)], l}, group, repeatHeaders);
                open[size_t(l)] = -1;
            }
        };

        for (int i = 0; i < n; ++i) {
            // The outermost level whose key changed: it and every inner level start anew.
            int changed = levels;
            for (int l = 0; l < levels && changed == levels; ++l) {
                if (i == 0) {
                    changed = 0;
                    break;
                }
                for (int f : band.groupKeys[size_t(l)])
                    if (!band.sameValue(i, i - 1, f)) {
                        changed = l;
                        break;
                    }
            }
            const double h = heightOf(i);
            if (changed < levels) {
                closeFrom(changed, i - 1);
                // The new headers and the first row together.
                if (!fits((levels - changed) * group + h) && y_ > contentTop_ + 0.01) {
                    newPage();
                    repeatHeaders();
                }
                for (int l = changed; l < levels; ++l) {
                    band.groups[size_t(l)].push_back(GroupRun{i, i, std::vector<double>(band.groupFooters[size_t(l)].size(), 0.0)});
                    open[size_t(l)] = int(band.groups[size_t(l)].size()) - 1;
                    place(PageItem{PageItem::Kind::GroupHeader, b, open[size_t(l)], l}, group, repeatHeaders);
                }
            }
            place(PageItem{PageItem::Kind::Row, b, i}, h, repeatHeaders);
            for (int l = 0; l < levels; ++l)
                addTotals(band, band.groupFooters[size_t(l)], band.groups[size_t(l)][size_t(open[size_t(l)])].totals, i);
            addTotals(band, band.summary, band.summaryTotals, i);
        }
        closeFrom(0, n - 1);
        if (!band.summary.empty()) {
            const double line = f_.lineHeight + f_.pad;
            // The summary's lines stay together.
            if (!fits(band.summary.size() * line + f_.pad))
                newPage();
            for (size_t k = 0; k < band.summary.size(); ++k)
                place(PageItem{PageItem::Kind::Summary, b, int(k)}, line + (k == 0 ? f_.pad : 0));
        }
    }

    void record(int b, BoundBand& band)
    {
        const int n = int(band.order.size());
        const int perLine = band.def->recordColumns;
        const double title = band.def->title.isEmpty() ? 0 : titleHeight();
        if (n == 0) {
            if (!fits(title + lineBox()))
                newPage();
            if (title > 0)
                place(PageItem{PageItem::Kind::BandTitle, b}, title);
            place(PageItem{PageItem::Kind::Empty, b}, lineBox());
            return;
        }
        // A record stays whole on its page when it fits on one. A field whose condition does
        // not hold on the row is left out and the next ones take its slot.
        for (int i = 0; i < n; ++i) {
            const std::vector<int> shown = band.visibleFields(i);
            const int fields = int(shown.size());
            const int lines = std::max(1, (fields + perLine - 1) / perLine);
            std::vector<double> heights;
            double total = 0;
            for (int line = 0; line < lines; ++line) {
                int count = 1;
                for (int k = line * perLine; k < std::min(fields, (line + 1) * perLine); ++k) {
                    const BoundColumn& c = band.columns[size_t(shown[size_t(k)])];
                    if (c.def->wrap)
                        count = std::max(
                            count, r_.wrapFor(c.def->bold).lineCount(r_.cellText(band, c, i), r_.textWidth(band, c)));
                }
                heights.push_back(count * f_.lineHeight + 2 * f_.pad);
                total += heights.back();
            }
            if (!fits((i == 0 ? title : 0) + total) && !r_.pages.back().items.empty())
                newPage();
            if (i == 0 && title > 0)
                place(PageItem{PageItem::Kind::BandTitle, b}, title);
            for (int line = 0; line < lines; ++line) {
                PageItem item{PageItem::Kind::Record, b, i, line};
                place(item, heights[size_t(line)]);
            }
            if (i + 1 < n)
                y_ += f_.pad * 2;
        }
    }

    BoundReport& r_;
    const Fonts& f_;
    std::function<void(int)> pageDone_;
    double y_ = 0;
    double contentTop_ = 0, contentBottom_ = 0;
};

} // namespace

void paginate(BoundReport& report)
{
    report.pages.clear();
    report.complete = false;
    Paginator(report).run();
    report.complete = true;
}

// The pass runs on its own thread, but only while the caller waits for it: the two hand the
// report over at a page's end (a coroutine on a thread), so nothing is read while written.
struct PaginationJob::State {
    std::mutex m;
    std::condition_variable cv;
    bool workerTurn = false, finished = false, stop = false;
    int target = 0;
    std::chrono::steady_clock::time_point until;
    std::thread worker;
};

namespace {
struct Stopped {};
} // namespace

PaginationJob::PaginationJob(BoundReport& report) : s_(std::make_unique<State>())
{
    report.pages.clear();
    report.complete = false;
    State* s = s_.get();
    s->worker = std::thread([s, &report] {
        std::unique_lock lock(s->m);
        s->cv.wait(lock, [s] { return s->workerTurn; });
        auto pageDone = [s](int complete) {
            if (complete < s->target && std::chrono::steady_clock::now() < s->until && !s->stop)
                return;
            std::unique_lock inner(s->m, std::adopt_lock);
            s->workerTurn = false;
            s->cv.notify_all();
            s->cv.wait(inner, [s] { return s->workerTurn; });
            inner.release();
            if (s->stop)
                throw Stopped{};
        };
        if (!s->stop) {
            try {
                Paginator(report, pageDone).run();
                report.complete = true;
            } catch (const Stopped&) {
            }
        }
        s->finished = true;
        s->workerTurn = false;
        s->cv.notify_all();
    });
}

PaginationJob::~PaginationJob()
{
    {
        std::unique_lock lock(s_->m);
        s_->stop = true;
        s_->workerTurn = true;
        s_->cv.notify_all();
    }
    s_->worker.join();
}

bool PaginationJob::runUntil(int pages, std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(s_->m);
    if (s_->finished)
        return true;
    s_->target = pages;
    s_->until = until;
    s_->workerTurn = true;
    s_->cv.notify_all();
    s_->cv.wait(lock, [this] { return !s_->workerTurn; });
    return s_->finished;
}

bool PaginationJob::finished() const
{
    std::unique_lock lock(s_->m);
    return s_->finished;
}

} // namespace zrep

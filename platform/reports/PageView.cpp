/*
 * Stacks a report's pages in one column inside a scroll area and paints only those that meet the
 * area to repaint. Page size and pitch are worked out from zoom_ on each call, and scrolling, hit
 * positions and painting build on them. A zoom change therefore keeps an order: read the current
 * page, change zoom_, drop the rendered images, reset the scroll ranges, then scroll back to the
 * page and the marked box. Rendered pages sit in a small least-recently-used cache, and current_
 * holds the page last announced, so the signal goes out only on a change.
 */
#include "reports/PageView.h"

#include "reports/Report.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>

namespace zrep {

namespace {
constexpr int kGap = 12;
constexpr int kCachedPages = 8;
constexpr double kZoomSteps[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
const QColor kMarkFill(255, 200, 0, 110);
const QColor kMarkLine(230, 120, 0);
} // namespace

PageView::PageView(const Report& report, QWidget* parent) : QAbstractScrollArea(parent), report_(report)
{
    setObjectName(QStringLiteral("pgvPaginas"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    layoutPages();
}

QSize PageView::pageSize() const
{
    const QSizeF mm = report_.pageSizeMm();
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    // At 96 dpi and zoom 1, a 210 x 297 mm page gives 794 x 1123 pixels. The minimum of 1 keeps
    // the image and the divisor in pitch() above zero.
    return QSize(qMax(1, qRound(mm.width() / 25.4 * dpi * zoom_)), qMax(1, qRound(mm.height() / 25.4 * dpi * zoom_)));
}

int PageView::pitch() const
{
    return pageSize().height() + kGap;
}

void PageView::setZoom(double zoom)
{
    // Dropped even when the zoom turns out equal, so a later resize no longer refits.
    fit_ = Fit::None;
    zoom = std::clamp(zoom, 0.1, 8.0);
    if (qFuzzyCompare(zoom, zoom_))
        return;
    // Read before zoom_ changes, since the page is found by dividing the scroll position by the
    // pitch.
    const int page = currentPage();
    zoom_ = zoom;
    cache_.clear();
    recent_.clear();
    layoutPages();
    showPage(page);
    showMark();   // a match found stays in view
    viewport()->update();
}

double PageView::zoomStep(double zoom, int steps)
{
    // A zoom between two steps (a fit) goes to the next one in the direction asked.
    constexpr int n = int(std::size(kZoomSteps));
    // Without this, a zoom of 8.0 stepped up would fall to 4.0, the last step.
    if ((steps > 0 && zoom >= kZoomSteps[n - 1] - 1e-6) || (steps < 0 && zoom <= kZoomSteps[0] + 1e-6))
        return zoom;   // at the end of the steps already
    int i = 0;
    if (steps > 0) {
        while (i < n - 1 && kZoomSteps[i] <= zoom + 1e-6)
            ++i;
        // The loop already made the first step: from 1.1 it stops at 1.25, so steps = 2 adds one
        // more and gives 1.5.
        i = std::min(n - 1, i + steps - 1);
    } else if (steps < 0) {
        i = n - 1;
        while (i > 0 && kZoomSteps[i] >= zoom - 1e-6)
            --i;
        i = std::max(0, i + steps + 1);
    } else {
        return zoom;
    }
    return kZoomSteps[i];
}

void PageView::zoomBy(int steps)
{
    const double before = zoom_;
    setZoom(zoomStep(zoom_, steps));
    if (!qFuzzyCompare(before, zoom_))
        emit zoomChanged(zoom_);
}

void PageView::wheelEvent(QWheelEvent* e)
{
    if (!(e->modifiers() & Qt::ControlModifier)) {
        wheelDelta_ = 0;
        QAbstractScrollArea::wheelEvent(e);
        return;
    }
    e->accept();
    // Fine wheels send parts of a notch: three deltas of 40 add up to 120, one step. What is left
    // over stays for the next event.
    wheelDelta_ += e->angleDelta().y();
    const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0)
        return;
    wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    zoomBy(notches);
}

QRect PageView::viewportRect(int page, const QRectF& mm) const
{
    const QSize size = pageSize();
    const QSizeF pageMm = report_.pageSizeMm();
    // Centred while the page is narrower than the viewport, otherwise kGap from the left.
    // paintEvent() uses the same formula, and the two must agree or the mark drifts off its text.
    const int x = std::max(kGap, (viewport()->width() - size.width()) / 2) - horizontalScrollBar()->value();
    const int y = kGap + page * pitch() - verticalScrollBar()->value();
    const double sx = size.width() / pageMm.width(), sy = size.height() / pageMm.height();
    return QRectF(x + mm.left() * sx, y + mm.top() * sy, mm.width() * sx, mm.height() * sy).toAlignedRect();
}

void PageView::markText(int page, const QRectF& mm)
{
    markPage_ = mm.isEmpty() ? -1 : page;
    markMm_ = mm.isEmpty() ? QRectF() : mm;
    showMark();
    viewport()->update();
}

void PageView::showMark()
{
    if (markPage_ < 0)
        return;
    // The match in view, a third down the viewport when it has to move.
    const QRect r = viewportRect(markPage_, markMm_).adjusted(-kGap, -kGap, kGap, kGap);
    const QRect room = viewport()->rect();
    QScrollBar* v = verticalScrollBar();
    // With a viewport 600 high and the box at 900, the value grows by 700 and the box lands at
    // 200. The scroll bar limits the value at either end.
    if (r.top() < 0 || r.bottom() > room.bottom())
        v->setValue(v->value() + r.top() - room.height() / 3);
    QScrollBar* h = horizontalScrollBar();
    if (r.left() < 0 || r.right() > room.right())
        h->setValue(h->value() + r.left() - room.width() / 3);
    const int now = currentPage();
    if (now != current_) {
        current_ = now;
        emit currentPageChanged(now);
    }
}

void PageView::setFit(Fit fit)
{
    fit_ = fit;
    applyFit();
}

void PageView::applyFit()
{
    if (fit_ == Fit::None)
        return;
    const QSizeF mm = report_.pageSizeMm();
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double w = mm.width() / 25.4 * dpi, h = mm.height() / 25.4 * dpi;
    // Leaves a gap on both sides of the page. In a tiny viewport this goes negative, and the clamp
    // below turns it into the smallest zoom.
    const QSize room = viewport()->size() - QSize(2 * kGap, 2 * kGap);
    double z = room.width() / w;
    if (fit_ == Fit::Page)
        z = std::min(z, room.height() / h);
    z = std::clamp(z, 0.1, 8.0);
    if (!qFuzzyCompare(z, zoom_)) {
        const int page = currentPage();
        zoom_ = z;
        cache_.clear();
        recent_.clear();
        layoutPages();
        showPage(page);
        showMark();   // a match found stays in view (the search bar opening resizes the view)
    }
    viewport()->update();
}

void PageView::layoutPages()
{
    const QSize page = pageSize();
    // One gap above the first page and one below each: three pages 1123 high need 3 * 1135 + 12 =
    // 3417.
    const int total = report_.pageCount() * pitch() + kGap;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, total - viewport()->height()));
    v->setPageStep(viewport()->height());
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, page.width() + 2 * kGap - viewport()->width()));
    h->setPageStep(viewport()->width());
}

void PageView::pagesChanged()
{
    layoutPages();
    // While pagination is still running the cached images are kept, and only the range grows.
    if (report_.paginated()) {
        cache_.clear();
        recent_.clear();
    }
    viewport()->update();
}

int PageView::currentPage() const
{
    if (report_.pageCount() == 0)
        return 0;
    // Judged a third of the way down: at a height of 600 and a pitch of 1135, the second page
    // becomes current from scroll value 935.
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    return std::clamp(y / pitch(), 0, report_.pageCount() - 1);
}

void PageView::showPage(int page)
{
    page = std::clamp(page, 0, std::max(0, report_.pageCount() - 1));
    verticalScrollBar()->setValue(page * pitch());
    // setValue() does nothing when the value is unchanged, so scrollContentsBy() may not have run.
    const int now = currentPage();
    if (now != current_) {
        current_ = now;
        emit currentPageChanged(now);
    }
}

// The reference points into cache_, so use it before the next call, which may insert or evict.
const QImage& PageView::pageImage(int page)
{
    auto it = cache_.find(page);
    if (it != cache_.end()) {
        recent_.remove(page);
        recent_.push_front(page);
        return *it;
    }
    const qreal ratio = devicePixelRatioF();
    // Rendered in physical pixels for sharpness, while the ratio set below lets the painter work
    // in logical ones.
    const QSize size = pageSize() * ratio;
    QImage img(size, QImage::Format_RGB32);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        report_.paint(p, page, QRectF(QPointF(0, 0), QSizeF(pageSize())));
    }
    ++rendered_;
    recent_.push_front(page);
    // The new page is already at the front, so eviction from the back cannot reach it.
    while (int(recent_.size()) > kCachedPages) {
        cache_.remove(recent_.back());
        recent_.pop_back();
    }
    return *cache_.insert(page, img);
}

void PageView::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const int count = report_.pageCount();
    if (count == 0)
        return;
    const QSize page = pageSize();
    const int top = verticalScrollBar()->value();
    const int x = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    const int first = std::max(0, (top + e->rect().top() - kGap) / pitch());
    const int last = std::min(count - 1, (top + e->rect().bottom()) / pitch());
    for (int i = first; i <= last; ++i) {
        const QRect r(x, kGap + i * pitch() - top, page.width(), page.height());
        if (!r.intersects(e->rect()))
            continue;
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
        p.drawImage(r.topLeft(), pageImage(i));
        // Drawn over the image, not into it, so moving the mark needs no new render.
        if (i == markPage_) {
            p.setPen(QPen(kMarkLine, 1));
            p.setBrush(kMarkFill);
            p.drawRect(viewportRect(i, markMm_).adjusted(-2, -1, 2, 1));
            p.setBrush(Qt::NoBrush);
        }
        emit pagePainted(i);
    }
}

void PageView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Needed first, because applyFit() leaves the ranges alone when there is no fit or the zoom
    // stays the same.
    layoutPages();
    applyFit();
}

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    const int now = currentPage();
    if (now != current_) {
        current_ = now;
        emit currentPageChanged(now);
    }
}

} // namespace zrep

#pragma once
// The pages of a report one under the other, painted only when they come into view: the
// view works out which pages the viewport shows (no widget per page) and renders those,
// keeping a few recent ones, so opening a report of a thousand pages costs one page.

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QRectF>

#include <list>

namespace zrep {

class Report;

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Fit { None, Width, Page };

    explicit PageView(const Report& report, QWidget* parent = nullptr);

    void setZoom(double zoom);            // 1.0 = real size on this screen
    // The next zoom of the steps (25% .. 400%) above (steps > 0) or below the current one;
    // Ctrl+wheel does it, one step a notch.
    void zoomBy(int steps);
    static double zoomStep(double zoom, int steps);
    double zoom() const { return zoom_; }
    void setFit(Fit fit);                 // follows the viewport's size
    Fit fit() const { return fit_; }

    int currentPage() const;              // 0-based: the page at the top of the viewport
    void showPage(int page);              // scrolls so the page's top is at the top

    // A text found on a page, marked over it (mm from the page's top left) and scrolled
    // into view; an empty box takes the mark away.
    void markText(int page, const QRectF& mm);
    int markedPage() const { return markPage_; }
    QRectF markedBox() const { return markMm_; }
    // The viewport's rectangle of a box of a page (mm) at the current zoom and scroll.
    QRect viewportRect(int page, const QRectF& mm) const;

    int pagesRendered() const { return rendered_; }   // renders so far (tests)
    // More pages were laid out: the scroll range grows; once all are, the pages shown are
    // painted again (their footers then know the number of pages).
    void pagesChanged();

signals:
    void currentPageChanged(int page);
    void pagePainted(int page);
    void zoomChanged(double zoom);   // by Ctrl+wheel

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QSize pageSize() const;               // device-independent pixels at the zoom
    int pitch() const;                    // page height plus the gap
    void layoutPages();
    const QImage& pageImage(int page);
    void applyFit();
    void showMark();

    const Report& report_;
    double zoom_ = 1.0;
    Fit fit_ = Fit::Width;
    int current_ = -1;
    int rendered_ = 0;
    QHash<int, QImage> cache_;
    std::list<int> recent_;
    int markPage_ = -1;
    QRectF markMm_;
    int wheelDelta_ = 0;   // the part of a notch a fine wheel has turned
};

} // namespace zrep

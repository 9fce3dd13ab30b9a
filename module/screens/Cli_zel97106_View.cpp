/*
 * Draws the month map as a scrolling grid, with day columns under a fixed header and register rows
 * beside a fixed label column, grouped under branch lines. setMap stores a pointer to the caller's
 * map, and rebuildLines translates between registers and screen lines for painting, hit testing
 * and scrolling. Mouse and keys move three pieces of state: the selected cells, the anchor from
 * which a range grows, and the current cell. Because all of them index the map's registers, setMap
 * has to be called again whenever the map's content changes. Loading is left to the owner, which
 * is told through loadRequested.
 */
#include "screens/Cli_zel97106_View.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace Cli_zel97106 {

using zel::data::DayState;

// Shared by the cells, the legend and the help pictures, so they cannot drift apart. The switch
// has no default, which lets compilers warn when a new state lacks a colour; until then it would
// show white.
QColor stateColor(DayState s)
{
    switch (s) {
    case DayState::Missing:
        return QColor(0xd9, 0x3a, 0x32);   // red: did not close
    case DayState::Pending:
        return QColor(0xf2, 0xb1, 0x34);   // amber: waits
    case DayState::Released:
        return QColor(0x4a, 0x90, 0xd9);   // blue: released
    case DayState::ApprovedWithError:
        return QColor(0x9b, 0x59, 0xb6);   // purple
    case DayState::Approved:
        return QColor(0x3c, 0xa5, 0x5c);   // green: done
    case DayState::Future:
        return QColor(0xee, 0xee, 0xee);   // grey: not due
    }
    return Qt::white;
}

namespace {
const char* const kWeekDay[] = {"S", "T", "Q", "Q", "S", "S", "D"};   // Monday first
}

TMapaMesView::TMapaMesView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("grdMapaMes"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(false);
    const QFontMetrics fm(font());
    // Sizes are measured once from the font at construction. A font height of 15 gives rows of
    // max(18, 19) = 19 pixels and a header of 38, one row for the day number and one for the
    // weekday letter.
    rowHeight_ = std::max(18, fm.height() + 4);
    cellWidth_ = std::max(24, fm.horizontalAdvance(QStringLiteral("00")) + 10);
    labelWidth_ = fm.horizontalAdvance(QStringLiteral("0000 - ")) + fm.averageCharWidth() * 24;
    headerHeight_ = 2 * rowHeight_;
    // Scrolling repaints what is in view; nothing is cached beyond the viewport.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

// The lines are rebuilt before a cell is selected, because ensureVisible needs them to find the
// row. A map with registers starts with the first one chosen on day 1, which also emits
// selectionChanged; a null or empty map selects nothing.
void TMapaMesView::setMap(const zel::data::MonthMap* map)
{
    map_ = map;
    selected_.clear();
    current_ = anchor_ = {-1, -1};
    rebuildLines();
    if (map_ && !map_->registers().empty())
        selectCell(0, 1);
    updateScrollBars();
    viewport()->update();
}

// Registers of branches A, A, B give the lines A, 0, 1, B, 2 and lineOfRegister_ {1, 2, 4}. A new
// branch line starts wherever the branch changes, and its running number is used as an index into
// branches(). So a branch's registers must be adjacent and in the same order as that list.
void TMapaMesView::rebuildLines()
{
    lines_.clear();
    lineOfRegister_.clear();
    if (!map_)
        return;
    const auto& regs = map_->registers();
    lineOfRegister_.resize(regs.size());
    int branch = -1;
    for (size_t i = 0; i < regs.size(); ++i) {
        if (i == 0 || regs[i].branch != regs[i - 1].branch)
            lines_.push_back(Line {++branch, -1});
        lineOfRegister_[i] = int(lines_.size());
        lines_.push_back(Line {-1, int(i)});
    }
}

int TMapaMesView::lineOf(int reg) const
{
    return reg >= 0 && reg < int(lineOfRegister_.size()) ? lineOfRegister_[size_t(reg)] : -1;
}

// The content width includes the fixed labels, but the height leaves out the header, which is
// taken off the viewport instead. With 30 days of 24 pixels, labels of 200 and a viewport of 600,
// the horizontal range is 0 to 320. With 40 lines of 20, a header of 40 and a viewport of 400, the
// vertical range is 0 to 440.
void TMapaMesView::updateScrollBars()
{
    const int days = map_ ? map_->dayCount() : 0;
    const int contentW = labelWidth_ + days * cellWidth_;
    const int contentH = int(lines_.size()) * rowHeight_;
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, contentW - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setRange(0, std::max(0, contentH - (vp.height() - headerHeight_)));
    // A viewport lower than the header would give a negative step, so at least one row is kept.
    verticalScrollBar()->setPageStep(std::max(rowHeight_, vp.height() - headerHeight_));
    verticalScrollBar()->setSingleStep(rowHeight_);
}

void TMapaMesView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// The result is in viewport coordinates and may lie outside the view or under the labels when
// scrolled. An unknown register or day gives an empty rectangle.
QRect TMapaMesView::cellRect(int reg, int day) const
{
    const int line = lineOf(reg);
    if (line < 0 || !map_ || day < 1 || day > map_->dayCount())
        return {};
    const int x = labelWidth_ + (day - 1) * cellWidth_ - horizontalScrollBar()->value();
    const int y = headerHeight_ + line * rowHeight_ - verticalScrollBar()->value();
    return QRect(x, y, cellWidth_, rowHeight_);
}

// The inverse of cellRect. With labels of 200, cells of 24 and a scroll of 48, x = 260 gives 108 /
// 24 + 1 = day 5. Points on the labels or header leave early, also because integer division would
// round small negative offsets to the first cell. Branch lines count as no cell.
std::pair<int, int> TMapaMesView::cellAt(const QPoint& p) const
{
    if (!map_ || p.x() < labelWidth_ || p.y() < headerHeight_)
        return {-1, -1};
    const int day = (p.x() - labelWidth_ + horizontalScrollBar()->value()) / cellWidth_ + 1;
    const int line = (p.y() - headerHeight_ + verticalScrollBar()->value()) / rowHeight_;
    if (day < 1 || day > map_->dayCount() || line < 0 || line >= int(lines_.size()))
        return {-1, -1};
    const int reg = lines_[size_t(line)].reg;
    return reg < 0 ? std::pair {-1, -1} : std::pair {reg, day};
}

void TMapaMesView::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QRect area = e->rect();
    p.fillRect(area, palette().base());
    if (!map_)
        return;
    const int days = map_->dayCount();
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const int vpH = viewport()->height();
    const QColor grid = palette().mid().color();
    const QColor text = palette().text().color();
    const QDate today = QDate::currentDate();

    // Lines in view only.
    const int firstLine = std::max(0, (area.top() - headerHeight_ + dy) / rowHeight_);
    // An empty map makes this -1 and the loop does not run. A repaint touching only the header may
    // still yield a line, which the clip below keeps out of the header.
    const int lastLine = std::min(int(lines_.size()) - 1, (area.bottom() - headerHeight_ + dy) / rowHeight_);
    const int firstDay = std::max(1, (area.left() - labelWidth_ + dx) / cellWidth_ + 1);
    const int lastDay = std::min(days, (area.right() - labelWidth_ + dx) / cellWidth_ + 1);
    const auto& regs = map_->registers();
    const auto& branches = map_->branches();

    p.setClipRect(QRect(0, headerHeight_, viewport()->width(), vpH - headerHeight_));
    for (int line = firstLine; line <= lastLine; ++line) {
        const Line& l = lines_[size_t(line)];
        const int y = headerHeight_ + line * rowHeight_ - dy;
        // The branch bar ignores the horizontal scroll and spans the viewport, so its title stays
        // readable. The normal font is put back before the next line.
        if (l.reg < 0) {
            const auto& b = branches[size_t(l.branch)];
            p.fillRect(QRect(0, y, viewport()->width(), rowHeight_), palette().alternateBase());
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.setPen(text);
            p.drawText(QRect(4, y, viewport()->width() - 8, rowHeight_), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("%1 - %2").arg(b.branch, b.branchName));
            p.setFont(font());
            continue;
        }
        for (int day = firstDay; day <= lastDay; ++day) {
            const QRect r(labelWidth_ + (day - 1) * cellWidth_ - dx, y, cellWidth_, rowHeight_);
            const auto& c = map_->cell(l.reg, day);
            p.fillRect(r.adjusted(1, 1, -1, -1), stateColor(c.state));
            // A number appears only for two or more closings; for none or one the colour has to
            // say it all.
            if (c.closings > 1) {
                p.setPen(Qt::black);
                p.drawText(r, Qt::AlignCenter, QString::number(c.closings));
            }
            if (selected_.count({l.reg, day})) {
                p.setPen(QPen(palette().highlight().color(), 2));
                // The inset keeps the two-pixel outline inside the cell; otherwise the next cell's
                // fill would paint over its right edge.
                p.drawRect(r.adjusted(1, 1, -2, -2));
            }
        }
        // Drawn apart from the selection, because a Ctrl click can leave the current cell
        // unselected.
        if (current_.first == l.reg && current_.second >= firstDay && current_.second <= lastDay) {
            const QRect r(labelWidth_ + (current_.second - 1) * cellWidth_ - dx, y, cellWidth_, rowHeight_);
            p.setPen(QPen(text, 1, Qt::DotLine));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        // The register's label stays at the left while the days scroll.
        const QRect label(0, y, labelWidth_, rowHeight_);
        // Painted after the cells, since days scrolled to the left run underneath it.
        p.fillRect(label, palette().base());
        p.setPen(text);
        const auto& reg = regs[size_t(l.reg)];
        // The margins of 16 and 4 pixels are the 20 taken off the width for eliding.
        p.drawText(label.adjusted(16, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(QStringLiteral("%1 - %2").arg(reg.register_, reg.registerName),
                                              Qt::ElideRight, labelWidth_ - 20));
        p.setPen(grid);
        p.drawLine(0, y + rowHeight_ - 1, labelWidth_, y + rowHeight_ - 1);
    }

    // The header with the days stays at the top.
    p.setClipRect(QRect(0, 0, viewport()->width(), headerHeight_));
    p.fillRect(QRect(0, 0, viewport()->width(), headerHeight_), palette().button());
    p.setPen(palette().buttonText().color());
    p.drawText(QRect(4, 0, labelWidth_ - 8, headerHeight_), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Filial / caixa"));
    const QDate first = map_->firstDay();
    // The clip keeps day columns scrolled to the left from painting over the corner title.
    p.setClipRect(QRect(labelWidth_, 0, viewport()->width() - labelWidth_, headerHeight_));
    for (int day = firstDay; day <= lastDay; ++day) {
        const QDate d = first.addDays(day - 1);
        const int x = labelWidth_ + (day - 1) * cellWidth_ - dx;
        if (d == today)
            p.fillRect(QRect(x, 0, cellWidth_, headerHeight_), palette().highlight());
        p.setPen(d == today ? palette().highlightedText().color() : palette().buttonText().color());
        p.drawText(QRect(x, 0, cellWidth_, rowHeight_), Qt::AlignCenter, QString::number(day));
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday. 01/03/2024, a Friday, gives 5 and so
        // index 4.
        p.drawText(QRect(x, rowHeight_, cellWidth_, rowHeight_), Qt::AlignCenter,
                   QString::fromLatin1(kWeekDay[d.dayOfWeek() - 1]));
    }
}

std::vector<std::pair<int, int>> TMapaMesView::selectedCells() const
{
    return {selected_.begin(), selected_.end()};
}

// Cells outside the map are ignored without a signal. Extending replaces the selection with the
// rectangle between anchor and cell and leaves the anchor in place, so the range can grow and
// shrink from the same corner: anchor (2, 10) and cell (0, 12) select registers 0 to 2 on days 10
// to 12, nine cells. Without an anchor it acts like a plain selection.
void TMapaMesView::selectCell(int reg, int day, bool extend)
{
    if (!map_ || reg < 0 || reg >= int(map_->registers().size()) || day < 1 || day > map_->dayCount())
        return;
    if (extend && anchor_.first >= 0) {
        selected_.clear();
        const auto [r0, r1] = std::minmax(anchor_.first, reg);
        const auto [d0, d1] = std::minmax(anchor_.second, day);
        for (int r = r0; r <= r1; ++r)
            for (int d = d0; d <= d1; ++d)
                selected_.insert({r, d});
    } else {
        selected_.clear();
        selected_.insert({reg, day});
        anchor_ = {reg, day};
    }
    current_ = {reg, day};
    ensureVisible(reg, day);
    viewport()->update();
    emit selectionChanged();
}

void TMapaMesView::ensureVisible(int reg, int day)
{
    const int line = lineOf(reg);
    if (line < 0)
        return;
    const int top = line * rowHeight_;
    const int visibleH = viewport()->height() - headerHeight_;
    QScrollBar* v = verticalScrollBar();
    if (top < v->value())
        v->setValue(top);
    else if (top + rowHeight_ > v->value() + visibleH)
        v->setValue(top + rowHeight_ - visibleH);
    const int left = (day - 1) * cellWidth_;
    const int visibleW = viewport()->width() - labelWidth_;
    QScrollBar* h = horizontalScrollBar();
    if (left < h->value())
        h->setValue(left);
    else if (left + cellWidth_ > h->value() + visibleW)
        h->setValue(left + cellWidth_ - visibleW);
}

void TMapaMesView::mousePressEvent(QMouseEvent* e)
{
    const auto [reg, day] = cellAt(e->position().toPoint());
    if (reg < 0 || e->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(e);
    if (e->modifiers() & Qt::ControlModifier) {
        // Ctrl toggles the cell without scrolling and can leave the selection empty. The anchor
        // moves here even when the cell is taken out.
        if (!selected_.erase({reg, day}))
            selected_.insert({reg, day});
        current_ = anchor_ = {reg, day};
        viewport()->update();
        emit selectionChanged();
        return;
    }
    selectCell(reg, day, e->modifiers() & Qt::ShiftModifier);
}

void TMapaMesView::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(e);
    const auto [reg, day] = cellAt(e->position().toPoint());
    // Acts only when the pointer enters another cell, not on every pixel moved. The dragged
    // rectangle replaces cells collected with Ctrl.
    if (reg >= 0 && std::pair {reg, day} != current_)
        selectCell(reg, day, true);
}

void TMapaMesView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const auto [reg, day] = cellAt(e->position().toPoint());
    if (reg < 0)
        return QAbstractScrollArea::mouseDoubleClickEvent(e);
    // The first press of the double-click already went through mousePressEvent and normally
    // selected this cell. If Ctrl was held, that press may have removed it, so it is selected
    // again before loading.
    if (!selected_.count({reg, day}))
        selectCell(reg, day);
    emit loadRequested();
}

void TMapaMesView::keyPressEvent(QKeyEvent* e)
{
    if (!map_ || current_.first < 0)
        return QAbstractScrollArea::keyPressEvent(e);
    // Vertical moves count registers, not lines, so branch lines are skipped. A valid current cell
    // means there is at least one register, which keeps regs - 1 from going negative.
    auto [reg, day] = current_;
    const int regs = int(map_->registers().size());
    switch (e->key()) {
    case Qt::Key_Left:
        day = std::max(1, day - 1);
        break;
    case Qt::Key_Right:
        day = std::min(map_->dayCount(), day + 1);
        break;
    case Qt::Key_Up:
        reg = std::max(0, reg - 1);
        break;
    case Qt::Key_Down:
        reg = std::min(regs - 1, reg + 1);
        break;
    case Qt::Key_PageUp:
        reg = std::max(0, reg - 20);
        break;
    case Qt::Key_PageDown:
        // Paging moves a fixed 20 registers whatever the height of the view, and stops at the
        // ends: from register 5 of 12, the target 25 becomes 11.
        reg = std::min(regs - 1, reg + 20);
        break;
    case Qt::Key_Home:
        day = 1;
        break;
    case Qt::Key_End:
        day = map_->dayCount();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Loads the selection as it stands, which need not include the current cell.
        emit loadRequested();
        return;
    default:
        return QAbstractScrollArea::keyPressEvent(e);
    }
    selectCell(reg, day, e->modifiers() & Qt::ShiftModifier);
}

bool TMapaMesView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && map_) {
        auto* he = static_cast<QHelpEvent*>(e);
        const auto [reg, day] = cellAt(he->pos());
        // Passing the cell's rectangle lets Qt hide the hint once the pointer leaves that cell.
        // Over labels, header or branch lines a hint still showing is removed.
        if (reg >= 0)
            QToolTip::showText(he->globalPos(), map_->cellText(reg, day), viewport(), cellRect(reg, day));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

}   // namespace Cli_zel97106

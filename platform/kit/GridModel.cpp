/*
 * Shows a data table in a grid and keeps the view in step with it. The model caches the row count
 * and, for each column, the table field and alignment, so its update methods must run after the
 * table or the columns change. The delegate takes text and alignment straight from the model
 * instead of through data(), and keeps shaped texts between paints. The header cuts long titles
 * and offers the whole one as a tip, while the style and the scroll bar leave out painting that
 * would not be seen.
 */
#include "GridModel.h"

#include "kit/DataSource.h"

#include <QDebug>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QHelpEvent>
#include <QToolTip>

namespace kit {

TDBGridModel::TDBGridModel(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

zds::Table* TDBGridModel::table() const
{
    TDataSource* s = grid_->dataSource();
    zds::Table* t = s ? s->table() : nullptr;
    return t && t->active() ? t : nullptr;
}

int TDBGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(grid_->columns_.size());
}

// rows_ is what the view was last told, recordCount() what the table holds now. If the table drops
// from 10 records to 8 before an update arrives, the view may still ask for row 9, which then
// reads as empty.
bool TDBGridModel::hasRow(int row) const
{
    zds::Table* t = table();
    return t && row >= 0 && row < rows_ && row < t->recordCount();
}

QString TDBGridModel::cellText(int row, int column) const
{
    if (column < 0 || column >= int(fieldIndex_.size()) || fieldIndex_[size_t(column)] < 0 || !hasRow(row))
        return QString();
    return table()->displayTextAt(row, fieldIndex_[size_t(column)]);
}

Qt::Alignment TDBGridModel::cellAlignment(int column) const
{
    return column >= 0 && column < int(align_.size()) ? align_[size_t(column)] : Qt::AlignLeft;
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(cellAlignment(index.column()) | Qt::AlignVCenter);
    default:
        return {};
    }
}

// The title falls back from the column's own to the field's display label to the bare field name.
// Columns are read live, so a changed title needs only headerUpdated(), not a reset.
QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(grid_->columns_.size()))
        return {};
    const TColumn& c = grid_->columns_[size_t(section)];
    switch (role) {
    case Qt::DisplayRole: {
        if (!c.title.isEmpty())
            return c.title;
        zds::Table* t = table();
        const int f = t ? t->fieldIndex(c.fieldName) : -1;
        if (f >= 0 && !t->fieldDef(f).displayLabel.isEmpty())
            return t->fieldDef(f).displayLabel;
        return c.fieldName;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue((c.titleAlignment ? c.titleAlignment : Qt::Alignment(Qt::AlignLeft))
                                   | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Sends no signal itself. A column's own alignment wins; without one, a Float field goes right and
// everything else, an unknown field included, stays left.
void TDBGridModel::refreshColumns()
{
    zds::Table* t = table();
    fieldIndex_.assign(grid_->columns_.size(), -1);
    align_.assign(grid_->columns_.size(), Qt::AlignLeft);
    for (size_t i = 0; i < grid_->columns_.size(); ++i) {
        const TColumn& c = grid_->columns_[i];
        const int f = t ? t->fieldIndex(c.fieldName) : -1;
        fieldIndex_[i] = f;
        if (c.alignment)
            align_[i] = c.alignment;
        else if (f >= 0 && t->fieldDef(f).type == zds::FieldType::Float)
            align_[i] = Qt::AlignRight;
    }
}

void TDBGridModel::resetAll()
{
    beginResetModel();
    zds::Table* t = table();
    rows_ = t ? t->recordCount() : 0;
    refreshColumns();
    endResetModel();
}

// dataChanged can only tell of new content in existing rows. A different record count, or a table
// gone, therefore ends in a full reset; a pos outside the rows is ignored.
void TDBGridModel::rowUpdated(int pos)
{
    zds::Table* t = table();
    if (!t || t->recordCount() != rows_) {
        resetAll();
        return;
    }
    if (pos >= 0 && pos < rows_ && !grid_->columns_.empty())
        emit dataChanged(index(pos, 0), index(pos, int(grid_->columns_.size()) - 1), {Qt::DisplayRole});
}

void TDBGridModel::allUpdated()
{
    zds::Table* t = table();
    if (!t || t->recordCount() != rows_) {
        resetAll();
        return;
    }
    if (rows_ > 0 && !grid_->columns_.empty())
        emit dataChanged(index(0, 0), index(rows_ - 1, int(grid_->columns_.size()) - 1), {Qt::DisplayRole});
}

void TDBGridModel::headerUpdated()
{
    if (!grid_->columns_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, int(grid_->columns_.size()) - 1);
}

// ---- painter ---------------------------------------------------------------------------------

TDBGridDelegate::TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

// The reference points into the cache and holds only until the next call, which may move or drop
// entries. A text found in the older generation is copied into the newer one, so it survives the
// next turnover; at most twice kShapedPerGeneration texts are kept.
const QStaticText& TDBGridDelegate::shaped(const QString& text, const QFont& font) const
{
    if (font != shapedFont_) {
        shapedTexts_.clear();
        olderTexts_.clear();
        shapedFont_ = font;
    }
    auto it = shapedTexts_.find(text);
    if (it != shapedTexts_.end())
        return *it;
    // Two generations: when the newer fills up it becomes the older one, so the codes a page
    // repeats (branches, statuses, origins) stay shaped instead of all being dropped at once.
    if (shapedTexts_.size() >= kShapedPerGeneration) {
        olderTexts_ = std::move(shapedTexts_);
        shapedTexts_.clear();
    }
    const auto old = olderTexts_.constFind(text);
    if (old != olderTexts_.cend())
        return *shapedTexts_.insert(text, *old);
    QStaticText st(text);
    // Without this QStaticText guesses the format, and cell text that looks like HTML would be
    // drawn as markup.
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    st.prepare(QTransform(), font);
    return *shapedTexts_.insert(text, st);
}

QSize TDBGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(64, option.fontMetrics.height() + 4);
}

void TDBGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = grid_->model_;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (alwaysShowSelection || (option.state & QStyle::State_Active))
                                           ? QPalette::Active : QPalette::Inactive;
    const QColor background = selected ? option.palette.color(group, QPalette::Highlight)
                                       : option.palette.color(group, QPalette::Base);
    p->fillRect(option.rect, background);

    const int row = index.row(), col = index.column();
    const QString text = model->cellText(row, col);
    if (!text.isEmpty()) {
        p->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        // The view's painter already has the view's font: setting it again builds a font per cell.
        if (p->font() != option.font)
            p->setFont(option.font);
        const QRect room = option.rect.adjusted(3, 0, -3, 0);
        const QStaticText* st = &shaped(text, option.font);
        // Text widths are fractional, so half a pixel is let through: in 94 pixels of room a width
        // of 94.4 is drawn whole and 94.6 is cut.
        if (st->size().width() > room.width() + 0.5) {
            // Too wide for the column: cut with "…" so the cut shows (an elided text is
            // shaped once per column width).
            const QString cut = QFontMetrics(option.font).elidedText(text, Qt::ElideRight, qMax(0, room.width()));
            st = &shaped(cut, option.font);
        }
        const QSizeF size = st->size();
        const Qt::Alignment a = model->cellAlignment(col);
        qreal x = room.left();
        // QRect::right() is the last pixel inside, hence the +1. In a cell from 0 to 99 the room
        // is 3 to 96, so a text 40 wide starts at 57, or at 30 when centred.
        if (a & Qt::AlignRight)
            x = room.right() + 1 - size.width();
        else if (a & Qt::AlignHCenter)
            x = room.left() + (room.width() - size.width()) / 2;
        x = qMax<qreal>(x, room.left());   // the text always keeps its beginning
        const qreal y = room.top() + (room.height() - size.height()) / 2;
        if (size.width() <= room.width() + 0.5) {
            p->drawStaticText(QPointF(x, y), *st);
        } else {
            // Not even "…" fits: keep the cell's edge.
            p->save();
            p->setClipRect(room, Qt::IntersectClip);
            p->drawStaticText(QPointF(x, y), *st);
            p->restore();
        }
    }

    // Runs after the text, so the handler paints over it and can use cell.background to wipe it
    // first. The column pointer is meant for the length of the call.
    if (grid_->onDrawColumnCell && col < int(grid_->columns_.size())) {
        TDrawCell cell;
        cell.painter = p;
        cell.rect = option.rect;
        cell.row = row;
        cell.columnIndex = col;
        cell.column = &grid_->columns_[size_t(col)];
        cell.state = option.state;
        cell.background = background;
        // No box from inside a paint: it would paint again and fail again.
        try {
            // Framed by save() and restore() so the handler's pen, font or clip does not reach the
            // next cell. A SilentAbort is a std::exception too and ends in the log like the
            // others.
            p->save();
            grid_->onDrawColumnCell(cell);
            p->restore();
        } catch (const std::exception& e) {
            p->restore();
            qWarning().noquote() << grid_->objectName() << ": pintura da célula falhou:" << e.what();
        }
    }
}

// ---- style ---------------------------------------------------------------------------------

void TDBGridStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // The delegate fills the whole cell itself, so a row panel under it would be painted for
    // nothing.
    if (element == PE_PanelItemViewRow)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// ---- titles ------------------------------------------------------------------------------------

TDBGridHeader::TDBGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setTextElideMode(Qt::ElideRight);
}

bool TDBGridHeader::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // A cut title shows whole.
        auto* help = static_cast<QHelpEvent*>(e);
        const int section = logicalIndexAt(help->pos());
        const QString title = section >= 0 ? model()->headerData(section, Qt::Horizontal).toString() : QString();
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        // The same room as in initStyleOptionForIndex: with a section of 100 and a margin of 4, a
        // title wider than 92 is cut there and gets its tip here.
        if (!title.isEmpty() && fontMetrics().horizontalAdvance(title) > sectionSize(section) - 2 * margin)
            QToolTip::showText(help->globalPos(), title, viewport(),
                               QRect(sectionViewportPosition(section), 0, sectionSize(section), height()));
        else
            QToolTip::hideText();
        return true;
    }
    return QHeaderView::viewportEvent(e);
}

void TDBGridHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    // The base call comes first because it fills in the text that is cut below.
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    const int room = qMax(0, sectionSize(logicalIndex) - 2 * margin);
    if (option->fontMetrics.horizontalAdvance(option->text) > room)
        option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, room);
}

// ---- scroll bar ------------------------------------------------------------------------------

TDBGridScrollBar::TDBGridScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

// Both ends count besides the slider's place, because a style may draw the arrows differently
// there while the slider's pixels stay the same.
TDBGridScrollBar::Shown TDBGridScrollBar::current() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    Shown s;
    s.slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
    s.atMinimum = value() == minimum();
    s.atMaximum = value() == maximum();
    return s;
}

// Skips only the repaint; the new value is already set. With 100,000 steps over a 500-pixel track
// some 200 of them share a pixel, so scrolling step by step repaints about once in 200. Before the
// first paint shown_ means nothing, hence painted_.
void TDBGridScrollBar::sliderChange(SliderChange change)
{
    // A value change the user cannot see (the slider stays on the same pixels) needs no paint;
    // everything else (range, step, a drag) goes the usual way.
    if (change == SliderValueChange && painted_ && !isSliderDown() && current() == shown_)
        return;
    QScrollBar::sliderChange(change);
}

void TDBGridScrollBar::paintEvent(QPaintEvent* e)
{
    // Records what is about to be drawn. Skipped moves leave shown_ alone, so small steps add up
    // until the slider really shifts and is painted.
    shown_ = current();
    painted_ = true;
    QScrollBar::paintEvent(e);
}

} // namespace kit

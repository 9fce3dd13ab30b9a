#pragma once
// The grid's model and painter. Internal to the kit.
//
// The model announces the table's row count at each reset and reads cells on demand: it
// keeps no per-row state, so a reset over 100,000 rows costs as much as over ten.

#include "kit/DBGrid.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>

#include "dataset/Table.h"

#include <vector>

namespace kit {

class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(TDBGrid* grid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Cell text without a QVariant (the painter's path).
    QString cellText(int row, int column) const;
    Qt::Alignment cellAlignment(int column) const;
    bool hasRow(int row) const;

    void resetAll();              // re-read row count, field indexes, alignments
    void rowUpdated(int pos);     // one row's values changed (a reset when the count changed)
    void allUpdated();            // every value may differ (a reset when the count changed)
    void headerUpdated();

private:
    zds::Table* table() const;
    void refreshColumns();

    TDBGrid* grid_;
    int rows_ = 0;
    std::vector<int> fieldIndex_;          // per column: table field, -1 when absent
    std::vector<Qt::Alignment> align_;     // per column
};

class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDBGridDelegate(TDBGrid* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

    bool alwaysShowSelection = false;

private:
    const QStaticText& shaped(const QString& text, const QFont& font) const;

    TDBGrid* grid_;
    // Shaped texts by value: codes, dates and names repeat down a column, so each distinct
    // text is laid out once. Bounded; nothing is kept per row.
    static constexpr qsizetype kShapedPerGeneration = 2048;
    mutable QHash<QString, QStaticText> shapedTexts_;   // texts shaped lately
    mutable QHash<QString, QStaticText> olderTexts_;    // the generation before
    mutable QFont shapedFont_;
};

// The grid's own style: the application's, without the panel the view draws under each cell
// (the cell fills its whole rectangle over it; the panel cost a page as much as its fills).
// Set on the grid alone: its titles and scroll bars keep the application's style.
class TDBGridStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// The grid's column titles. A title wider than its column is cut with "…" and keeps its
// beginning, whatever its alignment (the styles leave a right-aligned title cut on its left).
class TDBGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TDBGridHeader(QWidget* parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    bool viewportEvent(QEvent* e) override;   // tooltip of a cut title
};

// The grid's vertical scroll bar. Over 100,000 rows a move of one row rarely moves the
// slider by a pixel: the bar then keeps what it shows instead of painting itself again on
// every move (a tall bar's repaint costs more than the rows the move repaints).
class TDBGridScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit TDBGridScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // What the last paint showed: the slider's place and whether either end was reached
    // (the arrows' look depends on it).
    struct Shown {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Shown&) const = default;
    };
    Shown current() const;
    Shown shown_;
    bool painted_ = false;
};

} // namespace kit

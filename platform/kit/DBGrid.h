#pragma once
// A data grid: a QTableView over the rows of a data source's table (those the filter lets
// through) with a column list.
//
// - The model reads the table on demand (displayTextAt / valueAt of painted cells only):
//   nothing per row happens unless the row is painted, so 100,000 rows stay fluid.
// - The current row follows the table and the table follows the grid's current row.
// - While the table's controls are disabled nothing is repainted; enableControls() gives one
//   reset and one repaint.
// - Events call the screen's handlers through the guard: cell painting (after the grid has
//   painted the cell's background and text), double-click, key-down, key-press, key-up and
//   title click.
// - Read-only: no in-place editing, no sorting, single cell selection, Tab moves between cells,
//   no row indicator, no search by typing.
// - A context menu on every grid: "Copiar" (actCopiar, Ctrl+C: the selected rows, or the
//   current one, tab-separated under their titles) and "Exportar para CSV…" (actExportarCsv:
//   every row the grid shows, as displayed, to a file; kit/GridExport.h), with a progress
//   dialog that can cancel on long lists.

#include "kit/DataSource.h"
#include "kit/Export.h"

#include <QAction>
#include <QHash>
#include <QPointer>
#include <QStyle>
#include <QTableView>

#include <functional>
#include <vector>

namespace kit {

class TDataSource;
class TDBGridModel;

struct TColumn {
    QString fieldName;
    QString title;                      // empty: the field's display label
    // Pixels at the screens' design font (letters 5.6 px wide on average), scaled to the
    // grid's font and never narrower than the title; -1: derived from the field's display
    // width and the title.
    int width = -1;
    Qt::Alignment alignment = {};       // cells; empty: right for numbers, left otherwise
    Qt::Alignment titleAlignment = {};  // empty: left
    bool visible = true;
};

// What the cell-painting handler receives. Read values of the painted row with
// grid.dataSource()->table()->valueAt(row, ...) — the table's cursor is not moved to it.
struct TDrawCell {
    QPainter* painter = nullptr;
    QRect rect;                         // the cell (left, top, right, bottom)
    int row = 0;                        // visible position of the painted row
    int columnIndex = 0;
    const TColumn* column = nullptr;
    QStyle::State state;                // State_Selected for the selected cell, State_HasFocus
    QColor background;                  // the colour the grid filled the cell with
};

class ZKIT_EXPORT TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(const QString& objectName = {}, QWidget* parent = nullptr);
    ~TDBGrid() override;

    void setDataSource(TDataSource* source);
    TDataSource* dataSource() const { return source_; }

    // ---- columns -------------------------------------------------------------------------
    // No column list: one column per visible field of the table, in field order.
    void setColumns(std::vector<TColumn> columns);
    int addColumn(const TColumn& column);
    const std::vector<TColumn>& columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    const TColumn& column(int index) const { return columns_.at(size_t(index)); }
    void setColumnVisible(int index, bool visible);
    void setColumnWidth(int index, int width);   // a design width, as TColumn::width
    void setColumnTitle(int index, const QString& title);
    int columnOf(const QString& field) const;   // -1 when no column is bound to it

    // Field of the column of the focused cell ("" when none).
    QString selectedField() const;
    int selectedIndex() const;                  // column of the focused cell, -1 when none
    void setSelectedIndex(int column);

    // The selected cell keeps the selection colour when the grid loses the focus.
    void setAlwaysShowSelection(bool on);

    // Widths: a column's width before the user sets one (design width scaled by the font in
    // use, or derived; the title always fits). A width the user sets (dragging a divider,
    // or double-clicking it, which fits the column to its contents and title) stays for the
    // grid's life, over loads and column lists alike.
    int widthFor(const TColumn& column) const;
    static double fontScale(const QFont& font);   // the font's letter width over the design's
    bool hasUserWidth(int index) const;

    // A line shown inside the grid while it has no row ("" = none).
    void setEmptyText(const QString& text);
    QString emptyText() const { return emptyText_; }

    // Width of the widest value of the column (all rows) and of its title, with the cells'
    // margins: what a double-click on its divider gives it.
    int sizeHintForColumn(int column) const override;

    // ---- events (run through the guard) ---------------------------------------------------
    std::function<void(const TDrawCell&)> onDrawColumnCell;
    std::function<void()> onDblClick;
    std::function<void(int& key, Qt::KeyboardModifiers)> onKeyDown;   // set key to 0 to swallow it
    std::function<void(QChar& key)> onKeyPress;                       // set to QChar() to discard
    std::function<void(int key, Qt::KeyboardModifiers)> onKeyUp;
    std::function<void(const TColumn& column, int index)> onTitleClick;
    // The text of a cell for "Copiar" and the CSV where the grid paints a picture instead of
    // its text; a null QString keeps the display text. Not run through the guard: no box.
    std::function<QString(int row, const TColumn& column)> onCellText;

    TDBGridModel* gridModel() const { return model_; }

    // The context menu's commands (also reachable as actions actCopiar / actExportarCsv).
    void copyRows();
    void exportCsv();
    // Rows of the selection, or the current row; in order.
    std::vector<int> selectedRows() const;

    // No grid of the kit searches by typing: a typed character never moves the current row
    // (it would toggle the wrong closing on the space key's key-up).
    void keyboardSearch(const QString&) override {}

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void paintEvent(QPaintEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    friend class TDBGridModel;
    friend class TDBGridDelegate;
    void bindSignals();
    void applyColumns();
    int derivedWidth(const TColumn& c) const;
    int titleWidth(const TColumn& c) const;
    QString titleOf(const TColumn& c) const;
    void followTable(int column = -1);
    void onReset();
    void paintGridLines(const QRegion& region);
    QRect cellsArea() const;
    void paintBackground(const QRegion& region);

    QPointer<TDataSource> source_;
    TDBGridModel* model_ = nullptr;
    std::vector<TColumn> columns_;
    bool explicitColumns_ = false;
    bool syncing_ = false;
    bool applyingWidths_ = false;
    QHash<QString, int> userWidths_;    // by field: widths the user set
    QAction* actCopiar_ = nullptr;
    QAction* actExportarCsv_ = nullptr;
    QString emptyText_;
    QList<QMetaObject::Connection> conns_;
};

} // namespace kit

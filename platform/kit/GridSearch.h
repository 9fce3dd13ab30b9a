#pragma once
// The search of the base grid screen ("Pesquisar", Ctrl+F): a text looked for in the cells a
// grid shows, as it shows them, accents and case aside (kit::searchForm, as the pick list
// compares). The next match follows the current cell row by row, column by column, and
// wraps round once; the previous one goes the other way.
//
//   findCell       the search itself, over any cells (no widget): testable as a table.
//   findInGrid     the same over a grid's shown cells (kit/GridExport.h GridCells).
//   TGridSearchBar the kit's search bar (kit/SearchBar.h) over the current grid:
//                  "panPesquisaGrade", "edtPesquisaGrade", "lblPesquisaGrade". Escape closes
//                  the bar and gives the keyboard back to the grid. A match makes its cell
//                  current.
#include "kit/Export.h"
#include "kit/SearchBar.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace kit {

class TDBGrid;

struct CellPosition {
    int row = -1;
    int column = -1;
    bool valid() const { return row >= 0 && column >= 0; }
    bool operator==(const CellPosition&) const = default;
};

// The first cell after `from` (before it when backward) whose text holds `text`; `from`
// itself is looked at last. An invalid `from` starts before the first cell (after the last
// when backward). An empty or blank text matches nothing.
ZKIT_EXPORT CellPosition findCell(int rows, int columns, CellPosition from, bool forward, const QString& text,
                                  const std::function<QString(int row, int column)>& cellText);

// findCell over the grid's shown cells; columns are the grid's own column indexes.
ZKIT_EXPORT CellPosition findInGrid(const TDBGrid& grid, CellPosition from, bool forward, const QString& text);

class ZKIT_EXPORT TGridSearchBar : public TSearchBar {
    Q_OBJECT
public:
    explicit TGridSearchBar(QWidget* parent = nullptr);

    // Shows the bar for the grid, the edit focused and its text selected.
    void openFor(TDBGrid* grid);
    TDBGrid* grid() const { return grid_; }

private:
    bool searchGrid(bool forward, const QString& text);
    QPointer<TDBGrid> grid_;
};

}   // namespace kit

/*
 * Searches a grid's displayed text by numbering its cells row by row and walking that ring of
 * numbers once, in either direction. The search bar passes text and direction to searchGrid, which
 * starts from the grid's current cell. findInGrid translates between the grid's column indexes and
 * the shown ones findCell walks. The hit becomes the current cell, so the next search goes on from
 * there.
 */
#include "kit/GridSearch.h"

#include "kit/DBGrid.h"
#include "kit/GridExport.h"
#include "kit/Strings.h"

namespace kit {

CellPosition findCell(int rows, int columns, CellPosition from, bool forward, const QString& text,
                      const std::function<QString(int, int)>& cellText)
{
    const QString needle = searchForm(text.trimmed());
    // The product is taken in 64 bits because rows times columns can exceed an int. A count of
    // zero returns before the modulo and division by it below.
    const qint64 n = qint64(std::max(rows, 0)) * std::max(columns, 0);
    if (needle.isEmpty() || n == 0)
        return {};
    qint64 start;
    // Both starts lie just outside the ring: forward, -1 + 1 looks at cell 0 first; backward, n -
    // 1 is the last cell.
    if (from.row < 0 || from.row >= rows)
        start = forward ? -1 : n;
    else
        start = qint64(from.row) * columns + std::clamp(from.column, -1, columns - 1);
    for (qint64 k = 1; k <= n; ++k) {
        qint64 i = forward ? start + k : start - k;
        // In a 3 by 4 grid, forward from cell 11 gives 12, which wraps to 0. Backward from 0 gives
        // -1, whose remainder stays negative in C++, so n is added to reach 11.
        i = ((i % n) + n) % n;
        const int r = int(i / columns), c = int(i % columns);
        if (searchForm(cellText(r, c)).contains(needle))
            return {r, c};
    }
    return {};
}

CellPosition findInGrid(const TDBGrid& grid, CellPosition from, bool forward, const QString& text)
{
    const GridCells cells(grid);
    CellPosition shownFrom = from;
    if (from.row >= 0) {
        // The current column in the shown ones; a hidden one counts as the row's start.
        shownFrom.column = -1;
        for (int i = 0; i < cells.columnCount(); ++i)
            if (cells.gridColumn(i) == from.column)
                shownFrom.column = i;
    }
    const CellPosition hit = findCell(cells.rowCount(), cells.columnCount(), shownFrom, forward, text,
                                      [&cells](int r, int c) { return cells.text(r, c); });
    // The hit's column counts shown columns only, so it is turned back into the grid's own index;
    // a miss has no column to translate.
    return hit.valid() ? CellPosition {hit.row, cells.gridColumn(hit.column)} : hit;
}

TGridSearchBar::TGridSearchBar(QWidget* parent)
    : TSearchBar(QStringLiteral("Grade"), QStringLiteral("texto a procurar na grade"), parent)
{
    setSearch([this](bool forward, const QString& text) { return searchGrid(forward, text); });
    connect(this, &TSearchBar::closed, this, [this] {
        // grid_ is a QPointer and reads null once the grid is destroyed, which can happen while
        // the bar is still open.
        if (grid_ && grid_->isVisible())
            grid_->setFocus(Qt::OtherFocusReason);
    });
}

void TGridSearchBar::openFor(TDBGrid* grid)
{
    grid_ = grid;
    open();
}

bool TGridSearchBar::searchGrid(bool forward, const QString& text)
{
    if (!grid_)
        return false;
    const QModelIndex current = grid_->currentIndex();
    const CellPosition from = current.isValid() ? CellPosition {current.row(), current.column()} : CellPosition {};
    const CellPosition hit = kit::findInGrid(*grid_, from, forward, text);
    if (!hit.valid())
        return false;
    // The grid's current row moves the table's (and runs the screen's row handlers).
    grid_->setCurrentIndex(grid_->model()->index(hit.row, hit.column));
    grid_->scrollTo(grid_->currentIndex());
    return true;
}

}   // namespace kit

#pragma once
// The search of the base grid screen ("Pesquisar", Ctrl+F): a text looked for in the cells a
// grid shows, as it shows them, accents and case aside (kit::searchForm, as the pick list
// compares). The next match follows the current cell row by row, column by column, and
// wraps round once; the previous one goes the other way.
//
//   findCell       the search itself, over any cells (no widget): testable as a table.
//   findInGrid     the same over a grid's shown cells (kit/GridExport.h GridCells).
//   TGridSearchBar the bar over the current grid: edit "edtPesquisaGrade", buttons
//                  "btnPesquisaAnterior" / "btnPesquisaProxima", the line "lblPesquisaGrade"
//                  ("não encontrado" when nothing matches), "btnFecharPesquisa". Enter and F3
//                  find the next, Shift+Enter and Shift+F3 the previous, Escape closes the bar
//                  and gives the keyboard back to the grid. A match makes its cell current.
#include "kit/Export.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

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

ZKIT_EXPORT extern const char* const kNaoEncontrado;   // "não encontrado"

class ZKIT_EXPORT TGridSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit TGridSearchBar(QWidget* parent = nullptr);

    // Shows the bar for the grid, the edit focused and its text selected.
    void openFor(TDBGrid* grid);
    void closeBar();   // hides it; the keyboard goes back to the grid
    TDBGrid* grid() const { return grid_; }

    // Moves the grid's current cell to the next (previous) match; false, with "não
    // encontrado" on the bar, when there is none.
    bool findNext();
    bool findPrevious();

    QLineEdit* edit() const { return edit_; }
    QString message() const;   // what the bar's line says ("" after a match)

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool find(bool forward);
    QPointer<TDBGrid> grid_;
    QLineEdit* edit_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    QLabel* message_;
};

}   // namespace kit

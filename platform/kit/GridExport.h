#pragma once
// A grid's rows as text for a spreadsheet: the columns the grid shows, in its order, titled as
// it titles them, each cell as the grid displays it (dates and display texts as shown) with
// numbers in the Brazilian form a spreadsheet here reads (decimal comma); a cell the grid
// paints as a picture says what its screen's onCellText gives.
//
//   gridRowsText   "Copiar": the given rows as tab-separated lines under a line of titles.
//   writeGridCsv   "Exportar para CSV…": every row, UTF-8 with a BOM, ";" between fields,
//                  CRLF lines; a field holding ";", a quote or a line break is quoted.
//                  Written straight from the table's columns (zds::CsvFieldBytes): the same
//                  bytes as the cells as displayed, without a QString per cell.
// In both a text that a spreadsheet would take for a formula (zds::looksLikeFormula) is written
// behind an apostrophe, so pasting or opening it runs nothing; number columns are left as
// they are (a negative value is a number, not a formula).
#include "kit/Export.h"

#include <QString>

#include <memory>

#include <functional>
#include <vector>

class QIODevice;

namespace zds {
class Table;
}

namespace kit {

class TDBGrid;

// The cells a grid shows, as it displays them: the columns not hidden, in the grid's order,
// each cell's text as "Copiar" and the CSV write it (onCellText where the grid paints a
// picture). Rows are the grid's visible positions. Read on demand; the grid must outlive it.
class ZKIT_EXPORT GridCells {
public:
    explicit GridCells(const TDBGrid& grid);
    ~GridCells();
    GridCells(const GridCells&) = delete;
    GridCells& operator=(const GridCells&) = delete;

    int rowCount() const;
    int columnCount() const;   // shown columns
    int gridColumn(int shown) const;   // the grid's column index of a shown column
    bool isNumber(int shown) const;
    int field(int shown) const;   // the table's field, -1 when none
    const zds::Table* table() const;   // null while none is open
    QString title(int shown) const;
    QString text(int row, int shown) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

ZKIT_EXPORT QString gridRowsText(const TDBGrid& grid, const std::vector<int>& rows);

// Writes the CSV to out. progress(done, total) is called every few thousand rows; it answers
// false to stop (the function then answers false). Throws std::runtime_error when out refuses
// the bytes.
ZKIT_EXPORT bool writeGridCsv(const TDBGrid& grid, QIODevice& out,
                              const std::function<bool(int done, int total)>& progress = {});

namespace detail {
// Where writeGridCsv takes its cells from: straight from the table's columns (what it does),
// or each through GridCells::text as "Copiar" reads it (the reference the tests hold it to).
enum class CsvCells { FromColumns, AsDisplayed };
ZKIT_EXPORT bool writeGridCsv(const TDBGrid& grid, QIODevice& out,
                              const std::function<bool(int done, int total)>& progress, CsvCells cells);
}   // namespace detail

// The file "Exportar para CSV…" writes to: the save dialog by default; tests install a
// function answering a path ("" = cancelled). Clear it with {}.
ZKIT_EXPORT void setSaveFileDriver(std::function<QString(const QString& suggested)> driver);

} // namespace kit

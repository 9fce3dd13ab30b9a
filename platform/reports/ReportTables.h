#pragma once
// The rows a report's tables print, as values: what an export to a spreadsheet reads instead
// of the painted pages. Report::tables() gives one TableRows per table band that prints (in
// the layout's order; a band whose condition left it out and record bands are not there),
// its columns as the band prints them (an optional column without text left out), its rows
// in print order.
// A cell is a number, a date or a text as its column's format and its field's type say; a
// cell the report leaves empty (a column's condition, unless-same-as, null) is empty.

#include "reports/Layout.h"
#include "reports/Report.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace zrep {

struct BoundBand;
struct BoundReport;

struct TableCell {
    enum class Kind { Empty, Text, Number, Date, DateTime };
    Kind kind = Kind::Empty;
    QString text;   // Text: as the report prints it
    double number = 0;   // Number
    QDateTime when;   // Date / DateTime: the wall clock as stored
};

struct TableColumn {
    QString title;
    Format format;
    TableCell::Kind kind = TableCell::Kind::Text;   // what its cells are when they hold a value
    bool wrap = false;   // the layout wraps its texts
};

// Reads the report's bound data: the report must outlive it.
class TableRows {
public:
    TableRows(const BoundReport& report, const BoundBand& band);

    QString title() const;   // the band's title, else the report's
    const std::vector<TableColumn>& columns() const { return columns_; }
    int rowCount() const;
    TableCell cell(int row, int column) const;
    // The cell's text as the report prints it (dd/MM/yyyy, 1.234,56, a map's text).
    QString text(int row, int column) const;

private:
    const BoundReport* report_;
    const BoundBand* band_;
    std::vector<TableColumn> columns_;
};

}   // namespace zrep

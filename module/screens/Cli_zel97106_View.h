#pragma once
// The month map itself: registers in rows under a line per branch, days in columns, each cell
// coloured by its state (zel::data::MonthMap). Paints only what is in view; a cell's tooltip
// gives its closings' totals. Click, Ctrl+click and Shift+click or a drag choose cells; the
// arrows move the current cell; a double-click or Enter asks to load the chosen cells.

#include "data/MonthMap.h"

#include <QAbstractScrollArea>
#include <QColor>

#include <set>
#include <utility>
#include <vector>

namespace Cli_zel97106 {

// The colour of each state, shared by the map, its legend and the help page's pictures.
QColor stateColor(zel::data::DayState s);

class TMapaMesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMapaMesView(QWidget* parent = nullptr);

    void setMap(const zel::data::MonthMap* map);   // not owned; null shows nothing
    const zel::data::MonthMap* map() const { return map_; }

    // Chosen cells (register index, day), in register and day order.
    std::vector<std::pair<int, int>> selectedCells() const;
    void selectCell(int reg, int day, bool extend = false);
    std::pair<int, int> currentCell() const { return current_; }

    // Where a cell is drawn in the viewport's coordinates (for tests and tooltips).
    QRect cellRect(int reg, int day) const;

signals:
    void loadRequested();   // double-click, Enter
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    struct Line {
        int branch = -1;   // a branch's title line
        int reg = -1;   // a register's line
    };
    std::pair<int, int> cellAt(const QPoint& p) const;   // (-1, -1) outside the cells
    int lineOf(int reg) const;
    void rebuildLines();
    void updateScrollBars();
    void ensureVisible(int reg, int day);

    const zel::data::MonthMap* map_ = nullptr;
    std::vector<Line> lines_;
    std::vector<int> lineOfRegister_;
    std::set<std::pair<int, int>> selected_;
    std::pair<int, int> current_ {-1, -1};
    std::pair<int, int> anchor_ {-1, -1};
    int rowHeight_ = 18;
    int cellWidth_ = 26;
    int labelWidth_ = 220;
    int headerHeight_ = 34;
};

}   // namespace Cli_zel97106

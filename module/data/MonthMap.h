#pragma once
// The chain's month at a glance, without widgets: the server's answer (cdsDiasCaixa) turned
// into one row per register and one cell per day, each cell in one state; the counts per
// branch; the map as text for the print and the CSV; and the criteria that load a choice of
// cells into the approval screen.

#include "frame/Export.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace zds {
class Table;
}

namespace zel::data {

// What a cell shows. Several closings on one day show the one furthest from done.
enum class DayState {
    Missing,   // a past day without a closing
    Pending,   // a closing waits, not released
    Released,   // released for approval, not approved yet
    ApprovedWithError,
    Approved,
    Future,   // today or later without a closing: not due yet
};
inline constexpr int kDayStateCount = 6;

ZEL971_EXPORT QString dayStateText(DayState s);   // "Sem fechamento", "Pendente", ...
ZEL971_EXPORT QString dayStateMark(DayState s);   // the cell's text in the print and the CSV

struct DayCell {
    DayState state = DayState::Future;
    int closings = 0;
    int pending = 0, released = 0, approved = 0, withError = 0;
    double gross = 0, net = 0;
};

struct MapRegister {
    QString branch, branchName, register_, registerName;
    std::array<DayCell, 31> days {};
};

struct BranchCounts {
    QString branch, branchName;
    int registers = 0;
    std::array<int, kDayStateCount> cells {};   // by DayState
    QDate oldestPending;   // invalid when nothing waits
};

// Criteria of a choice of cells, in the forms the filter's confirmation sends.
struct MapCriteria {
    QString filial;   // "_0001__0002_"
    QString caixa;   // register keys "_0001001__0002003_"
    QDate first, last;
};

class ZEL971_EXPORT MonthMap {
public:
    MonthMap() = default;
    // answer: rows of cdsDiasCaixa; month: any day of it; today: the desktop's local date.
    MonthMap(const zds::Table& answer, const QDate& month, const QDate& today);

    QDate firstDay() const { return first_; }
    int dayCount() const { return first_.isValid() ? first_.daysInMonth() : 0; }
    const std::vector<MapRegister>& registers() const { return registers_; }
    const std::vector<BranchCounts>& branches() const { return branches_; }
    const DayCell& cell(int reg, int day) const { return registers_[size_t(reg)].days[size_t(day - 1)]; }

    // The tooltip of a cell: register, date, state and the closings' totals.
    QString cellText(int reg, int day) const;

    // cdsMapaMes: a row per register; cdsContagemMapa: a row per branch.
    void fillTable(zds::Table& mapaMes) const;
    void fillCounts(zds::Table& contagem) const;

    // The closings of the chosen cells (register index, day): their registers and the days
    // from the first to the last chosen. Empty choice: no criteria (first invalid).
    MapCriteria criteriaOf(const std::vector<std::pair<int, int>>& cells) const;

private:
    QDate first_;
    std::vector<MapRegister> registers_;
    std::vector<BranchCounts> branches_;
};

}   // namespace zel::data

/*
 * Turns the server's rows of closings per register and day into a month grid, with one state for
 * each day. The constructor does all the computing: it sums the rows into day cells, then derives
 * each day's state and the counts per branch. The other methods only read that result: fillTable()
 * and fillCounts() write it into tables, cellText() describes one cell, and criteriaOf() turns
 * selected cells back into search criteria. Registers are addressed by their index from 0, days by
 * their number from 1.
 */
#include "data/MonthMap.h"

#include "dataset/Table.h"

#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

namespace zel::data {

namespace {

// The furthest from done first: a day with one pending closing beside approved ones still
// waits.
DayState stateOf(const DayCell& c, const QDate& day, const QDate& today)
{
    // Today itself counts as Future: if today is the 10th, an empty 9th is Missing while an empty
    // 10th is not.
    if (c.closings == 0)
        return day < today ? DayState::Missing : DayState::Future;
    if (c.pending > 0)
        return DayState::Pending;
    if (c.released > 0)
        return DayState::Released;
    if (c.withError > 0)
        return DayState::ApprovedWithError;
    // What is left has closings with none pending, released or in error; c.approved itself is not
    // consulted.
    return DayState::Approved;
}

// Each code gets its own pair of underscores, so 01 and 02 give _01__02_. A search for _1_ then
// cannot match inside _11_.
QString tokens(const QStringList& codes)
{
    QString out;
    for (const QString& c : codes)
        out += QLatin1Char('_') + c + QLatin1Char('_');
    return out;
}

// The five state counts of a row, under the field names both tables use.
void setStateCounts(zds::Table& t, const std::array<int, kDayStateCount>& count)
{
    // Future days are counted in the array but have no field, so the five numbers can add up to
    // less than the days of the month.
    t.setValue(QStringLiteral("QTSEMFECH"), count[size_t(DayState::Missing)]);
    t.setValue(QStringLiteral("QTPEND"), count[size_t(DayState::Pending)]);
    t.setValue(QStringLiteral("QTLIBER"), count[size_t(DayState::Released)]);
    t.setValue(QStringLiteral("QTAPROV"), count[size_t(DayState::Approved)]);
    t.setValue(QStringLiteral("QTERRO"), count[size_t(DayState::ApprovedWithError)]);
}

// Replaces the table's rows with those fill appends, repainting its controls once.
template <class Fill>
void refill(zds::Table& t, Fill fill)
{
    // Painting must be switched on again even when fill throws, hence the catch that enables the
    // controls and rethrows. The table may then be left partly filled.
    t.disableControls();
    try {
        t.emptyDataSet();
        fill();
        // Merged after fill() so that the rows just appended do not stand as changes waiting in
        // the log.
        t.mergeChangeLog();
        t.first();
    } catch (...) {
        t.enableControls();
        throw;
    }
    t.enableControls();
}

// Fixed, so the texts do not depend on the user's locale: 1234.5 with two decimals reads 1.234,50.
const QLocale& brazil()
{
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

}   // namespace

QString dayStateText(DayState s)
{
    switch (s) {
    case DayState::Missing:
        return QStringLiteral("Sem fechamento");
    case DayState::Pending:
        return QStringLiteral("Pendente");
    case DayState::Released:
        return QStringLiteral("Liberado para aprovação");
    case DayState::ApprovedWithError:
        return QStringLiteral("Aprovado com erro");
    case DayState::Approved:
        return QStringLiteral("Aprovado");
    case DayState::Future:
        return QStringLiteral("Hoje ou depois");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a state
    // added without a text. This return is for values outside the enum.
    return {};
}

// The letter stored in the D01 to D31 fields. Future gives an empty string, so such a day shows no
// mark.
QString dayStateMark(DayState s)
{
    switch (s) {
    case DayState::Missing:
        return QStringLiteral("F");   // falta
    case DayState::Pending:
        return QStringLiteral("P");
    case DayState::Released:
        return QStringLiteral("L");
    case DayState::ApprovedWithError:
        return QStringLiteral("E");
    case DayState::Approved:
        return QStringLiteral("A");
    case DayState::Future:
        return {};
    }
    return {};
}

// Works in two passes because a day may be spread over several rows, and its state is only known
// once their counts are summed. Any date within the month will do: 15 March gives a first_ of 1
// March.
MonthMap::MonthMap(const zds::Table& answer, const QDate& month, const QDate& today)
    : first_(month.year(), month.month(), 1)
{
    const int fBranch = answer.indexOf(QStringLiteral("CDFILIAL"));
    const int fBranchName = answer.indexOf(QStringLiteral("NMFILIAL"));
    const int fReg = answer.indexOf(QStringLiteral("CDCAIXA"));
    const int fRegName = answer.indexOf(QStringLiteral("NMCAIXA"));
    const int fDay = answer.indexOf(QStringLiteral("DTDIA"));
    const int fCount = answer.indexOf(QStringLiteral("QTFECH"));
    const int fPend = answer.indexOf(QStringLiteral("QTPEND"));
    const int fLib = answer.indexOf(QStringLiteral("QTLIBER"));
    const int fAprov = answer.indexOf(QStringLiteral("QTAPROV"));
    const int fErro = answer.indexOf(QStringLiteral("QTERRO"));
    const int fGross = answer.indexOf(QStringLiteral("VRVENBRUREDZ"));
    const int fNet = answer.indexOf(QStringLiteral("VRVENLIQREDZ"));

    // The answer comes in register order; a register's rows follow one another.
    const int n = answer.recordCount();
    for (int row = 0; row < n; ++row) {
        const QString& branch = answer.stringAt(row, fBranch);
        const QString& reg = answer.stringAt(row, fReg);
        // Only the last register is compared, which relies on that order: a register whose rows
        // were split by another's would appear twice. The branch is compared too, so register 1 of
        // two branches stays two registers.
        if (registers_.empty() || registers_.back().branch != branch || registers_.back().register_ != reg) {
            MapRegister r;
            r.branch = branch;
            r.branchName = answer.stringAt(row, fBranchName);
            r.register_ = reg;
            r.registerName = answer.stringAt(row, fRegName);
            registers_.push_back(std::move(r));
        }
        const QDate day = answer.valueAt(row, fDay).toDate();
        // The register was added before this check, so it stays in the map even when none of its
        // rows has a valid day in the month.
        if (!day.isValid() || day < first_ || day >= first_.addMonths(1))
            continue;
        DayCell& c = registers_.back().days[size_t(day.day() - 1)];
        c.closings += answer.valueAt(row, fCount).toInt();
        c.pending += answer.valueAt(row, fPend).toInt();
        c.released += answer.valueAt(row, fLib).toInt();
        c.approved += answer.valueAt(row, fAprov).toInt();
        c.withError += answer.valueAt(row, fErro).toInt();
        c.gross += answer.valueAt(row, fGross).toDouble();
        c.net += answer.valueAt(row, fNet).toDouble();
    }

    const int days = first_.daysInMonth();
    for (MapRegister& r : registers_) {
        // Grouped like the registers above, so the registers of one branch must follow one
        // another.
        if (branches_.empty() || branches_.back().branch != r.branch) {
            BranchCounts b;
            b.branch = r.branch;
            b.branchName = r.branchName;
            branches_.push_back(b);
        }
        // Taken after the push_back, which may move the vector's elements and would invalidate an
        // earlier reference.
        BranchCounts& b = branches_.back();
        ++b.registers;
        for (int d = 1; d <= days; ++d) {
            DayCell& c = r.days[size_t(d - 1)];
            const QDate day = first_.addDays(d - 1);
            c.state = stateOf(c, day, today);
            ++b.cells[size_t(c.state)];
            // An invalid oldestPending means none found yet. Later registers replace it only with
            // an earlier day: the 12th, then the 5th, leaves the 5th.
            if (c.state == DayState::Pending && (!b.oldestPending.isValid() || day < b.oldestPending))
                b.oldestPending = day;
        }
    }
}

// Neither argument is checked: reg must be a valid index into registers_ and day must lie within
// the month.
QString MonthMap::cellText(int reg, int day) const
{
    const MapRegister& r = registers_[size_t(reg)];
    const DayCell& c = r.days[size_t(day - 1)];
    // All five texts go in through a single arg() call, so a "%1" inside a register's name is not
    // taken for a place marker.
    QString text =
        QStringLiteral("Filial %1 · Caixa %2 - %3\n%4: %5")
            .arg(r.branch, r.register_, r.registerName,
                 brazil().toString(first_.addDays(day - 1), QStringLiteral("dd/MM/yyyy")), dayStateText(c.state));
    if (c.closings == 0)
        return text;
    text += QStringLiteral("\nFechamentos: %1").arg(c.closings);
    const std::pair<int, const char*> parts[] = {
        {c.pending, "pendentes"}, {c.released, "liberados"}, {c.approved, "aprovados"}, {c.withError, "com erro"}};
    QStringList detail;
    for (const auto& [count, label] : parts)
        if (count > 0)
            detail << QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(label));
    // The breakdown appears only when there is more than one closing: one pending and two approved
    // read "Fechamentos: 3 (1 pendentes, 2 aprovados)".
    if (c.closings > 1)
        text += QStringLiteral(" (") + detail.join(QStringLiteral(", ")) + QLatin1Char(')');
    text += QStringLiteral("\nVenda bruta: R$ %1\nVenda líquida: R$ %2")
                .arg(brazil().toString(c.gross, 'f', 2), brazil().toString(c.net, 'f', 2));
    return text;
}

void MonthMap::fillTable(zds::Table& t) const
{
    std::vector<int> dayField(31);
    // Day numbers are padded to two digits, so day 5 is looked up as D05. The indexes are found
    // once here and reused for every register.
    for (int d = 1; d <= 31; ++d)
        dayField[size_t(d - 1)] = t.indexOf(QStringLiteral("D%1").arg(d, 2, 10, QLatin1Char('0')));
    refill(t, [&] {
        for (const MapRegister& r : registers_) {
            t.append();
            t.setValue(QStringLiteral("CDFILIAL"), r.branch);
            t.setValue(QStringLiteral("NMFILIAL"), r.branchName);
            t.setValue(QStringLiteral("CDCAIXA"), r.register_);
            t.setValue(QStringLiteral("NMCAIXA"), r.registerName);
            std::array<int, kDayStateCount> count{};
            // Stops at the month's last day, so in a 30-day month D31 keeps whatever append() gave
            // it.
            for (int d = 1; d <= dayCount(); ++d) {
                const DayState s = r.days[size_t(d - 1)].state;
                ++count[size_t(s)];
                t.setValue(dayField[size_t(d - 1)], dayStateMark(s));
            }
            setStateCounts(t, count);
            t.post();
        }
    });
}

void MonthMap::fillCounts(zds::Table& t) const
{
    refill(t, [&] {
        for (const BranchCounts& b : branches_) {
            t.append();
            t.setValue(QStringLiteral("CDFILIAL"), b.branch);
            t.setValue(QStringLiteral("NMFILIAL"), b.branchName);
            t.setValue(QStringLiteral("QTCAIXAS"), b.registers);
            setStateCounts(t, b.cells);
            // A branch with nothing pending leaves the date field unset instead of storing an
            // invalid date.
            if (b.oldestPending.isValid())
                t.setValue(QStringLiteral("DTPENDMAISANTIGA"), b.oldestPending);
            t.post();
        }
    });
}

// The criteria hold a list of branches, a list of registers and one range of days, so they can
// cover more than the cells given. Register 1 on day 3 with register 2 on day 20 asks for both
// registers from day 3 to day 20.
MapCriteria MonthMap::criteriaOf(const std::vector<std::pair<int, int>>& cells) const
{
    MapCriteria c;
    std::set<QString> branchSet, keySet;
    QStringList branches, keys;
    // Both start outside the valid days, so the first accepted cell sets them both.
    int firstDay = 32, lastDay = 0;
    for (const auto& [reg, day] : cells) {
        // Cells off the map are skipped, such as day 31 in a 30-day month.
        if (reg < 0 || reg >= int(registers_.size()) || day < 1 || day > dayCount())
            continue;
        const MapRegister& r = registers_[size_t(reg)];
        // The set drops repeats, while the list keeps the order in which the codes were first met.
        if (branchSet.insert(r.branch).second)
            branches << r.branch;
        // The register is sent with its branch in front: branch 01 and register 003 give 01003.
        const QString key = r.branch + r.register_;
        if (keySet.insert(key).second)
            keys << key;
        firstDay = std::min(firstDay, day);
        lastDay = std::max(lastDay, day);
    }
    // With no usable cell the day limits still hold 32 and 0, which must not be turned into dates.
    if (keys.isEmpty())
        return c;
    c.filial = tokens(branches);
    c.caixa = tokens(keys);
    c.first = first_.addDays(firstDay - 1);
    c.last = first_.addDays(lastDay - 1);
    return c;
}

}   // namespace zel::data

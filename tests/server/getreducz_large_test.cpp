// A large GetReducZ (on SQLite read by branch groups at once and joined): every closing
// once, in key order, with its own values, whatever the criteria.
#include "ServerCase.h"

#include <QHash>

using namespace zeltest;

namespace {

// 12 branches x 5 registers (one ECF each) x 700 days, none in the small seed's branches.
constexpr int kBranches = 12, kRegisters = 5, kDays = 700;
// Day 699 is 2022-12-01, so the period ends before the small seed's closings of March 2024, and a
// case over every branch counts only the rows added here.
const QDate kFirst(2021, 1, 1);

// Codes run from 1001 to 1012. The fixed width keeps text order and numeric order the same, and
// checkRows subtracts 1001 to get b back.
QString branchOf(int b) { return QString::number(1001 + b); }
QString registerOf(int r) { return QString::number(101 + r); }
QString ecfOf(int r) { return QString::number(r + 1).rightJustified(3, QLatin1Char('0')); }
// A different amount for each closing: b 2, r 3, d 10 gives 13 * 1000 + 10.25 = 13010.25. Days
// stay below 1000, so two registers cannot overlap, and a fraction of .25 has an exact binary
// form, which the exact comparison in checkRows relies on.
double grossOf(int b, int r, int d) { return (b * kRegisters + r) * 1000.0 + d + 0.25; }

class LargeGetReducZ : public ServerCase {
protected:
    void SetUp() override
    {
        ServerCase::SetUp();
        if (IsSkipped())
            return;
        startSeeded();
        QString sql;
        int rows = 0;
        for (int b = 0; b < kBranches; ++b)
            for (int r = 0; r < kRegisters; ++r)
                for (int d = 0; d < kDays; ++d) {
                    // Rows 0, 1000, 2000 and so on open a new INSERT and the others add a tuple to
                    // it, so 42,000 rows make 42 statements.
                    sql += rows % 1000 == 0 ? QStringLiteral(";INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ,"
                                                             " IDORIGEMREDZ, VRVENBRUREDZ) VALUES ")
                                            : QStringLiteral(",");
                    sql += QStringLiteral("('%1', '%2', '%3T00:00:00.000', '%4', 'IMP', %5)")
                               .arg(branchOf(b), registerOf(r), kFirst.addDays(d).toString(Qt::ISODate), ecfOf(r))
                               .arg(grossOf(b, r, d), 0, 'f', 2);
                    ++rows;
                }
        // Drops the semicolon that the very first INSERT was given.
        server->exec(sql.mid(1));
    }

    // Every row once, in key order, each with the values it was stored with; the count.
    int checkRows(const std::vector<zrpc::Arg>& args)
    {
        const Answer a = service(QStringLiteral("GetReducZ"), args);
        EXPECT_TRUE(a.ok) << a.message.toStdString();
        if (!a.ok)
            return -1;
        auto t = load(a.data, zel::data::layouts::cdsReducaoZ());
        QString previous;
        int mismatches = 0;
        for (t->first(); !t->eof(); t->next()) {
            const QString key = t->asString("CDFILIAL") + '|' + t->asString("CDCAIXA") + '|'
                                + t->asDateTime("DTREDUCAOZ").toString(Qt::ISODate) + '|' + t->asString("NRECFREDZ");
            // previous starts empty, so the first row passes. The strict comparison catches a
            // repeated key as well as a wrong order.
            EXPECT_LT(previous, key) << "order or a closing twice";
            previous = key;
            const int b = t->asString("CDFILIAL").toInt() - 1001, r = t->asString("CDCAIXA").toInt() - 101;
            const int d = int(kFirst.daysTo(t->asDateTime("DTREDUCAOZ").date()));
            if (t->value("VRVENBRUREDZ").toDouble() != grossOf(b, r, d))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        return t->recordCount();
    }
};

} // namespace

TEST_P(LargeGetReducZ, EveryClosingOnceInKeyOrderWithItsValues)
{
    const QDate last = kFirst.addDays(kDays - 1);
    struct Case {
        const char* name;
        QString branches;
        QString ecfFrom, ecfTo, ecfAll;
        int rows;
    };
    // 12 * 5 * 700 makes 42,000 rows, and 8 * 4 * 700 makes 22,400. The bounds 2 and 5 are
    // compared as numbers and so take in ECF 002 to 005.
    const Case cases[] = {
        {"every branch", "T", "", "", "T", kBranches * kRegisters * kDays},
        {"eight branches, ECF 2 to 5", "_1001__1002__1003__1005__1007__1010__1011__1012_", "2", "5", "",
         8 * 4 * kDays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkRows(criteria(c.branches, "T", kFirst, last, c.ecfFrom, c.ecfTo, c.ecfAll, "T", "T", "T")), c.rows);
    }
    // A small answer right after.
    EXPECT_EQ(checkRows(criteria("_1004_", "_1004103_", kFirst, kFirst.addDays(9), "", "", "T", "T", "T", "T")), 10);
}

ZEL_ON_BOTH_DATABASES(LargeGetReducZ);

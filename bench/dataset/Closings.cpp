/*
 * Builds JSON packets of synthetic register closings for the benchmarks. One seeded generator
 * supplies the random draws, first for a fixed set of 480 registers, then for n rows that cycle
 * through those registers and advance their counters. The rows pass through a table, whose encoded
 * data is the packet. A second function enlarges such a packet by splicing its row text, without
 * parsing it.
 */
#include "Closings.h"

#include "layouts/Layouts.h"

#include <random>

namespace bench {

namespace {

// Pads but does not truncate: 7 at width 4 gives "0007", while a number wider than the width keeps
// all its digits.
QString digits(long long v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

// The texts stay fixed for a register; the numbers carry over from one of its closings to the
// next.
struct Register {
    QString branch, code, ecf, serial, origin;
    long long reduction, reading, nonFiscal, cancelled, receipt;
    double grandTotal;
};

} // namespace

QByteArray closingsPacket(int n, unsigned seed)
{
    // All draws share this sequence, so adding, removing or reordering one changes the values
    // after it.
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int branches = 60, perBranch = 8;
    std::vector<Register> regs;
    // Repeats act as weights, 5 in 11 for IMP; the draw below must span exactly these 11 entries.
    static const char* const origins[] = {"IMP", "IMP", "IMP", "IMP", "IMP", "NFCE", "NFCE", "NFCE", "SAT", "KOR", "VSK"};
    for (int b = 1; b <= branches; ++b)
        for (int r = 1; r <= perBranch; ++r) {
            Register g;
            g.branch = digits(b, 4);
            g.code = digits(r, 3);
            g.ecf = digits(100000 + b * 100 + r, 10);
            g.serial = QStringLiteral("BE%1%2").arg(digits(b, 4)).arg(digits(uniform(0, 99999999), 14));
            g.origin = QString::fromLatin1(origins[uniform(0, 10)]);
            g.reduction = uniform(1, 3000);
            g.reading = uniform(1, 5000);
            g.nonFiscal = uniform(1, 20000);
            g.cancelled = uniform(0, 500);
            g.receipt = uniform(1, 900000);
            g.grandTotal = uniform(100000, 90000000) + uniform(0, 99) / 100.0;
            regs.push_back(g);
        }
    std::vector<QString> operators;
    for (int i = 0; i < 300; ++i)
        operators.push_back(digits(1000 + i * 7, 6));

    zds::Table t("cdsReducaoZ");
    t.setFieldDefs(zel::data::layouts::cdsReducaoZ());
    t.createDataSet();
    const QDate start(2025, 1, 1);
    for (int i = 0; i < n; ++i) {
        // A reference, so the counters persist: row 480 returns to the first register, one day
        // later.
        Register& g = regs[size_t(i) % regs.size()];
        const int day = i / int(regs.size());
        const QDate date = start.addDays(day);
        const int receipts = uniform(80, 600);
        const double gross = uniform(50000, 4000000) / 100.0;
        const double cancels = uniform(0, 100) < 30 ? uniform(100, 20000) / 100.0 : 0.0;
        const double discounts = uniform(0, 100) < 50 ? uniform(100, 10000) / 100.0 : 0.0;
        const int statusDraw = uniform(0, 99);
        const char* status = statusDraw < 80 ? "A" : statusDraw < 95 ? "P" : "E";
        // True for E as well as A.
        const bool approved = status[0] != 'P';
        t.append();
        t.setValue("IDSTATUS", status);
        t.setValue("CDFILIAL", g.branch);
        t.setValue("CDCAIXA", g.code);
        t.setValue("NRECFREDZ", g.ecf);
        t.setValue("DTREDUCAOZ", QDateTime(date, QTime(0, 0), Qt::UTC));
        // Read before the increment below, so the closing that moves the counter from 2000 to 2001
        // still gets "0001".
        t.setValue("NRREINIREDZ", digits(1 + (g.reduction > 2000), 4));
        t.setValue("NRREDREDZ", digits(++g.reduction, 6));
        t.setValue("NRLEITREDZ", digits(g.reading += uniform(0, 2), 6));
        t.setValue("NRGERCNFREDZ", digits(g.nonFiscal += uniform(0, 5), 6));
        t.setValue("NRCANCFREDZ", digits(g.cancelled += uniform(0, 1), 4));
        // Must precede the increment: from 500 with 80 receipts, this closing covers 501 to 580
        // and the next starts at 581.
        t.setValue("NRPRIMCFREDZ", digits(g.receipt + 1, 10));
        g.receipt += receipts;
        t.setValue("NRULTCFREDZ", digits(g.receipt, 10));
        g.grandTotal += gross;
        t.setValue("VRGTREDZ", std::round(g.grandTotal * 100) / 100);
        t.setValue("VRVENBRUREDZ", gross);
        t.setValue("VRISSREDZ", 0.0);
        t.setValue("VRTOTCANREDZ", cancels);
        t.setValue("VRTOTDESREDZ", discounts);
        t.setValue("VRVENLIQREDZ", std::round((gross - cancels - discounts) * 100) / 100);
        t.setValue("VRTOTACRREDZ", 0.0);
        t.setValue("VRSTRIBREDZ", std::round(gross * 0.6 * 100) / 100);
        t.setValue("VRISENCREDZ", std::round(gross * 0.1 * 100) / 100);
        t.setValue("VRNINCIDREDZ", 0.0);
        t.setValue("QTTEMLIGREDZ", digits(uniform(600, 1440), 6));
        t.setValue("QTTEMPCFREDZ", digits(uniform(100, 900), 6));
        t.setValue("QTMEMRESREDZ", double(uniform(0, 3)));
        t.setValue("IDORIGEMREDZ", g.origin);
        t.setValue("NRSERIEREDZ", g.serial);
        t.setValue("CDOPERADOR", operators[size_t(uniform(0, 299))]);
        // Only P rows make this draw, since approved ones short-circuit it.
        const bool released = approved || uniform(0, 1) == 1;
        t.setValue("IDLIBERAPROV", released ? "S" : "N");
        if (released)
            t.setValue("CDOPERLIBERCUPOM", operators[size_t(uniform(0, 19))]);
        if (approved)
            t.setValue("DTFECHCUPOM", QDateTime(date.addDays(uniform(1, 5)), QTime(uniform(8, 18), uniform(0, 59), uniform(0, 59)), Qt::UTC));
        t.setValue("IDAPROVEXTEMP", uniform(0, 99) < 3 ? "S" : "N");
        t.setValue("DTREFPERIODO", QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0), Qt::UTC));
        t.post();
    }
    t.mergeChangeLog();
    return t.data();
}

QByteArray repeatedRows(const QByteArray& packet, int times)
{
    // 8 is the length of the marker, so this is the first byte inside the array. The packet must
    // contain both markers exactly as spelled.
    const qsizetype rowsAt = packet.indexOf("\"rows\":[") + 8;
    const qsizetype rowsEnd = packet.lastIndexOf("],\"changes\"");
    const QByteArray rows = packet.mid(rowsAt, rowsEnd - rowsAt);
    QByteArray out = packet.left(rowsAt);
    out.reserve(packet.size() * times);
    for (int i = 0; i < times; ++i) {
        // Commas go only between copies: three times gives R,R,R, and zero leaves an empty array.
        if (i)
            out += ',';
        out += rows;
    }
    out += packet.mid(rowsEnd);
    return out;
}

} // namespace bench

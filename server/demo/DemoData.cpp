/*
 * Fills a database with a demo chain of shops and prints what it made. createDemoDatabase() reads
 * the password, migrates the schema and stops if closings exist; otherwise fillDemoData() does the
 * writing in one transaction. The closings are first built in memory as consistent timelines, then
 * a few are bent or removed on purpose, and only then written with their details. Their vector
 * stays ordered by register and then by day, which the code that picks the special cases depends
 * on. Amounts are whole cents until they are bound.
 */
#include "demo/DemoData.h"

#include "db/Schema.h"
#include "demo/BatchInsert.h"
#include "service/Sessions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace zel::server {

namespace {

const char* const kBranchNames[12] = {"Loja Centro", "Loja Shopping Norte", "Loja Rodoviária", "Loja Praia",
                                      "Loja Jardins", "Loja Aeroporto", "Loja Vila Nova", "Loja Estação",
                                      "Loja Boa Vista", "Loja Mercado", "Loja Parque", "Loja Avenida"};
// Indexed by (branch + register) % 5. printerOrigin() counts the first three as fiscal printers;
// registers of the last two have no printer counters and issue receipts with an access key.
const char* const kOrigins[5] = {"IMP", "KOR", "VSK", "NFCE", "SAT"};

struct ReceiptType {
    const char* code;
    const char* name;
};
const ReceiptType kReceipts[] = {{"001", "Dinheiro"}, {"002", "Cartão de Crédito"}, {"003", "Cartão de Débito"},
                                 {"004", "PIX"}, {"005", "Vale Alimentação"}};

struct Tax {
    const char* code;
    const char* acronym;
    double rate;
};
const Tax kTaxes[] = {{"01", "T18,00", 18.0}, {"02", "T12,00", 12.0}, {"03", "T07,00", 7.0}};

// Sums are done in integer cents so that totals match exactly; the division happens only when a
// value is bound, 123456 becoming 1234.56.
double money(qint64 cents) { return double(cents) / 100.0; }

// UTC has no daylight-saving gap, so every hour passed in is a valid time. The text for a
// closing's day is also part of its key, so it has to be made the same way everywhere.
QString dayText(const QDate& d, int h = 0, int m = 0, int s = 0) { return sqlDateTime(QDateTime(d, QTime(h, m, s), Qt::UTC)); }

bool printerOrigin(const QString& o) { return o == QLatin1String("IMP") || o == QLatin1String("KOR") || o == QLatin1String("VSK"); }

// The rate is in percent, base and amount in cents.
struct TaxLine {
    QString code, acronym;
    double rate;
    qint64 base, amount;
};
struct PayLine {
    QString type;
    qint64 amount;
};
struct Sale {
    QString number;          // NRSEQVENDA: grows with the time of sale
    QTime time;
    qint64 receipt = 0;      // NFC-e / CF-e number of the register (from 1); printers use the COO
    QString situation = QStringLiteral("O");
    qint64 discount = 0;
};

// One register's day, with everything that hangs from it. Branch, register, day and ECF number
// form the key that its taxes, payments, lot and document repeat in their own tables. Amounts are
// in cents. The printer counters stay 0 for a register without a printer and are written as null,
// not as 0.
struct Closing {
    QString branch, reg, ecf, origin, status = QStringLiteral("P");
    QDate day;
    qint64 gt = 0, gross = 0, cancel = 0, discount = 0, net = 0, surcharge = 0, st = 0, exempt = 0, noTax = 0;
    qint64 crz = 0, cro = 0, leit = 0, gnf = 0, ccf = 0, firstCf = 0, lastCf = 0;
    QString serial, operatorCode;
    QString released = QStringLiteral("N"), releasedBy;
    // Both stay empty while a closing is pending, and nullText() then writes them as null.
    QString approvedAt, late;
    std::vector<TaxLine> taxes;
    std::vector<PayLine> payments;
    std::vector<Sale> sales;
    bool hasLot = false;
    bool lotReleased = false;
    QString blocker;    // IDBLOQUEIO of a financial document ("" none)
    bool hasDocument = false;
};

// An empty text becomes a null that still carries the string type. The ECF number must not go
// through here: it is part of the key and stays an empty string when there is no printer.
QVariant nullText(const QString& s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }

// Check digit of the CNPJ and of the NF-e/NFC-e/CF-e access key: weights 2..9 from the right.
int mod11(const QString& digits)
{
    int sum = 0, weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += digits[i].digitValue() * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int r = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both give 0.
    return r < 2 ? 0 : 11 - r;
}

QString cnpjOf(const QString& branch)
{
    // The second check digit also covers the first, so the order matters. Branch 0001: the
    // weighted sum of 112223330001 is 102, remainder 3, digit 8; with the 8 appended the sum is
    // 120, remainder 10, digit 1. The result is 11222333000181.
    QString cnpj = QStringLiteral("11222333") + branch;
    cnpj += QString::number(mod11(cnpj));
    cnpj += QString::number(mod11(cnpj));
    return cnpj;
}

// 44 digits: state, yyMM, issuer, model (65 NFC-e, 59 CF-e SAT), series, number, emission
// type, code, check digit.
QString accessKey(const QDate& day, const QString& branch, bool sat, const QString& series, qint64 number, qint64 code)
{
    // The parts are 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 = 43 digits, and the check digit makes 44. The
    // padding only widens: a series above 999 or a number above nine digits would make the key too
    // long, while the code is cut to eight digits by the remainder.
    QString key = QStringLiteral("35") + day.toString(QStringLiteral("yyMM")) + cnpjOf(branch)
                  + (sat ? QStringLiteral("59") : QStringLiteral("65")) + series.rightJustified(3, QLatin1Char('0'))
                  + QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0')) + QStringLiteral("1")
                  + QStringLiteral("%1").arg(code % 100000000, 8, 10, QLatin1Char('0'));
    key += QString::number(mod11(key));
    return key;
}

QString keyText(const QString& branch, const QString& reg, const QString& day, const QString& ecf)
{
    // writeClosings() finds a closing's lot by comparing this text, built once from the row read
    // back and once from memory. Both sides must spell all four parts alike, the day included.
    return branch + QLatin1Char('|') + reg + QLatin1Char('|') + day + QLatin1Char('|') + ecf;
}

} // namespace

// The shops that have closed today already (0001, 0004, 0007, 0010): the filter's default
// period, today, shows their closings.
static bool closesToday(int branch)
{
    // addRuleCases() asks this as well, to keep its cases away from registers with a closing
    // today. A change here moves both the timelines and the choice of cases.
    return branch % 3 == 1;
}

namespace {

// A register of the demo chain.
struct Register {
    // branch is four digits and reg three, both zero-padded text. ecf repeats reg for a printer
    // and is empty otherwise.
    QString branch, reg, origin, ecf;
    bool closedToday = false;   // the shop has closed the day already: today's closing is in
};

// The demo's random numbers: one seeded sequence for the whole database, so the same demo
// comes out every time.
struct DemoRandom {
    // Draws are taken in sequence, so a draw added or removed anywhere in the timelines changes
    // every value after it, and with them which closings the cases land on.
    QRandomGenerator rng{971};
    // Both ends are included, and hi must not be below lo: between(0, 3) == 0 is true one time in
    // four.
    qint64 between(qint64 lo, qint64 hi) { return lo + qint64(rng.bounded(quint64(hi - lo + 1))); }
};

// Branches, registers, receipt types and operators (the password of each).
std::vector<Register> writeReferenceData(QSqlDatabase& db, DbKind kind, const QString& password, DemoReport& report)
{
    BatchInsert branchIns(db, kind, QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDSEGMER, CDEMPRESA)"), 4);
    BatchInsert regIns(db, kind, QStringLiteral("INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA)"), 3);
    BatchInsert opIns(db, kind, QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL, IDVINCFILIAL, DSSENHAHASH, "
                                               "IDATIVO)"),
                      6);
    BatchInsert typeIns(db, kind, QStringLiteral("INSERT INTO TIPORECE (CDTIPORECE, NMTIPORECE, IDTIPORECE)"), 3);
    for (const ReceiptType& r : kReceipts)
        typeIns.add({QString::fromLatin1(r.code), QString::fromUtf8(r.name), QStringLiteral("V")});
    typeIns.flush();

    std::vector<Register> registers;
    for (int b = 1; b <= 12; ++b) {
        const QString branch = QStringLiteral("%1").arg(b, 4, 10, QLatin1Char('0'));
        branchIns.add({branch, QString::fromUtf8(kBranchNames[b - 1]), QStringLiteral("VAREJ"), QStringLiteral("01")});
        branchIns.flush();   // before the registers that refer to it
        // Branch 1 gets 3 + 5 % 6 = 8 registers, branch 2 gets 7, and so on down to 3 for branch
        // 6; branches 7 to 12 repeat the pattern. That makes 66 registers in all.
        const int count = 3 + (b * 5) % 6;   // 3..8 registers
        for (int r = 1; r <= count; ++r) {
            Register reg;
            reg.branch = branch;
            reg.reg = QStringLiteral("%1").arg(r, 3, 10, QLatin1Char('0'));
            // Neighbouring registers take the next origin in the list, and only two of the five
            // lack a printer, so even a shop with three registers has at least one. Branch 6 gets
            // VSK, NFCE and SAT; addScreenCases() needs that printer.
            reg.origin = QString::fromLatin1(kOrigins[(b + r) % 5]);
            reg.ecf = printerOrigin(reg.origin) ? reg.reg : QStringLiteral("");   // no printer: empty, never null
            reg.closedToday = closesToday(b);
            regIns.add({branch, reg.reg, QStringLiteral("Caixa %1").arg(reg.reg)});
            registers.push_back(reg);
        }
    }
    regIns.flush();

    // Hashed once and stored for all fourteen operators, who therefore share the one password.
    const QString hash = hashPassword(password);
    const auto addOp = [&](const QString& code, const QString& name, const QString& branch, bool bound) {
        opIns.add({code, name, branch, bound ? QStringLiteral("S") : QStringLiteral("N"), hash, QStringLiteral("S")});
        // These lines are printed by createDemoDatabase(), so whoever runs it learns which logins
        // exist.
        report.operators << QStringLiteral("%1 branch=%2 bound=%3").arg(code, branch, bound ? QStringLiteral("yes") : QStringLiteral("no"));
    };
    addOp(QStringLiteral("ADMIN"), QStringLiteral("Administrador da Rede"), QStringLiteral("0001"), false);
    addOp(QStringLiteral("SUPERVISOR"), QStringLiteral("Supervisora Fiscal"), QStringLiteral("0001"), false);
    for (int b = 1; b <= 12; ++b) {
        const QString branch = QStringLiteral("%1").arg(b, 4, 10, QLatin1Char('0'));
        addOp(QStringLiteral("LOJA") + branch, QStringLiteral("Gerente da %1").arg(QString::fromUtf8(kBranchNames[b - 1])), branch,
              true);
    }
    opIns.flush();
    return registers;
}

// A clean timeline per register over the 90 days up to lastDay (today too where the shop
// has closed already): every closing passes every rule.
std::vector<Closing> cleanTimelines(const std::vector<Register>& registers, DemoRandom& random, const QDate& lastDay)
{
    const auto between = [&](qint64 lo, qint64 hi) { return random.between(lo, hi); };
    // 89 days back plus lastDay itself makes 90 days.
    const QDate firstDay = lastDay.addDays(-89);
    std::vector<Closing> closings;
    // Shops that have closed today add one closing per register: 66 x 90 = 5940 plus 26. The
    // reserve is therefore a close estimate and the vector may still grow.
    closings.reserve(registers.size() * 90);
    // Runs on across all registers, so a sale number is unique in the whole demo. Within one
    // register it follows the time of sale.
    qint64 saleSeq = 0;
    const int lateDays = Config{}.lateDays;   // the server's default
    for (const Register& reg : registers) {
        qint64 receipt = 0;   // NFC-e / CF-e numbers of the register
        // The last two digits are cents: the starting grand total lies between 5 and 90 million.
        // This and the counters below are drawn once per register and then carried from day to
        // day, which is what makes consecutive closings fit together.
        qint64 gt = between(5'000'000'00, 90'000'000'00);
        qint64 crz = between(100, 900), cro = between(1, 5), leit = between(50, 500), gnf = between(100, 2000),
               ccf = between(10, 200), coo = between(10000, 90000);
        // lastDay is yesterday when createDemoDatabase() calls, so the day after it is today.
        const QDate newest = reg.closedToday ? lastDay.addDays(1) : lastDay;
        for (QDate day = firstDay; day <= newest; day = day.addDays(1)) {
            Closing c;
            c.branch = reg.branch;
            c.reg = reg.reg;
            c.ecf = reg.ecf;
            c.origin = reg.origin;
            c.day = day;
            c.operatorCode = QStringLiteral("LOJA") + reg.branch;
            c.gross = between(1500'00, 25000'00);
            // The drawn factors are thousandths: at most 2% cancelled, 3% discount and 1%
            // surcharge. Division drops fractions of a cent, and net is computed from the rounded
            // parts, so the equation holds to the cent. On a gross of 10000.00 a draw of 20
            // cancels 200.00.
            c.cancel = c.gross * between(0, 20) / 1000;
            c.discount = c.gross * between(0, 30) / 1000;
            c.surcharge = c.gross * between(0, 10) / 1000;
            c.net = c.gross - c.cancel - c.discount + c.surcharge;
            if (printerOrigin(c.origin)) {
                // The total is raised before it is stored, so a closing's grand total minus its
                // gross equals the previous closing's grand total. The Z counter likewise rises by
                // exactly one. The cases for RZ02 and RZ03 break these two links.
                gt += c.gross;
                c.gt = gt;
                c.crz = ++crz;
                c.cro = cro;
                c.leit = ++leit;
                gnf += between(0, 5);
                c.gnf = gnf;
                ccf += between(0, 3);
                c.ccf = ccf;
                // The day starts right after the last receipt of the day before. With coo at 10000
                // and a draw of 80 the range is 10001 to 10080, and the next day begins at 10081.
                c.firstCf = coo + 1;
                coo += between(80, 400);
                c.lastCf = coo;
                c.serial = QStringLiteral("BE%1%2%3").arg(reg.branch, reg.reg).arg(int(between(1000000, 9999999)));
            }
            // Tax bases + ST + exempt + not taxed add up to net; each tax = base x rate.
            c.st = c.net * 10 / 100;
            c.exempt = c.net * 5 / 100;
            c.noTax = c.net * 2 / 100;
            qint64 rest = c.net - c.st - c.exempt - c.noTax;
            // The third base takes whatever the truncated divisions leave over, so no cent is
            // lost. Net 100003 cents: ST 10000, exempt 5000, not taxed 2000, rest 83003, split
            // into 49801, 20750 and 12452.
            const qint64 b1 = rest * 60 / 100, b2 = rest * 25 / 100, b3 = rest - b1 - b2;
            const qint64 bases[3] = {b1, b2, b3};
            for (int t = 0; t < 3; ++t)
                c.taxes.push_back({QString::fromLatin1(kTaxes[t].code), QString::fromLatin1(kTaxes[t].acronym), kTaxes[t].rate,
                                   bases[t], std::llround(double(bases[t]) * kTaxes[t].rate / 100.0)});
            // Payment forms add up to net.
            const int forms = int(between(2, 4));
            // Each form but the last takes 20 to 60% of what is still open, and the last takes all
            // that is left, so the sum is exact whatever the rounding.
            qint64 left = c.net;
            for (int f = 0; f < forms; ++f) {
                const qint64 part = f == forms - 1 ? left : left * between(20, 60) / 100;
                left -= part;
                // At most four forms out of five types, taken in a row, so no type appears twice
                // in one closing. Three forms on the 14th use indexes 4, 0 and 1: 005, 001 and
                // 002.
                c.payments.push_back({QString::fromLatin1(kReceipts[(f + int(day.day())) % 5].code), part});
            }
            // Sales of the day in time order: their numbers and receipts grow with the time.
            const int saleCount = int(between(2, 5));
            std::vector<QTime> times;
            // Times fall between 08:00 and 21:00, inside the 07:30 to 22:00 period that
            // writeClosings() gives the register's day.
            for (int s = 0; s < saleCount; ++s)
                times.push_back(QTime(8, 0).addSecs(int(between(0, 13 * 3600))));
            // Must come before the numbering below; otherwise a later sale could carry a lower
            // number.
            std::sort(times.begin(), times.end());
            for (const QTime& time : times) {
                Sale sale;
                sale.number = QString::number(++saleSeq);
                sale.time = time;
                // On a printer the receipts count up from the day's first one; five sales at most
                // against a range of at least 80, so they stay inside it. Without a printer the
                // register's own count goes on from the day before.
                sale.receipt = printerOrigin(c.origin) ? c.firstCf + qint64(c.sales.size()) : ++receipt;
                sale.situation = between(0, 30) == 0 ? QStringLiteral("C") : QStringLiteral("O");
                sale.discount = between(0, 3) == 0 ? between(1'00, 20'00) : 0;
                c.sales.push_back(sale);
            }
            // Status by age: yesterday's closings are all pending; over the last week fewer
            // each day; older ones mostly approved, a few with error, a few still pending
            // (those approve late).
            const int age = std::max(0, int(day.daysTo(lastDay)));   // today's count as yesterday's: pending
            // The 100 for age 0 is needed: addRuleCases() looks for pending closings on lastDay
            // and throws when it runs out of them.
            static constexpr int kPendingInLastWeek[7] = {100, 85, 75, 65, 55, 45, 35};   // % by age in days
            // Drawn for every closing, even where age 0 makes the outcome certain. Past the first
            // week 0 to 3 means pending, 4 to 9 error and 10 to 99 approved: 4, 6 and 90%.
            const qint64 roll = between(0, 99);
            if (age < 7)
                c.status = roll < kPendingInLastWeek[age] ? QStringLiteral("P")
                                                          : (between(0, 99) < 8 ? QStringLiteral("E") : QStringLiteral("A"));
            else
                c.status = roll < 4 ? QStringLiteral("P") : (roll < 10 ? QStringLiteral("E") : QStringLiteral("A"));
            // Every call draws again, so it must be called once per closing and the result kept.
            const auto releaser = [&] {
                return between(0, 1) == 0 ? QStringLiteral("SUPERVISOR") : QStringLiteral("LOJA") + reg.branch;
            };
            if (c.status == QLatin1String("P")) {
                if (between(0, 99) < 70) {
                    c.released = QStringLiteral("S");
                    c.releasedBy = releaser();
                }
            } else {
                // Released, then approved 1 to 3 days after the day, or late now and then;
                // never after yesterday.
                c.released = QStringLiteral("S");
                // Status E takes this path as well as A, so both carry an approval time and a lot.
                c.releasedBy = releaser();
                // The cap at age keeps the approval from falling after lastDay: a closing two days
                // old with a draw of 3 is approved after 2. Lateness is judged on the capped
                // number, so a late draw on a recent closing can still come out as on time.
                const int after = std::min(age, int(between(0, 99) < 85 ? between(1, 3) : between(lateDays + 1, lateDays + 10)));
                c.approvedAt = dayText(day.addDays(after), int(between(8, 18)), int(between(0, 59)), int(between(0, 59)));
                c.late = after > lateDays ? QStringLiteral("S") : QStringLiteral("N");
                c.hasLot = true;
                // Lots younger than this stay unreleased. The approved cases are looked for 10 to
                // 30 days back, so each finds a lot that is still open and can set the flag it
                // needs.
                c.lotReleased = age > 45;
                c.hasDocument = between(0, 3) == 0;
            }
            closings.push_back(std::move(c));
        }
    }
    return closings;
}

// Closings that trip one rule or one blocker each, announced in the report.
void addRuleCases(std::vector<Closing>& closings, const QDate& lastDay, DemoReport& report)
{
    // Marks closings by index so that no closing serves two cases. Indexes and the references
    // pick() returns hold only while nothing is added to or removed from the vector, which is why
    // the day without a closing is made later, in addScreenCases().
    std::vector<bool> used(closings.size(), false);
    const auto pick = [&](const std::function<bool(const Closing&)>& fits) -> Closing& {
        // The first match in register order wins. Shops 0001 and 0004 are passed over for lastDay
        // because they closed today, so the first printer cases land on 0002, registers 003, 004
        // and 005, and the next on 0003, register 002.
        for (size_t i = 0; i < closings.size(); ++i)
            // Not today's, nor the day before of a shop with today's: a case's counters would
            // trip the rules on today's closing too.
            if (!used[i] && closings[i].day < (closesToday(closings[i].branch.toInt()) ? lastDay : lastDay.addDays(1))
                && fits(closings[i])) {
                used[i] = true;
                Closing& c = closings[i];
                if (c.status == QLatin1String("P")) {   // released, so it trips only its own rule
                    c.released = QStringLiteral("S");
                    c.releasedBy = QStringLiteral("SUPERVISOR");
                }
                return c;
            }
        // Ends the whole load before anything is committed; createDemoDatabase() reports it and
        // returns 1.
        throw std::runtime_error("demo: nenhum fechamento adequado para um caso");
    };
    const auto note = [&](const Closing& c, const QString& what) {
        report.cases << QStringLiteral("%1 filial %2 caixa %3 %4 (%5, %6)")
                            .arg(what, c.branch, c.reg, c.day.toString(QStringLiteral("dd/MM/yyyy")), c.origin, c.status);
    };
    const auto lastPending = [&](bool printer) {
        // There is one closing per register and day, so each case picked this way sits on a
        // register of its own. It is also that register's newest closing, so no later one is
        // compared with the altered counters.
        return [&, printer](const Closing& c) {
            return c.day == lastDay && c.status == QLatin1String("P") && printerOrigin(c.origin) == printer;
        };
    };
    {
        Closing& c = pick(lastPending(true));
        // Net is left alone, so the taxes and payments still add up to it and no other sum is
        // disturbed.
        c.discount += 1;   // net no longer gross - cancellations - discounts + surcharges
        note(c, QStringLiteral("RZ01 venda líquida difere (1 centavo)"));
    }
    {
        Closing& c = pick(lastPending(true));
        c.gt += 10'00;     // initial grand total off the previous closing's final one
        note(c, QStringLiteral("RZ02 grande total inicial difere do anterior"));
    }
    {
        Closing& c = pick(lastPending(true));
        // The counter now stands two above the previous closing's.
        c.crz += 1;        // one Z reduction missing
        note(c, QStringLiteral("RZ03 contador de Redução Z com salto"));
    }
    {
        Closing& c = pick(lastPending(true));
        c.crz -= 1;        // the same counter as the previous one
        note(c, QStringLiteral("RZ03 contador de Redução Z repetido"));
    }
    {
        Closing& c = pick(lastPending(false));
        // A closing has at least two payment forms, so one remains. The taxes are not touched.
        c.payments.pop_back();
        note(c, QStringLiteral("RZ04 formas de pagamento não somam a venda líquida"));
    }
    {
        Closing& c = pick(lastPending(true));
        c.taxes[0].base += 5'00;
        // The amount follows the raised base, or the closing would trip RZ06 as well: 5.00 more at
        // 18% adds 0.90.
        c.taxes[0].amount = std::llround(double(c.taxes[0].base) * c.taxes[0].rate / 100.0);
        note(c, QStringLiteral("RZ05 bases de impostos não somam a venda líquida"));
    }
    {
        Closing& c = pick(lastPending(true));
        // Here the base stays as it was, so the sum of the bases still matches net and only the
        // amount is off, by 0.50.
        c.taxes[1].amount += 50;
        note(c, QStringLiteral("RZ06 (aviso) valor de imposto difere de base x alíquota"));
    }
    {
        Closing& c = pick(lastPending(false));
        c.sales[0].situation = QStringLiteral("P");
        note(c, QStringLiteral("RZ07 venda pendente no dia"));
    }
    {
        Closing& c = pick(lastPending(true));
        // pick() has just released this pending closing, so the release has to be taken back after
        // the call.
        c.released = QStringLiteral("N");
        c.releasedBy.clear();
        note(c, QStringLiteral("RZ08 (aviso) não liberado para aprovação"));
    }
    // Takes status A and E alike. These cases change lots and documents but no counter or amount,
    // so several of them may fall on neighbouring days of one register without upsetting each
    // other.
    const auto approvedRecent = [&](const Closing& c) {
        return c.status != QLatin1String("P") && c.day.daysTo(lastDay) >= 10 && c.day.daysTo(lastDay) <= 30;
    };
    {
        Closing& c = pick(approvedRecent);
        c.lotReleased = true;
        note(c, QStringLiteral("Lot_Liber lote contábil liberado"));
    }
    // One closing for each blocker code from 1 to 8. The lot is kept unreleased so that the
    // document is what stands in the way, not the lot.
    for (int code = 1; code <= 8; ++code) {
        Closing& c = pick(approvedRecent);
        c.lotReleased = false;
        c.hasDocument = true;
        c.blocker = QString::number(code);
        note(c, QStringLiteral("bloqueio %1 documento financeiro").arg(code));
    }
    {
        Closing& c = pick(approvedRecent);
        // writeClosings() then inserts no lot and leaves the lot number in REDUCAOZ null.
        c.hasLot = false;
        c.lotReleased = false;
        note(c, QStringLiteral("cancelamento sem lote (responde 0)"));
    }
    {
        // Nothing is altered here. Blocked closings are marked as used, so the one found has no
        // blocker, and its lot is not released.
        Closing& c = pick([&](const Closing& c) { return approvedRecent(c) && !c.lotReleased; });
        note(c, QStringLiteral("cancelamento livre (responde S)"));
    }
}

// Two cases the screens exist for, announced in the report: a register that misses a day
// (its month shows the gap; the next Z reduction's counter and grand total jump) and a
// fiscal printer whose ECF number begins with a blank (the grid's keys and the search must
// cope). Both away from the closings of the rule cases, so those stay as they are.
void addScreenCases(std::vector<Closing>& closings, const QDate& lastDay, DemoReport& report)
{
    // The ECF number with a blank: the first printer register of branch 0006, every day.
    QString blankBranch, blankReg, blankEcf, blankOrigin;
    for (Closing& c : closings) {
        // Matches once, on the register's first closing; as the vector runs by register and day,
        // the loop then renames that closing and every later one. With register 001 the number
        // becomes a blank followed by 001. This has to happen before writing, since the ECF number
        // is part of the key in every detail table.
        if (blankReg.isEmpty() && c.branch == QLatin1String("0006") && printerOrigin(c.origin)) {
            blankBranch = c.branch;
            blankReg = c.reg;
            blankEcf = QLatin1Char(' ') + c.ecf;
            blankOrigin = c.origin;
        }
        if (!blankReg.isEmpty() && c.branch == blankBranch && c.reg == blankReg)
            c.ecf = blankEcf;
    }
    if (blankReg.isEmpty())
        throw std::runtime_error("demo: nenhum caixa com impressora fiscal na filial 0006");
    report.cases
        << QStringLiteral(
               "ecf-com-espaco número do ECF \"%1\" começa com um espaço filial %2 caixa %3 (%4, todos os dias)")
               .arg(blankEcf, blankBranch, blankReg, blankOrigin);

    // The day without a closing: a printer register of branch 0009, some 50 days back, where
    // that day's and the next day's closings are approved (no pending one trips a rule).
    const QDate target = lastDay.addDays(-50);
    // Neighbours in the vector are consecutive days of one register, except where a register ends;
    // the branch and register comparison below rules that out. The search starts 50 days back, so
    // the missing day also has closings before it, and the next Z counter stands two above the
    // last one seen.
    for (size_t i = 0; i + 1 < closings.size(); ++i) {
        const Closing& c = closings[i];
        const Closing& next = closings[i + 1];
        if (c.branch != QLatin1String("0009") || !printerOrigin(c.origin) || c.day < target
            || c.status == QLatin1String("P") || next.branch != c.branch || next.reg != c.reg
            || next.status == QLatin1String("P") || !c.blocker.isEmpty())
            continue;
        report.cases << QStringLiteral(
                            "dia-sem-fechamento falta a Redução Z do dia filial %1 caixa %2 %3 (%4, nenhum fechamento)")
                            .arg(c.branch, c.reg, c.day.toString(QStringLiteral("dd/MM/yyyy")), c.origin);
        // c and next refer into the vector and are invalid after the erase, so the report line is
        // written first and the function returns at once.
        closings.erase(closings.begin() + std::ptrdiff_t(i));
        return;
    }
    throw std::runtime_error("demo: nenhum caixa adequado para o dia sem fechamento");
}

// The closings with their details, lots and documents.
void writeClosings(QSqlDatabase& db, DbKind kind, const std::vector<Closing>& closings)
{
    // The lots first: REDUCAOZ carries the number each one got.
    {
        BatchInsert lotIns(db, kind, QStringLiteral("INSERT INTO LOTECONTABIL (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, DTLOTE, VRLOTE, "
                                                    "CDOPERADOR, IDLIBERADO)"),
                           8);
        for (const Closing& c : closings)
            if (c.hasLot)
                lotIns.add({c.branch, c.reg, dayText(c.day), c.ecf, c.approvedAt, money(c.net), QStringLiteral("SUPERVISOR"),
                            c.lotReleased ? QStringLiteral("S") : QStringLiteral("N")});
        // Rows still queued would be absent from the SELECT below, and their closings would find
        // no lot.
        lotIns.flush();
    }
    std::map<QString, qint64> lots;   // closing key -> NRLOTE (at most one lot per closing here)
    {
        // The database assigns NRLOTE, and one INSERT may carry many lots, so the numbers are read
        // back in one query and matched by key.
        QSqlQuery q = sqlExec(db, QStringLiteral("SELECT CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, NRLOTE FROM LOTECONTABIL"));
        while (q.next())
            lots[keyText(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString())] =
                q.value(4).toLongLong();
    }

    // Each column count must agree with the column list and with the values passed to add(), which
    // throws on a different number. A column added to a table means changing all three.
    BatchInsert redz(db, kind, QStringLiteral(
                                   "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, IDSTATUS, NRREINIREDZ, NRREDREDZ, "
                                   "NRLEITREDZ, NRGERCNFREDZ, NRCANCFREDZ, NRPRIMCFREDZ, NRULTCFREDZ, VRGTREDZ, VRVENBRUREDZ, "
                                   "VRISSREDZ, VRTOTCANREDZ, VRTOTDESREDZ, VRVENLIQREDZ, VRTOTACRREDZ, VRSTRIBREDZ, VRISENCREDZ, "
                                   "VRNINCIDREDZ, QTTEMLIGREDZ, QTTEMPCFREDZ, QTMEMRESREDZ, IDORIGEMREDZ, NRSERIEREDZ, CDOPERADOR, "
                                   "IDLIBERAPROV, CDOPERLIBERCUPOM, DTFECHCUPOM, IDAPROVEXTEMP, DTREFPERIODO, NRVERSAO, NRLOTECTB)"),
                     35);
    // Each table fills its batches at its own pace. On PostgreSQL a tax batch is full at 1000 / 9
    // = 111 rows, which is 37 closings, while REDUCAOZ has by then sent one batch of 28. Detail
    // rows can therefore go out before the closing they belong to.
    BatchInsert taxIns(db, kind, QStringLiteral("INSERT INTO REDZIMPOSTO (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDIMPOSTO, SGIMPOSTO, "
                                                "VRALIQIMPRZ, VRBCALCIMPRZ, VRIMPOSTORZ)"),
                       9);
    BatchInsert payIns(db, kind, QStringLiteral("INSERT INTO REDZFORMPAG (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDTIPORECE, "
                                                "CDTPRECEORIG, VRFORMPGTORZ)"),
                       7);
    BatchInsert movIns(db, kind, QStringLiteral("INSERT INTO MOVCAIXA (CDFILIAL, CDCAIXA, DTABERCAIX, DTMOVIMCAIXA, CDTIPORECE, VRMOVIVEND, "
                                                "VRMOVIVEOUT, VRCOTINDOUT, IDTIPORECE, CDINDICE, IDTIPOMOVIVE)"),
                       11);
    BatchInsert saleIns(db, kind, QStringLiteral(
                                      "INSERT INTO PEDIDOVENDA (CDFILIAL, NRSEQVENDA, CDEMPRESA, DTVENDA, CDCLIENTE, CDCONSUMIDOR, "
                                      "CDVENDEDOR, DTENTRVENDA, IDSITUVENDA, DSENDEVENDA, DSREFECLIE, NRINSJURCLIE, NMRAZSOCCLIE, "
                                      "IDTPIJURCLIE, NMCONSUMIDOR, NMRAZSOCVEN, NRFONECLIE, VRDESCVENDA, CDCAIXA, DTABERTUR, "
                                      "CDFILIALTUR, CDCAIXATUR, CDSERVFILI, NRVENDAEXT, IDTIPOIMPV, DTFECHAVENDA, NRCUPOMFIS, CDLOJA, "
                                      "IDTIPOVENDA, CDCCUSCLIE, CDTIPOCONS, CDOPERADOR, HRVENDA, NMSERVICO, TXOBSVENDA, NRORDEMVND, "
                                      "NRSERIEVND, NRSUBSERIEVND, NRINSCRCONS, NRACESSONFCE)"),
                        40);
    BatchInsert docIns(db, kind, QStringLiteral("INSERT INTO DOCFINREDZ (CDFILIAL, NRDOCUMENTO, CDCAIXA, DTREDUCAOZ, NRECFREDZ, "
                                                "VRDOCUMENTO, IDBLOQUEIO)"),
                       7);

    static const char* const customers[] = {"Maria da Silva", "João Pereira", "Ana Costa", "Consumidor Final",
                                            "Mercearia São José Ltda", "Pedro Álvares"};
    static const char* const sellers[] = {"Carla Souza", "Rafael Lima", "Beatriz Nunes", "Tiago Rocha"};
    qint64 docSeq = 0;
    // Nulls that still carry a type, for the printer columns of a register that has no printer.
    const QVariant nullNumber(QMetaType(QMetaType::Double));
    const QVariant nullString(QMetaType(QMetaType::QString));
    for (const Closing& c : closings) {
        const QString day = dayText(c.day);
        const bool printer = printerOrigin(c.origin);
        // Stays null for a closing without a lot. One that should have a lot but finds none stops
        // the load instead of being written without its number.
        QVariant lot(QMetaType(QMetaType::LongLong));
        if (c.hasLot) {
            const auto found = lots.find(keyText(c.branch, c.reg, day, c.ecf));
            if (found == lots.end())
                throw DbError(QStringLiteral("demo: lote do fechamento %1/%2 não encontrado").arg(c.branch, c.reg));
            lot = found->second;
        }
        const auto printerText = [&](const QString& text) { return printer ? QVariant(text) : nullString; };
        // The values follow the column list above by position only. The Z counter is padded to six
        // digits, so 101 is written as 000101, and DTREFPERIODO is the first day of the closing's
        // month.
        redz.add({c.branch, c.reg, day, c.ecf, c.status, printerText(QString::number(c.cro)),
                  printerText(QStringLiteral("%1").arg(c.crz, 6, 10, QLatin1Char('0'))), printerText(QString::number(c.leit)),
                  printerText(QString::number(c.gnf)), printerText(QString::number(c.ccf)),
                  printerText(QString::number(c.firstCf)), printerText(QString::number(c.lastCf)),
                  printer ? QVariant(money(c.gt)) : nullNumber, money(c.gross), 0.0, money(c.cancel), money(c.discount),
                  money(c.net), money(c.surcharge), money(c.st), money(c.exempt), money(c.noTax),
                  printerText(QStringLiteral("%1").arg(int(c.day.dayOfYear() % 24), 4, 10, QLatin1Char('0'))),
                  printerText(QStringLiteral("0013")), printer ? QVariant(0.0) : nullNumber, c.origin, nullText(c.serial),
                  c.operatorCode, c.released, nullText(c.releasedBy), nullText(c.approvedAt), nullText(c.late),
                  dayText(QDate(c.day.year(), c.day.month(), 1)), 0, lot});
        for (const TaxLine& t : c.taxes)
            taxIns.add({c.branch, c.reg, day, c.ecf, t.code, t.acronym, t.rate, money(t.base), money(t.amount)});
        for (const PayLine& p : c.payments) {
            payIns.add({c.branch, c.reg, day, c.ecf, p.type, p.type, money(p.amount)});
            // Each payment form is mirrored as a register movement of the same type and amount, so
            // the two tables agree. Where a case removed a form, it is missing from both.
            // DTABERCAIX is 07:30, the same opening time that the day's sales carry in DTABERTUR.
            movIns.add({c.branch, c.reg, dayText(c.day, 7, 30), dayText(c.day, 22, 0), p.type, money(p.amount), 0.0, 1.0,
                        QStringLiteral("V"), QStringLiteral("BRL"), QStringLiteral("E")});
        }
        // The sale's position within the day. It picks the seller, helps pick the customer and
        // gives the order number, counted from 1.
        int n = 0;
        for (const Sale& s : c.sales) {
            const QString at = dayText(c.day, s.time.hour(), s.time.minute(), s.time.second());
            const char* customer = customers[(s.number.toInt() + n) % 6];
            const bool electronic = !printer;
            // The number drops the leading zeros, so 003 becomes 3; accessKey() pads it to three
            // digits again.
            const QString series = QString::number(c.reg.toInt());   // one series per register
            // The code is derived from the sale number and not drawn, so sale 1 gives 7919 +
            // 12345678 = 12353597. Printer sales get no key, and nullText() writes null for them.
            const QString key = electronic ? accessKey(c.day, c.branch, c.origin == QLatin1String("SAT"), series, s.receipt,
                                                       s.number.toLongLong() * 7919 + 12345678)
                                           : QString();
            // Forty values, matched to the columns by position only. The two long document numbers
            // are the sale number times a factor, limited to eleven digits and zero-padded: sale 1
            // gives 00000000037 and 00000000053.
            saleIns.add({c.branch, s.number, QStringLiteral("01"), at, QStringLiteral("C%1").arg(s.number.toInt() % 500),
                         QStringLiteral("CONS%1").arg(s.number.toInt() % 300), QStringLiteral("V%1").arg(n % 4 + 1), at,
                         s.situation, QStringLiteral("Rua das Flores, %1").arg(s.number.toInt() % 900 + 1), QString(),
                         QStringLiteral("%1").arg(s.number.toLongLong() * 37 % 100000000000LL, 11, 10, QLatin1Char('0')),
                         QString::fromUtf8(customer), QStringLiteral("F"), QString::fromUtf8(customer),
                         QString::fromUtf8(sellers[n % 4]), QStringLiteral("(11) 5555-%1").arg(s.number.toInt() % 10000, 4, 10, QLatin1Char('0')),
                         money(s.discount), c.reg, dayText(c.day, 7, 30), c.branch, c.reg, QStringLiteral("VENDA"),
                         QString(), electronic ? QStringLiteral("E") : QStringLiteral("F"), at,
                         QString::number(s.receipt), c.branch, QStringLiteral("C"), QString(), QStringLiteral("01"),
                         c.operatorCode, s.time.toString(QStringLiteral("HH:mm:ss")), QStringLiteral("Venda balcão"), QString(),
                         QString::number(n + 1), electronic ? series : QString(), QString(),
                         QStringLiteral("%1").arg(s.number.toLongLong() * 53 % 100000000000LL, 11, 10, QLatin1Char('0')),
                         nullText(key)});
            ++n;
        }
        // A document with no blocker gets a null IDBLOQUEIO. docSeq runs across all shops, so a
        // document number is not repeated between branches.
        if (c.hasDocument || !c.blocker.isEmpty())
            docIns.add({c.branch, QStringLiteral("DF%1").arg(++docSeq, 8, 10, QLatin1Char('0')), c.reg, day, c.ecf,
                        money(c.net), nullText(c.blocker)});
    }
    // Sends the last, partly filled batches; without this they would be dropped when the inserters
    // go away. Pointers are used because a BatchInsert cannot be copied into the list.
    for (BatchInsert* table : {&redz, &taxIns, &payIns, &movIns, &saleIns, &docIns})
        table->flush();
}

} // namespace

// Returns after the commit with the logins, the cases and the number of closings. lastDay is the
// newest day that every register has closed; some shops also get the day after it.
DemoReport fillDemoData(QSqlDatabase& db, DbKind kind, const QString& password, const QDate& lastDay)
{
    DemoReport report;
    DemoRandom random;
    Transaction tx(db, kind);
    const std::vector<Register> registers = writeReferenceData(db, kind, password, report);
    std::vector<Closing> closings = cleanTimelines(registers, random, lastDay);
    // Rule cases come first: addScreenCases() checks blocker to stay off them, and its erase would
    // shift the indexes that addRuleCases() works with. Both must run before writeClosings(),
    // which writes the closings as they stand.
    addRuleCases(closings, lastDay, report);
    addScreenCases(closings, lastDay, report);
    writeClosings(db, kind, closings);
    tx.commit();
    // Counted after the missing day was taken out, so it equals the rows written to REDUCAOZ.
    report.closings = int(closings.size());
    return report;
}

// Returns 0 when the demo was created, 1 when an exception stopped it, 2 when the password file
// cannot be read or its password is too short, and 3 when the database already holds closings. The
// report goes to stdout and errors to stderr.
int createDemoDatabase(const DbTarget& target, const QString& passwordFile)
{
    QFile f(passwordFile);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "appserver: não foi possível ler o arquivo de senha %s\n", passwordFile.toLocal8Bit().constData());
        return 2;
    }
    // Only the line ending is removed; blanks at either end remain part of the password. An empty
    // file gives an empty text, which the length check below turns away.
    QString password = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (password.size() < 8) {
        std::fprintf(stderr, "appserver: a senha da demonstração (primeira linha de %s) deve ter ao menos 8 caracteres\n",
                     passwordFile.toLocal8Bit().constData());
        return 2;
    }
    const QString name = QStringLiteral("demo");
    int rc = 0;
    try {
        // The handle lives inside the try block, so it is gone before closeDatabase() runs, also
        // after an exception.
        QSqlDatabase db = openDatabase(target, name);
        // Comes before the count, which needs the REDUCAOZ table to exist even in a new database.
        migrate(db, target.kind);
        {
            // The inner block ends the query before the load starts and before db is closed.
            QSqlQuery q = sqlExec(db, QStringLiteral("SELECT COUNT(*) FROM REDUCAOZ"));
            if (q.next() && q.value(0).toLongLong() > 0) {
                std::fprintf(stderr, "appserver: %s já tem fechamentos; a demonstração não foi recriada\n",
                             target.describe().toLocal8Bit().constData());
                rc = 3;
            }
        }
        if (rc == 0) {
            // Yesterday is the last day closed everywhere; the shops that closed early then have
            // today's closing as well.
            const DemoReport r = fillDemoData(db, target.kind, password, QDate::currentDate().addDays(-1));
            std::printf("demo database %s: %d closings\n", target.describe().toUtf8().constData(), r.closings);
            for (const QString& op : r.operators)
                std::printf("operator %s\n", op.toUtf8().constData());
            for (const QString& c : r.cases)
                std::printf("case %s\n", c.toUtf8().constData());
            std::fflush(stdout);
        }
        db.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: falha ao criar a demonstração: %s\n", e.what());
        rc = 1;
    }
    // Reached after success, refusal and failure alike. The returns with code 2 come earlier,
    // before a connection is opened.
    closeDatabase(name);
    return rc;
}

} // namespace zel::server

/*
 * Adds up the documents of one closing in a single pass, then shapes the sums into ordered lines.
 * During the pass, amounts gather in maps keyed by tax and rate or by payment type, so equal keys
 * merge into one line. The receipt range, the tax codes and the payment lines are filled in only
 * after the last document.
 */
#include "import/ClosingTotals.h"

#include "import/PaymentTypes.h"

#include <algorithm>
#include <map>

namespace zel::server::import {

ClosingTotals totalsOf(const std::vector<StoredDocument>& docs)
{
    ClosingTotals t;
    std::map<std::pair<QString, qint64>, std::pair<qint64, qint64>> taxes;   // (tax, rate) -> (base, amount)
    std::map<QString, qint64> payments;
    // -1 means no numeric receipt number has been seen; if that holds to the end, first and last
    // stay empty.
    qint64 lowest = -1, highest = -1;
    for (const StoredDocument& s : docs) {
        const FiscalDocument& d = s.doc;
        ++t.receipts;
        if (t.series.isEmpty())
            t.series = d.series;
        bool numeric = false;
        const qint64 n = d.number.toLongLong(&numeric);
        if (numeric) {
            if (lowest < 0 || n < lowest)
                lowest = n;
            if (n > highest)
                highest = n;
        }
        t.gross += d.gross;
        // A cancelled document has already counted in receipts, number range and gross; it stops
        // here so that its net, discount, taxes and payments stay out. With documents of 1000 and
        // 500 cents, the second cancelled, gross is 1500, cancelled 500, and only the first adds
        // to net.
        if (s.cancelled) {
            t.cancelled += d.gross;
            ++t.cancelledReceipts;
            continue;
        }
        t.cancelled += d.cancelled;   // a printer's cancellations of the day
        t.discount += d.discount;
        t.surcharge += d.surcharge;
        t.net += d.total;
        t.substitution += d.substitution;
        t.exempt += d.exempt;
        t.notTaxed += d.notTaxed;
        t.serviceTax += d.serviceTax;
        for (const TaxPart& x : d.taxes) {
            auto& line = taxes[{x.tax, x.rate}];
            line.first += x.base;
            line.second += x.amount;
        }
        for (const PaymentPart& p : d.payments)
            payments[receiptTypeFor(p.code).code] += p.amount;
    }
    if (lowest >= 0) {
        t.first = QString::number(lowest);
        t.last = QString::number(highest);
    }
    // ICMS before ISS, higher rates first: the numbering stays the same for the same lines.
    std::vector<std::pair<std::pair<QString, qint64>, std::pair<qint64, qint64>>> ordered(taxes.begin(), taxes.end());
    // Codes follow the sorted position: ICMS 700, ISS 500 and ICMS 1800 become 01 ICMS 1800, 02
    // ICMS 700, 03 ISS 500. Map keys are unique, so no two lines tie.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const bool aIcms = a.first.first == QLatin1String("ICMS"), bIcms = b.first.first == QLatin1String("ICMS");
        if (aIcms != bIcms)
            return aIcms;
        if (a.first.first != b.first.first)
            return a.first.first < b.first.first;
        return a.first.second > b.first.second;
    });
    int code = 0;
    for (const auto& [key, value] : ordered)
        t.taxes.push_back({QStringLiteral("%1").arg(++code, 2, 10, QLatin1Char('0')), key.first, key.second,
                           value.first, value.second});
    for (const auto& [type, amount] : payments)
        t.payments.push_back({type, amount});
    return t;
}

}   // namespace zel::server::import

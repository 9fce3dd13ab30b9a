/*
 * Merges a tax amount into the line of the same tax and rate, and nets the change out of the
 * payments, both in place.
 */
#include "import/ReceiptParts.h"

namespace zel::server::import {

void addTax(std::vector<TaxPart>& taxes, const QString& tax, qint64 rate, qint64 base, qint64 amount)
{
    for (TaxPart& t : taxes)
        if (t.tax == tax && t.rate == rate) {
            t.base += base;
            t.amount += amount;
            return;
        }
    taxes.push_back({tax, rate, base, amount});
}

void takeChange(std::vector<PaymentPart>& payments, qint64 change)
{
    // Needs a positive change and a payment to take it from: 500 off a cash payment of 2000 leaves
    // 1500.
    if (change <= 0 || payments.empty())
        return;
    PaymentPart* cash = &payments.front();
    for (PaymentPart& p : payments)
        if (p.code == QLatin1String("01")) {
            cash = &p;
            break;
        }
    cash->amount -= change;
}

}   // namespace zel::server::import

/*
 * Packs the values of a fiscal document into compact JSON and restores them from it. The two
 * functions are a pair: the short keys and the positions inside the tax and payment arrays must
 * match on both sides. Optional values are left out when zero or empty, and reading turns a
 * missing key back into zero or an empty string, so the round trip keeps them.
 */
#include "import/DocumentValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zel::server::import {

QByteArray valuesText(const FiscalDocument& d)
{
    QJsonObject o;
    o.insert(QLatin1String("n"), d.number);
    o.insert(QLatin1String("s"), d.series);
    o.insert(QLatin1String("g"), d.gross);
    o.insert(QLatin1String("d"), d.discount);
    o.insert(QLatin1String("a"), d.surcharge);
    o.insert(QLatin1String("t"), d.total);
    // Zero is not written from here on, which keeps the text short; the amounts above are always
    // present.
    if (d.cancelled)
        o.insert(QLatin1String("c"), d.cancelled);
    if (d.substitution)
        o.insert(QLatin1String("st"), d.substitution);
    if (d.exempt)
        o.insert(QLatin1String("ex"), d.exempt);
    if (d.notTaxed)
        o.insert(QLatin1String("nt"), d.notTaxed);
    if (d.serviceTax)
        o.insert(QLatin1String("iss"), d.serviceTax);
    QJsonArray taxes;
    // Each tax is a positional array of tax, rate, base and amount, such as
    // ["ICMS",1800,10000,1800]. Reordering it here alone would swap values on reading.
    for (const TaxPart& t : d.taxes)
        taxes.append(QJsonArray {t.tax, t.rate, t.base, t.amount});
    o.insert(QLatin1String("tx"), taxes);
    QJsonArray pays;
    for (const PaymentPart& p : d.payments)
        pays.append(QJsonArray {p.code, p.amount});
    o.insert(QLatin1String("pg"), pays);
    if (!d.customerId.isEmpty())
        o.insert(QLatin1String("ci"), d.customerId);
    if (!d.customerName.isEmpty())
        o.insert(QLatin1String("cn"), d.customerName);
    if (!d.restartCounter.isEmpty())
        o.insert(QLatin1String("cro"), d.restartCounter);
    if (!d.operationCounter.isEmpty())
        o.insert(QLatin1String("coo"), d.operationCounter);
    // The presence of this key carries hasGrandTotal, so a grand total of zero is still written
    // and stays distinct from having none.
    if (d.hasGrandTotal)
        o.insert(QLatin1String("gt"), d.grandTotal);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Returns false, leaving d untouched, when the text is not valid JSON or its top level is not an
// object. Missing keys are no failure. Only the fields stored by valuesText are set; others in d
// keep what they had.
bool readValues(const QByteArray& text, FiscalDocument* d)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // Reads the number as a 64-bit integer rather than a double, so large cent amounts stay exact;
    // an absent key gives 0.
    const auto money = [&](const char* k) { return qint64(o.value(QLatin1String(k)).toInteger()); };
    d->number = o.value(QLatin1String("n")).toString();
    d->series = o.value(QLatin1String("s")).toString();
    d->gross = money("g");
    d->discount = money("d");
    d->surcharge = money("a");
    d->total = money("t");
    d->cancelled = money("c");
    d->substitution = money("st");
    d->exempt = money("ex");
    d->notTaxed = money("nt");
    d->serviceTax = money("iss");
    // Emptied first so that reading into a used document replaces its taxes instead of adding to
    // them; the payments below are treated likewise.
    d->taxes.clear();
    for (const QJsonValue& v : o.value(QLatin1String("tx")).toArray()) {
        const QJsonArray a = v.toArray();
        d->taxes.push_back({a.at(0).toString(), qint64(a.at(1).toInteger()), qint64(a.at(2).toInteger()),
                            qint64(a.at(3).toInteger())});
    }
    d->payments.clear();
    for (const QJsonValue& v : o.value(QLatin1String("pg")).toArray()) {
        const QJsonArray a = v.toArray();
        d->payments.push_back({a.at(0).toString(), qint64(a.at(1).toInteger())});
    }
    d->customerId = o.value(QLatin1String("ci")).toString();
    d->customerName = o.value(QLatin1String("cn")).toString();
    d->restartCounter = o.value(QLatin1String("cro")).toString();
    d->operationCounter = o.value(QLatin1String("coo")).toString();
    d->hasGrandTotal = o.contains(QLatin1String("gt"));
    d->grandTotal = money("gt");
    return true;
}

}   // namespace zel::server::import

#pragma once
// A day closing of one register worked out from every document counted in it (a pure
// function: the same documents give the same closing, whatever order they came in).

#include "import/FiscalDocument.h"

#include <QString>

#include <vector>

namespace zel::server::import {

struct StoredDocument {
    FiscalDocument doc;
    QString saleNumber;   // NRSEQVENDA of its sale
    bool cancelled = false;
};

struct ClosingTaxLine {
    QString code;   // CDIMPOSTO "01", "02", ...
    QString acronym;   // SGIMPOSTO
    qint64 rate = 0;   // hundredths of a percent
    qint64 base = 0;
    qint64 amount = 0;
};

struct ClosingPayLine {
    QString type;   // CDTIPORECE
    qint64 amount = 0;
};

struct ClosingTotals {
    qint64 gross = 0, cancelled = 0, discount = 0, surcharge = 0, net = 0;
    qint64 substitution = 0, exempt = 0, notTaxed = 0, serviceTax = 0;
    QString first, last;   // lowest and highest receipt number
    int receipts = 0, cancelledReceipts = 0;
    QString series;   // NFC-e series / SAT serial
    std::vector<ClosingTaxLine> taxes;
    std::vector<ClosingPayLine> payments;
};

ClosingTotals totalsOf(const std::vector<StoredDocument>& docs);

}   // namespace zel::server::import

#pragma once
// Pieces both receipt readers (NFC-e, CF-e SAT) fill the same way.

#include "import/FiscalDocument.h"

namespace zel::server::import {

// Adds to the tax line of (tax, rate), or starts it.
void addTax(std::vector<TaxPart>& taxes, const QString& tax, qint64 rate, qint64 base, qint64 amount);
// The change goes back in cash: off the cash payment (code 01), else off the first one.
void takeChange(std::vector<PaymentPart>& payments, qint64 change);

}   // namespace zel::server::import

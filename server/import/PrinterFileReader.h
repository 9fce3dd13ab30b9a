#pragma once
// The electronic file of a fiscal printer (PAF-ECF records, fixed columns): R01 identifies
// the printer (serial, the user's CNPJ), each R02 is one Z reduction (CRZ, COO, CRO, day of
// movement, gross sales) and its R03 records the partial totals (per tax rate, tax
// substitution, exempt, not taxed, cancellations, discounts, surcharges). Other records
// (R04 to R07) are skipped. Positions in server/import/README.md.

#include "import/FiscalDocument.h"

#include <QByteArray>

#include <functional>

namespace zel::server::import {

// Calls `each` for every Z reduction; answers why the file cannot be read at all (empty
// when it could).
QString readPrinterFile(const QByteArray& bytes, const std::function<void(ReadResult&&)>& each);

}   // namespace zel::server::import

#pragma once
// The standard payment codes of the NFC-e (tPag) and of the CF-e SAT (cMP) mapped to the
// receipt types of the closings (TIPORECE). The table is in server/import/README.md.

#include <QString>

#include <vector>

namespace zel::server::import {

struct ReceiptType {
    QString code;   // CDTIPORECE
    QString name;   // NMTIPORECE
};

// Any code the table does not know is "Outros".
const ReceiptType& receiptTypeFor(const QString& paymentCode);
const std::vector<ReceiptType>& receiptTypes();

}   // namespace zel::server::import

#pragma once
// The floor of an approval on SQLite: the statements the server runs for each closing
// (savepoint, the closing, its previous closing, taxes, payments, pending sales, the lot, the
// conditional update, the audit row; a commit every ~50 ms), in a plain loop over SQLite's C
// API with every statement prepared once. No packet, no HTTP, no rules.

#include <QString>

#include <vector>

namespace approvalbench {

struct PlainKey {
    QByteArray filial, caixa, day, ecf;   // DTREDUCAOZ as stored
};

// Approves the pending closings of keys (in key order) in the SQLite file; returns how many
// were updated. Throws std::runtime_error on a failed statement.
int plainApprove(const QString& sqlitePath, const std::vector<PlainKey>& keys, const QByteArray& operatorCode);

}   // namespace approvalbench

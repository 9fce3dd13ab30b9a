#pragma once
// The row rules of the approval screen's closings (cdsReducaoZ), on the table alone: marking
// a closing for a command, releasing a pending one with the operator's stamp, marking every
// closing, and the mark stored as "N" when a closing arrives without one. The screen's
// handlers call these; tests drive them without widgets.

#include <QString>

namespace zds {
class Table;
}

namespace zel::data {

// Flips STMARCADO of the current closing between "S" and "N" (any other value stays).
// Returns whether it changed.
bool toggleMark(zds::Table& closings);

// Flips IDLIBERAPROV of the current closing when it is pending: "N" becomes "S" with the
// operator in CDOPERLIBERCUPOM, "S" becomes "N" with no operator (any other value stays).
// Returns whether the closing is pending, i.e. whether its release may have moved and the
// change log must be uploaded.
bool toggleRelease(zds::Table& closings, const QString& operador);

// Sets the mark of every closing ("S" or "N") and leaves the first one current. `markField`
// is the index of STMARCADO in the table (looked up once by the caller).
void markAll(zds::Table& closings, int markField, bool mark);

// A closing that arrives without a mark gets "N" stored, so it can be toggled.
void storeMissingMark(zds::Table& closings);

} // namespace zel::data

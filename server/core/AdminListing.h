#pragma once
// What the administrator reads on the command line: the operators (--list-operators), the
// audit trail of one operator (--audit-operator) or of one closing (--audit-closing), as a
// table of aligned columns on standard output. Read-only: nothing is migrated or written.

#include "core/Options.h"
#include "db/Database.h"

#include <QStringList>
#include <vector>

namespace zel::server {

// Columns padded to their widest cell (in characters); the last column is never padded.
// Tabs and line breaks inside a cell become spaces, so each row stays one line.
QString textTable(const QStringList& titles, const std::vector<QStringList>& rows);

// The process's exit status: 0 listed (perhaps nothing), 1 refused or the database failed.
int runListing(const DbTarget& target, const Listing& listing);

}   // namespace zel::server

#pragma once
// appserver --db … --import PATH...: the closings from the fiscal documents under the paths,
// a listing of what was refused or is no document, a summary line, a progress line on a
// terminal.

#include "db/Database.h"

#include <QStringList>

namespace zel::server::import {

// Exit status: 0 nothing refused, 1 something refused, 3 the database failed.
int runImportCommand(const DbTarget& target, const QStringList& paths);

}   // namespace zel::server::import

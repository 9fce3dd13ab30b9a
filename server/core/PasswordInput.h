#pragma once
// A password for an operator command, never from the command line: the first line of a
// file, or of standard input for "-" (asked twice without echo when that is a terminal).

#include <QString>

namespace zel::server {

// False with a Portuguese text in error when it cannot be read.
bool readPassword(const QString& file, QString* password, QString* error);

} // namespace zel::server

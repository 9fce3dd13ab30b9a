#pragma once
// A password for an operator command, never from the command line: the first line of a
// file, or of standard input for "-" (asked twice without echo when that is a terminal).

#include <QString>

namespace zel::server {

// False with a Portuguese text in error when it cannot be read.
bool readPassword(const QString& file, QString* password, QString* error);

// Logs a warning (Portuguese) when a file holding a secret may be read by users in the given
// classes of its mode (S_IRGRP | S_IROTH by default): the secret is known to more than its
// owner. Nothing for "-" or a file it cannot look at (reading it reports that).
void warnIfOthersMayRead(const QString& file, const QString& what, unsigned readers = 0044);

} // namespace zel::server

#pragma once
// The server's log on stderr: one line per event, with a timestamp. What comes from outside
// (method names, operator codes) goes through logText first, so it can never start a line
// of its own or pass for a field.

#include <QString>

namespace zel::server {

// Control characters, backslash, space and '=' as \xHH; at most 80 characters kept.
QString logText(const QString& outside);

void logLine(const QString& text);

// How a call ended, for its log line.
// Failed: the service answered, but the server's side failed the call (its database).
enum class CallStatus { Ok, Refused, Error, Failed };

// One line per call: method, operator, client address, rows, milliseconds, status (never a
// secret). A refused call is one the service answered with a refusal (a failed sign-on among
// them).
void logCall(const QString& method, const QString& who, const QString& address, int rows, qint64 ms,
             CallStatus status, int errorCode);

} // namespace zel::server

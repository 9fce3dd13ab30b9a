#pragma once
// The server's log on stderr: one line per event, with a timestamp. What comes from outside
// (method names, operator codes) goes through logText first, so it can never start a line
// of its own or pass for a field.

#include <QString>

namespace zel::server {

// Control characters, backslash, space and '=' as \xHH; at most 80 characters kept.
QString logText(const QString& outside);

// Syslog priorities of the journal form.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Text (the default): each line starts with the local time. Journal (--log-format journal,
// under systemd, which stamps each line itself): "<N>" first, the line's syslog priority.
// Set once at start, before any thread logs.
void setJournalLog(bool journal);
bool journalLog();

void logLine(const QString& text, LogPriority priority = LogPriority::Info);

// How a call ended, for its log line.
// Failed: the service answered, but the server's side failed the call (its database).
// Cancelled: a read stopped because its client went away (neither a success nor a fault).
enum class CallStatus { Ok, Refused, Error, Failed, Cancelled };

// One line per call: method, operator, client address, rows, milliseconds, status (never a
// secret). A refused call is one the service answered with a refusal (a failed sign-on among
// them).
void logCall(const QString& method, const QString& who, const QString& address, int rows, qint64 ms,
             CallStatus status, int errorCode);

} // namespace zel::server

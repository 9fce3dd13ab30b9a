/*
 * Builds the server's log lines and writes them to stderr. A finished call goes through logCall,
 * which escapes the outside strings with logText, adds the outcome and passes the line to logLine
 * with a priority matching that outcome. logLine sends text on as it gets it, so a caller with
 * outside text must escape it first. The form flag has no lock and must be set before other
 * threads log; only the write itself is serialised.
 */
#include "core/Log.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace zel::server {

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

// Backslash is escaped too, so an escape in the result can't be confused with the same characters
// typed outside: "a b=c" gives "a\x20b\x3dc". Empty input gives "-", which keeps the field from
// being blank.
QString logText(const QString& outside)
{
    if (outside.isEmpty())
        return QStringLiteral("-");
    QString out;
    out.reserve(outside.size());
    // The limit counts input characters, before escaping: 80 line breaks give 320 characters, plus
    // the dots if more followed.
    for (QChar c : outside.left(80)) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == '\\' || u == ' ' || u == '=' || (u >= 0x80 && u < 0xa0) || u == 0x2028
            || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (outside.size() > 80)
        out += QStringLiteral("...");
    return out;
}

// Written once at start, before the threads; read by every line after.
static bool journalForm = false;

void setJournalLog(bool journal)
{
    journalForm = journal;
}
bool journalLog()
{
    return journalForm;
}

void logLine(const QString& text, LogPriority priority)
{
    // The journal reads each line on its own: a break inside would lose the priority.
    const QByteArray line =
        journalForm ? '<' + QByteArray::number(int(priority)) + '>'
                          + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n'
                    : QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + text.toUtf8() + '\n';
    // The line is already built here, so the lock covers just the write and flush, and lines from
    // different threads don't mix.
    std::lock_guard lock(logMutex());
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Negative rows print as "-"; errorCode is used only with CallStatus::Error.
void logCall(const QString& method, const QString& who, const QString& address, int rows, qint64 ms,
             CallStatus status, int errorCode)
{
    QString text = QStringLiteral("call method=%1 operator=%2 rows=%3 ms=%4 ")
                       .arg(logText(method), logText(who))
                       .arg(rows < 0 ? QStringLiteral("-") : QString::number(rows))
                       .arg(ms);
    switch (status) {
    case CallStatus::Ok: text += QStringLiteral("status=ok"); break;
    case CallStatus::Refused: text += QStringLiteral("status=refused"); break;
    case CallStatus::Error: text += QStringLiteral("status=error code=%1").arg(errorCode); break;
    case CallStatus::Failed: text += QStringLiteral("status=error failure=server"); break;
    case CallStatus::Cancelled:
        text += QStringLiteral("status=cancelled by=client");
        break;
    }
    // Last, so what reads the fields before it reads them as ever.
    text += QStringLiteral(" address=%1").arg(logText(address));
    // A read its client cancelled is not a fault of the server's.
    logLine(text, status == CallStatus::Ok                                           ? LogPriority::Info
                  : status == CallStatus::Refused || status == CallStatus::Cancelled ? LogPriority::Notice
                  : status == CallStatus::Error                                      ? LogPriority::Warning
                                                                                     : LogPriority::Error);
}

} // namespace zel::server

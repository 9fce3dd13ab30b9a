/*
 * Keeps running counters in maps behind one mutex and prints them as a text page. The counting
 * methods each take the lock, bump a map entry and leave; rendering takes the same lock and walks
 * the maps in key order, so a page shows one consistent moment. Methods have to be registered as
 * known before their calls are counted, because the name is looked up at counting time and earlier
 * calls stay under "other". Counters grow from zero and are not reset here.
 */
#include "core/Metrics.h"

#include "zel/Version.h"

namespace zel::server {

void Metrics::addKnownMethod(const QString& method)
{
    std::lock_guard lock(mutex_);
    // Registering a name twice is harmless. Lookups ask whether the key exists, so the stored
    // value plays no part.
    known_[method] = true;
}

void Metrics::countCall(const QString& method, bool error, qint64 micros)
{
    // Converted before the lock is taken, which keeps the locked section short. 30000 micros
    // become 0.03 seconds, the unit of kBuckets.
    const double seconds = double(micros) / 1e6;
    std::lock_guard lock(mutex_);
    // The first call of a method creates its entry with zeroed counters, so a known method that
    // was not called yet has no lines in the page.
    PerMethod& m = methods_[known_.count(method) ? method : QStringLiteral("other")];
    ++m.calls;
    if (error)
        ++m.errors;
    m.seconds += seconds;
    // Buckets are cumulative, as Prometheus expects: a call counts in each bucket whose bound it
    // does not exceed. 0.03 s adds to the seven from 0.05 up to 10; 12 s adds to none and shows in
    // +Inf alone.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++m.buckets[i];
}

void Metrics::countRefusal(int httpStatus)
{
    std::lock_guard lock(mutex_);
    ++refusals_[httpStatus];
}

void Metrics::countClosedConnection(const char* reason)
{
    std::lock_guard lock(mutex_);
    // The key is a copy of the text, so equal reasons share one counter whatever pointer they came
    // through.
    ++closed_[QByteArray(reason)];
}

void Metrics::countSignOnRefusal(const char* why)
{
    std::lock_guard lock(mutex_);
    // "failed" and "throttled" start in the map at zero, so both series are in the page before the
    // first refusal.
    ++signOnRefusals_[QByteArray(why)];
}

void Metrics::countCancelledRead(const QString& method)
{
    std::lock_guard lock(mutex_);
    ++cancelledReads_[known_.count(method) ? method : QStringLiteral("other")];
}

QByteArray Metrics::render(int openSessions, int openConnections) const
{
    // Held until the page is complete, so a method's +Inf bucket and its count agree; workers that
    // want to count wait meanwhile.
    std::lock_guard lock(mutex_);
    QByteArray out;
    // Leaves the brace open: the callers close it, or add the le label first.
    const auto label = [](const QString& method) { return "{method=\"" + method.toUtf8() + "\""; };
    out += "# HELP appserver_calls_total Calls answered, per method.\n# TYPE appserver_calls_total counter\n";
    for (const auto& [name, m] : methods_)
        out += "appserver_calls_total" + label(name) + "} " + QByteArray::number(m.calls) + '\n';
    out += "# HELP appserver_call_errors_total Calls answered with a JSON-RPC error, per method.\n"
           "# TYPE appserver_call_errors_total counter\n";
    for (const auto& [name, m] : methods_)
        out += "appserver_call_errors_total" + label(name) + "} " + QByteArray::number(m.errors) + '\n';
    out += "# HELP appserver_reads_cancelled_total Reads stopped because their client closed the connection, "
           "per method.\n# TYPE appserver_reads_cancelled_total counter\n";
    for (const auto& [name, n] : cancelledReads_)
        out += "appserver_reads_cancelled_total" + label(name) + "} " + QByteArray::number(n) + '\n';
    out += "# HELP appserver_call_duration_seconds Time a worker took per call.\n"
           "# TYPE appserver_call_duration_seconds histogram\n";
    for (const auto& [name, m] : methods_) {
        for (size_t i = 0; i < kBuckets.size(); ++i)
            out += "appserver_call_duration_seconds_bucket" + label(name) + ",le=\"" + QByteArray::number(kBuckets[i])
                   + "\"} " + QByteArray::number(m.buckets[i]) + '\n';
        // The +Inf bucket is the number of calls, which also covers those slower than the last
        // bound.
        out += "appserver_call_duration_seconds_bucket" + label(name) + ",le=\"+Inf\"} " + QByteArray::number(m.calls)
               + '\n';
        // Six fixed decimals keep whole microseconds and avoid exponent notation.
        out += "appserver_call_duration_seconds_sum" + label(name) + "} " + QByteArray::number(m.seconds, 'f', 6) + '\n';
        out += "appserver_call_duration_seconds_count" + label(name) + "} " + QByteArray::number(m.calls) + '\n';
    }
    out += "# HELP appserver_http_refusals_total Requests refused before reaching a worker, per HTTP status.\n"
           "# TYPE appserver_http_refusals_total counter\n";
    for (const auto& [status, n] : refusals_)
        out += "appserver_http_refusals_total{status=\"" + QByteArray::number(status) + "\"} " + QByteArray::number(n)
               + '\n';
    out += "# HELP appserver_open_sessions Sessions signed on and not expired.\n# TYPE appserver_open_sessions gauge\n";
    // The two gauges come from the caller, as no open or close is tracked here.
    out += "appserver_open_sessions " + QByteArray::number(openSessions) + '\n';
    out += "# HELP appserver_connections_closed_total Connections the server closed on its own, per reason.\n"
           "# TYPE appserver_connections_closed_total counter\n";
    for (const auto& [reason, n] : closed_)
        out += "appserver_connections_closed_total{reason=\"" + reason + "\"} " + QByteArray::number(n) + '\n';
    out += "# HELP appserver_signon_refusals_total Sign-ons refused, failed (code or password) or throttled.\n"
           "# TYPE appserver_signon_refusals_total counter\n";
    for (const auto& [why, n] : signOnRefusals_)
        out += "appserver_signon_refusals_total{reason=\"" + why + "\"} " + QByteArray::number(n) + '\n';
    out += "# HELP appserver_open_connections Client connections open now.\n# TYPE appserver_open_connections gauge\n";
    out += "appserver_open_connections " + QByteArray::number(openConnections) + '\n';
    out += "# HELP appserver_build_info The server's version.\n# TYPE appserver_build_info gauge\n";
    // The value is a constant 1; the version travels in the label, joined to the text at compile
    // time.
    out += "appserver_build_info{version=\"" ZEL_VERSION "\"} 1\n";
    return out;
}

} // namespace zel::server

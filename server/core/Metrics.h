#pragma once
// What GET /metrics tells, in Prometheus' text format: calls, errors and latency per method,
// refusals per HTTP status, connections closed by the server, the open sessions and
// connections, and the build. Workers add to it, the network side
// renders it; a mutex keeps the two apart (a call costs one short lock).

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <mutex>

namespace zel::server {

class Metrics {
public:
    // Latency buckets, in seconds (upper bounds; +Inf is implied).
    static constexpr std::array<double, 10> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10};

    // One call: the method as the dispatcher read it (only known ones count under their
    // name, see addKnownMethod), whether it ended in a JSON-RPC error, and how long it took.
    void countCall(const QString& method, bool error, qint64 micros);
    void countRefusal(int httpStatus);
    // A connection the network side closed on its own: "limit" (no slot for it), "handshake"
    // (TLS handshake too slow), "stalled" (its client took nothing of its answers).
    void countClosedConnection(const char* reason);
    // A sign-on refused: "failed" (a wrong code or password), "throttled" (too many failures).
    void countSignOnRefusal(const char* why);
    // A read stopped because its client closed the connection (a known method, else "other").
    void countCancelledRead(const QString& method);
    // Methods that may appear as labels; anything else counts as "other" (a caller cannot
    // grow the table with names of its own).
    void addKnownMethod(const QString& method);

    QByteArray render(int openSessions, int openConnections) const;

private:
    struct PerMethod {
        quint64 calls = 0;
        quint64 errors = 0;
        double seconds = 0;
        std::array<quint64, kBuckets.size()> buckets{};
    };
    mutable std::mutex mutex_;
    std::map<QString, PerMethod> methods_;
    std::map<QString, bool> known_;
    std::map<int, quint64> refusals_;
    std::map<QString, quint64> cancelledReads_;
    std::map<QByteArray, quint64> closed_;
    std::map<QByteArray, quint64> signOnRefusals_{{"failed", 0}, {"throttled", 0}};
};

} // namespace zel::server

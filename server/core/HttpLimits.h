#pragma once
// The network side's limits and TLS files, as the command line sets them.

#include <QString>
#include <QtGlobal>

namespace zel::server {

struct HttpLimits {
    int headTimeoutMs = 10000;            // a request head arrives whole within this
    int idleTimeoutMs = 120000;           // a kept-alive connection with nothing to do closes
    qint64 minBodyBytesPerSecond = 100 * 1024;   // a body arrives at least this fast (after the head time)
    int maxConnections = 1024;
    int stopGraceMs = 30000;              // on SIGTERM, running calls get this long to answer
    qint64 maxUnsentBytes = 4ll << 20;    // pipelined answers a client has not taken yet
};

struct TlsFiles {
    QString certificate;   // PEM
    QString key;           // PEM, unencrypted
    bool enabled() const { return !certificate.isEmpty(); }
};

} // namespace zel::server

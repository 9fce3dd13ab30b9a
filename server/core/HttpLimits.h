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
    int handshakeTimeoutMs = 3000;        // a TLS handshake ends within this
    int maxConnectionsPerAddress = 256;   // connections of one client address at once
    // Answers waiting in memory for their clients, all connections together; larger answers
    // past it wait in a file in spoolDir (the system's temporary folder when empty).
    qint64 answerMemoryBytes = 256ll << 20;
    // Request bytes all connections hold together (0: max(1 GiB, 2 x the request limit)).
    qint64 requestBudgetBytes = 0;
    QString spoolDir;
    // Behind a proxy: the client's address is read from this header (--client-address-header),
    // only on connections from the proxy's address (--trusted-proxy).
    QString clientAddressHeader;
    QString trustedProxy;
};

struct TlsFiles {
    QString certificate;   // PEM
    QString key;           // PEM, unencrypted
    bool enabled() const { return !certificate.isEmpty(); }
};

} // namespace zel::server

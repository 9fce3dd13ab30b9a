#pragma once
// The check of one HTTP/1.1 request as it arrives: a pure function of the bytes read so far
// and the server's rules. The socket code switches on its status and never looks at a
// header itself. It reads the head only: whether the body is all there is the socket's job
// (it knows headBytes and bodyBytes).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zel::server {

struct RequestRules {
    qsizetype maxHeadBytes = 32 * 1024;
    qint64 maxBodyBytes = 256ll << 20;        // --max-request-bytes
    // A sign-on, and any call without a session, fits in this (they are a few hundred bytes).
    qint64 maxUnauthenticatedBodyBytes = 64 * 1024;
    QString sessionService = QStringLiteral("Session");   // held to the same small limit
    // Listening on loopback: only a loopback Host is served, so a web page cannot reach the
    // server through a name that resolves to 127.0.0.1.
    bool loopback = true;
    QByteArray clientAddressHeader;   // lower case; empty: none is read
};

enum class RequestStatus {
    Incomplete,   // the head has not arrived whole yet
    Health,       // GET or HEAD /health: answer at once
    Ready,        // GET or HEAD /ready: answer once the database has answered
    Metrics,      // GET /metrics
    Call,         // POST /rpc/<service>: the body follows
    Refused,      // answer httpStatus with text, then close
};

struct Request {
    RequestStatus status = RequestStatus::Incomplete;
    int httpStatus = 0;
    int faultCode = 0;       // JSON-RPC code of the refusal's error object
    QString text;            // the refusal, for the user
    qsizetype headBytes = 0; // through the blank line
    qint64 bodyBytes = 0;
    QString service;         // the object of /rpc/<service>
    QString token;           // Authorization: Bearer
    bool close = false;      // the client asked to close after the answer
    bool expectContinue = false;
    bool chunked = false;    // the body comes in chunks (ChunkReader); bodyBytes is 0 then
    bool headOnly = false;   // HEAD: the answer's head without its body
    // Incomplete: how far the buffer is known to hold no end of the head and no bad line
    // ending; give it back with the grown buffer, so a head that trickles in is scanned once.
    qsizetype scanned = 0;
    QString forwardedAddress;   // the address the proxy's header names (its last value), if any
};

Request parseRequest(QByteArrayView buffer, const RequestRules& rules, qsizetype scanned = 0);

const char* reasonPhrase(int status);

// Whether /metrics is served: to a client on this machine, or to one that brings the token
// the administrator set (compared in constant time; no token set: loopback only).
bool metricsAllowed(bool loopbackPeer, QByteArrayView givenToken, QByteArrayView metricsToken);

} // namespace zel::server

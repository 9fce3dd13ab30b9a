#pragma once
// The head of one HTTP/1.x message (request or response), read the same way at both ends
// of the remote call: the first line split at spaces and the header fields that frame the
// message. Field names compare case-insensitively; values are trimmed.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace zrpc {

struct HttpHead {
    QByteArray startLine;               // trimmed
    QList<QByteArray> start;            // startLine split at spaces
    qint64 contentLength = -1;          // -1: none given
    bool badContentLength = false;      // a Content-Length that is not a whole number >= 0
    QByteArray transferEncoding;        // lower case; empty when absent
    std::optional<bool> connectionClose;   // the last Connection field naming close or keep-alive
    QList<std::pair<QByteArray, QByteArray>> fields;   // every field: lower-case name, value

    // The last value of a field (name in lower case); empty when absent.
    QByteArray field(QByteArrayView lowerName) const;
    // Whether the connection closes after this message: what the Connection field says,
    // else the version's default (HTTP/1.0 closes).
    bool closes(QByteArrayView version) const { return connectionClose.value_or(version == "HTTP/1.0"); }
};

// head: the bytes before the blank line that ends the head.
HttpHead readHttpHead(QByteArrayView head);

} // namespace zrpc

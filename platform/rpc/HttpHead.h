#pragma once
// The head of one HTTP/1.x message (request or response), read the same way at both ends
// of the remote call: the first line split at spaces and the header fields that frame the
// message. Framing is strict (RFC 9112): lines end in CRLF, no folded lines, field names
// are tokens with the colon right after them, one Content-Length value of digits only,
// never Content-Length beside Transfer-Encoding, and chunked only as the last coding. Any
// of these wrong is a fault: the message cannot be framed and the connection must close.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zrpc {

enum class HeadFault {
    None,
    LineEnding,            // a CR not followed by LF, or an LF without its CR
    FoldedLine,            // a field line that starts with a space or a tab (obs-fold)
    FieldSyntax,           // no colon, a name that is not a token, a control byte in a value
    ContentLength,         // not digits only, or too large
    ContentLengthConflict, // two different Content-Length values
    LengthAndEncoding,     // Content-Length together with Transfer-Encoding
    TransferEncoding,      // chunked missing as the last coding, or given twice
};

// A Portuguese text for a fault (empty for None).
QString headFaultText(HeadFault fault);

struct HttpHead {
    HeadFault fault = HeadFault::None;
    QByteArray startLine;
    QList<QByteArray> start;            // startLine split at single spaces
    qint64 contentLength = -1;          // -1: none given
    QList<QByteArray> transferCodings;  // lower case, in order; empty when absent
    std::optional<bool> connectionClose;   // the last Connection field naming close or keep-alive
    QList<std::pair<QByteArray, QByteArray>> fields;   // every field: lower-case name, value

    bool ok() const { return fault == HeadFault::None; }
    bool chunked() const { return !transferCodings.isEmpty() && transferCodings.last() == "chunked"; }
    // The last value of a field (name in lower case); empty when absent.
    QByteArray field(QByteArrayView lowerName) const;
    int count(QByteArrayView lowerName) const;
    // Whether the connection closes after this message: what the Connection field says,
    // else the version's default (HTTP/1.0 closes).
    bool closes(QByteArrayView version) const { return connectionClose.value_or(version == "HTTP/1.0"); }
};

// head: the bytes before the blank line that ends the head (the last CRLF excluded).
HttpHead readHttpHead(QByteArrayView head);

// Whether bytes of a head still arriving already hold a lone CR or LF (the head can never
// end well; say so now instead of waiting for a blank line).
// before: the byte just ahead of partialHead when it continues a scan ('\0' at the start).
bool hasBadLineEnding(QByteArrayView partialHead, char before = '\0');

// A chunk-size line ("1a2b" with optional ";ext"): the size, or -1 when it is not hex digits
// or is larger than maxSize.
qint64 readChunkSize(QByteArrayView line, qint64 maxSize);

} // namespace zrpc

#pragma once
// The body of a request sent with Transfer-Encoding: chunked (RFC 9112, 7.1), decoded as it
// arrives: a pure reader the socket code feeds with whatever has come since the last feed.
// Strict like the head: every line ends in CRLF, a chunk's data ends in CRLF, sizes are hex
// digits (extensions after ';' are ignored), trailer fields are read and dropped. The
// decoded body is held to a limit, counted as it grows.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zel::server {

class ChunkReader {
public:
    enum class Status { Incomplete, Done, Refused };

    explicit ChunkReader(qint64 maxBodyBytes = 0) : maxBodyBytes_(maxBodyBytes) {}

    // Reads what it can of bytes (what came after the bytes an earlier feed consumed) and
    // says in consumed how much of it is used up; a line not yet whole is left for the next
    // feed. After Done, consumed ends where the body ends (a pipelined request may follow).
    Status feed(QByteArrayView bytes, qsizetype* consumed);

    Status status() const { return status_; }
    qint64 bodyBytes() const { return body_.size(); }
    QByteArray takeBody() { return std::move(body_); }
    // The refusal: 400 (framing) or 413 (over the limit), with its text.
    int httpStatus() const { return httpStatus_; }
    const QString& text() const { return text_; }

    // The longest chunk-size line (extensions included) and all trailer fields together.
    static constexpr qsizetype kMaxLineBytes = 4096;
    static constexpr qsizetype kMaxTrailerBytes = 32 * 1024;

private:
    enum class State { Size, Data, DataEnd, Trailer, Done };
    Status refuse(int httpStatus, const QString& text);

    qint64 maxBodyBytes_;
    State state_ = State::Size;
    Status status_ = Status::Incomplete;
    qint64 left_ = 0;          // bytes of the current chunk still to come
    qsizetype trailer_ = 0;    // trailer bytes read so far
    QByteArray body_;
    int httpStatus_ = 0;
    QString text_;
};

} // namespace zel::server

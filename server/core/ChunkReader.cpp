/*
 * Turns a chunked body into plain bytes with a state machine that survives between feeds: size
 * line, data, the CRLF after it, then the next size, until a zero size leads to the trailer.
 * feed() advances only past complete pieces, so the caller must present unconsumed bytes again
 * with the new ones behind them. Done and Refused are final.
 */
#include "core/ChunkReader.h"

#include "rpc/HttpHead.h"

namespace zel::server {

namespace {

// A line that ends in CRLF within bytes: its length without the CRLF; -1 when not whole yet,
// -2 for a lone CR or LF.
qsizetype lineLength(QByteArrayView bytes, qsizetype limit)
{
    // The scan is bounded, so an endless line comes back as -1 and the caller refuses it by its
    // size.
    const qsizetype n = std::min(bytes.size(), limit + 2);
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] == '\n')
            return -2;
        if (bytes[i] == '\r') {
            // A CR at the very end may still get its LF in the next feed.
            if (i + 1 >= bytes.size())
                return -1;
            return bytes[i + 1] == '\n' ? i : -2;
        }
    }
    return -1;
}

bool hexDigits(QByteArrayView v)
{
    if (v.isEmpty())
        return false;
    for (char c : v)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

ChunkReader::Status ChunkReader::refuse(int httpStatus, const QString& text)
{
    // The status sticks, so later feeds consume nothing; the partial body is released at once.
    status_ = Status::Refused;
    httpStatus_ = httpStatus;
    text_ = text;
    body_ = QByteArray();
    return status_;
}

ChunkReader::Status ChunkReader::feed(QByteArrayView bytes, qsizetype* consumed)
{
    qsizetype at = 0;
    const auto done = [&](Status s) {
        if (consumed)
            *consumed = at;
        return s;
    };
    if (status_ != Status::Incomplete)
        return done(status_);
    const QString framing = QStringLiteral("Corpo em blocos (chunked) malformado.");
    while (at < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(at);
        switch (state_) {
        case State::Size: {
            const qsizetype n = lineLength(rest, kMaxLineBytes);
            if (n == -2)
                return done(refuse(400, framing));
            if (n < 0) {
                if (rest.size() > kMaxLineBytes)
                    return done(refuse(400, framing));
                return done(status_);
            }
            QByteArrayView size = rest.first(n);
            // "1A ;x=1" is cut to "1A", which is 26 bytes.
            if (const qsizetype semi = size.indexOf(';'); semi >= 0)
                size = size.first(semi);
            while (!size.isEmpty() && (size.back() == ' ' || size.back() == '\t'))
                size.chop(1);
            // Fifteen hex digits are 60 bits, so the value fits a qint64; leading zeros count
            // towards the fifteen.
            if (!hexDigits(size) || size.size() > 15)
                return done(refuse(400, framing));
            const qint64 chunk = zrpc::readChunkSize(size, std::numeric_limits<qint64>::max());
            if (chunk < 0)
                return done(refuse(400, framing));
            // Subtracting avoids an overflow in the sum. With a limit of 100 and 90 bytes held, a
            // chunk of 16 exceeds the remaining 10 and is refused before its data is read.
            if (chunk > maxBodyBytes_ - body_.size())
                return done(refuse(413, QStringLiteral("A requisição passa de %1 bytes; o servidor não a aceita.")
                                            .arg(maxBodyBytes_)));
            at += n + 2;
            left_ = chunk;
            state_ = chunk == 0 ? State::Trailer : State::Data;
            // At most 1 MiB is reserved ahead, so a large announced size alone does not claim its
            // memory.
            if (chunk > 0)
                body_.reserve(body_.size() + qsizetype(std::min<qint64>(chunk, 1 << 20)));
            break;
        }
        case State::Data: {
            const qsizetype take = qsizetype(std::min<qint64>(left_, rest.size()));
            body_.append(rest.first(take));
            left_ -= take;
            at += take;
            if (left_ == 0)
                state_ = State::DataEnd;
            break;
        }
        case State::DataEnd:
            // The loop guarantees one byte here; a lone CR waits for its LF, anything else is
            // already wrong.
            if (rest.size() < 2) {
                if (rest[0] != '\r')
                    return done(refuse(400, framing));
                return done(status_);
            }
            if (rest[0] != '\r' || rest[1] != '\n')
                return done(refuse(400, framing));
            at += 2;
            state_ = State::Size;
            break;
        case State::Trailer: {
            const qsizetype n = lineLength(rest, kMaxTrailerBytes);
            if (n == -2)
                return done(refuse(400, framing));
            if (n < 0) {
                // Counts the unfinished line too, so a field that never ends cannot grow past the
                // limit.
                if (trailer_ + rest.size() > kMaxTrailerBytes)
                    return done(refuse(431, QStringLiteral("Campos finais do corpo em blocos grandes demais.")));
                return done(status_);
            }
            // An empty line ends the body, even straight after the zero size, as in "0\r\n\r\n".
            if (n == 0) {
                at += 2;
                state_ = State::Done;
                status_ = Status::Done;
                return done(status_);
            }
            trailer_ += n + 2;
            if (trailer_ > kMaxTrailerBytes)
                return done(refuse(431, QStringLiteral("Campos finais do corpo em blocos grandes demais.")));
            const QByteArrayView line = rest.first(n);
            const qsizetype colon = line.indexOf(':');
            // Refuses a field without a name and a folded line, which starts with a blank.
            if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
                return done(refuse(400, framing));
            at += n + 2;
            break;
        }
        case State::Done:
            return done(status_);
        }
    }
    return done(status_);
}

} // namespace zel::server

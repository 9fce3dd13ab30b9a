/*
 * Cuts the head of one HTTP message into lines, checks each field and works out how the body after
 * it is framed. The parser first splits all the bytes at CRLF, then walks the fields, and weighs
 * Transfer-Encoding against Content-Length only when every field has been seen. It stops at a
 * malformed line or value, and what was read until then stays in the result, so the fault has to
 * be tested before the other members are used. The result holds copies and does not depend on the
 * input bytes. The two free functions at the end serve a reader whose bytes arrive in pieces.
 */
#include "rpc/HttpHead.h"

namespace zrpc {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// An empty name is not a token, and neither is "Host " with a space before the colon, because the
// space fails isTokenChar.
bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

// Only spaces and tabs go. The returned view still points into the caller's bytes, so those must
// outlive it.
QByteArrayView trimOws(QByteArrayView v)
{
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t'))
        v.chop(1);
    return v;
}

// Digits only, at most 15 of them (no length this side of a petabyte is real); -1 otherwise.
qint64 digitsValue(QByteArrayView v)
{
    // Fifteen digits stay far below the qint64 limit, so the multiplication below cannot overflow.
    // An empty text is refused too, which makes "5," a fault in Content-Length.
    if (v.isEmpty() || v.size() > 15)
        return -1;
    qint64 n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

QString headFaultText(HeadFault fault)
{
    switch (fault) {
    case HeadFault::None: return {};
    case HeadFault::LineEnding: return QStringLiteral("Cabeçalho HTTP com fim de linha inválido (use CRLF).");
    case HeadFault::FoldedLine: return QStringLiteral("Cabeçalho HTTP com linha dobrada (obs-fold) não é aceito.");
    case HeadFault::FieldSyntax: return QStringLiteral("Campo de cabeçalho HTTP malformado.");
    case HeadFault::ContentLength: return QStringLiteral("Content-Length inválido.");
    case HeadFault::ContentLengthConflict: return QStringLiteral("Content-Length repetido com valores diferentes.");
    case HeadFault::LengthAndEncoding: return QStringLiteral("Content-Length junto com Transfer-Encoding não é aceito.");
    case HeadFault::TransferEncoding: return QStringLiteral("Transfer-Encoding inválido.");
    }
    return {};
}

QByteArray HttpHead::field(QByteArrayView lowerName) const
{
    // Searching from the back makes the last of several equal fields win.
    for (auto it = fields.crbegin(); it != fields.crend(); ++it)
        if (it->first == lowerName)
            return it->second;
    return {};
}

int HttpHead::count(QByteArrayView lowerName) const
{
    int n = 0;
    for (const auto& f : fields)
        n += f.first == lowerName ? 1 : 0;
    return n;
}

HttpHead readHttpHead(QByteArrayView bytes)
{
    HttpHead h;
    const auto fail = [&](HeadFault f) {
        if (h.fault == HeadFault::None)
            h.fault = f;
    };
    // Lines end in CRLF, nothing else: a lone CR or LF is how one message is smuggled in another.
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
                fail(HeadFault::LineEnding);
                return h;
            }
            lines.append(bytes.sliced(from, i - from));
            // The increment steps onto the LF of this pair, so the loop does not take it for a
            // lone LF. In "A\r\nB" the CR is at 1, i becomes 2 and the next line starts at 3.
            from = ++i + 1;
        } else if (bytes[i] == '\n') {
            fail(HeadFault::LineEnding);
            return h;
        }
    }
    // The last line has no CRLF of its own, since the caller cut it off with the blank line.
    lines.append(bytes.sliced(from));

    h.startLine = lines.value(0).toByteArray();
    h.start = h.startLine.split(' ');
    bool sawLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty())
            continue;
        if (line.front() == ' ' || line.front() == '\t') {
            fail(HeadFault::FoldedLine);
            return h;
        }
        const qsizetype colon = line.indexOf(':');
        // The comparison covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0 || !isToken(line.first(colon))) {
            fail(HeadFault::FieldSyntax);
            return h;
        }
        const QByteArrayView value = trimOws(line.sliced(colon + 1));
        // Where char is signed, bytes from 0x80 up are negative; the c >= 0 test keeps them from
        // being taken for control bytes.
        for (char c : value)
            if ((c >= 0 && c < 0x20 && c != '\t') || c == 0x7f) {
                fail(HeadFault::FieldSyntax);
                return h;
            }
        QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "content-length") {
            // "5, 5" and two fields of 5 are one length; any other difference is a fault.
            for (const QByteArray& part : value.toByteArray().split(',')) {
                const qint64 n = digitsValue(trimOws(part));
                if (n < 0) {
                    fail(HeadFault::ContentLength);
                    return h;
                }
                if (sawLength && n != h.contentLength) {
                    fail(HeadFault::ContentLengthConflict);
                    return h;
                }
                sawLength = true;
                h.contentLength = n;
            }
        } else if (name == "transfer-encoding") {
            // Codings of repeated fields add up in order, and empty list items are dropped: "gzip,
            // , chunked" gives gzip and chunked.
            for (const QByteArray& part : value.toByteArray().split(',')) {
                const QByteArray coding = trimOws(part).toByteArray().toLower();
                if (!coding.isEmpty())
                    h.transferCodings.append(coding);
            }
        } else if (name == "connection") {
            // Within one field close wins over keep-alive; a later field that names either
            // replaces the earlier choice.
            const QByteArray v = value.toByteArray().toLower();
            if (v.contains("close"))
                h.connectionClose = true;
            else if (v.contains("keep-alive"))
                h.connectionClose = false;
        }
        h.fields.emplaceBack(std::move(name), value.toByteArray());
    }
    // The field count, not the coding list, tells whether the field was there, so an empty
    // Transfer-Encoding is still a fault. "gzip, chunked" passes; "chunked, gzip" does not.
    if (h.count("transfer-encoding") > 0) {
        if (sawLength)
            fail(HeadFault::LengthAndEncoding);
        else if (h.transferCodings.isEmpty() || !h.chunked() || h.transferCodings.count("chunked") != 1)
            fail(HeadFault::TransferEncoding);
    }
    return h;
}

bool hasBadLineEnding(QByteArrayView bytes, char before)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 ? before != '\r' : bytes[i - 1] != '\r'))
            return true;
        // A CR as the last byte is not reported, because its LF may come with the next bytes.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n')
            return true;
    }
    return false;
}

qint64 readChunkSize(QByteArrayView line, qint64 maxSize)
{
    const qsizetype semi = line.indexOf(';');
    if (semi >= 0)
        line = line.first(semi);
    line = trimOws(line);
    // Fifteen hex digits are 60 bits, so n cannot overflow. For "1a2b;x" the extension is cut and
    // n runs 1, 26, 418, 6699.
    if (line.isEmpty() || line.size() > 15)
        return -1;
    qint64 n = 0;
    for (char c : line) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        n = n * 16 + d;
    }
    return n > maxSize ? -1 : n;
}

} // namespace zrpc

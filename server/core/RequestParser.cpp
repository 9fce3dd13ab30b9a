/*
 * Turns the bytes received so far into one verdict: wait for more, answer a GET endpoint, accept a
 * call, or refuse with a status and text. parseRequest finds the end of the head, has readHttpHead
 * split it, then checks version, Host, Origin, route, body framing and size in that order, and the
 * first failed check decides the answer. Nothing is kept between calls except the scanned offset,
 * which the caller passes back with the grown buffer. metricsAllowed and reasonPhrase are separate
 * helpers that parseRequest does not call.
 */
#include "core/RequestParser.h"

#include "rpc/Dispatcher.h"
#include "rpc/HttpHead.h"

namespace zel::server {

namespace {

// From 1 to 100 ASCII letters, digits, dots, underscores or hyphens. A slash, a percent escape or
// a query fails, so "/rpc/Session?x=1" ends as 404.
bool validServiceName(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > 100)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
              || c == '-'))
            return false;
    return true;
}

bool loopbackHost(QByteArrayView host)
{
    QByteArrayView name = host;
    if (name.startsWith('[')) {
        const qsizetype end = name.indexOf(']');
        if (end < 0)
            return false;
        // For "[::1]:8080" the bracket closes at index 4, which leaves the three characters "::1";
        // whatever follows the bracket is not looked at.
        name = name.sliced(1, end - 1);
        return name == "::1";
    }
    const qsizetype colon = name.lastIndexOf(':');
    if (colon >= 0)
        name = name.first(colon);
    if (name.toByteArray().toLower() == "localhost")
        return true;
    // The digits-and-dots rule keeps out DNS names that merely begin like the address:
    // "127.0.0.1.example.com" fails at the first letter.
    if (!name.startsWith("127."))
        return false;
    int dots = 0;
    for (char c : name) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

bool jsonContentType(QByteArrayView value)
{
    // Parameters and letter case do not matter: "Application/JSON; charset=utf-8" passes.
    const qsizetype semi = value.indexOf(';');
    const QByteArray type = value.first(semi < 0 ? value.size() : semi).trimmed().toByteArray().toLower();
    return type == "application/json";
}

// headBytes and bodyBytes stay 0 in the result; a refusal that needs them has them filled in by
// its caller.
Request refuse(int httpStatus, const QString& text, int code = zrpc::faultcode::InvalidRequest)
{
    Request r;
    r.status = RequestStatus::Refused;
    r.httpStatus = httpStatus;
    r.faultCode = code;
    r.text = text;
    return r;
}

} // namespace

const char* reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

bool metricsAllowed(bool loopbackPeer, QByteArrayView given, QByteArrayView token)
{
    if (loopbackPeer)
        return true;
    if (token.isEmpty() || given.size() != token.size())
        return false;
    // The differences of all bytes are collected before the verdict, so the time taken does not
    // show where the first wrong byte is.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

Request parseRequest(QByteArrayView buffer, const RequestRules& rules, qsizetype scanned)
{
    // Empty lines before a request are ignored (a client may end a body with one too many).
    qsizetype start = 0;
    // start is added back to headBytes and scanned below, because both are offsets into the
    // caller's buffer and not into the trimmed view.
    while (buffer.size() - start >= 2 && buffer[start] == '\r' && buffer[start + 1] == '\n')
        start += 2;
    const QByteArrayView bytes = buffer.sliced(start);
    // What an earlier verdict scanned is not scanned again (a byte back for a CRLF split
    // between two reads, three for the blank line).
    const qsizetype resume = std::clamp<qsizetype>(scanned - start, 0, bytes.size());
    // The 4 extra bytes let a head of exactly maxHeadBytes be found together with its blank line.
    const QByteArrayView window = bytes.first(std::min(bytes.size(), rules.maxHeadBytes + 4));
    // If 100 bytes were scanned and the last three were "\r\n\r", the search restarts at 97 and
    // finds the end once the "\n" arrives.
    const qsizetype headEnd = window.indexOf("\r\n\r\n", std::max<qsizetype>(0, std::min(resume, window.size()) - 3));
    if (headEnd < 0) {
        const QByteArrayView seen = bytes.first(std::min(bytes.size(), rules.maxHeadBytes));
        const qsizetype from = std::max<qsizetype>(0, std::min(resume, seen.size()) - 1);
        // Runs before the head is complete, so a client with wrong line endings gets its 400 now
        // instead of being waited for. The byte before the slice goes along as context for its
        // first byte.
        if (zrpc::hasBadLineEnding(seen.sliced(from), from > 0 ? seen[from - 1] : '\0'))
            return refuse(400, zrpc::headFaultText(zrpc::HeadFault::LineEnding));
        if (bytes.size() > rules.maxHeadBytes)
            return refuse(431, QStringLiteral("Cabeçalho HTTP grande demais."));
        Request incomplete;
        incomplete.scanned = start + bytes.size();
        return incomplete;
    }

    const zrpc::HttpHead head = zrpc::readHttpHead(bytes.first(headEnd));
    if (!head.ok())
        return refuse(400, zrpc::headFaultText(head.fault));
    const QList<QByteArray>& line = head.start;
    if (line.size() != 3 || line[0].isEmpty() || line[1].isEmpty() || !line[2].startsWith("HTTP/"))
        return refuse(400, QStringLiteral("Requisição HTTP inválida."));
    const QByteArray& version = line[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refuse(505, QStringLiteral("Versão de HTTP não aceita; use HTTP/1.1."));
    const int hosts = head.count("host");
    // HTTP/1.0 may leave Host out, and the loopback check below is then skipped.
    if (hosts > 1 || (hosts == 0 && version == "HTTP/1.1"))
        return refuse(400, QStringLiteral("A requisição precisa de um único campo Host."));
    if (rules.loopback && hosts == 1 && !loopbackHost(head.field("host")))
        return refuse(403, QStringLiteral("Este servidor atende só pelo endereço local (Host recusado)."));
    // Browsers attach Origin to requests that pages send across sites; its mere presence refuses
    // the request, whatever the value.
    if (head.count("origin") > 0)
        return refuse(403, QStringLiteral("Chamadas feitas por páginas da web não são aceitas."));

    Request r;
    r.headBytes = start + headEnd + 4;
    r.close = head.closes(version);
    // A negative contentLength means the field was absent; it becomes 0 here, while the 411 check
    // below still reads the original.
    r.bodyBytes = std::max<qint64>(head.contentLength, 0);
    const QByteArray& method = line[0];
    const QByteArray& path = line[1];
    // "Content-Length: 0" does not count as a body, so a GET carrying it is served.
    const bool framedBody = head.contentLength > 0 || !head.transferCodings.isEmpty();
    const QByteArray authorization = head.field("authorization");
    // The scheme is compared without regard to case, and its 7 characters include the space:
    // "bearer abc" gives "abc". Other schemes leave the token empty.
    if (authorization.size() > 7 && authorization.first(7).toLower() == "bearer ")
        r.token = QString::fromLatin1(authorization.mid(7).trimmed());

    const bool get = method == "GET" || method == "HEAD";
    // Paths are compared whole, so "GET /health?x" falls through to the 405 below. The token
    // travels back in r for whoever decides about /metrics.
    if (get && (path == "/health" || path == "/ready" || path == "/metrics")) {
        if (framedBody)
            return refuse(400, QStringLiteral("GET não leva corpo."));
        r.status = path == "/health" ? RequestStatus::Health
                   : path == "/ready" ? RequestStatus::Ready
                                      : RequestStatus::Metrics;
        r.headOnly = method == "HEAD";
        return r;
    }
    if (method != "POST")
        return refuse(405, QStringLiteral("Use POST /rpc/<serviço>."));
    if (!path.startsWith("/rpc/") || !validServiceName(QByteArrayView(path).sliced(5)))
        return refuse(404, QStringLiteral("Serviço não encontrado."), zrpc::faultcode::MethodNotFound);
    r.chunked = head.chunked();
    // A chunked body declares no length, so the size limits further down judge declared lengths
    // alone.
    if (head.contentLength < 0 && !r.chunked)
        return refuse(411, QStringLiteral("Falta Content-Length."));
    if (!jsonContentType(head.field("content-type")))
        return refuse(415, QStringLiteral("O corpo da requisição deve ser application/json."));

    r.service = QString::fromLatin1(path.mid(5));
    r.expectContinue = head.field("expect").toLower() == "100-continue";
    // A header that appears twice is ignored, since it would not be clear which one the proxy
    // wrote.
    if (!rules.clientAddressHeader.isEmpty() && head.count(rules.clientAddressHeader) == 1) {
        // X-Forwarded-For grows left to right: the proxy in front of us wrote the last value.
        const QByteArray value = head.field(rules.clientAddressHeader);
        r.forwardedAddress = QString::fromLatin1(value.mid(value.lastIndexOf(',') + 1).trimmed().left(64));
    }

    // Unlike the other refusals, this one carries the head and body sizes back to the caller.
    Request tooLarge = refuse(413, QString());
    tooLarge.headBytes = r.headBytes;
    tooLarge.bodyBytes = r.bodyBytes;
    if (r.bodyBytes > rules.maxBodyBytes) {
        tooLarge.text = QStringLiteral("A requisição tem %1 bytes; o servidor aceita até %2.")
                            .arg(r.bodyBytes)
                            .arg(rules.maxBodyBytes);
        return tooLarge;
    }
    // A token counts here by being present; its validity is not examined. With the defaults 65536
    // bytes pass and 65537 are refused.
    if ((r.token.isEmpty() || r.service == rules.sessionService) && r.bodyBytes > rules.maxUnauthenticatedBodyBytes) {
        tooLarge.text = r.token.isEmpty() ? QStringLiteral("Sem sessão, a requisição pode ter até %1 bytes; entre no "
                                                           "sistema antes.")
                                                .arg(rules.maxUnauthenticatedBodyBytes)
                                          : QStringLiteral("O serviço de sessão aceita até %1 bytes.")
                                                .arg(rules.maxUnauthenticatedBodyBytes);
        return tooLarge;
    }
    r.status = RequestStatus::Call;
    return r;
}

} // namespace zel::server

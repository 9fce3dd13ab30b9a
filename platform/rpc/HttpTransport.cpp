/*
 * Sends one JSON body by HTTP POST, over plain TCP or TLS, and returns the body of the answer or
 * throws an error text for the user. A call looks synchronous but runs a local event loop: socket
 * signals drive a predicate that pulls bytes into a response reader until the answer is complete
 * or faulty. The connection is kept between calls and used again for the same host, port and
 * thread. Whenever an answer is not read cleanly to its end, the connection is dropped, so that no
 * leftover bytes can be taken for the next answer.
 */
#include "rpc/HttpTransport.h"

#include "dataset/JsonScan.h"
#include "rpc/HttpHead.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>

#include <sys/socket.h>

namespace zrpc {

namespace {

// Bounds what is buffered while the blank line that ends the head has not arrived.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

RpcError fail(const QString& text) { return RpcError(text.toStdString()); }

QString endpointText(const QString& host, quint16 port) { return QStringLiteral("%1:%2").arg(host).arg(port); }

// Only printable ASCII without spaces passes. A CR or LF therefore cannot end the request line or
// a header early, and the toLatin1 calls in post lose no character. An empty text passes, so
// callers test for that themselves.
bool safeHeaderText(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); }

// Runs a local event loop until done() is true, the socket reports an error or a close, the
// deadline passes or the user cancels. User input goes through only while acceptInput says
// so (a modal busy window, whose "Cancelar" must be clickable).
enum class Wait { Done, Timeout, Closed, Cancelled };

Wait waitFor(QTcpSocket& socket, const QDeadlineTimer& deadline, const HttpOptions& options,
             const std::function<bool()>& done)
{
    // Asked before any signal is connected, since what is awaited may already be there and then no
    // new signal would announce it. The predicate may have side effects: the one in post reads the
    // socket.
    if (done())
        return Wait::Done;
    // A socket that is already unconnected has no close left to signal; without this test the wait
    // would last until the deadline.
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return Wait::Closed;

    QEventLoop loop;
    Wait outcome = Wait::Timeout;
    bool finished = false;
    // The first outcome stands and later ones are ignored. The wake-up makes a processEvents call
    // that is waiting for events return, so the loop below sees the flag.
    const auto finish = [&](Wait w) {
        if (!finished) {
            outcome = w;
            finished = true;
            loop.wakeUp();
        }
    };
    const auto check = [&] {
        if (!finished && done())
            finish(Wait::Done);
    };
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(Wait::Timeout); });
    // Cancellation is polled, not signalled, so it is noticed within about 100 ms. The same ticks
    // wake the loop below, which then asks acceptInput again.
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (options.cancelled && options.cancelled())
            finish(Wait::Cancelled);
    });
    // The loop is the context object of these connections, so they end with it when this function
    // returns. The lambdas hold references to locals and must not run after that.
    QObject::connect(&socket, &QTcpSocket::connected, &loop, check);
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, check);
    // With TLS, connected comes before the handshake is finished; only encrypted tells that the
    // channel can be used.
    if (auto* ssl = qobject_cast<QSslSocket*>(&socket))
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, check);
    // The last bytes can arrive together with the close. The predicate gets its chance first, and
    // if it is satisfied, finish(Closed) changes nothing.
    const auto closed = [&] {
        check();
        finish(Wait::Closed);
    };
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, closed);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, closed);
    // QTimer takes an int, hence the upper bound. A deadline already passed gives 0, and the timer
    // fires on the first round.
    timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
    poll.start();
    while (!finished) {
        const bool input = options.acceptInput && options.acceptInput();
        loop.processEvents((input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents)
                           | QEventLoop::WaitForMoreEvents);
    }
    return outcome;
}

// Incremental reader of one HTTP/1.1 response.
struct ResponseReader {
    explicit ResponseReader(qint64 maxBody) : maxBody(maxBody) {}

    qint64 maxBody;
    // Bytes received but not yet moved into body: the head, chunk framing, or a body of unknown
    // length.
    QByteArray buffer;
    bool headerDone = false;
    int status = 0;
    QByteArray reason;
    // Stays -1 for a chunked body and for one that ends only when the server closes the
    // connection.
    qint64 contentLength = -1;
    bool chunked = false;
    bool closeAfter = false;
    // Index in buffer of the first body byte not yet consumed. For a chunked body it moves on to
    // the next chunk-size line.
    qsizetype bodyStart = 0;
    QByteArray body;
    bool complete = false;
    QString error;   // protocol fault

    // The end of input completes only a body that has neither a length nor chunks; for the other
    // kinds it adds nothing.
    void finishAtEof() { parse(true); }

    // Reads what the socket has; a body of known length goes straight into its final buffer
    // (answers of many megabytes are not copied from buffer to buffer). Returns bytes read.
    qint64 readFrom(QTcpSocket& s)
    {
        // Runs inside a socket's signal: no exception may leave it.
        try {
            return take(s);
        } catch (const std::bad_alloc&) {
            // Both buffers are released before the error text is built, since that needs memory as
            // well. Returning 0 ends the read loops in post.
            body = QByteArray();
            buffer = QByteArray();
            error = QStringLiteral("memória insuficiente nesta estação para receber a resposta");
            return 0;
        }
    }

    qint64 take(QTcpSocket& s)
    {
        if (complete || !error.isEmpty())
            return 0;
        if (headerDone && !chunked && contentLength >= 0) {
            const qint64 have = body.size();
            // Asks for no more than the body still lacks: with a length of 1000, 700 held and 500
            // available, it reads 300 and leaves the rest in the socket.
            const qint64 want = std::min<qint64>(s.bytesAvailable(), contentLength - have);
            if (want <= 0)
                return 0;
            body.resize(have + want);
            const qint64 got = s.read(body.data() + have, want);
            // read may deliver less than asked, or -1. Shrinking to the bytes really read keeps
            // body.size() an exact count of what arrived.
            body.resize(have + std::max<qint64>(got, 0));
            if (body.size() == contentLength)
                complete = true;
            return std::max<qint64>(got, 0);
        }
        const QByteArray bytes = s.readAll();
        buffer += bytes;
        parse(false);
        // Passed once, when the head is in but the body is not whole. The body bytes that came
        // with the head move over, and later calls take the direct path above.
        if (headerDone && !chunked && contentLength >= 0 && !complete && error.isEmpty()) {
            // The bytes after the header start the body.
            body = buffer.mid(bodyStart);
            // The reservation stops at 256 MiB, so a large announced length does not claim all its
            // memory before the bytes arrive.
            body.reserve(std::min<qint64>(contentLength, 256ll << 20));
            buffer.clear();
            bodyStart = 0;
            if (body.size() >= contentLength) {
                body.truncate(contentLength);
                complete = true;
            }
        }
        return bytes.size();
    }

    void tooLarge(qint64 bytes)
    {
        error = QStringLiteral("a resposta tem %1 MB ou mais; o limite desta estação é %2 MB")
                    .arg(megabytes(bytes), megabytes(maxBody));
    }

    void parse(bool eof)
    {
        if (!headerDone) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                // Without a blank line the head is either still on its way or can never end well.
                // Both tests give up early instead of waiting for the deadline.
                if (buffer.size() > kMaxHeaderBytes)
                    error = QStringLiteral("cabeçalho HTTP grande demais");
                else if (hasBadLineEnding(buffer))
                    error = QStringLiteral("cabeçalho HTTP com fim de linha inválido");
                return;
            }
            if (!parseHeader(QByteArrayView(buffer).first(end)))
                return;
            headerDone = true;
            // The search found the CRLF of the last field and the blank line, four bytes in all.
            // With a match at 120 the body starts at 124.
            bodyStart = end + 4;
        }
        if (chunked) {
            parseChunks();
        } else if (contentLength >= 0) {
            // A length of 0 is complete here as soon as the head is read.
            if (buffer.size() - bodyStart >= contentLength) {
                body = buffer.mid(bodyStart, contentLength);
                buffer.clear();
                complete = true;
            }
        } else {
            // No length was announced, so the limit is checked against what has piled up so far,
            // and only the end of input completes the body.
            if (buffer.size() - bodyStart > maxBody) {
                tooLarge(buffer.size() - bodyStart);
                return;
            }
            if (eof) {
                body = buffer.mid(bodyStart);
                buffer.clear();
                complete = true;
            }
        }
    }

    bool parseHeader(QByteArrayView bytes)
    {
        const HttpHead head = readHttpHead(bytes);
        if (!head.ok()) {
            error = headFaultText(head.fault);
            // The fault texts end in a full stop, and post puts its own after the error.
            if (error.endsWith(QLatin1Char('.')))
                error.chop(1);
            return false;
        }
        const QList<QByteArray>& parts = head.start;
        // The reason phrase may be missing, so "HTTP/1.1 200" with two parts is enough.
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.")) {
            error = QStringLiteral("a resposta não é HTTP");
            return false;
        }
        bool ok = false;
        status = parts[1].toInt(&ok);
        if (!ok || parts[1].size() != 3) {
            error = QStringLiteral("código de estado HTTP inválido");
            return false;
        }
        // Skips the version, the status and the two spaces around the status. In "HTTP/1.1 404 Not
        // Found" that is 8 + 3 + 2 = 13, which leaves "Not Found".
        reason = head.startLine.mid(parts[0].size() + parts[1].size() + 2);
        closeAfter = head.closes(parts[0]);
        chunked = head.chunked();
        contentLength = chunked ? -1 : head.contentLength;
        // An answer that announces too much is refused before its body is read.
        if (contentLength > maxBody) {
            tooLarge(contentLength);
            return false;
        }
        return true;
    }

    // Takes as many whole chunks as the buffer holds. bodyStart moves only past a complete chunk,
    // so one cut short is read again from its size line when more bytes come.
    void parseChunks()
    {
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", bodyStart);
            if (lineEnd < 0) {
                if (buffer.size() - bodyStart > 4096)
                    error = QStringLiteral("bloco HTTP inválido");
                return;
            }
            // The limit is for the whole body, so each chunk may use only what the earlier ones
            // left: with a limit of 10 MB and 9 MB held, a chunk of 2 MB gives -1.
            const qint64 size = readChunkSize(QByteArrayView(buffer).sliced(bodyStart, lineEnd - bodyStart),
                                              maxBody - body.size());
            if (size < 0) {
                // -1 stands for both a malformed and an oversized chunk. Reading the line again
                // without the limit tells them apart, so the user gets the right message.
                const qint64 claimed = readChunkSize(QByteArrayView(buffer).sliced(bodyStart, lineEnd - bodyStart),
                                                     std::numeric_limits<qint64>::max());
                if (claimed >= 0)
                    tooLarge(body.size() + claimed);
                else
                    error = QStringLiteral("bloco HTTP inválido");
                return;
            }
            // The search for the end starts at the CRLF of the size line itself, so "0\r\n\r\n"
            // without trailers matches at once. Trailer fields are discarded with the buffer.
            if (size == 0) {
                // Trailers end with an empty line.
                if (buffer.indexOf("\r\n\r\n", lineEnd) < 0 && buffer.mid(lineEnd, 4) != "\r\n\r\n")
                    return;
                buffer.clear();
                complete = true;
                return;
            }
            // The size line, its CRLF, the data and the closing CRLF must all be there.
            // "5\r\nhello\r\n" has lineEnd 1 and needs 1 + 2 + 5 + 2 = 10 bytes.
            if (buffer.size() < lineEnd + 2 + size + 2)
                return;
            if (buffer.mid(lineEnd + 2 + size, 2) != "\r\n") {
                error = QStringLiteral("bloco HTTP inválido");
                return;
            }
            body.append(buffer.constData() + lineEnd + 2, size);
            bodyStart = lineEnd + 2 + size + 2;
            // Consumed bytes are removed only after more than 1 MiB of them, because each removal
            // moves the rest of the buffer.
            if (bodyStart > 1 << 20) {
                buffer.remove(0, bodyStart);
                bodyStart = 0;
            }
        }
    }
};

QString httpStatusText(int status, const QByteArray& reason)
{
    switch (status) {
    case 400: return QStringLiteral("requisição inválida");
    case 401: return QStringLiteral("acesso não autorizado");
    case 403: return QStringLiteral("acesso negado");
    case 404: return QStringLiteral("serviço não encontrado");
    case 405: return QStringLiteral("método HTTP não aceito");
    case 408: return QStringLiteral("a requisição demorou demais para chegar");
    case 413: return QStringLiteral("a requisição excede o tamanho máximo aceito pelo servidor");
    case 415: return QStringLiteral("tipo de conteúdo não aceito");
    case 500: return QStringLiteral("erro interno do servidor");
    case 503: return QStringLiteral("servidor indisponível ou encerrando");
    default: return QString::fromLatin1(reason);
    }
}

// The message of a JSON-RPC error object the server sent with an HTTP error, if any.
QString serverMessage(const QByteArray& body)
{
    // The body of an HTTP error may be anything, such as a proxy's HTML page. Whatever does not
    // read as a JSON-RPC error gives an empty text, and post still reports the status.
    try {
        const QByteArrayView doc = zds::json::trimmed(body);
        if (body.size() > 64 * 1024 || !zds::json::isObject(doc))
            return {};
        const QByteArrayView error = zds::json::member(doc, "error");
        if (error.isNull() || !zds::json::isObject(error))
            return {};
        const QByteArrayView message = zds::json::member(error, "message");
        return !message.isNull() && zds::json::isString(message) ? zds::json::toString(message).left(300) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

// Why a certificate was not accepted, in words a user can act on.
QString certificateProblem(const QList<QSslError>& errors, const QString& host)
{
    QStringList why;
    for (const QSslError& e : errors) {
        QString text;
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            text = QStringLiteral("o certificado não é do endereço \"%1\"").arg(host);
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            text = QStringLiteral("o certificado foi emitido por uma autoridade que esta estação não reconhece");
            break;
        case QSslError::CertificateExpired:
            text = QStringLiteral("o certificado expirou");
            break;
        case QSslError::CertificateNotYetValid:
            text = QStringLiteral("o certificado ainda não está em vigor");
            break;
        case QSslError::CertificateRevoked:
            text = QStringLiteral("o certificado foi revogado");
            break;
        default:
            text = e.errorString();
            break;
        }
        // Several error codes share one text, and one bad chain can raise more than one of them;
        // the user sees each reason once.
        if (!why.contains(text))
            why << text;
    }
    return why.join(QStringLiteral("; "));
}

} // namespace

HttpTransport::HttpTransport(HttpOptions options) : options_(std::move(options)) {}

HttpTransport::~HttpTransport() { dropConnection(); }

void HttpTransport::dropConnection()
{
    if (!socket_)
        return;
    // A socket may be touched only in the thread it lives in. From another thread it is released
    // here and deleteLater leaves the deletion to its own thread.
    if (socket_->thread() == QThread::currentThread()) {
        socket_->abort();
        socket_.reset();
    } else {
        socket_.release()->deleteLater();
    }
}

// An abortive close: the server sees the reset (not an end of input, which a client that
// only closes its sending side also sends) and stops a read it was running for this call.
void HttpTransport::resetConnection()
{
    if (!socket_ || socket_->socketDescriptor() < 0)
        return;
    // Linger on with zero seconds makes the close send a reset. This only sets the option; the
    // reset goes out when the socket is closed, so dropConnection has to come after.
    const linger abortive {1, 0};
    ::setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

void HttpTransport::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    dropConnection();
    const QString where = endpointText(host, port);
    QSslSocket* ssl = nullptr;
    if (options_.tls) {
        if (!QSslSocket::supportsSsl())
            throw fail(QStringLiteral("Esta estação não tem TLS disponível (biblioteca OpenSSL) para conectar a %1.")
                           .arg(where));
        auto s = std::make_unique<QSslSocket>();
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // The certificate must verify, and the configuration has to be set before the handshake
        // starts.
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        if (!options_.caFile.isEmpty()) {
            QFile f(options_.caFile);
            const QList<QSslCertificate> cas =
                f.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(f.readAll(), QSsl::Pem) : QList<QSslCertificate>();
            if (cas.isEmpty())
                throw fail(QStringLiteral("O arquivo de autoridade certificadora \"%1\" não pôde ser lido ou não "
                                          "contém certificados PEM.")
                               .arg(options_.caFile));
            // These authorities take the place of the default ones: with a CA file given, a
            // certificate from a public authority outside it is not accepted.
            conf.setCaCertificates(cas);
        }
        s->setSslConfiguration(conf);
        ssl = s.get();
        // socket_ takes ownership only now, so a CA file that cannot be read leaves no half-made
        // socket behind. The raw pointer stays valid as long as socket_ holds the object.
        socket_ = std::move(s);
    } else {
        socket_ = std::make_unique<QTcpSocket>();
    }
    socket_->setReadBufferSize(0);
    // Kept for the reuse test in post. If the connection fails, socket_ is emptied, and that test
    // looks at socket_ first.
    host_ = host;
    port_ = port;
    QList<QSslError> sslErrors;
    if (ssl) {
        QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [&sslErrors](const QList<QSslError>& e) { sslErrors = e; });
        ssl->connectToHostEncrypted(host, port);
    } else {
        socket_->connectToHost(host, port);
    }
    QTcpSocket& s = *socket_;
    // With TLS a plain TCP connection is not enough; waiting for encryption keeps the token and
    // the data from being sent before it.
    const Wait w = waitFor(s, QDeadlineTimer(timeoutMs), options_, [&] {
        return ssl ? ssl->isEncrypted() : s.state() == QAbstractSocket::ConnectedState;
    });
    if (w == Wait::Done) {
        // Turns off the delay TCP puts on small writes, as head and body are written separately.
        s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return;
    }
    // Read before dropConnection destroys the socket; s must not be used after that.
    const QAbstractSocket::SocketError err = s.error();
    dropConnection();
    // Certificate errors come first, since a refused certificate also ends the wait as a close and
    // would otherwise get a vaguer text.
    if (!sslErrors.isEmpty())
        throw fail(QStringLiteral("O certificado do servidor de aplicação %1 não pôde ser verificado: %2. A conexão "
                                  "foi recusada para proteger a senha e os dados; confira o endereço ou informe a "
                                  "autoridade certificadora com --ca ARQUIVO.")
                       .arg(where, certificateProblem(sslErrors, host)));
    if (w == Wait::Cancelled)
        throw fail(QStringLiteral("Chamada cancelada pelo usuário."));
    if (w == Wait::Timeout)
        throw fail(QStringLiteral("Tempo esgotado ao conectar ao servidor de aplicação %1 (%2 ms).")
                       .arg(where)
                       .arg(timeoutMs));
    switch (err) {
    case QAbstractSocket::ConnectionRefusedError:
        throw fail(QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: conexão recusada. "
                                  "Verifique se o servidor está no ar.")
                       .arg(where));
    case QAbstractSocket::HostNotFoundError:
        throw fail(QStringLiteral("Servidor de aplicação \"%1\" não encontrado.").arg(host));
    case QAbstractSocket::SslHandshakeFailedError:
        throw fail(QStringLiteral("Não foi possível estabelecer a conexão segura (TLS) com o servidor de aplicação %1. "
                                  "Verifique se o servidor usa https.")
                       .arg(where));
    default:
        throw fail(QStringLiteral("Não foi possível conectar ao servidor de aplicação %1.").arg(where));
    }
}

QByteArray HttpTransport::post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                               const QString& bearerToken, int connectTimeoutMs, int readTimeoutMs)
{
    if (!QCoreApplication::instance())
        throw fail(QStringLiteral("Chamada remota sem aplicação Qt em execução."));
    if (!safeHeaderText(path) || !path.startsWith(QLatin1Char('/')))
        throw fail(QStringLiteral("Nome de serviço inválido: \"%1\".").arg(path.left(100)));
    if (!bearerToken.isEmpty() && !safeHeaderText(bearerToken))
        throw fail(QStringLiteral("Sessão inválida: o token contém caracteres não permitidos."));
    if (host.isEmpty() || port == 0)
        throw fail(QStringLiteral("Servidor de aplicação não configurado."));
    // A thread that never ran an event loop gets its dispatcher here, before the socket
    // registers its notifiers.
    QEventLoop dispatcherOfThisThread;

    QByteArray head;
    head.reserve(256);
    head += "POST ";
    head += path.toLatin1();
    head += " HTTP/1.1\r\nHost: ";
    // An IPv6 address needs brackets to set it apart from the port: "::1" with port 8080 becomes
    // "[::1]:8080".
    head += (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host).toUtf8();
    head += ':';
    head += QByteArray::number(port);
    head += "\r\nContent-Type: application/json\r\nAccept: application/json\r\nContent-Length: ";
    head += QByteArray::number(body.size());
    if (!bearerToken.isEmpty()) {
        head += "\r\nAuthorization: Bearer ";
        head += bearerToken.toLatin1();
    }
    head += "\r\nConnection: keep-alive\r\n\r\n";

    const QString where = endpointText(host, port);
    // At most two rounds. The second runs only after a reused connection closed without one byte
    // of answer; the socket is gone by then, so that round connects anew.
    for (int attempt = 0;; ++attempt) {
        // The thread is compared before the socket's state is asked, because a socket made by
        // another thread must not be used from this one.
        const bool reused = socket_ && socket_->thread() == QThread::currentThread() && host_ == host
                            && port_ == port && socket_->state() == QAbstractSocket::ConnectedState;
        if (!reused)
            connectTo(host, port, connectTimeoutMs);
        QTcpSocket& s = *socket_;

        // write only queues the bytes. They leave while waitFor runs the event loop, so sending
        // also counts against the read deadline.
        s.write(head);
        s.write(body);

        // One deadline for the whole answer: bytes trickling in do not move it.
        const QDeadlineTimer deadline(readTimeoutMs);
        ResponseReader reader(options_.maxAnswerBytes);
        bool anyByte = false;
        // Drains the socket on every signal. Any byte received, even of a broken answer, rules out
        // the second round.
        const Wait w = waitFor(s, deadline, options_, [&] {
            while (reader.readFrom(s) > 0)
                anyByte = true;
            return reader.complete || !reader.error.isEmpty();
        });
        // The server may close right after its last bytes, so what is left in the socket is read
        // first. A body shorter than its Content-Length is not finished here and ends as an error,
        // not as a truncated answer.
        if (w == Wait::Closed && reader.error.isEmpty() && !reader.complete) {
            while (reader.readFrom(s) > 0)
                anyByte = true;
            if (!reader.complete && !(reader.headerDone && !reader.chunked && reader.contentLength >= 0))
                reader.finishAtEof();
        }

        if (!reader.error.isEmpty()) {
            dropConnection();
            throw fail(QStringLiteral("Resposta inválida do servidor de aplicação %1: %2.").arg(where, reader.error));
        }
        if (!reader.complete) {
            if (w == Wait::Cancelled)
                resetConnection();
            dropConnection();
            if (w == Wait::Cancelled)
                throw fail(QStringLiteral("Chamada cancelada pelo usuário. Se ela alterava dados, confira o resultado "
                                          "antes de repeti-la."));
            // A kept-alive connection the server had already closed: one fresh try.
            if (w == Wait::Closed && reused && !anyByte && attempt == 0)
                continue;
            if (w == Wait::Timeout)
                throw fail(QStringLiteral("O servidor de aplicação %1 não respondeu a tempo (%2 ms).")
                               .arg(where)
                               .arg(readTimeoutMs));
            throw fail(QStringLiteral("A conexão com o servidor de aplicação %1 foi encerrada antes da resposta.")
                           .arg(where));
        }
        // Done before the status test, so that an HTTP error answer closes the connection as well
        // when it asks for it.
        if (reader.closeAfter)
            dropConnection();
        // Only 200 counts as an answer. A JSON-RPC error inside a 200 body goes back to the caller
        // as it came.
        if (reader.status != 200) {
            const QString said = serverMessage(reader.body);
            throw fail(QStringLiteral("O servidor de aplicação %1 respondeu com erro HTTP %2: %3.%4")
                           .arg(where)
                           .arg(reader.status)
                           .arg(httpStatusText(reader.status, reader.reason),
                                said.isEmpty() ? QString() : QLatin1Char(' ') + said));
        }
        // body is a member of a local object, which a return does not move by itself; the explicit
        // move spares a large answer a copy.
        return std::move(reader.body);
    }
}

std::shared_ptr<Transport> makeHttpTransport(HttpOptions options)
{
    // Nothing connects yet; the first post opens the connection.
    return std::make_shared<HttpTransport>(std::move(options));
}

} // namespace zrpc

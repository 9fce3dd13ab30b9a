#include "rpc/HttpTransport.h"

#include "rpc/HttpHead.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>

namespace zrpc {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

RpcError fail(const QString& text) { return RpcError(text.toStdString()); }

QString endpointText(const QString& host, quint16 port) { return QStringLiteral("%1:%2").arg(host).arg(port); }

bool safeHeaderText(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    return true;
}

// Runs a local event loop until done() is true, the socket reports an error or a close, or
// the time runs out. With restartOnData every arrival of bytes restarts the clock (a read
// timeout counts silence, not the length of a large answer).
enum class Wait { Done, Timeout, Closed };

Wait waitFor(QTcpSocket& socket, int timeoutMs, bool restartOnData, const std::function<bool()>& done)
{
    if (done())
        return Wait::Done;
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return Wait::Closed;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    Wait outcome = Wait::Timeout;
    bool finished = false;
    const auto check = [&] {
        if (!finished && done()) {
            outcome = Wait::Done;
            finished = true;
            loop.quit();
        }
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (!finished) {
            outcome = Wait::Timeout;
            finished = true;
            loop.quit();
        }
    });
    QObject::connect(&socket, &QTcpSocket::connected, &loop, check);
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        if (restartOnData)
            timer.start(timeoutMs);
        check();
    });
    const auto closed = [&] {
        check();
        if (!finished) {
            outcome = Wait::Closed;
            finished = true;
            loop.quit();
        }
    };
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, closed);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, closed);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

// Incremental reader of one HTTP/1.1 response.
struct ResponseReader {
    QByteArray buffer;
    bool headerDone = false;
    int status = 0;
    QByteArray reason;
    qint64 contentLength = -1;
    bool chunked = false;
    bool closeAfter = false;
    qsizetype bodyStart = 0;
    QByteArray body;
    bool complete = false;
    QString error;   // protocol fault

    void finishAtEof() { parse(true); }

    // Reads what the socket has; a body of known length goes straight into its final buffer
    // (answers of many megabytes are not copied from buffer to buffer). Returns bytes read.
    qint64 readFrom(QTcpSocket& s)
    {
        if (complete || !error.isEmpty())
            return 0;
        if (headerDone && !chunked && contentLength >= 0) {
            const qint64 have = body.size();
            const qint64 want = std::min<qint64>(s.bytesAvailable(), contentLength - have);
            if (want <= 0)
                return 0;
            body.resize(have + want);
            const qint64 got = s.read(body.data() + have, want);
            body.resize(have + std::max<qint64>(got, 0));
            if (body.size() == contentLength)
                complete = true;
            return std::max<qint64>(got, 0);
        }
        const QByteArray bytes = s.readAll();
        buffer += bytes;
        parse(false);
        if (headerDone && !chunked && contentLength >= 0 && !complete) {
            // The bytes after the header start the body.
            body = buffer.mid(bodyStart);
            body.reserve(contentLength);
            buffer.clear();
            bodyStart = 0;
            if (body.size() >= contentLength) {
                body.truncate(contentLength);
                complete = true;
            }
        }
        return bytes.size();
    }

    void parse(bool eof)
    {
        if (!headerDone) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer.size() > kMaxHeaderBytes)
                    error = QStringLiteral("cabeçalho HTTP grande demais");
                return;
            }
            if (!parseHeader(QByteArrayView(buffer).first(end)))
                return;
            headerDone = true;
            bodyStart = end + 4;
        }
        if (chunked) {
            parseChunks();
        } else if (contentLength >= 0) {
            if (buffer.size() - bodyStart >= contentLength) {
                body = buffer.mid(bodyStart, contentLength);
                buffer.clear();
                complete = true;
            }
        } else if (eof) {
            body = buffer.mid(bodyStart);
            buffer.clear();
            complete = true;
        }
    }

    bool parseHeader(QByteArrayView bytes)
    {
        const HttpHead head = readHttpHead(bytes);
        const QList<QByteArray>& parts = head.start;
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.")) {
            error = QStringLiteral("a resposta não é HTTP");
            return false;
        }
        bool ok = false;
        status = parts[1].toInt(&ok);
        if (!ok) {
            error = QStringLiteral("código de estado HTTP inválido");
            return false;
        }
        reason = head.startLine.mid(parts[0].size() + parts[1].size() + 2);
        if (head.badContentLength) {
            error = QStringLiteral("Content-Length inválido");
            return false;
        }
        closeAfter = head.closes(parts[0]);
        chunked = head.transferEncoding.contains("chunked");
        contentLength = chunked ? -1 : head.contentLength;
        return true;
    }

    void parseChunks()
    {
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", bodyStart);
            if (lineEnd < 0)
                return;
            QByteArray sizeText = buffer.mid(bodyStart, lineEnd - bodyStart);
            const qsizetype semi = sizeText.indexOf(';');
            if (semi >= 0)
                sizeText.truncate(semi);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                error = QStringLiteral("bloco HTTP inválido");
                return;
            }
            if (size == 0) {
                // Trailers end with an empty line.
                if (buffer.indexOf("\r\n\r\n", lineEnd) < 0 && buffer.mid(lineEnd, 4) != "\r\n\r\n")
                    return;
                buffer.clear();
                complete = true;
                return;
            }
            if (buffer.size() < lineEnd + 2 + size + 2)
                return;
            body.append(buffer.constData() + lineEnd + 2, size);
            bodyStart = lineEnd + 2 + size + 2;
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
    case 413: return QStringLiteral("a requisição excede o tamanho máximo aceito pelo servidor");
    case 500: return QStringLiteral("erro interno do servidor");
    case 503: return QStringLiteral("servidor indisponível ou encerrando");
    default: return QString::fromLatin1(reason);
    }
}

} // namespace

HttpTransport::HttpTransport() = default;

HttpTransport::~HttpTransport() { dropConnection(); }

void HttpTransport::dropConnection()
{
    if (!socket_)
        return;
    if (socket_->thread() == QThread::currentThread()) {
        socket_->abort();
        socket_.reset();
    } else {
        socket_.release()->deleteLater();
    }
}

void HttpTransport::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    dropConnection();
    socket_ = std::make_unique<QTcpSocket>();
    socket_->setReadBufferSize(0);
    host_ = host;
    port_ = port;
    socket_->connectToHost(host, port);
    QTcpSocket& s = *socket_;
    const Wait w = waitFor(s, timeoutMs, false, [&] { return s.state() == QAbstractSocket::ConnectedState; });
    if (w == Wait::Done) {
        s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return;
    }
    const QAbstractSocket::SocketError err = s.error();
    const QString where = endpointText(host, port);
    dropConnection();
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
    head += endpointText(host, port).toUtf8();
    head += "\r\nContent-Type: application/json\r\nAccept: application/json\r\nContent-Length: ";
    head += QByteArray::number(body.size());
    if (!bearerToken.isEmpty()) {
        head += "\r\nAuthorization: Bearer ";
        head += bearerToken.toLatin1();
    }
    head += "\r\nConnection: keep-alive\r\n\r\n";

    const QString where = endpointText(host, port);
    for (int attempt = 0;; ++attempt) {
        const bool reused = socket_ && socket_->thread() == QThread::currentThread() && host_ == host
                            && port_ == port && socket_->state() == QAbstractSocket::ConnectedState;
        if (!reused)
            connectTo(host, port, connectTimeoutMs);
        QTcpSocket& s = *socket_;

        s.write(head);
        s.write(body);

        ResponseReader reader;
        bool anyByte = false;
        const Wait w = waitFor(s, readTimeoutMs, true, [&] {
            while (reader.readFrom(s) > 0)
                anyByte = true;
            return reader.complete || !reader.error.isEmpty();
        });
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
            dropConnection();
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
        if (reader.closeAfter)
            dropConnection();
        if (reader.status != 200) {
            throw fail(QStringLiteral("O servidor de aplicação %1 respondeu com erro HTTP %2: %3.")
                           .arg(where)
                           .arg(reader.status)
                           .arg(httpStatusText(reader.status, reader.reason)));
        }
        return std::move(reader.body);
    }
}

std::shared_ptr<Transport> makeHttpTransport() { return std::make_shared<HttpTransport>(); }

} // namespace zrpc

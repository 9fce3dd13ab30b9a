#include "core/HttpServer.h"

#include "rpc/Dispatcher.h"
#include "rpc/HttpHead.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace zel::server {

namespace {

// The client's address as one text per host: an IPv4 client on a dual-stack socket reads as
// plain IPv4.
QString clientAddress(const QTcpSocket& socket)
{
    const QHostAddress a = socket.peerAddress();
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

constexpr qsizetype kMaxHeaderBytes = 32 * 1024;
constexpr int kIdleMs = 120 * 1000;
constexpr size_t kMaxConnections = 1024;

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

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

QByteArray errorBody(int code, const QString& message) { return zrpc::Dispatcher::errorResponse({}, code, message); }

} // namespace

struct HttpServer::Connection {
    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    QTimer* idle = nullptr;
    QByteArray buffer;
    bool busy = false;         // a request is with the workers
    bool closeAfter = false;   // close once the current answer is written
    bool closing = false;
    qint64 discard = 0;        // body bytes of a refused request still to be read and thrown away
    qint64 reserved = 0;       // bytes of the current request counted in inFlight_
};

HttpServer::HttpServer(WorkerPool& pool, const Config& config, QObject* parent)
    : QObject(parent), pool_(pool), config_(config)
{
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer()
{
    for (auto& [id, c] : connections_) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
}

bool HttpServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!server_.listen(address, port)) {
        if (error)
            *error = server_.errorString();
        return false;
    }
    return true;
}

void HttpServer::accept()
{
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        if (shuttingDown_ || connections_.size() >= kMaxConnections) {
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->socket = s;
        s->setParent(this);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        c->idle = new QTimer(s);
        c->idle->setSingleShot(true);
        const quint64 id = c->id;
        connect(c->idle, &QTimer::timeout, this, [this, id] {
            auto it = connections_.find(id);
            if (it != connections_.end() && !it->second->busy)
                drop(id);
        });
        connect(s, &QTcpSocket::readyRead, this, [this, id] {
            auto it = connections_.find(id);
            if (it != connections_.end())
                readFrom(*it->second);
        });
        // Queued: disconnectFromHost may report the close at once, while the connection is still in use.
        connect(s, &QTcpSocket::disconnected, this, [this, id] { drop(id); }, Qt::QueuedConnection);
        c->idle->start(kIdleMs);
        connections_.emplace(id, std::move(c));
    }
}

void HttpServer::drop(quint64 id)
{
    auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    QTcpSocket* s = it->second->socket;
    inFlight_ -= it->second->reserved;
    connections_.erase(it);
    s->disconnect(this);
    if (s->state() != QAbstractSocket::UnconnectedState)
        s->abort();
    s->deleteLater();
    checkShutdownDone();
}

void HttpServer::readFrom(Connection& c)
{
    if (c.discard > 0) {
        // Reading the refused body to its end lets the client see the answer instead of a reset.
        c.discard -= c.socket->readAll().size();
        if (c.discard <= 0)
            c.socket->disconnectFromHost();
        return;
    }
    c.buffer += c.socket->readAll();
    c.idle->start(kIdleMs);
    if (!c.busy && !c.closing)
        parse(c);
}

void HttpServer::respond(Connection& c, int status, const QByteArray& body, bool close)
{
    QByteArray head = "HTTP/1.1 ";
    head += QByteArray::number(status);
    head += ' ';
    head += reasonPhrase(status);
    head += "\r\nContent-Type: application/json\r\nContent-Length: ";
    head += QByteArray::number(body.size());
    head += close || status >= 400 ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n";
    c.socket->write(head);
    c.socket->write(body);
    if (close) {
        c.closing = true;
        c.buffer.clear();
        c.socket->disconnectFromHost();   // after the answer has been written
    }
}

void HttpServer::parse(Connection& c)
{
    const qsizetype headEnd = c.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (c.buffer.size() > kMaxHeaderBytes)
            respond(c, 431, errorBody(zrpc::faultcode::InvalidRequest, QStringLiteral("Cabeçalho HTTP grande demais.")),
                    true);
        return;
    }
    if (headEnd > kMaxHeaderBytes) {
        respond(c, 431, errorBody(zrpc::faultcode::InvalidRequest, QStringLiteral("Cabeçalho HTTP grande demais.")), true);
        return;
    }

    const zrpc::HttpHead head = zrpc::readHttpHead(QByteArrayView(c.buffer).first(headEnd));
    const QList<QByteArray>& requestLine = head.start;
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        respond(c, 400, errorBody(zrpc::faultcode::InvalidRequest, QStringLiteral("Requisição HTTP inválida.")), true);
        return;
    }
    if (head.badContentLength) {
        respond(c, 400, errorBody(zrpc::faultcode::InvalidRequest, QStringLiteral("Content-Length inválido.")), true);
        return;
    }
    const QByteArray& method = requestLine[0];
    const QByteArray& path = requestLine[1];
    const bool close = head.closes(requestLine[2]);
    const qint64 length = head.contentLength;
    const bool chunked = !head.transferEncoding.isEmpty() && head.transferEncoding != "identity";
    const bool expectContinue = head.field("expect").toLower() == "100-continue";
    QString token;
    const QByteArray authorization = head.field("authorization");
    if (authorization.size() > 7 && authorization.left(7).toLower() == "bearer ")
        token = QString::fromLatin1(authorization.mid(7).trimmed());

    if (method == "GET" && path == "/health") {
        c.buffer.remove(0, headEnd + 4);
        respond(c, 200, QByteArrayLiteral("{\"status\":\"ok\"}"), close || shuttingDown_);
        if (!c.closing && !c.buffer.isEmpty())
            parse(c);
        return;
    }
    if (method != "POST") {
        respond(c, 405, errorBody(zrpc::faultcode::InvalidRequest, QStringLiteral("Use POST /rpc/<serviço>.")), true);
        return;
    }
    if (!path.startsWith("/rpc/") || !validServiceName(QByteArrayView(path).sliced(5))) {
        respond(c, 404, errorBody(zrpc::faultcode::MethodNotFound, QStringLiteral("Serviço não encontrado.")), true);
        return;
    }
    if (chunked) {
        respond(c, 501, errorBody(zrpc::faultcode::InvalidRequest,
                                  QStringLiteral("Corpo em blocos não é aceito; envie Content-Length.")),
                true);
        return;
    }
    if (length < 0) {
        respond(c, 411, errorBody(zrpc::faultcode::InvalidRequest, QStringLiteral("Falta Content-Length.")), true);
        return;
    }
    if (length > config_.maxRequestBytes) {
        const qint64 unread = length - (c.buffer.size() - (headEnd + 4));
        const QByteArray body = errorBody(zrpc::faultcode::InvalidRequest,
                                          QStringLiteral("A requisição tem %1 bytes; o servidor aceita até %2.")
                                              .arg(length)
                                              .arg(config_.maxRequestBytes));
        if (expectContinue || unread <= 0 || unread > 4 * config_.maxRequestBytes + (64ll << 20)) {
            respond(c, 413, body, true);
            return;
        }
        // Read the refused body to its end and drop it, so the client gets the answer rather
        // than a reset; then close.
        respond(c, 413, body, false);
        c.closing = true;
        c.buffer.clear();
        c.discard = unread;
        return;
    }
    if (c.reserved == 0 && length > 0) {
        // All connections together hold at most this much request text, whatever each may send.
        const qint64 budget = std::max<qint64>(1ll << 30, 2 * config_.maxRequestBytes);
        if (inFlight_ + length > budget) {
            respond(c, 503, errorBody(zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente.")),
                    true);
            return;
        }
        c.reserved = length;
        inFlight_ += length;
    }
    const qsizetype bodyStart = headEnd + 4;
    if (c.buffer.size() - bodyStart < length) {
        if (expectContinue && c.buffer.size() == bodyStart) {
            c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        c.buffer.reserve(bodyStart + length);
        return;   // wait for the rest of the body
    }
    if (shuttingDown_) {
        respond(c, 503, errorBody(zrpc::faultcode::Internal, QStringLiteral("O servidor está encerrando.")), true);
        return;
    }

    Job job;
    job.serverName = QString::fromLatin1(path.mid(5));
    job.body = c.buffer.mid(bodyStart, length);
    job.bearerToken = token;
    job.peerAddress = clientAddress(*c.socket);
    c.buffer.remove(0, bodyStart + length);
    c.closeAfter = close;
    c.busy = true;
    const quint64 id = c.id;
    QPointer<HttpServer> self(this);
    job.done = [self, id](QByteArray response) {
        // Back on the main thread, where the socket lives.
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, response = std::move(response)]() mutable {
                if (self)
                    self->complete(id, std::move(response));
            },
            Qt::QueuedConnection);
    };
    if (!pool_.submit(std::move(job))) {
        c.busy = false;
        respond(c, 503, errorBody(zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente.")), true);
    }
}

void HttpServer::complete(quint64 id, QByteArray response)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        checkShutdownDone();
        return;
    }
    Connection& c = *it->second;
    c.busy = false;
    inFlight_ -= c.reserved;
    c.reserved = 0;
    const bool close = c.closeAfter || shuttingDown_;
    if (response.isEmpty())
        respond(c, 204, QByteArray(), close);
    else
        respond(c, 200, response, close);
    c.idle->start(kIdleMs);
    if (!c.closing && !c.buffer.isEmpty())
        parse(c);
    checkShutdownDone();
}

void HttpServer::shutdown(int graceMs, std::function<void()> finished)
{
    shuttingDown_ = true;
    finished_ = std::move(finished);
    server_.close();
    std::vector<Connection*> idle;
    for (auto& [id, c] : connections_)
        if (!c->busy)
            idle.push_back(c.get());
    for (Connection* c : idle) {
        c->closing = true;
        c->socket->disconnectFromHost();
    }
    QTimer::singleShot(graceMs, this, [this] {
        if (finished_) {
            auto f = std::move(finished_);
            finished_ = nullptr;
            f();
        }
    });
    checkShutdownDone();
}

void HttpServer::checkShutdownDone()
{
    if (!shuttingDown_ || !finished_)
        return;
    for (auto& [id, c] : connections_)
        if (c->busy)
            return;
    // Every answer is written or being flushed by disconnectFromHost.
    auto f = std::move(finished_);
    finished_ = nullptr;
    QTimer::singleShot(0, this, [f] { f(); });
}

} // namespace zel::server

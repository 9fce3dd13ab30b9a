#include "core/HttpServer.h"

#include "core/Log.h"
#include "core/Metrics.h"
#include "rpc/Dispatcher.h"
#include "service/Sessions.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace zel::server {

namespace {

// Qt reads at most this much of a connection ahead of us; the rest waits in the kernel.
constexpr qint64 kReadChunk = 256 * 1024;
// Requests one connection may have answered in a row before the others get their turn.
constexpr int kMaxPerTurn = 64;
// A body larger than this is read only once its session has been found valid.
constexpr qint64 kCheckSessionFirstBytes = 64 * 1024;

// The client's address as one text per host: an IPv4 client on a dual-stack socket reads as
// plain IPv4.
QString clientAddress(const QTcpSocket& socket)
{
    const QHostAddress a = socket.peerAddress();
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

QByteArray errorBody(int code, const QString& message) { return zrpc::Dispatcher::errorResponse({}, code, message); }

// The method of a call as its client wrote it (near the start), for the stop log only.
QString peekMethod(QByteArrayView body)
{
    const QByteArrayView head = body.first(std::min<qsizetype>(body.size(), 512));
    const qsizetype at = head.indexOf("\"method\":\"");
    if (at < 0)
        return QStringLiteral("?");
    const qsizetype from = at + 10;
    const qsizetype end = head.indexOf('"', from);
    return logText(QString::fromUtf8(head.sliced(from, (end < 0 ? head.size() : end) - from)).left(60));
}

} // namespace

struct HttpServer::Connection {
    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    QByteArray buffer;          // bytes read and not yet used, from offset on
    qsizetype offset = 0;
    Request request;            // the head of the request whose body is arriving
    bool continued = false;     // 100 Continue sent for it
    bool checking = false;      // its session is being checked before the body is read
    bool sessionChecked = false;
    Wait wait = Wait::Idle;
    qint64 deadline = 0;        // on clock_
    qint64 jobBytes = 0;        // the body with the workers
    qint64 held = 0;            // what this connection counts in inFlight_
    bool busy = false;
    bool closing = false;
    bool lingering = false;     // answer written, our side shut: reading and dropping until the peer closes
    bool scheduled = false;     // a turn of process() is queued
    QString call;               // "service/method" of the running or last call, for the stop log
};

HttpServer::HttpServer(WorkerPool& pool, const Config& config, const HttpLimits& limits, Metrics* metrics,
                       QObject* parent)
    : QObject(parent), pool_(pool), config_(config), limits_(limits), metrics_(metrics)
{
    rules_.maxBodyBytes = config_.maxRequestBytes;
    rules_.maxUnauthenticatedBodyBytes = std::min<qint64>(rules_.maxUnauthenticatedBodyBytes, config_.maxRequestBytes);
    rules_.sessionService = kSessionObject;
    clock_.start();
    const int shortest = std::min({limits_.headTimeoutMs, limits_.idleTimeoutMs, limits_.stopGraceMs});
    sweeper_.setInterval(std::clamp(shortest / 10, 10, 500));
    connect(&sweeper_, &QTimer::timeout, this, &HttpServer::sweep);
}

HttpServer::~HttpServer()
{
    for (auto& [id, c] : connections_) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
}

QHostAddress HttpServer::address() const { return server_ ? server_->serverAddress() : QHostAddress(); }
quint16 HttpServer::port() const { return server_ ? server_->serverPort() : 0; }

bool HttpServer::listen(const QHostAddress& address, quint16 port, const TlsFiles& tls, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (tls.enabled()) {
        if (!QSslSocket::supportsSsl())
            return fail(QStringLiteral("TLS indisponível nesta máquina (biblioteca OpenSSL não encontrada)."));
        QFile certFile(tls.certificate), keyFile(tls.key);
        if (!certFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("não foi possível ler o certificado %1.").arg(tls.certificate));
        if (!keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("não foi possível ler a chave %1.").arg(tls.key));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        if (chain.isEmpty())
            return fail(QStringLiteral("o arquivo %1 não contém um certificado PEM.").arg(tls.certificate));
        const QByteArray keyPem = keyFile.readAll();
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (key.isNull())
            return fail(QStringLiteral("o arquivo %1 não contém uma chave PEM (RSA ou EC) sem senha.").arg(tls.key));
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(chain.first());
        if (chain.size() > 1)
            conf.setLocalCertificateChain(chain);
        conf.setPrivateKey(key);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);   // clients sign on with a password, not a certificate
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(conf);
        ssl->setHandshakeTimeout(limits_.headTimeoutMs);
        server_ = std::move(ssl);
        tls_ = true;
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    rules_.loopback = address.isLoopback();
    if (!server_->listen(address, port))
        return fail(server_->errorString());
    sweeper_.start();
    return true;
}

HttpServer::Connection* HttpServer::find(quint64 id)
{
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

void HttpServer::accept()
{
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        if (connections_.size() >= size_t(limits_.maxConnections) && !evictOne()) {
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->socket = s;
        s->setParent(this);
        s->setReadBufferSize(kReadChunk);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const quint64 id = c->id;
        connect(s, &QTcpSocket::readyRead, this, [this, id] {
            if (Connection* c = find(id))
                pump(*c);
        });
        connect(s, &QTcpSocket::bytesWritten, this, [this, id] {
            if (Connection* c = find(id); c && c->socket->bytesToWrite() == 0) {
                if (c->closing)
                    flushed(*c);
                else
                    pump(*c);   // it may have waited for its answers to be taken
            }
        });
        if (auto* ssl = qobject_cast<QSslSocket*>(s))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this, id] {
                if (Connection* c = find(id); c && c->closing && c->socket->bytesToWrite() == 0)
                    flushed(*c);
            });
        // Queued: a close may be reported at once, while the connection is still in use.
        connect(s, &QTcpSocket::disconnected, this, [this, id] { drop(id); }, Qt::QueuedConnection);
        setWait(*c, Wait::Idle, now() + limits_.idleTimeoutMs);
        connections_.emplace(id, std::move(c));
        if (s->bytesAvailable() > 0)
            pump(*connections_[id]);
    }
}

// When every slot is taken: first a kept-alive connection with nothing to do, then the
// one whose head has been trickling in the longest. Calls in progress are never dropped.
bool HttpServer::evictOne()
{
    Connection* idle = nullptr;
    Connection* slow = nullptr;
    for (auto& [id, c] : connections_) {
        if (c->wait == Wait::Idle && c->socket->bytesToWrite() == 0) {
            if (!idle || c->deadline < idle->deadline)
                idle = c.get();
        } else if (c->wait == Wait::Head || (c->wait == Wait::Closing && c->lingering)) {
            if (!slow || c->deadline < slow->deadline)
                slow = c.get();
        }
    }
    Connection* victim = idle ? idle : slow;
    if (!victim)
        return false;
    drop(victim->id);
    return true;
}

void HttpServer::setWait(Connection& c, Wait wait, qint64 deadlineMs)
{
    c.wait = wait;
    c.deadline = deadlineMs;
}

void HttpServer::account(Connection& c)
{
    const qint64 held = c.buffer.size() + c.jobBytes;
    inFlight_ += held - c.held;
    c.held = held;
}

void HttpServer::pump(Connection& c)
{
    if (c.closing) {
        // Whatever still comes is dropped, so the close does not reset the answer.
        if (c.lingering)
            c.socket->skip(c.socket->bytesAvailable());
        return;
    }
    if (c.busy || c.socket->bytesToWrite() > limits_.maxUnsentBytes)
        return;   // left in the socket (at most kReadChunk) and in the kernel
    const qint64 available = c.socket->bytesAvailable();
    if (available > 0) {
        // All connections together hold at most this much request text: what has arrived counts.
        const qint64 budget = std::max<qint64>(1ll << 30, 2 * config_.maxRequestBytes);
        if (inFlight_ + available > budget) {
            refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente."));
            return;
        }
        if (c.offset > 0 && c.offset >= c.buffer.size() / 2) {
            c.buffer.remove(0, c.offset);
            c.offset = 0;
        }
        const qsizetype had = c.buffer.size();
        c.buffer.resize(had + available);
        const qint64 got = c.socket->read(c.buffer.data() + had, available);
        c.buffer.resize(had + std::max<qint64>(got, 0));
        account(c);
    }
    process(c);
}

void HttpServer::process(Connection& c)
{
    for (int answered = 0;; ++answered) {
        if (c.busy || c.closing || c.socket->bytesToWrite() > limits_.maxUnsentBytes)
            return;
        if (answered == kMaxPerTurn) {
            // Pipelined requests: the next ones wait for a later turn of the event loop.
            if (!c.scheduled) {
                c.scheduled = true;
                const quint64 id = c.id;
                QTimer::singleShot(0, this, [this, id] {
                    if (Connection* c = find(id)) {
                        c->scheduled = false;
                        pump(*c);
                    }
                });
            }
            return;
        }
        const QByteArrayView pending = QByteArrayView(c.buffer).sliced(c.offset);
        if (pending.isEmpty()) {
            c.buffer.clear();
            c.offset = 0;
            account(c);
            if (c.wait != Wait::Idle)
                setWait(c, Wait::Idle, now() + limits_.idleTimeoutMs);
            return;
        }
        if (c.request.status != RequestStatus::Call) {
            const Request r = parseRequest(pending, rules_);
            switch (r.status) {
            case RequestStatus::Incomplete:
                if (c.wait != Wait::Head)   // the clock runs from the first byte, whatever trickles in after
                    setWait(c, Wait::Head, now() + limits_.headTimeoutMs);
                return;
            case RequestStatus::Refused:
                if (metrics_)
                    metrics_->countRefusal(r.httpStatus);
                refuse(c, r.httpStatus, r.faultCode, r.text);
                return;
            case RequestStatus::Health:
                c.offset += r.headBytes;
                if (shuttingDown_)
                    respond(c, 503, errorBody(zrpc::faultcode::Internal, QStringLiteral("O servidor está encerrando.")),
                            true);
                else
                    respond(c, 200, QByteArrayLiteral("{\"status\":\"ok\"}"), r.close);
                continue;
            case RequestStatus::Metrics:
                c.offset += r.headBytes;
                c.request = r;
                submit(c);
                return;
            case RequestStatus::Call:
                c.request = r;
                c.continued = false;
                c.sessionChecked = false;
                // The body arrives at a minimum rate, on top of the time a head has.
                setWait(c, Wait::Body,
                        now() + limits_.headTimeoutMs + r.bodyBytes * 1000 / std::max<qint64>(1, limits_.minBodyBytesPerSecond));
                break;
            }
        }
        const Request& r = c.request;
        if (!c.sessionChecked && !r.token.isEmpty() && r.service != rules_.sessionService
            && r.bodyBytes > kCheckSessionFirstBytes && pending.size() < r.headBytes + r.bodyBytes) {
            // Nothing of a large body is taken before its token is known to be good.
            checkSession(c);
            return;
        }
        if (pending.size() < r.headBytes + r.bodyBytes) {
            if (r.expectContinue && !c.continued && pending.size() == r.headBytes) {
                c.continued = true;
                c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;   // the rest of the body is on its way
        }
        if (shuttingDown_) {
            refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("O servidor está encerrando."));
            return;
        }
        submit(c);
        return;
    }
}

// What a worker calls with its answer: back on the main thread, where the socket lives.
std::function<void(QByteArray)> HttpServer::completionFor(quint64 id)
{
    QPointer<HttpServer> self(this);
    return [self, id](QByteArray response) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, response = std::move(response)]() mutable {
                if (self)
                    self->complete(id, std::move(response));
            },
            Qt::QueuedConnection);
    };
}

void HttpServer::checkSession(Connection& c)
{
    Job job;
    job.done = completionFor(c.id);
    job.task = [token = c.request.token](QSqlDatabase& db) {
        try {
            authenticate(db, token);
            return QByteArray();
        } catch (const zrpc::Fault& f) {
            return errorBody(f.code(), f.message());
        }
    };
    c.busy = true;
    c.checking = true;
    setWait(c, Wait::Busy, 0);
    if (!pool_.submit(std::move(job))) {
        c.busy = false;
        c.checking = false;
        refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente."));
    }
}

void HttpServer::submit(Connection& c)
{
    Job job;
    job.done = completionFor(c.id);
    if (c.request.status == RequestStatus::Metrics) {
        Metrics* metrics = metrics_;
        job.task = [metrics](QSqlDatabase& db) {
            const int sessions = countOpenSessions(db);
            return metrics ? metrics->render(sessions) : QByteArray();
        };
        c.call = QStringLiteral("/metrics");
    } else {
        const qsizetype from = c.offset + c.request.headBytes;
        if (c.offset == 0 && from + c.request.bodyBytes == c.buffer.size()) {
            // The usual case, one request in the buffer: the body keeps the buffer's memory.
            job.body = std::move(c.buffer);
            job.body.remove(0, from);
            c.buffer = QByteArray();
            c.offset = 0;
        } else {
            job.body = c.buffer.mid(from, c.request.bodyBytes);
            c.offset = from + c.request.bodyBytes;
        }
        job.serverName = c.request.service;
        job.bearerToken = c.request.token;
        job.peerAddress = clientAddress(*c.socket);
        c.jobBytes = job.body.size();
        c.call = c.request.service + QLatin1Char('/') + peekMethod(job.body);
    }
    c.busy = true;
    setWait(c, Wait::Busy, 0);
    account(c);
    if (!pool_.submit(std::move(job))) {
        c.busy = false;
        c.jobBytes = 0;
        account(c);
        refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente."));
    }
}

void HttpServer::complete(quint64 id, QByteArray response)
{
    Connection* found = find(id);
    if (!found) {
        checkShutdownDone();
        return;
    }
    Connection& c = *found;
    if (c.checking) {
        c.checking = false;
        c.busy = false;
        if (!response.isEmpty()) {
            if (metrics_)
                metrics_->countRefusal(401);
            respond(c, 401, response, true);
        } else {
            c.sessionChecked = true;
            const Request& r = c.request;
            setWait(c, Wait::Body,
                    now() + limits_.headTimeoutMs + r.bodyBytes * 1000 / std::max<qint64>(1, limits_.minBodyBytesPerSecond));
            pump(c);
        }
        checkShutdownDone();
        return;
    }
    const bool metrics = c.request.status == RequestStatus::Metrics;
    const bool close = c.request.close || shuttingDown_;
    c.busy = false;
    c.jobBytes = 0;
    c.request = Request();
    account(c);
    setWait(c, Wait::Idle, now() + limits_.idleTimeoutMs);
    if (metrics) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: ";
        head += QByteArray::number(response.size());
        head += close ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n";
        c.socket->write(head);
        c.socket->write(response);
        if (close)
            beginClose(c);
    } else if (response.isEmpty()) {
        respond(c, 204, QByteArray(), close);
    } else {
        respond(c, 200, response, close);
    }
    pump(c);
    checkShutdownDone();
}

void HttpServer::respond(Connection& c, int status, const QByteArray& body, bool close)
{
    close = close || status >= 400;
    QByteArray head;
    head.reserve(128);
    head += "HTTP/1.1 ";
    head += QByteArray::number(status);
    head += ' ';
    head += reasonPhrase(status);
    head += "\r\nContent-Type: application/json\r\nContent-Length: ";
    head += QByteArray::number(body.size());
    head += close ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n";
    c.socket->write(head);
    c.socket->write(body);
    if (close)
        beginClose(c);
}

void HttpServer::refuse(Connection& c, int status, int code, const QString& text)
{
    respond(c, status, errorBody(code, text), true);
}

// The answer goes out first; then our side of the connection is shut and what the client
// still sends is read and dropped until it closes (a close with unread input would reset the
// connection and could destroy the answer on its way).
void HttpServer::beginClose(Connection& c)
{
    if (c.closing)
        return;
    c.closing = true;
    c.buffer.clear();
    c.offset = 0;
    c.request = Request();
    account(c);
    setWait(c, Wait::Closing, now() + std::max(limits_.headTimeoutMs, 1000));
    if (c.socket->bytesToWrite() == 0)
        flushed(c);
}

void HttpServer::flushed(Connection& c)
{
    if (c.lingering)
        return;
    c.lingering = true;
    if (tls_) {
        c.socket->disconnectFromHost();   // close_notify after the last record
        return;
    }
    c.socket->flush();
    ::shutdown(int(c.socket->socketDescriptor()), SHUT_WR);
    c.socket->skip(c.socket->bytesAvailable());
    checkShutdownDone();
}

void HttpServer::sweep()
{
    checkShutdownDone();
    const qint64 t = now();
    std::vector<quint64> expired;
    for (auto& [id, c] : connections_)
        if (c->wait != Wait::Busy && c->deadline <= t)
            expired.push_back(id);
    for (quint64 id : expired) {
        Connection* c = find(id);
        if (!c)
            continue;
        switch (c->wait) {
        case Wait::Head:
            refuse(*c, 408, zrpc::faultcode::InvalidRequest,
                   QStringLiteral("O cabeçalho da requisição não chegou a tempo."));
            break;
        case Wait::Body:
            refuse(*c, 408, zrpc::faultcode::InvalidRequest, QStringLiteral("O corpo da requisição chegou devagar demais."));
            break;
        case Wait::Idle:
        case Wait::Closing:
            drop(id);
            break;
        case Wait::Busy:
            break;
        }
    }
}

void HttpServer::drop(quint64 id)
{
    auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    QTcpSocket* s = it->second->socket;
    inFlight_ -= it->second->held;
    // A call still running finds no connection when it is done and its answer is dropped.
    connections_.erase(it);
    s->disconnect(this);
    if (s->state() != QAbstractSocket::UnconnectedState)
        s->abort();
    s->deleteLater();
    checkShutdownDone();
}

void HttpServer::shutdown(std::function<void(bool)> finished)
{
    shuttingDown_ = true;
    finished_ = std::move(finished);
    // Kept-alive connections close once their answers are out; the others finish what they started.
    std::vector<Connection*> idle;
    for (auto& [id, c] : connections_)
        if (c->wait == Wait::Idle)
            idle.push_back(c.get());
    for (Connection* c : idle)
        beginClose(*c);
    QTimer::singleShot(limits_.stopGraceMs, this, [this] {
        if (!finished_)
            return;
        QStringList left;
        for (auto& [id, c] : connections_) {
            if (c->busy)
                left << QStringLiteral("%1 (em execução)").arg(c->call);
            else if (!c->lingering && c->socket->bytesToWrite() > 0)
                left << QStringLiteral("%1 (resposta não entregue, %2 bytes)").arg(c->call).arg(c->socket->bytesToWrite());
        }
        logLine(QStringLiteral("stop: grace of %1 ms over; calls left: %2")
                    .arg(limits_.stopGraceMs)
                    .arg(left.isEmpty() ? QStringLiteral("-") : left.join(QStringLiteral(", "))));
        finishShutdown(left.isEmpty());
    });
    checkShutdownDone();
}

// Whether a call runs on the connection or its answer has not reached the client yet (the
// kernel's send queue counts: the process must not leave before it has gone out).
bool HttpServer::delivering(Connection& c) const
{
    if (c.busy || (!c.lingering && c.socket->bytesToWrite() > 0))
        return true;
    if (!c.lingering || c.socket->state() == QAbstractSocket::UnconnectedState)
        return false;
    if (auto* ssl = qobject_cast<QSslSocket*>(c.socket); ssl && (ssl->bytesToWrite() > 0 || ssl->encryptedBytesToWrite() > 0))
        return true;
    int unsent = 0;
    return ::ioctl(int(c.socket->socketDescriptor()), SIOCOUTQ, &unsent) == 0 && unsent > 0;
}

void HttpServer::checkShutdownDone()
{
    if (!shuttingDown_ || !finished_)
        return;
    for (auto& [id, c] : connections_)
        if (delivering(*c))
            return;
    finishShutdown(true);
}

void HttpServer::finishShutdown(bool complete)
{
    auto f = std::move(finished_);
    finished_ = nullptr;
    if (server_)
        server_->close();
    QTimer::singleShot(0, this, [f, complete] { f(complete); });
}

} // namespace zel::server

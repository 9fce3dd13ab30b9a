#include "core/HttpServer.h"

#include "core/AnswerSpool.h"
#include "core/Log.h"
#include "core/Metrics.h"
#include "core/TlsConfig.h"
#include "db/DbLink.h"
#include "rpc/Dispatcher.h"
#include "service/ServiceContext.h"
#include "service/Sessions.h"

#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::server {

namespace {

// Qt reads at most this much of a connection ahead of us; the rest waits in the kernel.
constexpr qint64 kReadChunk = 256 * 1024;
// What is handed to a socket at a time; the rest of an answer waits in the outbox.
constexpr qint64 kWriteAhead = 256 * 1024;
// Requests one connection may have answered in a row before the others get their turn.
constexpr int kMaxPerTurn = 64;
// A body larger than this is read only once its session has been found valid.
constexpr qint64 kCheckSessionFirstBytes = 64 * 1024;
// Answers at least this large may wait on disk instead of in memory.
constexpr qint64 kSpoolAtLeast = 1 << 20;
// A body that is not yet a call (no session checked: a sign-on, a small call) arrives within
// this after its head (or the head timeout, when shorter).
constexpr int kSmallBodyMs = 5000;

// An address as one text per host: an IPv4 client on a dual-stack socket reads as plain IPv4.
QString addressText(const QHostAddress& a)
{
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : a.toString();
}

} // namespace

// The client's address: the peer's, or behind the administrator's proxy the one its header
// names (a header from anyone else is not believed).
QString HttpServer::clientAddress(const QTcpSocket& socket, const QString& forwarded) const
{
    const QString peer = addressText(socket.peerAddress());
    if (forwarded.isEmpty() || limits_.trustedProxy.isEmpty() || peer != limits_.trustedProxy)
        return peer;
    const QHostAddress named(forwarded);
    return named.isNull() ? peer : addressText(named);
}

namespace {

QByteArray errorBody(int code, const QString& message) { return zrpc::Dispatcher::errorResponse({}, code, message); }

// The method of a call, for the stop log only: read as the dispatcher reads it, from the
// start of the body (the method comes before a large params in every client we have).
QString peekMethod(QByteArrayView body)
{
    const std::optional<QString> method = zrpc::methodOf(body.first(std::min<qsizetype>(body.size(), 64 * 1024)));
    return method ? logText(method->left(60)) : QStringLiteral("?");
}

QByteArray responseHead(int status, qint64 length, bool close, const char* contentType = "application/json")
{
    QByteArray head;
    head.reserve(128);
    head += "HTTP/1.1 ";
    head += QByteArray::number(status);
    head += ' ';
    head += reasonPhrase(status);
    head += "\r\nContent-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    head += QByteArray::number(length);
    head += close ? "\r\nConnection: close\r\n\r\n" : "\r\nConnection: keep-alive\r\n\r\n";
    return head;
}

// Accepts the descriptors itself, so a TLS connection is ours (a slot, a deadline, evictable)
// from its first byte instead of waiting inside the listener through its handshake. A plain
// connection keeps a second descriptor, to answer a client that has closed its sending side.
class Listener : public QTcpServer {
public:
    std::shared_ptr<QSslConfiguration> tls;

protected:
    void incomingConnection(qintptr fd) override
    {
        QTcpSocket* s = nullptr;
        if (tls) {
            auto* ssl = new QSslSocket;
            ssl->setSslConfiguration(*tls);
            s = ssl;
        } else {
            s = new QTcpSocket;
        }
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            ::close(int(fd));
            return;
        }
        if (!tls)
            s->setProperty("spareFd", ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0));
        addPendingConnection(s);
    }
};

} // namespace

// A part of what waits to be sent: bytes in memory, or an answer on disk.
struct Piece {
    QByteArray bytes;
    std::shared_ptr<AnswerSpool> file;
    qint64 offset = 0;
    qint64 size() const { return file ? file->size() : bytes.size(); }
};

struct HttpServer::Answer {
    QByteArray bytes;
    std::shared_ptr<AnswerSpool> file;
    qint64 reserved = 0;   // what the worker counted in answerMemory_ for bytes
};

struct HttpServer::Connection {
    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    QString address;
    bool loopbackPeer = false;
    QByteArray buffer;          // bytes read and not yet used, from offset on
    qsizetype offset = 0;
    qsizetype scanned = 0;      // how far the parser has looked at a head still arriving
    Request request;            // the head of the request whose body is arriving
    std::unique_ptr<ChunkReader> chunks;   // its chunked body, decoded as it comes
    qint64 bodyReceived = 0;    // chunked: encoded bytes of the body taken so far
    bool continued = false;     // 100 Continue sent for it
    bool checking = false;      // its session is being checked before the body is read
    bool sessionChecked = false;
    QString operatorCode;       // the checked session's operator (its share of the budget)
    Wait wait = Wait::Idle;
    qint64 deadline = 0;        // on clock_
    qint64 since = 0;           // when the current wait began (eviction: oldest first)
    qint64 bodyStart = 0;
    qint64 lastByte = 0;        // when the last request byte arrived
    qint64 jobBytes = 0;        // the body with the workers
    qint64 held = 0;            // what this connection counts in inFlight_
    qint64 heldForOperator = 0; // what it counts in heldByOperator_, under heldOperator
    QString heldOperator;
    bool busy = false;
    bool closing = false;
    bool lingering = false;     // answer written, our side shut: reading and dropping until the peer closes
    bool scheduled = false;     // a turn of process() is queued
    std::deque<Piece> outbox;   // what waits to be sent, in order
    qint64 outboxBytes = 0;
    qint64 outboxMemory = 0;    // the in-memory pieces (counted in answerMemory_ and inFlight_)
    qint64 lastTaken = 0;       // when the client last took answer bytes
    int spareFd = -1;           // plain: a second descriptor of the socket
    bool halfClosed = false;    // the client closed its side: answers go out through spareFd
    bool feeding = false;       // feed() is handing the socket bytes
    std::unique_ptr<QSocketNotifier> writable;
    QString call;               // "service/method" of the running or last call, for the stop log
    std::shared_ptr<zsql::ReadCancel> cancel;   // of the running call
};

HttpServer::HttpServer(WorkerPool& pool, const Config& config, const HttpLimits& limits, Metrics* metrics,
                       QObject* parent)
    : QObject(parent), pool_(pool), config_(config), limits_(limits), metrics_(metrics)
{
    rules_.maxBodyBytes = config_.maxRequestBytes;
    rules_.maxUnauthenticatedBodyBytes = std::min<qint64>(rules_.maxUnauthenticatedBodyBytes, config_.maxRequestBytes);
    rules_.sessionService = kSessionObject;
    if (limits_.spoolDir.isEmpty())
        limits_.spoolDir = QDir::tempPath();
    rules_.clientAddressHeader = limits_.clientAddressHeader.toLatin1().toLower();
    clock_.start();
    const int shortest = std::min({limits_.headTimeoutMs, limits_.idleTimeoutMs, limits_.stopGraceMs,
                                   limits_.handshakeTimeoutMs});
    sweeper_.setInterval(std::clamp(shortest / 10, 10, 500));
    connect(&sweeper_, &QTimer::timeout, this, &HttpServer::sweep);
}

HttpServer::~HttpServer()
{
    for (auto& [id, c] : connections_) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
        c->writable.reset();
        if (c->spareFd >= 0)
            ::close(c->spareFd);
        answerMemory_->fetch_sub(c->outboxMemory);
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
    auto listener = std::make_unique<Listener>();
    if (tls.enabled()) {
        if (!QSslSocket::supportsSsl())
            return fail(QStringLiteral("TLS indisponível nesta máquina (biblioteca OpenSSL não encontrada)."));
        auto conf = std::make_shared<QSslConfiguration>();
        QString warning;
        if (!loadTlsConfiguration(tls, conf.get(), error, &warning))
            return false;
        if (!warning.isEmpty())
            logLine(QStringLiteral("tls: %1").arg(warning));
        tlsConfig_ = conf;
        listener->tls = conf;
        tlsFiles_ = tls;
        tls_ = true;
    }
    // A burst of connections must not overflow the kernel's queue (a dropped SYN costs the
    // client a second) nor wait in Qt's.
    listener->setListenBacklogSize(std::max(128, limits_.maxConnections));
    listener->setMaxPendingConnections(std::max(128, limits_.maxConnections));
    server_ = std::move(listener);
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    rules_.loopback = address.isLoopback();
    if (!server_->listen(address, port))
        return fail(server_->errorString());
    sweeper_.start();
    return true;
}

bool HttpServer::reloadTls(QString* error)
{
    if (!tls_)
        return true;
    auto conf = std::make_shared<QSslConfiguration>();
    QString warning;
    if (!loadTlsConfiguration(tlsFiles_, conf.get(), error, &warning))
        return false;
    if (!warning.isEmpty())
        logLine(QStringLiteral("tls: %1").arg(warning));
    tlsConfig_ = conf;
    static_cast<Listener*>(server_.get())->tls = conf;
    return true;
}

HttpServer::Connection* HttpServer::find(quint64 id)
{
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

void HttpServer::accept()
{
    while (QTcpSocket* s = server_->nextPendingConnection())
        admit(s);
}

void HttpServer::admit(QTcpSocket* s)
{
    const int spare = s->property("spareFd").isValid() ? s->property("spareFd").toInt() : -1;
    const QString address = addressText(s->peerAddress());
    const bool addressFull = perAddress_[address] >= limits_.maxConnectionsPerAddress;
    if ((addressFull && !evictOne(&address))
        || (connections_.size() >= size_t(limits_.maxConnections) && !evictOne())) {
        if (spare >= 0)
            ::close(spare);
        s->abort();
        s->deleteLater();
        if (metrics_)
            metrics_->countClosedConnection("limit");
        return;
    }
    auto c = std::make_unique<Connection>();
    c->id = nextId_++;
    c->socket = s;
    c->address = address;
    c->since = now();
    c->loopbackPeer = s->peerAddress().isLoopback();
    c->spareFd = spare;
    ++perAddress_[address];
    s->setParent(this);
    s->setReadBufferSize(kReadChunk);
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint64 id = c->id;
    connect(s, &QTcpSocket::readyRead, this, [this, id] {
        Connection* c = find(id);
        if (!c || c->halfClosed)
            return;
        if (c->wait == Wait::Handshake) {
            // The first bytes of a TLS client: only now the TLS side is set up (a connection that
            // never says anything costs no TLS context).
            if (auto* ssl = qobject_cast<QSslSocket*>(c->socket); ssl && ssl->mode() == QSslSocket::UnencryptedMode)
                ssl->startServerEncryption();
            return;
        }
        pump(*c);
    });
    const auto written = [this, id] {
        // Not while feed() itself writes (a flush reports at once): it goes on by itself.
        if (Connection* c = find(id); c && !c->halfClosed && !c->feeding) {
            c->lastTaken = now();
            feed(*c);
            if (!c->closing && unsent(*c) == 0)
                pump(*c);   // it may have waited for its answers to be taken
        }
    };
    connect(s, &QTcpSocket::bytesWritten, this, written);
    // Queued: a close may be reported at once, while the connection is still in use.
    connect(s, &QTcpSocket::disconnected, this, [this, id] { peerClosed(id); }, Qt::QueuedConnection);
    Connection& conn = *c;
    connections_.emplace(id, std::move(c));
    if (auto* ssl = qobject_cast<QSslSocket*>(s)) {
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, written);
        connect(ssl, &QSslSocket::encrypted, this, [this, id] {
            if (Connection* c = find(id)) {
                setWait(*c, Wait::Idle, now() + limits_.idleTimeoutMs);
                pump(*c);
            }
        });
        // Errors end in disconnected; the handshake has its own deadline meanwhile.
        setWait(conn, Wait::Handshake, now() + std::min(limits_.handshakeTimeoutMs, limits_.headTimeoutMs));
        if (s->bytesAvailable() > 0)
            ssl->startServerEncryption();
        return;
    }
    setWait(conn, Wait::Idle, now() + limits_.idleTimeoutMs);
    if (s->bytesAvailable() > 0)
        pump(conn);
}

// When every slot is taken (or every slot of one address): first a kept-alive connection
// with nothing to do, then the oldest of those that are not a call yet (a handshake, a head,
// a body without a checked session, an answer sent and lingering). Calls in progress, bodies
// of checked sessions and answers on their way are never dropped for a newcomer.
bool HttpServer::evictOne(const QString* address)
{
    Connection* idle = nullptr;
    Connection* slow = nullptr;
    for (auto& [id, c] : connections_) {
        if (address && c->address != *address)
            continue;
        if (c->wait == Wait::Idle && unsent(*c) == 0) {
            if (!idle || c->since < idle->since)
                idle = c.get();
        } else if (c->wait == Wait::Handshake || c->wait == Wait::Head || c->wait == Wait::SmallBody
                   || (c->wait == Wait::Closing && c->lingering)) {
            if (!slow || c->since < slow->since)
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
    if (c.wait != wait)
        c.since = now();
    c.wait = wait;
    c.deadline = deadlineMs;
}

// A body keeps coming: at least the minimum rate on average after the head time, and never
// a pause as long as the head time. So a body stopped short is cut within seconds, whatever
// its announced length.
void HttpServer::setBodyDeadline(Connection& c)
{
    if (c.wait == Wait::SmallBody)
        return;
    const qint64 received = c.request.chunked ? c.bodyReceived
                                              : std::max<qint64>(0, c.buffer.size() - c.offset - c.request.headBytes);
    const qint64 byRate = c.bodyStart + limits_.headTimeoutMs
                          + received * 1000 / std::max<qint64>(1, limits_.minBodyBytesPerSecond);
    const qint64 byPause = std::max(c.lastByte, c.bodyStart) + limits_.headTimeoutMs;
    setWait(c, Wait::Body, std::min(byRate, byPause));
}

qint64 HttpServer::budget() const
{
    return limits_.requestBudgetBytes > 0 ? limits_.requestBudgetBytes
                                          : std::max<qint64>(1ll << 30, 2 * config_.maxRequestBytes);
}

// One operator's large bodies together may hold at most half of the budget.
qint64 HttpServer::operatorShare() const { return std::max<qint64>(budget() / 2, config_.maxRequestBytes); }

void HttpServer::account(Connection& c)
{
    const qint64 body = c.chunks ? c.chunks->bodyBytes() : 0;
    const qint64 held = c.buffer.size() + c.jobBytes + body + c.outboxMemory;
    inFlight_ += held - c.held;
    c.held = held;
    const qint64 forOperator = c.operatorCode.isEmpty() ? 0 : c.buffer.size() + body + c.jobBytes;
    if (forOperator == c.heldForOperator && c.operatorCode == c.heldOperator)
        return;
    if (c.heldForOperator != 0) {
        auto it = heldByOperator_.find(c.heldOperator);
        if (it != heldByOperator_.end() && (it->second -= c.heldForOperator) <= 0)
            heldByOperator_.erase(it);
    }
    if (forOperator != 0)
        heldByOperator_[c.operatorCode] += forOperator;
    c.heldForOperator = forOperator;
    c.heldOperator = c.operatorCode;
}

qint64 HttpServer::unsent(const Connection& c) const
{
    if (c.halfClosed)
        return c.outboxBytes;
    qint64 n = c.outboxBytes + c.socket->bytesToWrite();
    if (auto* ssl = qobject_cast<const QSslSocket*>(c.socket))
        n += ssl->encryptedBytesToWrite();
    return n;
}

void HttpServer::pump(Connection& c)
{
    if (c.closing) {
        // Whatever still comes is dropped, so the close does not reset the answer.
        if (c.lingering && !c.halfClosed)
            c.socket->skip(c.socket->bytesAvailable());
        return;
    }
    if (c.wait == Wait::Handshake || c.busy || unsent(c) > limits_.maxUnsentBytes)
        return;   // left in the socket (at most kReadChunk) and in the kernel
    const qint64 available = c.halfClosed ? 0 : c.socket->bytesAvailable();
    if (available > 0) {
        // All connections together hold at most this much request text and waiting answers:
        // what has arrived counts. A head (a /health among them) is always read.
        const bool inBody = c.request.status == RequestStatus::Call || c.buffer.size() - c.offset > kCheckSessionFirstBytes;
        if (inBody && inFlight_ + available > budget()) {
            refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente."));
            return;
        }
        const auto mine = c.operatorCode.isEmpty() ? heldByOperator_.end() : heldByOperator_.find(c.operatorCode);
        if (!c.operatorCode.isEmpty() && (mine == heldByOperator_.end() ? 0 : mine->second) + available > operatorShare()) {
            refuse(c, 503, zrpc::faultcode::Internal,
                   QStringLiteral("Este operador já tem envios grandes em andamento; aguarde o término deles e tente "
                                  "novamente."));
            return;
        }
        if (c.offset > 0 && c.offset >= c.buffer.size() / 2) {
            c.buffer.remove(0, c.offset);
            c.scanned = std::max<qsizetype>(0, c.scanned - c.offset);
            c.offset = 0;
        }
        const qsizetype had = c.buffer.size();
        c.buffer.resize(had + available);
        const qint64 got = c.socket->read(c.buffer.data() + had, available);
        c.buffer.resize(had + std::max<qint64>(got, 0));
        if (got > 0)
            c.lastByte = now();
        account(c);
    }
    process(c);
}

// The head of a call has come: where its body goes, how long it may take, and whether its
// session is to be checked first. false when it was refused.
bool HttpServer::startCall(Connection& c, const Request& r)
{
    c.request = r;
    c.continued = false;
    c.sessionChecked = false;
    c.operatorCode.clear();
    account(c);
    c.bodyReceived = 0;
    c.bodyStart = now();
    const bool unauthenticated = r.token.isEmpty() || r.service == rules_.sessionService;
    if (r.chunked) {
        c.chunks = std::make_unique<ChunkReader>(unauthenticated ? rules_.maxUnauthenticatedBodyBytes
                                                                 : rules_.maxBodyBytes);
        c.offset += r.headBytes;   // the head is used up; the chunks follow
        c.request.headBytes = 0;
    }
    // Not a call yet: a sign-on, or a small body whose token nobody has looked at.
    if (unauthenticated || (!r.chunked && r.bodyBytes <= kCheckSessionFirstBytes))
        setWait(c, Wait::SmallBody, now() + std::min(kSmallBodyMs, limits_.headTimeoutMs));
    else
        setBodyDeadline(c);
    return true;
}

void HttpServer::process(Connection& c)
{
    for (int answered = 0;; ++answered) {
        if (c.busy || c.closing || unsent(c) > limits_.maxUnsentBytes)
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
        if (pending.isEmpty() && c.request.status != RequestStatus::Call) {
            c.buffer.clear();
            c.offset = 0;
            c.scanned = 0;
            account(c);
            if (c.halfClosed) {
                beginClose(c);   // nothing more can come
                return;
            }
            if (c.wait != Wait::Idle)
                setWait(c, Wait::Idle, now() + limits_.idleTimeoutMs);
            return;
        }
        if (c.request.status != RequestStatus::Call) {
            const Request r = parseRequest(pending, rules_, c.scanned);
            switch (r.status) {
            case RequestStatus::Incomplete:
                c.scanned = r.scanned;
                if (c.halfClosed) {
                    beginClose(c);   // the rest of the head can never come
                    return;
                }
                if (c.wait != Wait::Head)   // the clock runs from the first byte, whatever trickles in after
                    setWait(c, Wait::Head, now() + limits_.headTimeoutMs);
                return;
            case RequestStatus::Refused:
                refuse(c, r.httpStatus, r.faultCode, r.text);
                return;
            case RequestStatus::Health:
                c.offset += r.headBytes;
                c.scanned = 0;
                if (shuttingDown_)
                    respond(c, 503, errorBody(zrpc::faultcode::Internal, QStringLiteral("O servidor está encerrando.")),
                            true, r.headOnly);
                else
                    respond(c, 200, QByteArrayLiteral("{\"status\":\"ok\"}"), r.close, r.headOnly);
                continue;
            case RequestStatus::Metrics:
                c.offset += r.headBytes;
                c.scanned = 0;
                if (!metricsAllowed(c.loopbackPeer, r.token.toLatin1(), metricsToken_)) {
                    refuse(c, 403, zrpc::faultcode::InvalidRequest,
                           QStringLiteral("As métricas só são servidas pelo endereço local ou com o token de métricas."));
                    return;
                }
                [[fallthrough]];
            case RequestStatus::Ready:
                if (r.status == RequestStatus::Ready)
                    c.offset += r.headBytes;
                c.scanned = 0;
                c.request = r;
                if (shuttingDown_) {
                    refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("O servidor está encerrando."));
                    return;
                }
                submit(c);
                return;
            case RequestStatus::Call:
                c.scanned = 0;
                startCall(c, r);
                break;
            }
        }
        const Request& r = c.request;
        if (!c.sessionChecked && !r.token.isEmpty() && r.service != rules_.sessionService
            && (r.chunked || r.bodyBytes > kCheckSessionFirstBytes)
            && (r.chunked || pending.size() < r.headBytes + r.bodyBytes)) {
            // Nothing of a large body is taken before its token is known to be good.
            checkSession(c);
            return;
        }
        bool whole = true;
        bool nothingYet = false;   // of the body: the moment for 100 Continue
        if (r.chunked) {
            qsizetype used = 0;
            const ChunkReader::Status s = c.chunks->feed(QByteArrayView(c.buffer).sliced(c.offset), &used);
            c.offset += used;
            c.bodyReceived += used;
            account(c);
            if (s == ChunkReader::Status::Refused) {
                refuse(c, c.chunks->httpStatus(), zrpc::faultcode::InvalidRequest, c.chunks->text());
                return;
            }
            whole = s == ChunkReader::Status::Done;
            nothingYet = c.bodyReceived == 0;
        } else {
            whole = pending.size() >= r.headBytes + r.bodyBytes;
            nothingYet = pending.size() == r.headBytes;
        }
        if (!whole) {
            if (r.expectContinue && !c.continued && nothingYet) {
                c.continued = true;
                send(c, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            if (c.halfClosed) {
                beginClose(c);   // the rest can never come
                return;
            }
            setBodyDeadline(c);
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

// What a worker calls with its answer, on the worker's thread: a large answer that would pass
// the memory share goes to a file there (not on the network thread), then the answer is
// handed back to the main thread, where the socket lives.
std::function<void(QByteArray)> HttpServer::completionFor(quint64 id)
{
    QPointer<HttpServer> self(this);
    return [self, id, memory = answerMemory_, cap = limits_.answerMemoryBytes,
            dir = limits_.spoolDir](QByteArray response) {
        Answer a;
        const qint64 n = response.size();
        if (n >= kSpoolAtLeast && memory->fetch_add(n) + n > cap) {
            memory->fetch_sub(n);
            QString error;
            a.file = AnswerSpool::write(dir, response, &error);
            if (a.file) {
                response = QByteArray();
            } else {
                logLine(QStringLiteral("answer kept in memory: the spool failed: %1").arg(error));
                memory->fetch_add(n);
                a.reserved = n;
            }
        } else {
            if (n < kSpoolAtLeast)
                memory->fetch_add(n);
            a.reserved = n;
        }
        a.bytes = std::move(response);
        if (!self) {
            memory->fetch_sub(a.reserved);
            return;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, memory, a = std::move(a)]() mutable {
                if (self)
                    self->complete(id, std::move(a));
                else
                    memory->fetch_sub(a.reserved);
            },
            Qt::QueuedConnection);
    };
}

void HttpServer::checkSession(Connection& c)
{
    Job job;
    auto who = std::make_shared<QString>();
    job.task = [token = c.request.token, who](QSqlDatabase& db) {
        try {
            *who = authenticate(db, token).code;
            return QByteArray();
        } catch (const zrpc::Fault& f) {
            return errorBody(f.code(), f.message());
        }
    };
    c.busy = true;
    c.checking = true;
    setWait(c, Wait::Busy, 0);
    const quint64 id = c.id;
    // The operator is read after the task has run (the completion is queued behind it).
    job.done = [inner = completionFor(c.id), who, self = QPointer<HttpServer>(this), id](QByteArray response) {
        const QString code = *who;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, code] {
                if (!self)
                    return;
                if (Connection* c = self->find(id))
                    c->operatorCode = code;
            },
            Qt::QueuedConnection);
        inner(std::move(response));
    };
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
    const RequestStatus kind = c.request.status;
    if (kind == RequestStatus::Metrics) {
        Metrics* metrics = metrics_;
        const int open = int(connections_.size());
        job.task = [metrics, open](QSqlDatabase& db) {
            const int sessions = countOpenSessions(db);
            return metrics ? metrics->render(sessions, open) : QByteArray();
        };
        c.call = QStringLiteral("/metrics");
    } else if (kind == RequestStatus::Ready) {
        job.task = [](QSqlDatabase& db) {
            try {
                QSqlQuery q = sqlExec(db, QStringLiteral("SELECT 1"));
                return q.next() ? QByteArrayLiteral("ready") : QByteArray();
            } catch (const DbError&) {
                return QByteArray();
            }
        };
        c.call = QStringLiteral("/ready");
    } else {
        if (c.chunks) {
            job.body = c.chunks->takeBody();
            c.chunks.reset();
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
        }
        job.serverName = c.request.service;
        job.bearerToken = c.request.token;
        job.peerAddress = clientAddress(*c.socket, c.request.forwardedAddress);
        job.cancel = std::make_shared<zsql::ReadCancel>();
        c.cancel = job.cancel;
        c.jobBytes = job.body.size();
        c.call = c.request.service + QLatin1Char('/') + peekMethod(job.body);
    }
    c.busy = true;
    setWait(c, Wait::Busy, 0);
    account(c);
    if (!pool_.submit(std::move(job))) {
        c.busy = false;
        c.cancel.reset();
        c.jobBytes = 0;
        account(c);
        refuse(c, 503, zrpc::faultcode::Internal, QStringLiteral("Servidor ocupado; tente novamente."));
    }
}

void HttpServer::complete(quint64 id, Answer answer)
{
    Connection* found = find(id);
    if (!found) {
        answerMemory_->fetch_sub(answer.reserved);
        checkShutdownDone();
        return;
    }
    Connection& c = *found;
    if (c.checking) {
        answerMemory_->fetch_sub(answer.reserved);
        c.checking = false;
        c.busy = false;
        if (!answer.bytes.isEmpty()) {
            if (metrics_)
                metrics_->countRefusal(401);
            respond(c, 401, answer.bytes, true);
        } else {
            c.sessionChecked = true;
            c.bodyStart = now();
            setBodyDeadline(c);
            account(c);
            pump(c);
        }
        checkShutdownDone();
        return;
    }
    const RequestStatus kind = c.request.status;
    const bool close = c.request.close || shuttingDown_;
    const bool headOnly = c.request.headOnly;
    c.busy = false;
    c.cancel.reset();
    c.jobBytes = 0;
    c.request = Request();
    account(c);
    setWait(c, Wait::Idle, now() + limits_.idleTimeoutMs);
    if (kind == RequestStatus::Metrics) {
        answerMemory_->fetch_sub(answer.reserved);
        send(c, responseHead(200, answer.bytes.size(), close, "text/plain; version=0.0.4; charset=utf-8"));
        if (!headOnly)
            send(c, answer.bytes);
        if (close)
            beginClose(c);
    } else if (kind == RequestStatus::Ready) {
        answerMemory_->fetch_sub(answer.reserved);
        if (!answer.bytes.isEmpty())
            respond(c, 200, QByteArrayLiteral("{\"status\":\"ready\"}"), close, headOnly);
        else
            respond(c, 503, errorBody(zrpc::faultcode::Internal, databaseUnavailableText()), true, headOnly);
    } else if (answer.bytes.isEmpty() && !answer.file) {
        answerMemory_->fetch_sub(answer.reserved);
        respond(c, 204, QByteArray(), close);
    } else {
        // The answer goes into the outbox as it is: counted by the worker, or on disk.
        Piece body;
        body.file = std::move(answer.file);
        body.bytes = std::move(answer.bytes);
        send(c, responseHead(200, body.size(), close));
        c.outboxBytes += body.size();
        if (!body.file) {
            c.outboxMemory += body.size();
            account(c);
        }
        c.outbox.push_back(std::move(body));
        feed(c);
        if (close)
            beginClose(c);
    }
    pump(c);
    checkShutdownDone();
}

void HttpServer::respond(Connection& c, int status, const QByteArray& body, bool close, bool headOnly)
{
    close = close || status >= 400;
    send(c, responseHead(status, body.size(), close));
    if (!headOnly && !body.isEmpty())
        send(c, body);
    if (close)
        beginClose(c);
}

void HttpServer::refuse(Connection& c, int status, int code, const QString& text)
{
    if (metrics_)
        metrics_->countRefusal(status);
    respond(c, status, errorBody(code, text), true);
}

void HttpServer::send(Connection& c, QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    const qint64 n = bytes.size();
    if (unsent(c) == 0)
        c.lastTaken = now();   // the client's time to take it runs from now
    answerMemory_->fetch_add(n);
    c.outboxBytes += n;
    c.outboxMemory += n;
    Piece p;
    p.bytes = std::move(bytes);
    c.outbox.push_back(std::move(p));
    account(c);
    feed(c);
}

// Hands the socket the next part of what waits, as far as it takes it: the rest stays in the
// outbox (in memory, or in its file) until the client has taken what went before.
void HttpServer::feed(Connection& c)
{
    if (c.feeding)
        return;
    c.feeding = true;
    bool popped = false;
    while (!c.outbox.empty()) {
        if (!c.halfClosed && c.socket->bytesToWrite() >= kWriteAhead)
            break;
        Piece& p = c.outbox.front();
        QByteArray chunk;
        QByteArrayView view;
        const qint64 want = std::min<qint64>(kWriteAhead, p.size() - p.offset);
        if (p.file) {
            chunk = p.file->read(p.offset, want);
            view = chunk;
            if (view.isEmpty()) {
                logLine(QStringLiteral("answer file could not be read back; closing the connection"));
                c.feeding = false;
                dropLater(c);
                return;
            }
        } else {
            view = QByteArrayView(p.bytes).sliced(p.offset, want);
        }
        qint64 taken = 0;
        if (c.halfClosed) {
            const ssize_t n = ::send(c.spareFd, view.data(), size_t(view.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                c.writable->setEnabled(true);
                break;
            }
            if (n < 0) {
                c.feeding = false;
                dropLater(c);
                return;
            }
            taken = n;
            c.lastTaken = now();
        } else {
            taken = c.socket->write(view.data(), view.size());
            if (taken <= 0)
                break;
            // Into the kernel now: should the client's end of input come next, Qt closes the
            // socket and what it still held would be lost.
            const qint64 queued = c.socket->bytesToWrite();
            c.socket->flush();
            if (c.socket->bytesToWrite() < queued)
                c.lastTaken = now();
        }
        p.offset += taken;
        c.outboxBytes -= taken;
        if (p.offset == p.size()) {
            if (!p.file) {
                c.outboxMemory -= p.size();
                answerMemory_->fetch_sub(p.size());
            }
            c.outbox.pop_front();
            popped = true;
        }
    }
    c.feeding = false;
    if (popped)
        account(c);
    if (!c.outbox.empty())
        return;
    if (c.writable)
        c.writable->setEnabled(false);
    if (c.closing && unsent(c) == 0)
        flushed(c);
    else if (c.wait == Wait::Idle && unsent(c) == 0)
        c.deadline = now() + limits_.idleTimeoutMs;   // the idle time runs from the end of the answer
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
    c.scanned = 0;
    c.chunks.reset();
    c.request = Request();
    account(c);
    setWait(c, Wait::Closing, now() + std::max(limits_.headTimeoutMs, 1000));
    if (unsent(c) == 0)
        flushed(c);
}

void HttpServer::flushed(Connection& c)
{
    if (c.lingering)
        return;
    c.lingering = true;
    c.deadline = now() + std::max(limits_.headTimeoutMs, 1000);
    if (c.halfClosed) {
        // The client has closed its side already and everything is in the kernel: done.
        ::shutdown(c.spareFd, SHUT_WR);
        dropLater(c);
        return;
    }
    if (tls_) {
        c.socket->disconnectFromHost();   // close_notify after the last record
        return;
    }
    c.socket->flush();
    ::shutdown(int(c.socket->socketDescriptor()), SHUT_WR);
    c.socket->skip(c.socket->bytesAvailable());
    checkShutdownDone();
}

// The client closed. A plain client that only closed its sending side after its requests
// still gets their answers, through the second descriptor (Qt closes its own at the end of
// input); otherwise the connection is gone.
void HttpServer::peerClosed(quint64 id)
{
    Connection* found = find(id);
    if (!found)
        return;
    Connection& c = *found;
    // A reset is the client's abort (the desktop's Cancelar): drop() stops its read. A client
    // that only closed its sending side still reads the answer.
    if (peerReset(c.spareFd)) {
        drop(id);
        return;
    }
    const bool work = c.busy || c.buffer.size() > c.offset || c.socket->bytesAvailable() > 0 || c.outboxBytes > 0;
    if (c.closing || c.spareFd < 0 || !work || c.socket->bytesToWrite() > 0) {
        drop(id);
        return;
    }
    int sockType = 0;
    socklen_t len = sizeof sockType;
    if (::getsockopt(c.spareFd, SOL_SOCKET, SO_TYPE, &sockType, &len) != 0) {
        drop(id);
        return;
    }
    if (c.socket->bytesAvailable() > 0) {
        c.buffer += c.socket->readAll();
        account(c);
    }
    c.halfClosed = true;
    c.socket->disconnect(this);
    c.writable = std::make_unique<QSocketNotifier>(c.spareFd, QSocketNotifier::Write);
    c.writable->setEnabled(false);
    connect(c.writable.get(), &QSocketNotifier::activated, this, [this, id] {
        if (Connection* c = find(id)) {
            c->writable->setEnabled(false);
            feed(*c);
            if (Connection* still = find(id); still && !still->closing && still->outbox.empty())
                process(*still);
        }
    });
    feed(c);
    if (find(id) && !c.busy)
        process(c);
}

bool HttpServer::peerReset(int fd)
{
    tcp_info info {};
    socklen_t len = sizeof info;
    return fd >= 0 && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_CLOSE;
}

// The client of a running call has gone (the desktop's Cancelar closes the call's connection):
// a read of that call stops at once instead of holding its worker until the time limit. Off
// this thread, as PostgreSQL's cancel request opens a connection of its own.
void HttpServer::cancelRead(Connection& c)
{
    if (!c.busy || !c.cancel)
        return;
    std::thread([cancel = std::move(c.cancel)] { cancel->cancel(); }).detach();
}

void HttpServer::sweep()
{
    checkShutdownDone();
    const qint64 t = now();
    std::vector<quint64> expired, stalled;
    for (auto& [id, c] : connections_) {
        // A client that takes nothing of its answer for the idle time is gone (while the
        // server stops, its grace decides instead).
        if (!shuttingDown_ && !c->lingering && unsent(*c) > 0 && t - c->lastTaken > limits_.idleTimeoutMs)
            stalled.push_back(id);
        else if (c->wait != Wait::Busy && c->deadline <= t)
            expired.push_back(id);
    }
    for (quint64 id : stalled) {
        if (Connection* c = find(id)) {
            logLine(QStringLiteral("connection closed: %1 bytes of answers not taken for %2 ms (%3)")
                        .arg(unsent(*c))
                        .arg(limits_.idleTimeoutMs)
                        .arg(c->call.isEmpty() ? QStringLiteral("-") : c->call));
            if (metrics_)
                metrics_->countClosedConnection("stalled");
            drop(id);
        }
    }
    for (quint64 id : expired) {
        Connection* c = find(id);
        if (!c)
            continue;
        switch (c->wait) {
        case Wait::Head:
            refuse(*c, 408, zrpc::faultcode::InvalidRequest,
                   QStringLiteral("O cabeçalho da requisição não chegou a tempo."));
            break;
        case Wait::SmallBody:
        case Wait::Body:
            refuse(*c, 408, zrpc::faultcode::InvalidRequest, QStringLiteral("O corpo da requisição chegou devagar demais."));
            break;
        case Wait::Handshake:
            if (metrics_)
                metrics_->countClosedConnection("handshake");
            drop(id);
            break;
        case Wait::Idle:
            if (unsent(*c) == 0)
                drop(id);
            break;
        case Wait::Closing:
            if (c->lingering)
                drop(id);
            break;
        case Wait::Busy:
            break;
        }
    }
}

// For the middle of a turn that still uses the connection: nothing more goes out, and it is
// dropped once the turn is over.
void HttpServer::dropLater(Connection& c)
{
    c.closing = true;
    c.lingering = true;
    c.outboxBytes = 0;
    c.outbox.clear();
    answerMemory_->fetch_sub(c.outboxMemory);
    c.outboxMemory = 0;
    account(c);
    const quint64 id = c.id;
    QMetaObject::invokeMethod(this, [this, id] { drop(id); }, Qt::QueuedConnection);
}

void HttpServer::drop(quint64 id)
{
    auto it = connections_.find(id);
    if (it == connections_.end())
        return;
    Connection& c = *it->second;
    cancelRead(c);
    QTcpSocket* s = c.socket;
    c.chunks.reset();
    c.buffer = QByteArray();
    c.jobBytes = 0;
    c.outbox.clear();
    c.outboxBytes = 0;
    answerMemory_->fetch_sub(c.outboxMemory);
    c.outboxMemory = 0;
    c.operatorCode.clear();
    account(c);
    if (int& n = perAddress_[c.address]; --n <= 0)
        perAddress_.erase(c.address);
    c.writable.reset();
    if (c.spareFd >= 0)
        ::close(c.spareFd);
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
        if (c->wait == Wait::Idle || c->wait == Wait::Handshake)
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
            else if (!c->lingering && unsent(*c) > 0)
                left << QStringLiteral("%1 (resposta não entregue, %2 bytes)").arg(c->call).arg(unsent(*c));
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
    if (c.busy || (!c.lingering && unsent(c) > 0))
        return true;
    if (c.halfClosed || !c.lingering || c.socket->state() == QAbstractSocket::UnconnectedState)
        return false;
    if (auto* ssl = qobject_cast<QSslSocket*>(c.socket); ssl && (ssl->bytesToWrite() > 0 || ssl->encryptedBytesToWrite() > 0))
        return true;
    int queued = 0;
    return ::ioctl(int(c.socket->socketDescriptor()), SIOCOUTQ, &queued) == 0 && queued > 0;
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

#pragma once
// The network side of appserver: accepts HTTP/1.1 connections (plain or TLS) on the main
// thread, checks each request with parseRequest, hands the bodies to the worker pool and
// writes the answers back in order, as fast as each client takes them. A connection is not
// read while its call runs, every wait has a deadline, and what all connections hold
// together (request bytes and answers waiting in memory) is bounded.

#include "core/ChunkReader.h"
#include "core/HttpLimits.h"
#include "core/RequestParser.h"
#include "core/WorkerPool.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace zel::server {

class AnswerSpool;
class Metrics;

class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(WorkerPool& pool, const Config& config, const HttpLimits& limits, Metrics* metrics = nullptr,
               QObject* parent = nullptr);
    ~HttpServer() override;

    // TLS when tls is enabled; false with the reason (Portuguese) in error.
    bool listen(const QHostAddress& address, quint16 port, const TlsFiles& tls, QString* error);
    QHostAddress address() const;
    quint16 port() const;
    // Reads the certificate and key again (SIGHUP): new connections take them, open ones keep
    // what they have. false with the reason when the files are not good (the old ones stay).
    bool reloadTls(QString* error);
    // A token that lets /metrics be read from other machines (Authorization: Bearer).
    void setMetricsToken(const QByteArray& token) { metricsToken_ = token; }

    // Refuses new calls (503), lets the running ones answer and their answers reach the
    // clients, then calls finished(true); after stopGraceMs it logs what is left and calls
    // finished(false).
    void shutdown(std::function<void(bool complete)> finished);

private:
    struct Connection;
    struct Answer;
    enum class Wait { Handshake, Idle, Head, SmallBody, Body, Busy, Closing };

    void accept();
    void admit(QTcpSocket* s);
    bool evictOne(const QString* address = nullptr);
    QString clientAddress(const QTcpSocket& socket, const QString& forwarded) const;
    Connection* find(quint64 id);
    void pump(Connection& c);
    void process(Connection& c);
    bool startCall(Connection& c, const Request& r);
    std::function<void(QByteArray)> completionFor(quint64 id);
    void checkSession(Connection& c);
    void submit(Connection& c);
    void complete(quint64 id, Answer answer);
    void respond(Connection& c, int status, const QByteArray& body, bool close, bool headOnly = false);
    void refuse(Connection& c, int status, int code, const QString& text);
    void send(Connection& c, QByteArray bytes);
    void feed(Connection& c);
    qint64 unsent(const Connection& c) const;
    void beginClose(Connection& c);
    void flushed(Connection& c);
    void peerClosed(quint64 id);
    static bool peerReset(int fd);
    void cancelRead(Connection& c);
    void account(Connection& c);
    void setWait(Connection& c, Wait wait, qint64 deadlineMs);
    void setBodyDeadline(Connection& c);
    qint64 budget() const;
    qint64 operatorShare() const;
    void sweep();
    void dropLater(Connection& c);
    void drop(quint64 id);
    bool delivering(Connection& c) const;
    void checkShutdownDone();
    void finishShutdown(bool complete);
    qint64 now() const { return clock_.elapsed(); }

    WorkerPool& pool_;
    const Config& config_;
    HttpLimits limits_;
    RequestRules rules_;
    Metrics* metrics_;
    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    TlsFiles tlsFiles_;
    std::shared_ptr<QSslConfiguration> tlsConfig_;
    QByteArray metricsToken_;
    std::unordered_map<quint64, std::unique_ptr<Connection>> connections_;
    std::map<QString, int> perAddress_;         // open connections per client address
    std::map<QString, qint64> heldByOperator_;  // request bytes of large bodies per operator
    quint64 nextId_ = 1;
    qint64 inFlight_ = 0;   // request bytes and answers in memory held by all connections
    // Answers in memory waiting for their clients (workers look at it to spool large ones).
    std::shared_ptr<std::atomic<qint64>> answerMemory_ = std::make_shared<std::atomic<qint64>>(0);
    QElapsedTimer clock_;
    QTimer sweeper_;
    bool shuttingDown_ = false;
    std::function<void(bool)> finished_;
};

} // namespace zel::server

#pragma once
// The network side of appserver: accepts HTTP/1.1 connections (plain or TLS) on the main
// thread, checks each request with parseRequest, hands the bodies to the worker pool and
// writes the answers back in order. A connection is not read while its call runs, every
// wait has a deadline, and what all connections hold together is bounded.

#include "core/HttpLimits.h"
#include "core/RequestParser.h"
#include "core/WorkerPool.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace zel::server {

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

    // Refuses new calls (503), lets the running ones answer and their answers reach the
    // clients, then calls finished(true); after stopGraceMs it logs what is left and calls
    // finished(false).
    void shutdown(std::function<void(bool complete)> finished);

private:
    struct Connection;
    enum class Wait { Idle, Head, Body, Busy, Closing };

    void accept();
    bool evictOne();
    Connection* find(quint64 id);
    void pump(Connection& c);
    void process(Connection& c);
    std::function<void(QByteArray)> completionFor(quint64 id);
    void checkSession(Connection& c);
    void submit(Connection& c);
    void complete(quint64 id, QByteArray response);
    void respond(Connection& c, int status, const QByteArray& body, bool close);
    void refuse(Connection& c, int status, int code, const QString& text);
    void beginClose(Connection& c);
    void flushed(Connection& c);
    void account(Connection& c);
    void setWait(Connection& c, Wait wait, qint64 deadlineMs);
    void sweep();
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
    std::unordered_map<quint64, std::unique_ptr<Connection>> connections_;
    quint64 nextId_ = 1;
    qint64 inFlight_ = 0;   // request bytes held by all connections and their running calls
    QElapsedTimer clock_;
    QTimer sweeper_;
    bool shuttingDown_ = false;
    std::function<void(bool)> finished_;
};

} // namespace zel::server

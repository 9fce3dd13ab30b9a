#pragma once
// The network side of appserver: accepts HTTP/1.1 connections on the main thread, reads
// one request at a time per connection (kept alive), hands each body to the worker pool and
// writes the answer back when the worker is done.

#include "core/WorkerPool.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <unordered_map>

class QTcpSocket;
class QTimer;

namespace zel::server {

class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer(WorkerPool& pool, const Config& config, QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    QHostAddress address() const { return server_.serverAddress(); }
    quint16 port() const { return server_.serverPort(); }

    // Stops accepting, lets running calls answer, closes every connection, then calls
    // finished (at the latest after graceMs).
    void shutdown(int graceMs, std::function<void()> finished);

private:
    struct Connection;
    void accept();
    void readFrom(Connection& c);
    void parse(Connection& c);
    void respond(Connection& c, int status, const QByteArray& body, bool close);
    void complete(quint64 id, QByteArray response);
    void drop(quint64 id);
    void checkShutdownDone();

    WorkerPool& pool_;
    const Config& config_;
    QTcpServer server_;
    std::unordered_map<quint64, std::unique_ptr<Connection>> connections_;
    quint64 nextId_ = 1;
    qint64 inFlight_ = 0;   // request bytes held by all connections
    bool shuttingDown_ = false;
    std::function<void()> finished_;
};

} // namespace zel::server

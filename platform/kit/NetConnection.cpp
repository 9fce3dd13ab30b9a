/*
 * Holds a connection's settings and builds the RPC client from them when it is first needed. Both
 * setConnected(true) and AppServer() go through connectNow, which lets BeforeConnect fill in the
 * address, checks it and then sets up client_. The client outlives a disconnect and is reused by
 * the next connect; setTransport discards it.
 */
#include "kit/NetConnection.h"

#include "kit/Busy.h"
#include "kit/Session.h"

#include <QDebug>

namespace kit {

zrpc::HttpOptions httpOptions()
{
    zrpc::HttpOptions o;
    o.tls = session().webTls;
    o.caFile = session().webCaFile;
    // The two callbacks ask the busy indicator whenever they are called, while the TLS settings
    // are read from the session here, once.
    o.cancelled = [] { return busyCancelRequested(); };
    o.acceptInput = [] { return busyCancelOffered(); };
    return o;
}

TNetConnection::TNetConnection(const QString& objectName, QObject* parent,
                               std::shared_ptr<zrpc::Transport> transport)
    : QObject(parent), transport_(std::move(transport))
{
    setObjectName(objectName);
}

TNetConnection::~TNetConnection() = default;

void TNetConnection::setTransport(std::shared_ptr<zrpc::Transport> transport)
{
    transport_ = std::move(transport);
    // The client was built on the former transport, so it is dropped; the next connect makes one
    // on the new transport.
    client_.reset();
    connected_ = false;
}

void TNetConnection::setTimeouts(int connectMs, int readMs)
{
    connectMs_ = connectMs;
    readMs_ = readMs;
    if (client_)
        client_->setTimeouts(connectMs, readMs);
}

void TNetConnection::connectNow()
{
    // Runs before the checks because it may set the host and port they test. It must not connect
    // or call AppServer() itself: connected_ is still false, so connectNow would start again.
    if (BeforeConnect)
        BeforeConnect(*this);
    if (host_.trimmed().isEmpty())
        throw zrpc::RpcError("Servidor de aplicação não informado: não foi possível conectar.");
    if (port_ <= 0 || port_ > 65535)
        throw zrpc::RpcError(QStringLiteral("Porta do servidor de aplicação inválida (%1): não foi possível conectar.")
                                 .arg(port_).toStdString());
    if (serverName_.trimmed().isEmpty())
        throw zrpc::RpcError("Conexão sem o nome do serviço: não foi possível conectar.");
    if (!client_)
        client_ = std::make_unique<zrpc::Client>(transport_ ? transport_ : zrpc::makeHttpTransport(httpOptions()));
    client_->setEndpoint(host_.trimmed(), quint16(port_));
    client_->setTimeouts(connectMs_, readMs_);
    client_->setToken(session().token);
    // Set last, so a throw from any step above leaves the connection closed.
    connected_ = true;
}

void TNetConnection::setConnected(bool on)
{
    if (!on) {
        connected_ = false;
        return;
    }
    if (connected_)
        return;
    try {
        connectNow();
    } catch (const std::exception& e) {
        connected_ = false;
        if (throwException_)
            throw;
        qWarning().noquote() << objectName() << ":" << QString::fromUtf8(e.what());
    }
}

zrpc::Client& TNetConnection::AppServer()
{
    if (!connected_) {
        connectNow();   // a call without a connection cannot go on, whatever ThrowException says
    }
    // Taken again at each use, so a token changed in the session after connecting is the one sent.
    client_->setToken(session().token);
    return *client_;
}

zrpc::Reply TNetConnection::call(const QString& method, const std::vector<zrpc::Arg>& args)
{
    zrpc::Client& c = AppServer();
    return c.call(serverName_, method, args);
}

} // namespace kit

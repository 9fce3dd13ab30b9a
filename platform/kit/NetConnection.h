#pragma once
// The connection to an application server's service object.
//
// ServerName names the service object (the call goes to /rpc/<ServerName>). Host and Port
// are normally set by the BeforeConnect handler, which runs at every connect; so a screen
// that reads them from the session (WebURL(), WebPort()) always connects to the address in
// force at that moment. setConnected(true) connects (BeforeConnect, then the endpoint and the
// session token are taken); setConnected(false) disconnects. AppServer() connects when not
// connected and hands the client for late-bound calls; every call carries session().token.
//
// Connect failures (no host, no port, BeforeConnect throwing) raise zrpc::RpcError when
// ThrowException is true (the default); with it false they leave the connection closed
// and answer quietly. Call failures always raise.

#include "kit/Export.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "rpc/RpcClient.h"

namespace kit {

// The options of the HTTP transports the kit and the host make: TLS and authority from the
// session, cancellation and input from the busy indicator ("Cancelar").
ZKIT_EXPORT zrpc::HttpOptions httpOptions();

class ZKIT_EXPORT TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(const QString& objectName = {}, QObject* parent = nullptr,
                            std::shared_ptr<zrpc::Transport> transport = {});
    ~TNetConnection() override;

    // ServerName, Host, Port, ThrowException
    const QString& serverName() const { return serverName_; }
    void setServerName(const QString& name) { serverName_ = name; }
    const QString& host() const { return host_; }
    void setHost(const QString& host) { host_ = host; }
    int port() const { return port_; }
    void setPort(int port) { port_ = port; }
    bool throwException() const { return throwException_; }
    void setThrowException(bool on) { throwException_ = on; }

    std::function<void(TNetConnection&)> BeforeConnect;

    void setConnected(bool on);
    bool connected() const { return connected_; }

    // The client, connected (connects when needed).
    zrpc::Client& AppServer();

    // AppServer().call(serverName(), method, args)
    zrpc::Reply call(const QString& method, const std::vector<zrpc::Arg>& args);

    void setTransport(std::shared_ptr<zrpc::Transport> transport);
    void setTimeouts(int connectMs, int readMs);

private:
    void connectNow();

    QString serverName_;
    QString host_;
    int port_ = 0;
    bool throwException_ = true;
    bool connected_ = false;
    std::shared_ptr<zrpc::Transport> transport_;
    std::unique_ptr<zrpc::Client> client_;
    int connectMs_ = 5000;
    int readMs_ = 120000;
};

} // namespace kit

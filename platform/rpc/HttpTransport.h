#pragma once
// HTTP/1.1 (or HTTPS) transport over QTcpSocket/QSslSocket with one kept-alive connection
// per transport. Waits in a local event loop that excludes user input: timers and paint
// events keep running (the busy window animates), clicks and keys wait until the call is
// over, unless HttpOptions::acceptInput says a modal busy window takes them (its
// "Cancelar").

#include "rpc/RpcClient.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTcpSocket;

namespace zrpc {

class HttpTransport : public Transport {
public:
    explicit HttpTransport(HttpOptions options = {});
    ~HttpTransport() override;

    // readTimeoutMs is the whole call's deadline once connected, however the bytes trickle in.
    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& bearerToken, int connectTimeoutMs, int readTimeoutMs) override;

private:
    void resetConnection();
    void dropConnection();
    void connectTo(const QString& host, quint16 port, int timeoutMs);

    HttpOptions options_;
    std::unique_ptr<QTcpSocket> socket_;
    QString host_;
    quint16 port_ = 0;
};

} // namespace zrpc

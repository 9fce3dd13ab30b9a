#pragma once
// The test kit's transport that hands the request straight to a Dispatcher in the same process, so the
// client and the server core can be tested together without a socket.

#include "rpc/Dispatcher.h"
#include "rpc/RpcClient.h"

namespace zeltest {

class LocalTransport : public zrpc::Transport {
public:
    explicit LocalTransport(const zrpc::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& bearerToken, int connectTimeoutMs, int readTimeoutMs) override;

    QByteArray lastRequest;   // the body of the last post, for tests that check the wire text

private:
    const zrpc::Dispatcher& dispatcher_;
};

} // namespace zeltest

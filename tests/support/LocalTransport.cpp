/*
 * Turns a client post into a direct Dispatcher call, ignoring host, port and timeouts.
 */
#include "LocalTransport.h"

namespace zeltest {

QByteArray LocalTransport::post(const QString&, quint16, const QString& path, const QByteArray& body,
                                const QString& bearerToken, int, int)
{
    static const QString prefix = QStringLiteral("/rpc/");
    if (!path.startsWith(prefix))
        throw zrpc::RpcError("Caminho de serviço inválido.");
    lastRequest = body;
    // "/rpc/Session" reaches the dispatcher as "Session".
    return dispatcher_.handle(path.mid(prefix.size()), body, bearerToken);
}

} // namespace zeltest

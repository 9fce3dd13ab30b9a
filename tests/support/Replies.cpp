#include "Replies.h"

#include "dataset/JsonScan.h"
#include "rpc/Dispatcher.h"

namespace zeltest::replies {

QByteArray serviceOk(const QByteArray& payload)
{
    return "{\"status\":\"ok\",\"data\":" + payload + "}";
}

QByteArray serviceError(const QString& message)
{
    QByteArray a = "{\"status\":\"error\",\"message\":";
    zds::json::appendQuoted(a, message);
    a += "}";
    return a;
}

QByteArray result(const QByteArray& requestBody, const QByteArray& answer, const QByteArray& byRef)
{
    // Written as the server writes it (answerBytes included), so clients take the same path.
    return zrpc::Dispatcher::resultResponse(zds::json::trimmed(zds::json::member(requestBody, "id")), answer, byRef);
}

} // namespace zeltest::replies

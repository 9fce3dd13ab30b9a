#include "Replies.h"

#include "dataset/JsonScan.h"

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
    const QByteArray id = zds::json::trimmed(zds::json::member(requestBody, "id")).toByteArray();
    QByteArray r = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"answer\":" + answer;
    if (!byRef.isEmpty())
        r += ",\"byRef\":" + byRef;
    r += "}}";
    return r;
}

} // namespace zeltest::replies

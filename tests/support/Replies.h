#pragma once
// The one builder of the replies a test transport answers: the service answer (status ok with
// a payload, or status error with a message) inside a JSON-RPC result carrying the request's
// id and, when given, the by-reference object.

#include <QByteArray>
#include <QString>

namespace zeltest::replies {

// {"status":"ok","data":<payload>}: payload is raw JSON (a packet, "null", an array...).
QByteArray serviceOk(const QByteArray& payload);
// {"status":"error","message":"<message>"}: a refusal of the service.
QByteArray serviceError(const QString& message);

// The JSON-RPC reply to the request body, as the server writes it: {"jsonrpc":"2.0","id":<its
// id>,"result":{["byRef":<byRef>,]"answerBytes":<n>,"answer":<answer>}}.
QByteArray result(const QByteArray& requestBody, const QByteArray& answer, const QByteArray& byRef = {});
inline QByteArray ok(const QByteArray& requestBody, const QByteArray& payload, const QByteArray& byRef = {})
{
    return result(requestBody, serviceOk(payload), byRef);
}
inline QByteArray refusal(const QByteArray& requestBody, const QString& message)
{
    return result(requestBody, serviceError(message));
}

} // namespace zeltest::replies

/*
 * Answers each post from test-prepared state, and records the call before choosing a reply, so
 * calls that end in a thrown error are in the record too. The queued steps and failures are used
 * up one per call, while standing answers and the forwarding transport stay in place. The counting
 * and lookup methods read that same record.
 */
#include "ScriptedTransport.h"

namespace zeltest {

void ScriptedTransport::ok(const QByteArray& payload, const QByteArray& byRef)
{
    // Only the service answer is stored; post wraps it later, because the reply must carry the id
    // of a request that does not exist yet.
    script_.push_back({replies::serviceOk(payload), byRef, {}});
}

void ScriptedTransport::refuse(const QString& message)
{
    script_.push_back({replies::serviceError(message), {}, {}});
}

void ScriptedTransport::fail(const QString& transportError)
{
    // The message must have text: post throws only when transportError is not empty.
    script_.push_back({{}, {}, transportError});
}

void ScriptedTransport::forwardToServer()
{
    real_ = zrpc::makeHttpTransport();
}

QByteArray ScriptedTransport::post(const QString& host, quint16 port, const QString& path,
                                   const QByteArray& body, const QString& bearerToken,
                                   int connectTimeoutMs, int readTimeoutMs)
{
    SentCall call = SentCall::of(path, body);
    call.host = host;
    call.port = port;
    call.token = bearerToken;
    calls.push_back(call);

    if (intercept) {
        if (std::optional<QByteArray> reply = intercept(call, body))
            return *reply;
    }
    // A drained queue keeps its entry in the hash, so finding the method is not enough.
    if (auto f = failures_.find(call.method); f != failures_.end() && !f->empty()) {
        const QString message = f->front();
        f->pop_front();
        return replies::refusal(body, message);
    }
    if (!script_.empty()) {
        // Copied because pop_front destroys the step that the lines below still read.
        const Step s = script_.front();
        script_.pop_front();
        if (!s.transportError.isEmpty())
            throw zrpc::RpcError(s.transportError.toStdString());
        return replies::result(body, s.answer, s.byRef);
    }
    if (auto a = standing_.constFind(call.method); a != standing_.constEnd())
        return replies::ok(body, *a);
    if (real_) {
        QByteArray reply = real_->post(host, port, path, body, bearerToken, connectTimeoutMs, readTimeoutMs);
        if (rewriteReply)
            rewriteReply(call, reply);
        return reply;
    }
    if (others_)
        return replies::ok(body, *others_);
    throw zrpc::RpcError("script vazio");
}

int ScriptedTransport::count(const QString& method) const
{
    int n = 0;
    for (const SentCall& c : calls)
        n += c.method == method;
    return n;
}

// The pointer leads into calls, so a later post or clear can invalidate it.
const SentCall* ScriptedTransport::last(const QString& method) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->method == method)
            return &*it;
    return nullptr;
}

std::vector<SentCall> ScriptedTransport::callsOf(const QString& method) const
{
    std::vector<SentCall> out;
    for (const SentCall& c : calls)
        if (c.method == method)
            out.push_back(c);
    return out;
}

} // namespace zeltest

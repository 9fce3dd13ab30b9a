/*
 * Records each outgoing call, then either hands it to the inner transport or uses up one scripted
 * outcome queued for that method. Scripts are served first in, first out, one per call, so calls
 * of other methods still go through. Transport failures are thrown, while refusals and payloads
 * are wrapped in a JSON-RPC response.
 */
#include "RecordingTransport.h"

#include "dataset/JsonScan.h"

namespace cmdtest {

QByteArray RecordingTransport::post(const QString& host, quint16 port, const QString& path,
                                    const QByteArray& body, const QString& token, int connectMs,
                                    int readMs)
{
    // Recorded before anything can throw, so failed calls count too.
    calls.push_back(zeltest::SentCall::of(path, body));
    const QString method = calls.back().method;
    auto it = scripted_.find(method);
    // A used-up queue stays in the hash, hence the empty() test beside end().
    if (it == scripted_.end() || it->empty())
        return inner_->post(host, port, path, body, token, connectMs, readMs);

    // Copied, since pop_front destroys the queued element.
    const Scripted s = it->front();
    it->pop_front();
    if (s.kind == Scripted::Kind::Transport)
        throw zrpc::RpcError(s.text.toStdString());
    QByteArray answer;
    if (s.kind == Scripted::Kind::Refusal) {
        answer = "{\"status\":\"error\",\"message\":";
        zds::json::appendQuoted(answer, s.text);
        answer += "}";
    } else {
        answer = "{\"status\":\"ok\",\"data\":" + s.payload + "}";
    }
    // Echoes the request's id, by which JSON-RPC pairs a response with its request.
    const QByteArray id = zds::json::trimmed(zds::json::member(body, "id")).toByteArray();
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"answer\":" + answer + "}}";
}

void RecordingTransport::failNext(const QString& method, const QString& transportError)
{
    scripted_[method].push_back({Scripted::Kind::Transport, transportError, {}});
}

void RecordingTransport::refuseNext(const QString& method, const QString& serviceMessage)
{
    scripted_[method].push_back({Scripted::Kind::Refusal, serviceMessage, {}});
}

void RecordingTransport::answerNext(const QString& method, const QByteArray& payload)
{
    scripted_[method].push_back({Scripted::Kind::Answer, {}, payload});
}

int RecordingTransport::count(const QString& method) const
{
    int n = 0;
    for (const auto& c : calls)
        n += c.method == method;
    return n;
}

// Null when the method was not called. The pointer leads into calls, so a later post() may
// invalidate it.
const zeltest::SentCall* RecordingTransport::last(const QString& method) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->method == method)
            return &*it;
    return nullptr;
}

std::vector<QString> RecordingTransport::methods() const
{
    std::vector<QString> out;
    for (const auto& c : calls)
        out.push_back(c.method);
    return out;
}

} // namespace cmdtest

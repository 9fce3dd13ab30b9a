#pragma once
// The one scripted transport of the tests: a zrpc::Transport that records every call (as a
// SentCall, busy indicator included) and answers it from what the test set up, in this order:
//   1. intercept(call, body), when it returns a reply;
//   2. a failure queued for the method (failNext);
//   3. the next step of the script (ok / refuse / fail), whatever the method;
//   4. the standing answer of the method (answer);
//   5. the real transport, when forwarding (forwardToServer / forwardTo), then rewriteReply;
//   6. the answer to everything else (answerOthers);
// and otherwise throws zrpc::RpcError("script vazio"), so an unexpected call fails the test.

#include "Replies.h"
#include "SentCall.h"
#include "rpc/RpcClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zeltest {

class ScriptedTransport : public zrpc::Transport {
public:
    // Script steps, answered in order by the next calls.
    void ok(const QByteArray& payload, const QByteArray& byRef = {});
    void refuse(const QString& message);
    void fail(const QString& transportError);   // the transport itself fails (zrpc::RpcError)

    // Every call of the method from now on answers this payload.
    void answer(const QString& method, const QByteArray& payload) { standing_[method] = payload; }
    // The next call of the method is refused with this service message.
    void failNext(const QString& method, const QString& message) { failures_[method].push_back(message); }
    // Calls nothing else answers get this payload (e.g. "null") instead of an error.
    void answerOthers(const QByteArray& payload) { others_ = payload; }

    // Calls nothing scripted answers go to a real server over HTTP, or to the given transport.
    void forwardToServer();
    void forwardTo(std::shared_ptr<zrpc::Transport> real) { real_ = std::move(real); }
    // Answers in the server's place when it returns a reply (replies::refusal, for instance).
    std::function<std::optional<QByteArray>(const SentCall&, const QByteArray& body)> intercept;
    // Changes a forwarded reply before the client reads it.
    std::function<void(const SentCall&, QByteArray& reply)> rewriteReply;

    // The record, oldest first.
    std::vector<SentCall> calls;
    int count(const QString& method) const;
    const SentCall* last(const QString& method) const;   // null when never called
    std::vector<SentCall> callsOf(const QString& method) const;
    void clear() { calls.clear(); }

    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& bearerToken, int connectTimeoutMs, int readTimeoutMs) override;

private:
    struct Step {
        QByteArray answer;
        QByteArray byRef;
        QString transportError;
    };
    std::deque<Step> script_;
    QHash<QString, QByteArray> standing_;
    QHash<QString, std::deque<QString>> failures_;
    std::optional<QByteArray> others_;
    std::shared_ptr<zrpc::Transport> real_;
};

} // namespace zeltest

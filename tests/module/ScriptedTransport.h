#pragma once
// A transport that answers from a script and records what each call sent, and whether the
// busy indicator was up (and with which text) while the call ran.

#include "SentCall.h"
#include "dataset/JsonScan.h"
#include "rpc/RpcClient.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace zeltest {

class ScriptedTransport : public zrpc::Transport {
public:
    // One scripted reply: the service answer (raw JSON) and optional byRef object (raw
    // JSON), or a transport failure.
    struct Step {
        QByteArray answer;
        QByteArray byRef;
        QString transportError;
    };

    std::vector<SentCall> calls;
    std::deque<Step> script;

    void ok(const QByteArray& payload, const QByteArray& byRef = {})
    {
        script.push_back({"{\"status\":\"ok\",\"data\":" + payload + "}", byRef, {}});
    }
    void refuse(const QString& message)
    {
        QByteArray a = "{\"status\":\"error\",\"message\":";
        zds::json::appendQuoted(a, message);
        a += "}";
        script.push_back({a, {}, {}});
    }
    void fail(const QString& transportError) { script.push_back({{}, {}, transportError}); }

    QByteArray post(const QString&, quint16, const QString& path, const QByteArray& body,
                    const QString&, int, int) override
    {
        calls.push_back(SentCall::of(path, body));

        if (script.empty())
            throw zrpc::RpcError("script vazio");
        Step s = script.front();
        script.pop_front();
        if (!s.transportError.isEmpty())
            throw zrpc::RpcError(s.transportError.toStdString());
        const QByteArray id = zds::json::trimmed(zds::json::member(body, "id")).toByteArray();
        QByteArray r = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"answer\":" + s.answer;
        if (!s.byRef.isEmpty())
            r += ",\"byRef\":" + s.byRef;
        r += "}}";
        return r;
    }
};

inline QString jsonText(const QByteArray& raw) { return zds::json::toString(raw); }
inline double jsonNumber(const QByteArray& raw) { return zds::json::toDouble(raw); }

} // namespace zeltest

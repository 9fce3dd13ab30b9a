#pragma once
// The real HTTP transport with a recorder in front: every call reaches the appserver and is
// recorded (method, arguments, busy indicator), and a test can make the next call of one
// method fail (transport error or service refusal) or answer a payload of its own, to
// provoke what a real server would not do on cue.
#include "SentCall.h"

#include "rpc/RpcClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

namespace cmdtest {

class RecordingTransport : public zrpc::Transport {
public:
    RecordingTransport() : inner_(zrpc::makeHttpTransport()) {}

    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& token, int connectMs, int readMs) override;

    // The next call of the method fails: the connection raises (transport) or the service
    // answers status "error" (refusal); nothing reaches the server.
    void failNext(const QString& method, const QString& transportError);
    void refuseNext(const QString& method, const QString& serviceMessage);
    // The next call of the method answers this payload instead of reaching the server.
    void answerNext(const QString& method, const QByteArray& payload);

    std::vector<zeltest::SentCall> calls;
    int count(const QString& method) const;
    const zeltest::SentCall* last(const QString& method) const;
    std::vector<QString> methods() const;   // in call order

private:
    struct Scripted {
        enum class Kind { Transport, Refusal, Answer } kind;
        QString text;
        QByteArray payload;
    };
    std::shared_ptr<zrpc::Transport> inner_;
    QHash<QString, std::deque<Scripted>> scripted_;
};

} // namespace cmdtest

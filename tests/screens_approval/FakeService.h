#pragma once
// A scripted application server for the approval screen's tests: answers each method with a
// queued or standing payload (or a service error), and records every call with its
// arguments, so a test can tell what was sent and how often.
#include "rpc/RpcClient.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <deque>
#include <vector>

namespace approvaltest {

class FakeService : public zrpc::Transport {
public:
    struct Call {
        QString method;
        std::vector<QByteArray> args;   // raw JSON of each positional argument
        bool busyShown = false;         // the busy indicator was up during the call
        QString busyText;               // with this text
    };

    // Payload answered by every call of the method from now on.
    void answer(const QString& method, const QByteArray& payload) { standing_[method] = payload; }
    // The next call of the method fails with this service message (status "error").
    void failNext(const QString& method, const QString& message) { failures_[method].push_back(message); }

    QByteArray post(const QString& host, quint16 port, const QString& path, const QByteArray& body,
                    const QString& bearerToken, int connectTimeoutMs, int readTimeoutMs) override;

    const std::vector<Call>& calls() const { return calls_; }
    int count(const QString& method) const;
    const Call* last(const QString& method) const;
    void clear() { calls_.clear(); }

private:
    QHash<QString, QByteArray> standing_;
    QHash<QString, std::deque<QString>> failures_;
    std::vector<Call> calls_;
};

// Raw JSON argument as a text / number.
QString argText(const QByteArray& raw);
double argNumber(const QByteArray& raw);

// One closing of a test list.
struct Closing {
    QString filial = QStringLiteral("0001");
    QString caixa = QStringLiteral("001");
    QString ecf = QStringLiteral("ECF0000001");
    QDate data = QDate(2026, 11, 3);
    QString status = QStringLiteral("P");
    QString origem = QStringLiteral("IMP");
    QString marcado;                    // empty as the service sends it
    QString liberado = QStringLiteral("N");
    QString operLiber;
    QString extemp = QStringLiteral("N");
    bool nullVendaBruta = false;
};

QByteArray closingsPacket(const std::vector<Closing>& rows);
// n closings with repeating branches, registers, statuses and origins.
QByteArray manyClosingsPacket(int n);
QByteArray taxesPacket(const QString& sigla, double valor);
QByteArray paymentsPacket(const QString& nome);
QByteArray salesPacket(const QString& situ, const QString& tipo, const QString& chave);
QByteArray receiptsPacket(const QString& nome);

} // namespace approvaltest

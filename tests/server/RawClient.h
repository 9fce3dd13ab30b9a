#pragma once
// A blocking client socket for what zrpc::Client would never send, and the requests the
// wire tests build by hand.

#include "dataset/JsonScan.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTcpSocket>

namespace zeltest {

// A blocking client socket for what zrpc::Client would never send.
class Raw {
public:
    explicit Raw(quint16 port)
    {
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        s.waitForConnected(5000);
    }
    bool connected() const { return s.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes)
    {
        s.write(bytes);
        s.flush();
    }
    // Reads until the server closes or timeoutMs pass, writing what is still queued meanwhile.
    QByteArray readUntilClosed(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && s.state() == QAbstractSocket::ConnectedState) {
            if (s.bytesToWrite() > 0)
                s.waitForBytesWritten(10);
            s.waitForReadyRead(20);
            got += s.readAll();   // waitForBytesWritten may have taken in what arrived
        }
        got += s.readAll();
        return got;
    }
    // Reads until at least n bytes have come (or timeoutMs).
    QByteArray readAtLeast(qint64 n, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (got.size() < n && clock.elapsed() < timeoutMs) {
            if (s.bytesToWrite() > 0)
                s.waitForBytesWritten(10);
            const bool more = s.waitForReadyRead(20);
            got += s.readAll();
            if (!more && s.state() != QAbstractSocket::ConnectedState)
                break;
        }
        return got;
    }
    QTcpSocket s;
    QByteArray got;
};

inline QByteArray rpcRequest(const QString& service, const QByteArray& body, const QString& token = {})
{
    QByteArray r = "POST /rpc/" + service.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty())
        r += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    return r + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

inline QByteArray loginBody(const QString& code, const QString& password)
{
    QByteArray b = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"Login\",\"params\":[";
    zds::json::appendQuoted(b, code);
    b += ',';
    zds::json::appendQuoted(b, password);
    return b + "]}";
}

inline const QByteArray kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

inline int countOf(const QByteArray& text, const QByteArray& what)
{
    int n = 0;
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + what.size()))
        ++n;
    return n;
}

} // namespace zeltest

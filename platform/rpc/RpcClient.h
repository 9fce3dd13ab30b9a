#pragma once
// Late-bound remote calls: JSON-RPC 2.0 over HTTP/1.1.
//
// A call posts {"jsonrpc":"2.0","id":n,"method":M,"params":[...]} to /rpc/<serverName> and
// answers the raw JSON of result.answer plus the by-reference values of result.byRef.
// Every failure (no server, refused, timeout, HTTP status, JSON-RPC error, malformed
// answer) raises RpcError with a text for the user.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zrpc {

class RpcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One positional argument.
struct Arg {
    enum class Kind { Text, Date, Variant };
    Kind kind = Kind::Text;
    QString text;
    double date = 0;        // days since 30 December 1899; the fraction is the time of day
    QByteArray json;        // Variant: raw JSON value, sent as is

    static Arg Text(const QString& s);
    static Arg Date(double oleDays);
    static Arg Variant(const QByteArray& rawJson);
};

struct Reply {
    QByteArray answer;                 // raw JSON of result.answer
    QHash<int, QByteArray> byRef;      // argument index (0-based) -> raw JSON value
};

// Carries one request body to the server and brings back the response body.
class Transport {
public:
    virtual ~Transport() = default;
    // Returns the response body; throws RpcError.
    virtual QByteArray post(const QString& host, quint16 port, const QString& path,
                            const QByteArray& body, const QString& bearerToken,
                            int connectTimeoutMs, int readTimeoutMs) = 0;
};

// How the HTTP transport reaches the server and how long it lets an answer grow.
struct HttpOptions {
    bool tls = false;                  // https: the server's certificate is verified
    QString caFile;                    // PEM authorities to trust instead of the system's
    qint64 maxAnswerBytes = 2ll << 30; // a larger answer ends the call with an error
    // Polled while a call waits: true ends the call as cancelled by the user.
    std::function<bool()> cancelled;
    // While true the wait lets user input through (a modal busy window with "Cancelar").
    std::function<bool()> acceptInput;
};

// Real HTTP/1.1 over QTcpSocket (QSslSocket with tls). Waits in a local event loop that
// excludes user input, so a busy window keeps painting while nothing the user does is
// processed.
std::shared_ptr<Transport> makeHttpTransport(HttpOptions options = {});

class Client {
public:
    explicit Client(std::shared_ptr<Transport> t = makeHttpTransport());

    void setEndpoint(const QString& host, quint16 port);
    void setToken(const QString& token);
    void setTimeouts(int connectMs, int readMs);

    // POST /rpc/<serverName>; throws RpcError.
    Reply call(const QString& serverName, const QString& method, const std::vector<Arg>& args);

private:
    std::shared_ptr<Transport> transport_;
    QString host_ = QStringLiteral("127.0.0.1");
    quint16 port_ = 0;
    QString token_;
    int connectMs_ = 5000;
    int readMs_ = 60000;
    qint64 nextId_ = 1;
};

} // namespace zrpc

#pragma once
// Server side of the remote calls: one JSON-RPC 2.0 request text in, one response text out.
// Knows no HTTP; the application server feeds it request bodies, tests plug a client
// straight into it (tests/support/LocalTransport.h).

#include "dataset/JsonScan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zrpc {

// JSON-RPC error codes used by the dispatcher and its handlers.
namespace faultcode {
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int Internal = -32603;
constexpr int Unauthorized = -32001;   // no, unknown or expired session token
}

// Thrown by a handler to answer a JSON-RPC error object; the text is for the user.
class Fault : public std::runtime_error {
public:
    Fault(int code, const QString& message);
    int code() const { return code_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    int code_;
};

// One call as the handler sees it.
struct Call {
    QString serverName;
    QString method;
    // Raw JSON of each positional parameter: views into the request, which was validated whole.
    std::vector<zds::json::Valid> params;
    QString bearerToken;                  // empty when the request carried none
};

// What a handler answers: the raw JSON of result.answer and the by-reference values.
struct Result {
    QByteArray answer;
    std::vector<std::pair<int, QByteArray>> byRef;   // argument index -> raw JSON value
    // For the server's log line only; never sent.
    int rows = -1;
    QString who;
    bool refused = false;   // the service answered a refusal (a failed sign-on, a rule that said no)
    bool failed = false;    // the service answered, but the server failed the call (its database)
    bool cancelled = false;   // a read its client cancelled by going away
};

// What handle() tells its caller besides the response text (for logging).
struct Outcome {
    QString method;
    bool ok = false;          // no JSON-RPC error
    int errorCode = 0;
    QString errorText;
    int rows = -1;
    QString who;
    bool refused = false;      // Result::refused
    bool failed = false;       // Result::failed
    bool cancelled = false;   // Result::cancelled
    bool notification = false; // request without id: nothing to answer
};

using Handler = std::function<Result(const Call&)>;

// The method a request names, read the one way the dispatcher reads it (the "method" member
// of the request object, any JSON spacing); nullopt when the body names none. A body cut
// short still gives the method when it comes before the cut.
std::optional<QString> methodOf(QByteArrayView body);

class Dispatcher {
public:
    void add(const QString& serverName, const QString& method, Handler handler);
    bool has(const QString& serverName, const QString& method) const;

    // Handles one request body; returns the JSON-RPC response text (empty for a notification).
    // Never throws: every failure becomes a JSON-RPC error object.
    QByteArray handle(const QString& serverName, QByteArrayView body, const QString& bearerToken,
                      Outcome* outcome = nullptr) const;

    // The response carrying a result: the answer's raw JSON and, when given, the raw JSON
    // object of the by-reference values. Every result the server sends is written here.
    static QByteArray resultResponse(QByteArrayView rawId, QByteArrayView answer, QByteArrayView byRefObject = {});
    // A response carrying an error object, for failures found before the dispatcher runs.
    static QByteArray errorResponse(QByteArrayView rawId, int code, const QString& message);

private:
    QHash<QString, Handler> handlers_;   // key: serverName + '\n' + method
};

} // namespace zrpc

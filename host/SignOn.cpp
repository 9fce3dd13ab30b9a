/*
 * Talks to the server's Session service through a client built for each call and turns the JSON
 * answer into a SignOnAnswer. login() passes the reply through kit::CheckResultServ before reading
 * its members, and writes nothing to kit::session() itself. The caller hands the answer to
 * applyToSession() as a separate step, and later gives the token back to logout().
 */
#include "SignOn.h"

#include "dataset/JsonScan.h"
#include "kit/NetConnection.h"
#include "kit/ServiceResult.h"
#include "kit/Session.h"
#include "rpc/RpcClient.h"

namespace host {

namespace {

const QString kSessionService = QStringLiteral("Session");

// A missing member and a JSON null both give an empty string. A member of another type, such as
// the number 12 in place of "12", throws instead of being converted.
QString textMember(QByteArrayView object, const char* key)
{
    const QByteArrayView raw = zds::json::member(object, key);
    if (raw.isNull() || zds::json::isNull(raw))
        return QString();
    if (!zds::json::isString(raw))
        throw zrpc::RpcError(QStringLiteral("Resposta de acesso inválida: o campo \"%1\" não é um texto.")
                                 .arg(QLatin1String(key))
                                 .toStdString());
    return zds::json::toString(raw);
}

// Without a supplied transport, one is built from kit::httpOptions(), so the session's connection
// settings must be in place before the call.
zrpc::Client makeClient(const QString& host, quint16 port, std::shared_ptr<zrpc::Transport> t)
{
    zrpc::Client c(t ? std::move(t) : zrpc::makeHttpTransport(kit::httpOptions()));
    c.setEndpoint(host, port);
    return c;
}

} // namespace

SignOnAnswer login(const QString& host, quint16 port, const QString& operatorCode,
                   const QString& password, std::shared_ptr<zrpc::Transport> transport)
{
    zrpc::Client client = makeClient(host, port, std::move(transport));
    const zrpc::Reply reply = client.call(kSessionService, QStringLiteral("Login"),
                                          {zrpc::Arg::Text(operatorCode), zrpc::Arg::Text(password)});
    const QByteArray data = kit::CheckResultServ(reply.answer, true, 0);
    const QByteArrayView obj = zds::json::trimmed(data);
    if (!zds::json::isObject(obj))
        throw zrpc::RpcError("Resposta de acesso inválida do servidor.");

    SignOnAnswer a;
    a.token = textMember(obj, "token");
    a.operatorCode = textMember(obj, "operator");
    a.operatorName = textMember(obj, "operatorName");
    a.branch = textMember(obj, "branch");
    // Only the bare literal true counts; a missing member or the text "true" in quotes leaves
    // bound false.
    const QByteArrayView bound = zds::json::trimmed(zds::json::member(obj, "bound"));
    a.bound = bound == QByteArrayView("true");
    // Name and branch may be empty, but not the token or the operator code.
    if (a.token.isEmpty() || a.operatorCode.isEmpty())
        throw zrpc::RpcError("Resposta de acesso inválida do servidor: sem sessão.");
    return a;
}

void logout(const QString& host, quint16 port, const QString& token)
{
    if (token.isEmpty())
        return;
    try {
        zrpc::Client client = makeClient(host, port, nullptr);
        client.setToken(token);
        client.setTimeouts(1000, 2000);
        client.call(kSessionService, QStringLiteral("Logout"), {zrpc::Arg::Text(token)});
    } catch (const std::exception&) {
        // The token expires on its own.
    }
}

// The operator stored is the one the server answered with, not the one typed. The TLS choice is
// not set here: the dialog writes webTls before it calls login().
void applyToSession(const SignOnAnswer& a, const QString& host, quint16 port)
{
    kit::Session& s = kit::session();
    s.operador = a.operatorCode;
    s.operatorName = a.operatorName;
    s.filiProc = a.branch;
    s.moduFili = a.bound;
    s.token = a.token;
    s.webUrl = host;
    s.webPort = port;
}

} // namespace host

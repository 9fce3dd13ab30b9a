#pragma once
// Sign-on against the application server's session service; the answer fills the kit's
// session (operator, branch, binding, token, server address).

#include <QString>

#include <memory>

namespace zrpc {
class Transport;
}

namespace host {

struct SignOnAnswer {
    QString token;
    QString operatorCode;
    QString operatorName;
    QString branch;
    bool bound = false;
};

// Calls Session.Login(operator, password) on host:port. Throws (zrpc::RpcError for the
// transport, the kit's service error for a refused sign-on) with a Portuguese text.
SignOnAnswer login(const QString& host, quint16 port, const QString& operatorCode,
                   const QString& password,
                   std::shared_ptr<zrpc::Transport> transport = nullptr);

// Best effort: ends the session on the server (at exit); errors are ignored.
void logout(const QString& host, quint16 port, const QString& token);

// Writes the answer and the server address into kit::session().
void applyToSession(const SignOnAnswer& a, const QString& host, quint16 port);

} // namespace host

#pragma once
// Sign-on: argon2id password hashes (libsodium), random expiring session tokens of which
// only a hash is stored, and the session service /rpc/Session (Login, Logout).

#include "rpc/Dispatcher.h"
#include "service/ServiceContext.h"

#include <QSqlDatabase>
#include <QString>

namespace zel::server {

inline const QString kSessionObject = QStringLiteral("Session");

// Call once before any other function here (sodium_init); false when libsodium cannot start.
bool initCrypto();
// Before serving sign-ons: the decoy hash unknown codes are verified against.
void prepareSignOn();

class SignOnRefusals;

QString hashPassword(const QString& password);               // crypto_pwhash_str, argon2id
bool verifyPassword(const QString& hash, const QString& password);

struct SignOn {
    QString token;
    Operator op;
    qint64 expiresAt = 0;   // seconds since the epoch
};

// Checks the password and opens a session; ServiceError "Operador ou senha inválidos." otherwise,
// or the throttle's refusal after too many failures of the code or the address (see
// SignOnThrottle.h). Every checked attempt leaves an audit row with the address; refused
// ones are counted in refusals.
SignOn login(QSqlDatabase& db, DbKind kind, const QString& operatorCode, const QString& password,
             const Config& config, const QString& address, SignOnRefusals& refusals);
// The operator of a valid, unexpired token; zrpc::Fault(Unauthorized) otherwise.
Operator authenticate(QSqlDatabase& db, const QString& token);
void logout(QSqlDatabase& db, const QString& token);
// Drops expired sessions; returns how many.
int purgeExpiredSessions(QSqlDatabase& db);
// Sessions not expired (for /metrics).
int countOpenSessions(QSqlDatabase& db);

// Where the call being served comes from (set by the worker before each call).
struct CallOrigin {
    QString address;   // the client's IP address
    // How the call's sign-on went (the metrics count failed and throttled ones).
    enum class SignOnResult { None, Ok, Failed, Throttled };
    mutable SignOnResult signOn = SignOnResult::None;
};

// A sign-on refused by the throttle, before its password was looked at.
class ThrottledSignOn : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// Login(operator, password) and Logout(token) on the session object.
void addSessionMethods(zrpc::Dispatcher& d, QSqlDatabase& db, DbKind kind, const Config& config,
                       const CallOrigin& origin, SignOnRefusals& refusals);

} // namespace zel::server

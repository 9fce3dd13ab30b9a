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

QString hashPassword(const QString& password);               // crypto_pwhash_str, argon2id
bool verifyPassword(const QString& hash, const QString& password);

struct SignOn {
    QString token;
    Operator op;
    qint64 expiresAt = 0;   // seconds since the epoch
};

// Checks the password and opens a session; ServiceError "Operador ou senha inválidos." otherwise.
SignOn login(QSqlDatabase& db, const QString& operatorCode, const QString& password, int ttlSeconds);
// The operator of a valid, unexpired token; zrpc::Fault(Unauthorized) otherwise.
Operator authenticate(QSqlDatabase& db, const QString& token);
void logout(QSqlDatabase& db, const QString& token);
// Drops expired sessions; returns how many.
int purgeExpiredSessions(QSqlDatabase& db);

// Login(operator, password) and Logout(token) on the session object.
void addSessionMethods(zrpc::Dispatcher& d, QSqlDatabase& db, const Config& config);

} // namespace zel::server

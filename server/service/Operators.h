#pragma once
// Operator administration: add an operator, set its password, disable or enable it. Each
// change is one transaction with its audit row (AUDITORIA, CDOPERADOR = the operator
// changed, TXDEPOIS = what it became and who ran the command); a refusal is a ServiceError
// with a Portuguese text and changes nothing. The password is kept only as the sign-on's
// argon2id hash (Sessions.h).

#include "service/ServiceContext.h"

#include <QSqlDatabase>
#include <QString>

namespace zel::server {

// Audit actions (AUDITORIA.DSACAO).
inline const QString kOperatorAdded = QStringLiteral("OPERADOR_INCLUIDO");
inline const QString kOperatorPasswordSet = QStringLiteral("OPERADOR_SENHA");   // also ends the code's sign-on throttling
inline const QString kOperatorDisabled = QStringLiteral("OPERADOR_DESATIVADO");
inline const QString kOperatorEnabled = QStringLiteral("OPERADOR_ATIVADO");

constexpr int kMinPasswordLength = 8;
constexpr int kMaxPasswordLength = 1024;   // the sign-on refuses longer ones

struct NewOperator {
    QString code;     // CDOPERADOR, 1..12 characters of [A-Z0-9_.-] (letters folded)
    QString name;     // NMOPERADOR, 1..50 characters
    QString branch;   // CDFILIAL of an existing branch, or empty
    bool bound = false;   // sees and changes only that branch
};

// The form an operator code is stored and signed on with: ASCII letters in upper case; a
// null text when it is empty, longer than 12 or holds anything outside [A-Z0-9_.-] (a
// Cyrillic look-alike, a space), so two codes can never look the same.
QString operatorCodeForm(const QString& typed);

// Empty when the password may be used; otherwise why not.
QString passwordProblem(const QString& password);

// `by`: who ran the command (for the audit row).
void addOperator(QSqlDatabase& db, DbKind kind, const NewOperator& op, const QString& password, const QString& by);
// Also ends the operator's open sessions.
void setOperatorPassword(QSqlDatabase& db, DbKind kind, const QString& code, const QString& password,
                         const QString& by);
// False when the operator already was so (nothing written). Disabling ends its sessions.
bool setOperatorActive(QSqlDatabase& db, DbKind kind, const QString& code, bool active, const QString& by);

} // namespace zel::server

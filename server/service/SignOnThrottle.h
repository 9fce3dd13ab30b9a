#pragma once
// Sign-on throttling: the failed sign-ons of one operator code and of one address, read from
// the audit trail (so every server on the database sees the same), decide whether a new
// attempt is checked at all. Unknown codes count like known ones, so the answers never
// tell which codes exist.

#include "service/ServiceContext.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <vector>

namespace zel::server {

// Audit actions of the sign-on (AUDITORIA.DSACAO).
inline const QString kSignOnOk = QStringLiteral("ENTRADA");
inline const QString kSignOnFailed = QStringLiteral("ENTRADA_FALHA");      // password checked, wrong
inline const QString kSignOnRefused = QStringLiteral("ENTRADA_RECUSADA");  // throttled, not checked

// What the recent failures allow now; refusal is the text for the user when not allowed.
struct SignOnVerdict {
    bool allowed = true;
    QString refusal;
};

// failuresNewestFirst: the failed sign-ons since the last success, within the window.
SignOnVerdict signOnVerdict(const std::vector<QDateTime>& failuresNewestFirst, const QDateTime& now,
                            const SignOnLimits& limits);

class SignOnThrottle {
public:
    SignOnThrottle(QSqlDatabase& db, const SignOnLimits& limits);

    // The verdict for an attempt of the code from the address (the stricter of the two).
    SignOnVerdict check(const QString& code, const QString& address);
    // One audit row of the attempt (inside the caller's transaction, if any).
    void record(const QString& action, const QString& code, const QString& address);

private:
    std::vector<QDateTime> failures(const QString& column, const QString& value, const QDateTime& now);

    QSqlDatabase& db_;
    const SignOnLimits& limits_;
};

} // namespace zel::server

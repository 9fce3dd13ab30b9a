#pragma once
// Sign-on throttling: it slows guesses without locking the owner out. The failed sign-ons
// are read from the audit trail (every server on the database sees the same) in three
// counts:
//   - the code from this address: after `failures` the attempts wait a delay that doubles
//     with each failure, after twice as many they are refused until the oldest leaves the
//     window (the bound on guessing from one place);
//   - the code from anywhere, and the address over the codes that exist: the same doubling
//     delay, capped at window / failures, never a lock, so an owner whose code or address is
//     under attack is let in once the delay is over.
// Unknown codes count like known ones in the first two (the answers never tell which codes
// exist); their failures do not count against the address, so made-up codes behind one
// address (a shop behind NAT, every client behind a proxy) cost its real operators nothing.
// Every attempt, of a known code or not, is held to all three counts alike.
//
// Each attempt is written (ENTRADA_TENTATIVA) before the counts are read, so attempts sent
// at once see each other: the code's counts take attempts being checked as failures; the
// address's only failures (many desks behind one address sign on at the same minute). A refused attempt leaves no row of its own: refusals are counted in
// memory (SignOnRefusals) and written as one summary row per code, address and minute.

#include "service/ServiceContext.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace zel::server {

// Audit actions of the sign-on (AUDITORIA.DSACAO).
inline const QString kSignOnOk = QStringLiteral("ENTRADA");
inline const QString kSignOnFailed = QStringLiteral("ENTRADA_FALHA");      // password checked, wrong
inline const QString kSignOnPending = QStringLiteral("ENTRADA_TENTATIVA"); // being checked now
inline const QString kSignOnRefused = QStringLiteral("ENTRADA_RECUSADA");  // throttled: a minute's summary

// What the recent failures allow now; refusal is the text for the user when not allowed,
// until the moment from which they allow an attempt again.
struct SignOnVerdict {
    bool allowed = true;
    QString refusal;
    QDateTime until;
    QDateTime decided;   // when the counts were read (a remembered refusal older than a reset ends)
};

// Lock: the delay, then refused outright after twice the failures. Slow: the delay only,
// capped at window / failures.
enum class SignOnBound { Lock, Slow };

// failuresNewestFirst: the failed sign-ons since the last success, within the window.
SignOnVerdict signOnVerdict(const std::vector<QDateTime>& failuresNewestFirst, const QDateTime& now,
                            const SignOnLimits& limits, SignOnBound bound = SignOnBound::Lock);

// The refusals a server has answered and not yet written, and the refusals still running,
// so an attempt inside a known wait costs no database work. Shared by the workers.
class SignOnRefusals {
public:
    // The running refusal among the keys' (see keys()), if any.
    std::optional<SignOnVerdict> running(const QStringList& keys, const QDateTime& now);
    void refuseUntil(const QString& key, const SignOnVerdict& verdict);
    // A success ends what was remembered of the keys.
    void forget(const QStringList& keys);
    // One more refused attempt of the code from the address.
    void count(const QString& code, const QString& address, const QDateTime& now);

    struct Summary {
        QString code, address;
        int attempts = 0;
        QDateTime first, last;
    };
    // The counts of minutes that have ended (all of them when everything is asked for).
    std::vector<Summary> take(const QDateTime& now, bool everything = false);

    // The keys of an attempt: code from the address, code, and address.
    static QStringList keys(const QString& code, const QString& address);

private:
    std::mutex mutex_;
    QHash<QString, SignOnVerdict> refusals_;
    QHash<QString, Summary> counts_;   // code + '\n' + address
};

class SignOnThrottle {
public:
    SignOnThrottle(QSqlDatabase& db, const SignOnLimits& limits, SignOnRefusals& refusals);

    // Writes the attempt, being checked; returns its audit row.
    qint64 recordAttempt(const QString& code, const QString& address);
    // The verdict for the attempt (the strictest of its counts; its own row not counted). A
    // refusal takes the attempt's row back, is remembered and counted.
    SignOnVerdict check(qint64 attempt, const QString& code, const QString& address);
    // The attempt signed on (inside the caller's transaction): its row becomes the success.
    void succeeded(qint64 attempt, const QString& code, const QString& address);
    // The password was wrong (or the code unknown): its row becomes a failure, timed now.
    void failed(qint64 attempt);
    // The code's last success or new password (empty when none): a remembered refusal
    // decided before it no longer holds.
    QDateTime lastReset(const QString& code);
    // The minutes of refusals that have ended, as summary rows.
    void writeSummaries(bool everything = false);

private:
    std::vector<QDateTime> failures(bool withPending, const QString& where, const QVariantList& binds,
                                    const QString& resetWhere, const QVariantList& resetBinds, qint64 attempt,
                                    const QDateTime& now);

    QSqlDatabase& db_;
    const SignOnLimits& limits_;
    SignOnRefusals& refusals_;
};

} // namespace zel::server

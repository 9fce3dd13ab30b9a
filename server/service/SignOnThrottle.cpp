/*
 * Decides from audit rows whether a sign-on attempt may go on, and keeps running refusals in
 * memory. An attempt is recorded, then checked, then closed by succeeded() or failed(), all on the
 * row whose number recordAttempt() returned; a refusal deletes that row instead. check() reads up
 * to three lists of failures, turns each into a verdict with signOnVerdict() and answers with the
 * refusal that ends last. SignOnRefusals guards the shared state with one mutex: refusals by key,
 * which running() looks up without the database, and the counts that writeSummaries() takes out
 * and stores.
 */
#include "service/SignOnThrottle.h"

#include "service/Operators.h"

#include <QSqlQuery>

#include <algorithm>

namespace zel::server {

namespace {

QString plural(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// Rounds up, so a wait does not read as zero while time is left: 61000 ms over 60000 gives 2
// minutes, and 1 ms gives 1.
qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

QString lockedText(qint64 leftMs)
{
    return QStringLiteral("Entrada bloqueada por excesso de tentativas sem sucesso. Tente novamente em %1.")
        .arg(plural(ceilDiv(leftMs, 60000), "minuto", "minutos"));
}

QString waitText(qint64 leftMs)
{
    return QStringLiteral("Muitas tentativas de entrada sem sucesso. Aguarde %1 e tente novamente.")
        .arg(plural(ceilDiv(leftMs, 1000), "segundo", "segundos"));
}

// The failures one count reads: enough for the lock and for the capped delay.
int failuresRead(const SignOnLimits& limits) { return 2 * std::max(1, limits.failures) + 32; }

// Fixed width from year to minute, so comparing two of these as text orders them in time, as
// take() does.
QString minuteOf(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddhhmm")); }

} // namespace

// The list must be newest first: the front starts the delay, and a fixed position counted from it
// starts the lock. Fewer failures than the limit let the attempt through at once. A limit below 1
// counts as 1, which also keeps zero out of the division below.
SignOnVerdict signOnVerdict(const std::vector<QDateTime>& f, const QDateTime& now, const SignOnLimits& limits,
                            SignOnBound bound)
{
    const int n = int(f.size());
    const int first = std::max(1, limits.failures);
    if (n < first)
        return {};
    // With failures = 5 and a window of 900 s, ten failures lock; if f[9] was at 12:00, the lock
    // ends at 12:15.
    if (bound == SignOnBound::Lock && n >= 2 * first) {
        // Locked until the oldest of the last 2 x failures leaves the window.
        const QDateTime until = f[size_t(2 * first - 1)].addSecs(limits.windowSeconds);
        const qint64 leftMs = now.msecsTo(until);
        if (leftMs <= 0)
            return {};
        return {false, lockedText(leftMs), until};
    }
    // With failures = 5 and a delay of 1000 ms, five failures cost 1 s, six cost 2 s and eight
    // cost 8 s. The shift stops at 30 so that a long list cannot shift the value out of its 64
    // bits.
    qint64 waitMs = qint64(limits.delayMs) << std::min(n - first, 30);
    // 900 s over 5 failures caps this wait at 180000 ms, three minutes.
    if (bound == SignOnBound::Slow)
        waitMs = std::min(waitMs, qint64(limits.windowSeconds) * 1000 / first);
    const QDateTime until = f.front().addMSecs(waitMs);
    const qint64 leftMs = now.msecsTo(until);
    if (leftMs <= 0)
        return {};
    return {false, waitText(leftMs), until};
}

// ---- SignOnRefusals --------------------------------------------------------------------------

QStringList SignOnRefusals::keys(const QString& code, const QString& address)
{
    // check() picks these by position, so the order must stay; the last is absent when the address
    // is empty. The leading letter keeps a code and an address with the same text apart.
    QStringList k{QStringLiteral("p\n%1\n%2").arg(code, address), QStringLiteral("c\n%1").arg(code)};
    if (!address.isEmpty())
        k << QStringLiteral("a\n%1").arg(address);
    return k;
}

std::optional<SignOnVerdict> SignOnRefusals::running(const QStringList& keys, const QDateTime& now)
{
    std::lock_guard lock(mutex_);
    std::optional<SignOnVerdict> out;
    for (const QString& k : keys) {
        const auto it = refusals_.constFind(k);
        if (it == refusals_.cend() || it->until <= now)
            continue;
        if (!out || it->until > out->until)
            out = *it;
    }
    if (out) {
        // The text with the time left now.
        const qint64 leftMs = now.msecsTo(out->until);
        // The kind of refusal is told from the opening words of the stored text, so lockedText()
        // must keep starting with them, or a lock would be answered with the text of a short wait.
        out->refusal = out->refusal.startsWith(QStringLiteral("Entrada bloqueada")) ? lockedText(leftMs) : waitText(leftMs);
    }
    return out;
}

void SignOnRefusals::refuseUntil(const QString& key, const SignOnVerdict& verdict)
{
    std::lock_guard lock(mutex_);
    // Refusals still running stay, even above this size.
    if (refusals_.size() > 10000) {   // made-up codes by the thousand: drop what has ended
        const QDateTime now = QDateTime::currentDateTime();
        refusals_.removeIf([&](const auto& e) { return e.value().until <= now; });
    }
    refusals_.insert(key, verdict);
}

void SignOnRefusals::forget(const QStringList& keys)
{
    std::lock_guard lock(mutex_);
    for (const QString& k : keys)
        refusals_.remove(k);
}

void SignOnRefusals::count(const QString& code, const QString& address, const QDateTime& now)
{
    std::lock_guard lock(mutex_);
    Summary& s = counts_[code + QLatin1Char('\n') + address];
    if (s.attempts == 0) {
        s.code = code;
        s.address = address;
        s.first = now;
    }
    ++s.attempts;
    s.last = now;
}

std::vector<SignOnRefusals::Summary> SignOnRefusals::take(const QDateTime& now, bool everything)
{
    std::vector<Summary> out;
    std::lock_guard lock(mutex_);
    const QString minute = minuteOf(now);
    for (auto it = counts_.begin(); it != counts_.end();) {
        // A count is due once the clock is in a later minute than its first attempt: one begun at
        // 10:04:50 stays at 10:04:59 and goes at 10:05:00.
        if (everything || minuteOf(it->first) < minute) {
            out.push_back(*it);
            it = counts_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// ---- SignOnThrottle --------------------------------------------------------------------------

SignOnThrottle::SignOnThrottle(QSqlDatabase& db, const SignOnLimits& limits, SignOnRefusals& refusals)
    : db_(db), limits_(limits), refusals_(refusals)
{
}

qint64 SignOnThrottle::recordAttempt(const QString& code, const QString& address)
{
    QSqlQuery q = sqlExec(db_,
                          QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, DSENDERECO) VALUES (?, ?, ?, ?) "
                                         "RETURNING NRSEQ"),
                          {sqlNow(), code, kSignOnPending,
                           address.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(address)});
    if (!q.next())
        throw DbError(QStringLiteral("sign-on attempt: no row number"));
    return q.value(0).toLongLong();
}

std::vector<QDateTime> SignOnThrottle::failures(bool withPending, const QString& where, const QVariantList& binds,
                                                const QString& resetWhere, const QVariantList& resetBinds,
                                                qint64 attempt, const QDateTime& now)
{
    // Each read walks an index of (action, code or address, time) over the window only,
    // however long the history. The conditions are ours; the values are bound.
    QSqlQuery last = sqlExec(db_, QStringLiteral("SELECT MAX(DTEVENTO) FROM AUDITORIA WHERE ") + resetWhere, resetBinds);
    // Counting starts at the later of the window's start and the last reset. Times compare as text
    // here and in the query, so stored values need the same sortable format as sqlDateTime(). With
    // no reset MAX gives NULL, which reads as empty text and leaves the window's start in place.
    QString since = sqlDateTime(now.addSecs(-limits_.windowSeconds));
    if (last.next() && last.value(0).toString() > since)
        since = last.value(0).toString();
    last.finish();
    // Without pending attempts the second marker repeats the failed action, so one SQL text serves
    // both cases. The values must follow the order of the markers: actions, the condition's own,
    // start, attempt, limit.
    QVariantList all{kSignOnFailed, withPending ? kSignOnPending : kSignOnFailed};
    all += binds;
    all << since << attempt << failuresRead(limits_);
    // The attempt's own row is already written as pending; if it were not left out here, it would
    // be the newest failure and start a delay against itself.
    QSqlQuery q = sqlExec(db_,
                          QStringLiteral("SELECT DTEVENTO FROM AUDITORIA WHERE DSACAO IN (?, ?) AND %1 AND DTEVENTO > ? "
                                         "AND NRSEQ <> ? ORDER BY DTEVENTO DESC LIMIT ?")
                              .arg(where),
                          all);
    std::vector<QDateTime> out;
    while (q.next())
        out.push_back(QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs));
    return out;
}

SignOnVerdict SignOnThrottle::check(qint64 attempt, const QString& code, const QString& address)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList keys = SignOnRefusals::keys(code, address);
    // A success of the code, or a new password set by an administrator, ends the code's
    // counts; a success from the address ends the address's.
    const QString codeReset = QStringLiteral("DSACAO IN (?, ?) AND CDOPERADOR = ?");
    const QVariantList codeResetBinds{kSignOnOk, kOperatorPasswordSet, code};
    struct Count {
        SignOnVerdict verdict;
        QString key;
    };
    std::vector<Count> counts;
    if (!address.isEmpty()) {
        counts.push_back({signOnVerdict(failures(true, QStringLiteral("CDOPERADOR = ? AND DSENDERECO = ?"), {code, address},
                                                 QStringLiteral("((DSACAO = ? AND CDOPERADOR = ? AND DSENDERECO = ?) "
                                                                "OR (DSACAO = ? AND CDOPERADOR = ?))"),
                                                 {kSignOnOk, code, address, kOperatorPasswordSet, code}, attempt, now),
                                        now, limits_, SignOnBound::Lock),
                          keys[0]});
    }
    // With no address there is no pair to count, so this count takes over the lock and the pair's
    // key; otherwise it can only delay.
    counts.push_back({signOnVerdict(failures(true, QStringLiteral("CDOPERADOR = ?"), {code}, codeReset, codeResetBinds,
                                             attempt, now),
                                    now, limits_, address.isEmpty() ? SignOnBound::Lock : SignOnBound::Slow),
                      keys[address.isEmpty() ? 0 : 1]});
    if (!address.isEmpty()) {
        // The failures of codes that exist only; applied to every code alike, so the answer
        // of an unknown code is that of a known one.
        counts.push_back(
            {signOnVerdict(failures(false, QStringLiteral("DSENDERECO = ? AND CDOPERADOR IN (SELECT CDOPERADOR FROM OPERADOR)"),
                                    {address}, QStringLiteral("DSACAO = ? AND DSENDERECO = ?"), {kSignOnOk, address},
                                    attempt, now),
                           now, limits_, SignOnBound::Slow),
             keys[2]});
    }
    const Count* strictest = nullptr;
    for (const Count& c : counts)
        if (!c.verdict.allowed && (!strictest || c.verdict.until > strictest->verdict.until))
            strictest = &c;
    if (!strictest)
        return {};
    // Left as pending, a refused attempt would count as a failure of the code and lengthen later
    // waits.
    sqlExec(db_, QStringLiteral("DELETE FROM AUDITORIA WHERE NRSEQ = ?"), {attempt});
    // Each refusing count is remembered under its own key, not just the strictest, so a refusal of
    // the code can also meet attempts from other addresses. strictest points into this vector, so
    // the verdict returned carries decided too.
    for (Count& c : counts)
        if (!c.verdict.allowed) {
            c.verdict.decided = now;
            refusals_.refuseUntil(c.key, c.verdict);
        }
    refusals_.count(code, address, now);
    return strictest->verdict;
}

void SignOnThrottle::succeeded(qint64 attempt, const QString& code, const QString& address)
{
    // The new time puts failures written while the password was being checked before this reset.
    // Only the keys of this code and address are forgotten, and only in this object's memory.
    sqlExec(db_, QStringLiteral("UPDATE AUDITORIA SET DSACAO = ?, DTEVENTO = ? WHERE NRSEQ = ?"),
            {kSignOnOk, sqlNow(), attempt});
    refusals_.forget(SignOnRefusals::keys(code, address));
}

QDateTime SignOnThrottle::lastReset(const QString& code)
{
    QSqlQuery q = sqlExec(db_, QStringLiteral("SELECT MAX(DTEVENTO) FROM AUDITORIA WHERE DSACAO IN (?, ?) AND CDOPERADOR = ?"),
                          {kSignOnOk, kOperatorPasswordSet, code});
    // MAX over no rows still returns one row, holding NULL.
    return q.next() && !q.isNull(0) ? QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs) : QDateTime();
}

void SignOnThrottle::failed(qint64 attempt)
{
    // With the time renewed, the next delay runs from the end of the password check, not from its
    // start.
    sqlExec(db_, QStringLiteral("UPDATE AUDITORIA SET DSACAO = ?, DTEVENTO = ? WHERE NRSEQ = ?"),
            {kSignOnFailed, sqlNow(), attempt});
}

void SignOnThrottle::writeSummaries(bool everything)
{
    const std::vector<SignOnRefusals::Summary> due = refusals_.take(QDateTime::currentDateTime(), everything);
    for (const SignOnRefusals::Summary& s : due) {
        // Only a number and a formatted time enter this JSON, so nothing in it needs escaping; the
        // code and address go into their own columns.
        const QByteArray after = QByteArrayLiteral("{\"tentativas\":") + QByteArray::number(s.attempts)
                                 + QByteArrayLiteral(",\"primeira\":\"") + sqlDateTime(s.first).toLatin1() + "\"}";
        sqlExec(db_,
                QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, DSENDERECO, TXDEPOIS) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {sqlDateTime(s.last), s.code, kSignOnRefused,
                 s.address.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s.address),
                 QString::fromLatin1(after)});
    }
}

} // namespace zel::server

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

qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

} // namespace

SignOnVerdict signOnVerdict(const std::vector<QDateTime>& f, const QDateTime& now, const SignOnLimits& limits)
{
    const int n = int(f.size());
    const int first = std::max(1, limits.failures);
    if (n < first)
        return {};
    if (n >= 2 * first) {
        // Locked until the oldest of the last 2 x failures leaves the window.
        const qint64 leftMs = now.msecsTo(f[size_t(2 * first - 1)].addSecs(limits.windowSeconds));
        if (leftMs <= 0)
            return {};
        return {false, QStringLiteral("Entrada bloqueada por excesso de tentativas sem sucesso. Tente novamente em %1.")
                           .arg(plural(ceilDiv(leftMs, 60000), "minuto", "minutos"))};
    }
    const qint64 waitMs = qint64(limits.delayMs) << std::min(n - first, 30);
    const qint64 leftMs = now.msecsTo(f.front().addMSecs(waitMs));
    if (leftMs <= 0)
        return {};
    return {false, QStringLiteral("Muitas tentativas de entrada sem sucesso. Aguarde %1 e tente novamente.")
                       .arg(plural(ceilDiv(leftMs, 1000), "segundo", "segundos"))};
}

SignOnThrottle::SignOnThrottle(QSqlDatabase& db, const SignOnLimits& limits) : db_(db), limits_(limits) {}

std::vector<QDateTime> SignOnThrottle::failures(const QString& column, const QString& value, const QDateTime& now)
{
    // Both reads walk an index of (action, column, time) over the window only, however long
    // the history. Column names are ours (CDOPERADOR, DSENDERECO); the values are bound.
    // A success resets the count; for the code, so does a new password set by an administrator.
    const QString resetByAdmin = column == QLatin1String("CDOPERADOR") ? kOperatorPasswordSet : kSignOnOk;
    QSqlQuery last = sqlExec(db_,
                             QStringLiteral("SELECT MAX(DTEVENTO) FROM AUDITORIA WHERE DSACAO IN (?, ?) AND %1 = ?").arg(column),
                             {kSignOnOk, resetByAdmin, value});
    QString since = sqlDateTime(now.addSecs(-limits_.windowSeconds));
    if (last.next() && last.value(0).toString() > since)
        since = last.value(0).toString();
    last.finish();
    QSqlQuery q = sqlExec(db_,
                          QStringLiteral("SELECT DTEVENTO FROM AUDITORIA WHERE DSACAO = ? AND %1 = ? AND DTEVENTO > ? "
                                         "ORDER BY DTEVENTO DESC LIMIT ?")
                              .arg(column),
                          {kSignOnFailed, value, since, 2 * std::max(1, limits_.failures)});
    std::vector<QDateTime> out;
    while (q.next())
        out.push_back(QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs));
    return out;
}

SignOnVerdict SignOnThrottle::check(const QString& code, const QString& address)
{
    const QDateTime now = QDateTime::currentDateTime();
    const SignOnVerdict byCode = signOnVerdict(failures(QStringLiteral("CDOPERADOR"), code, now), now, limits_);
    if (!byCode.allowed || address.isEmpty())
        return byCode;
    return signOnVerdict(failures(QStringLiteral("DSENDERECO"), address, now), now, limits_);
}

void SignOnThrottle::record(const QString& action, const QString& code, const QString& address)
{
    sqlExec(db_, QStringLiteral("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, DSENDERECO) VALUES (?, ?, ?, ?)"),
            {sqlNow(), code, action, address.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(address)});
}

} // namespace zel::server

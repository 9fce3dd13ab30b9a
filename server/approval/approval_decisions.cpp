/*
 * Decides on plain values whether an approval is late, a release change is allowed or a
 * cancellation is blocked, and words the outcome for the user. The functions read no database and
 * keep no state; the caller supplies the stored values and acts on the result. cancelBlock relies
 * on isBlockerCode and blockerText, so a code and its text come from one place.
 */
#include "approval_decisions.h"
#include "layouts/CodeValues.h"

namespace zel::server::approval {

namespace codes = zel::data::codes;

bool isLate(const QDate& closingDate, const QDate& approvalDate, int lateDays)
{
    if (!closingDate.isValid() || !approvalDate.isValid())
        return false;
    // The limit itself is still in time: with lateDays 5, a closing of the 10th approved on the
    // 15th gives 5 and is not late, on the 16th gives 6 and is. An approval dated before the
    // closing gives a negative count and is not late.
    return closingDate.daysTo(approvalDate) > qint64(lateDays);
}

ReleaseCheck checkReleaseChange(const ReleaseValues& before, const ReleaseValues& after,
                                const QString& signedOnOperator)
{
    ReleaseCheck r;
    r.changes = before.liberado != after.liberado || before.operador != after.operador;
    // An unchanged release is accepted without looking at its values, so an upload that leaves
    // them alone is not refused for what was already stored.
    if (!r.changes)
        return r;
    if (after.liberado == codes::Sim) {
        // The comparison is exact in case and blanks. On refusal changes stays true, so a caller
        // must look at error before writing.
        if (after.operador != signedOnOperator)
            r.error = QStringLiteral("A liberação deve ser registrada com o código do operador conectado (%1), não com \"%2\".")
                          .arg(signedOnOperator, after.operador);
    } else if (after.liberado == codes::Nao) {
        if (!after.operador.isEmpty())
            r.error = QStringLiteral("Um fechamento não liberado não pode ter operador de liberação (\"%1\").").arg(after.operador);
    } else {
        r.error = QStringLiteral("Valor de liberação inválido: \"%1\" (use S ou N).").arg(after.liberado);
    }
    return r;
}

bool isBlockerCode(const QString& code)
{
    return code.size() == 1 && code.at(0) >= QLatin1Char('1') && code.at(0) <= QLatin1Char('8');
}

QString blockerText(const QString& code)
{
    if (code == QLatin1String("Lot_Liber"))
        return QStringLiteral("Cancelamento Bloqueado. Lote contábil já foi liberado.");
    if (!isBlockerCode(code))
        return {};
    // The check above leaves only '1' to '8', so default stands for '8'. A code added to
    // isBlockerCode needs its own case here, or it would get the text of '8'.
    switch (code.at(0).unicode()) {
    case '1': return QStringLiteral("Cancelamento bloqueado. Documento possui boletos baixados.");
    case '2': return QStringLiteral("Cancelamento bloqueado. Documento possui vencimentos parcelados.");
    case '3': return QStringLiteral("Cancelamento bloqueado. Documento com vencimentos prorrogados.");
    case '4': return QStringLiteral("Cancelamento bloqueado. Documento com ajustes em boletos.");
    case '5': return QStringLiteral("Cancelamento bloqueado. Documento com boleto real.");
    case '6': return QStringLiteral("Cancelamento bloqueado.Documento relacionado à um boleto CNAB. ");
    case '7': return QStringLiteral("Cancelamento bloqueado. Documento com boleto associado.");
    default:  return QStringLiteral("Cancelamento Bloqueado! Documento possui crédito já utilizado em um boleto financeiro.");
    }
}

std::optional<CancelBlock> cancelBlock(bool lotReleased, const QString& documentBlocker)
{
    if (lotReleased)
        return CancelBlock{QStringLiteral("Lot_Liber"), blockerText(QStringLiteral("Lot_Liber"))};
    // Anything outside "1".."8", an empty text included, does not block. With a released lot and
    // blocker "3" this point is not reached and the result is "Lot_Liber".
    if (isBlockerCode(documentBlocker))
        return CancelBlock{documentBlocker, blockerText(documentBlocker)};
    return std::nullopt;
}

QString statusChangeText(const StatusChange& change, const QString& storedStatus)
{
    // The action must agree with the status stored now. If the last audit row is an approval but
    // the closing is pending, that row does not explain the status and the text stays empty.
    const bool approvedNow = storedStatus == codes::StatusAprovado || storedStatus == codes::StatusComErro;
    QString verb;
    if (change.action == QLatin1String("APROVACAO") && approvedNow)
        verb = QStringLiteral("Aprovado");
    else if (change.action == QLatin1String("CANCELAMENTO") && storedStatus == codes::StatusPendente)
        verb = QStringLiteral("Cancelado");
    else
        return QString();
    const QString who = change.operatorName.isEmpty()
                            ? change.operatorCode
                            : QStringLiteral("%1 (%2)").arg(change.operatorCode, change.operatorName);
    if (!change.at.isValid())
        return QStringLiteral("%1 por %2.").arg(verb, who);
    // The arguments go in together, in one pass, so a "%1" inside an operator's name is kept as
    // text and not filled in.
    return QStringLiteral("%1 por %2 em %3 às %4.")
        .arg(verb, who, change.at.date().toString(QStringLiteral("dd/MM/yyyy")),
             change.at.time().toString(QStringLiteral("HH:mm")));
}

} // namespace zel::server::approval

/*
 * Copies the key of the closing selected on the approval screen into a report's parameters,
 * writing only those the layout declares. It first finds out whether any of them is wanted, then
 * reaches the closing's dataset through the screen's global pointer, and only then writes. The
 * dataset is read at its current row and is not moved or changed.
 */
#include "screens/ClosingParams.h"

#include "dataset/Table.h"
#include "kit/Errors.h"
#include "kit/TfrmDadosGerRel.h"
#include "screens/Cli_zel97100.h"

namespace zel::screens {

namespace {

const QString kFilial = QStringLiteral("P_CDFILIAL");
const QString kCaixa = QStringLiteral("P_CDCAIXA");
const QString kData = QStringLiteral("P_DATAINI");
const QString kOrigem = QStringLiteral("P_IDORIGEMREDZ");

} // namespace

void setClosingParams(kit::QueryParams& params, ClosingOrigin origin)
{
    const bool withOrigin = origin == ClosingOrigin::Set;
    // A layout with none of these parameters leaves before the screen is looked at, so it also
    // runs with no approval screen open.
    const bool wanted = params.ExistParam(kFilial) || params.ExistParam(kCaixa) ||
                        params.ExistParam(kData) || (withOrigin && params.ExistParam(kOrigem));
    if (!wanted)
        return;

    const Cli_zel97100::TfrmAprvReducZ* approval = Cli_zel97100::frmAprvReducZ;
    const zds::Table* closing = approval ? approval->cdsReducaoZ() : nullptr;
    // The lines below dereference closing, so they rely on this call not returning for a missing
    // screen, an inactive table or an empty one.
    if (!closing || !closing->active() || closing->isEmpty())
        kit::MensErro(QStringLiteral("Não há fechamento selecionado na tela de Fechamento de Cupom para "
                                     "emitir este relatório."),
                      true);

    if (params.ExistParam(kFilial))
        params.setValue(kFilial, closing->asString(QStringLiteral("CDFILIAL")));
    if (params.ExistParam(kCaixa))
        params.setValue(kCaixa, closing->asString(QStringLiteral("CDCAIXA")));
    if (params.ExistParam(kData))
        params.setValue(kData, closing->value(QStringLiteral("DTREDUCAOZ")));
    if (withOrigin && params.ExistParam(kOrigem))
        params.setValue(kOrigem, closing->asString(QStringLiteral("IDORIGEMREDZ")));
}

} // namespace zel::screens

// The approval screen's toolbar commands: approve, cancel, pre-validate, the check report,
// the filter and the re-accounting slot. The buttons and menu entries run them through the
// kit's guard: a refusal box ends a command, an error of a call ends it after the busy
// indicator is closed and goes to the host's error display.
//
// The working copy cdsReducaoZAux holds the whole list; its filter only decides the local
// checks, the service always gets every row. The list itself changes only by the reload at
// the end, so a command that stops early leaves the list and its marks as they were.
#include "screens/Cli_zel97100.h"

#include "layouts/CodeValues.h"
#include "layouts/FilterExpressions.h"
#include "data/service/ReducaoZService.h"
#include "dataset/Table.h"
#include "kit/Dialogs.h"
#include "kit/Errors.h"
#include "kit/Messages.h"
#include "kit/Session.h"
#include "screens/Cli_zel97101.h"
#include "screens/Cli_zel97102.h"
#include "screens/Cli_zel97103.h"
#include "screens/Cli_zel97104.h"

namespace Cli_zel97100 {

namespace codes = zel::data::codes;
namespace filters = zel::data::filters;

namespace {

// Narrows the working copy to the expression; answers whether a row is left.
bool narrowTo(zds::Table& aux, const QString& expression)
{
    aux.setFilter(expression);
    aux.setFiltered(true);
    return !aux.isEmpty();
}

// Whether a row passes the expression, leaving the table's own filter as it was: the
// findings stay whole for the viewer and the next pre-validation.
bool anyRow(zds::Table& t, const QString& expression)
{
    const QString previous = t.filter();
    const bool wasFiltered = t.filtered();
    t.setFilter(expression);
    t.setFiltered(true);
    const bool found = !t.isEmpty();
    t.setFiltered(wasFiltered);
    t.setFilter(previous);
    return found;
}

// Rows of the result whose Retorno is not one of the codes that count as done.
int notDone(const zds::Table& retorno, bool cancellation)
{
    const int f = retorno.indexOf(QStringLiteral("Retorno"));
    int count = 0;
    for (int i = 0, n = retorno.recordCount(); i < n; ++i) {
        const QString& r = retorno.stringAt(i, f);
        if (r != codes::RetornoSucesso && !(cancellation && r == codes::RetornoCancelamentoOk))
            ++count;
    }
    return count;
}

} // namespace

QString TfrmAprvReducZ::msg(const char* key) const
{
    return msgPadrao()->Msg(QString::fromLatin1(key));
}

void TfrmAprvReducZ::Snapshot()
{
    // Every loaded closing with its current marks, copied column by column (the same
    // content as its packet, without a packet in between). Each check sets its own filter,
    // so the last command's filter is not worked out on the new copy.
    cdsReducaoZAux_->setFiltered(false);
    prepareEmpty(cdsReducaoZAux_);
    cdsReducaoZAux_->assign(*cdsReducaoZ_);
}

void TfrmAprvReducZ::PreValidar(const QByteArray& packet)
{
    service_->PreValidAprov(packet, *cdsItensPreValid_, *cdsPreValid_, stNrLista);
}

void TfrmAprvReducZ::ShowOutcome(bool cancellation)
{
    if (notDone(*cdsRetorno_, cancellation) == 0)
        kit::InformationBox(msg("Oper_OK"));
    else
        Cli_zel97103::CriaResultOper(cdsRetorno_->data());
}

void TfrmAprvReducZ::sbtAprovarClick()
{
    Snapshot();
    zds::Table& aux = *cdsReducaoZAux_;
    if (!narrowTo(aux, filters::Marcado)) {
        kit::ErrorBox(msg("Bens_N_Marc_Apr"));
        return;
    }
    if (!narrowTo(aux, filters::MarcadoPendente)) {
        kit::ErrorBox(msg("Bens_N_E_Aprv"));
        return;
    }
    if (narrowTo(aux, filters::MarcadoAprovado))
        kit::MessageBox(msg("Bens_J_Aprv"));

    // The same content goes to both calls: written once.
    const QByteArray packet = aux.data();
    PreValidar(packet);
    if (!cdsItensPreValid_->isEmpty()) {
        kit::MensErro(msg("Pre_Com_Inc"), false);
        Cli_zel97104::CriaPreValidacao();
    }
    if (anyRow(*cdsPreValid_, filters::ValidacaoErro))
        return;
    if (anyRow(*cdsPreValid_, filters::ValidacaoAviso)
        && msgPadrao()->ShowMsg(QStringLiteral("Aviso"), kit::MsgDlgType::Confirmation,
                                kit::mbYes | kit::mbNo, 0) == kit::mrNo)
        return;

    prepareEmpty(cdsRetorno_);
    service_->AprovRedZ(packet, kit::Operador(), *cdsRetorno_);
    ShowOutcome(false);
    Atualizar();
}

void TfrmAprvReducZ::sbtCancRedZClick()
{
    Snapshot();
    zds::Table& aux = *cdsReducaoZAux_;
    if (!narrowTo(aux, filters::Marcado)) {
        kit::ErrorBox(msg("Bens_N_Marc_Canc"));
        return;
    }
    if (!narrowTo(aux, filters::MarcadoAprovado)) {
        kit::ErrorBox(msg("Bens_N_E_Canc"));
        return;
    }
    if (narrowTo(aux, filters::MarcadoPendente))
        kit::MessageBox(msg("Bens_N_Aprv"));

    prepareEmpty(cdsRetorno_);
    service_->CancRedZ(aux.data(), kit::Operador(), *cdsRetorno_);
    ShowOutcome(true);
    Atualizar();
}

void TfrmAprvReducZ::sbtPreAprovarClick()
{
    Snapshot();
    zds::Table& aux = *cdsReducaoZAux_;
    if (!narrowTo(aux, filters::MarcadoPendente)) {
        kit::ErrorBox(msg("Cupom_N_Marc_Valid"));
        return;
    }
    PreValidar(aux.data());
    // An error box, as the refusal above: nothing was found to show.
    if (cdsPreValid_->isEmpty())
        kit::ErrorBox(msg("Cupom_Ok"));
    else
        Cli_zel97104::CriaPreValidacao();
}

void TfrmAprvReducZ::sbtFiltroClick()
{
    Cli_zel97101::CriaFiltAprRedcZ();
}

void TfrmAprvReducZ::sbtConfRedZClick()
{
    Cli_zel97102::CriaRelContRedZ();
}

void TfrmAprvReducZ::sbtContabilizarClick()
{
    // Re-accounting: the button is never shown or enabled and the command does nothing.
}

void TfrmAprvReducZ::mnuPreValidarClick()
{
    // The menu entry runs the toolbar's pre-validation, whose own checks refuse an empty
    // or unmarked list.
    sbtPreAprovarClick();
}

} // namespace Cli_zel97100

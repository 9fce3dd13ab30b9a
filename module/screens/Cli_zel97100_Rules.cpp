/*
 * Decides from field values alone what the approval screen enables, draws and says, with no state
 * kept between calls. enablingFor combines the selected tabs, the presence of a row and the
 * status, and asks isElectronicReceipt about the origin. pictureText takes its words from the
 * result of cellPictureFor, so both follow one set of picture rules. The key functions compare a
 * code with the known ones and give a null string when none matches.
 */
#include "screens/Cli_zel97100_Rules.h"

#include "layouts/CodeValues.h"

namespace Cli_zel97100 {

namespace codes = zel::data::codes;

bool isElectronicReceipt(QStringView origin)
{
    return origin == codes::OrigemNfce || origin == codes::OrigemSat;
}

Enabling enablingFor(const ScreenState& s)
{
    const bool C = s.closingsTab;
    const bool F = s.folhaDados || s.form;
    const bool N = s.notEmpty;
    const bool pending = s.status == codes::StatusPendente;   // an empty status counts as not pending

    Enabling e;
    e.insertChangeDelete = false;
    e.tshVenda = N;
    e.tshRecebe = N;
    e.tshForm = C && N && !isElectronicReceipt(s.origin);
    e.tshImposto = C && N;
    e.tshPagamento = C && N;
    e.sbtAprovar = C && F && pending && N;
    // Every status but pending passes here, an empty one included. With a row and an inner tab
    // selected on the closings tab, exactly one of approve and cancel is therefore enabled.
    e.sbtCancRedZ = C && F && !pending && N;
    e.sbtFiltro = C && s.folhaDados;
    e.sbtConfRedZ = C && F && s.status == codes::StatusAprovado && N;
    e.sbtPreAprovar = C && F && N;
    e.sbtContabilizar = false;
    return e;
}

CellPicture cellPictureFor(QStringView field, QStringView status, QStringView mark,
                           QStringView release)
{
    CellPicture c;
    if (field == u"IDSTATUS") {
        c.offset = {2, 1};
        if (status == codes::StatusAprovado)
            c.picture = Picture::Convertido;
        else if (status == codes::StatusComErro)
            c.picture = Picture::NaoConvertido;
    } else if (field == u"IDCHECK") {
        c.fillFirst = true;
        c.offset = {4, 0};
        if (mark == codes::Sim)
            c.picture = Picture::Check;
        else if (mark == codes::Nao)
            c.picture = Picture::UnCheck;
    } else if (field == u"IDLIBERAPROV") {
        c.fillFirst = true;
        c.offset = {30, 0};
        // The status picks the shade of the release box and the release value picks its tick: Sim
        // gives Check on a pending row and GrayCheck on an approved one. Any other release value
        // leaves the cell cleared but without a picture.
        const bool pending = status == codes::StatusPendente;
        if (release == codes::Sim)
            c.picture = pending ? Picture::Check : Picture::GrayCheck;
        else if (release == codes::Nao)
            c.picture = pending ? Picture::UnCheck : Picture::Gray;
    }
    return c;
}

QString pictureText(QStringView field, QStringView status, QStringView mark, QStringView release)
{
    // A null string marks a column that has no pictures, while a picture column with nothing to
    // say gives an empty, non-null one. Callers can tell the two apart with isNull, not with
    // isEmpty.
    if (field != u"IDSTATUS" && field != u"IDCHECK" && field != u"IDLIBERAPROV")
        return {};
    switch (cellPictureFor(field, status, mark, release).picture) {
    case Picture::Check:
    case Picture::GrayCheck: return QStringLiteral("Sim");
    case Picture::UnCheck:
    case Picture::Gray: return QStringLiteral("Não");
    case Picture::Convertido: return QStringLiteral("Aprovado");
    case Picture::NaoConvertido: return QStringLiteral("Com Erro");
    case Picture::None: break;
    }
    // A pending status has no picture, so the switch falls through to here and the word is
    // supplied separately.
    return field == u"IDSTATUS" && status == codes::StatusPendente ? QStringLiteral("Pendente") : QStringLiteral("");
}

QString origemKey(QStringView code)
{
    if (code == codes::OrigemKor) return QStringLiteral("Dig_KOR");
    if (code == codes::OrigemVesko) return QStringLiteral("Dig_Vsk");
    if (code == codes::OrigemImpressora) return QStringLiteral("Imp_Fis");
    if (code == codes::OrigemNfce) return QStringLiteral("NFC-e");
    if (code == codes::OrigemSat) return QStringLiteral("SAT");
    return {};
}

QString simNaoKey(QStringView code)
{
    if (code == codes::Sim) return QStringLiteral("SIM");
    if (code == codes::Nao) return QStringLiteral("NAO");
    return {};
}

QString situVendaKey(QStringView code)
{
    if (code == codes::VendaPendente) return QStringLiteral("PENDENTE");
    if (code == codes::VendaConcluida) return QStringLiteral("CONCLUIDA");
    if (code == codes::VendaDevolvida) return QStringLiteral("DEVOLVIDA");
    if (code == codes::VendaCancelada) return QStringLiteral("CANCELADA");
    return {};
}

QString tipoVendaKey(QStringView code)
{
    if (code == codes::VendaDigitada) return QStringLiteral("Sistema");
    if (code == codes::VendaImportada) return QStringLiteral("Importada");
    if (code == codes::VendaCaixa) return QStringLiteral("Caixa");
    if (code == codes::VendaVesko) return QStringLiteral("Vesko");
    return {};
}

} // namespace Cli_zel97100

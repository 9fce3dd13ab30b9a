/*
 * Supplies the captions and messages of the filter dialog as plain rows, with the key before the
 * bar and the Portuguese text after it. The list is built anew at each call and no state is kept,
 * so a caller may change its copy freely.
 */
#include "screens/Cli_zel97101_Catalog.h"

namespace Cli_zel97101 {

QStringList catalogRows()
{
    // No text contains a bar of its own, so a row splits at its single one; the ">" in
    // "DataIni>Fin" is part of the key.
    return {
        QStringLiteral("FILIAL|Filial"),
        QStringLiteral("FILIAL_N_CAD|Não há filial cadastrada."),
        QStringLiteral("CAIXA|Caixa"),
        QStringLiteral("CAIXA_N_CAD|Não há caixa cadastrado."),
        QStringLiteral("ECF|ECF"),
        QStringLiteral("ECF_N_CAD|Não há ECF cadastrado."),
        QStringLiteral("ECF_inf|ECF deve ser informado."),
        QStringLiteral("DataIni_Inf|Data Inicial deve ser Informada."),
        QStringLiteral("DataFin_Inf|Data Final deve ser Informada."),
        QStringLiteral("DataIni>Fin|Data Inicial não pode ser maior do que a Data Final."),
        QStringLiteral("ECFIni_Inf|ECF inicial deve ser informado."),
        QStringLiteral("ECFFin_Inf|ECF final deve ser informado."),
        QStringLiteral("OPERADOR_N_CAD|Não há responsável cadastrado."),
        QStringLiteral("OPERADOR|Responsável"),
        QStringLiteral("Resp_inf|Responsável deve ser informado."),
        QStringLiteral("ORIGEM|Origem"),
        QStringLiteral("ORIGEM_N_CAD|Não há Origem Cadastrada."),
        QStringLiteral("Ecf_fin_ini|ECF final deve ser maior ou igual ao ECF inicial."),
    };
}

} // namespace Cli_zel97101

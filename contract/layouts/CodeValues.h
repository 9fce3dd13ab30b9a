#pragma once
// Code values that the screens test and display: short upper-case texts compared exactly,
// and the criteria tokens built from them ("_A_", "_IMP_"; "T" restricts nothing).

#include <QString>

namespace zel::data::codes {

// IDSTATUS of a closing
inline const QString StatusPendente = QStringLiteral("P");
inline const QString StatusAprovado = QStringLiteral("A");
inline const QString StatusComErro = QStringLiteral("E");

// IDORIGEMREDZ of a closing
inline const QString OrigemImpressora = QStringLiteral("IMP"); // read from a fiscal printer
inline const QString OrigemKor = QStringLiteral("KOR");        // typed in the KOR sales module
inline const QString OrigemVesko = QStringLiteral("VSK");      // typed in the Vesko point of sale
inline const QString OrigemNfce = QStringLiteral("NFCE");      // day total of NFC-e receipts
inline const QString OrigemSat = QStringLiteral("SAT");        // day total of CF-e SAT receipts

// STMARCADO, IDLIBERAPROV, IDAPROVEXTEMP
inline const QString Sim = QStringLiteral("S");
inline const QString Nao = QStringLiteral("N");

// IDSITUVENDA of a sale
inline const QString VendaPendente = QStringLiteral("P");
inline const QString VendaConcluida = QStringLiteral("O");
inline const QString VendaDevolvida = QStringLiteral("D");
inline const QString VendaCancelada = QStringLiteral("C");

// IDTIPOVENDA of a sale
inline const QString VendaDigitada = QStringLiteral("S");   // typed by a user
inline const QString VendaImportada = QStringLiteral("I");
inline const QString VendaCaixa = QStringLiteral("C");      // posted at the cash register
inline const QString VendaVesko = QStringLiteral("D");      // posted in the Vesko product

// IDTPVALID of a pre-validation finding
inline const QString ValidacaoErro = QStringLiteral("E");
inline const QString ValidacaoAviso = QStringLiteral("A");

// Retorno of an operation result
inline const QString RetornoSucesso = QStringLiteral("S");
inline const QString RetornoCancelamentoOk = QStringLiteral("0"); // success, for a cancellation only
inline const QString RetornoFalha = QStringLiteral("N");          // what the result screen looks for

// Criteria texts
inline const QString Todos = QStringLiteral("T");                 // the criterion does not restrict
inline QString token(const QString& code) { return QLatin1Char('_') + code + QLatin1Char('_'); }
inline const QString TokenAprovado = QStringLiteral("_A_");
inline const QString TokenPendente = QStringLiteral("_P_");
inline const QString TokenComErro = QStringLiteral("_E_");
inline const QString TokenImp = QStringLiteral("_IMP_");
inline const QString TokenKor = QStringLiteral("_KOR_");
inline const QString TokenVsk = QStringLiteral("_VSK_");
inline const QString TokenNfce = QStringLiteral("_NFCE_");
inline const QString TokenSat = QStringLiteral("_SAT_");

} // namespace zel::data::codes

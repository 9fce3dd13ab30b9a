#pragma once
// The filter expressions the commands set on tables, spelled exactly as the tables expect.

#include <QString>

namespace zel::data::filters {

inline const QString Marcado = QStringLiteral("STMARCADO ='S'");
inline const QString MarcadoPendente = QStringLiteral("STMARCADO ='S'AND IDSTATUS ='P'");
inline const QString MarcadoAprovado = QStringLiteral("STMARCADO ='S'AND (IDSTATUS ='A' OR IDSTATUS='E')");
inline const QString ValidacaoErro = QStringLiteral("IDTPVALID ='E'");
inline const QString ValidacaoAviso = QStringLiteral("IDTPVALID ='A'");

} // namespace zel::data::filters

#pragma once
// The branches and registers file (appserver --import-branches): one CSV (CsvReader.h) with
// a header naming the columns, one line per branch (TIPO = FILIAL) or register (TIPO =
// CAIXA). Columns, in any order (names as written, any case):
//
//   TIPO        FILIAL or CAIXA                                   required
//   FILIAL      branch code, up to 4 characters                    required
//   CAIXA       register code, up to 3 characters (CAIXA lines)
//   NOME        name, up to 30 characters                          required
//   CNPJ        the branch's CNPJ, 14 digits (punctuation allowed), check digits right
//   UF          the branch's state (SP, RJ, ...)
//   SERIE_ECF   the register's fiscal printer serial (up to 20 characters)
//   SERIE_SAT   the register's SAT serial (9 digits)
//   SERIE_NFCE  the NFC-e series the register issues (1 to 999)
//
// A new branch or register is inserted, an existing one gets the values of the columns the
// file has (an empty cell clears the value; a column the file lacks is left as stored). The
// whole file is checked before anything is written; one refused line refuses all of it.
// Every insert and change is an AUDITORIA row, in the same transaction.

#include "service/ServiceContext.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <vector>

namespace zel::server {

// Audit actions (AUDITORIA.DSACAO); CDOPERADOR is kBranchImportAuditor, TXDEPOIS names who ran it.
inline const QString kBranchAdded = QStringLiteral("FILIAL_INCLUIDA");
inline const QString kBranchChanged = QStringLiteral("FILIAL_ALTERADA");
inline const QString kRegisterAdded = QStringLiteral("CAIXA_INCLUIDO");
inline const QString kRegisterChanged = QStringLiteral("CAIXA_ALTERADO");
inline const QString kBranchImportAuditor = QStringLiteral("appserver");

struct LineRefusal {
    int line = 0;   // 1-based line of the file (0: the file as a whole)
    QString reason;
};

struct BranchImportResult {
    std::vector<LineRefusal> refusals;   // any: nothing was written
    int branchesAdded = 0;
    int branchesChanged = 0;
    int branchesUnchanged = 0;
    int registersAdded = 0;
    int registersChanged = 0;
    int registersUnchanged = 0;
};

// `by`: who runs it (for the audit rows). DbError on a database failure (nothing written).
BranchImportResult importBranches(QSqlDatabase& db, DbKind kind, const QByteArray& csv, const QString& by);

// The 27 states' abbreviations.
bool isBrazilianState(const QString& uf);

}   // namespace zel::server

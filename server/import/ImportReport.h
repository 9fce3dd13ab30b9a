#pragma once
// How an import's outcome is told: the lines of the command line, and the JSON object the
// service method answers. Both carry the same summary.

#include "import/Importer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zel::server::import {

// "importação: 3 arquivo(s), ...": one line with every count.
QString summaryLine(const ImportSummary& s);
// One line per refusal ("recusado: FILE: DOCUMENT: REASON") and per file without documents.
QStringList listingLines(const ImportSummary& s);
// {"arquivos":…, "documentos":…, "jaImportados":…, "fechamentosCriados":…,
//  "fechamentosAtualizados":…, "fechamentosInalterados":…, "recusados":…, "naoDocumentos":…,
//  "recusas":[{"arquivo","documento","motivo"}], "resumo": summaryLine}
QByteArray summaryJson(const ImportSummary& s);

}   // namespace zel::server::import

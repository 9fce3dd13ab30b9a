#pragma once
// The import as a service of its own, for a shop's point of sale or an integration script:
// `/rpc/ZEL97100.Importacao`, method `ImportarDocumentos(documentos)` with the documents as
// texts, in batches; authenticated like every call of the service object; a bound operator
// imports only its branch. The answer is the import's summary (ImportReport.h).

#include "service/ServiceContext.h"

namespace zel::server::import {

inline const QString kImportObject = QStringLiteral("ZEL97100.Importacao");
// Documents one call may carry.
inline constexpr int kMaxDocumentsPerCall = 5000;

void registerMethods(MethodTable& table);

// documentos: [{"nome": "...", "conteudo": "<nfeProc ...>"}, ...]
QByteArray ImportarDocumentos(ServiceContext& ctx, const Params& p);

}   // namespace zel::server::import

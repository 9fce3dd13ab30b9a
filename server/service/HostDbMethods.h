#pragma once
// The service object HostDb: the reads of the host database for desktops that have no
// database of their own. Each read is named, never a text from the client: the filter
// dialog's pick lists (layouts/HostReads.h) and the queries of the report layouts installed
// beside the server (reports/<code>/*.xml), run from the server's own copy after checking
// that the client's copy is the same version. Every read runs alone in a read-only
// transaction that is rolled back, within --query-timeout-ms and --query-max-rows
// (sql/ReadQuery.h); a bound operator's report reads only its branch.
//
//   PesqFilial()                                  -> packet of FILIAL
//   PesqOperador()                                -> packet of OPERADOR (code and name)
//   ConsultaLayout(code, file, hash, query, values) -> packet of the query's rows
//     values: a JSON object of the layout's parameters, {"P_CDFILIAL": "0001", ...}

#include "service/ServiceContext.h"

namespace zel::server {

inline const QString kHostDbObject = QStringLiteral("HostDb");

void registerHostDbMethods(MethodTable& table);

// The installed layouts: --reports, else reports/ beside the binary or one folder up.
QString defaultReportsDir();

}   // namespace zel::server

#pragma once
// CF-e SAT (model 59, layout 0.07 or 0.08) and the cancellation CF-e (`CFeCanc`), read in
// one streaming pass. A CF-e needs no authorisation: the SAT equipment signs it.

#include "import/FiscalDocument.h"

#include <QXmlStreamReader>

namespace zel::server::import {

// `xml` stands on the start of `CFe`.
ReadResult readSatCfe(QXmlStreamReader& xml);
// `xml` stands on the start of `CFeCanc`.
ReadResult readSatCancel(QXmlStreamReader& xml);

}   // namespace zel::server::import

#pragma once
// NFC-e (layout 4.00, model 65) with its authorisation protocol (`nfeProc`), and its
// cancellation event (`procEventoNFe`, tpEvento 110111), read in one streaming pass.

#include "import/FiscalDocument.h"

#include <QXmlStreamReader>

namespace zel::server::import {

// `xml` stands on the start of the root element `nfeProc` (or `NFe`: refused, it carries no
// authorisation).
ReadResult readNfceProc(QXmlStreamReader& xml);
// `xml` stands on the start of `procEventoNFe`.
ReadResult readNfceEvent(QXmlStreamReader& xml);

// "2026-12-16T10:15:00-03:00" -> the wall clock at the emitter (the offset says where; the
// closing's day is the day written). Invalid when the text is not that form.
QDateTime localIssueTime(QStringView text);

}   // namespace zel::server::import

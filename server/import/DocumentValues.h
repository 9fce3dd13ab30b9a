#pragma once
// The values of a document as stored beside its key (DOCFISCAL.TXVALORES), so a closing is
// worked out again from its stored documents without the files: a small JSON object.

#include "import/FiscalDocument.h"

#include <QByteArray>

namespace zel::server::import {

QByteArray valuesText(const FiscalDocument& doc);
// False when the text is not what valuesText writes.
bool readValues(const QByteArray& text, FiscalDocument* doc);

}   // namespace zel::server::import

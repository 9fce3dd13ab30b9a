#pragma once
// Reads a layout file (XML, see README.md) into a Layout. Everything that can be known
// without the data is checked here: syntax, element and attribute names, values, the
// queries a band names, the maps a format names, the parameters a query uses. A broken
// file raises LayoutError naming the file and the line; nothing else is thrown.

#include "reports/Layout.h"

#include <QByteArray>
#include <QString>

namespace zrep {

Layout readLayoutFile(const QString& path);
// The same from bytes already read; `path` only names the file in messages.
Layout readLayout(const QByteArray& xml, const QString& path);

// The :NAME placeholders of a SQL text, outside quotes and comments, in order of first use
// (a PostgreSQL cast "::type" is none).
QStringList sqlParameters(const QString& sql);

} // namespace zrep

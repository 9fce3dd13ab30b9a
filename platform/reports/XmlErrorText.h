#pragma once
// The reader's XML errors in Portuguese: Qt's parser words them in English (and the
// translations of a system may lack them), and a layout's author reads these.

#include <QByteArray>
#include <QString>

class QXmlStreamReader;

namespace zrep {

// Why the parser stopped, in Portuguese, with the column (the line goes beside it).
QString xmlErrorText(const QXmlStreamReader& reader);

// True when the bytes cannot be a text file: NUL or other control bytes near the start.
bool looksBinary(const QByteArray& bytes);

}   // namespace zrep

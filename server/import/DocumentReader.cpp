/*
 * Decides from the first bytes, and for XML from the root element, which reader a file goes to. A
 * printer file is handed over with the callback itself, while an XML file yields one result that
 * is passed on only after the parser has ended without error. Whatever matches no known form keeps
 * the default NotADocument content, with a reason.
 */
#include "import/DocumentReader.h"

#include "import/NfceReader.h"
#include "import/PrinterFileReader.h"
#include "import/SatReader.h"

#include <QXmlStreamReader>

namespace zel::server::import {

namespace {

// Skips a UTF-8 byte order mark and blanks. It returns the size of the data when nothing else is
// there, which the caller takes as an empty file.
qsizetype firstContent(const QByteArray& bytes)
{
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i;
}

QString xmlError(const QXmlStreamReader& xml)
{
    return QStringLiteral("XML malformado: %1 (linha %2, coluna %3).")
        .arg(xml.errorString())
        .arg(xml.lineNumber())
        .arg(xml.columnNumber());
}

}   // namespace

FileReading readDocuments(const QByteArray& bytes, const std::function<void(ReadResult&&)>& each)
{
    FileReading out;
    const qsizetype start = firstContent(bytes);
    if (start >= bytes.size()) {
        out.reason = QStringLiteral("arquivo vazio");
        return out;
    }
    if (bytes.at(start) != '<') {
        if (bytes.mid(start, 3) == "R01") {
            out.content = FileContent::Documents;
            // The text is cut at start so that the printer reader begins exactly at "R01", without
            // the mark or blanks before it.
            const QString error = readPrinterFile(bytes.mid(start), each);
            if (!error.isEmpty()) {
                out.content = FileContent::Malformed;
                out.reason = error;
            }
            return out;
        }
        out.reason = QStringLiteral("não é um documento fiscal");
        return out;
    }
    QXmlStreamReader xml(bytes);
    // Passes over the declaration, comments and the like up to the root element; the readers below
    // continue from that position on the same stream.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
    }
    if (xml.hasError()) {
        out.content = FileContent::Malformed;
        out.reason = xmlError(xml);
        return out;
    }
    const QStringView root = xml.name();
    ReadResult r;
    if (root == QLatin1String("nfeProc") || root == QLatin1String("NFe"))
        r = readNfceProc(xml);
    else if (root == QLatin1String("procEventoNFe"))
        r = readNfceEvent(xml);
    else if (root == QLatin1String("CFe"))
        r = readSatCfe(xml);
    else if (root == QLatin1String("CFeCanc"))
        r = readSatCancel(xml);
    else {
        out.reason = QStringLiteral("não é um documento fiscal (XML de raiz %1)").arg(root.toString());
        return out;
    }
    // A document that stopped early (refused) is not read further; one read whole must end well.
    if (!xml.hasError() && r.ok) {
        while (!xml.atEnd())
            xml.readNext();
    }
    if (xml.hasError()) {
        out.content = FileContent::Malformed;
        out.reason = xmlError(xml);
        return out;
    }
    out.content = FileContent::Documents;
    // A refused document (ok false) also arrives here: the file still counts as Documents, and the
    // refusal travels in the result.
    each(std::move(r));
    return out;
}

}   // namespace zel::server::import

#pragma once
// What one file holds: fiscal documents (read), or nothing the importer takes. Looked at by
// its content, never by its name.

#include "import/FiscalDocument.h"

#include <QByteArray>

#include <functional>

namespace zel::server::import {

enum class FileContent {
    Documents,   // one or more documents (each read or refused)
    NotADocument,   // no fiscal document: listed, the import goes on
    Malformed,   // looked like a document but cannot be read: refused
};

struct FileReading {
    FileContent content = FileContent::NotADocument;
    QString reason;   // Malformed / NotADocument: why
};

// Calls `each` for every document of the file (a printer file holds one per Z reduction).
FileReading readDocuments(const QByteArray& bytes, const std::function<void(ReadResult&&)>& each);

}   // namespace zel::server::import

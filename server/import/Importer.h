#pragma once
// The import of fiscal documents into day closings, shared by the command line
// (`--import`) and the service method: neither HTTP nor the terminal is known here.
//
// Two passes keep memory to one closing's documents: addFile() reads each document once
// and stages its values in a temporary table of the connection (nothing of the closings is
// touched); finish() then works one closing at a time — its staged documents, the ones
// already stored for it, one transaction that writes the whole closing or nothing.

#include "import/FiscalDocument.h"
#include "service/FiscalRegisters.h"
#include "service/ServiceContext.h"

#include <QByteArray>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zel::server::import {

struct FileReading;

struct ImportRefusal {
    QString file;
    QString document;   // empty when the whole file is refused
    QString reason;
};

struct ImportSummary {
    int files = 0;   // files looked at (zip entries count one each)
    int notDocuments = 0;   // files without a fiscal document
    int documents = 0;   // documents found (read or refused)
    int alreadyImported = 0;   // documents counted before (this import or an earlier one)
    int closingsCreated = 0;
    int closingsUpdated = 0;
    int closingsUnchanged = 0;
    int refused = 0;   // documents and files refused
    std::vector<ImportRefusal> refusals;
    std::vector<ImportRefusal> notDocumentFiles;
};

struct ImportProgress {
    int files = 0;
    int documents = 0;
    int closingsDone = 0;
    int closingsTotal = 0;   // known from the second pass on
};

struct ImportOptions {
    QString auditOperator;   // AUDITORIA.CDOPERADOR
    QString auditBy;   // who ran it (command line), written in the audit row
    std::optional<QString> onlyBranch;   // a bound operator: documents of other branches refused
    std::function<void(const ImportProgress&)> progress;
    // Files parsed at once on their own threads (their documents are still staged in the
    // order the files came); 1 parses on the caller's thread. The command line uses the
    // machine's cores; a server call keeps to its worker.
    int readThreads = 1;
};

class Importer {
public:
    // DbError when the registers cannot be read or the staging table not made.
    Importer(QSqlDatabase& db, DbKind kind, ImportOptions options);
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // First pass: one file (or zip entry) by name and content.
    void addFile(const QString& name, const QByteArray& bytes);
    // A file or entry that could not be read at all.
    void addFailure(const QString& name, const QString& reason);
    // Second pass: writes the closings; the summary of everything.
    ImportSummary finish();

private:
    struct Staging;
    struct Reading;
    void recordFile(const QString& name, const FileReading& reading);
    void recordFailure(const QString& name, const QString& reason);
    void drain(std::size_t keep);
    // `values`: the document's valuesText when already written (on the pool), else empty.
    void stage(const QString& file, ReadResult&& r, const QByteArray& values = {});
    void refuse(const QString& file, const QString& document, const QString& reason);
    void resolveCancellations();
    void writeClosing(const QString& branch, const QString& reg, const QString& day, const QString& ecf);
    void report();

    QSqlDatabase& db_;
    DbKind kind_;
    ImportOptions options_;
    FiscalRegisters registers_;
    QSet<QString> registerCodes_;   // branch + '\n' + register, for the register a CF-e names
    std::unique_ptr<Staging> staging_;
    std::unique_ptr<Reading> reading_;
    ImportSummary summary_;
    ImportProgress progress_;
};

}   // namespace zel::server::import

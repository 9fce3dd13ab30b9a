/*
 * Runs an import from the command line: opens the database and raises its schema where needed,
 * feeds every input found under the paths to one importer, then prints the listing and the
 * summary. The listing and the summary go to standard output, progress and errors to standard
 * error, so the output can be piped. The importer's work is complete when finish returns, and its
 * summary decides the exit status.
 */
#include "import/ImportCommand.h"

#include "core/OperatorCommand.h"
#include "db/Schema.h"
#include "import/Importer.h"
#include "import/ImportReport.h"
#include "import/InputFiles.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace zel::server::import {

namespace {

void write(FILE* f, const QString& text)
{
    // fwrite gets the byte count of the UTF-8 form, not the length of the QString: "é" is one
    // character there but two bytes here.
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), f);
}

}   // namespace

int runImportCommand(const DbTarget& target, const QStringList& paths)
{
    const QString name = QStringLiteral("import");
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    int rc = 0;
    try {
        QSqlDatabase db = openDatabase(target, name);
        if (schemaVersion(db) < migrations().back().version)
            migrate(db, target.kind);
        QElapsedTimer shown;
        shown.start();
        ImportOptions options;
        options.auditOperator = QStringLiteral("IMPORTACAO");
        options.auditBy = whoRuns();
        options.readThreads = QThread::idealThreadCount();
        if (terminal)
            options.progress = [&](const ImportProgress& p) {
                // At most one progress line per 200 ms; calls that come sooner are dropped, so the
                // last counts before the end may not appear.
                if (shown.elapsed() < 200)
                    return;
                shown.restart();
                write(stderr,
                      p.closingsTotal == 0
                          ? QStringLiteral("\rlendo: %1 arquivo(s), %2 documento(s)...").arg(p.files).arg(p.documents)
                          : QStringLiteral("\rgravando fechamentos: %1 de %2...")
                                .arg(p.closingsDone)
                                .arg(p.closingsTotal));
                std::fflush(stderr);
            };
        ImportSummary summary;
        {
            // The inner block ends the importer's life here, so its staging table is dropped while
            // db is still open.
            Importer importer(db, target.kind, options);
            readInputs(paths, {[&](const QString& file, const QByteArray& bytes) { importer.addFile(file, bytes); },
                               [&](const QString& file, const QString& reason) { importer.addFailure(file, reason); }});
            summary = importer.finish();
        }
        if (terminal)
            write(stderr, QStringLiteral("\r\033[K"));
        for (const QString& line : listingLines(summary))
            write(stdout, line + QLatin1Char('\n'));
        write(stdout, summaryLine(summary) + QLatin1Char('\n'));
        rc = summary.refused > 0 ? 1 : 0;
        db.close();
    } catch (const std::exception& e) {
        write(stderr, QStringLiteral("appserver: importação interrompida: %1\n").arg(QString::fromUtf8(e.what())));
        rc = 3;
    }
    // Stands after the try so that db, which is local to it, is gone before the connection is
    // closed by name, after a failure too.
    closeDatabase(name);
    return rc;
}

}   // namespace zel::server::import

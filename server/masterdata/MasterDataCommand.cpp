/*
 * Runs one import or export job against a database connection opened for it and turns the outcome
 * into an exit status. The schema is migrated before the job starts, so the job's SQL can rely on
 * the current tables and views. Problems with the files are reported by the job functions
 * themselves, while database errors travel up to the single handler in runMasterDataJob.
 */
#include "masterdata/MasterDataCommand.h"

#include "core/OperatorCommand.h"
#include "db/Schema.h"
#include "masterdata/BranchImport.h"
#include "masterdata/LotExport.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace zel::server {

namespace {

void say(const QString& text)
{
    const QByteArray b = QStringLiteral("appserver: %1\n").arg(text).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

int importBranchesFile(QSqlDatabase& db, DbKind kind, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("não foi possível ler %1: %2").arg(path, f.errorString()));
        return 1;
    }
    const BranchImportResult r = importBranches(db, kind, f.readAll(), whoRuns());
    if (!r.refusals.empty()) {
        for (const LineRefusal& x : r.refusals)
            say(x.line > 0 ? QStringLiteral("%1, linha %2: %3").arg(path).arg(x.line).arg(x.reason)
                           : QStringLiteral("%1: %2").arg(path, x.reason));
        say(QStringLiteral("arquivo recusado (%1 problema(s)); nada foi gravado.").arg(r.refusals.size()));
        return 1;
    }
    say(QStringLiteral("filiais: %1 incluída(s), %2 alterada(s), %3 sem alteração; caixas: %4 incluído(s), "
                       "%5 alterado(s), %6 sem alteração.")
            .arg(r.branchesAdded)
            .arg(r.branchesChanged)
            .arg(r.branchesUnchanged)
            .arg(r.registersAdded)
            .arg(r.registersChanged)
            .arg(r.registersUnchanged));
    return 0;
}

int exportLotsFile(QSqlDatabase& db, const MasterDataJob& job)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so each early
    // return below leaves an existing export as it was.
    QSaveFile out(job.exportLots);
    if (!out.open(QIODevice::WriteOnly)) {
        say(QStringLiteral("não foi possível criar %1: %2").arg(job.exportLots, out.errorString()));
        return 1;
    }
    int lots = 0;
    try {
        lots = writeLotsCsv(db, job.from, job.to, out);
    } catch (const DbError&) {
        // Passed on so that runMasterDataJob reports it as a database failure; the handler below
        // is left with write errors.
        throw;   // one SELECT: the view read at one moment
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
    // Buffered data may still fail to reach the disk here, so success is reported only after the
    // commit.
    if (!out.commit()) {
        say(QStringLiteral("não foi possível gravar %1: %2").arg(job.exportLots, out.errorString()));
        return 1;
    }
    say(QStringLiteral("%1 lote(s) contábil(eis) de %2 a %3 gravado(s) em %4.")
            .arg(lots)
            .arg(job.from.toString(QStringLiteral("dd/MM/yyyy")), job.to.toString(QStringLiteral("dd/MM/yyyy")),
                 job.exportLots));
    return 0;
}

}   // namespace

bool isMasterDataJob(const MasterDataJob& job)
{
    return !job.importBranches.isEmpty() || !job.exportLots.isEmpty();
}

int runMasterDataJob(const DbTarget& target, const MasterDataJob& job)
{
    const QString name = QStringLiteral("masterdata");
    int rc = 0;
    try {
        // The handle lives inside the try block so that it is gone before closeDatabase gets the
        // connection name, on the failure path as well.
        QSqlDatabase db = openDatabase(target, name);
        // Migrates only a database that is behind: stored version 4 with a last migration of 5 is
        // migrated, an equal or higher one is left alone.
        if (schemaVersion(db) < migrations().back().version)
            migrate(db, target.kind);
        // One job per run: when both paths are given, the import is done and the export is not.
        if (!job.importBranches.isEmpty())
            rc = importBranchesFile(db, target.kind, job.importBranches);
        else if (!job.exportLots.isEmpty())
            rc = exportLotsFile(db, job);
        db.close();
    } catch (const std::exception& e) {
        say(QStringLiteral("falha no banco de dados: %1").arg(QString::fromUtf8(e.what())));
        rc = 1;
    }
    closeDatabase(name);
    return rc;
}

}   // namespace zel::server

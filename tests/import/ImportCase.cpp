/*
 * Runs each import test against its own seeded server: input goes in as named byte buffers, passes
 * through the importer, and the resulting tables come back as text to compare. The import and
 * query helpers all work on the server stored during set-up, so they need a set-up that was not
 * skipped.
 */
#include "ImportCase.h"

#include "import/InputFiles.h"

#include <QSqlDatabase>

namespace importtest {

using namespace zel::server::import;

void ImportCase::SetUp()
{
    if (skipWithoutDatabase())
        return;
    server = seededServer();
}

// Returns a new server and leaves the fixture's own untouched, as the local variable hides the
// member. Both branches have a register with NFC-e series 1, so the series alone does not pick a
// register: a default Receipt (kCnpj, series 1) matches 0001/001, and the same series under kCnpj2
// matches 0002/001.
std::unique_ptr<zeltest::AppServer> ImportCase::seededServer()
{
    auto server = std::make_unique<zeltest::AppServer>(backend());
    server->exec(
        QStringLiteral(
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO) VALUES ('0001', 'Loja Centro', '%1', 'SP');"
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, NRCNPJ, SGESTADO) VALUES ('0002', 'Loja Norte', '%2', 'SP');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIENFCE) VALUES ('0001', '001', 'Caixa 1', '1');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIESAT) VALUES ('0001', '002', 'Caixa 2', '%3');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIEECF) VALUES ('0001', '003', 'Caixa 3', "
            "'ZL010100000000000001');"
            "INSERT INTO CAIXA (CDFILIAL, CDCAIXA, NMCAIXA, NRSERIENFCE) VALUES ('0002', '001', 'Caixa 1', '1')")
            .arg(kCnpj, kCnpj2, kSatSerial));
    return server;
}

void ImportCase::TearDown()
{
    // Also fine after a skipped set-up, as resetting an empty pointer does nothing.
    server.reset();
}

ImportSummary ImportCase::import(const Files& files, std::optional<QString> onlyBranch, int readThreads)
{
    QSqlDatabase db = server->connection();
    ImportOptions options;
    options.auditOperator = QStringLiteral("TESTE");
    options.onlyBranch = std::move(onlyBranch);
    options.readThreads = readThreads;
    Importer importer(
        db, server->backend().isPostgres() ? zel::server::DbKind::PostgreSQL : zel::server::DbKind::SQLite, options);
    // Unreadable input goes to the importer too, as a failure with its reason, so it is part of
    // the same run that finish() closes.
    for (const auto& [name, bytes] : files)
        readBytes(name, bytes,
                  {[&](const QString& n, const QByteArray& b) { importer.addFile(n, b); },
                   [&](const QString& n, const QString& reason) { importer.addFailure(n, reason); }});
    return importer.finish();
}

QStringList ImportCase::row(const QString& sql)
{
    return server->texts(sql);
}

QString ImportCase::value(const QString& sql)
{
    // The marker text keeps "no row" distinct from a row whose first column is empty.
    const QStringList r = server->texts(sql);
    return r.isEmpty() ? QStringLiteral("<nenhuma linha>") : r.front();
}

// Snapshot for comparing two database states: seven queries give 14 entries, each SQL text
// followed by its joined result, so a mismatch shows its table. The fixed sort orders keep storage
// order out of the comparison; DOCFISCAL and AUDITORIA compare just the columns listed.
QStringList ImportCase::everything()
{
    QStringList out;
    for (const char* sql :
         {"SELECT * FROM REDUCAOZ ORDER BY CDFILIAL, CDCAIXA, DTREDUCAOZ",
          "SELECT * FROM REDZIMPOSTO ORDER BY 1, 2, 3, 4, 5", "SELECT * FROM REDZFORMPAG ORDER BY 1, 2, 3, 4, 5",
          "SELECT * FROM PEDIDOVENDA ORDER BY CDFILIAL, NRSEQVENDA", "SELECT * FROM TIPORECE ORDER BY CDTIPORECE",
          "SELECT CDCHAVE, IDTIPODOC, CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, NRDOCUMENTO, DTEMISSAO, NRSEQVENDA, "
          "CDCHAVECANC, DTCANCELAMENTO, TXVALORES, NMARQUIVO FROM DOCFISCAL ORDER BY CDCHAVE",
          "SELECT NRSEQ, DSACAO, CDFILIAL, CDCAIXA, DTREDUCAOZ, TXANTES, TXDEPOIS FROM AUDITORIA ORDER BY NRSEQ"})
        out << QString::fromLatin1(sql) << server->texts(QString::fromLatin1(sql)).join(QLatin1Char('|'));
    return out;
}

// One "file: document: reason" line per refusal, and an empty string when nothing was refused.
QString ImportCase::refusals(const ImportSummary& s) const
{
    QStringList out;
    for (const ImportRefusal& r : s.refusals)
        out << r.file + QStringLiteral(": ") + r.document + QStringLiteral(": ") + r.reason;
    return out.join(QLatin1Char('\n'));
}

}   // namespace importtest

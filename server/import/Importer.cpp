/*
 * Turns fiscal documents into daily closings in two passes. The first reads the files, finds the
 * branch and register of each receipt and puts it into a temporary table. The second, started by
 * finish, gives each cancellation the closing of its receipt and then writes the closings one by
 * one, each in a transaction of its own. Parsing may run on a thread pool, but the database, the
 * summary and the progress are touched by the calling thread alone. Refusals are collected in the
 * summary and do not stop the run.
 */
#include "import/Importer.h"

#include "import/ClosingTotals.h"
#include "import/Decimal.h"
#include "import/DocumentReader.h"
#include "import/DocumentValues.h"
#include "import/PaymentTypes.h"
#include "service/SqlStatement.h"

#include "layouts/CodeValues.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <deque>
#include <future>

namespace zel::server::import {

namespace codes = zel::data::codes;

namespace {

// Staged kinds: receipts by their origin; cancellations of either.
const QString kStagedCancel = QStringLiteral("CANC");

// The value stage stores as IDTIPODOC of a receipt; writeClosing takes it over as IDORIGEMREDZ, so
// a closing's origin is that of its documents.
QString originOf(DocumentKind k)
{
    switch (k) {
    case DocumentKind::Nfce:
    case DocumentKind::NfceCancel:
        return codes::OrigemNfce;
    case DocumentKind::Sat:
    case DocumentKind::SatCancel:
        return codes::OrigemSat;
    case DocumentKind::PrinterZ:
        return codes::OrigemImpressora;
    }
    return {};
}

// Cuts the text to whole seconds before parsing: "2024-03-05T14:07:09.000" becomes "05/03/2024 às
// 14:07". A text that does not parse is returned as it came, so a message still shows something.
QString dateText(const QString& stored)
{
    const QDateTime t = QDateTime::fromString(stored.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy 'às' HH:mm")) : stored;
}

// Names a closing in messages; the day is read from the first ten characters, so
// "2024-03-05T00:00:00" gives "dia 05/03/2024".
QString closingName(const QString& branch, const QString& reg, const QString& day)
{
    return QStringLiteral("filial %1, caixa %2, dia %3")
        .arg(branch, reg, QDate::fromString(day.left(10), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy")));
}

// DDL and statements without values: PostgreSQL cannot prepare them.
void execPlain(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throwDbFailure(q.lastError(), sql.left(60));
}

// Amounts stay in whole cents while they are added up and become a double just for the database or
// the audit text: 1999 gives 19.99.
double money(qint64 cents)
{
    return double(cents) / 100.0;
}

// NRECFREDZ: the printer's number for its closings (the last ten characters of its serial,
// which hold its sequence); NFC-e and SAT closings have none.
QString printerNumber(const FiscalDocument& d)
{
    // Ten characters are what the NRECFREDZ column of the staging table holds; a shorter serial is
    // taken whole.
    return d.kind == DocumentKind::PrinterZ ? d.series.right(10) : QStringLiteral("");
}

// Pads to nine digits, 42 becoming "E000000042", so that text order is number order while numbers
// have at most nine digits. writeClosing relies on this when it takes MAX of the column and skips
// the leading letter.
QString saleNumberText(qint64 n)
{
    return QStringLiteral("E%1").arg(n, 9, 10, QLatin1Char('0'));
}

}   // namespace

// The staging table and the statements of the first pass.
struct Importer::Staging {
    std::unique_ptr<SqlStatement> insert;
    // Inserts run since the last commit, duplicates included; at 2000 the batch is committed.
    int pending = 0;
    // True between a BEGIN and its COMMIT; finish and the destructor look at it to know whether a
    // batch must still be ended.
    bool open = false;
};

// Files being parsed on the pool, kept in the order they came so the summary, the
// refusals and the staging order do not depend on which thread finished first.
struct Importer::Reading {
    // What one pool task hands back. documents and values run in step: values[i] belongs to
    // documents[i] and is empty for a refused one.
    struct Parsed {
        FileReading reading;
        std::vector<ReadResult> documents;
        std::vector<QByteArray> values;   // each read document's staged values, written on the pool too
    };
    // An entry holds either a failure or a future: drain tests failure first and does not touch
    // the future of such an entry.
    struct Item {
        QString name;
        std::optional<QString> failure;   // a file that could not be read at all
        std::future<Parsed> parsed;
    };
    // Its destructor waits for the tasks. Each task owns its packaged_task and a copy of the byte
    // array object, so it does not depend on the queue entry, which is destroyed first.
    QThreadPool pool;
    std::deque<Item> queue;
    std::size_t window = 0;   // files in flight: bounds the memory to a few files per thread
};

// Prepares the run: loads the registers, creates an empty staging table and prepares its insert.
// With readThreads of 1 or less reading_ stays null, and addFile then reads each file on the
// calling thread.
Importer::Importer(QSqlDatabase& db, DbKind kind, ImportOptions options)
    : db_(db), kind_(kind), options_(std::move(options)), staging_(std::make_unique<Staging>())
{
    if (options_.readThreads > 1) {
        reading_ = std::make_unique<Reading>();
        reading_->pool.setMaxThreadCount(options_.readThreads);
        // Four files per thread: with 8 threads, 32 files may wait in the queue before addFile
        // starts to block.
        reading_->window = std::size_t(options_.readThreads) * 4;
    }
    registers_ = FiscalRegisters::load(db_);
    QSqlQuery regs = sqlExec(db_, QStringLiteral("SELECT CDFILIAL, CDCAIXA FROM CAIXA"));
    // Branch and register are joined by a line break so that pairs such as "12" + "3" and "1" +
    // "23" stay apart. stage builds the same form for its lookup.
    while (regs.next())
        registerCodes_.insert(regs.value(0).toString() + QLatin1Char('\n') + regs.value(1).toString());
    // The staging table holds every document of the run: on SQLite it lives in a temporary
    // file, not in memory, so an import's memory is that of one closing's documents whatever
    // the size of the folder. (Changing the setting drops the connection's temporary tables;
    // the importer's own is the only one.)
    if (kind_ == DbKind::SQLite)
        execPlain(db_, QStringLiteral("PRAGMA temp_store=FILE"));
    // The key is the primary key, which is how a document given twice is noticed. The four closing
    // columns may be null because a cancellation has none until resolveCancellations fills them.
    execPlain(db_,
              QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS IMPDOC ("
                             " CDCHAVE VARCHAR(60) NOT NULL PRIMARY KEY,"
                             " IDTIPODOC VARCHAR(4) NOT NULL,"
                             " CDFILIAL VARCHAR(4), CDCAIXA VARCHAR(3), DTREDUCAOZ VARCHAR(23), NRECFREDZ VARCHAR(10),"
                             " CDCHAVEALVO VARCHAR(60),"
                             " DTEMISSAO VARCHAR(23) NOT NULL,"
                             " NRDOCUMENTO VARCHAR(20),"
                             " TXVALORES TEXT,"
                             " NMARQUIVO TEXT,"
                             " DSDOCUMENTO TEXT)"));
    // The table may already exist on this connection, in which case the CREATE above did nothing
    // and old rows would be imported again.
    execPlain(db_, QStringLiteral("DELETE FROM IMPDOC"));
    // stage binds these twelve parameters by position, 0 to 11, so the column order here and the
    // binds there must change together. A conflict on the key inserts nothing and reports zero
    // rows affected.
    staging_->insert = std::make_unique<SqlStatement>(
        db_, kind_,
        QStringLiteral("INSERT INTO IMPDOC (CDCHAVE, IDTIPODOC, CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDCHAVEALVO, "
                       "DTEMISSAO, NRDOCUMENTO, TXVALORES, NMARQUIVO, DSDOCUMENTO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (CDCHAVE) DO NOTHING"));
}

// Cleans up after a normal end and after an exception alike. The statements run through QSqlQuery
// directly, whose exec reports failure by its result, because execPlain would throw from a
// destructor.
Importer::~Importer()
{
    reading_.reset();   // waits for the files still being parsed
    // The prepared insert refers to IMPDOC, so it goes before the rollback and the drop.
    staging_->insert.reset();
    // Still open when the run ended before finish could commit; the rows of the last batch are
    // then given up.
    if (staging_->open) {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlQuery q(db_);
    q.exec(QStringLiteral("DROP TABLE IF EXISTS IMPDOC"));
    if (kind_ == DbKind::SQLite)
        q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));   // the connection's own setting again
}

void Importer::report()
{
    if (options_.progress)
        options_.progress(progress_);
}

// The count and the list grow together here, so the exit status of the command and its listing
// agree.
void Importer::refuse(const QString& file, const QString& document, const QString& reason)
{
    ++summary_.refused;
    summary_.refusals.push_back({file, document, reason});
}

// While files are still queued the failure queues behind them, so the summary keeps the order of
// the input. With an empty queue, or no pool, it is recorded at once.
void Importer::addFailure(const QString& name, const QString& reason)
{
    if (reading_ && !reading_->queue.empty()) {
        reading_->queue.push_back({name, reason, {}});
        return;
    }
    recordFailure(name, reason);
}

// An unreadable file counts both as a file and as a refusal, with no document name.
void Importer::recordFailure(const QString& name, const QString& reason)
{
    ++summary_.files;
    refuse(name, QString(), reason);
    ++progress_.files;
    report();
}

void Importer::addFile(const QString& name, const QByteArray& bytes)
{
    // Without a pool each document is staged as soon as it is read, and stage writes the values
    // text itself since none is passed.
    if (!reading_) {
        ++summary_.files;
        ++progress_.files;
        recordFile(name, readDocuments(bytes, [&](ReadResult&& r) { stage(name, std::move(r)); }));
        return;
    }
    // The task sits in a shared_ptr because a packaged_task can be moved but not copied, while the
    // pool's callable must be copyable. The task touches nothing of the importer; an exception in
    // it is kept in the future and thrown again by get in drain.
    auto task = std::make_shared<std::packaged_task<Reading::Parsed()>>([bytes] {
        Reading::Parsed p;
        p.reading = readDocuments(bytes, [&](ReadResult&& r) {
            // An entry is added for a refused document too; without it the later values would slip
            // onto the wrong documents.
            p.values.push_back(r.ok ? valuesText(r.doc) : QByteArray());
            p.documents.push_back(std::move(r));
        });
        return p;
    });
    reading_->queue.push_back({name, std::nullopt, task->get_future()});
    reading_->pool.start([task] { (*task)(); });
    // Holds the caller back when parsing falls behind: with a window of 16, adding the 17th file
    // waits for the oldest one and stages it.
    drain(reading_->window);
}

// Stages the parsed files at the head of the queue until at most `keep` are left.
void Importer::drain(std::size_t keep)
{
    // Always works on the oldest entry, even if later ones are already parsed. With keep at 0 it
    // empties the queue; without a pool it does nothing.
    while (reading_ && reading_->queue.size() > keep) {
        Reading::Item item = std::move(reading_->queue.front());
        reading_->queue.pop_front();
        if (item.failure) {
            recordFailure(item.name, *item.failure);
            continue;
        }
        // Blocks until this file is parsed, and throws here, on the calling thread, whatever its
        // parsing threw.
        Reading::Parsed parsed = item.parsed.get();
        ++summary_.files;
        ++progress_.files;
        // Documents first and the file's own outcome after them, as on the path without a pool, so
        // refusals come out in the same order either way.
        for (std::size_t i = 0; i < parsed.documents.size(); ++i)
            stage(item.name, std::move(parsed.documents[i]), parsed.values[i]);
        recordFile(item.name, parsed.reading);
    }
}

// Settles the file as a whole. A malformed file is refused here, but documents it had already
// handed over stay staged. Other contents need nothing more, as their documents were counted by
// stage.
void Importer::recordFile(const QString& name, const FileReading& reading)
{
    if (reading.content == FileContent::NotADocument) {
        ++summary_.notDocuments;
        summary_.notDocumentFiles.push_back({name, QString(), reading.reason});
    } else if (reading.content == FileContent::Malformed) {
        refuse(name, QString(), reading.reason);
    }
    report();
}

// Finds the closing a document belongs to and writes it to the staging table, or refuses it. The
// branch comes from the emitter's CNPJ and the register from a rule for each kind. Nothing is
// compared with earlier imports here; writeClosing does that.
void Importer::stage(const QString& file, ReadResult&& r, const QByteArray& values)
{
    // Counted before any check, so the documents total includes refused and repeated ones.
    ++summary_.documents;
    ++progress_.documents;
    if (!r.ok) {
        refuse(file, r.document, r.reason);
        return;
    }
    FiscalDocument& d = r.doc;
    QString branch, reg;
    const bool cancel = d.kind == DocumentKind::NfceCancel || d.kind == DocumentKind::SatCancel;
    // A cancellation skips these lookups: its closing is that of the receipt it cancels, which may
    // come later in the same run. The operator's branch is checked for it in resolveCancellations.
    if (!cancel) {
        const std::optional<QString> b = registers_.branchByCnpj(d.cnpj);
        if (!b) {
            refuse(file, r.document,
                   QStringLiteral("CNPJ do emitente %1 não corresponde a nenhuma filial cadastrada.").arg(d.cnpj));
            return;
        }
        branch = *b;
        if (options_.onlyBranch && *options_.onlyBranch != branch) {
            refuse(file, r.document,
                   QStringLiteral("Operador vinculado à filial %1 não pode importar documentos da filial %2.")
                       .arg(*options_.onlyBranch, branch));
            return;
        }
        if (d.kind == DocumentKind::Nfce) {
            const std::optional<RegisterRef> found = registers_.registerByNfceSeries(branch, d.series);
            if (!found) {
                refuse(file, r.document,
                       QStringLiteral("série %1 de NFC-e não corresponde a nenhum caixa da filial %2.")
                           .arg(d.series, branch));
                return;
            }
            reg = found->reg;
        } else if (d.kind == DocumentKind::PrinterZ) {
            // The serial is looked up without the branch, so the register found must then be
            // compared with the branch of the CNPJ.
            const std::optional<RegisterRef> found = registers_.registerByEcfSerial(d.series);
            if (!found) {
                refuse(file, r.document,
                       QStringLiteral("ECF de série %1 não corresponde a nenhum caixa cadastrado.").arg(d.series));
                return;
            }
            if (found->branch != branch) {
                refuse(file, r.document,
                       QStringLiteral(
                           "o ECF de série %1 é de um caixa da filial %2, mas o CNPJ do arquivo é da filial %3.")
                           .arg(d.series, found->branch, branch));
                return;
            }
            reg = found->reg;
        } else {
            // The serial is tried first. If it belongs to another branch the document is refused,
            // without falling back on the register number, since the two sources contradict each
            // other.
            const std::optional<RegisterRef> found = registers_.registerBySatSerial(d.series);
            if (found && found->branch != branch) {
                refuse(file, r.document,
                       QStringLiteral(
                           "o SAT de série %1 é de um caixa da filial %2, mas o CNPJ do emitente é da filial %3.")
                           .arg(d.series, found->branch, branch));
                return;
            }
            if (found) {
                // With an unknown serial the register named in the document is accepted if that
                // branch has it: branch "0001" and register "003" need the entry "0001", line
                // break, "003" in registerCodes_.
                reg = found->reg;
            } else if (!d.registerNumber.isEmpty()
                       && registerCodes_.contains(branch + QLatin1Char('\n') + d.registerNumber)) {
                reg = d.registerNumber;
            } else {
                refuse(file, r.document,
                       QStringLiteral("SAT de série %1 (caixa %2 no CF-e) não corresponde a nenhum caixa da filial %3.")
                           .arg(d.series,
                                d.registerNumber.isEmpty() ? QStringLiteral("não informado") : d.registerNumber,
                                branch));
                return;
            }
        }
    }
    // Opened at the first row to be staged, so a run in which everything is refused starts no
    // transaction in this pass.
    if (!staging_->open) {
        execPlain(db_, QStringLiteral("BEGIN"));
        staging_->open = true;
    }
    SqlStatement& ins = *staging_->insert;
    const QString none;
    ins.bind(0, d.key);
    ins.bind(1, cancel ? kStagedCancel : originOf(d.kind));
    ins.bind(2, cancel ? none : branch);
    ins.bind(3, cancel ? none : reg);
    // The day of emission is part of the closing's key: a receipt issued at 00:10 belongs to the
    // new day.
    ins.bind(4, cancel ? none : sqlDay(d.issued.date()));
    ins.bind(5, cancel ? none : printerNumber(d));
    ins.bind(6, cancel ? d.cancelsKey : none);
    ins.bind(7, sqlDateTime(d.issued));
    ins.bind(8, d.number);
    // values is filled by the pool path; otherwise the text is made here.
    ins.bind(9, QString::fromUtf8(values.isEmpty() ? valuesText(d) : values));
    ins.bind(10, file);
    ins.bind(11, r.document);
    ins.exec();
    if (ins.rowsAffected() == 0)
        ++summary_.alreadyImported;   // the same document twice in this import
    // Rows are committed in batches of 2000, which spares a commit per document. A batch that is
    // committed is still just staging, so no closing has changed yet.
    if (++staging_->pending >= 2000) {
        execPlain(db_, QStringLiteral("COMMIT"));
        staging_->open = false;
        staging_->pending = 0;
    }
}

// Gives each staged cancellation the branch, register, day and printer number of its receipt, so
// that finish groups both under one closing. Runs after all documents are staged, because a
// cancellation may have been read before its receipt.
void Importer::resolveCancellations()
{
    struct Cancel {
        QString key, target, file, document;
    };
    // The list is read in full before the loop, which updates and deletes rows of the same table.
    std::vector<Cancel> cancels;
    {
        QSqlQuery q = sqlExec(db_,
                              QStringLiteral("SELECT CDCHAVE, CDCHAVEALVO, NMARQUIVO, DSDOCUMENTO FROM IMPDOC "
                                             "WHERE IDTIPODOC = ? ORDER BY CDCHAVE"),
                              {kStagedCancel});
        while (q.next())
            cancels.push_back(
                {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    }
    for (const Cancel& c : cancels) {
        QStringList where;
        // Looks in this run first and then among the documents stored by earlier ones; the first
        // match wins. The kind test keeps a cancellation from being taken for the receipt.
        for (const QString& table : {QStringLiteral("IMPDOC"), QStringLiteral("DOCFISCAL")}) {
            QSqlQuery q =
                sqlExec(db_,
                        QStringLiteral("SELECT CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ FROM %1 WHERE CDCHAVE = ? "
                                       "AND IDTIPODOC <> ?")
                            .arg(table),
                        {c.target, kStagedCancel});
            if (q.next()) {
                where = {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
                break;
            }
        }
        // Stays empty when the cancellation is accepted.
        QString reason;
        if (where.isEmpty())
            reason = QStringLiteral("o documento cancelado (%1) não foi importado: importe-o junto com o cancelamento.")
                         .arg(c.target);
        else if (options_.onlyBranch && *options_.onlyBranch != where[0])
            reason = QStringLiteral("Operador vinculado à filial %1 não pode importar documentos da filial %2.")
                         .arg(*options_.onlyBranch, where[0]);
        if (!reason.isEmpty()) {
            refuse(c.file, c.document, reason);
            // A row left without a closing would turn up as a key of nulls in finish's list of
            // closings.
            sqlExec(db_, QStringLiteral("DELETE FROM IMPDOC WHERE CDCHAVE = ?"), {c.key});
            continue;
        }
        // Takes the receipt's day, not its own: a receipt of 5 March at 23:58 cancelled on 6 March
        // at 00:03 changes the closing of 5 March.
        sqlExec(db_,
                QStringLiteral(
                    "UPDATE IMPDOC SET CDFILIAL = ?, CDCAIXA = ?, DTREDUCAOZ = ?, NRECFREDZ = ? WHERE CDCHAVE = ?"),
                {where[0], where[1], where[2], where[3], c.key});
    }
}

// Ends the first pass and runs the second. The order matters: the queue is emptied, the last batch
// committed, the index built, the cancellations placed, and then the closings are written.
ImportSummary Importer::finish()
{
    drain(0);
    staging_->insert.reset();
    if (staging_->open) {
        execPlain(db_, QStringLiteral("COMMIT"));
        staging_->open = false;
    }
    // Built once the documents are in (cheaper than keeping it while staging): without it
    // each closing below would read the whole staging table.
    execPlain(db_, QStringLiteral("CREATE INDEX IF NOT EXISTS IXIMPDOC_REDZ ON IMPDOC "
                                  "(CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ)"));
    resolveCancellations();
    std::vector<QStringList> keys;
    {
        // Days come in ascending order within a register. That matters for printers without a
        // grand total, since writeClosing starts from the previous day's closing, which must
        // already be written. The keys are copied first so that this query is over before the
        // closings are written.
        QSqlQuery q =
            sqlExec(db_, QStringLiteral("SELECT DISTINCT CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ FROM IMPDOC "
                                        "ORDER BY CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ"));
        while (q.next())
            keys.push_back(
                {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    }
    // A total above zero also tells the progress display that reading is over.
    progress_.closingsTotal = int(keys.size());
    for (const QStringList& k : keys) {
        writeClosing(k[0], k[1], k[2], k[3]);
        ++progress_.closingsDone;
        report();
    }
    return summary_;
}

// Merges the staged documents of one closing with those already stored and writes the closing anew
// from all of them. Everything happens in one transaction, so each return before the commit leaves
// the database as it was. A closing that may not change has its new documents refused, and finish
// goes on to the next one.
void Importer::writeClosing(const QString& branch, const QString& reg, const QString& day, const QString& ecf)
{
    struct Staged {
        QString key, kind, target, issued, number, values, file, document;
    };
    // fresh, cancels and incoming hold pointers into this vector, so it must not grow or be
    // reordered once they are filled.
    std::vector<Staged> staged;
    {
        QSqlQuery q =
            sqlExec(db_,
                    QStringLiteral("SELECT CDCHAVE, IDTIPODOC, CDCHAVEALVO, DTEMISSAO, NRDOCUMENTO, TXVALORES, "
                                   "NMARQUIVO, DSDOCUMENTO FROM IMPDOC WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? "
                                   "AND NRECFREDZ = ? ORDER BY DTEMISSAO, CDCHAVE"),
                    {branch, reg, day, ecf});
        // Rows come by time of emission, then key, so new sale numbers follow the order of the
        // sales and the earliest Z reduction is the one kept.
        while (q.next())
            staged.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                              q.value(6).toString(), q.value(7).toString()});
    }
    const auto refuseAll = [&](const std::vector<const Staged*>& docs, const QString& reason) {
        for (const Staged* s : docs)
            refuse(s->file, s->document, reason);
    };

    std::vector<const Staged*> fresh;   // documents this closing has not counted yet
    std::vector<const Staged*> cancels;   // cancellations of receipts it counts
    // Declared outside the try so that the handler below can refuse exactly what was being taken.
    std::vector<const Staged*> incoming;   // both: what this closing takes now
    QString origin;
    try {
        Transaction tx(db_, kind_);
        SqlStatement seen(db_, kind_, QStringLiteral("SELECT CDCHAVECANC FROM DOCFISCAL WHERE CDCHAVE = ?"));
        for (const Staged& s : staged) {
            // Stays empty when there are only cancellations; the origin is then read from the
            // existing closing.
            if (s.kind != kStagedCancel)
                origin = s.kind;
            // For a cancellation the receipt is looked up, not the cancellation itself: what
            // counts is whether the receipt already carries one.
            seen.bind(0, s.kind == kStagedCancel ? s.target : s.key);
            seen.exec();
            const bool stored = seen.next();
            const bool storedCancelled = stored && !seen.isNull(0);
            seen.finish();
            if (s.kind == kStagedCancel) {
                // A receipt that is not stored yet, because it arrives in this same run, also
                // leads to the else branch; it is inserted before the cancellations are applied.
                if (storedCancelled)
                    ++summary_.alreadyImported;
                else
                    cancels.push_back(&s);
            } else if (stored) {
                ++summary_.alreadyImported;
            } else {
                fresh.push_back(&s);
            }
        }
        if (fresh.empty() && cancels.empty()) {
            ++summary_.closingsUnchanged;
            return;   // nothing new: nothing written (the transaction rolls back)
        }
        // Receipts and cancellations together, so that a refusal of the closing reports both.
        incoming = fresh;
        incoming.insert(incoming.end(), cancels.begin(), cancels.end());

        // The closing as it is: a pending, unreleased closing of the same origin may change.
        QSqlQuery cur =
            sqlExec(db_,
                    QStringLiteral("SELECT IDSTATUS, IDLIBERAPROV, CDOPERLIBERCUPOM, DTFECHCUPOM, IDORIGEMREDZ, "
                                   "NRVERSAO, VRVENBRUREDZ, VRTOTCANREDZ, VRTOTDESREDZ, VRTOTACRREDZ, VRVENLIQREDZ, "
                                   "NRPRIMCFREDZ, NRULTCFREDZ, NRCANCFREDZ FROM REDUCAOZ WHERE CDFILIAL = ? AND "
                                   "CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ?"),
                    {branch, reg, day, ecf});
        const bool exists = cur.next();
        qint64 version = 0;
        QJsonObject before;
        if (exists) {
            const QString status = cur.value(0).toString();
            // Must be settled before the origins are compared below, or a closing with just
            // cancellations would be refused for a different origin.
            if (origin.isEmpty())
                origin = cur.value(4).toString();
            // An approved closing is final here: its documents are refused, with the approval date
            // in the message.
            if (status != codes::StatusPendente) {
                refuseAll(incoming,
                          QStringLiteral("fechamento já aprovado em %1 (%2); o documento não foi considerado.")
                              .arg(dateText(cur.value(3).toString()), closingName(branch, reg, day)));
                return;
            }
            if (cur.value(1).toString() == codes::Sim) {
                const QString by = cur.value(2).toString();
                refuseAll(
                    incoming,
                    QStringLiteral("fechamento já liberado para aprovação%1 (%2); desfaça a liberação para "
                                   "que o documento seja considerado.")
                        .arg(by.isEmpty() ? QString() : QStringLiteral(" por ") + by, closingName(branch, reg, day)));
                return;
            }
            if (cur.value(4).toString() != origin) {
                refuseAll(incoming, QStringLiteral("já existe um fechamento de origem %1 para este caixa e dia (%2).")
                                        .arg(cur.value(4).toString(), closingName(branch, reg, day)));
                return;
            }
            // The version read here goes into the WHERE of the update, which shows whether someone
            // changed the closing in between.
            version = cur.value(5).toLongLong();
            // The old amounts for the audit record, under the same names as the new ones further
            // down so the two can be compared.
            before = QJsonObject {{QStringLiteral("VRVENBRUREDZ"), cur.value(6).toDouble()},
                                  {QStringLiteral("VRTOTCANREDZ"), cur.value(7).toDouble()},
                                  {QStringLiteral("VRTOTDESREDZ"), cur.value(8).toDouble()},
                                  {QStringLiteral("VRTOTACRREDZ"), cur.value(9).toDouble()},
                                  {QStringLiteral("VRVENLIQREDZ"), cur.value(10).toDouble()},
                                  {QStringLiteral("NRPRIMCFREDZ"), cur.value(11).toString()},
                                  {QStringLiteral("NRULTCFREDZ"), cur.value(12).toString()},
                                  {QStringLiteral("NRCANCFREDZ"), cur.value(13).toString()}};
        }
        cur.finish();

        const bool printer = origin == codes::OrigemImpressora;
        if (printer) {
            // One Z reduction is one closing: a second one for the same printer and day is refused.
            QSqlQuery n =
                sqlExec(db_,
                        QStringLiteral("SELECT COUNT(*) FROM DOCFISCAL WHERE CDFILIAL = ? AND CDCAIXA = ? AND "
                                       "DTREDUCAOZ = ? AND NRECFREDZ = ?"),
                        {branch, reg, day, ecf});
            // Counted before the new rows are inserted, so it sees the Z reductions of earlier
            // imports alone.
            const bool had = n.next() && n.value(0).toLongLong() > 0;
            n.finish();
            if (had || fresh.size() > 1) {
                // With one already stored, all new ones are refused. Otherwise the first is kept:
                // of three new ones the second and third are refused.
                std::vector<const Staged*> extra(fresh.begin() + (had ? 0 : 1), fresh.end());
                refuseAll(extra, QStringLiteral("outra Redução Z do mesmo ECF já é o fechamento deste dia (%1).")
                                     .arg(closingName(branch, reg, day)));
                if (had)
                    return;
                fresh.resize(1);
                // Drops the ones just refused, so that a later failure does not refuse them a
                // second time.
                incoming = fresh;
            }
        }

        // The new documents and cancellations into the documents seen.
        const QString now = sqlNow();
        // Sale numbers run on across all closings, not per closing. A highest number of
        // "E000000041" gives 41 and the next document gets "E000000042"; an empty table starts at
        // 1.
        qint64 lastSale = 0;
        if (!fresh.empty()) {
            QSqlQuery q = sqlExec(db_, QStringLiteral("SELECT MAX(NRSEQVENDA) FROM DOCFISCAL"));
            if (q.next() && !q.value(0).isNull())
                lastSale = q.value(0).toString().mid(1).toLongLong();
        }
        SqlStatement addDoc(
            db_, kind_,
            QStringLiteral("INSERT INTO DOCFISCAL (CDCHAVE, IDTIPODOC, CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, "
                           "NRDOCUMENTO, DTEMISSAO, NRSEQVENDA, TXVALORES, NMARQUIVO, DTIMPORTACAO) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const Staged* s : fresh) {
            addDoc.bind(0, s->key);
            addDoc.bind(1, s->kind);
            addDoc.bind(2, branch);
            addDoc.bind(3, reg);
            addDoc.bind(4, day);
            addDoc.bind(5, ecf);
            addDoc.bind(6, s->number);
            addDoc.bind(7, s->issued);
            addDoc.bind(8, saleNumberText(++lastSale));
            addDoc.bind(9, s->values);
            // Keeps the end of a long path, which is where the file name is.
            addDoc.bind(10, s->file.right(255));
            addDoc.bind(11, now);
            addDoc.exec();
        }
        // Runs after the inserts because the receipt may be one of them. The IS NULL test lets the
        // first cancellation stand if two for the same receipt arrive together.
        SqlStatement cancelDoc(
            db_, kind_,
            QStringLiteral("UPDATE DOCFISCAL SET CDCHAVECANC = ?, DTCANCELAMENTO = ? WHERE CDCHAVE = ? "
                           "AND CDCHAVECANC IS NULL"));
        for (const Staged* s : cancels) {
            cancelDoc.bind(0, s->key);
            cancelDoc.bind(1, s->issued);
            cancelDoc.bind(2, s->target);
            cancelDoc.exec();
        }

        // Every document the closing counts, and the closing worked out from them.
        std::vector<StoredDocument> docs;
        {
            // Reads back old and new documents alike. The totals are worked out again from the
            // full set, not added to the old ones, so a late cancellation also corrects amounts
            // counted before.
            SqlStatement q(
                db_, kind_,
                QStringLiteral("SELECT CDCHAVE, DTEMISSAO, NRSEQVENDA, CDCHAVECANC, TXVALORES FROM DOCFISCAL "
                               "WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ? "
                               "ORDER BY DTEMISSAO, CDCHAVE"));
            q.bind(0, branch);
            q.bind(1, reg);
            q.bind(2, day);
            q.bind(3, ecf);
            q.exec();
            while (q.next()) {
                StoredDocument s;
                s.doc.key = q.text(0);
                const QDateTime t = QDateTime::fromString(q.text(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
                // Marked as UTC because the text has no zone: in a local zone an hour skipped by
                // daylight saving would not exist, and the time could shift.
                s.doc.issued = QDateTime(t.date(), t.time(), Qt::UTC);   // a wall clock, never moved
                s.saleNumber = q.text(2);
                // A cancelled receipt stays in the set with this mark; it is not left out.
                s.cancelled = !q.isNull(3);
                readValues(q.text(4).toUtf8(), &s.doc);
                docs.push_back(std::move(s));
            }
        }
        const ClosingTotals t = totalsOf(docs);

        // Nulls that carry a type, so the database layer knows which kind of column each stands
        // for.
        const QVariant nullNumber(QMetaType(QMetaType::Double));
        const QVariant nullText(QMetaType(QMetaType::QString));
        // The thirteen values follow the column order of both the UPDATE and the INSERT below, so
        // one list serves the two; a new column must go into the same place in all three. Receipt
        // numbers and the count of cancelled receipts are null for a printer.
        const QVariantList values = {printer ? nullText : QVariant(QString::number(t.cancelledReceipts)),
                                     t.first.isEmpty() || printer ? nullText : QVariant(t.first),
                                     t.last.isEmpty() || printer ? nullText : QVariant(t.last),
                                     money(t.gross),
                                     money(t.serviceTax),
                                     money(t.cancelled),
                                     money(t.discount),
                                     money(t.net),
                                     money(t.surcharge),
                                     money(t.substitution),
                                     money(t.exempt),
                                     money(t.notTaxed),
                                     t.series.isEmpty() ? nullText : QVariant(t.series)};
        QVariantList counters = {nullText, nullText, nullNumber};   // NRREDREDZ, NRREINIREDZ, VRGTREDZ
        if (printer && !docs.empty()) {
            // A printer's closing has a single document by now, so the first one is the Z
            // reduction.
            const FiscalDocument& z = docs.front().doc;
            qint64 grandTotal = z.grandTotal;
            if (!z.hasGrandTotal) {
                // The records carry no grand total: the previous closing's of the same printer plus
                // the day's gross (the printer's first known day starts from zero).
                QSqlQuery prev =
                    sqlExec(db_,
                            QStringLiteral("SELECT VRGTREDZ FROM REDUCAOZ WHERE CDFILIAL = ? AND NRECFREDZ = ? "
                                           "AND DTREDUCAOZ < ? AND IDORIGEMREDZ IN ('IMP', 'KOR', 'VSK') "
                                           "ORDER BY DTREDUCAOZ DESC LIMIT 1"),
                            {branch, ecf, day});
                // Rounds instead of cutting: 19.99 * 100 is slightly below 1999 as a double and
                // would lose a cent. With 1000.00 before and a gross of 250.00 the new grand total
                // is 1250.00.
                const qint64 before = prev.next() ? qRound64(prev.value(0).toDouble() * 100) : 0;
                grandTotal = before + z.gross;
            }
            counters = {z.number, z.restartCounter, money(grandTotal)};
        }
        if (exists) {
            QVariantList binds = values;
            // The three counters continue the SET list; the key and the version read earlier fill
            // the WHERE, in that order.
            binds << counters << branch << reg << day << ecf << version;
            // Changes the row only if it is still as it was read: version 3 is looked for and
            // becomes 4. Status and release are tested again in the same statement, since they may
            // have changed since the SELECT.
            const int n = sqlUpdate(
                db_,
                QStringLiteral("UPDATE REDUCAOZ SET NRCANCFREDZ = ?, NRPRIMCFREDZ = ?, NRULTCFREDZ = ?, "
                               "VRVENBRUREDZ = ?, VRISSREDZ = ?, VRTOTCANREDZ = ?, VRTOTDESREDZ = ?, "
                               "VRVENLIQREDZ = ?, VRTOTACRREDZ = ?, VRSTRIBREDZ = ?, VRISENCREDZ = ?, "
                               "VRNINCIDREDZ = ?, NRSERIEREDZ = ?, NRREDREDZ = ?, NRREINIREDZ = ?, VRGTREDZ = ?, "
                               "NRVERSAO = NRVERSAO + 1 "
                               "WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND NRECFREDZ = ? "
                               "AND NRVERSAO = ? AND IDSTATUS = 'P' AND IDLIBERAPROV <> 'S'"),
                binds);
            // Returning without a commit also takes back the documents and cancellations written
            // above, so they can be imported again.
            if (n != 1) {
                refuseAll(incoming, QStringLiteral("fechamento alterado por outro usuário durante a importação (%1); "
                                                   "importe o documento novamente.")
                                        .arg(closingName(branch, reg, day)));
                return;
            }
            // The tax, payment and sale rows are deleted and written again in full, since a
            // cancellation can remove a line as well as change one.
            sqlExec(db_,
                    QStringLiteral("DELETE FROM REDZIMPOSTO WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? "
                                   "AND NRECFREDZ = ?"),
                    {branch, reg, day, ecf});
            sqlExec(db_,
                    QStringLiteral("DELETE FROM REDZFORMPAG WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? "
                                   "AND NRECFREDZ = ?"),
                    {branch, reg, day, ecf});
            // Sales have no closing key of their own to delete by; they are found through the sale
            // numbers of the closing's documents. The new documents are already among them but
            // have no sale row yet.
            sqlExec(db_,
                    QStringLiteral("DELETE FROM PEDIDOVENDA WHERE CDFILIAL = ? AND NRSEQVENDA IN (SELECT NRSEQVENDA "
                                   "FROM DOCFISCAL WHERE CDFILIAL = ? AND CDCAIXA = ? AND DTREDUCAOZ = ? AND "
                                   "NRECFREDZ = ?)"),
                    {branch, branch, reg, day, ecf});
        } else {
            QVariantList binds = {branch, reg, day, ecf};
            // DTREFPERIODO is the first day of the closing's month: 2024-03-05 gives 2024-03-01. A
            // new closing starts pending, not released, at version 0.
            binds << values << counters << origin << sqlDay(QDate(day.left(4).toInt(), day.mid(5, 2).toInt(), 1));
            sqlExec(db_,
                    QStringLiteral(
                        "INSERT INTO REDUCAOZ (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, NRCANCFREDZ, "
                        "NRPRIMCFREDZ, NRULTCFREDZ, VRVENBRUREDZ, VRISSREDZ, VRTOTCANREDZ, VRTOTDESREDZ, "
                        "VRVENLIQREDZ, VRTOTACRREDZ, VRSTRIBREDZ, VRISENCREDZ, VRNINCIDREDZ, NRSERIEREDZ, "
                        "NRREDREDZ, NRREINIREDZ, VRGTREDZ, IDORIGEMREDZ, DTREFPERIODO, IDSTATUS, "
                        "IDLIBERAPROV, NRVERSAO) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'P', 'N', 0)"),
                    binds);
        }

        SqlStatement tax(
            db_, kind_,
            QStringLiteral("INSERT INTO REDZIMPOSTO (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDIMPOSTO, "
                           "SGIMPOSTO, VRALIQIMPRZ, VRBCALCIMPRZ, VRIMPOSTORZ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const ClosingTaxLine& l : t.taxes) {
            tax.bind(0, branch);
            tax.bind(1, reg);
            tax.bind(2, day);
            tax.bind(3, ecf);
            tax.bind(4, l.code);
            tax.bind(5, l.acronym);
            // The rate goes from hundredths of a percent to a percentage: 1800 is stored as 18.0.
            tax.bind(6, double(l.rate) / 100.0);
            tax.bind(7, money(l.base));
            tax.bind(8, money(l.amount));
            tax.exec();
        }
        // Adds a payment type the database lacks, before the payment line that uses it; an
        // existing type keeps its name.
        SqlStatement type(db_, kind_,
                          QStringLiteral("INSERT INTO TIPORECE (CDTIPORECE, NMTIPORECE, IDTIPORECE) VALUES (?, ?, 'V') "
                                         "ON CONFLICT (CDTIPORECE) DO NOTHING"));
        SqlStatement pay(
            db_, kind_,
            QStringLiteral("INSERT INTO REDZFORMPAG (CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, CDTIPORECE, "
                           "CDTPRECEORIG, VRFORMPGTORZ) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const ClosingPayLine& l : t.payments) {
            // A type that is not in the list adds nothing to TIPORECE, but its payment line is
            // written all the same.
            for (const ReceiptType& r : receiptTypes())
                if (r.code == l.type) {
                    type.bind(0, r.code);
                    type.bind(1, r.name);
                    type.exec();
                    break;
                }
            pay.bind(0, branch);
            pay.bind(1, reg);
            pay.bind(2, day);
            pay.bind(3, ecf);
            // The current and the original type start out equal.
            pay.bind(4, l.type);
            pay.bind(5, l.type);
            pay.bind(6, money(l.amount));
            pay.exec();
        }
        // One sale row for each receipt of the closing, old and new, under the sale number its
        // document already has; importing more documents therefore does not renumber earlier
        // sales.
        SqlStatement sale(
            db_, kind_,
            QStringLiteral("INSERT INTO PEDIDOVENDA (CDFILIAL, NRSEQVENDA, DTVENDA, IDSITUVENDA, VRDESCVENDA, "
                           "CDCAIXA, DTFECHAVENDA, NRCUPOMFIS, IDTIPOVENDA, HRVENDA, NRSERIEVND, NRINSCRCONS, "
                           "NMCONSUMIDOR, NRACESSONFCE, NMSERVICO) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'I', ?, ?, ?, ?, ?, ?)"));
        const QString service = origin == codes::OrigemSat ? QStringLiteral("CF-e SAT") : QStringLiteral("NFC-e");
        for (const StoredDocument& s : docs) {
            if (printer)
                break;   // a Z reduction carries no receipts
            const QString at = sqlDateTime(s.doc.issued);
            sale.bind(0, branch);
            // A cancelled receipt still gets its sale row, told apart by its situation.
            sale.bind(1, s.saleNumber);
            sale.bind(2, at);
            sale.bind(3, s.cancelled ? codes::VendaCancelada : codes::VendaConcluida);
            sale.bind(4, money(s.doc.discount));
            sale.bind(5, reg);
            sale.bind(6, at);
            // The texts are cut to a fixed length: the number keeps its last ten digits, while
            // series and customer keep their beginning.
            sale.bind(7, s.doc.number.right(10));
            sale.bind(8, s.doc.issued.time().toString(QStringLiteral("HH:mm:ss")));
            sale.bind(9, s.doc.series.left(20));
            sale.bind(10, s.doc.customerId.isEmpty() ? QString() : s.doc.customerId.left(20));
            sale.bind(11, s.doc.customerName.isEmpty() ? QString() : s.doc.customerName.left(50));
            sale.bind(12, s.doc.key);
            sale.bind(13, service);
            sale.exec();
        }

        // The new amounts for the audit record, with the number of documents in the closing and
        // how many of them, and of the cancellations, this import brought.
        QJsonObject after {{QStringLiteral("VRVENBRUREDZ"), money(t.gross)},
                           {QStringLiteral("VRTOTCANREDZ"), money(t.cancelled)},
                           {QStringLiteral("VRTOTDESREDZ"), money(t.discount)},
                           {QStringLiteral("VRTOTACRREDZ"), money(t.surcharge)},
                           {QStringLiteral("VRVENLIQREDZ"), money(t.net)},
                           {QStringLiteral("NRPRIMCFREDZ"), t.first},
                           {QStringLiteral("NRULTCFREDZ"), t.last},
                           {QStringLiteral("NRCANCFREDZ"), QString::number(t.cancelledReceipts)},
                           {QStringLiteral("documentos"), int(docs.size())},
                           {QStringLiteral("novos"), int(fresh.size())},
                           {QStringLiteral("cancelamentos"), int(cancels.size())}};
        if (!options_.auditBy.isEmpty())
            after.insert(QStringLiteral("por"), options_.auditBy);
        // Part of the same transaction, so a change and its audit record are stored together or
        // not at all. The old state is null for a new closing.
        sqlExec(db_,
                QStringLiteral(
                    "INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, DSACAO, CDFILIAL, CDCAIXA, DTREDUCAOZ, NRECFREDZ, "
                    "TXANTES, TXDEPOIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {now, options_.auditOperator.left(12), QStringLiteral("IMPORTACAO"), branch, reg, day, ecf,
                 exists ? QVariant(QString::fromUtf8(QJsonDocument(before).toJson(QJsonDocument::Compact))) : nullText,
                 QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact))});
        tx.commit();
        // Counted after the commit, so a closing whose commit failed is not reported as written.
        if (exists)
            ++summary_.closingsUpdated;
        else
            ++summary_.closingsCreated;
    } catch (const DbError& e) {
        // Used when the failure came before incoming was filled, as when the stored documents
        // could not be looked up; every staged document of the closing is then refused.
        std::vector<const Staged*> all;
        for (const Staged& s : staged)
            all.push_back(&s);
        qWarning("import: %s: %s", qPrintable(closingName(branch, reg, day)), e.what());
        // A database error costs this closing alone: it is turned into refusals and not thrown on,
        // so finish continues with the next one.
        refuseAll(
            incoming.empty() ? all : incoming,
            QStringLiteral("Erro ao gravar no banco de dados; o fechamento (%1) não foi alterado. Tente novamente.")
                .arg(closingName(branch, reg, day)));
    }
}

}   // namespace zel::server::import

#include "approval_service.h"

#include "approval_batch.h"
#include "approval_compare.h"
#include "approval_decisions.h"
#include "approval_rules.h"
#include "approval_store.h"
#include "dataset/JsonScan.h"
#include "dataset/Packet.h"
#include "layouts/Layouts.h"
#include "service/PacketWriter.h"
#include "layouts/CodeValues.h"

#include <QDebug>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace zel::server::approval {

namespace codes = zel::data::codes;
namespace layouts = zel::data::layouts;

namespace {

// A row of a client's packet: values in the packet's field order (invalid QVariant = null).
using PacketRow = std::vector<QVariant>;

[[noreturn]] void refusePacket(const QString& text)
{
    throw ServiceError(QStringLiteral("Pacote de dados inválido: %1").arg(text));
}

// The dataset's refusal of a packet (a text naming the field, row or position) as the service's.
template <class F>
auto readingPacket(F&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const zds::DatasetError& e) {
        throw ServiceError(QString::fromUtf8(e.what()));
    }
}

template <class Packet>
int requireField(const Packet& p, const QString& name)
{
    const int i = p.fieldIndex(name);
    if (i < 0)
        refusePacket(QStringLiteral("falta o campo %1.").arg(name));
    return i;
}

QVariant valueOf(const PacketRow& row, int field)
{
    return field >= 0 && size_t(field) < row.size() ? row[size_t(field)] : QVariant();
}

QString textOf(const PacketRow& row, int field) { return valueOf(row, field).toString(); }

// The closings a client sends (the data packet of its working copy). The call holds the
// packet, not every row's values; a method reads the few fields it sorts rows by from every
// row and the whole of only the rows it acts on.
class ClientRows {
public:
    explicit ClientRows(zds::json::Valid raw)
        : reader_(readingPacket([&] { return std::make_unique<zds::PacketRowReader>(raw); }))
    {}
    int fieldIndex(const QString& name) const { return reader_->fieldIndex(name); }
    size_t count() const { return reader_->rowCount(); }
    void readFields(size_t index, const std::vector<int>& fields, PacketRow& row) const
    {
        readingPacket([&] {
            reader_->readFields(index, fields, row);
            return 0;
        });
    }
    void read(size_t index, PacketRow& row) const
    {
        readingPacket([&] {
            reader_->read(index, row);
            return 0;
        });
    }

private:
    std::unique_ptr<zds::PacketRowReader> reader_;
};

// The release upload: a change packet, read a change at a time.
class ClientChanges {
public:
    explicit ClientChanges(zds::json::Valid raw)
        : reader_(readingPacket([&] { return std::make_unique<zds::ChangePacketReader>(raw); }))
    {
        if (!reader_->hasChanges())
            refusePacket(QStringLiteral("falta a lista de alterações (\"changes\")."));
    }
    int fieldIndex(const QString& name) const { return reader_->fieldIndex(name); }
    size_t count() const { return reader_->changeCount(); }
    void read(size_t index, zds::Change& change) const
    {
        readingPacket([&] {
            reader_->read(index, change);
            return 0;
        });
    }

private:
    std::unique_ptr<zds::ChangePacketReader> reader_;
};

// Field positions of the closings in a client's packet, found once per packet; a packet
// without one of the stored fields is refused before any closing is touched.
struct ClosingColumns {
    int marked, status, filial, caixa, data, ecf;
    std::vector<int> compared;   // position of each closingFields() entry
    template <class Packet>
    explicit ClosingColumns(const Packet& p)
        : marked(requireField(p, QStringLiteral("STMARCADO"))), status(requireField(p, QStringLiteral("IDSTATUS"))),
          filial(requireField(p, QStringLiteral("CDFILIAL"))), caixa(requireField(p, QStringLiteral("CDCAIXA"))),
          data(requireField(p, QStringLiteral("DTREDUCAOZ"))), ecf(requireField(p, QStringLiteral("NRECFREDZ")))
    {
        for (const ComparedField& f : closingFields())
            compared.push_back(requireField(p, QString::fromLatin1(f.name)));
    }
    ClosingKey key(const PacketRow& r) const
    {
        return keyFrom(valueOf(r, filial), valueOf(r, caixa), valueOf(r, data), valueOf(r, ecf));
    }
    bool isMarked(const PacketRow& r) const { return textOf(r, marked) == codes::Sim; }
    QString statusOf(const PacketRow& r) const { return textOf(r, status); }
};

bool isApproved(const QString& status) { return status == codes::StatusAprovado || status == codes::StatusComErro; }

QString describe(const ClosingKey& k)
{
    if (k.ecf.isEmpty())
        return QStringLiteral("filial %1, caixa %2, de %3").arg(k.filial, k.caixa, formatDate(k.data));
    return QStringLiteral("filial %1, caixa %2, ECF %3, de %4").arg(k.filial, k.caixa, k.ecf, formatDate(k.data));
}

// The first stored field whose value differs from the client's row ("" when none).
QString changedField(const ClosingColumns& cols, const PacketRow& row, const StoredClosing& z)
{
    return firstDifference(
        closingFields(), [&](size_t i) { return valueOf(row, cols.compared[i]); },
        [&](size_t i) { return z.value(closingFields()[i].name); });
}

QString changedText(const QString& field)
{
    return QStringLiteral("Fechamento alterado por outro usuário depois que a lista foi carregada (%1). "
                          "Recarregue a lista e tente novamente.")
        .arg(fieldCaption(field));
}

const QString kChangedMeanwhile = QStringLiteral(
    "Fechamento alterado por outro usuário durante a operação. Recarregue a lista e tente novamente.");

// The refusal with who approved or cancelled the closing and when, where its audit rows tell
// it: a user retrying after a lost answer learns the work is done.
QString withStatusChange(ApprovalStore& store, const ClosingKey& key, const QString& storedStatus, const QString& text)
{
    const auto change = store.lastStatusChange(key);
    const QString who = change ? statusChangeText(*change, storedStatus) : QString();
    return who.isEmpty() ? text : text + QLatin1Char(' ') + who;
}

// The concurrent-change refusal, read again after the conditional update found the row moved.
QString changedMeanwhile(ApprovalStore& store, const ClosingKey& key)
{
    const auto now = store.closing(key);
    return now ? withStatusChange(store, key, now->text("IDSTATUS"), kChangedMeanwhile) : kChangedMeanwhile;
}

// One row of the operation result.
struct Outcome {
    QString retorno, erros, iderroctb = codes::Nao;
    bool wrote = false;    // the closing was changed (its writes must be committed)
    bool failed = false;   // the server's side failed (database): the call counts as an error
};

// The branch and register names of the result rows, read before any write: after the commit
// nothing is read, so a connection lost there cannot turn a stored result into an error.
struct ResultNames {
    QString branch, reg;
};

class ResultWriter {
public:
    ResultWriter() : out_(layouts::cdsRetorno()) {}
    void add(const ClosingKey& k, const Outcome& o, const ResultNames& names)
    {
        out_.beginRow();
        out_.text(o.retorno);                            // Retorno
        out_.text(k.filial);                             // FILIAL
        out_.text(k.caixa);                              // CAIXA
        out_.date(k.data);                               // DATA
        out_.text(names.branch);                         // NMFILIAL
        out_.text(names.reg);                            // NMCAIXA
        out_.text(QString());                            // TIPORECEB
        out_.text(o.erros);                              // ERROS
        out_.text(o.iderroctb);                          // IDERROCTB
        out_.endRow();
    }
    int rows() const { return out_.rows(); }
    QByteArray finish() { return out_.finish(); }

private:
    PacketWriter out_;
};

QString dbFailure(const char* what, const ClosingKey& k, const DbError& e)
{
    qWarning().noquote() << "approval:" << what << describe(k) << "-" << e.what();
    return QStringLiteral("Erro ao gravar no banco de dados; o fechamento não foi alterado. Tente novamente.");
}

// What a closing operation answers for a closing whose writes failed: a writer that met
// another on the same rows (deadlock, serialization) is a concurrent change.
Outcome failedWrite(const char* what, const ClosingKey& k, const DbError& e)
{
    if (dynamic_cast<const DbConflict*>(&e))
        return {codes::RetornoFalha, kChangedMeanwhile};
    return {codes::RetornoFalha, dbFailure(what, k, e), codes::Nao, false, true};
}

// The connection died while the commit was under way: the database may have stored the
// closing or not, and the answer says so instead of guessing. verb: "aprovar", "cancelar".
Outcome unknownWrite(const char* what, const char* verb, const ClosingKey& k, const DbError& e)
{
    qWarning().noquote() << "approval:" << what << describe(k) << "- outcome unknown:" << e.what();
    const QString done = QString::fromLatin1(verb).chopped(1) + QStringLiteral("do");   // aprovado, cancelado
    return {codes::RetornoFalha,
            QStringLiteral("A conexão com o banco de dados caiu durante a gravação: não foi possível confirmar se o "
                           "fechamento foi %1. Atualize a lista para ver a situação atual do fechamento antes de "
                           "repetir a operação.")
                .arg(done),
            codes::Nao, false, true};
}

// ---- what one call may name ------------------------------------------------------------------
QString thousands(qsizetype n) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qlonglong(n)); }

// A call sends at most the configured number of closings (rows or changes, marked or not),
// and names each of them once; ending: what the refusal adds ("Nenhuma alteração foi gravada.").
void refuseExcess(ServiceContext& ctx, size_t count, const QString& ending)
{
    const int cap = ctx.config().maxClosingsPerCall;
    if (count > size_t(cap))
        throw ServiceError(
            QStringLiteral("A operação aceita no máximo %1 fechamentos por chamada e recebeu %2. "
                           "Selecione menos fechamentos ou carregue uma lista menor e repita a operação. %3")
                .arg(thousands(cap), thousands(qsizetype(count)), ending));
}

// The closings a call has named so far: the second naming of one refuses the call.
class NamedOnce {
public:
    explicit NamedOnce(const QString& ending) : ending_(ending) {}
    void add(const ClosingKey& key)
    {
        if (seen_.contains(key))
            throw ServiceError(
                QStringLiteral("O fechamento %1 aparece mais de uma vez no pacote; cada fechamento deve ser "
                               "enviado uma só vez. %2")
                    .arg(describe(key), ending_));
        seen_.insert(key);
    }

private:
    QString ending_;
    QSet<ClosingKey> seen_;
};

const QString kNothingProcessed = QStringLiteral("Nenhum fechamento foi processado.");
const QString kNothingStored = QStringLiteral("Nenhuma alteração foi gravada.");

// The rows a closing operation acts on, in packet order, with their values.
struct Target {
    ClosingKey key;
    PacketRow row;
};

// Every row a call sends counts in its cap and is read once: its mark and status, and the
// whole row only when it is marked and its status fits.
std::vector<Target> targetsOf(ServiceContext& ctx, ClientRows& packet, const ClosingColumns& cols,
                              bool (*fits)(const QString&))
{
    refuseExcess(ctx, packet.count(), kNothingProcessed);
    const std::vector<int> sorting {cols.marked, cols.status};
    std::vector<Target> out;
    NamedOnce named(kNothingProcessed);
    PacketRow row;
    for (size_t i = 0; i < packet.count(); ++i) {
        packet.readFields(i, sorting, row);
        if (!cols.isMarked(row) || !fits(cols.statusOf(row)))
            continue;
        Target t;
        packet.read(i, t.row);
        t.key = cols.key(t.row);
        named.add(t.key);
        out.push_back(std::move(t));
    }
    return out;
}

// Indices of the targets in key order: every writer takes the rows' locks in that order.
std::vector<size_t> inKeyOrder(const std::vector<Target>& targets)
{
    std::vector<size_t> order(targets.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return targets[a].key < targets[b].key; });
    return order;
}

// What approval and cancellation do once the closing is checked: inside the open
// transaction, on the stored closing the client's row names.
using OnClosing = Outcome (*)(ServiceContext&, ApprovalStore&, const StoredClosing&, const ClosingKey&);

// Runs act when the signed-on operator may act on the closing's branch (verb: what was
// asked) and nobody changed the closing since the client loaded it; else the refusal.
Outcome onUnchangedClosing(ServiceContext& ctx, ApprovalStore& store, const ClosingColumns& cols,
                           const PacketRow& row, const ClosingKey& key, OnClosing act)
{
    const auto z = store.closing(key);
    if (!z)
        return {codes::RetornoFalha, QStringLiteral("Fechamento não encontrado no servidor.")};
    if (const QString f = changedField(cols, row, *z); !f.isEmpty()) {
        const QString stored = z->text("IDSTATUS");
        return {codes::RetornoFalha, stored == cols.statusOf(row) ? changedText(f)
                                                                  : withStatusChange(store, key, stored, changedText(f))};
    }
    return act(ctx, store, *z, key);
}

// The status fields approval and cancellation change, as stored, for the audit trail.
QByteArray statusAudit(const StoredClosing& z)
{
    return auditJson({{"IDSTATUS", z.value("IDSTATUS")}, {"DTFECHCUPOM", z.value("DTFECHCUPOM")},
                      {"IDAPROVEXTEMP", z.value("IDAPROVEXTEMP")}, {"NRLOTECTB", z.lot ? QVariant(*z.lot) : QVariant()}});
}

// ---- approval of one closing --------------------------------------------------------------
Outcome approveChecked(ServiceContext& ctx, ApprovalStore& store, const StoredClosing& z, const ClosingKey& key)
{
    const auto findings = checkClosing(store.ruleContext(z));
    if (const Finding* e = firstError(findings))
        return {codes::RetornoFalha, QStringLiteral("Pré-validação com erro: %1").arg(e->text)};

    const QDateTime now = QDateTime::currentDateTime();
    const QString at = sqlDateTime(now);
    const bool late = isLate(key.data, now.date(), ctx.config().lateDays);
    const qint64 lot = store.insertLot(z, at, ctx.op().code);
    if (!store.approve(z, at, late, lot))
        return {codes::RetornoFalha, changedMeanwhile(store, key)};   // the savepoint takes the lot back
    store.audit(QStringLiteral("APROVACAO"), key,
                statusAudit(z),
                auditJson({{"IDSTATUS", codes::StatusAprovado}, {"DTFECHCUPOM", at},
                           {"IDAPROVEXTEMP", late ? codes::Sim : codes::Nao}, {"NRLOTECTB", lot}}));
    return {codes::RetornoSucesso, QString(), codes::Nao, true};
}

// ---- cancellation of one closing ----------------------------------------------------------
Outcome cancelChecked(ServiceContext&, ApprovalStore& store, const StoredClosing& z, const ClosingKey& key)
{
    const auto lots = store.lots(key);
    bool released = false;
    for (const auto& l : lots)
        released = released || l.released;
    if (const auto block = cancelBlock(released, store.documentBlocker(key)))
        return {block->code, block->text};

    if (!store.cancel(z))
        return {codes::RetornoFalha, changedMeanwhile(store, key)};
    for (const auto& l : lots)
        store.deleteLot(l.number);
    store.audit(QStringLiteral("CANCELAMENTO"), key,
                statusAudit(z),
                auditJson({{"IDSTATUS", codes::StatusPendente}, {"DTFECHCUPOM", QVariant()},
                           {"IDAPROVEXTEMP", QVariant()}, {"NRLOTECTB", QVariant()}}));
    return {lots.empty() ? codes::RetornoCancelamentoOk : codes::RetornoSucesso, QString(), codes::Nao, true};
}

// Runs one closing operation over the marked rows of the packet whose status fits: the
// closings in key order, each all or nothing in a batch of closings; the result rows in
// packet order.
QByteArray runOverMarked(ServiceContext& ctx, const Params& params, bool (*fits)(const QString&),
                         const char* verb, OnClosing act, const char* what)
{
    ctx.requireSignedOnOperator(params.text(1));
    ClientRows packet(params.raw(0));
    const ClosingColumns cols(packet);
    const std::vector<Target> targets = targetsOf(ctx, packet, cols, fits);
    ApprovalStore store(ctx);
    std::vector<ResultNames> names(targets.size());
    for (size_t i = 0; i < targets.size(); ++i)
        if (const ClosingKey& k = targets[i].key; ctx.branchAllowed(k.filial))   // others' rows name nothing
            names[i] = {store.branchName(k.filial), store.registerName(k.filial, k.caixa)};
    std::vector<Outcome> outcomes(targets.size());
    {
        ClosingBatch batch(ctx, [&](size_t i, const DbError& e, bool unknown) {
            outcomes[i] = unknown ? unknownWrite(what, verb, targets[i].key, e) : failedWrite(what, targets[i].key, e);
        });
        for (size_t i : inKeyOrder(targets)) {
            const Target& t = targets[i];
            if (!ctx.branchAllowed(t.key.filial)) {
                outcomes[i] = {codes::RetornoFalha, QStringLiteral("Operador vinculado à filial %1 não pode %2 "
                                                                   "fechamentos da filial %3.")
                                                        .arg(ctx.op().branch, QString::fromLatin1(verb), t.key.filial)};
                continue;
            }
            try {
                batch.begin();
                outcomes[i] = onUnchangedClosing(ctx, store, cols, t.row, t.key, act);
            } catch (const DbError& e) {
                outcomes[i] = failedWrite(what, t.key, e);
            }
            if (outcomes[i].wrote)
                batch.keep(i);
            else
                batch.undo();
        }
        batch.commit();
    }
    ResultWriter result;
    for (size_t i = 0; i < targets.size(); ++i) {
        result.add(targets[i].key, outcomes[i], names[i]);
        if (outcomes[i].failed)
            ctx.setFailed();
    }
    ctx.setRows(result.rows());
    return answerOk(result.finish());
}

bool isPending(const QString& s) { return s == codes::StatusPendente; }

} // namespace

// ---- PreValidAprov --------------------------------------------------------------------------

QByteArray PreValidAprov(ServiceContext& ctx, const Params& params)
{
    ClientRows packet(params.raw(0));
    const ClosingColumns cols(packet);
    const std::vector<Target> targets = targetsOf(ctx, packet, cols, isPending);
    ApprovalStore store(ctx);

    PacketWriter items(layouts::cdsItensPreValid());
    PacketWriter findings(layouts::cdsPreValid());
    int closings = 0, errors = 0, warnings = 0, seq = 0;

    {
        ReadTransaction snapshot(ctx);   // one view of the data for the whole list
        for (const Target& t : targets) {
            ++closings;
            const ClosingKey& key = t.key;
            std::vector<Finding> found;
            if (!ctx.branchAllowed(key.filial)) {
                found.push_back(otherBranchFinding(ctx.op().branch, key.filial));
            } else if (const auto z = store.closing(key); !z) {
                found.push_back(notFoundFinding());
            } else if (!isPending(z->text("IDSTATUS"))) {
                Finding f = notPendingFinding(z->text("IDSTATUS"));
                f.text = withStatusChange(store, key, z->text("IDSTATUS"), f.text);
                found.push_back(f);
            } else {
                found = checkClosing(store.ruleContext(*z));
            }
            if (found.empty())
                continue;
            const QDateTime day(key.data, QTime(0, 0), Qt::UTC);
            items.beginRow();
            items.text(key.filial);
            items.text(key.caixa);
            items.dateTime(day);
            items.endRow();
            for (const Finding& f : found) {
                (f.severity == Severity::Error ? errors : warnings)++;
                findings.beginRow();
                findings.text(key.filial);
                findings.text(key.caixa);
                findings.dateTime(day);
                findings.text(QString::number(++seq));
                findings.text(validCode(f.severity));
                findings.text(f.text);
                findings.text(f.help);
                findings.endRow();
            }
        }
    }

    QString list;
    {
        Transaction tx(ctx);
        list = store.newListNumber(closings, errors, warnings);
        tx.commit();
    }
    ctx.setRows(seq);
    QByteArray payload = "[";
    payload += items.finish();
    payload += ',';
    payload += findings.finish();
    payload += ',';
    appendQuotedUtf8(payload, list.toUtf8());
    payload += ']';
    return answerOk(payload);
}

QByteArray AprovRedZ(ServiceContext& ctx, const Params& params)
{
    return runOverMarked(ctx, params, isPending, "aprovar", approveChecked, "aprovação");
}

QByteArray CancRedZ(ServiceContext& ctx, const Params& params)
{
    return runOverMarked(ctx, params, isApproved, "cancelar", cancelChecked, "cancelamento");
}

// ---- SetReducaoZ ------------------------------------------------------------------------------

namespace {

// A release change checked against the stored closing, waiting to be written.
struct Release {
    StoredClosing stored;
    QString liberado, operador;
};

[[noreturn]] void refuseRelease(const ClosingKey& key, const QString& text)
{
    throw ServiceError(QStringLiteral("Fechamento %1 %2 %3").arg(describe(key), text, kNothingStored));
}

} // namespace

// Checks every change on a read of the data, then writes them all in one short write
// transaction, in key order; each UPDATE is conditional on the version that was checked,
// so a closing changed in between refuses the whole packet. The changes are read one at a
// time: every change counts in the call's cap (marks only included), a closing named twice
// is refused when it comes, and only the releases are kept (their position in the packet).
QByteArray SetReducaoZ(ServiceContext& ctx, const Params& params)
{
    const ClientChanges packet(params.raw(0));
    const ClosingColumns cols(packet);
    const int liberado = requireField(packet, QStringLiteral("IDLIBERAPROV"));
    const int operador = requireField(packet, QStringLiteral("CDOPERLIBERCUPOM"));
    refuseExcess(ctx, packet.count(), kNothingStored);

    struct Wanted {
        ClosingKey key;
        size_t change;   // in the packet
    };
    std::vector<Wanted> wanted;   // the changes that change a release
    NamedOnce named(kNothingStored);
    zds::Change c;
    for (size_t i = 0; i < packet.count(); ++i) {
        packet.read(i, c);
        if (c.kind != zds::Change::Kind::Modified)
            throw ServiceError(QStringLiteral("Somente a liberação de fechamentos pode ser alterada; inclusão ou exclusão "
                                              "de fechamentos não é permitida. Nenhuma alteração foi gravada."));
        if (c.before.empty() || c.after.empty())
            throw ServiceError(QStringLiteral("Pacote de alterações inválido: alteração sem valores anteriores ou novos."));
        const ClosingKey key = cols.key(c.before);
        if (!(cols.key(c.after) == key))
            throw ServiceError(QStringLiteral("A chave do fechamento (%1) não pode ser alterada. Nenhuma alteração foi gravada.")
                                   .arg(describe(key)));
        named.add(key);
        const ReleaseCheck check = checkReleaseChange(
            {textOf(c.before, liberado), textOf(c.before, operador)},
            {textOf(c.after, liberado), textOf(c.after, operador)}, ctx.op().code);
        if (!check.changes)
            continue;   // only marks moved: marks are not stored
        if (!check.error.isEmpty())
            throw ServiceError(QStringLiteral("Fechamento %1: %2 %3").arg(describe(key), check.error, kNothingStored));
        ctx.requireBranch(key.filial);
        wanted.push_back({key, i});
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.key < b.key; });

    ApprovalStore store(ctx);
    std::vector<Release> releases;
    releases.reserve(wanted.size());
    {
        ReadTransaction snapshot(ctx);
        for (const Wanted& w : wanted) {
            auto z = store.closing(w.key);
            if (!z)
                refuseRelease(w.key, QStringLiteral("não encontrado no servidor."));
            if (!isPending(z->text("IDSTATUS")))
                throw ServiceError(
                    withStatusChange(store, w.key, z->text("IDSTATUS"),
                                     QStringLiteral("Fechamento %1 não está pendente (status atual: %2); a liberação só "
                                                    "pode ser alterada em fechamentos pendentes.")
                                         .arg(describe(w.key), statusName(z->text("IDSTATUS"))))
                    + QLatin1Char(' ') + kNothingStored);
            packet.read(w.change, c);
            if (const QString f = changedField(cols, c.before, *z); !f.isEmpty())
                refuseRelease(w.key, QStringLiteral("foi alterado por outro usuário (%1). Recarregue a lista e tente "
                                                    "novamente.")
                                         .arg(fieldCaption(f)));
            releases.push_back({std::move(*z), textOf(c.after, liberado), textOf(c.after, operador)});
        }
    }

    const QString meanwhile = QStringLiteral("foi alterado por outro usuário durante a gravação. Recarregue a lista e "
                                             "tente novamente.");
    try {
        Transaction tx(ctx);
        for (const Release& r : releases) {
            if (!store.setRelease(r.stored, r.liberado, r.operador))
                refuseRelease(r.stored.key, meanwhile);
            store.audit(QStringLiteral("LIBERACAO"), r.stored.key,
                        auditJson({{"IDLIBERAPROV", r.stored.value("IDLIBERAPROV")},
                                   {"CDOPERLIBERCUPOM", r.stored.value("CDOPERLIBERCUPOM")}}),
                        auditJson({{"IDLIBERAPROV", r.liberado},
                                   {"CDOPERLIBERCUPOM", r.operador.isEmpty() ? QVariant() : QVariant(r.operador)}}));
        }
        tx.commit();
    } catch (const DbConflict&) {
        throw ServiceError(QStringLiteral("Fechamentos alterados por outro usuário durante a gravação. Recarregue a lista "
                                          "e tente novamente. %1")
                               .arg(kNothingStored));
    }
    const int applied = int(releases.size());
    ctx.setRows(applied);
    // The caller only checks the answer; the count is for scripts and the log.
    return answerOk(QByteArray("{\"applied\":") + QByteArray::number(applied) + '}');
}

void registerMethods(MethodTable& table)
{
    table.add(QStringLiteral("PreValidAprov"), 1, PreValidAprov);
    table.add(QStringLiteral("AprovRedZ"), 2, AprovRedZ);
    table.add(QStringLiteral("CancRedZ"), 2, CancRedZ);
    table.add(QStringLiteral("SetReducaoZ"), 1, SetReducaoZ);
}

} // namespace zel::server::approval

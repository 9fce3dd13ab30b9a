#include "approval_batch.h"

#include <QSqlQuery>

namespace zel::server::approval {

ClosingBatch::ClosingBatch(ServiceContext& ctx, Lost lost, int holdMs)
    : ctx_(ctx), lost_(std::move(lost)), holdMs_(holdMs)
{
}

ClosingBatch::~ClosingBatch() = default;

void ClosingBatch::exec(const char* sql)
{
    QSqlQuery q(ctx_.db());
    if (!q.exec(QString::fromLatin1(sql)))
        throwDbFailure(q.lastError(), QString::fromLatin1(sql));
}

void ClosingBatch::fail(const DbError& e, bool unknown)
{
    tx_.reset();   // rolls back
    std::vector<size_t> kept;
    kept.swap(kept_);
    for (size_t item : kept)
        lost_(item, e, unknown);
}

bool ClosingBatch::connectionAnswers()
{
    QSqlQuery probe(ctx_.db());
    return ctx_.db().isOpen() && probe.exec(QStringLiteral("SELECT 1"));
}

void ClosingBatch::begin()
{
    if (tx_ && held_.elapsed() >= holdMs_)
        commit();
    if (!tx_) {
        tx_ = std::make_unique<Transaction>(ctx_);
        held_.start();
    }
    exec("SAVEPOINT zel_closing");
}

void ClosingBatch::keep(size_t item)
{
    try {
        exec("RELEASE SAVEPOINT zel_closing");
        kept_.push_back(item);
    } catch (const DbError& e) {
        lost_(item, e, false);
        fail(e);
    }
}

void ClosingBatch::undo()
{
    if (!tx_)
        return;
    try {
        exec("ROLLBACK TO SAVEPOINT zel_closing");
        exec("RELEASE SAVEPOINT zel_closing");
    } catch (const DbError& e) {
        fail(e);
    }
}

void ClosingBatch::commit()
{
    if (!tx_)
        return;
    try {
        tx_->commit();
        tx_.reset();
        kept_.clear();
    } catch (const DbError& e) {
        // A refused commit on a live connection took everything back; on a dead one the
        // database may have committed before its answer was lost.
        fail(e, !connectionAnswers());
    }
}

} // namespace zel::server::approval

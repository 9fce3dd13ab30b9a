/*
 * Groups the work of several items into one transaction, with a savepoint around each so that one
 * can be undone without the others. The caller runs begin() before an item and keep() or undo()
 * after it, then commit() at the end; begin() also commits first once the transaction has been
 * open for holdMs. Kept items are final only after a commit; if the transaction fails before that,
 * each goes to lost_.
 */
#include "approval_batch.h"

#include <QSqlQuery>

namespace zel::server::approval {

ClosingBatch::Step::Step(ServiceContext& ctx, const char* sql) : ctx_(ctx), sql_(sql)
{
    if (ctx.dbKind() == DbKind::SQLite)
        prepared_ = std::make_unique<SqlStatement>(ctx.db(), ctx.dbKind(), QString::fromLatin1(sql));
}

void ClosingBatch::Step::run()
{
    if (prepared_) {
        prepared_->exec();
        return;
    }
    QSqlQuery q(ctx_.db());
    if (!q.exec(QString::fromLatin1(sql_)))
        throwDbFailure(q.lastError(), QString::fromLatin1(sql_));
}

ClosingBatch::ClosingBatch(ServiceContext& ctx, Lost lost, int holdMs)
    : ctx_(ctx), lost_(std::move(lost)), holdMs_(holdMs), savepoint_(ctx, "SAVEPOINT zel_closing"),
      release_(ctx, "RELEASE SAVEPOINT zel_closing"), rollbackTo_(ctx, "ROLLBACK TO SAVEPOINT zel_closing")
{}

ClosingBatch::~ClosingBatch() = default;

void ClosingBatch::fail(const DbError& e, bool unknown)
{
    tx_.reset();   // rolls back
    std::vector<size_t> kept;
    // Emptied before the callbacks run, so kept_ no longer lists items of the transaction that is
    // gone.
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
    savepoint_.run();
}

void ClosingBatch::keep(size_t item)
{
    try {
        release_.run();
        kept_.push_back(item);
    } catch (const DbError& e) {
        // The item is not in kept_ yet, so fail() would not report it.
        lost_(item, e, false);
        fail(e);
    }
}

void ClosingBatch::undo()
{
    if (!tx_)
        return;
    try {
        rollbackTo_.run();
        // ROLLBACK TO leaves the savepoint itself open, so it is released too.
        release_.run();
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

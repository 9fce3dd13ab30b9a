#pragma once
// The writes of an approval or cancellation of many closings, in few transactions: each
// closing in its own savepoint (all or nothing per closing), the transaction committed once
// it has held the write lock for a short while, so other users' writes wait little behind
// a call of thousands of closings (one transaction per closing costs more than the work).

#include "service/ServiceContext.h"
#include "service/SqlStatement.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

namespace zel::server::approval {

class ClosingBatch {
public:
    // lost(item, error, unknown): a closing kept earlier whose writes a failure took back;
    // unknown: the connection died during the commit itself, so whether the writes stayed
    // is not known (the database may have committed before the answer was lost).
    using Lost = std::function<void(size_t item, const DbError& error, bool unknown)>;
    ClosingBatch(ServiceContext& ctx, Lost lost, int holdMs = 50);
    ~ClosingBatch();   // rolls back what was not committed
    ClosingBatch(const ClosingBatch&) = delete;
    ClosingBatch& operator=(const ClosingBatch&) = delete;

    void begin();             // before a closing's first read: its savepoint
    void keep(size_t item);   // the closing's writes stay (committed with the batch)
    void undo();              // nothing of the closing stays
    void commit();            // commits the open transaction (at the end)

private:
    // One of the savepoint statements: on SQLite prepared once per call (the few statements
    // of each closing cost as much as its work), on PostgreSQL run as text (its driver
    // prepares through PREPARE, which takes no SAVEPOINT).
    class Step {
    public:
        Step(ServiceContext& ctx, const char* sql);
        void run();

    private:
        ServiceContext& ctx_;
        const char* sql_;
        std::unique_ptr<SqlStatement> prepared_;
    };
    // The transaction is gone: every kept closing is lost (or, unknown, perhaps stored).
    void fail(const DbError& e, bool unknown = false);
    bool connectionAnswers();
    ServiceContext& ctx_;
    Lost lost_;
    int holdMs_;
    std::unique_ptr<Transaction> tx_;
    QElapsedTimer held_;
    std::vector<size_t> kept_;
    Step savepoint_, release_, rollbackTo_;
};

} // namespace zel::server::approval

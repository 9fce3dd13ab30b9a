#pragma once
// The cancel of one read, asked from another thread than the one running it (the server's
// network side when the client goes away). It sets the flag the SQLite progress handler
// reads and, while a PostgreSQL statement of the read runs, sends the database a cancel
// request for that statement. Nothing else on the connection is ever interrupted: the request
// is sent only inside the window the read opens around its own statement.

#include <QSqlDatabase>

#include <atomic>
#include <mutex>

struct pg_cancel;

namespace zsql {

class ReadCancel {
public:
    ReadCancel() = default;
    ReadCancel(const ReadCancel&) = delete;
    ReadCancel& operator=(const ReadCancel&) = delete;

    // Any thread; may wait for the database to take the cancel request (PostgreSQL).
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // The window in which cancel() interrupts the statement running on db: open while the
    // read's statement runs, closed before the connection is used for anything else.
    class Statement {
    public:
        Statement(ReadCancel& owner, QSqlDatabase& db);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

    private:
        ReadCancel& owner_;
    };

private:
    std::atomic<bool> cancelled_ {false};
    std::mutex mutex_;
    pg_cancel* pg_ = nullptr;   // while a PostgreSQL statement runs
};

}   // namespace zsql

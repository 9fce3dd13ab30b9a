#pragma once
// Direct PostgreSQL reads of the host's connection, run on a thread of their own so the busy
// indicator stays clickable: libpq waits for a statement inside the calling thread with no
// hook to let the user interface paint or read "Cancelar" (SQLite's progress handler does that
// on the thread itself). The thread keeps its own connection, cloned from the host's (a QtSql
// connection belongs to the thread that opens it), until the host's is closed. The caller
// waits in a local event loop as a remote call does; "Cancelar" sends PostgreSQL a cancel
// request for that statement only.

#include "sql/ReadQuery.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kit {

class ReadThread {
public:
    ReadThread();
    ~ReadThread();   // closes its connection and ends the thread
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    // Runs the read on a clone of the connection named source (opened on first use), waiting
    // with the events of this thread going on. Throws zsql::ReadQueryError.
    zsql::ReadResult read(const QString& source, const QString& name, const QString& sql, const QVariantMap& params,
                          const std::vector<zds::FieldDef>& declared, const zsql::ReadLimits& limits,
                          const std::function<bool()>& cancelRequested, const std::function<bool()>& acceptInput);
    // The source is closing: the clone goes with it (the next read clones it again).
    void forget();

private:
    void post(std::function<void()> task);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    QString clone_;   // the thread's connection name, while open (the thread's own)
    std::thread thread_;
};

}   // namespace kit

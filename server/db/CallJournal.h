#pragma once
// What one call did to its worker's connection, kept per thread (each worker thread has one
// connection): whether a statement failed, and whether a COMMIT was sent. The worker reads
// it after the call: a failed statement makes it check the connection, and a call that sent
// no COMMIT changed nothing, so it may be run again on a new connection.

namespace zel::server {

struct CallJournal {
    bool statementFailed = false;
    int commitsSent = 0;
};

inline CallJournal& callJournal()
{
    static thread_local CallJournal journal;
    return journal;
}

} // namespace zel::server

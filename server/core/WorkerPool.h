#pragma once
// The workers that run the calls: each has its own thread and its own database
// connection, and a dispatcher bound to them. The network side hands it request bodies.

#include "db/Database.h"
#include "service/ServiceContext.h"
#include "service/SignOnThrottle.h"
#include "sql/ReadCancel.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zel::server {

class Metrics;

struct Job {
    QString serverName;
    QByteArray body;
    QString bearerToken;
    QString peerAddress;   // the client's IP address (sign-on throttling, audit)
    // Cancelled by the network side when the client goes away; a read of the call stops.
    std::shared_ptr<zsql::ReadCancel> cancel;
    // Instead of a call: work of the server's own on the worker's connection (its answer is
    // the response body).
    std::function<QByteArray(QSqlDatabase& db)> task;
    // Runs on the worker thread with the response body (empty for a notification).
    std::function<void(QByteArray response)> done;
};

class WorkerPool {
public:
    WorkerPool(DbTarget target, Config config, MethodTable methods, int workers, Metrics* metrics = nullptr);
    ~WorkerPool();

    // Opens every worker's connection; false (with the reason in error) when one fails.
    bool start(QString* error);
    // false when the queue is full (the caller answers 503).
    bool submit(Job job);
    int pending() const;
    // Finishes the queued jobs, then stops the threads.
    void stop();

private:
    void run(int index, std::promise<QString>* ready);
    // An operator's calls running at once: false (nothing counted) when it has the limit.
    bool enterCall(const QString& operatorCode);
    // Its call ended: one of its waiting calls goes back to the queue.
    void leaveCall(const QString& operatorCode);
    // A call refused by enterCall waits until one of the operator's calls ends.
    void park(const QString& operatorCode, Job job);

    DbTarget target_;
    Config config_;
    MethodTable methods_;
    int count_;
    Metrics* metrics_;
    SignOnRefusals signOnRefusals_;   // the workers' throttled sign-ons, written as summaries
    // The most recently idle worker takes the next job (warm caches and allocator); jobs
    // wait in the queue only while every worker is busy.
    struct Slot {
        std::condition_variable wake;
        std::optional<Job> job;
    };
    std::vector<std::thread> threads_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<int> idle_;   // a stack of worker indexes
    mutable std::mutex mutex_;
    std::deque<Job> queue_;
    // Calls per operator: running, and waiting for one of them to end (off the workers).
    int perOperator_;
    QHash<QString, int> running_;
    QHash<QString, std::deque<Job>> parked_;
    size_t parkedCount_ = 0;
    bool stopping_ = false;
    std::atomic<int> busy_{0};
};

} // namespace zel::server

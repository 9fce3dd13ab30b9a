/*
 * Runs jobs on a fixed set of threads, each with its own database connection and dispatcher. A job
 * goes from submit() into an idle worker's slot, or into the queue when none is idle; run() serves
 * it and hands the answer to job.done. A call whose operator is at its limit is parked, off the
 * workers, until leaveCall() puts it back at the front of the queue. One mutex guards the slots,
 * the idle stack, the queue and the per-operator tables. stop() lets the workers drain accepted
 * jobs before it joins them.
 */
#include "core/WorkerPool.h"

#include "core/Log.h"
#include "core/Metrics.h"

#include "dataset/JsonScan.h"
#include "db/CallJournal.h"
#include "db/DbLink.h"
#include "rpc/Dispatcher.h"
#include "service/Sessions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>

#include <cstdio>

namespace zel::server {

namespace {

constexpr size_t kMaxQueued = 4096;

} // namespace

// perOperator_ is worked out from count_, which is declared earlier and so already clamped to at
// least 1. Without a configured limit an operator gets half the workers: 8 workers give 4, 3 give
// 1, and 1 still gives 1, so an operator with nothing running can always enter.
WorkerPool::WorkerPool(DbTarget target, Config config, MethodTable methods, int workers, Metrics* metrics)
    : target_(std::move(target)), config_(config), methods_(std::move(methods)), count_(std::max(1, workers)),
      metrics_(metrics),
      perOperator_(config.maxCallsPerOperator > 0 ? config.maxCallsPerOperator : std::max(1, count_ / 2))
{
    if (metrics_) {
        for (const MethodTable::Entry& entry : methods_.entries())
            metrics_->addKnownMethod(entry.name);
        metrics_->addKnownMethod(QStringLiteral("Login"));
        metrics_->addKnownMethod(QStringLiteral("Logout"));
    }
}

// The threads use the slots, the queue and the mutex, so they must be joined before those members
// are destroyed.
WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::start(QString* error)
{
    // Sized once and never grown: each thread holds a pointer to its own element.
    std::vector<std::promise<QString>> ready(static_cast<size_t>(count_));
    // All slots exist before the first thread starts, because run() indexes slots_ while later
    // threads are still being created.
    for (int i = 0; i < count_; ++i)
        slots_.push_back(std::make_unique<Slot>());
    for (int i = 0; i < count_; ++i)
        threads_.emplace_back([this, i, p = &ready[size_t(i)]] { run(i, p); });
    QString firstError;
    // Waits for every worker even after one has failed, so none still has a result to deliver when
    // the promises go out of scope. The first error by worker index is the one reported.
    for (auto& p : ready) {
        const QString e = p.get_future().get();
        if (!e.isEmpty() && firstError.isEmpty())
            firstError = e;
    }
    if (!firstError.isEmpty()) {
        // The workers that did connect are already waiting for jobs; they have to be ended and
        // joined too.
        stop();
        if (error)
            *error = firstError;
        return false;
    }
    return true;
}

bool WorkerPool::submit(Job job)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return false;
    // An idle worker implies an empty queue, since a worker looks at the queue before it goes
    // idle. Handing the job over directly therefore overtakes nothing.
    if (!idle_.empty()) {
        Slot& slot = *slots_[size_t(idle_.back())];
        idle_.pop_back();
        slot.job = std::move(job);
        slot.wake.notify_one();
        return true;
    }
    // With 4096 jobs waiting the next one is refused, and its done callback does not run: the
    // caller has to answer the client.
    if (queue_.size() >= kMaxQueued)
        return false;
    queue_.push_back(std::move(job));
    return true;
}

int WorkerPool::pending() const
{
    std::lock_guard lock(mutex_);
    // Parked calls count as pending although no worker holds them.
    return int(queue_.size() + parkedCount_) + busy_.load();
}

bool WorkerPool::enterCall(const QString& operatorCode)
{
    std::lock_guard lock(mutex_);
    // A new entry starts at 0 and perOperator_ is at least 1, so a refusal never leaves a zero
    // entry behind.
    int& n = running_[operatorCode];
    if (n >= perOperator_)
        return false;
    ++n;
    return true;
}

// Frees the operator's place and releases at most one parked call. No worker is woken: the caller
// is itself a worker and looks at the queue again once its present job is done. This also empties
// parked_ during a stop, as each released call frees the next when it ends.
void WorkerPool::leaveCall(const QString& operatorCode)
{
    std::lock_guard lock(mutex_);
    const auto it = running_.find(operatorCode);
    if (it != running_.end() && --it.value() <= 0)
        running_.erase(it);
    const auto waiting = parked_.find(operatorCode);
    if (waiting == parked_.end())
        return;
    queue_.push_front(std::move(waiting->front()));   // it has waited: before the newer calls
    waiting->pop_front();
    --parkedCount_;
    if (waiting->empty())
        parked_.erase(waiting);
}

void WorkerPool::park(const QString& operatorCode, Job job)
{
    std::lock_guard lock(mutex_);
    // enterCall() refused under an earlier lock. If the operator's last call ended in between, no
    // leaveCall() would be left to release this job, so the count is checked again before parking.
    if (running_.value(operatorCode) < perOperator_) {
        queue_.push_front(std::move(job));   // one of them ended meanwhile
        return;
    }
    parked_[operatorCode].push_back(std::move(job));
    ++parkedCount_;
}

// May be called again, as the destructor does after an explicit stop: the thread list is then
// empty. It must not be called from a worker, for instance inside job.done, because a thread
// cannot join itself.
void WorkerPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& slot : slots_)
            slot->wake.notify_all();
    }
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

namespace {

// The answer to a call the database could not take: a JSON-RPC error with the call's id.
QByteArray unavailableAnswer(const QByteArray& body, zrpc::Outcome* outcome)
{
    const QByteArrayView id = zds::json::member(body, "id");
    outcome->method = zrpc::methodOf(body).value_or(QString()).left(64);
    outcome->ok = false;
    outcome->errorCode = zrpc::faultcode::Internal;
    if (id.isNull())
        return {};   // a notification gets no answer
    return zrpc::Dispatcher::errorResponse(id, zrpc::faultcode::Internal, databaseUnavailableText());
}

// One call on the worker's connection. A connection found dead after a failed statement is
// opened again, and the call run once more when it sent no COMMIT (nothing of it can be
// stored); while the database stays away the call is answered "unavailable" at once.
QByteArray serve(DbLink& link, const zrpc::Dispatcher& dispatcher, const Job& job, zrpc::Outcome* outcome)
{
    if (!link.ready())
        return unavailableAnswer(job.body, outcome);
    for (int attempt = 0;; ++attempt) {
        callJournal() = {};
        *outcome = {};
        QByteArray response = dispatcher.handle(job.serverName, job.body, job.bearerToken, outcome);
        // Copied before stillAlive() is called, so the decision below rests on what the call
        // itself did.
        const CallJournal journal = callJournal();
        if (!journal.statementFailed || link.stillAlive())
            return response;
        logLine(QStringLiteral("database connection lost during %1; reconnecting")
                    .arg(outcome->method.isEmpty() ? QStringLiteral("-") : outcome->method));
        if (journal.commitsSent > 0)
            return response;   // part of it may be stored: the caller sees what happened
        // Runs before the attempt check, so the connection is looked after even when no retry
        // follows. A call is run at most twice: attempt 0 may repeat, attempt 1 returns its
        // answer.
        if (!link.ready())
            return unavailableAnswer(job.body, outcome);
        if (attempt > 0)
            return response;
    }
}

} // namespace

void WorkerPool::run(int index, std::promise<QString>* ready)
{
    DbLink link(target_, QStringLiteral("worker-%1").arg(index), config_.dbReconnectMaxMs);
    try {
        link.open();
    } catch (const std::exception& e) {
        // start() is blocked on this promise, so it must be set on this path as well as after a
        // successful setup.
        ready->set_value(QString::fromUtf8(e.what()));
        return;
    }
    QSqlDatabase& db = link.db();   // the same object across reopens
    zrpc::Dispatcher dispatcher;
    CallOrigin origin;
    QString parkedFor;   // the call was put off: its operator has the most calls running
    zsql::ReadCancel* cancel = nullptr;   // the running call's
    addSessionMethods(dispatcher, db, target_.kind, config_, origin, signOnRefusals_);
    for (const MethodTable::Entry& entry : methods_.entries()) {
        // The handlers keep references to locals of run(); that holds because the dispatcher is
        // itself a local and is used on this thread alone. The entry is captured by value, since
        // the loop variable is gone when a call arrives.
        dispatcher.add(entry.object, entry.name, [this, &db, &parkedFor, &cancel, entry](const zrpc::Call& call) {
            const Operator op = authenticate(db, call.bearerToken);
            // The operator is known only after authentication, so the limit is applied here and
            // not in submit(). The empty result is thrown away: run() sees parkedFor and parks the
            // job, which is authenticated again on its next turn.
            if (!enterCall(op.code)) {
                parkedFor = op.code;
                return zrpc::Result {};
            }
            // Gives the place back on every way out, including the InvalidParams fault just below.
            const auto left = qScopeGuard([&] { leaveCall(op.code); });
            if (int(call.params.size()) != entry.argCount)
                throw zrpc::Fault(zrpc::faultcode::InvalidParams,
                                  QStringLiteral("%1 espera %2 parâmetros; recebeu %3.")
                                      .arg(entry.name)
                                      .arg(entry.argCount)
                                      .arg(call.params.size()));
            ServiceContext ctx(db, target_.kind, op, config_);
            ctx.setReadCancel(cancel);
            const Params params(entry.name, call.params);
            zrpc::Result r;
            r.who = op.code;
            try {
                r.answer = entry.method(ctx, params);
                r.byRef = ctx.byRef();
                r.rows = ctx.rows();
                r.failed = ctx.failed();
                r.cancelled = ctx.cancelled();   // a list of reads answers its cancel as a refusal
            } catch (const ServiceError& e) {
                r.answer = answerError(e.text());
                // An error raised after the client went away is booked as a cancelled call, not as
                // a refusal by the service.
                r.refused = !ctx.cancelled();
                r.cancelled = ctx.cancelled();
            } catch (const DbError& e) {
                logLine(QStringLiteral("database error in %1: %2").arg(entry.name, QString::fromUtf8(e.what())));
                // After a COMMIT was sent, "try again" could repeat what is already stored.
                r.answer = answerError(
                    callJournal().commitsSent > 0
                        ? QStringLiteral("Erro no banco de dados ao executar %1; parte da operação pode ter sido "
                                         "gravada. Atualize a lista para ver a situação atual antes de repetir a "
                                         "operação.")
                              .arg(entry.name)
                        : QStringLiteral("Erro no banco de dados ao executar %1. Tente novamente; se persistir, "
                                         "avise o suporte.")
                              .arg(entry.name));
                r.failed = true;
            }
            return r;
        });
    }
    ready->set_value(QString());

    for (;;) {
        Job job;
        {
            Slot& slot = *slots_[size_t(index)];
            std::unique_lock lock(mutex_);
            if (!queue_.empty()) {
                job = std::move(queue_.front());
                queue_.pop_front();
            } else {
                if (stopping_)
                    break;   // stopping and drained
                idle_.push_back(index);
                // The predicate covers spurious wakeups. A job already in the slot is run even
                // when stopping_ is set, because submit() has accepted it.
                slot.wake.wait(lock, [&] { return slot.job.has_value() || stopping_; });
                if (!slot.job) {
                    // Woken by stop() with no job, so this index is still on the idle stack;
                    // submit() removes it only when it fills the slot.
                    std::erase(idle_, index);
                    if (queue_.empty())
                        break;
                    job = std::move(queue_.front());
                    queue_.pop_front();
                } else {
                    job = std::move(*slot.job);
                    slot.job.reset();
                }
            }
            // Raised under the mutex, so pending() cannot miss a job just taken from the queue.
            ++busy_;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray response;
        if (job.task) {
            callJournal() = {};
            try {
                // When the database is away the task is skipped, and done still runs, with an
                // empty response.
                if (link.ready())
                    response = job.task(db);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("server task failed: %1").arg(QString::fromUtf8(e.what())));
            }
            if (callJournal().statementFailed)
                link.stillAlive();   // a lost connection is opened again before the next job
        } else {
            zrpc::Outcome outcome;
            // The session methods share this one origin, so it is set afresh for each job;
            // otherwise a sign-on result would be counted again for the next call.
            origin.address = job.peerAddress;
            origin.signOn = CallOrigin::SignOnResult::None;
            parkedFor.clear();
            // A plain pointer is enough: the job owns the object and outlives serve(). It is
            // cleared afterwards so no handler sees an earlier call's cancel.
            cancel = job.cancel.get();
            response = serve(link, dispatcher, job, &outcome);
            cancel = nullptr;
            if (!parkedFor.isEmpty()) {
                // No log line, no metrics and no done here: the call has not run. Its clock starts
                // anew when it is taken again, so the logged time leaves out the wait. park()
                // comes before the decrement, so pending() does not lose the job.
                park(parkedFor, std::move(job));
                --busy_;
                continue;
            }
            job.body = QByteArray();
            // Whole microseconds, then whole milliseconds for the log: 2,500,000 ns become 2500 µs
            // and 2 ms. The first status that applies wins, so a call that is both failed and
            // cancelled is logged as failed.
            const qint64 micros = clock.nsecsElapsed() / 1000;
            logCall(outcome.method, outcome.who, job.peerAddress, outcome.rows, micros / 1000,
                    !outcome.ok         ? CallStatus::Error
                    : outcome.failed    ? CallStatus::Failed
                    : outcome.cancelled ? CallStatus::Cancelled
                    : outcome.refused   ? CallStatus::Refused
                                        : CallStatus::Ok,
                    outcome.errorCode);
            if (!outcome.ok && outcome.errorCode == zrpc::faultcode::Internal && !outcome.errorText.isEmpty())
                logLine(QStringLiteral("internal error in %1: %2").arg(logText(outcome.method), outcome.errorText));
            if (metrics_) {
                // Refused and cancelled calls do not count as errors in the metrics.
                metrics_->countCall(outcome.method, !outcome.ok || outcome.failed, micros);
                if (outcome.cancelled)
                    metrics_->countCancelledRead(outcome.method);
                if (origin.signOn == CallOrigin::SignOnResult::Failed)
                    metrics_->countSignOnRefusal("failed");
                else if (origin.signOn == CallOrigin::SignOnResult::Throttled)
                    metrics_->countSignOnRefusal("throttled");
            }
        }
        if (job.done)
            job.done(std::move(response));
        // Lowered after done, so a job counts as pending until its answer has been handed over.
        --busy_;
    }
    // The refusals of the last minute are not lost with the stop.
    try {
        if (link.ready())
            SignOnThrottle(db, config_.signOn, signOnRefusals_).writeSummaries(true);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("throttled sign-ons not written: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace zel::server

#include "kit/ReadThread.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

namespace kit {

namespace {

using Kind = zsql::ReadQueryError::Kind;

std::atomic<int> nextClone {0};

struct Outcome {
    std::mutex mutex;
    bool done = false;
    std::optional<zsql::ReadResult> result;
    std::optional<zsql::ReadQueryError> error;
};

}   // namespace

ReadThread::ReadThread() : thread_([this] { run(); }) {}

ReadThread::~ReadThread()
{
    forget();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ReadThread::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ReadThread::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void ReadThread::forget()
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        if (!clone_.isEmpty()) {
            QSqlDatabase::database(clone_, false).close();
            QSqlDatabase::removeDatabase(clone_);
            clone_.clear();
        }
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

zsql::ReadResult ReadThread::read(const QString& source, const QString& name, const QString& sql,
                                  const QVariantMap& params, const std::vector<zds::FieldDef>& declared,
                                  const zsql::ReadLimits& limits, const std::function<bool()>& cancelRequested,
                                  const std::function<bool()>& acceptInput)
{
    auto outcome = std::make_shared<Outcome>();
    auto cancel = std::make_shared<zsql::ReadCancel>();
    zsql::ReadLimits mine = limits;
    mine.cancelled = {};   // polled on the reading thread: nothing of the user interface there
    mine.cancel = cancel.get();
    // Thread-safe, and alive as long as this (the user interface's) thread.
    QAbstractEventDispatcher* waiting = QAbstractEventDispatcher::instance();
    post([this, outcome, cancel, mine, source, name, sql, params, declared, waiting] {
        std::optional<zsql::ReadResult> result;
        std::optional<zsql::ReadQueryError> error;
        try {
            if (clone_.isEmpty()) {
                const QString clone = QStringLiteral("%1-read-%2").arg(source).arg(nextClone.fetch_add(1));
                QSqlDatabase db = QSqlDatabase::cloneDatabase(source, clone);
                if (!db.open()) {
                    const QString why = db.lastError().text();
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(clone);
                    throw zsql::ReadQueryError(
                        Kind::Failed, QStringLiteral("Não foi possível abrir o banco de dados do host: %1").arg(why));
                }
                // As the host's own: the session only reads.
                QSqlQuery(db).exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
                clone_ = clone;
            }
            QSqlDatabase db = QSqlDatabase::database(clone_, false);
            result = zsql::runReadQuery(db, name, sql, params, declared, mine);
        } catch (const zsql::ReadQueryError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = zsql::ReadQueryError(Kind::Failed, QString::fromUtf8(e.what()));
        }
        {
            std::lock_guard lock(outcome->mutex);
            outcome->result = std::move(result);
            outcome->error = std::move(error);
            outcome->done = true;
        }
        if (waiting)
            waiting->wakeUp();
    });

    const auto done = [&] {
        std::lock_guard lock(outcome->mutex);
        return outcome->done;
    };
    bool cancelSent = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!cancelSent && cancelRequested && cancelRequested()) {
            cancelSent = true;
            // The cancel request connects to the database: never on this thread.
            std::thread([cancel] { cancel->cancel(); }).detach();
        }
    });
    poll.start();
    while (!done()) {
        const bool input = acceptInput && acceptInput();
        loop.processEvents((input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents)
                           | QEventLoop::WaitForMoreEvents);
    }
    std::lock_guard lock(outcome->mutex);
    if (outcome->error)
        throw *outcome->error;
    return std::move(*outcome->result);
}

}   // namespace kit

#pragma once
// An answer kept on disk while its client takes it: when the answers waiting in memory for
// their clients would pass their share, a worker writes the next large one to a file with no
// name (gone when closed, gone after a crash) and the network side sends it from there.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace zel::server {

class AnswerSpool {
public:
    ~AnswerSpool();
    AnswerSpool(const AnswerSpool&) = delete;
    AnswerSpool& operator=(const AnswerSpool&) = delete;

    // Writes bytes to a new file in dir; null with the reason in error when it cannot.
    static std::shared_ptr<AnswerSpool> write(const QString& dir, QByteArrayView bytes, QString* error);

    qint64 size() const { return size_; }
    // Up to max bytes from offset (fewer only at the end or on a read error).
    QByteArray read(qint64 offset, qint64 max) const;

private:
    AnswerSpool(int fd, qint64 size) : fd_(fd), size_(size) {}
    int fd_;
    qint64 size_;
};

} // namespace zel::server

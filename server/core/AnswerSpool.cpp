/*
 * Keeps an answer's bytes in a file that has no name in the directory, reachable only through its
 * descriptor. write() creates and fills it, read() hands out pieces by offset, and the destructor
 * closes the descriptor, at which point the system frees the space.
 */
#include "core/AnswerSpool.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zel::server {

AnswerSpool::~AnswerSpool() { ::close(fd_); }

std::shared_ptr<AnswerSpool> AnswerSpool::write(const QString& dir, QByteArrayView bytes, QString* error)
{
    const QByteArray path = QFile::encodeName(dir);
    int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean that the kernel or file system lacks O_TMPFILE; a named file, unlinked at
    // once, gives the same result. Other errors, such as a missing directory, fail directly.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = path + "/appserver-answer-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    qint64 done = 0;
    // One write may take only part of the bytes, so the loop continues from done.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The message is built before close(), which could overwrite errno.
            if (error)
                *error = QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return nullptr;
        }
        done += n;
    }
    return std::shared_ptr<AnswerSpool>(new AnswerSpool(fd, bytes.size()));
}

QByteArray AnswerSpool::read(qint64 offset, qint64 max) const
{
    // Limits the piece to what is left: size 100, offset 90 and max 64 give 10 bytes; an offset at
    // or past the end gives none.
    QByteArray out(qsizetype(std::max<qint64>(0, std::min(max, size_ - offset))), Qt::Uninitialized);
    qint64 got = 0;
    while (got < out.size()) {
        // pread leaves the file position alone, so readers sharing the spool do not disturb each
        // other. An error ends the loop, and the bytes read so far are returned.
        const ssize_t n = ::pread(fd_, out.data() + got, size_t(out.size() - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    out.truncate(qsizetype(got));
    return out;
}

} // namespace zel::server

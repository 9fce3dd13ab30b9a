#pragma once
// Bytes of a CSV gathered in large blocks, each handed to `flush` whole (one write per block
// instead of one per line or field).

#include <QByteArrayView>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

namespace zds {

class CsvSink {
public:
    using Flush = std::function<void(const char* bytes, size_t size)>;
    static constexpr size_t kBlock = size_t(1) << 20;

    explicit CsvSink(Flush flush)
        : buf_(new char[kBlock]), at_(buf_.get()), end_(buf_.get() + kBlock), flush_(std::move(flush))
    {}

    // Room for n bytes (n at most kBlock) at the returned pointer; advance() past what was written.
    char* room(size_t n)
    {
        if (size_t(end_ - at_) < n)
            drain();
        return at_;
    }
    void advance(char* to) { at_ = to; }

    void put(char c)
    {
        if (at_ == end_)
            drain();
        *at_++ = c;
    }
    void put(QByteArrayView bytes)
    {
        const size_t n = size_t(bytes.size());
        if (n > size_t(end_ - at_)) {
            drain();
            if (n > kBlock) {
                flush_(bytes.data(), n);
                return;
            }
        }
        std::memcpy(at_, bytes.data(), n);
        at_ += n;
    }
    // Hands over what is gathered.
    void drain()
    {
        if (at_ != buf_.get())
            flush_(buf_.get(), size_t(at_ - buf_.get()));
        at_ = buf_.get();
    }

private:
    std::unique_ptr<char[]> buf_;
    char* at_;
    char* end_;
    Flush flush_;
};

}   // namespace zds

// The chunked body reader: any bytes decode, wait for more or are refused without a crash;
// the verdict, the body and where it ends do not depend on how the bytes were cut; the body
// stays within its limit.
#include "FuzzSupport.h"
#include "core/ChunkReader.h"

#include <cstdint>
#include <cstdlib>

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    constexpr qint64 kLimit = 4096;
    const qsizetype piece = 1 + data[0] % 13;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    using Status = zel::server::ChunkReader::Status;

    zel::server::ChunkReader whole(kLimit);
    qsizetype wholeUsed = 0;
    const Status wholeStatus = whole.feed(bytes, &wholeUsed);
    check(wholeUsed <= bytes.size() && whole.bodyBytes() <= kLimit);

    zel::server::ChunkReader cut(kLimit);
    Status s = Status::Incomplete;
    qsizetype used = 0;   // of bytes, over every feed
    qsizetype available = 0;   // of bytes, given so far
    while (s == Status::Incomplete && available < bytes.size()) {
        available = std::min(bytes.size(), available + piece);
        qsizetype n = 0;
        s = cut.feed(bytes.sliced(used, available - used), &n);
        check(n <= available - used);
        used += n;
    }
    check(s == wholeStatus);
    if (s == Status::Refused) {
        check(cut.httpStatus() == whole.httpStatus());
        return 0;
    }
    check(cut.takeBody() == whole.takeBody());
    if (s == Status::Done)
        check(used == wholeUsed);
    return 0;
}

// The HTTP head reader both ends use: any bytes read to a head or a fault without a crash;
// a head read well frames its message one way only; the line-ending check gives the same
// answer over two reads as over one; a chunk size is never above its limit.
#include "FuzzSupport.h"
#include "rpc/HttpHead.h"

#include <cstdint>
#include <cstdlib>

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const zrpc::HttpHead head = zrpc::readHttpHead(bytes);
    if (head.ok()) {
        check(head.contentLength >= -1);
        check(!(head.contentLength >= 0 && head.count("transfer-encoding") > 0));
        if (head.count("transfer-encoding") > 0)
            check(head.chunked() && head.transferCodings.count("chunked") == 1);
        check(!zrpc::headFaultText(zrpc::HeadFault::None).size());
    } else {
        check(!zrpc::headFaultText(head.fault).isEmpty());
    }
    const qsizetype cut = size ? qsizetype(data[0]) % qsizetype(size) : 0;
    const QByteArrayView a = bytes.first(cut), b = bytes.sliced(cut);
    if (!a.endsWith('\r'))
        check(zrpc::hasBadLineEnding(bytes)
              == (zrpc::hasBadLineEnding(a) || zrpc::hasBadLineEnding(b, a.isEmpty() ? '\0' : a.back())));
    const qint64 limit = size ? qint64(data[0]) << 8 : 0;
    check(zrpc::readChunkSize(bytes, limit) <= limit);
    return 0;
}

// The request check of the network side: any bytes give a verdict without a crash; a head
// fed in two reads (the scan resumed) gets the verdict it gets whole; what a verdict says
// stays within the bytes and the rules.
#include "FuzzSupport.h"
#include "core/RequestParser.h"

#include <cstdint>
#include <cstdlib>

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    zel::server::RequestRules rules;
    rules.maxHeadBytes = 4096;
    rules.maxBodyBytes = 100000;
    rules.maxUnauthenticatedBodyBytes = 1000;
    rules.loopback = data[0] & 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    using zel::server::RequestStatus;
    const zel::server::Request whole = zel::server::parseRequest(bytes, rules);
    check(whole.headBytes <= bytes.size());
    if (whole.status == RequestStatus::Refused)
        check(whole.httpStatus >= 400 && whole.httpStatus < 600 && !whole.text.isEmpty());
    if (whole.status == RequestStatus::Call) {
        check(whole.bodyBytes >= 0 && whole.bodyBytes <= rules.maxBodyBytes);
        check(!whole.chunked || whole.bodyBytes == 0);
        if (whole.token.isEmpty())
            check(whole.bodyBytes <= rules.maxUnauthenticatedBodyBytes);
    }
    if (whole.status == RequestStatus::Incomplete)
        check(whole.scanned == bytes.size());
    // The same bytes in two reads.
    const qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(data[0]) * 7 % bytes.size();
    const zel::server::Request first = zel::server::parseRequest(bytes.first(cut), rules);
    if (first.status == RequestStatus::Incomplete) {
        const zel::server::Request resumed = zel::server::parseRequest(bytes, rules, first.scanned);
        check(resumed.status == whole.status);
        check(resumed.httpStatus == whole.httpStatus);
        check(resumed.headBytes == whole.headBytes);
        check(resumed.bodyBytes == whole.bodyBytes);
    }
    return 0;
}

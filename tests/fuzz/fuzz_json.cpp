// JSON scanner: any bytes either validate or throw DatasetError; once valid, every member,
// element, text and number can be read without an error.
#include "dataset/JsonScan.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void walk(QByteArrayView v, int depth)
{
    check(depth < 300);
    if (zds::json::isObject(v)) {
        for (const auto& [key, value] : zds::json::members(v)) {
            (void)key;
            walk(value, depth + 1);
        }
    } else if (zds::json::isArray(v)) {
        for (QByteArrayView e : zds::json::elements(v))
            walk(e, depth + 1);
    } else if (zds::json::isString(v)) {
        const QString s = zds::json::toString(v);
        QByteArray back;
        zds::json::appendQuoted(back, s);
        check(zds::json::toString(back) == s);
    } else if (zds::json::isNumber(v)) {
        try {
            const double d = zds::json::toDouble(v);
            QByteArray back;
            zds::json::appendNumber(back, d);
            check(zds::json::toDouble(back) == d);
        } catch (const zds::DatasetError&) {
            // out of range for a double: refused, not a crash
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        zds::json::validate(bytes);
    } catch (const zds::DatasetError&) {
        return 0;
    }
    try {
        walk(bytes, 0);
    } catch (const zds::DatasetError&) {
        std::abort(); // valid JSON must read without an error (except the ranges above)
    }
    return 0;
}

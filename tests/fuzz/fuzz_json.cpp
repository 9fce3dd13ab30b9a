// JSON scanner: any bytes either validate or throw DatasetError; once valid, every member,
// element, text and number can be read without an error.
#include "FuzzSupport.h"
#include "dataset/JsonScan.h"

#include <cstdint>
#include <cstdlib>

namespace {

using fuzzing::check;

void walk(QByteArrayView v, int depth)
{
    check(depth < 300);
    if (zds::json::isObject(v)) {
        for (const auto& [key, value] : zds::json::members(v)) {
            // The first member of a name, found without parsing again, is the same view.
            QByteArray name = key.toByteArray();
            if (name.contains('\\')) {
                try {
                    name = zds::json::toString(QByteArray("\"") + name + "\"").toUtf8();
                } catch (const zds::DatasetError&) {
                    name.clear();   // a name that does not decode is looked up by no one
                }
            }
            // (a name compared with an escaped one that does not decode refuses both alike)
            QByteArrayView first, cut;
            bool firstFailed = false, cutFailed = false;
            try {
                first = zds::json::member(v, name);
            } catch (const zds::DatasetError&) {
                firstFailed = true;
            }
            try {
                cut = zds::json::memberOfValid(v, name);
            } catch (const zds::DatasetError&) {
                cutFailed = true;
            }
            check(firstFailed == cutFailed && first.data() == cut.data() && first.size() == cut.size());
            walk(value, depth + 1);
        }
    } else if (zds::json::isArray(v)) {
        const std::vector<QByteArrayView> parsed = zds::json::elements(v);
        const std::vector<QByteArrayView> cut = zds::json::elementsOfValid(v);
        check(parsed.size() == cut.size());
        for (size_t i = 0; i < parsed.size() && i < cut.size(); ++i)
            check(parsed[i].data() == cut[i].data() && parsed[i].size() == cut[i].size());
        for (QByteArrayView e : parsed)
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

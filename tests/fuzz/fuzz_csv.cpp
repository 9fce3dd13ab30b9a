// The branches file's CSV reader: any bytes are read or refused with a line and a reason,
// never a crash; records start on increasing lines within the text; a file written back
// from what was read (every field quoted) reads the same.
#include "FuzzSupport.h"
#include "masterdata/CsvReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using fuzzing::check;

QByteArray quoted(const zel::server::CsvFile& f)
{
    QString out;
    for (const auto& r : f.records) {
        for (qsizetype i = 0; i < r.fields.size(); ++i) {
            if (i)
                out += f.separator;
            out += QLatin1Char('"') + QString(r.fields[i]).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        }
        out += QLatin1String("\r\n");
    }
    return out.toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const zel::server::CsvFile f = zel::server::readCsv(bytes);
    const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
    if (!f.error.isEmpty()) {
        check(f.errorLine >= 0 && f.errorLine <= lines);
        return 0;
    }
    int last = 0;
    for (const auto& r : f.records) {
        check(r.line > last && r.line <= lines);
        last = r.line;
        check(!r.fields.isEmpty());
    }
    // Fields read back from their quoted form are the same (blank records are dropped alike).
    if (!f.records.empty() && (f.separator == QLatin1Char(';') || f.records.front().fields.size() > 1)) {
        const zel::server::CsvFile again = zel::server::readCsv(quoted(f));
        check(again.error.isEmpty());
        check(again.records.size() == f.records.size());
        for (size_t i = 0; i < f.records.size(); ++i)
            check(again.records[i].fields == f.records[i].fields);
    }
    return 0;
}

// Filter parser and evaluator: any text either compiles or is refused with DatasetError;
// a compiled filter sees the same rows whether it is evaluated over the whole table or row
// by row after a post.
#include "FuzzSupport.h"
#include "dataset/Table.h"

#include <cstdint>
#include <cstdlib>

namespace {

zds::FieldDef field(const char* name, zds::FieldType type, int size = 0)
{
    zds::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

using fuzzing::check;

zds::Table& table()
{
    static zds::Table* t = [] {
        auto* table = new zds::Table("cdsFiltro");
        table->setFieldDefs({field("STMARCADO", zds::FieldType::FixedString, 1),
                             field("IDSTATUS", zds::FieldType::String, 1),
                             field("CDFILIAL", zds::FieldType::String, 4),
                             field("VRGTREDZ", zds::FieldType::Float),
                             field("STAPROV", zds::FieldType::Boolean)});
        table->createDataSet();
        const char* marks[] = {"S", "N", nullptr, "S", "s", ""};
        const char* status[] = {"P", "A", "E", "P", nullptr, "A"};
        for (int i = 0; i < 24; ++i) {
            table->append();
            if (marks[i % 6])
                table->setValue("STMARCADO", marks[i % 6]);
            if (status[(i / 2) % 6])
                table->setValue("IDSTATUS", status[(i / 2) % 6]);
            table->setValue("CDFILIAL", QString::number(i % 5).rightJustified(4, '0'));
            if (i % 7)
                table->setValue("VRGTREDZ", i * 0.5);
            table->setValue("STAPROV", i % 2 == 0);
            table->post();
        }
        table->mergeChangeLog();
        return table;
    }();
    return *t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString expr = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    zds::Table& t = table();
    t.setFiltered(false);
    try {
        t.setFilter(expr);
    } catch (const zds::DatasetError&) {
        return 0;
    }
    t.setFiltered(true);
    const int visible = t.recordCount();
    check(visible >= 0 && visible <= 24);
    // Posting a visible row unchanged re-evaluates it on its own: it must stay.
    for (int pos = 0; pos < t.recordCount(); ++pos) {
        t.moveTo(pos);
        t.edit();
        t.post();
    }
    check(t.recordCount() == visible);
    t.mergeChangeLog();
    t.setFiltered(false);
    check(t.recordCount() == 24);
    return 0;
}

// Packet decoder: any bytes either load or are refused with DatasetError, and the table
// keeps what it had when refused; what loads comes back byte for byte from its own packet.
#include "FuzzSupport.h"
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

using fuzzing::field;

std::vector<zds::FieldDef> layout()
{
    return {field("CDFILIAL", zds::FieldType::String, 4), field("IDCHECK", zds::FieldType::FixedString, 1),
            field("DTREDUCAOZ", zds::FieldType::DateTime), field("DATA", zds::FieldType::Date),
            field("VRGTREDZ", zds::FieldType::Float), field("STAPROV", zds::FieldType::Boolean),
            field("VRGTREDZINI", zds::FieldType::Float, 0, true)};
}

using fuzzing::check;

// Loaded content must survive its own packet and its change packet must read back.
void roundTrip(zds::Table& t)
{
    const QByteArray p = t.data();
    zds::Table again("again");
    again.setFieldDefs(t.fieldDefs());
    again.setData(p);
    check(again.recordCount() == t.recordCount());
    check(again.changeCount() == t.changeCount());
    check(again.data() == p);
    const zds::ChangePacket changes = zds::readChangePacket(t.delta());
    check(int(changes.changes.size()) == t.changeCount());
    t.cancelUpdates();
    t.mergeChangeLog();
    check(t.changeCount() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        zds::Table t("cdsFuzz");
        t.setFieldDefs(layout());
        t.createDataSet();
        t.append();
        t.setValue("CDFILIAL", "0001");
        t.post();
        const QByteArray before = t.data();
        try {
            t.setData(bytes);
            roundTrip(t);
        } catch (const zds::DatasetError&) {
            check(t.data() == before); // a refused packet changes nothing
        }
    }
    {
        zds::Table adopt("cdsAdota"); // no layout: takes the packet's fields
        try {
            adopt.setData(bytes);
            roundTrip(adopt);
        } catch (const zds::DatasetError&) {
        }
    }
    try {
        zds::readChangePacket(bytes);
    } catch (const zds::DatasetError&) {
    }
    return 0;
}

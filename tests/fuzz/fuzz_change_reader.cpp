// Change packet readers (what the server reads a client's delta with): any bytes are read or
// refused with DatasetError; the one-change-at-a-time reader and readChangePacket agree on
// the fields, the changes and whether the packet is good; with a layout, a read packet has
// every change in the layout's stored fields; a table's delta reads back as its changes.
#include "FuzzSupport.h"
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using fuzzing::check;

using fuzzing::field;

// The approval screen's kind of layout: every type, one calculated field that never travels.
const std::vector<zds::FieldDef>& layout()
{
    static const std::vector<zds::FieldDef> defs {
        field("CDFILIAL", zds::FieldType::String, 4),    field("IDCHECK", zds::FieldType::FixedString, 1),
        field("DTREDUCAOZ", zds::FieldType::DateTime),   field("DATA", zds::FieldType::Date),
        field("VRGTREDZ", zds::FieldType::Float),        field("STAPROV", zds::FieldType::Boolean),
        field("VRTOTAL", zds::FieldType::Float, 0, true)};
    return defs;
}

bool sameChange(const zds::Change& a, const zds::Change& b)
{
    return a.kind == b.kind && a.before == b.before && a.after == b.after;
}

void checkShape(const zds::Change& c, size_t fieldCount)
{
    using Kind = zds::Change::Kind;
    check(c.kind == Kind::Inserted ? c.before.empty() : c.before.size() == fieldCount);
    check(c.kind == Kind::Deleted ? c.after.empty() : c.after.size() == fieldCount);
}

// The packet as the one-at-a-time reader sees it; nullopt when any part is refused.
std::optional<zds::ChangePacket> readOneByOne(const QByteArray& bytes)
{
    std::optional<zds::ChangePacketReader> r;
    try {
        r.emplace(bytes);
    } catch (const zds::DatasetError&) {
        return std::nullopt;
    }
    zds::ChangePacket out;
    out.fields = r->fields();
    bool refused = false;
    for (size_t i = 0; i < r->changeCount(); ++i) {
        zds::Change c;
        try {
            r->read(i, c);
        } catch (const zds::DatasetError&) {
            refused = true;   // the later changes are still read: each stands alone
            continue;
        }
        zds::Change again;
        r->read(i, again);   // read again from the packet, the same
        check(sameChange(c, again));
        out.changes.push_back(std::move(c));
    }
    try {
        zds::Change past;
        r->read(r->changeCount(), past);
        check(false);
    } catch (const zds::DatasetError&) {
    }
    if (refused)
        return std::nullopt;
    check(r->hasChanges() || out.changes.empty());
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<zds::ChangePacket> oneByOne = readOneByOne(bytes);

    std::optional<zds::ChangePacket> whole;
    try {
        whole = zds::readChangePacket(bytes);
    } catch (const zds::DatasetError&) {
    }
    check(whole.has_value() == oneByOne.has_value());
    if (whole) {
        check(whole->fields.size() == oneByOne->fields.size());
        for (size_t f = 0; f < whole->fields.size(); ++f) {
            check(whole->fields[f].name == oneByOne->fields[f].name);
            check(whole->fields[f].type == oneByOne->fields[f].type);
            check(whole->fieldIndex(whole->fields[f].name.toLower()) == int(f));
        }
        check(whole->changes.size() == oneByOne->changes.size());
        for (size_t i = 0; i < whole->changes.size(); ++i) {
            check(sameChange(whole->changes[i], oneByOne->changes[i]));
            checkShape(whole->changes[i], whole->fields.size());
        }
    }

    try {
        const zds::ChangePacket fitted = zds::readChangePacket(bytes, layout());
        check(whole.has_value());   // a layout only adds demands
        check(fitted.changes.size() == whole->changes.size());
        check(fitted.fields.size() == layout().size() - 1);
        for (const zds::Change& c : fitted.changes)
            checkShape(c, fitted.fields.size());
    } catch (const zds::DatasetError&) {
    }

    // A table loaded from the same bytes: its delta is a change packet of its own changes.
    zds::Table t("cdsAlteracoes");
    t.setFieldDefs(layout());
    try {
        t.setData(bytes);
    } catch (const zds::DatasetError&) {
        return 0;
    }
    const zds::ChangePacket own = zds::readChangePacket(t.delta(), layout());
    check(int(own.changes.size()) == t.changeCount());
    return 0;
}

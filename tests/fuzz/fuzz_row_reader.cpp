// Data packet row reader (what the server reads a client's rows with): any bytes are read
// or refused with DatasetError; a row reads the same by index, in sequence and again after
// a rewind; a chosen few fields read as the whole row has them; the rows a table loads from
// a packet read here as the same rows; the packet cut from validated text reads alike.
#include "FuzzSupport.h"
#include "dataset/JsonScan.h"
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using fuzzing::check;

using Row = std::vector<QVariant>;

std::optional<Row> readRow(const zds::PacketRowReader& r, size_t i)
{
    Row row;
    try {
        r.read(i, row);
    } catch (const zds::DatasetError&) {
        return std::nullopt;
    }
    check(row.size() == r.fields().size());
    return row;
}

// Every other field, then one field: the two shapes the server asks for.
std::vector<std::vector<int>> fieldChoices(size_t count)
{
    std::vector<int> everyOther;
    for (size_t f = 0; f < count; f += 2)
        everyOther.push_back(int(f));
    std::vector<std::vector<int>> out {everyOther};
    if (count > 0)
        out.push_back({int(count - 1)});
    return out;
}

void checkFields(const zds::PacketRowReader& r, size_t i, const Row& whole)
{
    for (const std::vector<int>& chosen : fieldChoices(whole.size())) {
        Row part;
        try {
            r.readFields(i, chosen, part);
        } catch (const zds::DatasetError&) {
            check(false);   // the whole row read: its parts must too
        }
        check(part.size() == whole.size());
        for (int f : chosen)
            check(part[size_t(f)] == whole[size_t(f)]);
        Row reused = whole;   // a row read again into the vector that held the whole one
        r.readFields(i, chosen, reused);
        check(reused == part);
    }
}

// Rows as the reader gives them, nullopt for a refused one; nullopt overall when the
// packet itself is refused.
template <class Packet>
std::optional<std::vector<std::optional<Row>>> readAll(const Packet& bytes)
{
    std::optional<zds::PacketRowReader> r;
    try {
        r.emplace(bytes);
    } catch (const zds::DatasetError&) {
        return std::nullopt;
    }
    for (size_t i = 0; i < r->fields().size(); ++i)
        check(r->fieldIndex(r->fields()[i].name.toLower()) == int(i));
    std::vector<std::optional<Row>> rows;
    constexpr size_t kMostRows = 4096;   // bounded by the input length anyway
    for (size_t i = 0; i < r->rowCount() && i < kMostRows; ++i) {
        rows.push_back(readRow(*r, i));
        if (rows.back())
            checkFields(*r, i, *rows.back());
    }
    Row row;
    for (int pass = 0; pass < 2; ++pass) {   // in sequence, then again after a rewind
        size_t i = 0;
        try {
            for (; r->next(row); ++i)
                check(i < rows.size() ? rows[i] && row == *rows[i] : rows.size() == kMostRows);
            check(i == r->rowCount());
        } catch (const zds::DatasetError&) {
            check(i < rows.size() && !rows[i]);   // stops at a bad row, the one read refused
        }
        r->rewind();
    }
    Row past;
    try {
        r->read(r->rowCount(), past);
        check(false);
    } catch (const zds::DatasetError&) {
    }
    return rows;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto rows = readAll(bytes);
    // The same packet cut from validated text (as the server hands it on) reads alike.
    std::optional<zds::json::Valid> valid;
    try {
        valid = zds::json::validated(bytes);
    } catch (const zds::DatasetError&) {
        check(!rows);
    }
    if (valid)
        check(readAll(*valid) == rows);

    zds::Table t("cdsLeitor");   // no layout: takes the packet's fields, as the reader does
    try {
        t.setData(bytes);
    } catch (const zds::DatasetError&) {
        return 0;
    }
    // A table takes a packet without a "rows" list as empty; the reader refuses it. Any
    // packet whose rows the table loads, the reader reads.
    check(rows.has_value() || t.recordCount() == 0);
    if (!rows)
        return 0;
    check(int(rows->size()) == t.recordCount());
    for (int pos = 0; pos < t.recordCount(); ++pos) {
        const std::optional<Row>& row = (*rows)[size_t(pos)];
        check(row.has_value());
        for (int f = 0; f < t.fieldCount(); ++f)
            check(t.valueAt(pos, f) == (*row)[size_t(f)]);
    }
    return 0;
}

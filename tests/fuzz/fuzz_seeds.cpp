// Writes the packet fuzz targets' seeds with the code's own writers: a client table's data
// packet (rows, pending changes, nulls, accents) and its change packet, an empty one, a
// table without changes, and a server's answer written piece by piece.
#include "FuzzSupport.h"
#include "dataset/Packet.h"
#include "dataset/Table.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

using fuzzing::field;

// Builds small tables of closings, turns them into packets and saves the bytes as files in two
// folders named on the command line, one for data packets and one for change packets. The tables
// and the hand-assembled answer share one field layout, so their values have to follow its order.
// The order of table calls decides what a packet carries: what was posted before mergeChangeLog
// counts as settled, and what comes after it is still pending.
std::vector<zds::FieldDef> closingLayout()
{
    return {field("CDFILIAL", zds::FieldType::String, 4),
            field("NMFILIAL", zds::FieldType::String, 40),
            field("IDCHECK", zds::FieldType::FixedString, 1),
            field("DTREDUCAOZ", zds::FieldType::DateTime),
            field("DATA", zds::FieldType::Date),
            field("VRGTREDZ", zds::FieldType::Float),
            field("STAPROV", zds::FieldType::Boolean),
            field("VRTOTAL", zds::FieldType::Float, 0, true)};
}

// The day must exist in December, and it also picks the IDCHECK value: day 1 gives "S", day 2
// gives "N". VRTOTAL is left unset because the layout marks it as calculated.
void addClosing(zds::Table& t, const char* branch, const QString& name, int day, double total, bool approved)
{
    t.append();
    t.setValue("CDFILIAL", QString::fromLatin1(branch));
    t.setValue("NMFILIAL", name);
    t.setValue("IDCHECK", day % 2 ? "S" : "N");
    t.setValue("DTREDUCAOZ", QDateTime(QDate(2026, 12, day), QTime(22, 15, 7, 250)));
    t.setValue("DATA", QDate(2026, 12, day));
    t.setValue("VRGTREDZ", total);
    t.setValue("STAPROV", approved);
    t.post();
}

// Three closings loaded, then one edited and one added (a table never deletes rows).
void fillClosings(zds::Table& t)
{
    t.setFieldDefs(closingLayout());
    t.createDataSet();
    addClosing(t, "0001", QStringLiteral("Filial Centro"), 1, 1234.5, false);
    // The quotes, the backslash and the accents need escaping or encoding in the packet, and 0.1 +
    // 0.2 is the double 0.30000000000000004, which needs all 17 digits to read back the same.
    addClosing(t, "0002", QStringLiteral("São João \"Praça\"\\"), 2, 0.1 + 0.2, true);
    addClosing(t, "0003", QStringLiteral("Filial 3"), 3, -7e-300, false);
    // Settles the three additions, so the delta holds just the edit and the addition below.
    t.mergeChangeLog();
    t.first();
    t.edit();
    t.setValue("STAPROV", true);
    t.setNull("NMFILIAL");
    t.post();
    addClosing(t, "0004", QStringLiteral("Ação\tnova"), 4, 99999999.99, false);
}

QByteArray serverAnswer()
{
    const std::vector<zds::FieldDef> defs = closingLayout();
    QByteArray out;
    zds::appendFieldsHeader(out, defs);
    out += ",\"rows\":[[";
    const QVariant values[] = {QStringLiteral("0009"),
                               QStringLiteral("Filial 9"),
                               QStringLiteral("N"),
                               QStringLiteral("2026-12-17 23:59:59.999"),
                               QStringLiteral("2026-12-17"),
                               10.25,
                               "S"};
    // Runs over the seven values and not the eight fields, so the calculated VRTOTAL, last in the
    // layout, gets no value.
    for (size_t f = 0; f < std::size(values); ++f) {
        if (f)
            out += ',';
        zds::appendValue(out, values[f], defs[f].type);
    }
    // Closes the row, the list of rows and the object that the fields header left open.
    out += "]]}";
    return out;
}

bool write(const QString& dir, const char* name, const QByteArray& bytes)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: fuzz_seeds PASTA_DADOS PASTA_ALTERACOES\n");
        return 2;
    }
    const QString rows = QString::fromLocal8Bit(argv[1]);
    const QString changes = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(rows) || !QDir().mkpath(changes))
        return 1;

    zds::Table closings("cdsFechamentos");
    fillClosings(closings);
    zds::Table merged("cdsAprovados");
    fillClosings(merged);
    merged.mergeChangeLog();
    zds::Table empty("cdsVazio");
    empty.setFieldDefs(closingLayout());
    empty.createDataSet();

    // The chain stops at the first write that fails, and the exit code is then 1.
    const bool ok = write(rows, "pending.json", closings.data()) && write(rows, "merged.json", merged.data())
                    && write(rows, "empty.json", empty.data()) && write(rows, "answer.json", serverAnswer())
                    && write(changes, "delta.json", closings.delta()) && write(changes, "none.json", merged.delta())
                    && write(changes, "pending.json", closings.data());
    return ok ? 0 : 1;
}

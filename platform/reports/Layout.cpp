/*
 * Finds a layout's declarations by name, gives its page size after the orientation, and parses the
 * written form of a format. The lookups walk the vectors in order and return a pointer into them,
 * or null when no name matches, so a result must not be kept while the vector may grow. Parsing a
 * map format uses the map lookup, so the maps must be in the layout first.
 */
#include "reports/Layout.h"

namespace zrep {

namespace {
// Upright A4 in mm; landscape swaps the two.
constexpr double kA4Width = 210.0;
constexpr double kA4Height = 297.0;
} // namespace

const Query* Layout::query(const QString& name) const
{
    for (const Query& q : queries)
        if (q.name == name)
            return &q;
    return nullptr;
}

const CodeMap* Layout::map(const QString& name) const
{
    for (const CodeMap& m : maps)
        if (m.name == name)
            return &m;
    return nullptr;
}

// Case is ignored here, while query and map names must match exactly.
const Parameter* Layout::parameter(const QString& name) const
{
    for (const Parameter& p : parameters)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

QStringList Layout::parameterNames() const
{
    QStringList out;
    for (const Parameter& p : parameters)
        out << p.name;
    return out;
}

double Layout::pageWidth() const
{
    return orientation == Orientation::Portrait ? kA4Width : kA4Height;
}

double Layout::pageHeight() const
{
    return orientation == Orientation::Portrait ? kA4Height : kA4Width;
}

// The output is reset first, so nothing of an earlier format remains. On false it may be half
// filled and only the reason is of use.
bool parseFormat(const QString& f, const Layout& layout, Format& out, QString& why)
{
    out = Format{};
    if (f == QLatin1String("text")) out.kind = Format::Kind::Text;
    else if (f == QLatin1String("date")) out.kind = Format::Kind::Date;
    else if (f == QLatin1String("datetime")) out.kind = Format::Kind::DateTime;
    else if (f == QLatin1String("money")) out.kind = Format::Kind::Money;
    else if (f == QLatin1String("integer")) out.kind = Format::Kind::Integer;
    else if (f == QLatin1String("number") || f.startsWith(QLatin1String("number:"))) {
        out.kind = Format::Kind::Number;
        bool ok = true;
        // "number:3" drops its first 7 characters and reads 3. A bare "number" means 2 decimals,
        // while "number:" leaves an empty text that toInt refuses, and "number:7" is out of range.
        out.decimals = f == QLatin1String("number") ? 2 : f.mid(7).toInt(&ok);
        if (!ok || out.decimals < 0 || out.decimals > 6) {
            why = QStringLiteral("formato numérico inválido \"%1\" (use number ou number:N, N de 0 a 6).").arg(f);
            return false;
        }
    } else if (f.startsWith(QLatin1String("map:"))) {
        out.kind = Format::Kind::Map;
        out.map = f.mid(4);
        if (!layout.map(out.map)) {
            why = QStringLiteral("o mapa de códigos \"%1\" não foi declarado.").arg(out.map);
            return false;
        }
    } else {
        why = QStringLiteral("formato desconhecido \"%1\" (text, date, datetime, money, integer, number:N, map:nome).").arg(f);
        return false;
    }
    return true;
}

} // namespace zrep

// Decoding: a data packet straight into column storage (Table::setData), and a change
// packet into values (readChangePacket).
#include "dataset/PacketCodec.h"

#include "dataset/JsonLex.h"
#include "dataset/JsonScan.h"
#include "dataset/Packet.h"

#include <QHash>

#include <malloc.h>

#include <charconv>
#include <cstring>

namespace zds::detail {

using jsonlex::Cursor;
using jsonlex::StringSpan;

// Turns packet JSON straight into typed cells through one cursor over the packet's bytes. The
// field list is parsed first and gives each packet position a target, meaning a column and a way
// of reading, and every later value is decoded through that target. A whole data packet fills
// column storage, its rows before its changes because changes refer to rows. The two reader
// classes instead cut the packet into views once and decode one row or change on demand, using the
// columns only for their types and text dictionaries. Errors leave as DatasetError, with a prefix
// added where the text lacks one.
constexpr size_t kTrimAfterBytes = size_t(4) << 20;   // packets this large leave many free pages

namespace {

// Compares the whole name, case included, so "Float" is unknown although field names match without
// case. On false, t keeps what it had and the caller must refuse the field.
bool parseTypeName(QByteArrayView s, FieldType& t)
{
    static const std::pair<const char*, FieldType> names[] = {
        {"string", FieldType::String},     {"fixedstring", FieldType::FixedString},
        {"datetime", FieldType::DateTime}, {"date", FieldType::Date},
        {"float", FieldType::Float},       {"boolean", FieldType::Boolean},
    };
    for (const auto& [n, type] : names)
        if (s == QByteArrayView(n)) {
            t = type;
            return true;
        }
    return false;
}

} // namespace

// ==== decoding ===============================================================================

namespace {

// A field as the packet declares it, before it is matched to a layout. Its size is used only when
// the packet's own fields are adopted; with a layout, the layout's definition stands.
struct PacketField {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
};

// The order matters: value() uses the number of the kind as an index into its table of expected
// texts, so a new kind needs its entry there at the same place.
enum class Kind : uint8_t { Skip, Text, Float, DateTime, Date, Boolean };

// What to do with the value at one packet position. The kind comes from the receiving column and
// not from the packet's type, so a "date" text feeding a DateTime column is read as midnight, and
// a "datetime" text feeding a Date column keeps only its day. A packet field the layout does not
// have stays at Skip and column -1.
struct Target {
    // Kind and column are set together in setupTargets: a kind other than Skip means col is a
    // valid index into the storage columns, which lets decodeRows use it without a test.
    Kind kind = Kind::Skip;
    int col = -1;
    QString name;
    // The last date read for this field and its cell: a column's dates repeat row after row.
    mutable char when[24] = {};
    // Length and cell of the text in when. They are mutable because value() takes the target as
    // const. The cell depends on the target's kind, so the cache cannot be shared between fields.
    mutable size_t whenLen = 0;
    mutable uint64_t whenRaw = 0;
};

// Holds references to the layout and to the Decoded it fills, and a bare pointer to the bytes, so
// all three must outlive it. parseFields must run before any row or change is decoded, since
// targets_ and the columns are made there.
class Decoder {
public:
    Decoder(QByteArrayView bytes, const std::vector<FieldDef>& layout, Decoded& out, const QString& table)
        : c_{bytes.data(), size_t(bytes.size())}, layout_(layout), out_(out), table_(table)
    {
    }

    // Where the members of the packet's object were met.
    struct Members {
        // Set when the member is met, so that a second one of the same name is refused.
        bool haveRows = false, haveChanges = false;
        // Offsets of lists left for finish(). rowsAt stays 0 when the rows were decoded on the
        // spot; a deferred list cannot be at 0, because the object's '{' stands there.
        size_t rowsAt = 0, changesAt = 0;
    };

    // Walks the outer object once, member by member, in whatever order the packet gives them.
    // Lists that depend on something not yet read are stepped over and decoded in finish().
    void run()
    {
        c_.skipWs();
        if (c_.peek() != '{')
            jsonlex::fail(c_.i, "o pacote de dados deve ser um objeto JSON");
        ++c_.i;
        Members m;
        c_.skipWs();
        if (c_.peek() == '}') {
            ++c_.i;
        } else {
            for (;;) {
                c_.skipWs();
                member(m);
                c_.skipWs();
                if (c_.peek() == ',') {
                    ++c_.i;
                    continue;
                }
                if (c_.peek() == '}') {
                    ++c_.i;
                    break;
                }
                jsonlex::fail(c_.i, "esperado ',' ou '}'");
            }
        }
        c_.skipWs();
        // Only white space may follow the closing brace, so two packets glued together are refused
        // instead of the second being dropped.
        if (!c_.atEnd())
            jsonlex::fail(c_.i, "texto depois do fim do pacote");
        finish(m);
    }

    // Rows one at a time (PacketRowReader): the packet's own fields, then each row on demand.
    // valid: the text was validated by whoever cut it out (a request checked whole).
    std::vector<QByteArrayView> beginRows(bool valid)
    {
        // Set before anything can fail, because refuse() chooses its wording by it: a row reader
        // has no table to name.
        rowsOnly_ = true;
        const QByteArrayView all(c_.p, qsizetype(c_.n));
        if (!valid)
            json::validate(all);
        // The checks from here on are about shape only. The text is known to be well-formed JSON
        // by now, which the ...OfValid cutters below rely on.
        if (!json::isObject(all))
            refuse(QStringLiteral("esperado um objeto JSON"));
        // Checked once above; then cut by its brackets (a large packet is not parsed again).
        const QByteArrayView fields = json::memberOfValid(all, "fields");
        if (fields.isNull())
            refuse(QStringLiteral("o pacote não traz a lista de campos (\"fields\")"));
        // parseFields reads at the cursor, so the cursor is moved to the list wherever it stands
        // in the object. This is why "rows" may come before "fields" here without a second pass.
        c_.i = size_t(fields.data() - c_.p);
        parseFields();
        const QByteArrayView rows = json::memberOfValid(all, "rows");
        if (rows.isNull() || !json::isArray(rows))
            refuse(QStringLiteral("o pacote não traz a lista de linhas (\"rows\")"));
        // The views point into the packet's own bytes. They cost one entry a row, and no value is
        // decoded until readRow.
        return json::elementsOfValid(rows);
    }

    // wanted: the packet positions to decode (others stay null, unread); null for every one.
    void readRow(QByteArrayView arr, size_t index, std::vector<QVariant>& out, const std::vector<int>* wanted = nullptr)
    {
        // These two feed where(): with changeNo_ at -1, an error in a value is reported as
        // belonging to a row.
        currentRow_ = index;
        changeNo_ = -1;
        if (!json::isArray(arr))
            refuse(QStringLiteral("a linha %1 não é uma lista de valores").arg(index + 1));
        const std::vector<QByteArrayView> values = json::elementsOfValid(arr);
        // The count must match the fields the packet declares, even when only some values are
        // wanted. A short row would otherwise put values under the wrong fields.
        if (values.size() != targets_.size())
            refuse(QStringLiteral("a linha %1 tem %2 valores, mas o pacote declara %3 campos")
                       .arg(index + 1).arg(values.size()).arg(targets_.size()));
        // The output has one slot a column. A vector kept by the caller from row to row has the
        // right size already and is only emptied, so it is not built anew each time.
        if (out.size() != out_.st.cols.size())
            out.assign(out_.st.cols.size(), QVariant());
        else
            for (QVariant& v : out)   // a row read again and again: only what it holds is let go
                if (v.isValid())
                    v = QVariant();
        if (wanted) {
            // Positions outside the row are passed over without an error, so the -1 that
            // fieldIndex gives for an absent field may stand in the list; the caller then simply
            // finds nothing for it.
            for (int j : *wanted)
                if (j >= 0 && size_t(j) < values.size())
                    decodeInto(values, size_t(j), out);
        } else {
            for (size_t j = 0; j < values.size(); ++j)
                decodeInto(values, j, out);
        }
        forgetTexts();
    }

    // A change packet read a change at a time: the fields, then the list of changes.
    std::vector<QByteArrayView> beginChanges(bool valid, bool* present = nullptr)
    {
        // Same steps as beginRows, except that a missing "changes" is accepted and gives an empty
        // list. The caller tells a missing list from an empty one through present.
        const QByteArrayView all(c_.p, qsizetype(c_.n));
        if (!valid)
            json::validate(all);
        if (!json::isObject(all))
            jsonlex::fail(0, "o pacote de alterações deve ser um objeto JSON");
        const QByteArrayView fields = json::memberOfValid(all, "fields");
        if (fields.isNull())
            refuse(QStringLiteral("o pacote não traz a lista de campos (\"fields\")"));
        c_.i = size_t(fields.data() - c_.p);
        parseFields();
        const QByteArrayView changes = json::memberOfValid(all, "changes");
        // Filled before the early return below, so it is right for a packet without the list too.
        if (present)
            *present = !changes.isNull();
        if (changes.isNull())
            return {};
        if (!json::isArray(changes))
            refuse(QStringLiteral("\"changes\" deve ser uma lista"));
        return json::elementsOfValid(changes);
    }

    // The stored fields of the change packet, in the order of a change's values.
    std::vector<FieldDef> changeFields() const
    {
        // Calculated fields have no column and are left out. What remains is in column order, the
        // order in which readChange fills before and after, so an index into this list is also an
        // index into those values.
        std::vector<FieldDef> out;
        for (size_t i = 0; i < out_.defs.size(); ++i)
            if (out_.colOf[i] >= 0)
                out.push_back(out_.defs[i]);
        return out;
    }

    // Decodes one change into c, which may be reused from call to call: both value lists are
    // cleared first, so an inserted change does not keep the "before" of the change read
    // previously.
    void readChange(QByteArrayView ch, size_t k, Change& c)
    {
        // From here where() names the change instead of a row. k counts from 0 and the texts show
        // it from 1.
        changeNo_ = int(k);
        if (!json::isObject(ch))
            refuse(QStringLiteral("a alteração %1 não é um objeto").arg(k + 1));
        const QByteArrayView kindRaw = json::memberOfValid(ch, "kind");
        if (kindRaw.isNull() || !json::isString(kindRaw))
            refuse(QStringLiteral("a alteração %1 não diz o seu tipo (\"kind\")").arg(k + 1));
        const QString kind = json::toString(kindRaw);
        c.before.clear();
        c.after.clear();
        if (kind == QLatin1String("modified"))
            c.kind = Change::Kind::Modified;
        else if (kind == QLatin1String("inserted"))
            c.kind = Change::Kind::Inserted;
        else if (kind == QLatin1String("deleted"))
            c.kind = Change::Kind::Deleted;
        else
            refuse(QStringLiteral("a alteração %1 tem o tipo desconhecido '%2'").arg(k + 1).arg(kind));
        // Reads one of the two value lists. The list is in packet order and as long as the
        // packet's fields; the result is in column order and as long as the columns. With layout
        // A, B and packet fields B, X, A, the list [1,2,3] comes out as A=3, B=1, and X is
        // dropped.
        auto take = [&](const char* name, std::vector<QVariant>& values) {
            const QByteArrayView arr = json::memberOfValid(ch, name);
            if (arr.isNull())
                refuse(QStringLiteral("a alteração %1 não traz \"%2\"").arg(k + 1).arg(QString::fromLatin1(name)));
            if (!json::isArray(arr))
                refuse(QStringLiteral("a alteração %1 não traz \"%2\" como lista")
                           .arg(k + 1)
                           .arg(QString::fromLatin1(name)));
            const std::vector<QByteArrayView> list = json::elementsOfValid(arr);
            if (list.size() != targets_.size())
                refuse(QStringLiteral("\"%1\" da alteração %2 tem %3 valores, mas o pacote declara %4 campos")
                           .arg(QString::fromLatin1(name))
                           .arg(k + 1)
                           .arg(list.size())
                           .arg(targets_.size()));
            values.assign(out_.st.cols.size(), QVariant());
            for (size_t j = 0; j < list.size(); ++j)
                decodeInto(list, j, values);
        };
        // An inserted change needs only "after" and a deleted one only "before"; a modified change
        // needs both. A list that the kind does not call for is not looked at, so its presence is
        // no error.
        if (c.kind != Change::Kind::Inserted)
            take("before", c.before);
        if (c.kind != Change::Kind::Deleted)
            take("after", c.after);
        forgetTexts();
    }

    // Reads all changes at once through the same steps as the one-at-a-time reader. The fields are
    // copied after beginChanges, which is what sets them up.
    void runChangePacket(ChangePacket& out)
    {
        const std::vector<QByteArrayView> list = beginChanges(false);
        out.fields = changeFields();
        out.changes.resize(list.size());
        for (size_t k = 0; k < list.size(); ++k)
            readChange(list[k], k, out.changes[k]);
    }

private:
    // Throws with a text that already starts with "Pacote de dados". The catch blocks further down
    // look for that start to know that no prefix has to be added, so the two must change together.
    [[noreturn]] void refuse(const QString& what) const
    {
        if (rowsOnly_)
            throw DatasetError(QStringLiteral("Pacote de dados inválido: %1").arg(what).toStdString());
        throw DatasetError(QStringLiteral("Pacote de dados inválido para a tabela %1: %2")
                               .arg(table_.isEmpty() ? QStringLiteral("(sem nome)") : table_, what)
                               .toStdString());
    }
    // The position reported is the cursor's, counted from 1, so it must be called while the cursor
    // still stands on the refused value.
    [[noreturn]] void wrongValue(const Target& t, const char* expected) const
    {
        refuse(QStringLiteral("o campo '%1' traz um valor do tipo errado %2 (esperado %3, posição %4)")
                   .arg(t.name, where(), QString::fromUtf8(expected))
                   .arg(qulonglong(c_.i + 1)));
    }

    // Value j of a row or change (packet order) into out, at its column; skipped fields stay null.
    void decodeInto(const std::vector<QByteArrayView>& values, size_t j, std::vector<QVariant>& out)
    {
        const Target& t = targets_[j];
        if (t.col < 0)
            return;
        // The cursor is moved to the value, which is a view into the same bytes, so positions in
        // error texts count from the start of the packet and not of the row. The old place is put
        // back because the caller's walk does not depend on the value's length.
        Cursor saved = c_;
        c_.i = size_t(values[j].data() - c_.p);
        uint64_t raw;
        bool null;
        value(t, raw, null);
        c_ = saved;
        out[size_t(t.col)] = cellValue(out_.st.cols[size_t(t.col)], raw, null);
    }

    // The values read are copied out: a column's dictionary starts again (keeping its room)
    // once it holds many, so distinct texts (receipt numbers) do not pile up.
    void forgetTexts()
    {
        // Must run after the row's values have gone through cellValue: clearing a dictionary makes
        // the ids handed out so far meaningless. The date cache in Target is not touched, as it
        // holds finished cells and no ids.
        for (detail::Column& c : out_.st.cols)
            if (c.isText() && c.dict.size() > 1024)
                c.dict.clear();
    }

    // One member of the packet's object, the cursor at its name's opening quote; leaves it
    // after the value.
    void member(Members& m)
    {
        const StringSpan key = jsonlex::scanString(c_);
        c_.expect(':', "esperado ':' depois do nome");
        c_.skipWs();
        const QByteArrayView k(c_.p + key.begin, qsizetype(key.end - key.begin));
        if (k == QByteArrayView("fields")) {
            // A second list would set up new targets and columns over those the rows may already
            // have filled.
            if (haveFields_)
                refuse(QStringLiteral("a lista de campos aparece duas vezes"));
            parseFields();
        } else if (k == QByteArrayView("rows")) {
            if (m.haveRows)
                refuse(QStringLiteral("a lista de linhas aparece duas vezes"));
            m.haveRows = true;
            // Without the fields there is no telling what each value is. Rows that come first are
            // therefore stepped over, their place is noted, and they are read in finish(); such a
            // packet is walked twice.
            if (haveFields_) {
                decodeRows();
            } else {
                m.rowsAt = c_.i;
                jsonlex::skipValue(c_, 1);
            }
        } else if (k == QByteArrayView("changes")) {
            if (m.haveChanges)
                refuse(QStringLiteral("a lista de alterações aparece duas vezes"));
            m.haveChanges = true;
            // Deferred even when fields and rows are already known, so that decodeChanges can
            // check each "row" against the final row count and compare "before" with the current
            // values.
            m.changesAt = c_.i;
            jsonlex::skipValue(c_, 1);
        } else {
            jsonlex::skipValue(c_, 1);
        }
    }

    void finish(const Members& m)
    {
        if (!haveFields_)
            refuse(QStringLiteral("o pacote não traz a lista de campos (\"fields\")"));
        // Rows before changes: decodeChanges needs st.rows and the cells. A zero rowsAt means that
        // member() has already decoded the rows, and doing it again would repeat the whole work.
        if (m.haveRows && m.rowsAt) {
            c_.i = m.rowsAt;
            decodeRows();
        }
        if (m.haveChanges) {
            c_.i = m.changesAt;
            decodeChanges();
        }
        c_.i = c_.n;
    }

    // ---- fields ------------------------------------------------------------------------------
    void parseFields()
    {
        // The list is first stepped over as a whole to find its end, which leaves the cursor after
        // it as member() requires. The fields are then read from the view, without moving the
        // cursor.
        const size_t b = c_.i;
        jsonlex::skipValue(c_, 1);
        const QByteArrayView raw(c_.p + b, qsizetype(c_.i - b));
        if (!json::isArray(raw))
            refuse(QStringLiteral("\"fields\" deve ser uma lista (posição %1)").arg(qulonglong(b + 1)));
        std::vector<PacketField> fields;
        QHash<QString, int> seen;
        for (QByteArrayView f : json::elements(raw)) {
            const qsizetype at = f.data() - c_.p;
            if (!json::isObject(f))
                refuse(QStringLiteral("cada campo deve ser um objeto (posição %1)").arg(at + 1));
            PacketField pf;
            const QByteArrayView name = json::member(f, "name");
            const QByteArrayView type = json::member(f, "type");
            const QByteArrayView size = json::member(f, "size");
            if (name.isNull() || !json::isString(name))
                refuse(QStringLiteral("campo sem nome (posição %1)").arg(at + 1));
            pf.name = json::toString(name);
            if (pf.name.isEmpty())
                refuse(QStringLiteral("campo sem nome (posição %1)").arg(at + 1));
            if (type.isNull() || !json::isString(type)
                || !parseTypeName(json::toString(type).toUtf8(), pf.type))
                refuse(QStringLiteral("o campo '%1' tem um tipo desconhecido").arg(pf.name));
            // A size that is absent or null leaves 0. The field's type plays no part in the check.
            if (!size.isNull() && !json::isNull(size)) {
                if (!json::isNumber(size))
                    refuse(QStringLiteral("o tamanho do campo '%1' não é um número").arg(pf.name));
                const double s = json::toDouble(size);
                // The range is tested before the conversion to int, which would be undefined for a
                // number too large. The last test refuses fractions: 40 passes, 40.5 becomes 40
                // and differs.
                if (s < 0 || s > 1e9 || s != double(int(s)))
                    refuse(QStringLiteral("o tamanho do campo '%1' é inválido").arg(pf.name));
                pf.size = int(s);
            }
            // Field names match without regard to case (Packet.h).
            const QString key = pf.name.toCaseFolded();
            if (seen.contains(key))
                refuse(QStringLiteral("o campo '%1' aparece duas vezes").arg(pf.name));
            // Maps the folded name to the field's position in the packet. It finds duplicates
            // here, where "Nome" and "NOME" share one key, and setupTargets then uses it to look
            // up the layout's fields.
            seen.insert(key, int(fields.size()));
            fields.push_back(std::move(pf));
        }
        haveFields_ = true;
        setupTargets(fields, seen);
    }

    static Kind kindOf(FieldType t)
    {
        switch (t) {
        case FieldType::String:
        case FieldType::FixedString: return Kind::Text;
        case FieldType::Float: return Kind::Float;
        case FieldType::DateTime: return Kind::DateTime;
        case FieldType::Date: return Kind::Date;
        case FieldType::Boolean: return Kind::Boolean;
        }
        return Kind::Skip;
    }

    // Ties packet positions to columns and creates the empty columns. A target starts as Skip, so
    // packet fields that the layout does not ask for stay unread.
    void setupTargets(const std::vector<PacketField>& fields, const QHash<QString, int>& byName)
    {
        targets_.assign(fields.size(), Target{});
        for (size_t j = 0; j < fields.size(); ++j)
            targets_[j].name = fields[j].name;
        out_.defs.clear();
        out_.colOf.clear();
        // No layout: field, packet position and column all have the same number, and nothing is
        // skipped.
        if (layout_.empty()) {
            for (size_t j = 0; j < fields.size(); ++j) {
                FieldDef d;
                d.name = fields[j].name;
                d.type = fields[j].type;
                d.size = fields[j].size;
                out_.defs.push_back(d);
                out_.colOf.push_back(int(j));
                targets_[j].col = int(j);
                targets_[j].kind = kindOf(d.type);
            }
        } else {
            out_.defs = layout_;
            int col = 0;
            for (const FieldDef& d : layout_) {
                // A calculated field takes no column and need not be in the packet, but keeps its
                // place in colOf so that colOf stays parallel to defs. For a layout of stored,
                // calculated, stored the result is 0, -1, 1.
                if (d.calculated) {
                    out_.colOf.push_back(-1);
                    continue;
                }
                const auto it = byName.constFind(d.name.toCaseFolded());
                if (it == byName.constEnd())
                    refuse(QStringLiteral("o pacote não traz o campo '%1'").arg(d.name));
                const PacketField& pf = fields[size_t(it.value())];
                if (!compatibleTypes(pf.type, d.type))
                    refuse(QStringLiteral("o campo '%1' chega com o tipo '%2', mas a tabela espera '%3'")
                               .arg(d.name, QString::fromLatin1(typeName(pf.type)),
                                    QString::fromLatin1(typeName(d.type))));
                // The target sits at the packet's position while the column follows the layout's
                // order; this is the one place where the two orders meet.
                Target& t = targets_[size_t(it.value())];
                t.col = col;
                t.kind = kindOf(d.type);
                out_.colOf.push_back(col);
                ++col;
            }
        }
        // Columns are added in the order in which they were numbered above. Both loops must leave
        // out the same fields, or col would point at a column of another type.
        out_.st = Storage();
        for (size_t i = 0; i < out_.defs.size(); ++i) {
            if (out_.colOf[i] < 0)
                continue;
            Column c;
            c.type = out_.defs[i].type;
            out_.st.cols.push_back(std::move(c));
        }
    }

    // ---- values ------------------------------------------------------------------------------
    bool takeNull()
    {
        // The length is tested first because the view need not go on after its last byte. What
        // follows the word is left to the caller, which expects a comma or a bracket there.
        if (c_.n - c_.i >= 4 && std::memcmp(c_.p + c_.i, "null", 4) == 0) {
            c_.i += 4;
            return true;
        }
        return false;
    }

    static bool digits(const char* p, int n, int& v)
    {
        v = 0;
        for (int k = 0; k < n; ++k) {
            if (p[k] < '0' || p[k] > '9')
                return false;
            v = v * 10 + (p[k] - '0');
        }
        return true;
    }

    // "YYYY-MM-DD", optionally followed by "THH:MM:SS" and ".z" to ".zzz".
    static bool parseWhen(const char* p, size_t n, int64_t& days, int64_t& msOfDay)
    {
        int y, mo, d;
        // The length test comes first, as the fixed offsets after it are only valid with ten
        // characters.
        if (n < 10 || p[4] != '-' || p[7] != '-' || !digits(p, 4, y) || !digits(p + 5, 2, mo)
            || !digits(p + 8, 2, d))
            return false;
        if (y < 1 || mo < 1 || mo > 12 || d < 1)
            return false;
        static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // February gets its extra day here: 2000 and 2024 are leap years, 1900 is not, so
        // "1900-02-29" is refused.
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (d > mdays[mo - 1] + (mo == 2 && leap ? 1 : 0))
            return false;
        days = daysFromCivil(y, unsigned(mo), unsigned(d));
        msOfDay = 0;
        if (n == 10)
            return true;
        int h, mi, s;
        if (n < 19 || (p[10] != 'T' && p[10] != ' ') || p[13] != ':' || p[16] != ':'
            || !digits(p + 11, 2, h) || !digits(p + 14, 2, mi) || !digits(p + 17, 2, s))
            return false;
        if (h > 23 || mi > 59 || s > 59)
            return false;
        int ms = 0;
        if (n > 19) {
            // The count of digits after the point, which stands at offset 19. "10:30:15.5" has
            // one, is scaled from 5 to 500 below, and gives 37815500 ms of the day. The longest
            // text accepted is 23 characters, so it fits the cache in Target.
            const int frac = int(n) - 20;
            if (p[19] != '.' || frac < 1 || frac > 3 || !digits(p + 20, frac, ms))
                return false;
            for (int k = frac; k < 3; ++k)
                ms *= 10;
        }
        msOfDay = ((int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms;
        return true;
    }

    void badWhen(const Target& t, const StringSpan& s) const
    {
        // The text is cut to 40 characters so that a long value does not fill the message. s.begin
        // is the offset of the first character inside the quotes, which is also the position of
        // the opening quote counted from 1.
        const QString text = jsonlex::decodeString(c_.p, s);
        refuse(QStringLiteral("o valor \"%1\" do campo '%2' %3 não é uma data válida (posição %4)")
                   .arg(text.left(40), t.name, where())
                   .arg(qulonglong(s.begin)));
    }

    // One value for target t; raw and null receive the cell.
    void value(const Target& t, uint64_t& raw, bool& null)
    {
        // One 64-bit word carries every type: a text's dictionary id, the bits of a double,
        // milliseconds of wall-clock time, a Julian day, or 0 and 1 for a boolean.
        raw = 0;
        null = false;
        const char ch = c_.peek();
        // A case that accepts the value returns. One that does not breaks with the cursor still on
        // the value's first character, so that the test for null and the error position after the
        // switch are right.
        switch (t.kind) {
        case Kind::Skip:
            jsonlex::skipValue(c_, 2);
            return;
        case Kind::Text: {
            if (ch == '"') {
                const StringSpan s = jsonlex::scanString(c_);
                raw = internText(size_t(t.col), s);
                return;
            }
            break;
        }
        case Kind::Float:
            if (ch == '-' || (ch >= '0' && ch <= '9')) {
                const size_t b = c_.i;
                // The quick way takes ordinary amounts. When it declines, the number is scanned
                // again from its start by the full JSON rules.
                if (fastDecimal(raw, c_.n))
                    return;
                c_.i = b;
                jsonlex::scanNumber(c_);
                double v = 0;
                const auto r = std::from_chars(c_.p + b, c_.p + c_.i, v);
                // Reached for numbers that a double cannot hold, such as 1e999. They are refused
                // and not turned into infinity.
                if (r.ec != std::errc())
                    refuse(QStringLiteral("o número do campo '%1' %2 está fora da faixa (posição %3)")
                               .arg(t.name, where())
                               .arg(qulonglong(b + 1)));
                raw = std::bit_cast<uint64_t>(v);
                return;
            }
            break;
        case Kind::DateTime:
        case Kind::Date:
            if (ch == '"') {
                const StringSpan s = jsonlex::scanStringQuick(c_);
                int64_t days = 0, ms = 0;
                bool ok;
                if (s.escaped) {
                    // Decoded to one byte a character, since parseWhen works by byte offsets. A
                    // text with escapes neither uses nor fills the cache, which compares raw
                    // packet bytes.
                    const QByteArray text = jsonlex::decodeString(c_.p, s).toLatin1();
                    ok = parseWhen(text.constData(), size_t(text.size()), days, ms);
                } else {
                    const char* b = c_.p + s.begin;
                    const size_t len = s.end - s.begin;
                    // A repeat of the last text takes its cell without parsing. This depends on
                    // the cache being filled below only after the text has passed parseWhen.
                    if (len == t.whenLen && std::memcmp(b, t.when, len) == 0) {
                        raw = t.whenRaw;
                        return;
                    }
                    ok = parseWhen(b, len, days, ms);
                    if (ok && len <= sizeof t.when) {
                        std::memcpy(t.when, b, len);
                        t.whenLen = len;
                        t.whenRaw = t.kind == Kind::DateTime ? uint64_t(days * kMsPerDay + ms)
                                                             : uint64_t(days + kJulianDayOfEpoch);
                    }
                }
                if (!ok)
                    badWhen(t, s);
                // Milliseconds since 1970 for a date-time, the Julian day for a date, where the
                // time of day is dropped. The cached cell above is made by the same two formulas
                // and must stay equal to this one.
                raw = t.kind == Kind::DateTime ? uint64_t(days * kMsPerDay + ms)
                                               : uint64_t(days + kJulianDayOfEpoch);
                return;
            }
            break;
        case Kind::Boolean:
            if (ch == 't' && c_.n - c_.i >= 4 && std::memcmp(c_.p + c_.i, "true", 4) == 0) {
                c_.i += 4;
                raw = 1;
                return;
            }
            if (ch == 'f' && c_.n - c_.i >= 5 && std::memcmp(c_.p + c_.i, "false", 5) == 0) {
                c_.i += 5;
                return;
            }
            break;
        }
        // Null is tried last and for every kind but Skip, which has returned by now, so each field
        // may be null whatever its type.
        if (ch == 'n' && takeNull()) {
            null = true;
            return;
        }
        static const char* const expected[] = {"", "um texto", "um número", "uma data e hora entre aspas",
                                               "uma data entre aspas", "true ou false"};
        wrongValue(t, expected[int(t.kind)]);
    }

    // A number kept as an integer and a count of decimals, so that putDecimal can make cents
    // without going through a double. "-0.5" is digits 5, decimals 1, negative.
    struct Decimal {
        uint64_t digits = 0;   // the digits without the point
        int decimals = 0;   // how many of them follow the point
        bool negative = false;
        double value() const
        {
            static const double pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            // The table ends at 1e15, and scanDecimal keeps decimals inside it by refusing more
            // than 15 digits. The sign is applied last, so that "-0" becomes negative zero.
            const double v = double(digits) / pow10[decimals];
            return negative ? -v : v;
        }
    };

    // Plain decimals ("12345.67", "-0.5", "100") of at most 15 significant digits, read up
    // to n: the digits and the power of ten are both exact doubles, so one division rounds
    // correctly. Anything else (exponents, long mantissas) goes to from_chars.
    bool scanDecimal(Decimal& d, size_t n)
    {
        // Works on local copies and moves the cursor only on success, so a caller may go on to
        // another way of reading from the same place.
        const char* p = c_.p;
        size_t i = c_.i;
        d.negative = p[i] == '-';
        if (d.negative)
            ++i;
        // Refuses a missing digit and a leading zero such as "01". These are not errors here: the
        // value then goes to the full scanner, which decides.
        if (i >= n || p[i] < '0' || p[i] > '9' || (p[i] == '0' && i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '9'))
            return false;
        uint64_t m = 0;
        int digits = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9') {
            m = m * 10 + uint64_t(p[i] - '0');
            ++i;
            // Every digit counts, leading and trailing zeros too: "0.00000000000001" has 15 and
            // passes, one more zero sends it to from_chars. The limit keeps the integer below
            // 2^53, where doubles hold integers exactly.
            if (++digits > 15)
                return false;
        }
        int decimals = 0;
        if (i < n && p[i] == '.') {
            ++i;
            while (i < n && p[i] >= '0' && p[i] <= '9') {
                m = m * 10 + uint64_t(p[i] - '0');
                ++i;
                ++decimals;
                if (++digits > 15)
                    return false;
            }
            if (decimals == 0)
                return false;
        }
        if (i < n && (p[i] == 'e' || p[i] == 'E'))
            return false;
        d.digits = m;
        d.decimals = decimals;
        c_.i = i;
        return true;
    }

    bool fastDecimal(uint64_t& raw, size_t n)
    {
        Decimal d;
        if (!scanDecimal(d, n))
            return false;
        raw = std::bit_cast<uint64_t>(d.value());
        return true;
    }

    // A decimal into a float column. In whole cents its cell is the cents themselves, with no
    // division: exact while they stay well inside a double's integers (the cell encodeValue
    // gives), and -0 keeps its sign only as a double.
    static void putDecimal(Column& col, size_t row, const Decimal& d)
    {
        static const uint64_t scale[] = {100, 10, 1};
        // The index into scale needs at most two decimals. The last test sends "-0" to the double
        // path, because a count of cents has no negative zero.
        if (col.code == ValueCode::Cents && d.decimals <= 2 && (d.digits != 0 || !d.negative)) {
            // "12.5" is digits 125 with one decimal, so 125 * 10 gives 1250 cents; "100" is 100 *
            // 100, or 10000.
            const uint64_t cents = d.digits * scale[d.decimals];
            if (cents <= (uint64_t(1) << 40)) {
                col.vals.put(row, zigzag(d.negative ? -int64_t(cents) : int64_t(cents)));
                return;
            }
        }
        putValue(col, row, std::bit_cast<uint64_t>(d.value()));
    }

    uint32_t internText(size_t col, const StringSpan& s)
    {
        TextDict& dict = out_.st.cols[col].dict;
        if (s.escaped) {
            const QByteArray u = jsonlex::decodeString(c_.p, s).toUtf8();
            return dict.intern(u.constData(), size_t(u.size()));
        }
        const char* b = c_.p + s.begin;
        const size_t len = s.end - s.begin;
        // Size before interning: an id equal to it means that the text was added just now, any
        // other that it was there already.
        const uint32_t before = dict.size();
        const uint32_t id = dict.intern(b, len);
        // A new text is checked once; repeats compare equal to checked bytes.
        if (id == before && !validUtf8(b, len))
            jsonlex::fail(s.begin, "texto com UTF-8 inválido");
        return id;
    }

    // ---- rows --------------------------------------------------------------------------------
    // Rows are written in place into columns sized ahead (zero id = null text), narrow from
    // the start: one byte a cell, widened when a cell needs more, values in their compact code
    // until one has none (a full-width column would cost the whole packet again in memory).
    void startColumns()
    {
        // Text columns use ids and the others vals. Both are set up here without asking for the
        // type, since the rows decide how wide the cells become.
        for (Column& col : out_.st.cols) {
            col.ids.setWidth(1);
            col.vals.setWidth(1);
            col.code = col.type == FieldType::Float      ? ValueCode::Cents
                       : col.type == FieldType::DateTime ? ValueCode::Seconds
                                                         : ValueCode::Raw;
        }
        allocated_ = 0;
        // One slot a packet field is enough, as a row defers at most one text for each and
        // internDeferred empties the list at the end of the row.
        pending_.resize(targets_.size());
    }

    __attribute__((always_inline)) static void putValue(Column& col, size_t row, uint64_t raw)
    {
        uint64_t cell;
        // A value without a compact form, such as a price with three decimals in a cents column,
        // ends the code for the whole column: the column has a single code, so it must be changed
        // before this cell is written.
        if (!encodeValue(col.code, int64_t(raw), cell)) [[unlikely]] {
            col.toRaw();
            cell = raw;
        }
        col.vals.put(row, cell);
    }

    // Gives every column room for n rows, growing or at the first estimate. Null marks take one
    // bit a row in 64-bit words, so 65 rows need 2 words.
    void allocateRows(size_t n)
    {
        for (Column& col : out_.st.cols) {
            if (col.isText()) {
                col.ids.resize(n);
            } else {
                col.vals.resize(n);
                col.nulls.resize((n + 63) / 64, 0);
            }
        }
        allocated_ = n;
    }

    // The first row tells roughly how many follow (bytes from `at` to the end): room for them
    // at once.
    void expectRows(size_t rowBytes, size_t at)
    {
        // A first row of a few bytes would promise far too many rows, so it counts as at least 8.
        // With rows of 100 bytes and 1000000 bytes to come, the estimate is about 10516. A wrong
        // guess costs room or another allocation but not correctness, as decodeRows tests
        // allocated_ before each row.
        rowBytes = std::max<size_t>(rowBytes, 8);
        const size_t expected = size_t(double(c_.n - at) / double(rowBytes) * 1.05) + 16;
        if (expected > allocated_)
            allocateRows(expected);
    }

    // Texts are looked up at the end of their row: their slots are fetched from memory
    // meanwhile, side by side.
    __attribute__((always_inline)) void deferText(Column& col, size_t begin, size_t len, size_t row)
    {
        // Filled in place: a copy built on the stack stalls on its own stores.
        Pending& pt = pending_[npending_++];
        pt.col = &col;
        pt.begin = begin;
        pt.len = len;
        pt.slot = row;
        // The probe is computed only for a canonical dictionary. internDeferred asks again before
        // it uses it, and gets the same answer because a column takes one text a row and nothing
        // else interns into it meanwhile.
        if (col.dict.canonical()) {
            pt.probe = TextDict::probe(c_.p + begin, len);
            col.dict.prefetch(pt.probe);
        }
    }

    void internDeferred()
    {
        // Must run before the next row starts, as decodeRows does at each closing bracket: the
        // list has room for one row only. Each entry carries its own row number and column, so its
        // id lands in the right cell.
        for (size_t k = 0; k < npending_; ++k) {
            const Pending& pt = pending_[k];
            TextDict& dict = pt.col->dict;
            const char* b = c_.p + pt.begin;
            const uint32_t before = dict.size();
            const uint32_t id = dict.canonical() ? dict.intern(b, pt.len, pt.probe) : dict.intern(b, pt.len);
            if (id == before && !validUtf8(b, pt.len))   // new texts are checked once
                jsonlex::fail(pt.begin, "texto com UTF-8 inválido");
            pt.col->ids.put(pt.slot, id);
        }
        npending_ = 0;
    }

    // A value read by value() into its cell.
    void store(const Target& t, size_t row, uint64_t raw, bool null)
    {
        // A skipped field was read only to move the cursor past it.
        if (t.col < 0)
            return;
        Column& col = out_.st.cols[size_t(t.col)];
        if (col.isText()) {
            col.ids.put(row, null ? 0 : uint32_t(raw));
        } else {
            putValue(col, row, raw);
            if (null)
                col.nulls[row >> 6] |= uint64_t(1) << (row & 63);
        }
    }

    void setNull(Column& col, size_t row)
    {
        // The mark is one bit in the column's null words: row 70 is bit 6 of word 1.
        if (!col.isText())   // a null text is already id 0
            col.nulls[row >> 6] |= uint64_t(1) << (row & 63);
    }

    void endRows(size_t rows)
    {
        Storage& st = out_.st;
        // The number of rows really read. The columns were sized by estimate, so they are cut to
        // this count before being compacted, or the spare cells would be carried along.
        st.rows = rows;
        for (Column& col : st.cols) {   // a loaded table keeps little spare room
            if (col.isText()) {
                col.ids.resize(rows);
            } else {
                col.vals.resize(rows);
                col.nulls.resize((rows + 63) / 64);
            }
            col.compact();
            col.dict.shrink();
        }
        // The full-width cells just given up sit in the heap as free pages the process still
        // holds: a large load gives them back at once, so what it costs is what the table keeps.
        if (c_.n >= kTrimAfterBytes)
            malloc_trim(0);
    }

    // Reads the rows in one pass, straight into the columns. Plain texts, nulls and simple
    // decimals take short ways of their own; whatever these do not accept goes to value(), which
    // also raises the errors for wrong types. An empty list returns before any column is set up
    // and leaves the table without rows.
    void decodeRows()
    {
        c_.skipWs();
        if (c_.peek() != '[')
            refuse(QStringLiteral("\"rows\" deve ser uma lista (posição %1)").arg(qulonglong(c_.i + 1)));
        ++c_.i;
        c_.skipWs();
        if (c_.peek() == ']') {
            ++c_.i;
            return;
        }
        Storage& st = out_.st;
        const size_t nt = targets_.size();
        size_t row = 0;
        startColumns();
        for (;;) {
            c_.skipWs();
            if (c_.peek() != '[')
                refuse(QStringLiteral("a linha %1 não é uma lista (posição %2)").arg(row + 1).arg(qulonglong(c_.i + 1)));
            const size_t rowStart = c_.i;
            ++c_.i;
            currentRow_ = row;
            // Room is made before the row's first cell is written: 1024 rows at the start, then
            // double each time the estimate proves too small.
            if (row >= allocated_)
                allocateRows(std::max<size_t>(allocated_ * 2, 1024));
            for (size_t j = 0; j < nt; ++j) {
                c_.skipWs();
                if (j > 0) {
                    // A missing comma means that the row ended early; j is the number of values it
                    // had.
                    if (c_.peek() != ',')
                        refuse(QStringLiteral("a linha %1 tem %2 valores, mas o pacote declara %3 campos (posição %4)")
                                   .arg(row + 1).arg(j).arg(nt).arg(qulonglong(c_.i + 1)));
                    ++c_.i;
                    c_.skipWs();
                }
                const Target& t = targets_[j];
                if (t.kind == Kind::Text && c_.peek() == '"') {
                    const StringSpan s = jsonlex::scanStringQuick(c_);
                    Column& col = st.cols[size_t(t.col)];
                    // A text with escapes must be decoded into a new buffer, so it is interned
                    // now. A plain one is only noted, since its bytes stay in the packet until the
                    // row ends.
                    if (s.escaped)
                        col.ids.put(row, internText(size_t(t.col), s));
                    else
                        deferText(col, s.begin, s.end - s.begin, row);
                    continue;
                }
                // Fields without a column are left to value(), which steps over whatever they
                // hold. If the word is not null after all, the cursor has not moved and value()
                // refuses it.
                if (t.col >= 0 && c_.peek() == 'n' && takeNull()) {
                    setNull(st.cols[size_t(t.col)], row);
                    continue;
                }
                Decimal dec;
                if (t.kind == Kind::Float && scanDecimal(dec, c_.n)) {
                    putDecimal(st.cols[size_t(t.col)], row, dec);
                    continue;
                }
                uint64_t raw;
                bool null;
                value(t, raw, null);
                store(t, row, raw, null);
            }
            c_.skipWs();
            // All declared fields are read, so anything but the bracket here is a value too many.
            if (c_.peek() != ']')
                refuse(QStringLiteral("a linha %1 tem mais valores que os %2 campos do pacote (posição %3)")
                           .arg(row + 1).arg(nt).arg(qulonglong(c_.i + 1)));
            ++c_.i;
            internDeferred();
            // The first row, brackets included, is the sample for the estimate. It is taken once,
            // after the row's texts are stored.
            if (row == 0)
                expectRows(c_.i - rowStart, c_.i);
            ++row;
            c_.skipWs();
            if (c_.peek() == ',') {
                ++c_.i;
                continue;
            }
            if (c_.peek() == ']') {
                ++c_.i;
                break;
            }
            jsonlex::fail(c_.i, "esperado ',' ou ']' depois da linha");
        }
        endRows(row);
    }

    // Where a value sits, for error texts; made only when an error needs it.
    QString where() const
    {
        // changeNo_ is -1 while rows are being read and the number of the change, from 0, while
        // one is decoded. Both numbers are shown from 1.
        return changeNo_ >= 0 ? QStringLiteral("na alteração %1").arg(changeNo_ + 1)
                              : QStringLiteral("na linha %1").arg(currentRow_ + 1);
    }

    // ---- changes -------------------------------------------------------------------------------
    void decodeSnapshot(QByteArrayView arr, int32_t snap, const char* what, size_t change)
    {
        // Decodes the values of one "before" list into snapshot snap, which the caller has just
        // added. The list must have one value for each packet field, though only those with a
        // column are stored.
        if (!json::isArray(arr))
            refuse(QStringLiteral("a alteração %1 não traz \"%2\" como lista").arg(change + 1).arg(QString::fromLatin1(what)));
        std::vector<QByteArrayView> values = json::elements(arr);
        if (values.size() != targets_.size())
            refuse(QStringLiteral("\"%1\" da alteração %2 tem %3 valores, mas o pacote declara %4 campos")
                       .arg(QString::fromLatin1(what)).arg(change + 1).arg(values.size()).arg(targets_.size()));
        // Set before the values are read, so that a wrong one is reported in its change and not in
        // the last row decoded.
        changeNo_ = int(change);
        for (size_t j = 0; j < values.size(); ++j) {
            const Target& t = targets_[j];
            if (t.col < 0)
                continue;
            Cursor saved = c_;
            // Values are views into the packet, so the cursor can be set on each and put back, as
            // decodeInto does.
            c_.i = size_t(values[j].data() - c_.p);
            uint64_t raw;
            bool null;
            value(t, raw, null);
            c_ = saved;
            out_.st.setSnap(snap, size_t(t.col), raw, null);
        }
    }

    void decodeChanges()
    {
        const size_t b = c_.i;
        jsonlex::skipValue(c_, 1);
        const QByteArrayView raw(c_.p + b, qsizetype(c_.i - b));
        if (!json::isArray(raw))
            refuse(QStringLiteral("\"changes\" deve ser uma lista"));
        Storage& st = out_.st;
        const std::vector<QByteArrayView> changes = json::elements(raw);
        // The change log is prepared only when there is something to record, and before the loop
        // reads rowState.
        if (!changes.empty())
            st.ensureLog();
        for (size_t k = 0; k < changes.size(); ++k) {
            const QByteArrayView ch = changes[k];
            if (!json::isObject(ch))
                refuse(QStringLiteral("a alteração %1 não é um objeto").arg(k + 1));
            const QByteArrayView kindRaw = json::member(ch, "kind");
            if (kindRaw.isNull() || !json::isString(kindRaw))
                refuse(QStringLiteral("a alteração %1 não diz o seu tipo (\"kind\")").arg(k + 1));
            const QString kind = json::toString(kindRaw);
            const QByteArrayView before = json::member(ch, "before");
            // A deleted row is not among the rows, so this kind needs no "row". Its values live in
            // a snapshot that stays, listed in deletedSnaps, and it adds nothing to logRows.
            if (kind == QLatin1String("deleted")) {
                if (before.isNull())
                    refuse(QStringLiteral("a exclusão %1 não traz os valores anteriores").arg(k + 1));
                const int32_t s = st.addSnapshot();
                decodeSnapshot(before, s, "before", k);
                st.deletedSnaps.push_back(s);
                continue;
            }
            if (kind != QLatin1String("modified") && kind != QLatin1String("inserted"))
                refuse(QStringLiteral("a alteração %1 tem o tipo desconhecido '%2'").arg(k + 1).arg(kind));
            const QByteArrayView rowRaw = json::member(ch, "row");
            if (rowRaw.isNull() || !json::isNumber(rowRaw))
                refuse(QStringLiteral("a alteração %1 não diz a sua linha (\"row\")").arg(k + 1));
            const double r = json::toDouble(rowRaw);
            // Written as a negated range so that a value which fails every comparison is refused
            // too. The second test refuses fractions such as 1.5. Rows count from 0, so with 3
            // rows the last valid number is 2.
            if (!(r >= 0 && r < double(st.rows)) || r != double(int64_t(r)))
                refuse(QStringLiteral("a alteração %1 indica a linha %2, que não existe").arg(k + 1).arg(r));
            const size_t row = size_t(r);
            // Zero means untouched so far. A row can carry one pending change; a second would
            // overwrite the state and base of the first.
            if (st.rowState[row] != 0)
                refuse(QStringLiteral("a linha %1 aparece em duas alterações").arg(row));
            if (kind == QLatin1String("inserted")) {
                st.rowState[row] = uint8_t(RowState::Inserted);
            } else {
                if (before.isNull())
                    refuse(QStringLiteral("a alteração %1 não traz os valores anteriores").arg(k + 1));
                // Only the cells whose base differs from the current value are kept.
                const int32_t s = st.addSnapshot();
                decodeSnapshot(before, s, "before", k);
                for (size_t c = 0; c < st.cols.size(); ++c) {
                    const uint64_t raw = st.snapCell(s, c);
                    const bool null = st.snapNull(s, c);
                    // Cells are compared in raw form. That works for texts because the old and the
                    // current value are interned in the same column dictionary, so equal texts
                    // have equal ids. The raw value counts only when neither side is null.
                    if (null != st.cols[c].isNull(row) || (!null && raw != st.cols[c].raw(row)))
                        st.setBase(row, c, raw, null);
                }
                // Cuts the storage back to the s snapshots that were there before, which removes
                // the scratch one. The cells and null marks must be cut alike, or the next
                // snapshot would not line up; those of deleted rows have lower numbers and stay.
                st.snapCells.resize(size_t(s) * st.cols.size());
                st.snapNulls.resize(size_t(s) * st.nullWords());
                st.rowState[row] = uint8_t(RowState::Modified);
            }
            // Inserted and modified rows enter the log in the order in which the packet lists
            // them.
            st.logRows.push_back(int32_t(row));
        }
    }

    Cursor c_;
    const std::vector<FieldDef>& layout_;
    Decoded& out_;
    const QString table_;   // a copy: callers pass temporaries
    bool rowsOnly_ = false; // a row reader: no table to name
    bool haveFields_ = false;
    std::vector<Target> targets_;
    size_t currentRow_ = 0;
    int changeNo_ = -1;
    struct Pending {
        Column* col;
        size_t begin;
        size_t len;
        TextDict::Probe probe;
        size_t slot;
    };
    std::vector<Pending> pending_;   // one a field
    size_t npending_ = 0;
    size_t allocated_ = 0;   // rows the columns have room for
};

} // namespace

void decodePacket(QByteArrayView bytes, const std::vector<FieldDef>& layout, Decoded& out,
                  const QString& tableName)
{
    // The decoder is built outside the try block and the packet is read inside it, so errors in
    // the text of the packet all pass through the catch.
    Decoder dec(bytes, layout, out, tableName);
    try {
        dec.run();
    } catch (const DatasetError& e) {
        const QString msg = QString::fromUtf8(e.what());
        // Texts made by refuse() already name the table and go on as they are. Those of the JSON
        // scanner know only a position and get the table's name here.
        if (msg.startsWith(QLatin1String("Pacote de dados")))
            throw;
        throw DatasetError(QStringLiteral("Pacote de dados inválido para a tabela %1: %2")
                               .arg(tableName.isEmpty() ? QStringLiteral("(sem nome)") : tableName, msg)
                               .toStdString());
    }
}

void decodeChangePacket(QByteArrayView bytes, const std::vector<FieldDef>& layout, ChangePacket& out)
{
    // A scratch result: the columns serve for types and text ids while the changes are read, and
    // are gone afterwards. The values in out do not need them.
    Decoded dec;
    Decoder d(bytes, layout, dec, QStringLiteral("(alterações)"));
    try {
        d.runChangePacket(out);
    } catch (const DatasetError& e) {
        const QString msg = QString::fromUtf8(e.what());
        if (msg.startsWith(QLatin1String("Pacote de dados")))
            throw;
        throw DatasetError(QStringLiteral("Pacote de alterações inválido: %1").arg(msg).toStdString());
    }
}

} // namespace zds::detail

namespace zds {

// Everything the decoder refers to lives here at a fixed address: it keeps references to noLayout
// and decoded and a pointer into bytes. Declared after them, it is destroyed before them.
struct PacketRowReader::State {
    QByteArray bytes;   // a shallow copy keeps the caller's buffer alive
    const std::vector<FieldDef> noLayout{};   // the packet's own fields are adopted
    detail::Decoded decoded;
    std::unique_ptr<detail::Decoder> decoder;
    // Views into bytes, one a row; bytes must not be modified or replaced while they are in use.
    std::vector<QByteArrayView> rows;
    size_t next = 0;

    void begin(bool valid);
};

namespace {

// Must be called from inside a catch block: the bare throw passes on the exception being handled,
// and with none in flight the program would end.
[[noreturn]] void rethrowAsPacketError(const DatasetError& e)
{
    const QString msg = QString::fromUtf8(e.what());
    if (msg.startsWith(QLatin1String("Pacote de dados")))
        throw;
    throw DatasetError(QStringLiteral("Pacote de dados inválido: %1").arg(msg).toStdString());
}

} // namespace

// bytes must be filled before the call, because the decoder takes its pointer here. If it throws,
// the constructor that called it fails and no reader exists.
void PacketRowReader::State::begin(bool valid)
{
    decoder = std::make_unique<detail::Decoder>(QByteArrayView(bytes), noLayout, decoded, QString());
    try {
        rows = decoder->beginRows(valid);
    } catch (const DatasetError& e) {
        rethrowAsPacketError(e);
    }
}

PacketRowReader::PacketRowReader(const QByteArray& packet) : d(std::make_unique<State>())
{
    d->bytes = packet;
    d->begin(false);
}

PacketRowReader::PacketRowReader(json::Valid packet) : d(std::make_unique<State>())
{
    // Wraps the caller's text without copying it, which is why that text must outlive the reader.
    d->bytes = QByteArray::fromRawData(packet.view().data(), packet.view().size());
    d->begin(true);
}

PacketRowReader::~PacketRowReader() = default;

const std::vector<FieldDef>& PacketRowReader::fields() const { return d->decoded.defs; }

int PacketRowReader::fieldIndex(const QString& name) const
{
    // Two names that differ only in case cannot both be in the list, as parseFields refuses them,
    // so the first match is the only one.
    const std::vector<FieldDef>& f = d->decoded.defs;
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

size_t PacketRowReader::rowCount() const { return d->rows.size(); }

// Rows can be read in any order and more than once. Although const, the call moves the shared
// decoder's cursor and changes its dictionaries, so one reader must not be used from two threads
// at the same time.
void PacketRowReader::read(size_t index, std::vector<QVariant>& row) const
{
    if (index >= d->rows.size())
        throw DatasetError(QStringLiteral("Pacote de dados: a linha %1 não existe").arg(index + 1).toStdString());
    try {
        d->decoder->readRow(d->rows[index], index, row);
    } catch (const DatasetError& e) {
        rethrowAsPacketError(e);
    }
}

void PacketRowReader::readFields(size_t index, const std::vector<int>& fields, std::vector<QVariant>& row) const
{
    if (index >= d->rows.size())
        throw DatasetError(QStringLiteral("Pacote de dados: a linha %1 não existe").arg(index + 1).toStdString());
    try {
        // The same path as read(), with the wanted positions passed on. They are positions in
        // fields(), as fieldIndex gives them.
        d->decoder->readRow(d->rows[index], index, row, &fields);
    } catch (const DatasetError& e) {
        rethrowAsPacketError(e);
    }
}

bool PacketRowReader::next(std::vector<QVariant>& row)
{
    if (d->next >= d->rows.size())
        return false;
    // The counter moves only after the row was read. If read() throws, a further next() meets the
    // same row again, so a caller that wants to go past a bad row must use read() with its own
    // index.
    read(d->next, row);
    ++d->next;
    return true;
}

void PacketRowReader::rewind() { d->next = 0; }

// Laid out like the row reader's state, with the same rule that the decoder points at its
// neighbours and into bytes. fields is a copy made by changeFields.
struct ChangePacketReader::State {
    QByteArray bytes;   // a shallow copy keeps the caller's buffer alive
    const std::vector<FieldDef> noLayout {};
    detail::Decoded decoded;
    std::unique_ptr<detail::Decoder> decoder;
    std::vector<FieldDef> fields;
    std::vector<QByteArrayView> changes;
    bool hasChanges = false;

    void begin(bool valid);
};

namespace {

// Like rethrowAsPacketError, only valid inside a catch block. Texts from refuse() keep their
// "Pacote de dados" start even for a change packet; the rest get the prefix for changes.
[[noreturn]] void rethrowAsChangeError(const DatasetError& e)
{
    const QString msg = QString::fromUtf8(e.what());
    if (msg.startsWith(QLatin1String("Pacote de dados")))
        throw;
    throw DatasetError(QStringLiteral("Pacote de alterações inválido: %1").arg(msg).toStdString());
}

}   // namespace

void ChangePacketReader::State::begin(bool valid)
{
    decoder =
        std::make_unique<detail::Decoder>(QByteArrayView(bytes), noLayout, decoded, QStringLiteral("(alterações)"));
    try {
        // The list of changes comes first, since beginChanges is what parses the fields that
        // changeFields copies. A packet without "changes" leaves an empty list and hasChanges
        // false.
        changes = decoder->beginChanges(valid, &hasChanges);
        fields = decoder->changeFields();
    } catch (const DatasetError& e) {
        rethrowAsChangeError(e);
    }
}

ChangePacketReader::ChangePacketReader(const QByteArray& packet) : d(std::make_unique<State>())
{
    d->bytes = packet;
    d->begin(false);
}

ChangePacketReader::ChangePacketReader(json::Valid packet) : d(std::make_unique<State>())
{
    d->bytes = QByteArray::fromRawData(packet.view().data(), packet.view().size());
    d->begin(true);
}

ChangePacketReader::~ChangePacketReader() = default;

const std::vector<FieldDef>& ChangePacketReader::fields() const
{
    return d->fields;
}

int ChangePacketReader::fieldIndex(const QString& name) const
{
    // The position found here is valid in fields() and in the before and after lists of a change,
    // except that a list which does not belong to the change's kind is empty.
    for (size_t i = 0; i < d->fields.size(); ++i)
        if (d->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

size_t ChangePacketReader::changeCount() const
{
    return d->changes.size();
}
bool ChangePacketReader::hasChanges() const
{
    return d->hasChanges;
}

void ChangePacketReader::read(size_t index, Change& change) const
{
    // Checked here because readChange receives the view itself and cannot tell a wrong index. The
    // text starts with its own prefix and is thrown outside the try block, so nothing is added to
    // it.
    if (index >= d->changes.size())
        throw DatasetError(
            QStringLiteral("Pacote de alterações: a alteração %1 não existe").arg(index + 1).toStdString());
    try {
        // The index is passed along with the view only for error texts. The caller's change is
        // overwritten, and after an exception it may be partly filled.
        d->decoder->readChange(d->changes[index], index, change);
    } catch (const DatasetError& e) {
        rethrowAsChangeError(e);
    }
}

} // namespace zds

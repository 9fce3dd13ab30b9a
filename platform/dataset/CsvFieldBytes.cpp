/*
 * Writes the cells of one table field as CSV bytes, choosing the fastest route that fits the
 * column. The constructor settles that route once, from the field's type, its hook and the
 * requested mode, and leaves it at the display-text route when no direct one applies. For each
 * position, write() then handles null and edited cells and hands the rest to the text, boolean or
 * digit writer. A cell the digit writer declines goes back to the display-text route.
 */
#include "dataset/CsvFieldBytes.h"

#include "dataset/CsvText.h"
#include "dataset/Display.h"
#include "dataset/TableImpl.h"

namespace zds {

CsvFieldBytes::CsvFieldBytes(const Table& table, int field, As as)
    : table_(table), d_(*table.d), field_(field), as_(as), shown_(as == As::Number)
{
    d_.checkField(field);
    const FieldDef& def = d_.defs[size_t(field)];
    const int c = d_.colOf[size_t(field)];
    // Points into the storage's column vector, so it holds only while that vector is not
    // reallocated.
    col_ = c >= 0 ? &d_.st.cols[size_t(c)] : nullptr;
    if (!col_)
        return;   // calculated
    if (as == As::Number) {
        // A number is read as its value: get-text hooks play no part.
        if (def.type == FieldType::Float) {
            number_ = std::make_unique<FloatDigits>(def.displayFormat, csvLocale());
            path_ = Path::Number;
        }
        // Other types stay on Path::Shown in this mode, and shownText gives their display text.
        return;
    }
    if (d_.getText[size_t(field)])
        return;
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        path_ = Path::Text;
        textState_.assign(col_->dict.size(), 0);
        break;
    case FieldType::DateTime:
    case FieldType::Date: {
        dates_ = std::make_unique<DateTimeDigits>(QLocale());
        path_ = def.type == FieldType::Date ? Path::Date : Path::DateTime;
        // The time of day is digits and the locale's signs: nothing to quote unless those are.
        char probe[DateTimeDigits::kMaxBytes];
        timeAsIs_ = true;
        // Samples 13:45:59 and 01:02:03, an afternoon and a morning time; one failed write or one
        // sign needing quotes keeps timeAsIs_ false.
        for (const int64_t ms : {int64_t(13 * 3600000 + 45 * 60000 + 59000), int64_t(1 * 3600000 + 2 * 60000 + 3000)}) {
            char* dayEnd = nullptr;
            const char* end = dates_->writeDateTime(ms, probe, &dayEnd);
            timeAsIs_ = timeAsIs_ && end && csvBytesAsIs(dayEnd, size_t(end - dayEnd), true);
        }
        break;
    }
    case FieldType::Boolean:
        true_ = csvFieldUtf8(Table::Impl::formatValue(def, true), false);
        false_ = csvFieldUtf8(Table::Impl::formatValue(def, false), false);
        path_ = Path::Boolean;
        break;
    case FieldType::Float:
        break;   // the user's locale and the formula guard: through the display text
    }
}

CsvFieldBytes::~CsvFieldBytes() = default;

QString CsvFieldBytes::shownText(const Table& table, int pos, int field, As as)
{
    if (as == As::Display || table.fieldDef(field).type != FieldType::Float)
        return table.displayTextAt(pos, field);
    const QVariant v = table.valueAt(pos, field);
    return v.isNull() || !v.isValid() ? QString()
                                      : formatFloat(v.toDouble(), table.fieldDef(field).displayFormat, csvLocale());
}

void CsvFieldBytes::writeShown(int pos, CsvSink& out)
{
    out.put(shown_.bytes(shownText(table_, pos, field_, as_)));
}

void CsvFieldBytes::writeText(uint32_t id, CsvSink& out)
{
    // Ids interned after construction lie past the end and start as not seen. Growing comes before
    // the reference to the state is taken, as a resize could invalidate it.
    if (id >= textState_.size())
        textState_.resize(size_t(id) + 1, 0);
    const QByteArrayView bytes = col_->dict.bytes(id);
    uint8_t& state = textState_[id];
    if (state == 0)
        state = csvBytesAsIs(bytes.data(), size_t(bytes.size()), false) ? 1 : 2;
    if (state == 1) {
        out.put(bytes);
        return;
    }
    auto it = converted_.find(id);
    if (it == converted_.end())
        it = converted_.emplace(id, csvFieldUtf8(QString::fromUtf8(bytes), false)).first;
    out.put(it->second);
}

bool CsvFieldBytes::writeDigits(size_t row, CsvSink& out)
{
    char* at = out.room(std::max<size_t>(FloatDigits::kMaxBytes, DateTimeDigits::kMaxBytes));
    char* end = nullptr;
    switch (path_) {
    case Path::Number:
        // Cents cells skip the double: -0.05 is kept as zigzag 9, which unzigzags to -5.
        end = col_->code == detail::ValueCode::Cents ? number_->writeCents(detail::unzigzag(col_->vals.get(row)), at)
                                                     : number_->write(std::bit_cast<double>(col_->val(row)), at);
        // Digits, separators and a sign: nothing a CSV quotes (FloatDigits refuses such locales).
        break;
    case Path::DateTime:
    case Path::Date: {
        const int64_t v = col_->val(row);
        char* dayEnd = nullptr;
        if (path_ == Path::Date)
            end = dayEnd = dates_->writeDate(v, at);
        else
            end = dates_->writeDateTime(v, at, &dayEnd);
        if (!end)
            return false;
        // The day's text is checked once per day, the time of day once for the locale.
        const int64_t day = path_ == Path::Date ? v : (v >= 0 ? v : v - detail::kMsPerDay + 1) / detail::kMsPerDay;
        const bool withTime = path_ == Path::DateTime && v % detail::kMsPerDay != 0;
        if (day != checkedDay_) {
            checkedDayAsIs_ = csvBytesAsIs(at, size_t(dayEnd - at), false);
            // Only a passing day is remembered, so a day that needs quoting is checked again on
            // its next row.
            checkedDay_ = checkedDayAsIs_ ? day : INT64_MIN;
        }
        if (!checkedDayAsIs_ || (withTime && !timeAsIs_))
            return false;
        break;
    }
    default:
        break;
    }
    if (!end)
        return false;
    out.advance(end);
    return true;
}

void CsvFieldBytes::write(int pos, CsvSink& out)
{
    // Must come first: a calculated field has no column, so col_ is null below.
    if (path_ == Path::Shown)
        return writeShown(pos, out);
    const size_t row = d_.checkedPhys(pos);
    // An edited cell takes the display route; untouched fields of the same row still read the
    // column.
    if (row == d_.editRow && d_.touched[size_t(field_)])
        return writeShown(pos, out);
    // Null cells store value 0, so without this test they would print as a real zero, false or
    // date.
    if (col_->isNull(row))
        return;
    switch (path_) {
    case Path::Text:
        return writeText(col_->id(row), out);
    case Path::Boolean:
        return out.put(col_->val(row) ? true_ : false_);
    default:
        if (!writeDigits(row, out))
            writeShown(pos, out);
    }
}

}   // namespace zds

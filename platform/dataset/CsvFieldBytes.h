#pragma once
// One field of a table as CSV fields (CsvText.h) by visible position, written straight from
// its column: texts converted once per distinct text, numbers and dates by digits, no
// QVariant or QString per cell. What it writes is byte for byte csvFieldUtf8(shownText(...));
// cells it cannot write so (calculated fields, fields with a get-text hook, the row being
// edited, values past the digit writers) go through shownText.

#include "dataset/Columns.h"
#include "dataset/CsvSink.h"
#include "dataset/CsvTextCache.h"
#include "dataset/DateTimeDigits.h"
#include "dataset/FloatDigits.h"
#include "dataset/Table.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace zds {

class CsvFieldBytes {
public:
    // Display: the display text. Number: a number field's value as a spreadsheet here reads
    // it (its display format, csvLocale()), never guarded as a formula.
    enum class As { Display, Number };

    CsvFieldBytes(const Table& table, int field, As as);
    ~CsvFieldBytes();
    CsvFieldBytes(const CsvFieldBytes&) = delete;
    CsvFieldBytes& operator=(const CsvFieldBytes&) = delete;

    void write(int pos, CsvSink& out);

    // The text of the cell that the field's bytes stand for.
    static QString shownText(const Table& table, int pos, int field, As as);

private:
    enum class Path { Shown, Text, Number, DateTime, Date, Boolean };
    void writeShown(int pos, CsvSink& out);
    void writeText(uint32_t id, CsvSink& out);
    bool writeDigits(size_t row, CsvSink& out);

    const Table& table_;
    const Table::Impl& d_;
    int field_;
    As as_;
    Path path_ = Path::Shown;
    const detail::Column* col_ = nullptr;
    CsvTextCache shown_;
    std::unique_ptr<FloatDigits> number_;
    std::unique_ptr<DateTimeDigits> dates_;
    QByteArray true_, false_;
    bool timeAsIs_ = false;
    int64_t checkedDay_ = INT64_MIN;   // the last day whose text needs no quoting
    bool checkedDayAsIs_ = false;
    // Texts by dictionary id: 0 not seen, 1 its bytes as they are, 2 converted.
    std::vector<uint8_t> textState_;
    std::unordered_map<uint32_t, QByteArray> converted_;
};

}   // namespace zds

#pragma once
// dateTimeText and dateText (Display.h) of stored values as UTF-8, without a QDateTime or a
// QString per value: the date converted once per distinct day, the time of day written by
// digits from the locale's format. For exports of whole columns. Where the locale's time
// format has a part this does not write, writeDateTime() answers nullptr for values with a
// time of day, and the caller formats through dateTimeText.

#include <QByteArray>
#include <QLocale>

#include <cstdint>
#include <vector>

namespace zds {

class DateTimeDigits {
public:
    static constexpr int kMaxBytes = 160;   // the most a write puts out

    explicit DateTimeDigits(const QLocale& locale);

    // A date-time as wall-clock milliseconds since 1970-01-01 (the table's form); dayEnd, when
    // given, is set to the end of the date's text.
    char* writeDateTime(int64_t wallMsecs, char* out, char** dayEnd = nullptr);
    char* writeDate(int64_t julianDay, char* out);

private:
    struct Piece {
        enum class Kind { Text, Hour, Hour12, Minute, Second, AmPm };
        Kind kind = Kind::Text;
        bool padded = false;
        bool upper = false;   // AmPm
        QByteArray text;   // Text
    };
    const QByteArray* day(int64_t julianDay);
    bool readTimeFormat();
    char* writeTime(int msecsOfDay, char* out) const;
    bool matchesLocale();

    QLocale locale_;
    std::vector<Piece> time_;
    bool timeOk_ = false;
    QByteArray am_, pm_;
    // Days seen, by Julian day modulo the table's size.
    struct Day {
        int64_t julianDay = INT64_MIN;
        QByteArray text;
    };
    std::vector<Day> days_;
};

}   // namespace zds

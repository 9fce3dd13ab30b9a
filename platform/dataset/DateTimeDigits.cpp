/*
 * Writes dates and times of day as UTF-8 into a caller's buffer, with the text dateText and
 * dateTimeText give for the same locale. The constructor cuts the locale's time format into
 * pieces, then compares their output with QLocale's for some probe times; timeOk_ records whether
 * both steps passed. writeDateTime splits a value into day and milliseconds of the day, takes the
 * day's text from a table and lets writeTime walk the pieces. A null return comes before any byte
 * is written, and the caller then formats the value through dateTimeText. Writing refills the day
 * table, so one object must not be shared between threads without a lock.
 */
#include "dataset/DateTimeDigits.h"

#include "dataset/Columns.h"
#include "dataset/Display.h"

#include <cstring>

namespace zds {

namespace {

constexpr size_t kDays = 1024;

char* put(char* out, const QByteArray& bytes)
{
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return out + bytes.size();
}

// Takes 0 to 99, which hours, minutes and seconds keep to; an unpadded 7 gives "7", a padded one
// "07".
char* putNumber(char* out, int v, bool padded)
{
    if (v >= 10 || padded)
        *out++ = char('0' + v / 10);
    *out++ = char('0' + v % 10);
    return out;
}

}   // namespace

DateTimeDigits::DateTimeDigits(const QLocale& locale) : locale_(locale), days_(kDays)
{
    // The order matters: matchesLocale() writes with the pieces and the AM/PM texts that
    // readTimeFormat() fills, and is skipped when the format could not be read.
    timeOk_ = readTimeFormat() && matchesLocale();
}

// The parts of QLocale's time format this writes: h, hh, H, HH, m, mm, s, ss, AP, ap, A, a,
// quoted text and signs; any other letter leaves the time to dateTimeText.
bool DateTimeDigits::readTimeFormat()
{
    const QString f = timeOfDayFormat(locale_);
    bool twelve = false;
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty())
            time_.push_back(Piece {Piece::Kind::Text, false, false, text.toUtf8()});
        text.clear();
    };
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) {
            const qsizetype close = f.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                return false;
            // Two quotes in a row stand for one quote sign; otherwise the text between the quotes
            // is taken literally, letters included.
            text += close == i + 1 ? QStringLiteral("'") : f.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        if (!c.isLetter()) {
            text += c;
            ++i;
            continue;
        }
        flush();
        const bool two = i + 1 < f.size() && f[i + 1] == c;
        const char16_t u = c.unicode();
        if (u == 'h' || u == 'H' || u == 'm' || u == 's') {
            Piece p;
            p.kind = u == 'h'   ? Piece::Kind::Hour12
                     : u == 'H' ? Piece::Kind::Hour
                     : u == 'm' ? Piece::Kind::Minute
                                : Piece::Kind::Second;
            p.padded = two;
            time_.push_back(p);
            i += two ? 2 : 1;
        } else if (u == 'A' || u == 'a') {
            const bool upper = u == 'A';
            const bool withP = i + 1 < f.size() && f[i + 1] == QChar(upper ? u'P' : u'p');
            // "A" and "AP" both mean the marker, but an A followed by some other letter is refused
            // instead of being guessed at.
            if (i + 1 < f.size() && !withP && f[i + 1].isLetter())
                return false;
            Piece p;
            p.kind = Piece::Kind::AmPm;
            p.upper = upper;
            time_.push_back(p);
            twelve = true;
            i += withP ? 2 : 1;
        } else {
            return false;
        }
    }
    flush();
    // h is the hour of a 12-hour clock only beside an AM/PM.
    for (Piece& p : time_)
        if (p.kind == Piece::Kind::Hour12 && !twelve)
            p.kind = Piece::Kind::Hour;
    // am_ and pm_ are each stored in one case, so with several markers the last one decides for
    // them all.
    bool upper = false;
    for (const Piece& p : time_)
        if (p.kind == Piece::Kind::AmPm)
            upper = p.upper;
    am_ = upper ? locale_.amText().toUpper().toUtf8() : locale_.amText().toLower().toUtf8();
    pm_ = upper ? locale_.pmText().toUpper().toUtf8() : locale_.pmText().toLower().toUtf8();
    // An upper estimate of a time's length: each piece is charged its text, two digits and the
    // longer marker, whichever it uses. Staying below 100 keeps writeTime inside the buffer of
    // matchesLocale.
    size_t bytes = 0;
    for (const Piece& p : time_)
        bytes += size_t(p.text.size()) + 2 + size_t(std::max(am_.size(), pm_.size()));
    return bytes < 100;
}

bool DateTimeDigits::matchesLocale()
{
    // Chosen around the turns of the clock: midnight, one-digit parts, the last minute before ten,
    // noon, the hour after noon and the last second of the day.
    static const int kProbes[][3] = {{0, 0, 1},  {0, 5, 0},   {1, 2, 3},   {9, 59, 59}, {11, 0, 0},
                                     {12, 0, 0}, {12, 30, 5}, {13, 45, 9}, {21, 7, 30}, {23, 59, 59}};
    char buf[kMaxBytes];
    for (const auto& t : kProbes) {
        const QTime time(t[0], t[1], t[2]);
        const char* end = writeTime(time.msecsSinceStartOfDay(), buf);
        if (QByteArrayView(buf, end - buf) != locale_.toString(time, timeOfDayFormat(locale_)).toUtf8())
            return false;
    }
    return true;
}

char* DateTimeDigits::writeTime(int msecsOfDay, char* out) const
{
    // Milliseconds are cut off, not rounded: 45296789 gives s = 45296, so 12, 34 and 56.
    const int s = msecsOfDay / 1000;
    const int hour = s / 3600, minute = s / 60 % 60, second = s % 60;
    for (const Piece& p : time_) {
        switch (p.kind) {
        case Piece::Kind::Text:
            out = put(out, p.text);
            break;
        case Piece::Kind::Hour:
            out = putNumber(out, hour, p.padded);
            break;
        case Piece::Kind::Hour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            out = putNumber(out, hour % 12 == 0 ? 12 : hour % 12, p.padded);
            break;
        case Piece::Kind::Minute:
            out = putNumber(out, minute, p.padded);
            break;
        case Piece::Kind::Second:
            out = putNumber(out, second, p.padded);
            break;
        case Piece::Kind::AmPm:
            out = put(out, hour < 12 ? am_ : pm_);
            break;
        }
    }
    return out;
}

const QByteArray* DateTimeDigits::day(int64_t julianDay)
{
    // Each day has one possible slot, so two days 1024 apart evict each other. The unsigned cast
    // keeps the index in range for negative days. The returned pointer holds only until another
    // day takes the slot.
    Day& d = days_[size_t(uint64_t(julianDay) % kDays)];
    if (d.julianDay != julianDay) {
        d.text = dateText(QDate::fromJulianDay(julianDay), locale_).toUtf8();
        d.julianDay = julianDay;
    }
    // An invalid day shows nothing at all, not even its time: left to dateTimeText.
    return !d.text.isEmpty() && d.text.size() < kMaxBytes / 2 ? &d.text : nullptr;
}

char* DateTimeDigits::writeDate(int64_t julianDay, char* out)
{
    const QByteArray* d = day(julianDay);
    return d ? put(out, *d) : nullptr;
}

char* DateTimeDigits::writeDateTime(int64_t wallMsecs, char* out, char** dayEnd)
{
    // Division truncates toward zero, so times before 1970 need the correction below: -1 gives day
    // 0 and ms -1, which become day -1 and the last millisecond of that day.
    int64_t days = wallMsecs / detail::kMsPerDay;
    int64_t ms = wallMsecs % detail::kMsPerDay;
    if (ms < 0) {
        ms += detail::kMsPerDay;
        --days;
    }
    const QByteArray* d = day(days + detail::kJulianDayOfEpoch);
    // A midnight value shows its date alone, so it can be written even when the time format could
    // not be read.
    if (!d || (ms != 0 && !timeOk_))
        return nullptr;
    out = put(out, *d);
    if (dayEnd)
        *dayEnd = out;
    if (ms == 0)
        return out;
    *out++ = ' ';
    return writeTime(int(ms), out);
}

}   // namespace zds

/*
 * Writes doubles and amounts in cents as UTF-8 into a caller's buffer, with the text formatFloat
 * gives. The constructor reads the format and the locale's symbols once and sets ok_ only if a set
 * of probe values comes out the same both ways. write() and writeCents() obtain decimal digits and
 * pass them to writeDecimal, which rounds, groups and signs them; an empty format goes to
 * writeShortest instead. A null return comes before any byte is written and means the value must
 * go through formatFloat. Nothing changes after construction.
 */
#include "dataset/FloatDigits.h"

#include "dataset/Display.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zds {

namespace {

char* put(char* out, const QByteArray& bytes)
{
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return out + bytes.size();
}

// A symbol with one of these characters would force the whole field into quotes, which this class
// does not add, so such a locale is refused.
bool csvSpecial(const QByteArray& bytes)
{
    for (char c : bytes)
        if (c == ';' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

}   // namespace

FloatDigits::FloatDigits(const QString& format, const QLocale& locale) : format_(format), locale_(locale)
{
    const FloatFormat f = readFloatFormat(format);
    shortest_ = f.shortest;
    decimals_ = f.decimals;
    grouping_ = f.grouping;
    point_ = locale.decimalPoint().toUtf8();
    group_ = locale.groupSeparator().toUtf8();
    minus_ = locale.negativeSign().toUtf8();
    plus_ = locale.positiveSign().toUtf8();
    exponent_ = locale.exponential().toUtf8();
    // Keeps the integer digits and the decimals together within 15, about what a double holds
    // exactly in decimal: with two decimals the limit is 1e13.
    limit_ = 1e15 / std::pow(10.0, decimals_);
    const bool smallSymbols =
        point_.size() <= 4 && group_.size() <= 4 && minus_.size() <= 4 && plus_.size() <= 4 && exponent_.size() <= 4;
    // Must be set before the probes run, since write() answers nullptr while ok_ is false. The
    // bounds on decimals and symbols also bound the length of the output.
    ok_ = decimals_ <= 15 && smallSymbols && !csvSpecial(point_ + group_ + minus_ + plus_ + exponent_);
    // The digits are only this formatter's where formatFloat gives the same (a locale that
    // groups otherwise than by threes, say, is left to it).
    ok_ = ok_ && matchesFormatFloat();
}

bool FloatDigits::matchesFormatFloat() const
{
    static const double kProbes[] = {0,           -0.0,        0.004,  -0.004,       0.005,     -0.005,
                                     0.125,       1,           -1,     2.675,        12.5,      99.995,
                                     123.456,     999.5,       1234.5, -1234.5,      12345.678, 123456.7,
                                     1234567.891, -98765432.1, 3.0e-7, 1.0e12 + 0.5, 4.0e13,    7.25e-3};
    char buf[kMaxBytes];
    for (double v : kProbes) {
        const char* end = write(v, buf);
        // A probe this class declines is no mismatch, because the caller formats such values
        // through formatFloat anyway.
        if (end && QByteArrayView(buf, end - buf) != formatFloat(v, format_, locale_).toUtf8())
            return false;
    }
    static const int64_t kCents[] = {0, 1, -1, 5, -5, 50, 99, 100, -12345, 123456789, 99999999999};
    for (int64_t c : kCents) {
        const char* end = writeCents(c, buf);
        if (end && QByteArrayView(buf, end - buf) != formatFloat(double(c) / 100, format_, locale_).toUtf8())
            return false;
    }
    return true;
}

char* FloatDigits::write(double v, char* out) const
{
    if (!ok_ || !std::isfinite(v))
        return nullptr;
    if (shortest_)
        return writeShortest(v, out);
    if (!(std::fabs(v) < limit_))
        return nullptr;
    char buf[48];
    // The shortest digits that read back as v, not its exact binary value: 2.675 arrives as
    // "2.675" and rounds to 2.68, though the stored double lies slightly below.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        return nullptr;   // a tiny value's long fraction
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', size_t(r.ptr - p)));
    char digits[48];
    const int intLen = int((dot ? dot : r.ptr) - p);
    std::memcpy(digits, p, size_t(intLen));
    const int fracLen = dot ? int(r.ptr - dot - 1) : 0;
    // Leaves space in the 48-byte arrays, here and in writeDecimal, where a carry may need one
    // more digit.
    if (intLen + fracLen > 40)
        return nullptr;
    if (dot)
        std::memcpy(digits + intLen, dot + 1, size_t(fracLen));
    return writeDecimal(negative, digits, intLen, fracLen, out);
}

char* FloatDigits::writeCents(int64_t cents, char* out) const
{
    if (!ok_)
        return nullptr;
    if (shortest_)
        return writeShortest(double(cents) / 100, out);
    const bool negative = cents < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t u = negative ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
    // limit_ is in whole units, hence the factor of 100 for cents.
    if (!(double(u) < limit_ * 100))
        return nullptr;
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, u);
    int n = int(r.ptr - buf);
    char digits[48] = {'0', '0', '0'};
    // At least three digits, so one is left before the point: 5 cents become "005", read as 0 and
    // 05.
    const int pad = n < 3 ? 3 - n : 0;
    std::memcpy(digits + pad, buf, size_t(n));
    n += pad;
    return writeDecimal(negative, digits, n - 2, 2, out);
}

// The decimal digits of a value (its integer part, then its fraction): rounded half away from
// zero at the format's decimals, as formatFloat rounds the value the user sees.
char* FloatDigits::writeDecimal(bool negative, const char* in, int intLen, int fracLen, char* out) const
{
    char d[48];
    std::memcpy(d + 1, in, size_t(intLen + fracLen));
    // The free byte in front takes the digit a carry may add.
    char* digits = d + 1;
    if (fracLen > decimals_) {
        // Only the first dropped digit decides. For 99.995 at two decimals, "99995" has a 5 there;
        // the four nines before it turn to zeros, a 1 goes in front and intLen becomes 3, giving
        // 100.00.
        if (digits[intLen + decimals_] >= '5') {
            int i = intLen + decimals_;
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            if (i > 0) {
                ++digits[i - 1];
            } else {
                *--digits = '1';
                ++intLen;
            }
        }
    } else {
        // Short fractions are filled with zeros: 12.5 at two decimals becomes "1250".
        std::memset(digits + intLen + fracLen, '0', size_t(decimals_ - fracLen));
    }
    const int n = intLen + decimals_;
    // Looks at the rounded digits, so -0.004 at two decimals loses its minus, as in formatFloat.
    bool zero = true;
    for (int i = 0; i < n && zero; ++i)
        zero = digits[i] == '0';
    if (negative && !zero)
        out = put(out, minus_);
    for (int i = 0; i < intLen; ++i) {
        // A separator goes in where the digits still to come are a multiple of three: 1234567 is
        // split before the 2 and before the 5.
        if (grouping_ && i > 0 && (intLen - i) % 3 == 0)
            out = put(out, group_);
        *out++ = digits[i];
    }
    if (decimals_ > 0) {
        out = put(out, point_);
        std::memcpy(out, digits + intLen, size_t(decimals_));
        out += decimals_;
    }
    return out;
}

char* FloatDigits::writeShortest(double v, char* out) const
{
    const double a = std::fabs(v);
    // The same bounds as in shortestFloat; if the two differed, values between them would be
    // written differently.
    const bool plain = a == 0 || (a >= 1e-6 && a < 1e15);
    char buf[48];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v, plain ? std::chars_format::fixed : std::chars_format::scientific);
    if (r.ec != std::errc())
        return nullptr;
    // to_chars ignores the locale, so each sign is replaced on the way out. In "-1e-07" both the
    // leading minus and the exponent's become minus_.
    for (const char* p = buf; p < r.ptr; ++p) {
        switch (*p) {
        case '.':
            out = put(out, point_);
            break;
        case '-':
            out = put(out, minus_);
            break;
        case '+':
            out = put(out, plus_);
            break;
        case 'e':
            out = put(out, exponent_);
            break;
        default:
            *out++ = *p;
        }
    }
    return out;
}

}   // namespace zds

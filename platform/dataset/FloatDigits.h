#pragma once
// formatFloat's text of a number (Display.h) written by digits as UTF-8, without a QString:
// for exports of whole columns. Where a value or a format needs more than this does (values
// past the digits a double holds exactly at the format's decimals, NaN, a locale whose
// separators differ from the plain form), write() answers nullptr and the caller formats
// through formatFloat.

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>

namespace zds {

class FloatDigits {
public:
    static constexpr int kMaxBytes = 96;   // the most write() puts out

    FloatDigits(const QString& format, const QLocale& locale);

    // Writes v at out (room for kMaxBytes) and answers the end, or nullptr when it cannot.
    char* write(double v, char* out) const;
    // The same for a value held as whole cents (v == cents / 100.0).
    char* writeCents(int64_t cents, char* out) const;

private:
    char* writeDecimal(bool negative, const char* digits, int intLen, int fracLen, char* out) const;
    char* writeShortest(double v, char* out) const;
    bool matchesFormatFloat() const;

    QString format_;
    QLocale locale_;
    bool ok_ = false;
    bool shortest_ = false;   // no format: the shortest exact form
    int decimals_ = 0;
    bool grouping_ = false;
    double limit_ = 0;   // |v| below it: every shown digit is the double's own
    QByteArray point_, group_, minus_, plus_, exponent_;
};

}   // namespace zds

#pragma once
// Byte-level JSON lexing shared by the scanner and the packet codec. Positions are byte
// offsets into one buffer; errors carry them 1-based.

#include "dataset/Table.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace zds::jsonlex {

[[noreturn]] void fail(size_t pos, const char* what);

struct Cursor {
    const char* p;   // start of the buffer
    size_t n;        // its length
    size_t i = 0;    // current offset

    bool atEnd() const { return i >= n; }
    char peek() const { return i < n ? p[i] : '\0'; }
    __attribute__((always_inline)) void skipWs() {
        while (i < n) {
            const char c = p[i];
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
                ++i;
            else
                break;
        }
    }
    void expect(char c, const char* what) {
        skipWs();
        if (i >= n || p[i] != c)
            fail(i, what);
        ++i;
    }
};

// A scanned string: [begin, end) without the quotes; escaped tells whether it holds '\'.
struct StringSpan {
    size_t begin = 0;
    size_t end = 0;
    bool escaped = false;
};

// Cursor at the opening quote; leaves it after the closing quote. Checks escapes and
// control characters; UTF-8 is checked when the text is decoded.
StringSpan scanString(Cursor& c);
// Cursor at the first character of a number; leaves it after the number.
void scanNumber(Cursor& c);
// Skips one value of any kind, checking its syntax; depth guards nesting.
void skipValue(Cursor& c, int depth = 0);
// Decodes the text of a scanned string (escapes, surrogate pairs, UTF-8).
QString decodeString(const char* p, const StringSpan& s);
// Escaped JSON string literal of s, quotes included.
void appendQuoted(QByteArray& out, QStringView s);
// Shortest round-trip form; throws for NaN and infinities, which JSON cannot carry.
void appendNumber(QByteArray& out, double v);

constexpr int kMaxDepth = 256;

} // namespace zds::jsonlex

#pragma once
// Byte-level JSON lexing shared by the scanner and the packet codec. Positions are byte
// offsets into one buffer; errors carry them 1-based.

#include "dataset/DatasetError.h"

#include <QByteArray>
#include <QString>

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// control characters; UTF-8 is checked when the text is decoded. Inline: the packet decoder
// calls it for every text.
inline StringSpan scanString(Cursor& c);
// scanString for the common short text: a look at 16 bytes at a time finds its closing
// quote when nothing before it needs a check, else scanString reads it.
__attribute__((always_inline)) inline StringSpan scanStringQuick(Cursor& c);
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

inline StringSpan scanString(Cursor& c)
{
    if (c.i >= c.n || c.p[c.i] != '"')
        fail(c.i, "esperado um texto entre aspas");
    StringSpan s;
    s.begin = ++c.i;
    const char* p = c.p;
    const size_t n = c.n;
    size_t i = c.i;
    for (;;) {
        // Plain run: most texts have no escapes and no control characters. Eight bytes at a
        // time while none of them is a quote, a backslash or a control character.
        while (i + 8 <= n) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const uint64_t q = v ^ (ones * '"');
            const uint64_t b = v ^ (ones * '\\');
            const uint64_t special = (((q - ones) & ~q) | ((b - ones) & ~b) | ((v - ones * 0x20) & ~v)) & highs;
            if (special) {
                // The lowest flagged byte is always a real one (false flags only sit above it).
                i += size_t(__builtin_ctzll(special)) >> 3;
                break;
            }
            i += 8;
        }
        while (i < n) {
            const unsigned char ch = static_cast<unsigned char>(p[i]);
            if (ch == '"' || ch == '\\' || ch < 0x20)
                break;
            ++i;
        }
        if (i >= n)
            fail(s.begin - 1, "texto sem aspas de fechamento");
        const unsigned char ch = static_cast<unsigned char>(p[i]);
        if (ch == '"')
            break;
        if (ch < 0x20)
            fail(i, "caractere de controle dentro de um texto");
        // Backslash
        s.escaped = true;
        if (i + 1 >= n)
            fail(i, "escape incompleto");
        const char e = p[i + 1];
        switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            i += 2;
            break;
        case 'u': {
            auto hex4 = [&](size_t at) {
                if (at + 6 > n || p[at] != '\\' || p[at + 1] != 'u')
                    fail(at, "escape \\u incompleto");
                unsigned v = 0;
                for (size_t k = at + 2; k < at + 6; ++k) {
                    const char h = p[k];
                    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
                        fail(k, "dígito hexadecimal esperado no escape \\u");
                    v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                return v;
            };
            const unsigned u = hex4(i);
            // Only whole characters: half of a surrogate pair cannot become text.
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 12 > n || p[i + 6] != '\\' || p[i + 7] != 'u')
                    fail(i, "par substituto UTF-16 incompleto");
                const unsigned lo = hex4(i + 6);
                if (lo < 0xDC00 || lo > 0xDFFF)
                    fail(i + 6, "par substituto UTF-16 inválido");
                i += 12;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                fail(i, "par substituto UTF-16 inválido");
            } else {
                i += 6;
            }
            break;
        }
        default:
            fail(i, "escape desconhecido");
        }
    }
    s.end = i;
    c.i = i + 1;
    return s;
}

inline StringSpan scanStringQuick(Cursor& c)
{
    const size_t i = c.i;
    if (i < c.n && c.p[i] == '"') {
        // Up to two looks of 16 bytes: codes, amounts as text and dates fit.
        for (size_t at = i + 1; at + 16 <= c.n && at <= i + 17; at += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.p + at));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));   // < 0x20
            const unsigned mask = unsigned(_mm_movemask_epi8(special));
            if (mask) {
                const size_t end = at + size_t(__builtin_ctz(mask));
                if (c.p[end] == '"') {
                    c.i = end + 1;
                    return StringSpan {i + 1, end, false};
                }
                break;
            }
        }
    }
    return scanString(c);
}

} // namespace zds::jsonlex

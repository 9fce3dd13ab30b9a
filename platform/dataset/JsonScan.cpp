/*
 * Walks JSON text held in a byte buffer, hands out pieces of it as views, decodes texts and
 * numbers when asked, and writes string and number literals. Values are read by two routes. The
 * checking one moves a Cursor through skipValue, which recurses into containers and throws through
 * fail at the first grammar error. The other finds ends by quotes and brackets alone, so it relies
 * on validate() having accepted the text first. validated() joins them: it runs the check once and
 * wraps the view, and later cuts take the cheaper route.
 */
#include "dataset/JsonScan.h"
#include "dataset/JsonLex.h"
#include "dataset/Columns.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace zds::jsonlex {

// pos counts from 0 and is shown from 1, so offset 16 reads as position 17. Callers go on as if
// their check had passed, so this has to keep throwing.
void fail(size_t pos, const char* what)
{
    throw DatasetError(QStringLiteral("JSON inválido na posição %1: %2")
                           .arg(qulonglong(pos + 1))
                           .arg(QString::fromUtf8(what))
                           .toStdString());
}

// Follows the number grammar without computing a value: optional minus, integer part, optional
// fraction, optional exponent. The cursor moves at the end, and whatever follows the number is
// left for the caller to judge.
void scanNumber(Cursor& c)
{
    const char* p = c.p;
    const size_t n = c.n;
    size_t i = c.i;
    const size_t start = i;
    if (i < n && p[i] == '-')
        ++i;
    if (i >= n)
        fail(start, "número incompleto");
    // A leading zero ends the integer part at once. In "[01]" the scan stops at the 1, and
    // skipValue then refuses it because it wants a comma or a bracket there.
    if (p[i] == '0') {
        ++i;
    } else if (p[i] >= '1' && p[i] <= '9') {
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i;
    } else {
        fail(i, "dígito esperado");
    }
    if (i < n && p[i] == '.') {
        ++i;
        if (i >= n || p[i] < '0' || p[i] > '9')
            fail(i, "dígito esperado depois do ponto decimal");
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-'))
            ++i;
        if (i >= n || p[i] < '0' || p[i] > '9')
            fail(i, "dígito esperado no expoente");
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i;
    }
    c.i = i;
}

// Needs c.i <= c.n, as the remaining length is an unsigned subtraction. It matches the letters
// alone: with "truex" the cursor stops at the x, which is for the caller to refuse.
static void expectWord(Cursor& c, const char* word)
{
    const size_t len = std::strlen(word);
    if (c.n - c.i < len || std::memcmp(c.p + c.i, word, len) != 0)
        fail(c.i, "valor desconhecido");
    c.i += len;
}

// Chooses by the first character and leaves the cursor right after the value, so callers can
// measure a value as the span between two cursor offsets. Containers recurse with depth + 1:
// starting from 0, a value inside 256 containers is still read and one inside 257 throws, which
// bounds the stack.
void skipValue(Cursor& c, int depth)
{
    if (depth > kMaxDepth)
        fail(c.i, "aninhamento profundo demais");
    c.skipWs();
    if (c.atEnd())
        fail(c.i, "valor esperado");
    switch (c.p[c.i]) {
    case '"': {
        const StringSpan s = scanString(c);
        // Texts are checked as UTF-8 here; the packet decoder checks each new text itself.
        for (size_t k = s.begin; k < s.end; ++k) {
            // Bytes below 0x80 are valid UTF-8 by themselves. The first higher byte has the whole
            // text checked in one call, and the loop ends there.
            if (static_cast<unsigned char>(c.p[k]) >= 0x80) {
                if (!detail::validUtf8(c.p + s.begin, s.end - s.begin))
                    fail(s.begin, "texto com UTF-8 inválido");
                break;
            }
        }
        return;
    }
    case '{': {
        ++c.i;
        c.skipWs();
        // The empty object is settled before the loop because the loop demands a name. That same
        // demand refuses a trailing comma: in {"a":1,} scanString meets the brace and throws.
        if (c.peek() == '}') {
            ++c.i;
            return;
        }
        for (;;) {
            c.skipWs();
            scanString(c);
            c.expect(':', "esperado ':' depois do nome");
            skipValue(c, depth + 1);
            c.skipWs();
            if (c.peek() == ',') {
                ++c.i;
                continue;
            }
            if (c.peek() == '}') {
                ++c.i;
                return;
            }
            fail(c.i, "esperado ',' ou '}'");
        }
    }
    case '[': {
        ++c.i;
        c.skipWs();
        if (c.peek() == ']') {
            ++c.i;
            return;
        }
        for (;;) {
            // A value is required after each comma, so "[1,]" arrives here at the bracket and
            // fails in the default case.
            skipValue(c, depth + 1);
            c.skipWs();
            if (c.peek() == ',') {
                ++c.i;
                continue;
            }
            if (c.peek() == ']') {
                ++c.i;
                return;
            }
            fail(c.i, "esperado ',' ou ']'");
        }
    }
    case 't':
        expectWord(c, "true");
        return;
    case 'f':
        expectWord(c, "false");
        return;
    case 'n':
        expectWord(c, "null");
        return;
    default:
        if (c.p[c.i] == '-' || (c.p[c.i] >= '0' && c.p[c.i] <= '9')) {
            scanNumber(c);
            return;
        }
        fail(c.i, "valor esperado");
    }
}

// Expects a hexadecimal digit and checks nothing; scanString has already refused escapes with
// other characters.
static int hexValue(char h)
{
    if (h >= '0' && h <= '9')
        return h - '0';
    if (h >= 'a' && h <= 'f')
        return h - 'a' + 10;
    return h - 'A' + 10;
}

// Decodes len bytes from begin, or throws with the position of begin, not of the bad byte. ASCII
// bytes equal their Latin-1 codes, so such text skips the UTF-8 decoder.
static QString decodeUtf8(const char* p, size_t begin, size_t len)
{
    bool ascii = true;
    for (size_t k = 0; k < len; ++k) {
        if (static_cast<unsigned char>(p[begin + k]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(p + begin, qsizetype(len));
    // Stateless makes a sequence cut off at the end an error instead of being kept for a next
    // call. The decoding runs when the result becomes a QString, so hasError() has to be asked
    // after that.
    QStringDecoder dec(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString out = dec.decode(QByteArrayView(p + begin, qsizetype(len)));
    if (dec.hasError())
        fail(begin, "texto com UTF-8 inválido");
    return out;
}

// Turns a span from scanString into text. Without escapes it is decoded in one go; otherwise runs
// between backslashes are decoded separately, which cannot split a character because the bytes of
// a multibyte UTF-8 sequence are all 0x80 or above.
QString decodeString(const char* p, const StringSpan& s)
{
    if (!s.escaped)
        return decodeUtf8(p, s.begin, s.end - s.begin);
    QString out;
    out.reserve(qsizetype(s.end - s.begin));
    size_t i = s.begin;
    while (i < s.end) {
        size_t run = i;
        while (run < s.end && p[run] != '\\')
            ++run;
        if (run > i)
            out += decodeUtf8(p, i, run - i);
        if (run >= s.end)
            break;
        // Reading one byte past the backslash relies on scanString having refused an escape
        // without its second character.
        const char e = p[run + 1];
        i = run + 2;
        switch (e) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case '/': out += QLatin1Char('/'); break;
        case 'b': out += QChar(0x08); break;
        case 'f': out += QChar(0x0C); break;
        case 'n': out += QChar(0x0A); break;
        case 'r': out += QChar(0x0D); break;
        case 't': out += QChar(0x09); break;
        case 'u': {
            // i stands on the first of four hex digits, each giving 4 bits: 00e9 becomes 0x00E9.
            char16_t u = char16_t((hexValue(p[i]) << 12) | (hexValue(p[i + 1]) << 8)
                                  | (hexValue(p[i + 2]) << 4) | hexValue(p[i + 3]));
            i += 4;
            // Only whole characters: a lone half of a pair cannot be stored as UTF-8.
            if (QChar::isHighSurrogate(u)) {
                if (i + 6 > s.end || p[i] != '\\' || p[i + 1] != 'u')
                    fail(i, "par substituto UTF-16 incompleto");
                const char16_t lo = char16_t((hexValue(p[i + 2]) << 12) | (hexValue(p[i + 3]) << 8)
                                             | (hexValue(p[i + 4]) << 4) | hexValue(p[i + 5]));
                if (!QChar::isLowSurrogate(lo))
                    fail(i, "par substituto UTF-16 inválido");
                out += QChar(u);
                out += QChar(lo);
                i += 6;
            } else if (QChar::isLowSurrogate(u)) {
                // i - 6 is the offset of the backslash that opened this escape.
                fail(i - 6, "par substituto UTF-16 inválido");
            } else {
                out += QChar(u);
            }
            break;
        }
        default:
            fail(run, "escape desconhecido");
        }
    }
    return out;
}

// Appends to out without clearing it. The text is cut into runs: plain ASCII is copied, runs at
// 0x80 and above go through UTF-8, and a single character that needs an escape is written by the
// switch.
void appendQuoted(QByteArray& out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QChar* data = s.data();
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        // ASCII run without anything to escape: append directly.
        qsizetype j = i;
        while (j < n) {
            const char16_t u = data[j].unicode();
            if (u >= 0x80 || u < 0x20 || u == '"' || u == '\\')
                break;
            ++j;
        }
        if (j > i) {
            const qsizetype old = out.size();
            out.resize(old + (j - i));
            char* dst = out.data() + old;
            for (qsizetype k = i; k < j; ++k)
                *dst++ = char(data[k].unicode());
            i = j;
            if (i >= n)
                break;
        }
        const char16_t u = data[i].unicode();
        if (u >= 0x80) {
            // Both halves of a surrogate pair are above 0x80, so a pair never straddles the end of
            // this run.
            qsizetype k = i;
            while (k < n && data[k].unicode() >= 0x80)
                ++k;
            // A lone surrogate cannot be carried in UTF-8: escape it so nothing is lost.
            bool lone = false;
            for (qsizetype m = i; m < k; ++m) {
                const char16_t c = data[m].unicode();
                if (QChar::isHighSurrogate(c)) {
                    if (m + 1 < k && QChar::isLowSurrogate(data[m + 1].unicode()))
                        ++m;
                    else
                        lone = true;
                } else if (QChar::isLowSurrogate(c)) {
                    lone = true;
                }
            }
            if (!lone) {
                out += s.mid(i, k - i).toUtf8();
            } else {
                for (qsizetype m = i; m < k; ++m) {
                    const char16_t c = data[m].unicode();
                    out.append("\\u");
                    out.append(hex[(c >> 12) & 15]);
                    out.append(hex[(c >> 8) & 15]);
                    out.append(hex[(c >> 4) & 15]);
                    out.append(hex[c & 15]);
                }
            }
            i = k;
            continue;
        }
        switch (u) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            out.append("\\u00");
            out.append(hex[(u >> 4) & 15]);
            out.append(hex[u & 15]);
        }
        ++i;
    }
    out.append('"');
}

void appendNumber(QByteArray& out, double v)
{
    if (!std::isfinite(v))
        throw DatasetError("Número não finito não pode ser gravado em JSON");
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room and its error code is not looked at.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, qsizetype(r.ptr - buf));
}

} // namespace zds::jsonlex

namespace zds::json {

using jsonlex::Cursor;

static Cursor cursorOf(QByteArrayView v)
{
    return Cursor{v.data(), size_t(v.size())};
}

// Text made of whitespace alone gives an empty view. No grammar is checked here.
QByteArrayView trimmed(QByteArrayView raw)
{
    qsizetype b = 0;
    qsizetype e = raw.size();
    auto ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (b < e && ws(raw[b]))
        ++b;
    while (e > b && ws(raw[e - 1]))
        --e;
    return raw.sliced(b, e - b);
}

// '\0' stands for empty text and matches none of the kinds tested below.
static char firstChar(QByteArrayView raw)
{
    const QByteArrayView t = trimmed(raw);
    return t.isEmpty() ? '\0' : t[0];
}

// Compares the whole word, while the other kind tests look at the first character alone and so do
// not prove that the value is well formed.
bool isNull(QByteArrayView raw) { return trimmed(raw) == QByteArrayView("null"); }
bool isString(QByteArrayView raw) { return firstChar(raw) == '"'; }
bool isNumber(QByteArrayView raw)
{
    const char c = firstChar(raw);
    return c == '-' || (c >= '0' && c <= '9');
}
bool isObject(QByteArrayView raw) { return firstChar(raw) == '{'; }
bool isArray(QByteArrayView raw) { return firstChar(raw) == '['; }

static bool keyEquals(const char* p, const jsonlex::StringSpan& s, QByteArrayView key)
{
    if (!s.escaped)
        return QByteArrayView(p + s.begin, qsizetype(s.end - s.begin)) == key;
    return jsonlex::decodeString(p, s) == QString::fromUtf8(key);
}

// Calls f with each name's span and its raw value, checking the grammar on the way. f answers
// false to stop, and the rest of the object is then not read.
template <class F>
static void forEachMember(QByteArrayView object, F&& f)
{
    Cursor c = cursorOf(object);
    c.skipWs();
    if (c.peek() != '{')
        jsonlex::fail(c.i, "esperado um objeto");
    ++c.i;
    c.skipWs();
    if (c.peek() == '}')
        return;
    for (;;) {
        c.skipWs();
        const jsonlex::StringSpan key = jsonlex::scanString(c);
        c.expect(':', "esperado ':' depois do nome");
        c.skipWs();
        // Whitespace is skipped before this offset is taken and skipValue stops right after the
        // value, so the view has none around it.
        const size_t vb = c.i;
        // Depth starts at 1 because the value already sits inside one container.
        jsonlex::skipValue(c, 1);
        if (!f(key, object.sliced(qsizetype(vb), qsizetype(c.i - vb))))
            return;
        c.skipWs();
        if (c.peek() == ',') {
            ++c.i;
            continue;
        }
        if (c.peek() == '}')
            return;
        jsonlex::fail(c.i, "esperado ',' ou '}'");
    }
}

// The first match ends the walk: with a repeated name the earlier value wins, and errors after it
// go unnoticed.
QByteArrayView member(QByteArrayView object, QByteArrayView key)
{
    QByteArrayView found;
    forEachMember(object, [&](const jsonlex::StringSpan& k, QByteArrayView value) {
        if (keyEquals(object.data(), k, key)) {
            found = value;
            return false;
        }
        return true;
    });
    return found;
}

// Keeps repeated names, in the order of the text.
std::vector<std::pair<QByteArrayView, QByteArrayView>> members(QByteArrayView object)
{
    std::vector<std::pair<QByteArrayView, QByteArrayView>> out;
    forEachMember(object, [&](const jsonlex::StringSpan& k, QByteArrayView value) {
        out.emplace_back(object.sliced(qsizetype(k.begin), qsizetype(k.end - k.begin)), value);
        return true;
    });
    return out;
}

std::vector<QByteArrayView> elements(QByteArrayView array)
{
    std::vector<QByteArrayView> out;
    Cursor c = cursorOf(array);
    c.skipWs();
    if (c.peek() != '[')
        jsonlex::fail(c.i, "esperada uma lista");
    ++c.i;
    c.skipWs();
    if (c.peek() == ']')
        return out;
    for (;;) {
        c.skipWs();
        const size_t vb = c.i;
        jsonlex::skipValue(c, 1);
        out.push_back(array.sliced(qsizetype(vb), qsizetype(c.i - vb)));
        c.skipWs();
        if (c.peek() == ',') {
            ++c.i;
            continue;
        }
        if (c.peek() == ']')
            return out;
        jsonlex::fail(c.i, "esperado ',' ou ']'");
    }
}

QString toString(QByteArrayView rawString)
{
    Cursor c = cursorOf(rawString);
    c.skipWs();
    const jsonlex::StringSpan s = jsonlex::scanString(c);
    return jsonlex::decodeString(rawString.data(), s);
}

// scanNumber fixes the extent first, so from_chars sees just the characters of a JSON number; its
// reading does not depend on the locale.
double toDouble(QByteArrayView rawNumber)
{
    Cursor c = cursorOf(rawNumber);
    c.skipWs();
    const size_t b = c.i;
    jsonlex::scanNumber(c);
    double v = 0;
    const auto r = std::from_chars(rawNumber.data() + b, rawNumber.data() + c.i, v);
    // A number such as 1e400 matches the grammar but fits no double, so it is refused here.
    if (r.ec == std::errc::result_out_of_range)
        jsonlex::fail(b, "número fora da faixa");
    return v;
}

void appendQuoted(QByteArray& out, QStringView s) { jsonlex::appendQuoted(out, s); }
void appendNumber(QByteArray& out, double v) { jsonlex::appendNumber(out, v); }

// skipValue stops after one value, so the end has to be checked apart: "1 2" throws at position 3.
// Empty text throws too, as a value is expected.
void validate(QByteArrayView raw)
{
    Cursor c = cursorOf(raw);
    jsonlex::skipValue(c, 0);
    c.skipWs();
    if (!c.atEnd())
        jsonlex::fail(c.i, "texto depois do fim do valor");
}

// ---- views of validated text -----------------------------------------------------------------

namespace {

bool isWs(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

size_t skipWsAt(const char* p, size_t i, size_t n)
{
    while (i < n && isWs(p[i]))
        ++i;
    return i;
}

// After the string whose opening quote is at i (the closing quote found eight bytes at a time).
size_t afterString(const char* p, size_t i, size_t n, bool* escaped = nullptr)
{
    ++i;
    for (;;) {
        while (i + 8 <= n) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const uint64_t q = v ^ (ones * '"');
            const uint64_t b = v ^ (ones * '\\');
            // A byte equal to a quote or a backslash becomes zero in q or b, and the subtraction
            // then sets its high bit. For a quote in byte 3 the lowest set bit is 31, and 31 >> 3
            // gives 3.
            const uint64_t special = (((q - ones) & ~q) | ((b - ones) & ~b)) & highs;
            if (special) {
                i += size_t(__builtin_ctzll(special)) >> 3;
                break;
            }
            i += 8;
        }
        while (i < n && p[i] != '"' && p[i] != '\\')
            ++i;
        // Skipping an escape can carry i past n, so n is returned to keep the caller's views
        // inside the text.
        if (i >= n)
            return n;
        if (p[i] == '"')
            return i + 1;
        if (escaped)
            *escaped = true;
        i += 2;   // the escape and the character it escapes
    }
}

// After the value that starts at i (whitespace skipped first).
size_t afterValue(const char* p, size_t i, size_t n)
{
    i = skipWsAt(p, i, n);
    if (i >= n)
        return n;
    const char c = p[i];
    if (c == '"')
        return afterString(p, i, n);
    if (c != '[' && c != '{') {
        // A number or word has no closing mark, so it runs up to a separator, a closing bracket or
        // whitespace.
        while (i < n && p[i] != ',' && p[i] != ']' && p[i] != '}' && !isWs(p[i]))
            ++i;
        return i;
    }
    // Both kinds of bracket share one count, which is enough once the grammar has been checked. In
    // {"a":[1,"]"]} the count goes 1, 2, then 1 and 0; the bracket inside the text is not counted
    // because strings are jumped whole.
    int depth = 0;
    while (i < n) {
        const char ch = p[i];
        if (ch == '"') {
            i = afterString(p, i, n);
            continue;
        }
        if (ch == '[' || ch == '{')
            ++depth;
        else if ((ch == ']' || ch == '}') && --depth == 0)
            return i + 1;
        ++i;
    }
    return n;
}

} // namespace

// Gives a null view, where member would throw, if the text is not an object. As in member, the
// first of several equal names wins.
QByteArrayView memberOfValid(QByteArrayView object, QByteArrayView key)
{
    const char* p = object.data();
    const size_t n = size_t(object.size());
    size_t i = skipWsAt(p, 0, n);
    if (i >= n || p[i] != '{')
        return {};
    ++i;
    for (;;) {
        i = skipWsAt(p, i, n);
        if (i >= n || p[i] != '"')
            return {};
        jsonlex::StringSpan k;
        k.begin = i + 1;
        i = afterString(p, i, n, &k.escaped);
        // i is just past the closing quote, so the name ends one byte earlier. The guard keeps the
        // end from falling before the beginning when the text stops right after the opening quote.
        k.end = i > k.begin ? i - 1 : k.begin;
        i = skipWsAt(p, i, n);
        if (i >= n || p[i] != ':')
            return {};
        const size_t vb = skipWsAt(p, i + 1, n);
        i = afterValue(p, vb, n);
        if (keyEquals(p, k, key))
            return object.sliced(qsizetype(vb), qsizetype(i - vb));
        i = skipWsAt(p, i, n);
        if (i >= n || p[i] != ',')
            return {};
        ++i;
    }
}

std::vector<QByteArrayView> elementsOfValid(QByteArrayView array)
{
    std::vector<QByteArrayView> out;
    const char* p = array.data();
    const size_t n = size_t(array.size());
    size_t i = skipWsAt(p, 0, n);
    if (i >= n || p[i] != '[')
        return out;
    i = skipWsAt(p, i + 1, n);
    // Without this test "[]" would give one empty element, since afterValue stops at the bracket
    // without moving.
    if (i < n && p[i] == ']')
        return out;
    while (i < n) {
        const size_t vb = skipWsAt(p, i, n);
        i = afterValue(p, vb, n);
        out.push_back(array.sliced(qsizetype(vb), qsizetype(i - vb)));
        i = skipWsAt(p, i, n);
        if (i >= n || p[i] != ',')
            break;
        ++i;
    }
    return out;
}

Valid validated(QByteArrayView raw)
{
    validate(raw);
    return Valid(raw);
}

// The elements come from text already checked whole, so each can be wrapped again without another
// check.
std::vector<Valid> Valid::elements() const
{
    std::vector<Valid> out;
    for (QByteArrayView e : elementsOfValid(v_))
        out.push_back(Valid(e));
    return out;
}

} // namespace zds::json

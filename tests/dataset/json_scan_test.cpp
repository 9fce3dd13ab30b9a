// JSON scanner shared by the rpc layer and the server: members, elements, kinds, texts,
// numbers, and refusals with the byte position.
#include "dataset/JsonLex.h"
#include "dataset/JsonScan.h"

#include <gtest/gtest.h>

using namespace zds;

TEST(JsonScan, MembersElementsAndKinds)
{
    const QByteArray doc = R"( {"status" : "ok", "data": [1, {"a":null}, "x\"y", true, -2.5e3], "n":null, "e\u0073c":1} )";
    // The value comes back as written in the document, quotes included. Decoding is a separate
    // step through toString.
    EXPECT_EQ(json::member(doc, "status"), QByteArrayView("\"ok\""));
    // A missing member is a null view, whereas a member holding the JSON word null is a real view
    // that json::isNull recognizes, as checked for "n" below.
    EXPECT_TRUE(json::member(doc, "absent").isNull());
    const QByteArrayView data = json::member(doc, "data");
    EXPECT_TRUE(json::isArray(data));
    const auto items = json::elements(data);
    // The comma after {"a":null} separates elements, but one inside a nested value or string must
    // not, so the count is asserted before the items are indexed.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(json::isNumber(items[0]));
    EXPECT_TRUE(json::isObject(items[1]));
    EXPECT_TRUE(json::isNull(json::member(items[1], "a")));
    EXPECT_TRUE(json::isString(items[2]));
    EXPECT_EQ(json::toString(items[2]), "x\"y");
    EXPECT_EQ(items[3], QByteArrayView("true"));
    EXPECT_EQ(json::toDouble(items[4]), -2500.0);
    EXPECT_TRUE(json::isNull(json::member(doc, "n")));
    EXPECT_EQ(json::member(doc, "esc"), QByteArrayView("1")) << "escaped keys compare by their text";
    const auto all = json::members(doc);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].first, QByteArrayView("e\\u0073c")) << "raw key, still escaped";
    EXPECT_EQ(json::trimmed("  [1] \n"), QByteArrayView("[1]"));
    EXPECT_TRUE(json::elements("[]").empty());
    EXPECT_TRUE(json::members("{ }").empty());
}

TEST(JsonScan, StringsUnescapeAndQuoteBack)
{
    // The text gathers what needs care in quoting: quotes, both slashes, the short escapes, an
    // emoji that is two UTF-16 units, and the control characters 0x01 and 0x7f.
    const QString text = QString::fromUtf8("Ação \"x\" \\ / \n\t\b\f\r 😀 ") + QChar(0x01) + QChar(0x7f);
    QByteArray quoted;
    json::appendQuoted(quoted, text);
    EXPECT_NO_THROW(json::validate(quoted));
    EXPECT_EQ(json::toString(quoted), text);
    EXPECT_EQ(json::toString(R"("\u00e7\ud83d\ude00\/")"), QString::fromUtf8("ç😀/"));
    QByteArray lone;
    json::appendQuoted(lone, QString(QChar(0xD800)));
    EXPECT_EQ(lone, QByteArray(R"("\ud800")")) << "a lone surrogate is kept as an escape";
}

TEST(JsonScan, MalformedInputThrowsWithTheBytePosition)
{
    struct Case {
        const char* text;
        // Positions count bytes from 1. In {"a":} the stray brace is byte 6. An unfinished string
        // or word is reported where it starts, so "abc without its closing quote gives 1, and tru
        // gives 1 as well.
        int position;
    } cases[] = {
        {"{\"a\":}", 6},
        {"[1,]", 4},
        {"[1 2]", 4},
        {"{\"a\" 1}", 6},
        {"\"abc", 1},
        {"\"a\\x\"", 3},
        {"01", 2},
        {"-", 1},
        {"1.", 3},
        {"1e", 3},
        {"tru", 1},
        {"[1] [2]", 5},
        {"\"\x01\"", 2},
        {"\"\\ud83d\"", 2},       // half a surrogate pair
        {"\"\\udc00\\ud83d\"", 2},
        {"\"a\xC3\x28\"", 2},     // invalid UTF-8
        {"", 1},
    };
    for (const Case& c : cases) {
        try {
            json::validate(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DatasetError& e) {
            const std::string what = e.what();
            // The colon after the number is part of the search, so an expected 1 does not match a
            // reported 12.
            EXPECT_NE(what.find("JSON inválido na posição " + std::to_string(c.position) + ":"), std::string::npos)
                << c.text << " -> " << what;
        }
    }
    // toString is called here without validate before it, so it has to refuse bad text on its own.
    EXPECT_THROW(json::toString("\"\\ud83d\""), DatasetError) << "half a character";
    EXPECT_THROW(json::toString("\"\xC3\x28\""), DatasetError) << "invalid UTF-8";
    // Asking an array for a member, or an object for elements, is an error and not an empty
    // result. 1e999 is well-formed JSON but exceeds the range of a double.
    EXPECT_THROW(json::member("[1]", "a"), DatasetError);
    EXPECT_THROW(json::elements("{}"), DatasetError);
    EXPECT_THROW(json::toDouble("1e999"), DatasetError);
    EXPECT_THROW(json::validate(QByteArray(100000, '[')), DatasetError) << "deep nesting is refused, not a crash";
}

TEST(JsonScan, NumbersReadBackExactly)
{
    // The list includes the largest double, the smallest one above zero, and an integer beyond
    // 2^53. Too few written digits would read back as a neighbouring value.
    for (double v : {0.0, -0.0, 1.0, 0.1, 1e-300, 1.7976931348623157e308, 4.9e-324, 123456789012345678.0}) {
        QByteArray out;
        json::appendNumber(out, v);
        EXPECT_NO_THROW(json::validate(out));
        EXPECT_EQ(json::toDouble(out), v) << out.constData();
    }
}

// The quick text scan must read exactly what the full scan reads, or refuse alike: every
// length around its 16-byte looks, with a quote, an escape, a control character or a
// multibyte character at each place, and the buffer ending at each place after the text.
TEST(JsonScan, QuickTextScanReadsAsTheFullScan)
{
    // On a refusal span and after keep their defaults, so two refusals compare equal there and
    // differ only by their message, which carries the byte position.
    struct Outcome {
        bool refused = false;
        std::string error;
        jsonlex::StringSpan span;
        size_t after = 0;
    };
    auto run = [](const QByteArray& buf, jsonlex::StringSpan (*scan)(jsonlex::Cursor&)) {
        Outcome o;
        // Each scan gets a fresh cursor at the start of the same buffer, so the two spans can be
        // compared field by field.
        jsonlex::Cursor c {buf.constData(), size_t(buf.size())};
        try {
            o.span = scan(c);
            o.after = c.i;
        } catch (const DatasetError& e) {
            o.refused = true;
            o.error = e.what();
        }
        return o;
    };
    auto same = [&](const QByteArray& buf) {
        const Outcome full = run(buf, [](jsonlex::Cursor& c) { return jsonlex::scanString(c); });
        const Outcome fast = run(buf, [](jsonlex::Cursor& c) { return jsonlex::scanStringQuick(c); });
        SCOPED_TRACE(buf.toStdString());
        // An ASSERT inside this lambda leaves only the lambda, so the loops go on with the next
        // buffer. The trace names the buffer that failed.
        ASSERT_EQ(fast.refused, full.refused);
        ASSERT_EQ(fast.error, full.error);
        ASSERT_EQ(fast.span.begin, full.span.begin);
        ASSERT_EQ(fast.span.end, full.span.end);
        ASSERT_EQ(fast.span.escaped, full.span.escaped);
        ASSERT_EQ(fast.after, full.after);
    };
    // The marks cover each way a scan can turn: a bare quote ends the text early, a lone backslash
    // escapes whatever follows it, even the closing quote, 0x1f is refused as a control character
    // while a space and 0x7f are plain, and é is two bytes.
    const std::vector<QByteArray> odd = {"\"", "\\\"", "\\n", "\\u00e9", "\x01", "\x1f", " ", "\xc3\xa9", "\x7f", "\\"};
    for (int len = 0; len <= 40; ++len)
        for (int at = 0; at <= len; ++at)
            for (const QByteArray& mark : odd) {
                QByteArray text(len, 'a');
                text.insert(at, mark);
                const QByteArray whole = "\"" + text + "\"";
                // The commas decide whether a 16-byte look near the end of the text still fits in
                // the buffer: with a tail of 0 it cannot, with 16 or more it can.
                for (int tail : {0, 1, 15, 16, 17, 40})
                    same(whole + QByteArray(tail, ','));
                // Starting at 1 keeps the opening quote, so each cut is a string that breaks off
                // somewhere, perhaps in the middle of an escape or of é.
                for (qsizetype cut = 1; cut < whole.size(); ++cut)   // the buffer ends inside
                    same(whole.left(cut));
            }
}

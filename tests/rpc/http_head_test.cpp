// The HTTP head reader both ends of the remote call use: framing fields, case, repeats, the
// version's default for closing, and every way a head can be framed wrong.
#include "rpc/HttpHead.h"

#include <gtest/gtest.h>

using namespace zrpc;

// The head is passed without its closing blank line, and the last field has no line ending of its
// own, so the reader must accept the end of the data as the end of a field.
TEST(HttpHead, ReadsTheStartLineAndTheFramingFields)
{
    // The odd case, the tab and the trailing space are deliberate: names match whatever their
    // case, and blanks around a value are dropped, so ": \t42 " must still read as 42.
    const HttpHead h = readHttpHead("POST /rpc/Session HTTP/1.1\r\n"
                                    "Host: x:1\r\n"
                                    "CONTENT-length: \t42 \r\n"
                                    "Authorization: Bearer abc");
    ASSERT_TRUE(h.ok()) << headFaultText(h.fault).toStdString();
    // ASSERT rather than EXPECT, because the parts are indexed next and a shorter list would be
    // read past its end.
    ASSERT_EQ(h.start.size(), 3);
    EXPECT_EQ(h.start[0], "POST");
    EXPECT_EQ(h.start[2], "HTTP/1.1");
    EXPECT_EQ(h.contentLength, 42);
    EXPECT_EQ(h.field("authorization"), "Bearer abc");
    // An absent field must come back null, not just empty.
    EXPECT_TRUE(h.field("expect").isNull());
    // With no Connection field the version decides, and HTTP/1.1 keeps the connection open by
    // default.
    EXPECT_FALSE(h.closes("HTTP/1.1"));
    EXPECT_FALSE(h.chunked());
}

TEST(HttpHead, ConnectionAndLengthCases)
{
    // One head is judged under both versions, hence two closing columns. A length of -1 means that
    // no Content-Length was given, which is different from an explicit 0.
    struct Case {
        const char* name;
        const char* head;
        bool closes11, closes10;
        qint64 length;
        bool chunked;
    } cases[] = {
        {"no fields", "HTTP/1.1 200 OK", false, true, -1, false},
        {"close", "HTTP/1.1 200 OK\r\nConnection: close", true, true, -1, false},
        {"keep-alive any case", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive", false, false, -1, false},
        {"last connection wins", "HTTP/1.1 200 OK\r\nConnection: close\r\nConnection: keep-alive", false, false, -1, false},
        {"other connection token", "HTTP/1.1 200 OK\r\nConnection: upgrade", false, true, -1, false},
        {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5", false, true, 5, false},
        {"same length in a list", "HTTP/1.1 200 OK\r\nContent-Length: 7, 7", false, true, 7, false},
        {"zero", "HTTP/1.1 200 OK\r\nContent-Length: 0", false, true, 0, false},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked", false, true, -1, true},
        {"gzip then chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", false, true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpHead h = readHttpHead(c.head);
        ASSERT_TRUE(h.ok()) << headFaultText(h.fault).toStdString();
        EXPECT_EQ(h.closes("HTTP/1.1"), c.closes11);
        // The version comes from the argument, not from the start line: every head in the table
        // says HTTP/1.1 and is still asked about HTTP/1.0.
        EXPECT_EQ(h.closes("HTTP/1.0"), c.closes10);
        EXPECT_EQ(h.contentLength, c.length);
        EXPECT_EQ(h.chunked(), c.chunked);
    }
}

// Each of these would let one message be read as two (request smuggling) or its end be
// guessed: the head is refused and the connection must close.
TEST(HttpHead, FramingFaults)
{
    // The head is a QByteArray because one row holds a NUL. That row gives its size, 25: 15 for
    // the start line, 2 for the line ending and 8 for "X-A: a", the NUL and "b". Without the size
    // the data would end at the NUL and the fault would not be there.
    struct Case {
        const char* name;
        QByteArray head;
        // The exact fault matters, not just a refusal. 9223372036854775807 still fits a qint64 and
        // must nevertheless be a ContentLength fault, and a length together with chunked gives the
        // same fault in either order.
        HeadFault fault;
    } cases[] = {
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 7", HeadFault::ContentLengthConflict},
        {"different lengths in a list", "POST / HTTP/1.1\r\nContent-Length: 5, 6", HeadFault::ContentLengthConflict},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1", HeadFault::ContentLength},
        {"plus sign", "POST / HTTP/1.1\r\nContent-Length: +57", HeadFault::ContentLength},
        {"trailing letters", "POST / HTTP/1.1\r\nContent-Length: 12x", HeadFault::ContentLength},
        {"hex length", "POST / HTTP/1.1\r\nContent-Length: 0x10", HeadFault::ContentLength},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length: ", HeadFault::ContentLength},
        {"near 2^63", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807", HeadFault::ContentLength},
        {"beyond 2^64", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999", HeadFault::ContentLength},
        {"length with chunked", "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked", HeadFault::LengthAndEncoding},
        {"chunked with length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5", HeadFault::LengthAndEncoding},
        {"chunked, identity", "GET /health HTTP/1.1\r\nTransfer-Encoding: chunked, identity", HeadFault::TransferEncoding},
        {"identity only", "POST / HTTP/1.1\r\nTransfer-Encoding: identity", HeadFault::TransferEncoding},
        {"chunked twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked", HeadFault::TransferEncoding},
        {"empty encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: ", HeadFault::TransferEncoding},
        {"obs-fold with space", "POST / HTTP/1.1\r\nX-A: one\r\n two", HeadFault::FoldedLine},
        {"obs-fold with tab", "POST / HTTP/1.1\r\nX-A: one\r\n\ttwo", HeadFault::FoldedLine},
        {"bare CR", "POST / HTTP/1.1\rContent-Length: 5", HeadFault::LineEnding},
        {"bare CR in a value", "POST / HTTP/1.1\r\nX-A: a\rb", HeadFault::LineEnding},
        {"bare LF", "POST / HTTP/1.1\nContent-Length: 5", HeadFault::LineEnding},
        {"space before colon", "POST / HTTP/1.1\r\nContent-Length : 5", HeadFault::FieldSyntax},
        {"no colon", "POST / HTTP/1.1\r\nno colon here", HeadFault::FieldSyntax},
        {"empty name", "POST / HTTP/1.1\r\n: 5", HeadFault::FieldSyntax},
        {"NUL in value", QByteArray("POST / HTTP/1.1\r\nX-A: a\0b", 25), HeadFault::FieldSyntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpHead h = readHttpHead(c.head);
        // Compared as int so that a failure prints readable numbers for the two enum values.
        EXPECT_EQ(int(h.fault), int(c.fault));
        EXPECT_FALSE(headFaultText(h.fault).isEmpty());
    }
}

TEST(HttpHead, TheLastRepeatedFieldCounts)
{
    // The two spellings count as one field: the later value is returned, while count still reports
    // both lines.
    const HttpHead h = readHttpHead("GET / HTTP/1.1\r\nExpect: a\r\nexpect: 100-continue");
    EXPECT_EQ(h.field("expect"), "100-continue");
    EXPECT_EQ(h.count("expect"), 2);
}

TEST(HttpHead, ChunkSizes)
{
    // Sizes are hexadecimal and -1 stands for a refused line. "1a" is 1*16+10 = 26, the text after
    // ";" is ignored, and "65" is 6*16+5 = 101, one more than the limit of 100.
    struct Case {
        const char* line;
        qint64 max;
        qint64 size;
    } cases[] = {
        {"0", 100, 0},
        {"1a", 100, 26},
        {"1A;name=value", 100, 26},
        {"65", 100, -1},                   // over the limit
        {"7fffffffffffffff", 1ll << 40, -1},   // near 2^63: refused, never a negative size
        {"", 100, -1},
        {"-1", 100, -1},
        {"g", 100, -1},
    };
    // The limit is given per call, so the same reader serves callers with different maximums.
    for (const Case& c : cases)
        EXPECT_EQ(readChunkSize(c.line, c.max), c.size) << c.line;
}

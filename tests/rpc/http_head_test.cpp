// The HTTP head reader both ends of the remote call use: framing fields, case, repeats,
// and the version's default for closing.
#include "rpc/HttpHead.h"

#include <gtest/gtest.h>

using namespace zrpc;

TEST(HttpHead, ReadsTheStartLineAndTheFramingFields)
{
    const HttpHead h = readHttpHead("POST /rpc/Session HTTP/1.1\r\n"
                                    "Host: x:1\r\n"
                                    "CONTENT-length :  42 \r\n"
                                    "Authorization: Bearer abc\r\n"
                                    "no colon here\r\n"
                                    "Transfer-Encoding: Chunked");
    ASSERT_EQ(h.start.size(), 3);
    EXPECT_EQ(h.start[0], "POST");
    EXPECT_EQ(h.start[2], "HTTP/1.1");
    EXPECT_EQ(h.contentLength, 42);
    EXPECT_FALSE(h.badContentLength);
    EXPECT_EQ(h.transferEncoding, "chunked");
    EXPECT_EQ(h.field("authorization"), "Bearer abc");
    EXPECT_TRUE(h.field("expect").isNull());
    EXPECT_FALSE(h.closes("HTTP/1.1"));
}

TEST(HttpHead, ConnectionAndContentLengthCases)
{
    struct Case {
        const char* head;
        bool closes11, closes10, badLength;
        qint64 length;
    } cases[] = {
        {"HTTP/1.1 200 OK", false, true, false, -1},
        {"HTTP/1.1 200 OK\r\nConnection: close", true, true, false, -1},
        {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive", false, false, false, -1},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nConnection: keep-alive", false, false, false, -1},
        {"HTTP/1.1 200 OK\r\nConnection: upgrade", false, true, false, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", false, true, true, -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12x", false, true, true, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7", false, true, false, 7},
    };
    for (const Case& c : cases) {
        const HttpHead h = readHttpHead(c.head);
        EXPECT_EQ(h.closes("HTTP/1.1"), c.closes11) << c.head;
        EXPECT_EQ(h.closes("HTTP/1.0"), c.closes10) << c.head;
        EXPECT_EQ(h.badContentLength, c.badLength) << c.head;
        if (!c.badLength) {
            EXPECT_EQ(h.contentLength, c.length) << c.head;
        }
    }
}

TEST(HttpHead, TheLastRepeatedFieldCounts)
{
    const HttpHead h = readHttpHead("GET / HTTP/1.1\r\nExpect: a\r\nexpect: 100-continue");
    EXPECT_EQ(h.field("expect"), "100-continue");
    EXPECT_EQ(h.fields.size(), 2);
}

// The chunked body reader on its own: what it decodes, what it refuses, and that it gives the
// same body however the bytes are cut.
#include "core/ChunkReader.h"

#include <gtest/gtest.h>

using zel::server::ChunkReader;

namespace {

// Drives the reader through a table of inputs, each cut into pieces of several sizes, and expects
// the same outcome for every cut. The feed() helper plays the part of a connection: it appends new
// bytes to those the reader left, feeds them, and removes what was used. It collects status, HTTP
// code and body once the reader stops being Incomplete or the input runs out. A last test calls
// the reader directly to check where it stops.
struct Fed {
    ChunkReader::Status status;
    QByteArray body;
    int http = 0;
    qsizetype used = 0;   // bytes of the input used up
};

// Feeds the bytes in pieces of `piece`, keeping what a feed left (a line not yet whole).
Fed feed(const QByteArray& bytes, qsizetype piece, qint64 limit = 1000)
{
    ChunkReader reader(limit);
    Fed out{ChunkReader::Status::Incomplete, {}};
    QByteArray pending;
    // The loop ends as soon as the reader is Done or Refused, so later pieces are not fed. The
    // last piece may be shorter, because mid() stops at the end of the bytes.
    for (qsizetype at = 0; at < bytes.size() && out.status == ChunkReader::Status::Incomplete; at += piece) {
        pending += bytes.mid(at, piece);
        qsizetype used = 0;
        out.status = reader.feed(pending, &used);
        out.used += used;
        pending.remove(0, used);
    }
    out.http = reader.httpStatus();
    out.body = reader.takeBody();
    return out;
}

} // namespace

TEST(ChunkReader, DecodesWhateverTheCutsAndRefusesBadFraming)
{
    using S = ChunkReader::Status;
    // The limit here is 1000 bytes. 3e9 is 1001 in hexadecimal, refused from the size line before
    // any data arrives; 1f4 and 1f5 are 500 and 501, so the second size line takes the total to
    // 1001. The 16-digit size is worth only 1, so it is refused for its length.
    struct Case {
        const char* name;
        QByteArray bytes;
        S status;
        QByteArray body;
        int http;
    } cases[] = {
        {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", S::Done, "abcde", 0},
        {"upper-case hex and an extension", "A;nome=valor\r\n0123456789\r\n0\r\n\r\n", S::Done, "0123456789", 0},
        {"a trailer", "1\r\nx\r\n0\r\nX-Fim: 1\r\nY: 2\r\n\r\n", S::Done, "x", 0},
        {"an empty body", "0\r\n\r\n", S::Done, "", 0},
        {"not finished", "3\r\nabc\r\n", S::Incomplete, "abc", 0},
        {"no trailer end yet", "0\r\nX: 1\r\n", S::Incomplete, "", 0},
        {"not hex", "g\r\nx\r\n0\r\n\r\n", S::Refused, "", 400},
        {"no size", "\r\nx\r\n0\r\n\r\n", S::Refused, "", 400},
        {"a sign", "+1\r\nx\r\n0\r\n\r\n", S::Refused, "", 400},
        {"a size of 16 digits", "0000000000000001\r\nx\r\n0\r\n\r\n", S::Refused, "", 400},
        {"bare LF after the size", "1\nx\r\n0\r\n\r\n", S::Refused, "", 400},
        {"bare CR after the size", "1\rx\r\n0\r\n\r\n", S::Refused, "", 400},
        {"data longer than its size", "1\r\nxy\r\n0\r\n\r\n", S::Refused, "", 400},
        {"data without its CRLF", "1\r\nx0\r\n\r\n", S::Refused, "", 400},
        {"a trailer line without a colon", "0\r\nnada\r\n\r\n", S::Refused, "", 400},
        {"a folded trailer line", "0\r\nX: 1\r\n  2\r\n\r\n", S::Refused, "", 400},
        {"over the limit in one chunk", "3e9\r\n", S::Refused, "", 413},
        {"over the limit in many", QByteArray("1f4\r\n") + QByteArray(500, 'a') + "\r\n1f5\r\n", S::Refused, "", 413},
        {"a size line without end", QByteArray(5000, '1'), S::Refused, "", 400},
        {"a trailer without end", "0\r\n" + QByteArray(40000, 'x'), S::Refused, "", 431},
    };
    for (const Case& c : cases) {
        // Pieces of 1 split every CRLF, 2 and 7 move the cuts about, and 1 << 20 exceeds every
        // input, so all of it arrives at once.
        for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(1 << 20)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            const Fed got = feed(c.bytes, piece);
            EXPECT_EQ(int(got.status), int(c.status));
            // A refused body may hold whatever was decoded before the error, so it is not
            // compared.
            if (c.status != S::Refused) {
                EXPECT_EQ(got.body, c.body);
            }
            EXPECT_EQ(got.http, c.http);
        }
    }
}

TEST(ChunkReader, StopsWhereTheBodyEndsSoAPipelinedRequestStays)
{
    const QByteArray body = "2\r\n{}\r\n0\r\n\r\n";
    ChunkReader reader(100);
    qsizetype used = 0;
    EXPECT_EQ(int(reader.feed(body + "GET /health", &used)), int(ChunkReader::Status::Done));
    // Of the 23 bytes given, 12 belong to the body; the 11 of "GET /health" must be left for the
    // caller.
    EXPECT_EQ(used, body.size());
    EXPECT_EQ(reader.takeBody(), QByteArray("{}"));
}

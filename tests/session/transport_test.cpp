#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "zplat/sockets.h"

namespace zave {
namespace {

using ztest::ScriptedServer;

// A plain connection to the scripted server, for the receive functions.
class Connection {
public:
    // The server listens from its own constructor on, so its port is known here and the connect
    // need not wait for the server's thread to accept: the kernel queues it.
    explicit Connection(ScriptedServer& server) {
        zplat::SocketStartup();
        server.Start();
        fd = zplat::SocketCreate();
        uint32_t addr = 0;
        zplat::ResolveIPv4("127.0.0.1", &addr);
        zplat::SocketConnect(fd, addr, static_cast<uint16_t>(server.Port()));
    }
    // Tests declare the connection after the server, so it is destroyed first and the server is
    // still alive when the socket closes.
    ~Connection() {
        zplat::SocketClose(fd);
        zplat::SocketCleanup();
    }
    zplat::Socket fd = zplat::kInvalidSocket;
};

using ztest::SecondsSince;

// One scripted reply with the count and the buffer contents that a read of it must give.
struct ReadCase {
    const char* name;
    std::string bytes;
    int32_t result;          // what RecvMessage reports
    std::string stored;      // what lands in the buffer
};

TEST(RecvMessage, ReadingRules) {
    const std::string h = "HTTP/1.1 200 OK\r\n";
    const ReadCase cases[] = {
        {"body by length", h + "Content-Length:5\r\n\r\nhello", static_cast<int32_t>(h.size() + 20 + 5),
         h + "Content-Length:5\r\n\r\nhello"},
        {"blank after colon", h + "Content-Length: 3\r\n\r\nabc", static_cast<int32_t>(h.size() + 21 + 3),
         h + "Content-Length: 3\r\n\r\nabc"},
        {"zero length", h + "Content-Length:0\r\n\r\n", static_cast<int32_t>(h.size() + 20), h + "Content-Length:0\r\n\r\n"},
        {"no length", h + "\r\n", static_cast<int32_t>(h.size() + 2), h + "\r\n"},
        {"last length wins", h + "Content-Length:9\r\nContent-Length:2\r\n\r\nok",
         static_cast<int32_t>(h.size() + 18 + 18 + 2 + 2), h + "Content-Length:9\r\nContent-Length:2\r\n\r\nok"},
        {"odd length text", h + "Content-Length:x7\r\n\r\n", static_cast<int32_t>(h.size() + 21), h + "Content-Length:x7\r\n\r\n"},
        // The name is matched as the server writes it: spelt otherwise, the body is not read.
        {"name in another case", h + "content-length:5\r\n\r\nhello", static_cast<int32_t>(h.size() + 20),
         h + "content-length:5\r\n\r\n"},
        {"blank before the colon", h + "Content-Length :5\r\n\r\nhello", static_cast<int32_t>(h.size() + 21),
         h + "Content-Length :5\r\n\r\n"},
        // Any line that holds the name gives the length, from its second piece at the colons.
        {"inside a longer name", h + "X-Content-Length:2\r\n\r\nok", static_cast<int32_t>(h.size() + 22 + 2),
         h + "X-Content-Length:2\r\n\r\nok"},
        {"second piece at the colons", h + "Content-Length:2:9\r\n\r\nok", static_cast<int32_t>(h.size() + 22 + 2),
         h + "Content-Length:2:9\r\n\r\nok"},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.Send(c.bytes);
        Connection conn(server);
        std::vector<char> buf(4096, 0);
        EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), c.result) << c.name;
        EXPECT_EQ(std::string(buf.data()), c.stored) << c.name;
    }
}

TEST(RecvMessage, TakesNothingPastTheMessage) {
    ScriptedServer server;
    const std::string first = ztest::HttpReply("one");
    const std::string second = ztest::HttpReply("second");
    // All three messages go out in one send, so the later ones can already be waiting while the
    // first is read.
    server.Send(first + second + "HTTP/1.1 200 OK\r\n\r\n");
    Connection conn(server);
    std::vector<char> buf(4096, 0);
    EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(first.size()));
    EXPECT_EQ(std::string(buf.data()), first);
    // Clears the first message, so the next compare sees only what the second read stored.
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(second.size()));
    EXPECT_EQ(std::string(buf.data()), second);
    // A reply without a length leaves its body on the connection, where it reads as header lines.
    EXPECT_GT(RecvMessage(conn.fd, buf.data(), buf.size()), 0);
}

TEST(RecvMessage, BodyInPiecesIsReadWhole) {
    ScriptedServer server;
    const std::string body(3000, 'x');
    // The reply is 40 header bytes and 3000 of body, sent as four pieces of 700 and one of 240.
    // The first piece ends 660 bytes into the body, so the read has to go on across four pauses.
    server.Trickle(ztest::HttpReply(body), 20, 700);
    Connection conn(server);
    std::vector<char> buf(8192, 0);
    EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(ztest::HttpReply(body).size()));
}

// A broken read reports 0, but a negative Content-Length comes back as the result itself, so
// callers can meet values below zero.
TEST(RecvMessage, FailedReads) {
    struct {
        const char* name;
        std::string bytes;
        bool reset;
        int32_t result;
    } cases[] = {
        {"close mid-body", "HTTP/1.1 200 OK\r\nContent-Length:10\r\n\r\nabc", false, 0},
        {"reset mid-body", "HTTP/1.1 200 OK\r\nContent-Length:10\r\n\r\nabc", true, 0},
        {"close mid-header", "HTTP/1.1 200 OK\r\nContent-Le", false, 0},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length:-4\r\n\r\n", false, -4},
        {"length beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length:2147483647\r\n\r\n", false, 0},
        {"nothing at all", "", false, 0},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        // The pause gives the bytes a head start of 20 ms on the end of the connection.
        server.Send(c.bytes).Delay(20);
        // Close ends the stream in an orderly way, while Reset makes the client's socket fail;
        // both must give the same result.
        if (c.reset) server.Reset(); else server.Close();
        Connection conn(server);
        std::vector<char> buf(1024, 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), c.result) << c.name;
        // Far below the five and ten second time-outs, so a row that passes has not waited one
        // out.
        EXPECT_LT(SecondsSince(start), 2.0) << c.name;
    }
}

// The message is 5040 bytes against a buffer of 1024. It is still read to its last byte, since
// otherwise the next read would start in the middle of its body.
TEST(RecvMessage, OversizeMessageIsReadToItsEndAndDropped) {
    ScriptedServer server;
    const std::string big = ztest::HttpReply(std::string(5000, 'b'));
    const std::string next = ztest::HttpReply("next");
    server.Send(big + next);
    Connection conn(server);
    std::vector<char> buf(1024, 0);
    const Received rec = RecvMessageEx(conn.fd, buf.data(), buf.size());
    EXPECT_EQ(rec.result, 0);
    EXPECT_TRUE(rec.overflow);
    // The connection stays in step.
    EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(next.size()));
    // The buffer was not cleared after the dropped message, so only the length of the new one is
    // compared.
    EXPECT_EQ(std::string(buf.data(), next.size()), next);
}

TEST(RecvMessage, OverlongHeaderLineIsConsumedAndTheMessageDropped) {
    ScriptedServer server;
    const std::string next = ztest::HttpReply("ok");
    server.Send("HTTP/1.1 200 OK\r\nX-Junk:" + std::string(3000, 'j') + "\r\nContent-Length:2\r\n\r\nzz" + next);
    Connection conn(server);
    // Much larger than the whole message, so the overflow can only come from the 3009-byte header
    // line. The length line after it must still be obeyed, or "zz" would be left in front of the
    // next message.
    std::vector<char> buf(819200, 0);
    const Received rec = RecvMessageEx(conn.fd, buf.data(), buf.size());
    EXPECT_TRUE(rec.overflow);
    EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(next.size()));
}

TEST(RecvMessage, EndlessHeaderFailsAtTheHeaderBound) {
    ScriptedServer server;
    std::string lines;
    // 20000 lines of 17 bytes make 340000 bytes with no blank line to end the header. The server
    // then stays silent without closing, so a quick 0 shows that the amount read stopped it, not a
    // time-out.
    for (int i = 0; i < 20000; ++i) lines += "X-Line: endless\r\n";
    server.Send(lines);
    Connection conn(server);
    std::vector<char> buf(1024, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), 0);
    EXPECT_LT(SecondsSince(start), 3.0);
}

// The time-outs, in real time.
TEST(RecvMessageTimeouts, SilentAfterAHeaderLineGivesUpAfterTenSeconds) {
    ScriptedServer server;
    // The delay keeps the connection open and silent beyond the ten seconds. It is cut short when
    // the server is destroyed, so the test does not last the full twelve.
    server.Send("HTTP/1.1 200 OK\r\n").Delay(12000);
    Connection conn(server);
    char buf[1024] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecvMessage(conn.fd, buf, sizeof buf), 0);
    const double took = SecondsSince(start);
    EXPECT_GT(took, 9.5);
    EXPECT_LT(took, 11.5);
}

TEST(RecvMessageTimeouts, SlowLineIsAbandonedAfterFiveWholeSeconds) {
    ScriptedServer server;
    // One byte every two seconds never leaves a silence of ten seconds, so only the limit on the
    // whole line can end this read. The bytes at 0, 2 and 4 s are in time; those at 6 and 8 s are
    // not, and the upper bound of 9 s leaves room for both.
    server.Trickle("HTTP/1.1 200 OK\r\n\r\n", 2000, 1);
    Connection conn(server);
    char buf[1024] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecvMessage(conn.fd, buf, sizeof buf), 0);
    const double took = SecondsSince(start);
    EXPECT_GT(took, 5.0);
    EXPECT_LT(took, 9.0);
    // Only the bytes up to the late one were taken off the connection.
    EXPECT_EQ(buf[0], '\0');
}

TEST(RecvMessage, SplitArrivalReadsLikeWholeArrival) {
    // However the bytes are cut on the way, the same two messages come out, and nothing of
    // the second is taken with the first.
    const std::string first = "HTTP/1.1 200 OK\r\nCommand:Q\r\nContent-Length: 7\r\nSeq:20001\r\n\r\nbody-01";
    const std::string second = ztest::HttpReply("two");
    // The sizes run from single bytes, which split every CRLF, to both messages in one send. With
    // 64, the first piece stops 3 bytes short of the 67-byte first message, and the second piece
    // carries those 3 bytes together with the whole second message.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{17}, std::size_t{64},
                              first.size() + second.size()}) {
        ScriptedServer server;
        server.Trickle(first + second, 1, chunk);
        Connection conn(server);
        std::vector<char> buf(4096, 0);
        EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(first.size())) << chunk;
        EXPECT_EQ(std::string(buf.data()), first) << chunk;
        std::fill(buf.begin(), buf.end(), 0);
        EXPECT_EQ(RecvMessage(conn.fd, buf.data(), buf.size()), static_cast<int32_t>(second.size())) << chunk;
        EXPECT_EQ(std::string(buf.data()), second) << chunk;
    }
}

TEST(RecvMessageTimeouts, FirstLineCountsFromTheStartOfTheRead) {
    // The wait for a message's first byte is part of its first line's five seconds: a reply
    // that begins after more than five whole seconds fails at its first byte (which is
    // taken), unless that byte is LF; one that begins within them is read.
    struct Case {
        const char* name;
        int delayMs;
        std::string bytes;
        int32_t result;
        std::string stored;
    };
    const std::string reply = ztest::HttpReply("late");
    // A lone LF is a complete line of one byte, so the late line feed passes, the reply behind it
    // is read as usual, and the count is one higher.
    const Case cases[] = {
        {"late first byte", 6500, reply, 0, ""},
        {"late line feed", 6500, "\n" + reply, static_cast<int32_t>(reply.size() + 1), "\n" + reply},
        {"in time", 4200, reply, static_cast<int32_t>(reply.size()), reply},
    };
    struct Outcome {
        int32_t result = -1;
        double took = 0;
        std::string stored;
        std::string rest;
    };
    // Sized before any thread starts, so the elements never move and each reader writes only its
    // own.
    std::vector<Outcome> outcomes(std::size(cases));
    // Held by pointer, so a server stays where it is when the vector grows while earlier readers
    // are using theirs.
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    std::vector<std::thread> readers;
    // The rows run side by side, so the test takes about as long as its slowest row instead of the
    // 17.2 s that the delays add up to.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        servers.push_back(std::make_unique<ScriptedServer>());
        servers.back()->Delay(cases[i].delayMs).Send(cases[i].bytes);
        // The index and the server pointer are captured by value, because both change in the loop
        // while the thread runs.
        readers.emplace_back([&, i, server = servers.back().get()] {
            Connection conn(*server);
            std::vector<char> buf(1024, 0);
            const auto start = std::chrono::steady_clock::now();
            outcomes[i].result = RecvMessage(conn.fd, buf.data(), buf.size());
            outcomes[i].took = SecondsSince(start);
            outcomes[i].stored = buf.data();
            // What the read left on the connection.
            std::vector<char> rest(1024, 0);
            // Waits up to half a second for leftovers. One byte of the buffer is kept back, so the
            // text stays terminated.
            if (zplat::WaitReadable(conn.fd, 500) > 0)
                zplat::SocketRecv(conn.fd, rest.data(), rest.size() - 1, false, true);
            outcomes[i].rest = rest.data();
        });
    }
    // Joining comes before the checks: it makes the readers' results visible here and ends their
    // use of the servers.
    for (auto& t : readers) t.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(outcomes[i].result, c.result) << c.name;
        EXPECT_LT(outcomes[i].took, c.delayMs / 1000.0 + 1.0) << c.name;
        EXPECT_EQ(outcomes[i].stored, c.stored) << c.name;
        // A failed read has taken exactly one byte, so the reply is left without its "H"; a good
        // read leaves nothing.
        EXPECT_EQ(outcomes[i].rest, c.result > 0 ? "" : c.bytes.substr(1)) << c.name;
    }
}

// The count includes the LF, and a CR before it is kept as part of the line. Both lines are sent
// at once, so the second call also shows that the first stopped at its LF.
TEST(RecvLine, LinesEndAtLineFeedAlone) {
    ScriptedServer server;
    server.Send("abc\ndef\r\n");
    Connection conn(server);
    char line[kLineBufferSize] = {};
    EXPECT_EQ(RecvLine(conn.fd, line), 4);
    EXPECT_STREQ(line, "abc\n");
    EXPECT_EQ(RecvLine(conn.fd, line), 5);
    EXPECT_STREQ(line, "def\r\n");
}

}  // namespace
}  // namespace zave

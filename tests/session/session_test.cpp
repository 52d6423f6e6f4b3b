#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport.h"
#include "support/scripted_server.h"
#include "support/session_fixture.h"
#include "support/watchdog.h"
#include "support/wire.h"
#include "zave/session.h"
#include "zplat/sockets.h"
#include "zplat/system.h"

namespace {

using ztest::HttpReply;
using ztest::LoopbackSession;
using ztest::ScriptedServer;
using ztest::TraceCapture;

const char* const kLoginRequest = "GET /AdminLogin?User=admin&Password=secret HTTP/1.0\r\nSeq:20001\r\n\r\n";
const char* const kKeepAlive = "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n";
// The room of QN_ZAVE_QueryServiceVersion's reply, which a caller's buffer must have.
constexpr std::size_t kServiceVersionRoom = 819200;

// The count includes the "." and ".." entries and the descriptor that opendir itself holds, so
// only the difference between two calls means anything.
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

using ztest::SecondsSince;

// The server has to be started before its port is read, and the script has to be queued by the
// caller before this call, which returns only once the login has succeeded or failed.
ZaveHandle Login(ScriptedServer& server, char* reply, const char* user = "admin", const char* password = "secret") {
    server.Start();
    const int32_t port = server.Port();
    return QN_ZAVE_Login("127.0.0.1", &port, user, password, reply);
}

TEST(Login, ExchangeAndReplyCopy) {
    ScriptedServer server;
    const std::string body = "<response><result code=\"7\"/></response>";
    server.ExpectRequest().Reply(body);
    char reply[1024];
    // The fill value marks bytes that the login did not touch, which is how the end of the copy is
    // found below.
    std::memset(reply, 0x55, sizeof reply);
    ZaveHandle h = Login(server, reply);
    ASSERT_NE(h, nullptr);  // a failure code in the reply still gives a session
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], kLoginRequest);
    // The body, then zero bytes up to the length of the whole reply, and nothing beyond.
    const std::size_t whole = HttpReply(body).size();
    EXPECT_EQ(std::string(reply), body);
    for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(reply[i], 0) << i;
    // The copy covers as many bytes as the whole message, header included, though only the body
    // shows as text. A caller's buffer therefore has to hold header and body together, not just
    // the body.
    EXPECT_EQ(static_cast<unsigned char>(reply[whole]), 0x55);
    EXPECT_EQ(QN_ZAVE_Logout(h), 1);
}

// Adding 0x10000 sets a bit above the low sixteen, so the connection still goes to the server's
// real port.
TEST(Login, OnlyTheLowSixteenBitsOfThePortCount) {
    ScriptedServer server;
    server.ExpectRequest().Reply("ok");
    server.Start();
    const int32_t port = server.Port() + 0x10000;
    char reply[1024] = {};
    ZaveHandle h = QN_ZAVE_Login("127.0.0.1", &port, "admin", "secret", reply);
    ASSERT_NE(h, nullptr);
    QN_ZAVE_Logout(h);
}

// A console's sink that removes itself on its first text: the login goes on and returns, and
// the sink gets that one text and no other (the keepalive's trace goes to the system log).
TEST(Login, ASinkThatRemovesItselfOnItsFirstTextLetsTheLoginReturn) {
    ScriptedServer server;
    server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
    server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
    static std::vector<std::string> texts;
    texts.clear();
    zplat_SetDebugSink(
        [](const char* text, void*) {
            texts.emplace_back(text);
            zplat_SetDebugSink(nullptr, nullptr);
        },
        nullptr);
    ZaveHandle h = nullptr;
    char reply[1024] = {};
    ztest::EndsWithin(std::chrono::seconds(8), "a login whose sink removes itself", [&] {
        h = Login(server, reply);
        if (h != nullptr) {
            EXPECT_EQ(QN_ZAVE_KeepAlive(h), 1);
        }
    });
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{std::string(kLoginRequest).replace(36, 6, "") + "\n"}));
    EXPECT_EQ(QN_ZAVE_Logout(h), 1);
}

// The passwords hold blanks and "&", which also serve as separators in the request, so masking
// that stopped at the first of them would leave a remainder in the trace.
TEST(Login, PasswordNeverReachesTheTrace) {
    const char* passwords[] = {"secret", "with blank", "a&b=c", "tr&ail "};
    for (const char* pw : passwords) {
        // Created before the login so that it is already capturing when the request is traced.
        TraceCapture trace;
        ScriptedServer server;
        server.ExpectRequest().Reply("ok");
        char reply[1024] = {};
        ZaveHandle h = Login(server, reply, "admin", pw);
        ASSERT_NE(h, nullptr) << pw;
        EXPECT_EQ(server.Requests()[0],
                  std::string("GET /AdminLogin?User=admin&Password=") + pw + " HTTP/1.0\r\nSeq:20001\r\n\r\n");
        // The same text is expected for all four passwords, so not even the length can be read
        // from it. The last line feed ends the trace entry and is not part of the message.
        EXPECT_EQ(trace.All(), "GET /AdminLogin?User=admin&Password= HTTP/1.0\r\nSeq:20001\r\n\r\n\n") << pw;
        QN_ZAVE_Logout(h);
    }
}

// Each case must fail before a connection is made. In the first, "User=" with 100 characters and
// "&Password=" with 13 come to 128, which is 129 with the NUL.
TEST(Login, RefusedBeforeSending) {
    char reply[1024] = {};
    const std::string longUser(100, 'u');
    struct {
        const char* name;
        const char* host;
        const char* user;
        const char* password;
        char* reply;
    } cases[] = {
        {"credentials over the parameter buffer", "127.0.0.1", longUser.c_str(), "0123456789abc", reply},
        {"null user", "127.0.0.1", nullptr, "pw", reply},
        {"null password", "127.0.0.1", "u", nullptr, reply},
        {"null reply buffer", "127.0.0.1", "u", "pw", nullptr},
        {"null host", nullptr, "u", "pw", reply},
        {"user with CR LF", "127.0.0.1", "u\r\nX: 1", "pw", reply},
    };
    // Taken before the loop and compared after it, when each case's server has already been
    // destroyed, so a descriptor left over belongs to a refused login.
    const int before = OpenDescriptors();
    for (const auto& c : cases) {
        ScriptedServer server;
        server.Start();
        const int32_t port = server.Port();
        EXPECT_EQ(QN_ZAVE_Login(c.host, &port, c.user, c.password, c.reply), nullptr) << c.name;
        // Gives a connection made by mistake time to reach the server; without the wait, Accepted
        // could still be false when it is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(server.Accepted()) << c.name;
    }
    EXPECT_EQ(QN_ZAVE_Login("127.0.0.1", nullptr, "u", "p", reply), nullptr);
    EXPECT_EQ(OpenDescriptors(), before);
}

// Each case has its own block so that the server's sockets are closed again before the final
// count.
TEST(Login, FailuresLeaveNoSocket) {
    const int before = OpenDescriptors();
    {
        ScriptedServer server;  // reply over the 1,024-byte buffer: read to its end, dropped
        server.ExpectRequest().Reply(std::string(2000, 'r'));
        char reply[1024] = {};
        EXPECT_EQ(Login(server, reply), nullptr);
    }
    {
        ScriptedServer server;  // closes instead of answering
        server.ExpectRequest().Close();
        char reply[1024] = {};
        EXPECT_EQ(Login(server, reply), nullptr);
    }
    {
        ScriptedServer server;  // garbage without an end of header, then a close
        server.ExpectRequest().Send("garbage\n\n\n").Close();
        char reply[1024] = {};
        EXPECT_EQ(Login(server, reply), nullptr);
    }
    {
        char reply[1024] = {};
        const int32_t port = 1;  // nothing listens there: refused at once
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QN_ZAVE_Login("127.0.0.1", &port, "u", "p", reply), nullptr);
        EXPECT_LT(SecondsSince(start), 3.5);
    }
    {
        char reply[1024] = {};
        const int32_t port = 80;
        // The "invalid" top-level domain is reserved and never resolves, so this case fails at the
        // name lookup and not at the connection.
        EXPECT_EQ(QN_ZAVE_Login("host.name.that.does.not.resolve.invalid", &port, "u", "p", reply), nullptr);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // Failed logins must also give back their use of the socket layer, which the descriptor count
    // alone would not show.
    EXPECT_EQ(zplat::SocketUsers(), 0);
}

TEST(LoginTimeouts, SilentServerGivesNullAfterTenSeconds) {
    const int before = OpenDescriptors();
    {
        ScriptedServer server;
        // The silence lasts 12 seconds, longer than the 10 the client waits, so it is the client's
        // timeout that ends the call and not something the server does.
        server.ExpectRequest().Delay(12000);
        char reply[1024] = {};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Login(server, reply), nullptr);
        const double took = SecondsSince(start);
        EXPECT_GT(took, 9.5);
        EXPECT_LT(took, 11.5);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// The reply carries code 9 and the call still gives 1: a keep-alive asks only whether a whole
// reply came, not what it says.
TEST(KeepAlive, SendsTheHeartAndAcceptsAnyWholeReply) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.ExpectRequest().Reply("<response><result code=\"9\"/></response>");
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 1);
    EXPECT_EQ(s.LastRequest(), kKeepAlive);
    EXPECT_EQ(std::string(kKeepAlive).size(), 46u);

    // A reply over the 128-byte buffer fails, but is read to its end: the next call works.
    s.server.ExpectRequest().Reply(std::string(200, 'x'));
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 0);
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 1);

    s.server.ExpectRequest().Close();
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 0);
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 0);  // closed: nothing more comes
}

TEST(ServiceVersion, RequestAndReplyCopy) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string body = "<Version>3.2</Version>";
    s.server.ExpectRequest().Reply(body);
    std::vector<char> reply(kServiceVersionRoom, 0x55);
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, "", reply.data()), 1);
    EXPECT_EQ(s.LastRequest(), "GET /QueryServiceVesion?User= HTTP/1.0\r\nSeq:20001\r\n\r\n");
    EXPECT_EQ(std::string(reply.data()), body);
    EXPECT_EQ(reply[HttpReply(body).size() - 1], 0);

    // The request must fit its 256-byte buffer: 202 characters of user fit, 203 do not.
    s.server.ExpectRequest().Reply("v");
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, std::string(202, 'u').c_str(), reply.data()), 1);
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, std::string(203, 'u').c_str(), reply.data()), 0);
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, nullptr, reply.data()), 0);
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, "u", nullptr), 0);
    EXPECT_EQ(s.Requests().size(), 2u);

    // A long reply comes whole, beyond the parse window.
    const std::string big(500000, 'v');
    std::vector<char> bigReply(kServiceVersionRoom, 0x55);
    s.server.ExpectRequest().Reply(big);
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, "u", bigReply.data()), 1);
    EXPECT_EQ(std::strlen(bigReply.data()), big.size());
}

TEST(Drain, DiscardsWhatIsWaitingBeforeTheRequest) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // Two stray messages and an oversize one arrive before the export is called.
    s.server.Send(HttpReply("stray1") + HttpReply("stray2") + HttpReply(std::string(900000, 'z')));
    ASSERT_TRUE(s.server.WaitScriptDone());
    // A finished script means only that the server has sent its bytes. The pause lets them arrive,
    // so that the drain at the start of the export meets them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 1);
    EXPECT_EQ(s.LastRequest(), kKeepAlive);
}

// In turn: text without a proper header, a negative length, a huge length with no body behind it,
// and bare line ends. None of them may hold up the keep-alive or be taken for its reply.
TEST(Drain, HostileBytesDoNotBreakTheNextExport) {
    const std::string hostile[] = {
        "garbage lines\nwithout a proper end\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length:-12\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length:999999999\r\n\r\n",
        "\r\n\r\n\r\n",
    };
    for (const auto& bytes : hostile) {
        // A new session for each input keeps the remains of one from affecting the next.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.Send(bytes);
        ASSERT_TRUE(s.server.WaitScriptDone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.server.ExpectRequest().Reply("ok");
        EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 1) << bytes;
    }
}

TEST(Drain, GoesOnPastAMessageWithAnUnusableLength) {
    // A header whose length is negative or over the limit is read, and the drain looks at
    // what follows it: a stray message behind it must never pass for the next reply.
    for (const char* length : {"-5", "67108865"}) {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.Send(std::string("HTTP/1.1 200 OK\r\nContent-Length:") + length + "\r\n\r\n" + HttpReply("STALE"));
        ASSERT_TRUE(s.server.WaitScriptDone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.server.ExpectRequest().Reply("real");
        std::vector<char> reply(kServiceVersionRoom, 0x55);
        EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, "u", reply.data()), 1) << length;
        EXPECT_STREQ(reply.data(), "real") << length;
    }
}

TEST(Drain, GoesOnPastAHeaderOverTheLimit) {
    // A header of more than 64 KiB fails its read once that much of it has been taken; the
    // drain goes on with what follows (the rest of it, and a stray message behind it), so
    // that neither passes for the next reply.
    std::string manyLines = "HTTP/1.1 200 OK\r\n";
    while (manyLines.size() <= zave::kMaxHeaderBytes + 4096) manyLines += "X-Pad:" + std::string(40, 'p') + "\r\n";
    const std::string strays[] = {
        "HTTP/1.1 200 OK\r\nX-Pad:" + std::string(zave::kMaxHeaderBytes + 4096, 'p') + "\r\n\r\n",
        manyLines + "\r\n",
    };
    for (const std::string& stray : strays) {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.Send(stray + HttpReply("STALE"));
        ASSERT_TRUE(s.server.WaitScriptDone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.server.ExpectRequest().Reply("real");
        std::vector<char> reply(kServiceVersionRoom, 0x55);
        EXPECT_EQ(QN_ZAVE_QueryServiceVersion(s.handle, "u", reply.data()), 1) << stray.size();
        EXPECT_STREQ(reply.data(), "real") << stray.size();
    }
}

// The call drains first and then waits, so a message that came earlier never satisfies it.
TEST(ReceiveRequ, WaitsForTheNextMessage) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // One message is already waiting: the drain discards it; the next one is the one that counts.
    s.server.Send("GET /Stale? HTTP/1.0\r\nSeq:1\r\n\r\n");
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The delay places this message after the drain; sent at once, it could be discarded together
    // with the first one.
    s.server.Delay(200).Send("GET /Notify?" + std::string(600, 'n') + " HTTP/1.0\r\nSeq:2\r\n\r\n");
    EXPECT_EQ(QN_ZAVE_ReceiveRequ(s.handle), 1);  // over 512 bytes: still the message that came
    s.server.ExpectRequest().Reply("ok");
    // Shows that the long message was read to its end, leaving the connection usable for an
    // ordinary exchange.
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 1);
}

// Nothing is queued for the server, so the call can end only by its own timeout. The bounds leave
// some slack on both sides of 10 seconds.
TEST(ReceiveRequTimeouts, NothingArrivesWithinTenSeconds) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QN_ZAVE_ReceiveRequ(s.handle), 0);
    const double took = SecondsSince(start);
    EXPECT_GT(took, 9.5);
    EXPECT_LT(took, 11.5);
}

TEST(Logout, ClosedConnectionAndOtherSessions) {
    auto first = std::make_unique<LoopbackSession>();
    auto second = std::make_unique<LoopbackSession>();
    ASSERT_NE(first->handle, nullptr);
    ASSERT_NE(second->handle, nullptr);
    // At logout the peer has closed and a reply still lies unread; neither may turn the result
    // into a failure.
    first->server.Send(HttpReply("waiting")).Close();
    ASSERT_TRUE(first->server.WaitScriptDone());
    EXPECT_EQ(QN_ZAVE_Logout(first->handle), 1);
    // The logout has ended this handle, so the fixture must not be left holding it when it is
    // destroyed.
    first->handle = nullptr;
    // The other session goes on working after the first logout.
    second->server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_KeepAlive(second->handle), 1);
    // Both sessions have to be gone before the count is read, because each live session still uses
    // the socket layer.
    second.reset();
    first.reset();
    EXPECT_EQ(zplat::SocketUsers(), 0);
}

TEST(Handles, NullHandleGivesTheFailureResult) {
    std::vector<char> reply(kServiceVersionRoom);
    EXPECT_EQ(QN_ZAVE_KeepAlive(nullptr), 0);
    EXPECT_EQ(QN_ZAVE_ReceiveRequ(nullptr), 0);
    EXPECT_EQ(QN_ZAVE_QueryServiceVersion(nullptr, "u", reply.data()), 0);
    EXPECT_EQ(QN_ZAVE_Logout(nullptr), 1);
}

// On POSIX systems a write to a reset connection raises SIGPIPE, which ends the process by
// default. That the test goes on to its checks is therefore part of what is tested, and the second
// call writes once more after the error is known.
TEST(SendAll, ResetConnectionSendsShortAndDoesNotKillTheProcess) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.Reset();
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 0);
    EXPECT_EQ(QN_ZAVE_KeepAlive(s.handle), 0);
}

}  // namespace

// The routes of MDUs and MSUs through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "servers_test_support.h"
#include "support/request_table.h"
#include "support/session_fixture.h"
#include "zave/servers.h"

namespace {

using stest::Call;
using stest::Coded;
using stest::Get;
using stest::Post;
using ztest::HttpReply;
using ztest::LoopbackSession;

// The room of QN_ZAVE_QuerRouteInfo's reply, which the caller's buffer must have.
constexpr std::size_t kRouteReplyRoom = 12288;

using RouteCall = int32_t (*)(ZaveHandle, RouteKind, const char*, const char*, const char*);

// Output for the query calls in this file's tests that do not bring their own buffer. At 16,384
// bytes it exceeds the 12,288-byte limit of a query reply, so a whole reply copied into it stays
// inside. Its content survives from test to test, so a test that checks for "nothing written" has
// to fill it first.
char g_out[16384];

// Kind 1 selects the MDU action and parameter names, kind 2 the MSU ones. Add and modify go out as
// POST, delete and query as GET, and the parameter order is fixed: ID, server address, CMU
// address.
TEST(RouteRequests, ExactBytes) {
    struct Row {
        const char* name;
        Call call;
        std::string request;
    };
    const Row rows[] = {
        {"MDU add", [](ZaveHandle h) { return QN_ZAVE_AddRouteInfo(h, 1, "u1", "10.0.0.1", "10.0.0.9"); },
         Post("AddMDURoute", "MDUID=u1&MDUIP=10.0.0.1&CMUIP=10.0.0.9")},
        {"MSU add", [](ZaveHandle h) { return QN_ZAVE_AddRouteInfo(h, 2, "m1", "10.0.0.2", "10.0.0.9"); },
         Post("AddMSURoute", "MSUID=m1&MSUIP=10.0.0.2&CMUIP=10.0.0.9")},
        {"MDU modify", [](ZaveHandle h) { return QN_ZAVE_PropRouteInfo(h, 1, "u1", "a", "b"); },
         Post("EditMDURoute", "MDUID=u1&MDUIP=a&CMUIP=b")},
        {"MSU modify", [](ZaveHandle h) { return QN_ZAVE_PropRouteInfo(h, 2, "m1", "a", "b"); },
         Post("EditMSURoute", "MSUID=m1&MSUIP=a&CMUIP=b")},
        {"MDU delete", [](ZaveHandle h) { return QN_ZAVE_DeleRouteInfo(h, 1, "u1", "a", "b"); },
         Get("DeleteMDURoute", "MDUID=u1&MDUIP=a&CMUIP=b")},
        {"MSU delete", [](ZaveHandle h) { return QN_ZAVE_DeleRouteInfo(h, 2, "m1", "10.1.1.1", "10.2.2.2"); },
         Get("DeleteMSURoute", "MSUID=m1&MSUIP=10.1.1.1&CMUIP=10.2.2.2")},
        {"MDU query", [](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, 1, "u1", g_out); },
         Get("QueryMDURoute", "MDUID=u1")},
        {"MSU query", [](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, 2, "m1", g_out); },
         Get("QueryMSURoute", "MSUID=m1")},
        {"query sends NULL like any ID", [](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, 2, "NULL", g_out); },
         Get("QueryMSURoute", "MSUID=NULL")},
        {"NULL texts are sent", [](ZaveHandle h) { return QN_ZAVE_AddRouteInfo(h, 1, "NULL", "NULL", "NULL"); },
         Post("AddMDURoute", "MDUID=NULL&MDUIP=NULL&CMUIP=NULL")},
        {"values unescaped, no address check",
         [](ZaveHandle h) { return QN_ZAVE_DeleRouteInfo(h, 2, "a&b=c", "not an address", "x y"); },
         Get("DeleteMSURoute", "MSUID=a&b=c&MSUIP=not an address&CMUIP=x y")},
    };
    ztest::ExpectRequests(rows, Coded("0"));
}

// Runs 3 operations with 2 kinds and 12 replies, 72 exchanges on one session, so a reply left half
// read by one call would also upset the calls after it.
TEST(RouteCodes, EachCodeMapsByItsTable) {
    struct Op {
        const char* name;
        RouteCall call;
        // The result expected for code 3: add and modify hand the 3 to the caller, while delete
        // turns it into the plain failure 0.
        int32_t onThree;
    };
    const Op ops[] = {
        {"AddRouteInfo", QN_ZAVE_AddRouteInfo, 3},
        {"PropRouteInfo", QN_ZAVE_PropRouteInfo, 3},
        {"DeleRouteInfo", QN_ZAVE_DeleRouteInfo, 0},
    };
    struct Reply {
        std::string body;
        int32_t code;  // 0 or 3 when the code is that; -1 for any other
    };
    // The code is compared as text, not as a number: "00" and " 0" are no success although both
    // would parse to 0, and "33" is not taken for 3 by its first character. A reply with no code,
    // no result element or no XML ends like an unknown code.
    const Reply replies[] = {
        {Coded("0"), 0},
        {Coded("3"), 3},
        {Coded("7"), -1},
        {Coded("8"), -1},
        {Coded("33"), -1},
        {Coded("00"), -1},
        {Coded(" 0"), -1},
        {Coded(""), -1},
        {"<response><result>x</result></response>", -1},         // no code
        {"<response><other code=\"0\"/></response>", -1},        // no result
        {"<a><result code=\"3\"/><result code=\"0\"/></a>", 3},  // the first result anywhere
        {"not XML at all", -1},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : ops) {
        for (int32_t kind : {1, 2}) {
            for (const Reply& reply : replies) {
                // The answer is scripted before the call because the call does not return until it
                // has its reply or has failed.
                s.server.ExpectRequest().Reply(reply.body);
                // Code 0 gives 1, code 3 gives the operation's own value, and the rest give 0. For
                // a reply with code 3 that makes 3 for AddRouteInfo but 0 for DeleRouteInfo.
                const int32_t expected = reply.code == 0 ? 1 : reply.code == 3 ? op.onThree : 0;
                EXPECT_EQ(op.call(s.handle, kind, "id", "ip", "cmu"), expected)
                    << op.name << " kind " << kind << " / " << reply.body;
            }
        }
    }
}

// Collects the refused argument sets as rows, runs them on one logged-in session and then checks
// once that the server got nothing. A new guard needs only a row here, provided that its expected
// result is 0.
TEST(RouteGuards, RefusedWithNothingSent) {
    const std::string longId(490, 'x');  // "MDUID=" + 490 + "&MDUIP=a&CMUIP=b" = 512 bytes
    // "MDUID=" or "MSUID=" is 6 bytes, and 6 + 506 = 512 leaves no room for the NUL. The longest
    // ID that passes has 505 bytes.
    const std::string longQueryId(506, 'x');
    struct Row {
        const char* name;
        Call call;
    };
    std::vector<Row> rows;
    for (RouteCall op : {QN_ZAVE_AddRouteInfo, QN_ZAVE_PropRouteInfo, QN_ZAVE_DeleRouteInfo}) {
        // 0x101 has the low byte 1, so a kind narrowed to one byte would pass as an MDU. The row
        // holds the check to the full 32-bit value.
        for (int32_t kind : {0, 3, -1, 0x101})
            rows.push_back({"kind", [=](ZaveHandle h) { return op(h, kind, "i", "a", "c"); }});
        for (int32_t kind : {1, 2}) {
            // The rows run after these loops have ended, so op and kind must be captured by value;
            // a reference to either would dangle by then.
            rows.push_back({"null ID", [=](ZaveHandle h) { return op(h, kind, nullptr, "a", "c"); }});
            rows.push_back({"empty ID", [=](ZaveHandle h) { return op(h, kind, "", "a", "c"); }});
            rows.push_back({"null address", [=](ZaveHandle h) { return op(h, kind, "i", nullptr, "c"); }});
            rows.push_back({"empty address", [=](ZaveHandle h) { return op(h, kind, "i", "", "c"); }});
            rows.push_back({"null CMU address", [=](ZaveHandle h) { return op(h, kind, "i", "a", nullptr); }});
            rows.push_back({"empty CMU address", [=](ZaveHandle h) { return op(h, kind, "i", "a", ""); }});
            // longId is the one capture by reference, which spares a 490-byte copy in each row. It
            // is valid because longId is declared before rows and outlives them.
            rows.push_back({"long ID", [=, &longId](ZaveHandle h) { return op(h, kind, longId.c_str(), "a", "b"); }});
        }
    }
    for (int32_t kind : {1, 2}) {
        // Only delete has this row among the three changing calls: its parameters stand in the
        // request line, which the CR LF would cut in two.
        rows.push_back(
            {"delete, CR LF", [=](ZaveHandle h) { return QN_ZAVE_DeleRouteInfo(h, kind, "i", "a\r\nX", "c"); }});
        rows.push_back(
            {"query, null ID", [=](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, kind, nullptr, g_out); }});
        rows.push_back({"query, empty ID", [=](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, kind, "", g_out); }});
        rows.push_back({"query, null out", [=](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, kind, "i", nullptr); }});
        // A single LF is enough for a refusal; it need not come as a CR LF pair.
        rows.push_back({"query, LF", [=](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, kind, "i\n", g_out); }});
        rows.push_back({"query, long ID", [=, &longQueryId](ZaveHandle h) {
                            return QN_ZAVE_QuerRouteInfo(h, kind, longQueryId.c_str(), g_out);
                        }});
    }
    for (int32_t kind : {0, 3})
        rows.push_back({"query, kind", [=](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, kind, "i", g_out); }});

    // The pattern must be in place before the rows run, since the check after the loop compares
    // the same 64 bytes to see that no refused query wrote to the buffer.
    std::memset(g_out, 0x55, 64);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) EXPECT_EQ(row.call(s.handle), 0) << row.name;
    // One check serves all the rows: a request sent by any of them would leave text here. It does
    // not tell which row sent it.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char>(g_out[i]), 0x55) << i;

    // The null handle is tried apart from the rows, because the loop passes the session's handle
    // to each row.
    EXPECT_EQ(QN_ZAVE_AddRouteInfo(nullptr, 1, "i", "a", "c"), 0);
    EXPECT_EQ(QN_ZAVE_PropRouteInfo(nullptr, 1, "i", "a", "c"), 0);
    EXPECT_EQ(QN_ZAVE_DeleRouteInfo(nullptr, 1, "i", "a", "c"), 0);
    EXPECT_EQ(QN_ZAVE_QuerRouteInfo(nullptr, 1, "i", g_out), 0);
}

// The parameter text with its NUL must fit 512 bytes; the CR LF rule holds for GET only, a
// POST carries its parameters as the body.
TEST(RouteGuards, LimitsAndPostBodies) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string fits(489, 'x');  // "MDUID=" + 489 + "&MDUIP=a&CMUIP=b" = 511
    s.server.ExpectRequest().Reply(Coded("0"));
    // One byte more in the ID is the "long ID" row of the guards, so the two tests together pin
    // the limit from both sides.
    EXPECT_EQ(QN_ZAVE_DeleRouteInfo(s.handle, 1, fits.c_str(), "a", "b"), 1);
    EXPECT_EQ(s.LastRequest(), Get("DeleteMDURoute", "MDUID=" + fits + "&MDUIP=a&CMUIP=b"));
    // "MSUID=" + 505 = 511 bytes, which with the NUL fills the 512 exactly.
    const std::string queryFits(505, 'q');
    s.server.ExpectRequest().Reply(Coded("0"));
    EXPECT_EQ(QN_ZAVE_QuerRouteInfo(s.handle, 2, queryFits.c_str(), g_out), 1);
    EXPECT_EQ(s.LastRequest(), Get("QueryMSURoute", "MSUID=" + queryFits));
    s.server.ExpectRequest().Reply(Coded("0"));
    // The same CR LF that makes a delete fail is accepted here and arrives in the body unchanged,
    // neither escaped nor removed.
    EXPECT_EQ(QN_ZAVE_AddRouteInfo(s.handle, 2, "m\r\n1", "a", "b"), 1);
    EXPECT_EQ(s.LastRequest(), Post("AddMSURoute", "MSUID=m\r\n1&MSUIP=a&CMUIP=b"));
}

// The query hands any whole reply over: the body, then zero bytes up to the whole length.
TEST(RouteQuery, ReplyCopiedWhole) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::string failing = Coded("7");
    const std::string body200 = std::string(200, 'b');
    for (const std::string& body : {failing, body200}) {
        const std::size_t whole = HttpReply(body).size();
        std::vector<char> out(kRouteReplyRoom, 0x55);
        s.server.ExpectRequest().Reply(body);
        EXPECT_EQ(QN_ZAVE_QuerRouteInfo(s.handle, 1, "u1", out.data()), 1);
        EXPECT_EQ(std::string(out.data()), body);
        for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(out[i], 0) << i;
        EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55);
    }
    // A reply of 300 bytes with a 200-byte body: the 200 bytes and 100 zero bytes.
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Length:200\r\nX-Pad:" + std::string(100 - 47, 'p') + "\r\n\r\n";
    ASSERT_EQ(header.size(), 100u);
    std::vector<char> out(kRouteReplyRoom, 0x55);
    s.server.ExpectRequest().Send(header + body200);
    EXPECT_EQ(QN_ZAVE_QuerRouteInfo(s.handle, 2, "m1", out.data()), 1);
    EXPECT_EQ(std::string(out.data(), 200), body200);
    for (std::size_t i = 200; i < 300; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(out[300]), 0x55);
}

// A reply without a body gives zero bytes for its whole length.
TEST(RouteQuery, EmptyBodyCopiedAsZeros) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::size_t whole = HttpReply("").size();
    std::vector<char> out(kRouteReplyRoom, 0x55);
    s.server.ExpectRequest().Reply("");
    EXPECT_EQ(QN_ZAVE_QuerRouteInfo(s.handle, 1, "u1", out.data()), 1);
    for (std::size_t i = 0; i < whole; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55);
}

// The query's reply must fit 12,288 bytes, the others' 1,024: exactly that is read, one byte
// more is dropped (the output untouched) and the session stays in step.
TEST(RouteBuffers, ReplyLimits) {
    struct Row {
        const char* name;
        std::function<int32_t(ZaveHandle, char*)> call;
        // The largest whole reply in bytes, headers included, that the call still reads.
        std::size_t capacity;
    };
    const Row rows[] = {
        {"add", [](ZaveHandle h, char*) { return QN_ZAVE_AddRouteInfo(h, 1, "i", "a", "c"); }, 1024},
        {"modify", [](ZaveHandle h, char*) { return QN_ZAVE_PropRouteInfo(h, 2, "i", "a", "c"); }, 1024},
        {"delete", [](ZaveHandle h, char*) { return QN_ZAVE_DeleRouteInfo(h, 1, "i", "a", "c"); }, 1024},
        {"query", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerRouteInfo(h, 2, "i", out); }, 12288},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(12288 + 16);
    for (const Row& row : rows) {
        const std::string fits = stest::PaddedReply(Coded("0"), row.capacity);
        const std::string over = stest::PaddedReply(Coded("0"), row.capacity + 1);
        ASSERT_EQ(fits.size(), row.capacity);
        ASSERT_EQ(over.size(), row.capacity + 1);
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name;
        // The query has just filled the buffer from the fitting reply, so the pattern must be set
        // again before the oversized one. For the other three calls, which do not get the buffer,
        // the check of out[0] holds trivially.
        std::memset(out.data(), 0x55, out.size());
        s.server.ExpectRequest().Send(over);
        EXPECT_EQ(row.call(s.handle, out.data()), 0) << row.name;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x55) << row.name;
        // This third exchange shows that the oversized reply was consumed: bytes left of it on the
        // connection would be taken as the answer to this request.
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name << " after the dropped reply";
    }
}

TEST(RouteFailures, NoReply) {
    const Call calls[] = {
        [](ZaveHandle h) { return QN_ZAVE_AddRouteInfo(h, 1, "i", "a", "c"); },
        [](ZaveHandle h) { return QN_ZAVE_PropRouteInfo(h, 2, "i", "a", "c"); },
        [](ZaveHandle h) { return QN_ZAVE_DeleRouteInfo(h, 2, "i", "a", "c"); },
        [](ZaveHandle h) { return QN_ZAVE_QuerRouteInfo(h, 1, "i", g_out); },
    };
    std::memset(g_out, 0x55, 64);
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // The server closes the connection in each round, so each call needs a session of its own.
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
        // Exactly one request means that the call gives up when the connection closes and does not
        // send again.
        EXPECT_EQ(s.Requests().size(), 1u) << "call " << i;
    }
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char>(g_out[i]), 0x55) << i;
}

// Add, modify and delete read XML and rely on COM of the thread; the query reads none.
TEST(RouteCom, CodedResultsNeedComOnTheThread) {
    std::vector<int32_t> results;
    // COM is initialised per thread, so a fresh thread is needed to have one without it. The join
    // comes before results is read, which is why the vector needs no lock.
    std::thread([&] {
        LoopbackSession s(false);
        // Leaving early keeps results empty, and the comparison after the join then fails, so a
        // missing session cannot pass unnoticed.
        if (s.handle == nullptr) return;
        for (RouteCall op : {QN_ZAVE_AddRouteInfo, QN_ZAVE_PropRouteInfo, QN_ZAVE_DeleRouteInfo}) {
            s.server.ExpectRequest().Reply(Coded("0"));
            results.push_back(op(s.handle, 1, "i", "a", "c"));
        }
        s.server.ExpectRequest().Reply(Coded("0"));
        results.push_back(QN_ZAVE_QuerRouteInfo(s.handle, 1, "i", g_out));
    }).join();
    // The replies all carry code 0, which gives 1 where COM is present, so the three zeros come
    // from the missing COM alone.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 1}));
}

}  // namespace

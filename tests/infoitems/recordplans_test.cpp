// Recording plans through the exports, against the scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "infoitems_test_support.h"
#include "support/session_fixture.h"
#include "zave/infoitems.h"

namespace {

using namespace itest;
using ztest::HttpReply;
using ztest::LoopbackSession;

// Checks the recording-plan exports, which return 1 for success and 0 for failure instead of
// detailed error codes. A test scripts the server, calls the export with a marked ReplyBuffer,
// then compares the return value, the request bytes and how far the buffer was written. The
// upload, delete and query copy a reply out, the GU list is sent without waiting for one, and the
// two stubs send nothing. Several calls run on one connection, so replies that are too large or
// stale must be cleared before the next exchange.
const std::string kPlan = "<Plan GUID=\"g1\"><Week Day=\"1\" From=\"08:00\" To=\"18:00\"/></Plan>";

// A reply buffer that shows how far the library wrote.
struct ReplyBuffer {
    // The largest reply accepted is 409,600 bytes and the copy spans the reply's whole length, so
    // one more byte always leaves a '#' behind it.
    std::vector<char> bytes = std::vector<char>(409601, '#');
    char* data() { return bytes.data(); }
};

using ReplyCall = std::function<int32_t(ZaveHandle, char*)>;

TEST(RecordPlanRequests, ExactBytes) {
    struct Row {
        const char* name;
        ReplyCall call;
        std::string request;
    };
    // Both uploads travel in the form of an HTTP response. The empty one is written out in full,
    // so the form is also pinned without the helper. The two numbers at the end of the query, 5
    // and 6 in one row, do not appear in the request.
    const Row rows[] = {
        {"plan upload", [](ZaveHandle h, char* out) { return QN_ZAVE_AddRecordPlan(h, kPlan.c_str(), out); },
         ResponseForm("AddMsuStoreParm", kPlan)},
        {"empty plan upload", [](ZaveHandle h, char* out) { return QN_ZAVE_AddRecordPlan(h, "", out); },
         "HTTP/1.1 200 OK\r\nCommand:AddMsuStoreParm\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:0\r\n"
         "Seq:20002\r\n\r\n"},
        {"plan delete", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleRecordPlan(h, "g1", out); },
         Get("DeleMsuStoreParm", "GUID=g1")},
        {"plan delete, unescaped", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleRecordPlan(h, "a&b=c d", out); },
         Get("DeleMsuStoreParm", "GUID=a&b=c d")},
        {"plan query", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerRecordPlan(h, "g1", "d1", "m1", out, 5, 6); },
         Get("QueryMsuStoreParm", "GUID=g1&DomainID=d1&MSUID=m1")},
        {"plan query, empty texts", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerRecordPlan(h, "", "", "", out, 0, 0); },
         Get("QueryMsuStoreParm", "GUID=&DomainID=&MSUID=")},
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Row& row : rows) {
        ReplyBuffer out;
        s.server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request) << row.name;
    }
}

// The reply is not examined: any whole reply is copied (the body, then zeros up to the
// reply's whole length) and is a success; no whole reply is 0.
TEST(RecordPlanReplies, AnyWholeReplyIsCopied) {
    // The bodies are a failing code and plain text, and both count as success: the caller has to
    // examine the copied reply itself.
    const std::vector<std::pair<const char*, ReplyCall>> ops = {
        {"AddRecordPlan", [](ZaveHandle h, char* out) { return QN_ZAVE_AddRecordPlan(h, kPlan.c_str(), out); }},
        {"DeleRecordPlan", [](ZaveHandle h, char* out) { return QN_ZAVE_DeleRecordPlan(h, "g1", out); }},
        {"QuerRecordPlan", [](ZaveHandle h, char* out) { return QN_ZAVE_QuerRecordPlan(h, "g", "d", "m", out, 0, 0); }},
    };
    const std::string bodies[] = {"<response><result code=\"7\">failed</result></response>", "not XML"};
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& [name, call] : ops) {
        for (const std::string& body : bodies) {
            // The full reply is built here because the checks need its total length, header
            // included.
            const std::string reply = HttpReply(body);
            ReplyBuffer out;
            s.server.ExpectRequest().Send(reply);
            EXPECT_EQ(call(s.handle, out.data()), 1) << name << " / " << body;
            // For "not XML" the first 7 bytes are the body, the bytes from 7 up to reply.size()
            // are zero, and the byte at reply.size() still holds its '#'.
            EXPECT_EQ(std::string(out.data(), body.size()), body) << name;
            EXPECT_EQ(std::string(out.data() + body.size(), reply.size() - body.size()),
                      std::string(reply.size() - body.size(), '\0'))
                << name;
            EXPECT_EQ(out.bytes[reply.size()], '#') << name << ": nothing written past the reply's length";
        }
    }
    for (const auto& [name, call] : ops) {
        for (bool partial : {false, true}) {
            LoopbackSession closed;
            ASSERT_NE(closed.handle, nullptr);
            closed.server.ExpectRequest();
            // Announces 40 body bytes and sends 5, so the reply stays incomplete when the server
            // closes.
            if (partial) closed.server.Send("HTTP/1.1 200 OK\r\nContent-Length:40\r\n\r\nshort");
            closed.server.Close();
            ReplyBuffer out;
            EXPECT_EQ(call(closed.handle, out.data()), 0) << name;
            // A failed call leaves the caller's buffer as it was.
            EXPECT_EQ(out.bytes[0], '#') << name;
        }
        LoopbackSession reset;
        ASSERT_NE(reset.handle, nullptr);
        reset.server.Reset();
        ASSERT_TRUE(reset.server.WaitScriptDone());
        // Gives the reset time to reach the client, so that the call meets it while sending. The
        // return value is 0 for either kind of failure, so the result alone would not show the
        // difference.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ReplyBuffer out;
        EXPECT_EQ(call(reset.handle, out.data()), 0) << name << " / reset";
    }
}

// Each call has one faulty argument at least; a line break in a text is refused like a null
// pointer, and a lone line feed is enough.
TEST(RecordPlanGuards, NullInputsSendNothing) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    ReplyBuffer out;
    EXPECT_EQ(QN_ZAVE_AddRecordPlan(s.handle, nullptr, out.data()), 0);
    EXPECT_EQ(QN_ZAVE_AddRecordPlan(s.handle, kPlan.c_str(), nullptr), 0);
    EXPECT_EQ(QN_ZAVE_AddRecPlanGuidList(s.handle, nullptr, 0), 0);
    EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, nullptr, out.data()), 0);
    EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, "g1", nullptr), 0);
    EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, "g\r\n1", out.data()), 0);
    EXPECT_EQ(QN_ZAVE_QuerRecordPlan(s.handle, nullptr, "d", "m", out.data(), 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerRecordPlan(s.handle, "g", nullptr, "m", out.data(), 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerRecordPlan(s.handle, "g", "d", nullptr, out.data(), 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerRecordPlan(s.handle, "g", "d", "m", nullptr, 0, 0), 0);
    EXPECT_EQ(QN_ZAVE_QuerRecordPlan(s.handle, "g", "d\n", "m", out.data(), 0, 0), 0);
    // The unary plus turns each lambda into a plain function pointer. Without it the four closures
    // would have different types and the braced list could not be deduced.
    for (auto call : {+[](ZaveHandle h) { return QN_ZAVE_AddRecordPlan(h, "x", nullptr); },
                      +[](ZaveHandle h) { return QN_ZAVE_AddRecPlanGuidList(h, "x", 0); },
                      +[](ZaveHandle h) { return QN_ZAVE_PropRecordPlan(h, 0, 0); },
                      +[](ZaveHandle h) { return QN_ZAVE_QuerNextRecordPlan(h, 0, 0, 0, 0); }})
        EXPECT_EQ(call(nullptr), 0);
    // One check covers all the calls above, and the next line shows that none of them wrote to the
    // shared buffer.
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    EXPECT_EQ(out.bytes[0], '#');
}

// The parameter text holds at most 511 characters; the delete's reply must fit 1,024 bytes,
// the upload's message and reply and the query's reply 409,600 bytes.
TEST(RecordPlanLimits, BuffersAreLimits) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    ReplyBuffer out;
    const std::string guid(507, 'g');  // "GUID=" and 507 characters: 512 with the NUL
    EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, guid.c_str(), out.data()), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
    s.server.ExpectRequest().Reply("ok");
    // Dropping one character leaves 5 + 506 = 511, the longest parameter text that goes out.
    EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, guid.substr(1).c_str(), out.data()), 1);
    EXPECT_EQ(s.LastRequest(), Get("DeleMsuStoreParm", "GUID=" + guid.substr(1)));

    struct Row {
        const char* name;
        ReplyCall call;
        std::size_t limit;
    };
    const Row rows[] = {
        {"delete", [](ZaveHandle h, char* o) { return QN_ZAVE_DeleRecordPlan(h, "g1", o); }, 1024},
        {"query", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerRecordPlan(h, "g", "d", "m", o, 0, 0); }, 409600},
        {"upload", [](ZaveHandle h, char* o) { return QN_ZAVE_AddRecordPlan(h, kPlan.c_str(), o); }, 409600},
    };
    for (const Row& row : rows) {
        // The delete takes a reply of 1,024 bytes and refuses 1,025; the query and the upload take
        // 409,600 and refuse 409,601. The size counts header and body together.
        for (std::size_t size : {row.limit, row.limit + 1}) {
            const std::string reply = PaddedReply("<r/>", size);
            ASSERT_EQ(reply.size(), size);
            ReplyBuffer big;
            s.server.ExpectRequest().Send(reply);
            EXPECT_EQ(row.call(s.handle, big.data()), size == row.limit ? 1 : 0) << row.name << " " << size;
        }
        // The short reply can arrive intact only if the rest of the oversize one was cleared from
        // the connection. Comparing it as a C string works because zeros follow the copied body.
        s.server.ExpectRequest().Reply("next");
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name << " in step after an oversize reply";
        EXPECT_STREQ(out.data(), "next");
    }

    // The upload's message with its NUL must fit 409,600 bytes.
    const std::size_t header = ResponseForm("AddMsuStoreParm", std::string(400000, 'x')).size() - 400000;
    // Header and body make 409,599 bytes, and the NUL brings them to exactly 409,600. The longer
    // text below is one byte over.
    const std::string fits(409599 - header, 'x');
    s.server.ExpectRequest().Reply("ok");
    EXPECT_EQ(QN_ZAVE_AddRecordPlan(s.handle, fits.c_str(), out.data()), 1);
    EXPECT_EQ(s.LastRequest().size(), 409599u);
    const std::string tooLong(409600 - header, 'x');
    // Taken before the refused call: the connection has already carried requests, so the test
    // compares sizes instead of expecting nothing.
    const std::size_t received = s.ReceivedAfterLogin().size();
    EXPECT_EQ(QN_ZAVE_AddRecordPlan(s.handle, tooLong.c_str(), out.data()), 0);
    EXPECT_EQ(s.SettledReceivedAfterLogin().size(), received);
}

// The GU list goes out without any reply being read; its buffer grows with the document, so a
// list of any length goes out whole. Whatever the server answers is dropped by the next drain.
TEST(RecordPlanGuidList, SentWithoutReadingAReply) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    // Grows past 1,000,000 characters, more than twice the limit of the plan upload, to show that
    // this export has no such limit.
    std::string list = "<GuidList>";
    while (list.size() < 1000000) list += "<GU GUID=\"0123456789abcdef\"/>";
    list += "</GuidList>";
    for (const std::string& xml : {std::string("<GuidList/>"), std::string(), list}) {
        // The script expects the request and answers nothing, so an export that waited for a reply
        // would not return in time. The number 12345 passed to the call does not show up in the
        // bytes sent.
        s.server.ExpectRequest();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(QN_ZAVE_AddRecPlanGuidList(s.handle, xml.c_str(), 12345), 1);
        EXPECT_LT(SecondsSince(start), 5.0);
        // The export returns without a reply, so the server may still be reading. LastRequest is
        // meaningful only once the script is done.
        ASSERT_TRUE(s.server.WaitScriptDone());
        EXPECT_EQ(s.LastRequest(), ResponseForm("AddRecPlanGuidList", xml)) << xml.size();
    }
    // The server's answer waits on the connection until the next export drains it.
    s.server.Reply("stale answer");
    ASSERT_TRUE(s.server.WaitScriptDone());
    // Lets the stale answer arrive before the next export drains the connection. If it came after
    // the drain, it could be taken for the reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReplyBuffer out;
    s.server.ExpectRequest().Reply("fresh");
    EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, "g1", out.data()), 1);
    EXPECT_STREQ(out.data(), "fresh");
}

TEST(RecordPlanStubs, ReturnOneSendNothingButDrain) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::vector<std::function<int32_t(ZaveHandle)>> stubs = {
        [](ZaveHandle h) { return QN_ZAVE_PropRecordPlan(h, 1, 2); },
        [](ZaveHandle h) { return QN_ZAVE_QuerNextRecordPlan(h, 1, 2, 3, 4); },
    };
    for (const auto& stub : stubs) {
        s.server.Reply("stale");
        ASSERT_TRUE(s.server.WaitScriptDone());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(stub(s.handle), 1);
        // Had the stale message stayed, it would have been taken for this reply.
        ReplyBuffer out;
        s.server.ExpectRequest().Reply("fresh");
        EXPECT_EQ(QN_ZAVE_DeleRecordPlan(s.handle, "g1", out.data()), 1);
        EXPECT_STREQ(out.data(), "fresh");
    }
    // Only the delete in each round is counted, two requests for two stubs, which shows that the
    // stubs themselves sent nothing.
    EXPECT_EQ(s.Requests().size(), stubs.size());
}

}  // namespace

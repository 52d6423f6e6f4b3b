// Every export of these families that hands the reply to the caller: the copy of the reply,
// the failure when none comes, and the limit of the buffer the reply is read into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "maps_alarms_support.h"
#include "support/session_fixture.h"
#include "zave/maps_alarms.h"

namespace {

using matest::kServerCode;
using matest::OutCall;
using ztest::HttpReply;
using ztest::LoopbackSession;

struct RawOp {
    const char* name;
    OutCall call;
    std::size_t capacity;  // the largest whole reply (header and body) it takes
    int32_t success;
    int32_t failure;
};

const std::vector<RawOp>& RawOps() {
    static const std::vector<RawOp> ops = {
        {"DeleDefeInfo", [](ZaveHandle h, char* o) { return QN_ZAVE_DeleDefeInfo(h, "d1", o); }, 1024, 1, 0},
        {"QuerAreaDefeInfos", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerAreaDefeInfos(h, "dm", "a1", o, 0, 0); },
         409600, 1, 0},
        {"QuerOneDefeInfo", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerOneDefeInfo(h, "d1", o, 0, 0); }, 409600, 1,
         0},
        {"DeleDefeGuid", [](ZaveHandle h, char* o) { return QN_ZAVE_DeleDefeGuid(h, "d1", "g1", "dm", o); }, 4096, 1,
         0},
        {"PropDefeGuid", [](ZaveHandle h, char* o) { return QN_ZAVE_PropDefeGuid(h, "d1", "g1", "dm", 1, 2, o); },
         4096, 1, 0},
        {"QuerDefeGuid", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerDefeGuid(h, "d1", o, 0, 0); }, 819200, 1, 0},
        {"RequstDefe", [](ZaveHandle h, char* o) { return QN_ZAVE_RequstDefe(h, 0, "df", "dm", "a1", "", o); }, 4096,
         1, 0},
        {"RequDefeGuid", [](ZaveHandle h, char* o) { return QN_ZAVE_RequDefeGuid(h, 1, "d1", "g1", "dm", o); }, 4096,
         1, 0},
        {"RequLnk", [](ZaveHandle h, char* o) { return QN_ZAVE_RequLnk(h, 0, "d1", "g1", "dm", o); }, 4096, 1, 0},
        {"QuerLnkInfo", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerLnkInfo(h, "d1", "g1", "dm", o, 0, 0); },
         409600, 1, 0},
        {"QuerAllMaps", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerAllMaps(h, o); }, 409600, 1, 0},
        {"AddLnkAllInfo", [](ZaveHandle h, char* o) { return QN_ZAVE_AddLnkAllInfo(h, "<a/>", o); }, 409600, 1, 0},
        {"QuerLnkAllInfo", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerLnkAllInfo(h, "g1", 0, "dm", o, 0, 0); },
         409600, 1, 0},
        {"AddNVSAlarmCaseInfo", [](ZaveHandle h, char* o) { return QN_ZAVE_AddNVSAlarmCaseInfo(h, "<a/>", o); },
         409600, 1, 0},
        {"QueryNVSAlarmCaseInfo",
         [](ZaveHandle h, char* o) { return QN_ZAVE_QueryNVSAlarmCaseInfo(h, "s1", "dm", o); }, 409600, 0,
         kServerCode},
        {"QuerySubDefeIcon", [](ZaveHandle h, char* o) { return QN_ZAVE_QuerySubDefeIcon(h, "d1", o, 0, 0); }, 819200,
         1, 0},
        {"QueryEventCodeDef", [](ZaveHandle h, char* o) { return QN_ZAVE_QueryEventCodeDef(h, "E1", o); }, 819200, 1,
         0},
        {"AddEventFilter", [](ZaveHandle h, char* o) { return QN_ZAVE_AddEventFilter(h, "E1", "G1", o); }, 4094, 1, 0},
        {"DeleteEventFilter", [](ZaveHandle h, char* o) { return QN_ZAVE_DeleteEventFilter(h, "E1", "G1", o); }, 4094,
         1, 0},
        {"QueryEventFilter", [](ZaveHandle h, char* o) { return QN_ZAVE_QueryEventFilter(h, "G1", o); }, 819200, 1, 0},
    };
    return ops;
}

// Whatever whole reply comes is copied unread: the body, NUL-terminated, zero bytes up to
// the length of the whole reply as received, and nothing behind that.
TEST(MapsAlarmsRawReplies, AnyWholeReplyIsCopiedUnread) {
    const std::string bodies[] = {
        "<response><result code=\"7\">failed</result></response>",
        "<response><result code=\" 0\"/></response>",
        "<response><result code=\"00\"/></response>",
        "<response><result/></response>",
        "this is not XML at all",
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const RawOp& op : RawOps()) {
        for (const std::string& body : bodies) {
            const std::size_t whole = HttpReply(body).size();
            std::vector<char> out(op.capacity, 0x55);
            s.server.ExpectRequest().Reply(body);
            EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name << " / " << body;
            EXPECT_EQ(std::string(out.data()), body) << op.name;
            for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(out[i], 0) << op.name << " at " << i;
            EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55) << op.name;
        }
    }
}

// A reply with an empty body (Content-Length:0) is a whole reply too: the caller's buffer
// receives as many zero bytes as the header's length.
TEST(MapsAlarmsRawReplies, EmptyBodyIsCopiedAsZeros) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    const std::size_t whole = HttpReply("").size();
    for (const RawOp& op : RawOps()) {
        std::vector<char> out(op.capacity, 0x55);
        s.server.ExpectRequest().Reply("");
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name;
        for (std::size_t i = 0; i < whole; ++i) ASSERT_EQ(out[i], 0) << op.name << " at " << i;
        EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55) << op.name;
    }
}

// A server that closes instead of answering: the failure result, the buffer untouched.
TEST(MapsAlarmsRawReplies, NoReplyFailsAndLeavesTheBuffer) {
    for (const RawOp& op : RawOps()) {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        std::vector<char> out(op.capacity, 0x55);
        EXPECT_EQ(op.call(s.handle, out.data()), op.failure) << op.name;
        EXPECT_EQ(s.Requests().size(), 1u) << op.name;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x55), static_cast<std::ptrdiff_t>(out.size())) << op.name;
    }
}

// A reply cut short (the connection closes inside the body) is no reply either.
TEST(MapsAlarmsRawReplies, ReplyCutShortFails) {
    for (const RawOp& op : RawOps()) {
        LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        const std::string whole = HttpReply("<response><result code=\"0\"/></response>");
        s.server.ExpectRequest().Send(whole.substr(0, whole.size() - 5)).Close();
        std::vector<char> out(op.capacity, 0x55);
        EXPECT_EQ(op.call(s.handle, out.data()), op.failure) << op.name;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x55) << op.name;
    }
}

// The reply must fit its buffer, header and body: exactly the size is taken; one byte more is
// read to its end and dropped (the failure result, the caller's buffer untouched), and the
// session stays in step for the next call.
TEST(MapsAlarmsRawReplies, ReplyBufferIsALimit) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(819200 + 16);
    for (const RawOp& op : RawOps()) {
        const std::string fits = ztest::PaddedReplyBetween(op.capacity, "<r>", "</r>");
        const std::string over = ztest::PaddedReplyBetween(op.capacity + 1, "<r>", "</r>");
        ASSERT_EQ(fits.size(), op.capacity) << op.name;
        ASSERT_EQ(over.size(), op.capacity + 1) << op.name;

        std::fill(out.begin(), out.end(), 0x55);
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name;
        EXPECT_EQ(std::strlen(out.data()), fits.size() - (fits.find("\r\n\r\n") + 4)) << op.name;
        EXPECT_EQ(static_cast<unsigned char>(out[op.capacity]), 0x55) << op.name;

        std::fill(out.begin(), out.end(), 0x55);
        s.server.ExpectRequest().Send(over);
        EXPECT_EQ(op.call(s.handle, out.data()), op.failure) << op.name;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x55) << op.name;

        s.server.ExpectRequest().Reply("next");
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name << " after the dropped reply";
        EXPECT_STREQ(out.data(), "next") << op.name;
    }
}

// A null reply buffer is refused before anything goes out; so is a null handle.
TEST(MapsAlarmsRawReplies, NullBufferAndNullHandle) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(819200);
    for (const RawOp& op : RawOps()) {
        EXPECT_EQ(op.call(s.handle, nullptr), op.failure) << op.name;
        EXPECT_EQ(op.call(nullptr, out.data()), op.failure) << op.name;
    }
    EXPECT_EQ(s.SettledReceivedAfterLogin(), "");
}

// A message that was waiting before the call is discarded by the drain; the call reads its
// own reply.
TEST(MapsAlarmsRawReplies, StaleMessageIsDrainedFirst) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(819200);
    for (const RawOp& op : RawOps()) {
        s.server.Send(HttpReply("stale"));
        ASSERT_TRUE(ztest::WaitArrived(s.handle)) << op.name;
        s.server.ExpectRequest().Reply("fresh");
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name;
        EXPECT_STREQ(out.data(), "fresh") << op.name;
    }
    EXPECT_EQ(s.Requests().size(), RawOps().size());
}

}  // namespace

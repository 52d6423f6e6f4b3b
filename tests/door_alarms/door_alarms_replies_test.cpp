// How the door alarm-relation exports take their replies: the copy to the caller, no reply or
// one cut short, the 409,600-byte limit of the reply buffer, and the drain before each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "door_alarms_support.h"
#include "support/session_fixture.h"
#include "zave/door_alarms.h"

namespace {

using datest::Coded;
using datest::kServerCode;
using datest::OutCall;
using ztest::HttpReply;
using ztest::LoopbackSession;

constexpr std::size_t kReplyCapacity = 409600;

struct Op {
    const char* name;
    OutCall call;  // the out buffer is ignored by the delete
    bool copies;   // the reply goes to the caller's buffer
    int32_t success;
    int32_t failure;  // no reply, a reply cut short or too large
};

const std::vector<Op>& Ops() {
    static const std::vector<Op> ops = {
        {"AddDoorAlarmRelation", [](ZaveHandle h, char* o) { return QN_ZAVE_AddDoorAlarmRelation(h, "<a/>", o); },
         true, 1, 0},
        {"QueryDoorAlarmRelation",
         [](ZaveHandle h, char* o) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 0, o); }, true, 0,
         kServerCode},
        {"DeleteAlarmDoorRelation", [](ZaveHandle h, char*) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "door1", 0); },
         false, 0, kServerCode},
    };
    return ops;
}

// Whatever whole reply comes is copied unread: the body, NUL-terminated, zero bytes up to the
// length of the whole reply as received, and nothing behind that.
TEST(DoorAlarmReplies, AnyWholeReplyIsCopiedUnread) {
    const std::string bodies[] = {
        Coded("7"), Coded(" 0"), Coded("00"), "<response><result/></response>", "this is not XML at all", "",
    };
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const Op& op : Ops()) {
        if (!op.copies) continue;
        for (const std::string& body : bodies) {
            const std::size_t whole = HttpReply(body).size();
            std::vector<char> out(kReplyCapacity, 0x55);
            s.server.ExpectRequest().Reply(body);
            EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name << " / " << body;
            EXPECT_EQ(std::string(out.data()), body) << op.name;
            for (std::size_t i = body.size(); i < whole; ++i) ASSERT_EQ(out[i], 0) << op.name << " at " << i;
            EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55) << op.name;
        }
    }
}

// A server that closes instead of answering, or in the middle of its reply: the failure
// result, one request sent, the buffer untouched.
TEST(DoorAlarmReplies, NoReplyOrReplyCutShort) {
    const std::string whole = HttpReply(Coded("0"));
    for (const Op& op : Ops()) {
        for (const std::string& partial : {std::string(), whole.substr(0, 10), whole.substr(0, whole.size() - 3)}) {
            LoopbackSession s;
            ASSERT_NE(s.handle, nullptr);
            s.server.ExpectRequest().Send(partial).Close();
            std::vector<char> out(kReplyCapacity, 0x55);
            EXPECT_EQ(op.call(s.handle, out.data()), op.failure) << op.name << " / " << partial.size();
            EXPECT_EQ(s.Requests().size(), 1u) << op.name;
            for (char c : out) ASSERT_EQ(static_cast<unsigned char>(c), 0x55) << op.name;
        }
    }
}

// A request that cannot go out whole (the server reset the connection): the failure result,
// the buffer untouched.
TEST(DoorAlarmReplies, RequestNotSentWhole) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    s.server.Reset();
    ASSERT_TRUE(s.server.WaitScriptDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<char> out(kReplyCapacity, 0x55);
    for (const Op& op : Ops()) {
        EXPECT_EQ(op.call(s.handle, out.data()), op.failure) << op.name;
        for (char c : out) ASSERT_EQ(static_cast<unsigned char>(c), 0x55) << op.name;
    }
}

// The whole reply must fit 409,600 bytes: exactly that is taken; one byte more is read to its
// end and dropped (the failure result, the caller's buffer untouched), and the session stays
// in step for the next call.
TEST(DoorAlarmReplies, ReplyBufferIsALimit) {
    const std::string head = "<response><result code=\"0\"/></response><!--";
    const std::string fits = ztest::PaddedReplyBetween(kReplyCapacity, head, "-->");
    const std::string over = ztest::PaddedReplyBetween(kReplyCapacity + 1, head, "-->");
    ASSERT_EQ(fits.size(), kReplyCapacity);
    ASSERT_EQ(over.size(), kReplyCapacity + 1);
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(kReplyCapacity + 16);
    for (const Op& op : Ops()) {
        std::fill(out.begin(), out.end(), 0x55);
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name;
        if (op.copies) {
            EXPECT_EQ(std::strlen(out.data()), fits.size() - (fits.find("\r\n\r\n") + 4)) << op.name;
            EXPECT_EQ(static_cast<unsigned char>(out[kReplyCapacity]), 0x55) << op.name;
        }

        std::fill(out.begin(), out.end(), 0x55);
        s.server.ExpectRequest().Send(over);
        EXPECT_EQ(op.call(s.handle, out.data()), op.failure) << op.name;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x55) << op.name;

        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name << " after the dropped reply";
        if (op.copies) {
            EXPECT_EQ(std::string(out.data()), Coded("0")) << op.name;
        }
    }
    EXPECT_EQ(s.Requests().size(), 3 * Ops().size());
}

// A message that was waiting before the call is discarded by the drain; the call reads its
// own reply.
TEST(DoorAlarmReplies, StaleMessageIsDrainedFirst) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(kReplyCapacity);
    for (const Op& op : Ops()) {
        s.server.Send(HttpReply(Coded("7")));
        ASSERT_TRUE(ztest::WaitArrived(s.handle)) << op.name;
        s.server.ExpectRequest().Reply(Coded("0"));
        EXPECT_EQ(op.call(s.handle, out.data()), op.success) << op.name;
        if (op.copies) {
            EXPECT_EQ(std::string(out.data()), Coded("0")) << op.name;
        }
    }
    EXPECT_EQ(s.Requests().size(), Ops().size());
}

}  // namespace

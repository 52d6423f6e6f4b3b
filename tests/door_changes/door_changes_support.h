// Request and reply texts shared by the tests of the door changes and batch uploads.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/session_fixture.h"
#include "support/wire.h"
#include "zave/door_changes.h"

namespace doorchanges {

constexpr int32_t kOk = 0;
constexpr int32_t kBadSelector = static_cast<int32_t>(ErrBadSelector);
constexpr int32_t kSendIncomplete = static_cast<int32_t>(ErrSendIncomplete);
constexpr int32_t kNoReply = static_cast<int32_t>(ErrNoReply);
constexpr int32_t kXmlCreate = static_cast<int32_t>(ErrXmlCreate);
constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
constexpr int32_t kException = static_cast<int32_t>(ErrException);
constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);
constexpr int32_t kServerCode3 = static_cast<int32_t>(ErrServerCode3);
constexpr int32_t kServerCode33 = static_cast<int32_t>(ErrServerCode33);
constexpr int32_t kServerCode333 = static_cast<int32_t>(ErrServerCode333);

using ztest::Get;
using ztest::Post;

// A reply with the given code and elements behind the result element.
inline std::string Reply(const std::string& code, const std::string& elements = "") {
    return "<response><result code=\"" + code + "\">Success!</result>" + elements + "</response>";
}

// A whole reply (header and body) of exactly `total` bytes with code "0" and `elements`.
inline std::string ReplyOfSize(std::size_t total, const std::string& elements) {
    std::string reply =
        ztest::PaddedReplyBetween(total, "<response><result code=\"0\"/>" + elements + "<!--", "--></response>");
    EXPECT_EQ(reply.size(), total);
    return reply;
}

// Bytes that reached the server after the login, once the client had time to send more.
inline std::size_t Sent(const ztest::LoopbackSession& s) { return s.SettledReceivedAfterLogin(20).size(); }

// The ways a reply can fail, with the result of a single request that meets them.
struct ReplyFailure {
    const char* name;
    std::string body;  // empty: the server closes the connection instead of replying
    int32_t result;
};

inline const ReplyFailure kReplyFailures[] = {
    {"code 1", Reply("1"), kServerCode},
    {"code 00", Reply("00"), kServerCode},
    {"code blank 0", Reply(" 0"), kServerCode},
    {"code 0 blank", Reply("0 "), kServerCode},
    {"empty code", Reply(""), kServerCode},
    {"not XML", "this is not xml", kXmlLoad},
    {"no result element", "<response><DoorSysID DoorSysID=\"x\"/></response>", kException},
    {"no code attribute", "<response><result>0</result></response>", kException},
    {"no reply", "", kNoReply},
};

// Scripts the server's answer to the next request for one of the failures above.
inline void Answer(ztest::LoopbackSession& s, const ReplyFailure& failure) {
    if (failure.body.empty())
        s.server.ExpectRequest().Close();
    else
        s.server.ExpectRequest().Reply(failure.body);
}

}  // namespace doorchanges

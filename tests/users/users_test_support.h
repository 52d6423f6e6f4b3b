// Small helpers shared by the client, user and right tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "support/session_fixture.h"
#include "zplat/sockets.h"
#include "zave/users.h"

namespace utest {

using ztest::Get;
using ztest::Post;
using ztest::Coded;
using ztest::PaddedReply;
using ztest::Set;

using Call = std::function<int32_t(ZaveHandle)>;
using OutCall = std::function<int32_t(ZaveHandle, char*)>;

// Has the server send `bytes` on its own and returns once they wait on the session's
// connection (a small segment behind a reply may be held back by the server's TCP stack).
inline void SendUnasked(ztest::LoopbackSession& s, const std::string& bytes) {
    s.server.Send(bytes);
    zplat::WaitReadable(static_cast<zave::ClientSession*>(s.handle)->Socket, 2000);
}

// Each raw-reply call copies whatever whole reply comes, a failure code included: the body,
// then zero bytes up to the whole reply's length, and nothing beyond.
inline void ExpectAnyWholeReplyCopied(const std::vector<OutCall>& ops) {
    const std::string body = "<response><result code=\"7\">no</result></response>";
    const std::size_t whole = ztest::HttpReply(body).size();
    ztest::LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::vector<char> out(409600, 0x55);  // the largest room of these exports' replies
        s.server.ExpectRequest().Reply(body);
        EXPECT_EQ(ops[i](s.handle, out.data()), 1) << "op " << i;
        EXPECT_EQ(std::string(out.data()), body) << "op " << i;
        for (std::size_t k = body.size(); k < whole; ++k) ASSERT_EQ(out[k], 0) << "op " << i << " at " << k;
        EXPECT_EQ(static_cast<unsigned char>(out[whole]), 0x55) << "op " << i;
    }
}

// Each call gets no reply (the server closes) and fails; the first 64 bytes of the output
// the calls are given stay untouched.
inline void ExpectNoReplyFails(const std::vector<Call>& calls, char* out) {
    std::memset(out, 0x55, 64);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ztest::LoopbackSession s;
        ASSERT_NE(s.handle, nullptr);
        s.server.ExpectRequest().Close();
        EXPECT_EQ(calls[i](s.handle), 0) << "call " << i;
        EXPECT_EQ(s.Requests().size(), 1u) << "call " << i;
    }
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char>(out[i]), 0x55) << i;
}

// One operation and the buffer its reply is read into; `copies`: the reply goes to `out`.
struct ReplyLimit {
    const char* name;
    OutCall call;
    std::size_t capacity;
    bool copies;
};

// The reply must fit its buffer (header and body): exactly the size is read, one byte more
// is read to its end and dropped (the failure, `out` untouched), and the session stays in step.
inline void ExpectReplyLimits(const std::vector<ReplyLimit>& rows) {
    const std::string ok = ztest::Coded("0");
    ztest::LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(409600 + 16);
    for (const ReplyLimit& row : rows) {
        const std::string fits = PaddedReply(ok, row.capacity);
        const std::string over = PaddedReply(ok, row.capacity + 1);
        ASSERT_EQ(fits.size(), row.capacity);
        ASSERT_EQ(over.size(), row.capacity + 1);
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name;
        if (row.copies) {
            EXPECT_EQ(std::string(out.data()).substr(0, ok.size()), ok) << row.name;
        }
        s.server.ExpectRequest().Send(over);
        std::memset(out.data(), 0x55, 16);
        EXPECT_EQ(row.call(s.handle, out.data()), 0) << row.name;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x55) << row.name;
        s.server.ExpectRequest().Reply(ok);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name << " after the dropped reply";
    }
}

}  // namespace utest

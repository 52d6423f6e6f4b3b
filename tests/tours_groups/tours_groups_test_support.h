// Helpers shared by the tour and group tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_server.h"
#include "support/wire.h"
#include "support/session_fixture.h"
#include "zave/tours_groups.h"
#include "zplat/com.h"

namespace tgtest {

using ztest::Set;
using ztest::Text;
using ztest::Get;
using ztest::ResponseForm;
using ztest::Coded;
using ztest::PaddedReply;

using Call = std::function<int32_t(ZaveHandle)>;

// The start of every document the library builds.
inline const std::string kDeclaration = "<?xml version='1.0' encoding='UTF-8'?>\r\n";

// Runs `call` on a new thread that has not initialised COM (or, with `multithreaded`, one in
// the multithreaded apartment) and reports its result and whether COM was initialised after it.
inline int32_t OnFreshThread(const Call& call, ZaveHandle handle, bool multithreaded, bool* initialised = nullptr) {
    int32_t result = -1;
    std::thread([&] {
        if (multithreaded) zplat::CoInitializeEx(nullptr, zplat::COINIT_MULTITHREADED);
        result = call(handle);
        if (initialised != nullptr) *initialised = zplat::ComIsInitialized();
        if (multithreaded) zplat::CoUninitialize();
    }).join();
    return result;
}

// One operation whose reply, header included, must fit `capacity` bytes; `call` gets a
// raw-reply output buffer of that room.
struct ReplyLimit {
    const char* name;
    std::function<int32_t(ZaveHandle, char*)> call;
    std::size_t capacity;
};

// A reply of exactly the capacity is read; one byte more is read to its end and dropped (the
// failure result), and the session stays in step for the next reply.
inline void ExpectReplyLimits(const std::vector<ReplyLimit>& rows, const std::string& okReply) {
    ztest::LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    std::vector<char> out(409600 + 16);
    for (const ReplyLimit& row : rows) {
        const std::string fits = PaddedReply(okReply, row.capacity);
        const std::string over = PaddedReply(okReply, row.capacity + 1);
        ASSERT_EQ(fits.size(), row.capacity);
        ASSERT_EQ(over.size(), row.capacity + 1);
        s.server.ExpectRequest().Send(fits);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name;
        s.server.ExpectRequest().Send(over);
        EXPECT_EQ(row.call(s.handle, out.data()), 0) << row.name;
        s.server.ExpectRequest().Reply(okReply);
        EXPECT_EQ(row.call(s.handle, out.data()), 1) << row.name << " after the dropped reply";
    }
}

}  // namespace tgtest

// The loop that every family's request table runs: one session, each row's call answered with
// the same reply, the request that arrived compared with the row's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string_view>

#include "support/session_fixture.h"

namespace ztest {

// Rows need `name`, `call` (ZaveHandle -> int32_t) and `request` (the exact bytes expected).
template <class Rows>
void ExpectRequests(const Rows& rows, std::string_view reply, int32_t result = 1) {
    LoopbackSession s;
    ASSERT_NE(s.handle, nullptr);
    for (const auto& row : rows) {
        s.server.ExpectRequest().Reply(reply);
        EXPECT_EQ(row.call(s.handle), result) << row.name;
        EXPECT_EQ(s.LastRequest(), row.request) << row.name;
    }
    EXPECT_EQ(s.Requests().size(), std::size(rows));
}

}  // namespace ztest

// Small helpers shared by the tests of the door alarm-relation exports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "support/session_fixture.h"
#include "support/wire.h"
#include "zave/common.h"
#include "zplat/sockets.h"

namespace datest {

using ztest::Coded;
using ztest::Get;
using ztest::ResponseForm;

using Call = std::function<int32_t(ZaveHandle)>;
using OutCall = std::function<int32_t(ZaveHandle, char*)>;

// Gives the tests two callable shapes for an export, with and without an out buffer, and the error
// codes cast to int32_t, the exports' return type, so that EXPECT_EQ compares like with like.
inline constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);
inline constexpr int32_t kXmlCreate = static_cast<int32_t>(ErrXmlCreate);
inline constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
inline constexpr int32_t kException = static_cast<int32_t>(ErrException);

}  // namespace datest

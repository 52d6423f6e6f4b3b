// Small helpers shared by the information-item, extra-information and recording-plan tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/infoitems.h"

namespace itest {

using ztest::Get;
using ztest::Post;
using ztest::ResponseForm;
using ztest::Coded;
using ztest::PaddedReply;
using ztest::SecondsSince;

// Gives the error codes as int32_t, the type the test calls return, so that comparisons need no
// cast, and brings the ztest wire helpers into one namespace.
constexpr int32_t kBadSelector = static_cast<int32_t>(ErrBadSelector);
constexpr int32_t kSendIncomplete = static_cast<int32_t>(ErrSendIncomplete);
constexpr int32_t kNoReply = static_cast<int32_t>(ErrNoReply);
constexpr int32_t kXmlCreate = static_cast<int32_t>(ErrXmlCreate);
constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
constexpr int32_t kException = static_cast<int32_t>(ErrException);
constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);
// Kept apart from kServerCode because the item add reports code 3 with an error of its own.
constexpr int32_t kServerCode3 = static_cast<int32_t>(ErrServerCode3);

}  // namespace itest

// Small helpers shared by the tests of the defence-map, alarm and event exports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/common.h"
#include "zplat/sockets.h"

namespace matest {

using ztest::Get;
using ztest::Coded;
using ztest::ResponseForm;

using Call = std::function<int32_t(ZaveHandle)>;
using OutCall = std::function<int32_t(ZaveHandle, char*)>;

inline constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);

// An XML body of exactly `size` bytes: a reply whose code is "0", padded with a comment.
inline std::string PaddedOkXml(std::size_t size) {
    const std::string head = "<response><result code=\"0\"/></response><!--";
    const std::string tail = "-->";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

}  // namespace matest

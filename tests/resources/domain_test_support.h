// Small helpers shared by the domain, area and administrator tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/domains.h"

namespace dtest {

using ztest::Get;
using ztest::Coded;
using ztest::PaddedReply;

using Call = std::function<int32_t(ZaveHandle)>;

}  // namespace dtest

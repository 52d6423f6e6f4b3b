// Records and helpers shared by the MSU, MDU and route tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/servers.h"

namespace stest {

using ztest::Set;
using ztest::Text;
using ztest::Get;
using ztest::Post;
using ztest::Coded;
using ztest::PaddedReply;

using Call = std::function<int32_t(ZaveHandle)>;

// Fields not assigned here keep what the empty braces give them, so two calls return equal
// records. VodLimit is the one negative number, so a sign lost on the way shows up.
inline MsuInfo SampleMsu() {
    MsuInfo m{};
    Set(m.Name, "store");
    Set(m.MSUID, "m1");
    Set(m.DomainID, "d1");
    m.BasePort = 9000;
    m.HeartFreq = 30;
    m.MSULimit = 256;
    m.VodLimit = -128;
    m.IsSaveRunState = 1;
    m.Inter = 20;
    return m;
}

// Here CameraNum carries the negative value, and IsSaveRunState is 0 where SampleMsu has 1, so
// both states of that flag have a sample.
inline MduInfo SampleMdu() {
    MduInfo m{};
    Set(m.Name, "relay");
    Set(m.MDUID, "u1");
    Set(m.DomainID, "d1");
    m.BasePort = 8000;
    m.HeartFreq = 15;
    m.ClientNum = 64;
    m.CameraNum = -32;
    m.IsSaveRunState = 0;
    m.Inter = 25;
    return m;
}

}  // namespace stest

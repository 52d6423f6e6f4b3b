// Small helpers shared by the PU and GU tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/devices.h"

namespace devtest {

using ztest::Get;
using ztest::Post;
using ztest::Coded;
using ztest::Set;
using ztest::Text;
using ztest::PaddedReply;
using ztest::CopiedReply;

using Call = std::function<int32_t(ZaveHandle)>;

// A fixed field filled to its last byte, with no NUL in it.
template <std::size_t N>
void Fill(char (&field)[N], char c) {
    std::memset(field, c, N);
}

template <std::size_t N>
bool AllZero(const char (&field)[N]) {
    for (char c : field)
        if (c != 0) return false;
    return true;
}

}  // namespace devtest

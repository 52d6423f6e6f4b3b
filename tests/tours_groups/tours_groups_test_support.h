// Helpers shared by the tour and group tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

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

}  // namespace tgtest

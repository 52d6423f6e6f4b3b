// Helpers shared by the tests of groups with step lists and of the run state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_server.h"
#include "support/session_fixture.h"
#include "support/wire.h"
#include "zave/group_steps.h"
#include "zplat/com.h"

namespace gstest {

using Call = std::function<int32_t(ZaveHandle)>;

using ztest::Coded;
using ztest::Get;
using ztest::PaddedReply;
using ztest::ResponseForm;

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

// A window and a monitor, written out.
inline StepWnd Wnd(const std::string& guid, const std::string& name = "") { return StepWnd{guid, name}; }
inline StepMonitor Monitor(const std::string& mode, std::vector<StepWnd> wnds, int32_t excluded = 0) {
    StepMonitor m;
    m.WndModeID = mode;
    m.Wnds = std::move(wnds);
    m.Excluded = excluded;
    return m;
}

}  // namespace gstest

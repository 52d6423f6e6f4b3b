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
#include "zave/group_steps.h"
#include "zplat/com.h"

namespace gstest {

using Call = std::function<int32_t(ZaveHandle)>;

inline std::string Get(const std::string& command, const std::string& params, int seq = 20001) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:" + std::to_string(seq) + "\r\n\r\n";
}

inline std::string ResponseForm(const std::string& command, const std::string& body, int seq = 20002) {
    return "HTTP/1.1 200 OK\r\nCommand:" + command + "\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:" + std::to_string(seq) + "\r\n\r\n" + body;
}

// A reply with only a result code, and one that also carries `rest` behind the result.
inline std::string Coded(const std::string& code, const std::string& rest = "") {
    return "<response><result code=\"" + code + "\">x</result>" + rest + "</response>";
}

// The start of every document the library builds.
inline const std::string kDeclaration = "<?xml version='1.0' encoding='UTF-8'?>\r\n";

// A reply of exactly `total` bytes (header included): `xml` followed by a comment as padding.
inline std::string PaddedReply(const std::string& xml, std::size_t total) {
    const std::size_t bare = ztest::HttpReply(xml + "<!---->").size();
    const std::size_t guess = total > bare + 8 ? total - bare - 8 : 0;
    for (std::size_t pad = guess; pad < guess + 16; ++pad) {
        for (const char* tail : {"", " "}) {
            std::string reply = ztest::HttpReply(xml + "<!--" + std::string(pad, 'p') + "-->" + tail);
            if (reply.size() == total) return reply;
        }
    }
    return {};
}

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

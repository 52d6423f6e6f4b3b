// Helpers shared by the tour and group tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/scripted_server.h"
#include "support/session_fixture.h"
#include "zave/tours_groups.h"
#include "zplat/com.h"

namespace tgtest {

using Call = std::function<int32_t(ZaveHandle)>;

template <std::size_t N>
void Set(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

inline std::string Get(const std::string& command, const std::string& params, int seq = 20001) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:" + std::to_string(seq) + "\r\n\r\n";
}

inline std::string ResponseForm(const std::string& command, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nCommand:" + command + "\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:20002\r\n\r\n" + body;
}

inline std::string Coded(const std::string& code) {
    return "<response><result code=\"" + code + "\">x</result></response>";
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

}  // namespace tgtest

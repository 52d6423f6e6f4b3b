// Records and helpers shared by the MSU, MDU and route tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/scripted_server.h"
#include "zave/servers.h"

namespace stest {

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

inline std::string Get(const std::string& command, const std::string& params) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:20001\r\n\r\n";
}

inline std::string Post(const std::string& command, const std::string& params) {
    return "POST /" + command +
           " HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:" + std::to_string(params.size()) +
           "\r\nSeq:20001\r\n\r\n" + params;
}

inline std::string Coded(const std::string& code, const std::string& more = "") {
    return "<response><result code=\"" + code + "\">x</result>" + more + "</response>";
}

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

}  // namespace stest

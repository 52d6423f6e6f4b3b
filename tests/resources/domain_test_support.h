// Small helpers shared by the domain, area and administrator tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/scripted_server.h"
#include "zave/domains.h"

namespace dtest {

using Call = std::function<int32_t(ZaveHandle)>;

// The bytes of a GET request with the usual sequence number.
inline std::string Get(const std::string& command, const std::string& params) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:20001\r\n\r\n";
}

inline std::string Coded(const std::string& code) {
    return "<response><result code=\"" + code + "\">x</result></response>";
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

}  // namespace dtest

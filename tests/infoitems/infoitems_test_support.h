// Small helpers shared by the information-item, extra-information and recording-plan tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scripted_server.h"
#include "zave/infoitems.h"

namespace itest {

constexpr int32_t kBadSelector = static_cast<int32_t>(ErrBadSelector);
constexpr int32_t kSendIncomplete = static_cast<int32_t>(ErrSendIncomplete);
constexpr int32_t kNoReply = static_cast<int32_t>(ErrNoReply);
constexpr int32_t kXmlCreate = static_cast<int32_t>(ErrXmlCreate);
constexpr int32_t kXmlLoad = static_cast<int32_t>(ErrXmlLoad);
constexpr int32_t kException = static_cast<int32_t>(ErrException);
constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);
constexpr int32_t kServerCode3 = static_cast<int32_t>(ErrServerCode3);

inline std::string Get(const std::string& command, const std::string& params, int32_t seq = 20001) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:" + std::to_string(seq) + "\r\n\r\n";
}

inline std::string Post(const std::string& command, const std::string& params) {
    return "POST /" + command + " HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:" +
           std::to_string(params.size()) + "\r\nSeq:20001\r\n\r\n" + params;
}

inline std::string ResponseForm(const std::string& command, const std::string& body, int32_t seq = 20002) {
    return "HTTP/1.1 200 OK\r\nCommand:" + command + "\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:" + std::to_string(seq) + "\r\n\r\n" + body;
}

inline std::string Coded(const std::string& code, const std::string& rest = "") {
    return "<response><result code=\"" + code + "\">x</result>" + rest + "</response>";
}

// A reply of exactly `total` bytes (header included): `xml` followed by a comment as padding.
inline std::string PaddedReply(const std::string& xml, std::size_t total) {
    const std::size_t bare = ztest::HttpReply(xml + "<!---->").size();
    const std::size_t guess = total > bare + 8 ? total - bare - 8 : 0;
    for (std::size_t pad = guess; pad < guess + 16; ++pad) {
        std::string reply = ztest::HttpReply(xml + "<!--" + std::string(pad, 'p') + "-->");
        if (reply.size() == total) return reply;
    }
    return {};
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace itest

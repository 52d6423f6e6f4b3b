// Small helpers shared by the PU and GU tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "support/scripted_server.h"
#include "zave/devices.h"

namespace devtest {

using Call = std::function<int32_t(ZaveHandle)>;

// The bytes of a GET request with the usual sequence number.
inline std::string Get(const std::string& command, const std::string& params) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:20001\r\n\r\n";
}

// The bytes of a POST request with the usual sequence number; the parameters are the body.
inline std::string Post(const std::string& command, const std::string& params) {
    return "POST /" + command + " HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:" +
           std::to_string(params.size()) + "\r\nSeq:20001\r\n\r\n" + params;
}

inline std::string Coded(const std::string& code) {
    return "<response><result code=\"" + code + "\">x</result></response>";
}

// Sets a fixed field to `text`, cut to the width, the rest zeroed.
template <std::size_t N>
void Set(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A fixed field filled to its last byte, with no NUL in it.
template <std::size_t N>
void Fill(char (&field)[N], char c) {
    std::memset(field, c, N);
}

template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <std::size_t N>
bool AllZero(const char (&field)[N]) {
    for (char c : field)
        if (c != 0) return false;
    return true;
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

// The bytes that a raw-reply copy leaves in a caller's buffer: the body, then zero bytes,
// as many in all as the whole reply.
inline std::string CopiedReply(const std::string& body) {
    const std::string whole = ztest::HttpReply(body);
    return body + std::string(whole.size() - body.size(), '\0');
}

}  // namespace devtest

// The wire texts and record helpers that every family's tests compare against.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/scripted_server.h"

namespace ztest {

// The exact bytes of the three message forms as the library sends them.
inline std::string Get(const std::string& command, const std::string& params, int32_t seq = 20001) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:" + std::to_string(seq) + "\r\n\r\n";
}

inline std::string Post(const std::string& command, const std::string& params, int32_t seq = 20001) {
    return "POST /" + command + " HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:" +
           std::to_string(params.size()) + "\r\nSeq:" + std::to_string(seq) + "\r\n\r\n" + params;
}

inline std::string ResponseForm(const std::string& command, const std::string& body, int32_t seq = 20002) {
    return "HTTP/1.1 200 OK\r\nCommand:" + command + "\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:" + std::to_string(seq) + "\r\n\r\n" + body;
}

// A reply body with the given result code, and more elements behind the result.
inline std::string Coded(const std::string& code, const std::string& more = "") {
    return "<response><result code=\"" + code + "\">x</result>" + more + "</response>";
}

// A reply of exactly `total` bytes (header included): `xml` followed by a comment as padding.
inline std::string PaddedReply(const std::string& xml, std::size_t total) {
    const std::size_t bare = HttpReply(xml + "<!---->").size();
    const std::size_t guess = total > bare + 8 ? total - bare - 8 : 0;
    for (std::size_t pad = guess; pad < guess + 16; ++pad) {
        for (const char* tail : {"", " "}) {
            std::string reply = HttpReply(xml + "<!--" + std::string(pad, 'p') + "-->" + tail);
            if (reply.size() == total) return reply;
        }
    }
    return {};
}

// A reply of exactly `total` bytes, header included, whose body is `head`, padding and `tail`.
inline std::string PaddedReplyBetween(std::size_t total, const std::string& head, const std::string& tail) {
    const std::size_t bare = HttpReply(head + tail).size();
    for (std::size_t pad = total > bare + 8 ? total - bare - 8 : 0; pad <= total; ++pad) {
        std::string reply = HttpReply(head + std::string(pad, 'p') + tail);
        if (reply.size() == total) return reply;
        if (reply.size() > total) break;
    }
    return {};
}

// The bytes that a raw-reply copy leaves in a caller's buffer: the body, then zero bytes,
// as many in all as the whole reply.
inline std::string CopiedReply(const std::string& body) {
    const std::string whole = HttpReply(body);
    return body + std::string(whole.size() - body.size(), '\0');
}

// Fills a fixed record field (zeroed, cut to its width).
template <std::size_t N>
void Set(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

// A fixed record field as text, never read past its width.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ztest

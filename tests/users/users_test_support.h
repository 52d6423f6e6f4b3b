// Small helpers shared by the client, user and right tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "support/session_fixture.h"
#include "zplat/sockets.h"
#include "zave/users.h"

namespace utest {

using Call = std::function<int32_t(ZaveHandle)>;
using OutCall = std::function<int32_t(ZaveHandle, char*)>;

// The bytes of a GET request with the usual sequence number.
inline std::string Get(const std::string& command, const std::string& params) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:20001\r\n\r\n";
}

// The bytes of a POST request carrying `body`.
inline std::string Post(const std::string& command, const std::string& body) {
    return "POST /" + command + " HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:20001\r\n\r\n" + body;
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

// Has the server send `bytes` on its own and returns once they wait on the session's
// connection (a small segment behind a reply may be held back by the server's TCP stack).
inline void SendUnasked(ztest::LoopbackSession& s, const std::string& bytes) {
    s.server.Send(bytes);
    zplat::WaitReadable(static_cast<zave::ClientSession*>(s.handle)->Socket, 2000);
}

template <std::size_t N>
void Set(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

}  // namespace utest

// Small helpers shared by the tests of the defence-map, alarm and event exports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "zave/common.h"
#include "zplat/sockets.h"

namespace matest {

using ztest::Get;
using ztest::Coded;

using Call = std::function<int32_t(ZaveHandle)>;
using OutCall = std::function<int32_t(ZaveHandle, char*)>;

inline constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);

// The bytes of a response-form message.
inline std::string ResponseForm(const std::string& command, int32_t seq, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nCommand:" + command + "\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:" + std::to_string(seq) + "\r\n\r\n" + body;
}

// A reply of exactly `total` bytes, header included, whose body is `head`, padding and `tail`.
inline std::string PaddedReply(std::size_t total, const std::string& head = "", const std::string& tail = "") {
    const std::size_t bare = ztest::HttpReply(head + tail).size();
    for (std::size_t pad = total > bare + 8 ? total - bare - 8 : 0; pad <= total; ++pad) {
        std::string reply = ztest::HttpReply(head + std::string(pad, 'p') + tail);
        if (reply.size() == total) return reply;
        if (reply.size() > total) break;
    }
    return {};
}

// An XML body of exactly `size` bytes: a reply whose code is "0", padded with a comment.
inline std::string PaddedOkXml(std::size_t size) {
    const std::string head = "<response><result code=\"0\"/></response><!--";
    const std::string tail = "-->";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// Waits until bytes the server sent are readable on the session's connection (small writes
// of the test server may be held back for a while by the sender's coalescing).
inline bool WaitArrived(ZaveHandle handle, int timeoutMs = 2000) {
    return zplat::WaitReadable(static_cast<zave::ClientSession*>(handle)->Socket, timeoutMs) > 0;
}

}  // namespace matest

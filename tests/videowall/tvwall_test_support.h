// Records and helpers shared by the TV-wall and window-layout tests.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "support/session_fixture.h"
#include "zave/session.h"
#include "zave/tvwall.h"

namespace tvwall_test {

inline const char* const kKeepAlive = "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n";

// The kinds, for tables that run every case once per kind.
enum class Kind { Layout, Wall };
inline const char* KindName(Kind kind) { return kind == Kind::Layout ? "layout" : "wall"; }

template <std::size_t N>
void Set(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// A record with every text and number set, of the kind given.
inline TvwallInfo MakeInfo(Kind kind) {
    TvwallInfo info;
    std::memset(&info, 0, sizeof info);
    Set(info.DomainID, "d1");
    Set(info.AreaID, "a1");
    Set(info.ID, "t1");
    Set(info.Name, "n1");
    info.Reserved = 0x5A5A5A5A;
    info.SplitX = 2;
    info.SplitY = 3;
    info.No = 7;
    info.IsWndMode = kind == Kind::Layout ? 1 : 0;
    return info;
}

inline std::string Get(const std::string& command, const std::string& params, int seq = 20001) {
    return "GET /" + command + "?" + params + " HTTP/1.0\r\nSeq:" + std::to_string(seq) + "\r\n\r\n";
}

inline std::string Post(const std::string& command, const std::string& params) {
    return "POST /" + command + " HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:" +
           std::to_string(params.size()) + "\r\nSeq:20001\r\n\r\n" + params;
}

inline std::string ResponseForm(const std::string& command, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nCommand:" + command + "\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\nSeq:20002\r\n\r\n" + body;
}

// What `call` put on the wire: a keepalive runs behind it as a fence, so that anything the
// call sent has arrived before the keepalive's request, which is then cut off.
inline std::string SentBy(ztest::LoopbackSession& s, const std::function<void()>& call) {
    const std::size_t before = s.ReceivedAfterLogin().size();
    call();
    s.server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
    QN_ZAVE_KeepAlive(s.handle);
    s.server.WaitScriptDone();
    std::string sent = s.ReceivedAfterLogin().substr(before);
    const std::string fence = kKeepAlive;
    if (sent.size() >= fence.size() && sent.compare(sent.size() - fence.size(), fence.size(), fence) == 0)
        sent.resize(sent.size() - fence.size());
    return sent;
}

}  // namespace tvwall_test

// Records and helpers shared by the TV-wall and window-layout tests.
#pragma once

#include "support/wire.h"

#include <cstring>
#include <functional>
#include <string>

#include "support/session_fixture.h"
#include "zave/session.h"
#include "zave/tvwall.h"

namespace tvwall_test {

using ztest::Set;
using ztest::Get;
using ztest::Post;
using ztest::ResponseForm;

inline const char* const kKeepAlive = "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n";

// The kinds, for tables that run every case once per kind.
enum class Kind { Layout, Wall };
inline const char* KindName(Kind kind) { return kind == Kind::Layout ? "layout" : "wall"; }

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

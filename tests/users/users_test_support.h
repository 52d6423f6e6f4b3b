// Small helpers shared by the client, user and right tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "support/session_fixture.h"
#include "zplat/sockets.h"
#include "zave/users.h"

namespace utest {

using ztest::Get;
using ztest::Post;
using ztest::Coded;
using ztest::PaddedReply;
using ztest::Set;

using Call = std::function<int32_t(ZaveHandle)>;
using OutCall = std::function<int32_t(ZaveHandle, char*)>;

// Has the server send `bytes` on its own and returns once they wait on the session's
// connection (a small segment behind a reply may be held back by the server's TCP stack).
inline void SendUnasked(ztest::LoopbackSession& s, const std::string& bytes) {
    s.server.Send(bytes);
    zplat::WaitReadable(static_cast<zave::ClientSession*>(s.handle)->Socket, 2000);
}

}  // namespace utest

// How the door operations read a reply: the reply must load as XML (else ErrXmlLoad), and
// the door queries and batch uploads take only the code "0" as success.
#pragma once

#include <cstdint>

#include "client/session/client_session.h"

namespace zave {

// A reply that does not load as XML is a failure of its own.
inline constexpr ReplyOptions kDoorReply{.loadMustSucceed = true};

// Sends the request; a reply whose code is not exactly "0" is ErrServerCode, else `read`
// takes what it needs from the document and the result is 0. An error while reading ends the
// operation with ErrException; what `read` did before it stays done.
template <class Read>
int32_t DoorQuery(ClientSession& session, const Request& request, Read&& read) {
    return session.RecordQuery(request, kOperationErrors, kDoorReply, [&](const zplat::XmlDocument& document) {
        if (BstrNotEquals(ReadResultCode(document), "0")) return static_cast<int32_t>(ErrServerCode);
        read(document);
        return int32_t{0};
    });
}

}  // namespace zave

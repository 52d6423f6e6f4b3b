// The contents upload of a TV wall or window layout, in its two steps: the document built
// from the record, and its sending in the response form. QN_ZAVE_AddTvwallInfos runs both;
// they are apart so that the limit of the message buffer can be exercised directly (no
// record within ZAVE_TVWALL_MAX_ENTRIES builds a document near it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/session/client_session.h"
#include "zave/tvwall.h"

namespace zave {

// The response-form message with the contents document must fit this many bytes, NUL included.
inline constexpr std::size_t kTvwallContentsMessageSize = 409600;

// The envelope (command "AddDetailedWndModeInfo " for a layout, "TWModifyQuery" for a wall),
// then the ID, the count and the list of entries 0 to EntryCount - 1. The caller has checked
// that EntryCount is within ZAVE_TVWALL_MAX_ENTRIES. Raises ComError on a DOM failure.
std::string TvwallContentsDocument(const TvwallInfo& info);

// Sends the document in the response form under "AddDetailedWndModeInfo" (layout) or
// "TWModifyQuery" (wall) with Seq 20002; no reply is read. 1 when every byte was sent; 0 when
// not, or when the message would not fit its buffer (then nothing is sent).
int32_t SendTvwallContents(ClientSession& session, bool layout, const std::string& document);

}  // namespace zave

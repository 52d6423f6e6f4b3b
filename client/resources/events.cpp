// Sub-defence icons, event-code definitions and event filters: one GET each, whose reply
// goes to the caller unread.
#include "client/session/client_session.h"
#include "zave/maps_alarms.h"

namespace zave {

namespace {

// Sends one GET for a sub-defence icon, an event-code definition or an event filter and copies the
// outcome to the caller's buffer. An export calls its ClientSession method through Framed, with 0
// as the failure value; the method formats its parameters and returns what RawReply returns. No
// code in a reply is interpreted here, so callers must look into the buffer to learn whether the
// server accepted the request.
constexpr std::size_t kParamSize = 512;
constexpr std::size_t kSubDefenceSize = 819200;  // the request, then the reply
// Smaller than kParamSize, so parameter text can fit its own limit and still be too long for the
// message.
constexpr std::size_t kEventRequestSize = 256;   // the whole GET message
constexpr std::size_t kEventQueryReplySize = 819200;
constexpr std::size_t kEventFilterReplySize = 4094;

// Adding and deleting a filter name it by the same pair of keys, code first.
constexpr const char* kFilterParams = "EventCode=%s&EventGUID=%s";

}  // namespace

// A null or empty ID is refused before a request is built. The two trailing numbers are ignored.
int32_t ClientSession::QuerySubDefeIcon(const char* defenseId, char* out, int32_t, int32_t) {
    if (defenseId == nullptr || *defenseId == '\0') return 0;
    Request request(Form::Get, "QuerySubDefenseInfo", kSeqDefault, kParamSize, kSubDefenceSize);
    if (!request.Format("DefenseID=%s", defenseId)) return 0;
    return RawReply(request, out);
}

// The event code is put into the text as given, with no test of its own.
int32_t ClientSession::QueryEventCodeDef(const char* eventCode, char* out) {
    Request request(Form::Get, "QueryEventCodeDef", kSeqDefault, kParamSize, kEventRequestSize, kEventQueryReplySize);
    if (!request.Format("EventCode=%s", eventCode)) return 0;
    return RawReply(request, out);
}

// Differs from DeleteEventFilter in the command alone; sizes and parameter text are the same.
int32_t ClientSession::AddEventFilter(const char* eventCode, const char* eventGuid, char* out) {
    Request request(Form::Get, "AddEventFilter", kSeqDefault, kParamSize, kEventRequestSize, kEventFilterReplySize);
    if (!request.Format(kFilterParams, eventCode, eventGuid)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::DeleteEventFilter(const char* eventCode, const char* eventGuid, char* out) {
    Request request(Form::Get, "DeleteEventFilter", kSeqDefault, kParamSize, kEventRequestSize,
                    kEventFilterReplySize);
    if (!request.Format(kFilterParams, eventCode, eventGuid)) return 0;
    return RawReply(request, out);
}

// Selects by EventGUID alone, without an event code, and allows the larger query reply.
int32_t ClientSession::QueryEventFilter(const char* eventGuid, char* out) {
    Request request(Form::Get, "QueryEventFilter", kSeqDefault, kParamSize, kEventRequestSize, kEventQueryReplySize);
    if (!request.Format("EventGUID=%s", eventGuid)) return 0;
    return RawReply(request, out);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

// The unused numbers stay in the signature and are passed on, though the method does not read
// them.
ZAVE_API int32_t QN_ZAVE_QuerySubDefeIcon(ZaveHandle handle, const char* defenseId, char* out, int32_t unused1,
                                          int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerySubDefeIcon(defenseId, out, unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_QueryEventCodeDef(ZaveHandle handle, const char* eventCode, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QueryEventCodeDef(eventCode, out); });
}
ZAVE_API int32_t QN_ZAVE_AddEventFilter(ZaveHandle handle, const char* eventCode, const char* eventGuid, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddEventFilter(eventCode, eventGuid, out); });
}
ZAVE_API int32_t QN_ZAVE_DeleteEventFilter(ZaveHandle handle, const char* eventCode, const char* eventGuid,
                                           char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleteEventFilter(eventCode, eventGuid, out); });
}
ZAVE_API int32_t QN_ZAVE_QueryEventFilter(ZaveHandle handle, const char* eventGuid, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QueryEventFilter(eventGuid, out); });
}

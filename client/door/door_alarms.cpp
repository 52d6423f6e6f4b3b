// The alarm relations of doors. Their documents are the caller's and the server's: the
// upload carries the caller's XML up and the query hands the reply back unread; the delete
// alone reads the server's code. The results are those of the NVS alarm cases: the upload
// 1/0 (and ErrServerCode for a missing document), the query 0 or ErrServerCode, the delete
// 0 or an OperationError.
#include "client/session/client_session.h"
#include "zave/door_alarms.h"

namespace zave {

namespace {

constexpr std::size_t kParamSize = 512;
constexpr std::size_t kMessageSize = 409600;  // the request, then the reply

constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);

constexpr const char* kDoorParams = "DoorID=%s";

}  // namespace

int32_t ClientSession::AddDoorAlarmRelation(const char* xml, char* out) {
    if (xml == nullptr) return kServerCode;
    return Upload("AddDoorAlarmRelation", kSeqAlarmUpload, xml, out);
}

int32_t ClientSession::QueryDoorAlarmRelation(const char* doorId, int32_t, char* out) {
    Request request(Form::Get, "QueryDoorAlarmRelation", kSeqAlarmQuery, kParamSize, kMessageSize);
    if (!request.Format(kDoorParams, doorId)) return kServerCode;
    return RawReply(request, out, 0, kAlarmQueryFailures);
}

int32_t ClientSession::DeleteAlarmDoorRelation(const char* doorId, int32_t) {
    Request request(Form::Get, "DeleteAlarmDoorRelation", kSeqAlarmDelete, kParamSize, kMessageSize);
    if (!request.Format(kDoorParams, doorId)) return kServerCode;
    return CodedResult(request, {{"0", 0}}, kServerCode, kAlarmDeleteFailures, CodeRule::FirstResult,
                       ReplyOptions{.loadMustSucceed = true});
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_AddDoorAlarmRelation(ZaveHandle handle, const char* xml, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddDoorAlarmRelation(xml, out); });
}
ZAVE_API int32_t QN_ZAVE_QueryDoorAlarmRelation(ZaveHandle handle, const char* doorId, int32_t unused, char* out) {
    return Framed(handle, static_cast<int32_t>(ErrServerCode),
                  [&](ClientSession& s) { return s.QueryDoorAlarmRelation(doorId, unused, out); });
}
ZAVE_API int32_t QN_ZAVE_DeleteAlarmDoorRelation(ZaveHandle handle, const char* doorId, int32_t unused) {
    return Framed(handle, static_cast<int32_t>(ErrServerCode),
                  [&](ClientSession& s) { return s.DeleteAlarmDoorRelation(doorId, unused); });
}

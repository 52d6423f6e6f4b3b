// The alarm relations of GUs and the NVS alarm cases. Their documents are the caller's and
// the server's: the uploads carry the caller's XML up and the queries hand the reply back
// unread. The alarm-case delete alone reads the server's code. The alarm-case operations
// have results of their own: the upload 1/0 (and ErrServerCode for a missing document), the
// query 0 or ErrServerCode, the delete 0 or an OperationError.
#include "client/session/client_session.h"
#include "zave/maps_alarms.h"

namespace zave {

namespace {

constexpr std::size_t kParamSize = 512;
constexpr std::size_t kMessageSize = 409600;  // the request, then the reply

constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);

constexpr const char* kCaseParams = "ServerID=%s&DomainID=%s";

}  // namespace

int32_t ClientSession::AddLnkAllInfo(const char* xml, char* out) {
    return Upload("AddAlarmRelation", kSeqResponse, xml, out);
}

int32_t ClientSession::QuerLnkAllInfo(const char* guid, int32_t, const char* domainId, char* out, int32_t,
                                      int32_t) {
    Request request(Form::Get, "QueryAlarmRelation", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("GUID=%s&DomainID=%s", guid, domainId)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::AddNVSAlarmCaseInfo(const char* xml, char* out) {
    if (xml == nullptr) return kServerCode;
    return Upload("AddNVSAlarmCaseInfo", kSeqAlarmUpload, xml, out);
}

int32_t ClientSession::QueryNVSAlarmCaseInfo(const char* serverId, const char* domainId, char* out) {
    Request request(Form::Get, "QueryNVSAlarmCaseInfo", kSeqAlarmQuery, kParamSize, kMessageSize);
    if (!request.Format(kCaseParams, serverId, domainId)) return kServerCode;
    return RawReply(request, out, 0, kAlarmQueryFailures);
}

int32_t ClientSession::DeleteNVSAlarmCaseInfo(const char* serverId, const char* domainId) {
    Request request(Form::Get, "DeleteNVSAlarmCaseInfo", kSeqAlarmDelete, kParamSize, kMessageSize);
    if (!request.Format(kCaseParams, serverId, domainId)) return kServerCode;
    return CodedResult(request, {{"0", 0}}, kServerCode, kAlarmDeleteFailures, CodeRule::FirstResult,
                       ReplyOptions{.loadMustSucceed = true});
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_AddLnkAllInfo(ZaveHandle handle, const char* xml, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddLnkAllInfo(xml, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerLnkAllInfo(ZaveHandle handle, const char* guid, int32_t unused, const char* domainId,
                                        char* out, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerLnkAllInfo(guid, unused, domainId, out, unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_AddNVSAlarmCaseInfo(ZaveHandle handle, const char* xml, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddNVSAlarmCaseInfo(xml, out); });
}
ZAVE_API int32_t QN_ZAVE_QueryNVSAlarmCaseInfo(ZaveHandle handle, const char* serverId, const char* domainId,
                                               char* out) {
    return Framed(handle, static_cast<int32_t>(ErrServerCode),
                  [&](ClientSession& s) { return s.QueryNVSAlarmCaseInfo(serverId, domainId, out); });
}
ZAVE_API int32_t QN_ZAVE_DeleteNVSAlarmCaseInfo(ZaveHandle handle, const char* serverId, const char* domainId) {
    return Framed(handle, static_cast<int32_t>(ErrServerCode),
                  [&](ClientSession& s) { return s.DeleteNVSAlarmCaseInfo(serverId, domainId); });
}

// Recording plans: the library carries the console's plan documents to the server and the
// server's replies back, without looking into either.
#include <cstring>

#include "client/session/client_session.h"
#include "zave/infoitems.h"

namespace zave {

namespace {

constexpr std::size_t kParamSize = 512;
constexpr std::size_t kDeleteMessageSize = 1024;   // the request, then the reply
constexpr std::size_t kQueryMessageSize = 409600;  // the request, then the reply
// The GU list goes out in a buffer of the document's length and this much for the header.
constexpr std::size_t kGuidListHeaderRoom = 1024;

}  // namespace

int32_t ClientSession::AddRecordPlan(const char* xml, char* reply) {
    return Upload("AddMsuStoreParm", kSeqResponse, xml, reply);
}

// No reply is read: whatever the server answers is discarded by the next export's drain.
int32_t ClientSession::AddRecPlanGuidList(const char* xml, int32_t) {
    if (xml == nullptr) return 0;
    return SendResponseForm("AddRecPlanGuidList", kSeqResponse, xml, std::strlen(xml) + kGuidListHeaderRoom) ? 1 : 0;
}

int32_t ClientSession::DeleRecordPlan(const char* guid, char* reply) {
    Request request(Form::Get, "DeleMsuStoreParm", kSeqDefault, kParamSize, kDeleteMessageSize);
    if (!request.Format("GUID=%s", guid)) return 0;
    return RawReply(request, reply);
}

int32_t ClientSession::PropRecordPlan(int32_t, int32_t) { return 1; }

int32_t ClientSession::QuerRecordPlan(const char* guid, const char* domainId, const char* msuId, char* reply, int32_t,
                                      int32_t) {
    Request request(Form::Get, "QueryMsuStoreParm", kSeqDefault, kParamSize, kQueryMessageSize);
    if (!request.Format("GUID=%s&DomainID=%s&MSUID=%s", guid, domainId, msuId)) return 0;
    return RawReply(request, reply);
}

int32_t ClientSession::QuerNextRecordPlan(int32_t, int32_t, int32_t, int32_t) { return 1; }

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_AddRecordPlan(ZaveHandle handle, const char* xml, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddRecordPlan(xml, reply); });
}
ZAVE_API int32_t QN_ZAVE_AddRecPlanGuidList(ZaveHandle handle, const char* xml, int32_t unused) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddRecPlanGuidList(xml, unused); });
}
ZAVE_API int32_t QN_ZAVE_DeleRecordPlan(ZaveHandle handle, const char* guid, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleRecordPlan(guid, reply); });
}
ZAVE_API int32_t QN_ZAVE_PropRecordPlan(ZaveHandle handle, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropRecordPlan(unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_QuerRecordPlan(ZaveHandle handle, const char* guid, const char* domainId, const char* msuId,
                                        char* reply, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) {
        return s.QuerRecordPlan(guid, domainId, msuId, reply, unused1, unused2);
    });
}
ZAVE_API int32_t QN_ZAVE_QuerNextRecordPlan(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                            int32_t unused4) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerNextRecordPlan(unused1, unused2, unused3, unused4); });
}

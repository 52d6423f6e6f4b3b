// Clients and users, and the TV-information exports that do nothing: every operation is its
// guards, its parameter text and one shape call. The client operations and the user query
// hand the reply to the caller; the user add, delete and modify read the server's code.
#include <cstddef>
#include <cstdint>

#include "client/session/client_session.h"
#include "client/session/fields.h"
#include "zave/users.h"

namespace zave {

namespace {

// Limit on the parameter text, passed to each Request in these operations; when Format returns
// false, the operation gives 0 before anything is sent.
constexpr std::size_t kParamSize = 512;
constexpr std::size_t kClientChangeSize = 4096;  // the request, then the reply
constexpr std::size_t kMessageSize = 1024;       // the request, then the reply
// Query replies can be large, and CopyReply writes as many bytes as the whole reply, header
// included. The caller's buffer must have room for that, not just for the text it expects.
constexpr std::size_t kQuerySize = 409600;       // the request, then the reply

// The add sends the key of the birth date as two TABs and "Birth"; the server reads it so.
constexpr const char* kAddClientParams =
    "ClientID=%s&DomainID=%s&AreaID=%s&Certificate=%s&\t\tBirth=%s&Male=%d&Merry=%d&Education=%s&School=%s&"
    "workDepartment=%s";
// Differs from the add text only in the key of the birth date. SendClient fills both with one
// argument list, so the conversions must stay in the same order and of the same types: five
// strings, two integers, three strings.
constexpr const char* kEditClientParams =
    "ClientID=%s&DomainID=%s&AreaID=%s&Certificate=%s&Birth=%s&Male=%d&Merry=%d&Education=%s&School=%s&"
    "workDepartment=%s";
// Shared by add and edit. The nine conversions must match the arguments in SendUser in order and
// type; ActiveTime is a string between two integers.
constexpr const char* kUserParams =
    "User=%s&Password=%s&ClientID=%s&Active=%d&ActiveTime=%s&ActiveTerm=%d&LoginMode=%d&Num=%d&Reserve1=%d";

// Returns 1 once a reply has been copied to `out`, whatever the server answered: a refusal by the
// server also gives 1, and the caller must read it from the text. 0 means refused input or a
// failed exchange.
int32_t SendClient(ClientSession& session, const char* command, const char* format, const ClientInfo* info,
                   char* out) {
    // Has to come first, because the arguments of Format read through the pointer.
    if (info == nullptr) return 0;
    Request request(Form::Post, command, kSeqDefault, kParamSize, kClientChangeSize);
    // The Field temporaries live until the end of this full expression, so the pointers from
    // c_str() must not be kept for later use.
    if (!request.Format(format, Field(info->ClientID).c_str(), Field(info->DomainID).c_str(),
                        Field(info->AreaID).c_str(), Field(info->Certificate).c_str(), Field(info->Birth).c_str(),
                        info->Male, info->Merry, Field(info->Education).c_str(), Field(info->School).c_str(),
                        Field(info->workDepartment).c_str()))
        return 0;
    return session.RawReply(request, out);
}

// Unlike SendClient, takes no output buffer: the caller learns the outcome only from the mapped
// number.
int32_t SendUser(ClientSession& session, const char* command, const UserInfo* info) {
    if (info == nullptr) return 0;
    Request request(Form::Post, command, kSeqDefault, kParamSize, kMessageSize);
    // The password alone is wrapped in Secret, as in Login; keep the wrapper if the argument list
    // is rearranged.
    if (!request.Format(kUserParams, Field(info->User).c_str(), Secret{Field(info->Password).c_str()},
                        Field(info->ClientID).c_str(), info->Active, Field(info->ActiveTime).c_str(),
                        info->ActiveTerm, info->LoginMode, info->Num, info->Reserve1))
        return 0;
    // Code "0" gives 1 and "3" gives 3; another code, say "1", gives 0, the same value as a
    // transport failure. Two different results are non-zero, so callers must compare values rather
    // than test for truth.
    return session.CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

}  // namespace

// ---- Clients -------------------------------------------------------------------------

int32_t ClientSession::AddClientInfo(const ClientInfo* info, char* out) {
    return SendClient(*this, "AddClient", kAddClientParams, info, out);
}

// The result says only that a reply came; whether the client was deleted stands in the text copied
// to `out`.
int32_t ClientSession::DeleClientInfo(const char* clientId, char* out) {
    Request request(Form::Get, "DeleteClient", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("ClientID=%s", clientId)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::PropClientInfo(const ClientInfo* info, char* out) {
    return SendClient(*this, "EditClient", kEditClientParams, info, out);
}

// By domain when the area is empty or "NULL" (a null area counts as empty), else by area.
int32_t ClientSession::QuerClientInfo(const char* domainId, const char* areaId, char* out, int32_t, int32_t) {
    // The two trailing integers are ignored. With domain "7" and area "NULL" the text is
    // "DomainID=7"; with area "12" it is "AreaID=12" and the domain is not sent at all.
    Request request(Form::Get, "QueryClient", kSeqDefault, kParamSize, kQuerySize);
    const bool formatted =
        EmptyOrNullWord(areaId) ? request.Format("DomainID=%s", domainId) : request.Format("AreaID=%s", areaId);
    if (!formatted) return 0;
    return RawReply(request, out);
}

// Sends nothing and ignores its arguments, so the 1 does not mean that another record exists.
int32_t ClientSession::QuerNextClientInfo(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

// ---- Users ---------------------------------------------------------------------------

int32_t ClientSession::AddUserInfo(const UserInfo* info) { return SendUser(*this, "AddUser", info); }

// Has only the "0" row: a code "3", which add and edit pass on as 3, gives 0 here.
int32_t ClientSession::DeleUserInfo(const char* user) {
    Request request(Form::Get, "DeleteUser", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("User=%s", user)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::PropUserInfo(const UserInfo* info) { return SendUser(*this, "EditUser", info); }

// One request fetches the reply as a whole; the two trailing integers do not limit or page it.
int32_t ClientSession::QuerUserInfo(const char* clientId, char* out, int32_t, int32_t) {
    Request request(Form::Get, "QueryUser", kSeqDefault, kParamSize, kQuerySize);
    if (!request.Format("ClientID=%s", clientId)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::QuerNextUserInfo(int32_t, int32_t, int32_t) { return 1; }

// ---- TV information: nothing to do ---------------------------------------------------

int32_t ClientSession::AddTvInfo(int32_t, int32_t) { return 1; }
int32_t ClientSession::DeleTvInfo(int32_t, int32_t) { return 1; }
int32_t ClientSession::PropTvInfo(int32_t, int32_t) { return 1; }
int32_t ClientSession::QuerTvInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }
int32_t ClientSession::QuerNextTvInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

// The lambdas of these exports capture by reference, which holds because Framed runs them before
// it returns. Framed gives 0 for a null handle or an exception, and drains pending input before
// the operation starts.
ZAVE_API int32_t QN_ZAVE_AddClientInfo(ZaveHandle handle, const ClientInfo* info, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddClientInfo(info, out); });
}
ZAVE_API int32_t QN_ZAVE_DeleClientInfo(ZaveHandle handle, const char* clientId, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleClientInfo(clientId, out); });
}
ZAVE_API int32_t QN_ZAVE_PropClientInfo(ZaveHandle handle, const ClientInfo* info, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropClientInfo(info, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerClientInfo(ZaveHandle handle, const char* domainId, const char* areaId, char* out,
                                        int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerClientInfo(domainId, areaId, out, unused1, unused2); });
}
// Although the operation itself sends nothing, the call still goes through Framed: a null handle
// gives 0, and waiting input is discarded.
ZAVE_API int32_t QN_ZAVE_QuerNextClientInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                            int32_t unused4, int32_t unused5) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerNextClientInfo(unused1, unused2, unused3, unused4, unused5); });
}
// Gives 1 or 3 from the server's code, 0 for the rest.
ZAVE_API int32_t QN_ZAVE_AddUserInfo(ZaveHandle handle, const UserInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddUserInfo(info); });
}
ZAVE_API int32_t QN_ZAVE_DeleUserInfo(ZaveHandle handle, const char* user) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleUserInfo(user); });
}
ZAVE_API int32_t QN_ZAVE_PropUserInfo(ZaveHandle handle, const UserInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropUserInfo(info); });
}
ZAVE_API int32_t QN_ZAVE_QuerUserInfo(ZaveHandle handle, const char* clientId, char* out, int32_t unused1,
                                      int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerUserInfo(clientId, out, unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextUserInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerNextUserInfo(unused1, unused2, unused3); });
}
// The TV exports keep the same frame, so a valid handle gives 1 after the drain and a null one
// gives 0.
ZAVE_API int32_t QN_ZAVE_AddTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddTvInfo(unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_DeleTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleTvInfo(unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_PropTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropTvInfo(unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_QuerTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                    int32_t unused4) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerTvInfo(unused1, unused2, unused3, unused4); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextTvInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                        int32_t unused4) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerNextTvInfo(unused1, unused2, unused3, unused4); });
}

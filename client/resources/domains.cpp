// Domains, areas and administrators, and the domain list: every operation is its guards, its
// parameter text, one shape call and, where the reply carries records, their reading.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/fields.h"
#include "zave/domains.h"

namespace zave {

using zplat::Bstr;
using zplat::XmlNode;
using zplat::XmlNodeList;

namespace {

// Turns calls about domains, areas and administrators into named GET requests and reduces each
// outcome to an int32_t. An exported function hands its arguments to the matching ClientSession
// method through Framed, with 0 as the failure value. The method tests its pointers, fills a
// Request with parameter text and then picks the reading: CodedResult where the reply's code is
// enough, RawReply where the caller gets the reply in its own buffer, RecordQuery where parts of
// the reply are parsed. The text has to be complete before that call, and text that does not fit
// ends the method with 0 and nothing sent.
constexpr std::size_t kParamSize = 512;
constexpr std::size_t kMessageSize = 1024;
// Used for the administrator edit alone; adding one sends the same parameter text with
// kMessageSize.
constexpr std::size_t kAdminEditMessageSize = 10214;
// Passed as a separate reply size, so QuerAreaInfo keeps its request within kMessageSize while its
// reply may be much larger.
constexpr std::size_t kAreaQueryReplySize = 819200;
constexpr std::size_t kAdminQuerySize = 409600;  // the request, then the reply
constexpr std::size_t kDomainListSize = 409600;  // the request, then the reply

// Shared by the add and the edit, so a changed key alters both commands. Four texts come before
// the number, and SendAdmin must pass its arguments in this order.
constexpr const char* kAdminParams = "User=%s&Password=%s&DomainID=%s&AreaID=%s&Level=%d";
// Seven texts, then two numbers, in the order SendDomain passes them. ReadDomain reads the same
// nine names back as attributes.
constexpr const char* kDomainParams =
    "DomainID=%s&DomainName=%s&DomainIP=%s&BasePort=%s&DomainType=%s&User=%s&Password=%s&IsSaveRunState=%d&Inter=%d";

// One DomainInfo element; every one of its nine attributes must be there.
DomainInfo ReadDomain(const XmlNode& node) {
    AttrReader attrs(node);
    DomainInfo domain;
    domain.DomainID = attrs.Required("DomainID");
    domain.DomainName = attrs.Required("DomainName");
    domain.DomainIP = attrs.Required("DomainIP");
    domain.BasePort = attrs.Required("BasePort");
    domain.DomainType = attrs.Required("DomainType");
    domain.User = attrs.Required("User");
    domain.Password = attrs.Required("Password");
    domain.IsSaveRunState = attrs.RequiredNumber("IsSaveRunState");
    domain.Inter = attrs.RequiredNumber("Inter");
    return domain;
}

// The common path of AddAdminInfo and PropAdminInfo, which differ in command and message size
// alone.
int32_t SendAdmin(ClientSession& session, const char* command, std::size_t messageSize, const AdminInfo* info) {
    if (info == nullptr) return 0;
    Request request(Form::Get, command, kSeqDefault, kParamSize, messageSize);
    // The temporaries made by Field live until the end of this full expression, so their c_str()
    // pointers hold while Format runs. Kept in const char* variables beforehand, they would
    // dangle.
    if (!request.Format(kAdminParams, Field(info->User).c_str(), Secret{Field(info->Password).c_str()},
                        Field(info->DomainID).c_str(), Field(info->AreaID).c_str(), info->Level))
        return 0;
    // Code "0" becomes 1, "3" stays 3 and any other code gives 0. That 0 is also the result for a
    // null record or text that does not fit, so a caller cannot tell these cases apart.
    return session.CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

// The DomainInfo counterpart of SendAdmin, with the same code mapping. Its text members offer
// c_str() themselves, so no Field copies are needed.
int32_t SendDomain(ClientSession& session, const char* command, const DomainInfo* info) {
    if (info == nullptr) return 0;
    Request request(Form::Get, command, kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format(kDomainParams, info->DomainID.c_str(), info->DomainName.c_str(), info->DomainIP.c_str(),
                        info->BasePort.c_str(), info->DomainType.c_str(), info->User.c_str(),
                        Secret{info->Password.c_str()}, info->IsSaveRunState, info->Inter))
        return 0;
    return session.CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

}  // namespace

// ---- Domains and areas ---------------------------------------------------------------

int32_t ClientSession::AddAreaInfo(int32_t flag, AreaInfo* info) {
    if (info == nullptr) return 0;
    Request request(Form::Get, flag != 0 ? "AddDomain" : "AddArea", kSeqDefault, kParamSize, kMessageSize);
    const bool formatted =
        flag != 0 ? request.Format("DomainName=%s&DomainIP=%s&UpDomainID=%s&description=%s",
                                   Field(info->DomainName).c_str(), Field(info->DomainIP).c_str(),
                                   Field(info->UpDomainID).c_str(), Field(info->description).c_str())
                  : request.Format("AreaName=%s&UpareaID=%s&domainID=%s", Field(info->AreaName).c_str(),
                                   Field(info->UpareaID).c_str(), Field(info->DomainID).c_str());
    if (!formatted) return 0;
    return RecordQuery(request, kFailZero, {}, [&](zplat::XmlDocument& document) {
        const int32_t result = MapCode(ReadResultCode(document), {{"0", 1}, {"3", 3}}, 0);
        if (result != 1) return result;
        const XmlNode holder = document.getElementsByTagName(Bstr::FromAnsi("AreaID")).item(0);
        // Emptiness is told on the text itself: in a stateful code page even an empty text
        // has narrow bytes.
        AttrReader attrs(holder);
        std::string areaId;
        if (!attrs.GetUtf8("AreaID", &areaId)) throw zplat::ComError(zplat::E_POINTER);
        if (!areaId.empty()) CopyToField(info->AreaID, attrs.Ansi(std::move(areaId)));
        return 1;
    });
}

int32_t ClientSession::DeleAreaInfo(int32_t flag, const char* id, const char* user, char* out) {
    // The same id argument goes out as DomainID or AreaID, depending on the flag. The reply's code
    // is not interpreted here, so the caller has to find it in out.
    Request request(Form::Get, flag != 0 ? "DeleteDomain" : "DeleteArea", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format(flag != 0 ? "DomainID=%s&User=%s" : "AreaID=%s&User=%s", id, user)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::PropAreaInfo(int32_t flag, const AreaInfo* info, char* out) {
    if (info == nullptr) return 0;
    // The domain branch sends "ModifyCurDomain", a different command from the "EditDomain" of
    // ModifyDomain.
    Request request(Form::Get, flag != 0 ? "ModifyCurDomain" : "EditArea", kSeqDefault, kParamSize, kMessageSize);
    // The domain text ends in a fixed DomainType=0 and carries CSGIP, which AddAreaInfo does not
    // send. Each branch names its record by ID first, then gives the new values.
    const bool formatted =
        flag != 0
            ? request.Format(
                  "DomainID=%s&DomainName=%s&DomainIP=%s&UpDomainID=%s&CSGIP=%s&description=%s&DomainType=0",
                  Field(info->DomainID).c_str(), Field(info->DomainName).c_str(), Field(info->DomainIP).c_str(),
                  Field(info->UpDomainID).c_str(), Field(info->CSGIP).c_str(), Field(info->description).c_str())
            : request.Format("AreaID=%s&AreaName=%s&UpareaID=%s&DomainID=%s", Field(info->AreaID).c_str(),
                             Field(info->AreaName).c_str(), Field(info->UpareaID).c_str(),
                             Field(info->DomainID).c_str());
    if (!formatted) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::QuerAreaInfo(int32_t sign, const char* domainId, const char* areaId, char* out, int32_t,
                                    int32_t) {
    Request request(Form::Get, "QueryAdmin", kSeqDefault, kParamSize, kMessageSize, kAreaQueryReplySize);
    // A usable areaId wins and domainId is then not sent. With areaId "17" and sign 2 the whole
    // text is "AreaID=17&sign=1"; with an empty areaId and domainId "4" it starts "DomainID=4".
    const bool formatted =
        EmptyOrNullWord(areaId) ? request.Format("DomainID=%s", domainId) : request.Format("AreaID=%s", areaId);
    // The appended text begins with "&", so it must follow the ID. The short circuit skips it when
    // Format has failed.
    if (!formatted || !request.Append(sign != 0 ? "&sign=1" : "&sign=0")) return 0;
    return RawReply(request, out);
}

// Sends nothing and ignores its arguments; QuerAreaInfo leaves no position behind for it to
// continue from.
int32_t ClientSession::QuerNextAreaInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }

// ---- Administrators ------------------------------------------------------------------

int32_t ClientSession::AddAdminInfo(const AdminInfo* info) { return SendAdmin(*this, "AddAdmin", kMessageSize, info); }

// Deletes by area when areaId is given and by domain otherwise. loginUser travels beside the user
// to be deleted, under its own key.
int32_t ClientSession::DeleAdminInfo(const char* user, const char* loginUser, const char* domainId,
                                     const char* areaId) {
    // The null test comes first so that IsNullWord is not handed a null pointer.
    if (user == nullptr || IsNullWord(user)) return 0;
    // One of the two may be null, but not both. When both are given the area is used.
    if (domainId == nullptr && areaId == nullptr) return 0;
    Request request(Form::Get, "DeleteAdmin", kSeqDefault, kParamSize, kMessageSize);
    const bool formatted = areaId == nullptr || IsNullWord(areaId)
                               ? request.Format("User=%s&LoginUser=%s&DomainID=%s", user, loginUser, domainId)
                               : request.Format("User=%s&LoginUser=%s&AreaID=%s", user, loginUser, areaId);
    if (!formatted) return 0;
    // Code "3" has no entry here, so unlike in SendAdmin it ends as 0.
    return CodedResult(request, {{"0", 1}}, 0);
}

// Returns the same 1, 3 or 0 as AddAdminInfo, since both go through SendAdmin.
int32_t ClientSession::PropAdminInfo(const AdminInfo* info) {
    return SendAdmin(*this, "EditAdmin", kAdminEditMessageSize, info);
}

// The user is required although it comes third; the area again takes precedence over the domain.
// The reply goes to out with its code unread.
int32_t ClientSession::QuerAdminInfo(const char* domainId, const char* areaId, const char* user, char* out) {
    if (user == nullptr || IsNullWord(user)) return 0;
    Request request(Form::Get, "QueryAllAdmin", kSeqDefault, kParamSize, kAdminQuerySize);
    const bool formatted = EmptyOrNullWord(areaId) ? request.Format("User=%s&DomainID=%s", user, domainId)
                                                   : request.Format("User=%s&AreaID=%s", user, areaId);
    if (!formatted) return 0;
    return RawReply(request, out);
}

// Like QuerNextAreaInfo, a constant 1 with no request behind it.
int32_t ClientSession::QuerNextAdminInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }

// ---- The domain list -----------------------------------------------------------------

// The code is on the first child of "response", the records are the DomainInfo children of
// its second child, whatever the names of these two.
int32_t ClientSession::QueryDomainList(std::vector<DomainInfo>* list) {
    if (list == nullptr) return 0;
    // Cleared before the request, so a failed query does not leave old entries that could pass for
    // a fresh list.
    list->clear();
    Request request(Form::Get, "QueryDomain", kSeqDefault, kDomainListSize, kDomainListSize);
    // The key goes out without a value. The text is fixed, so Append is enough.
    if (!request.Append("DomainID=")) return 0;
    return RecordQuery(request, kFailZero, ReplyOptions{.initializeCom = true}, [&](zplat::XmlDocument& document) {
        const XmlNode response = document.getElementsByTagName(Bstr::FromAnsi("response")).item(0);
        // A reply without a response element is a failure, while a response element with no
        // children is a success with an empty list. The second test must precede the reading of
        // the code, which sits on the first child.
        if (response.IsNull()) return 0;
        const XmlNodeList children = response.childNodes();
        if (children.length() == 0) return 1;
        if (BstrNotEquals(ReadResultCode(document, CodeRule::FirstChildOfResponse), "0")) return 0;
        const XmlNodeList records = children.item(1).childNodes();  // no second child raises
        // A second child without children gives 0 even though the code was "0".
        if (records.length() == 0) return 0;
        for (long i = 0; i < records.length(); ++i) {
            const XmlNode node = records.item(i);
            // Nodes of other names are skipped, so the result can be 1 with an empty list. Records
            // go straight into the caller's list, and those already added stay there if a later
            // one cannot be read.
            if (BstrEquals(node.nodeName(), "DomainInfo")) list->push_back(ReadDomain(node));
        }
        return 1;
    });
}

int32_t ClientSession::AddDomain(const DomainInfo* info) { return SendDomain(*this, "AddDomain", info); }

// Sends all nine values, not just the changed ones, so the caller must fill the whole record.
int32_t ClientSession::ModifyDomain(const DomainInfo* info) { return SendDomain(*this, "EditDomain", info); }

// Sends the command that DeleAreaInfo uses for a domain, but without a User, and reads the code
// itself: "0" gives 1, anything else 0.
int32_t ClientSession::DeleteDomain(const char* domainId) {
    Request request(Form::Get, "DeleteDomain", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("DomainID=%s", domainId)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

// Constructed empty at load, destroyed at unload; the library itself never touches it.
extern "C" {
// Name and type belong to the library's binary interface: C linkage keeps the name unmangled, and
// default visibility exports it even in a build that hides symbols.
__attribute__((visibility("default"))) std::vector<DomainInfo> g_listDomain;
}

// The lambdas here capture by reference. That holds because Framed returns their result, so they
// have finished before the arguments go out of scope.
ZAVE_API int32_t QN_ZAVE_AddAreaInfo(ZaveHandle handle, int32_t flag, AreaInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddAreaInfo(flag, info); });
}
ZAVE_API int32_t QN_ZAVE_DeleAreaInfo(ZaveHandle handle, int32_t flag, const char* id, const char* user, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleAreaInfo(flag, id, user, out); });
}
ZAVE_API int32_t QN_ZAVE_PropAreaInfo(ZaveHandle handle, int32_t flag, const AreaInfo* info, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropAreaInfo(flag, info, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerAreaInfo(ZaveHandle handle, int32_t sign, const char* domainId, const char* areaId,
                                      char* out, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerAreaInfo(sign, domainId, areaId, out, unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextAreaInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                          int32_t unused4) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerNextAreaInfo(unused1, unused2, unused3, unused4); });
}
ZAVE_API int32_t QN_ZAVE_AddAdminInfo(ZaveHandle handle, const AdminInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddAdminInfo(info); });
}
ZAVE_API int32_t QN_ZAVE_DeleAdminInfo(ZaveHandle handle, const char* user, const char* loginUser,
                                       const char* domainId, const char* areaId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleAdminInfo(user, loginUser, domainId, areaId); });
}
ZAVE_API int32_t QN_ZAVE_PropAdminInfo(ZaveHandle handle, const AdminInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropAdminInfo(info); });
}
ZAVE_API int32_t QN_ZAVE_QuerAdminInfo(ZaveHandle handle, const char* domainId, const char* areaId, const char* user,
                                       char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerAdminInfo(domainId, areaId, user, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextAdminInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                           int32_t unused4) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerNextAdminInfo(unused1, unused2, unused3, unused4); });
}
// The vector is filled inside the library and owned by the caller, so both sides must be built
// with compatible C++ runtimes and the same DomainInfo layout.
ZAVE_API int32_t QN_ZAVE_QueryDomainList(ZaveHandle handle, std::vector<DomainInfo>* list) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QueryDomainList(list); });
}
ZAVE_API int32_t QN_ZAVE_AddDomain(ZaveHandle handle, const DomainInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddDomain(info); });
}
ZAVE_API int32_t QN_ZAVE_ModifyDomain(ZaveHandle handle, const DomainInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.ModifyDomain(info); });
}
ZAVE_API int32_t QN_ZAVE_DeleteDomain(ZaveHandle handle, const char* domainId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleteDomain(domainId); });
}

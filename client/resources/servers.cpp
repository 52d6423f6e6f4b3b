// MSUs and MDUs: every operation is its guards, its parameter text, one shape call and, for
// the modifies and the lists, the reading of the reply.
#include "zave/servers.h"

#include <cstdint>
#include <string>
#include <utility>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/fields.h"

namespace zave {

using zplat::Bstr;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

namespace {

// Bounds the formatted parameter text; when Format reports failure, as for a text that does not
// fit, the operation returns 0 before anything is sent.
constexpr std::size_t kParamSize = 512;
constexpr std::size_t kMessageSize = 1024;
constexpr std::size_t kListSize = 409600;  // the request, then the reply

// Both send HeartFreq before BasePort; the MSU its name before its ID, the MDU the reverse.
constexpr const char* kMsuParams =
    "Name=%s&MSUID=%s&DomainID=%s&HeartFreq=%d&BasePort=%d&MSULimit=%d&VodLimit=%d&IsSaveRunState=%d&Inter=%d";
constexpr const char* kMduParams =
    "MDUID=%s&Name=%s&DomainID=%s&HeartFreq=%d&BasePort=%d&ClientNum=%d&CameraNum=%d&IsSaveRunState=%d&Inter=%d";

// The arguments must stay in the order of kMsuParams, since a swap of two texts or two numbers
// would still compile. Each Field result is a temporary string that lives until the whole Format
// call has ended, so its c_str() is valid there but must not be kept beyond it.
bool FormatMsu(Request& request, const MsuInfo& info) {
    return request.Format(kMsuParams, Field(info.Name).c_str(), Field(info.MSUID).c_str(), Field(info.DomainID).c_str(),
                          info.HeartFreq, info.BasePort, info.MSULimit, info.VodLimit, info.IsSaveRunState, info.Inter);
}

// Here the ID comes before the name, matching kMduParams; copying the argument order of FormatMsu
// would send each under the other's parameter.
bool FormatMdu(Request& request, const MduInfo& info) {
    return request.Format(kMduParams, Field(info.MDUID).c_str(), Field(info.Name).c_str(), Field(info.DomainID).c_str(),
                          info.HeartFreq, info.BasePort, info.ClientNum, info.CameraNum, info.IsSaveRunState,
                          info.Inter);
}

// The text of the first Num element anywhere in the reply, read as atoi does; raises when
// there is none.
int32_t ReadNum(const XmlDocument& document) {
    const XmlNode num = document.getElementsByTagName(Bstr::FromAnsi("Num")).item(0);
    if (num.IsNull()) throw zplat::ComError(zplat::E_POINTER);
    return NodeNumber(num);
}

// The modify: "0" and "3" map to 1 and 3; `numCode` stores the reply's Num and passes the
// code on as its number.
int32_t EditServer(ClientSession& session, const Request& request, const char* numCode, int32_t numResult,
                   int32_t* num) {
    // The callback's return value is the operation's result: numResult when the reply carries a
    // Num, otherwise the mapped code.
    return session.RecordQuery(request, kFailZero, {}, [&](XmlDocument& document) {
        const Bstr code = ReadResultCode(document);
        // This code has to be caught before MapCode, whose table lacks it and would turn it into
        // 0.
        if (BstrEquals(code, numCode)) {
            // Read into a local first: if Num is missing, ReadNum raises and the caller's number
            // keeps its old value. With numCode "8", a reply of code 8 and Num 5 stores 5 and
            // returns 8.
            const int32_t value = ReadNum(document);
            *num = value;
            return numResult;
        }
        // Any code outside the table gives 0; a reply code of "4", for instance, returns 0 and
        // leaves the caller's number alone.
        return MapCode(code, {{"0", 1}, {"3", 3}}, 0);
    });
}

// A text of the reply (UTF-8) as narrow text, or "NULL" when it is empty.
std::string TextOrNullWord(std::string utf8) {
    return utf8.empty() ? std::string("NULL") : zplat::Utf8ToAnsi(std::move(utf8));
}

// The texts of the MSU elements of one reply, in UTF-8: the numbers are read from them and
// the others converted when they are copied. An element replaces only the texts of the
// children it has, so one that lacks a child keeps what an earlier element gave.
struct HeldMsuTexts {
    // All start empty, so a child that no element has given yet ends as "NULL" or as the numeric
    // default in Read.
    std::string MSUID, BasePort, DomainID, Name, MSUIP, HeartFreq, VodLimit, MSULimit, IsSaveRunState, Inter;

    // The pointer leads into this object and is written through by Read. Null means a child of
    // another name, which Read then skips.
    std::string* Slot(const Bstr& name) {
        // Built on each call because it holds the addresses of this object's own members; a static
        // table would keep pointing at the first object.
        const std::pair<const char*, std::string*> slots[] = {
            {"MSUID", &MSUID},       {"BasePort", &BasePort}, {"DomainID", &DomainID},
            {"Name", &Name},         {"MSUIP", &MSUIP},       {"HeartFreq", &HeartFreq},
            {"VodLimit", &VodLimit}, {"MSULimit", &MSULimit}, {"IsSaveRunState", &IsSaveRunState},
            {"Inter", &Inter},
        };
        for (const auto& [slotName, slot] : slots)
            if (BstrEquals(name, slotName)) return slot;
        return nullptr;
    }

    MsuInfo Read(const XmlNode& element) {
        for (XmlNode child = element.firstChild(); !child.IsNull(); child = child.nextSibling())
            if (std::string* slot = Slot(child.nodeName())) *slot = child.textUtf8();
        MsuInfo record{};
        CopyToField(record.Name, TextOrNullWord(Name));
        CopyToField(record.MSUID, TextOrNullWord(MSUID));
        CopyToField(record.DomainID, TextOrNullWord(DomainID));
        record.BasePort = ReplyNumberOr(BasePort, 0);
        record.HeartFreq = ReplyNumberOr(HeartFreq, 0);
        record.MSULimit = ReplyNumberOr(MSULimit, 256);
        record.VodLimit = ReplyNumberOr(VodLimit, 128);
        record.IsSaveRunState = ReplyNumberOr(IsSaveRunState, 0);
        record.Inter = ReplyNumberOr(Inter, 20);
        return record;
    }
};

// An MDU element: the first six children by position (the fourth unused), four by name.
// Fewer than six children raise.
MduInfo ReadMdu(const XmlNode& element) {
    const XmlNodeList children = element.childNodes();
    if (children.length() < 6) throw zplat::ComError(zplat::E_POINTER);
    auto at = [&](long index) { return children.item(index).textUtf8(); };
    auto named = [&](const char* name) { return GetChildUtf8(element, name); };
    MduInfo record{};
    CopyToField(record.MDUID, TextOrNullWord(at(0)));
    record.BasePort = ReplyNumberOr(at(1), 0);
    CopyToField(record.Name, TextOrNullWord(at(2)));
    CopyToField(record.DomainID, TextOrNullWord(at(4)));
    record.HeartFreq = ReplyNumberOr(at(5), 0);
    record.ClientNum = ReplyNumberOr(named("ClientNum"), 256);
    record.CameraNum = ReplyNumberOr(named("CameraNum"), 256);
    record.IsSaveRunState = ReplyNumberOr(named("IsSaveRunState"), 0);
    record.Inter = ReplyNumberOr(named("Inter"), 20);
    return record;
}

// The list reply: the code on the first child of "response", the servers among the children
// of its second child. `count` is stored after every list node but a server element without
// children, and never set to 0 beforehand. A list of more servers than the caller's array is
// sized for (ZAVE_SERVER_LIST_MAX) writes nothing and fails.
template <class Record, class ReadOne>
int32_t ReadServerList(const XmlDocument& document, const char* elementName, Record* out, int32_t* count,
                       ReadOne&& readOne) {
    const XmlNode response = document.getElementsByTagName(Bstr::FromAnsi("response")).item(0);
    if (response.IsNull()) return 0;
    const XmlNodeList children = response.childNodes();
    // An empty response counts as success, yet neither the array nor the count is touched; the
    // caller has to set the count beforehand to recognise this case.
    if (children.length() == 0) return 1;
    if (BstrNotEquals(ReadResultCode(document, CodeRule::FirstChildOfResponse), "0")) return 0;
    const XmlNodeList list = children.item(1).childNodes();  // no second child raises
    // A list without nodes fails, in contrast to the empty response above.
    if (list.length() == 0) return 0;

    // A first pass only counts, so that an oversized list is refused before the first record is
    // written. Its test must match the one in the filling loop, or the limit would no longer bound
    // the writes to the array.
    long servers = 0;
    for (long i = 0; i < list.length(); ++i) {
        const XmlNode node = list.item(i);
        if (BstrEquals(node.nodeName(), elementName) && node.hasChildNodes()) ++servers;
    }
    if (servers > ZAVE_SERVER_LIST_MAX) return 0;

    // Both the number of records written and the next free index, so records lie without gaps even
    // when nodes are skipped.
    int32_t filled = 0;
    for (long i = 0; i < list.length(); ++i) {
        const XmlNode node = list.item(i);
        // For a list of MSU, a foreign node, a childless MSU and another MSU, the count goes 1, 1,
        // stays 1, then 2. A list of foreign nodes alone stores 0.
        if (BstrNotEquals(node.nodeName(), elementName)) {
            *count = filled;
            continue;
        }
        // Skipped without storing the count: a list of nothing but childless server elements
        // returns 1 and leaves the caller's count as it was.
        if (!node.hasChildNodes()) continue;
        // If readOne raises, the count has not yet moved on, so it covers only the records
        // completed before this one.
        out[filled] = readOne(node);
        *count = ++filled;
    }
    return 1;
}

}  // namespace

// ---- MSUs ----------------------------------------------------------------------------

int32_t ClientSession::AddMsuInfo(const MsuInfo* info) {
    if (info == nullptr) return 0;
    Request request(Form::Post, "AddMSU", kSeqDefault, kParamSize, kMessageSize);
    if (!FormatMsu(request, *info)) return 0;
    // No code table is passed, so the server's result code is not mapped here, unlike in the
    // delete and the modify.
    return DropReply(request);
}

int32_t ClientSession::DeleMsuInfo(const char* msuId) {
    Request request(Form::Get, "DeleteMSU", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("MSUID=%s", msuId)) return 0;
    // Only code "0" counts as success; the "3" that a modify passes back is not in this table.
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::PropMsuInfo(const MsuInfo* info, int32_t* num) {
    // Both pointers are checked up front because EditServer stores through num without a check of
    // its own.
    if (info == nullptr || num == nullptr) return 0;
    Request request(Form::Post, "EditMSU", kSeqDefault, kParamSize, kMessageSize);
    if (!FormatMsu(request, *info)) return 0;
    return EditServer(*this, request, "8", 8, num);
}

// The two unnamed numbers are ignored, so they cannot limit the result: the array must have room
// for ZAVE_SERVER_LIST_MAX records.
int32_t ClientSession::QuerMsuInfo(const char* domainId, int32_t, MsuInfo* out, int32_t, int32_t* count) {
    if (EmptyOrNullWord(domainId) || out == nullptr || count == nullptr) return 0;
    Request request(Form::Get, "QueryMSU", kSeqDefault, kParamSize, kListSize);
    if (!request.Format("DomainID=%s", domainId)) return 0;
    return RecordQuery(request, kFailZero, ReplyOptions{.initializeCom = true}, [&](XmlDocument& document) {
        // Lives for one reply, so texts carry over between its elements but not from one query to
        // the next.
        HeldMsuTexts held;
        return ReadServerList(document, "MSU", out, count, [&](const XmlNode& element) { return held.Read(element); });
    });
}

// Sends nothing and reports success; QuerMsuInfo already delivers the whole list in one call.
int32_t ClientSession::QuerNextMsuInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }

// ---- MDUs ----------------------------------------------------------------------------

int32_t ClientSession::AddMduInfo(const MduInfo* info) {
    if (info == nullptr) return 0;
    Request request(Form::Post, "AddMDU", kSeqDefault, kParamSize, kMessageSize);
    if (!FormatMdu(request, *info)) return 0;
    return DropReply(request);
}

int32_t ClientSession::DeleMduInfo(const char* mduId) {
    Request request(Form::Get, "DeleteMDU", kSeqDefault, kParamSize, kMessageSize);
    // The list query writes "NULL" for an empty ID; handed back here, that word goes out as an
    // empty ID again.
    if (!request.Format("MDUID=%s", IsNullWord(mduId) ? "" : mduId)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::PropMduInfo(const MduInfo* info, int32_t* num) {
    if (info == nullptr || num == nullptr) return 0;
    Request request(Form::Post, "EditMDU", kSeqDefault, kParamSize, kMessageSize);
    if (!FormatMdu(request, *info)) return 0;
    // For an MDU the code that brings a Num is "7", where an MSU has "8"; both are returned to the
    // caller as that number.
    return EditServer(*this, request, "7", 7, num);
}

// As with the MSU list, the array size is taken to be ZAVE_SERVER_LIST_MAX and the unnamed numbers
// have no effect.
int32_t ClientSession::QuerMduInfo(const char* domainId, int32_t, MduInfo* out, int32_t, int32_t* count) {
    if (EmptyOrNullWord(domainId) || out == nullptr || count == nullptr) return 0;
    Request request(Form::Get, "QueryMDU", kSeqDefault, kParamSize, kListSize);
    if (!request.Format("DomainID=%s", domainId)) return 0;
    return RecordQuery(request, kFailZero, ReplyOptions{.initializeCom = true},
                       [&](XmlDocument& document) { return ReadServerList(document, "MDU", out, count, ReadMdu); });
}

// Succeeds without contacting the server, as there is no further part of the list to fetch.
int32_t ClientSession::QuerNextMduInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

// The exports check no arguments themselves; null records and pointers are left to the session
// methods.
ZAVE_API int32_t QN_ZAVE_AddMsuInfo(ZaveHandle handle, const MsuInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddMsuInfo(info); });
}
ZAVE_API int32_t QN_ZAVE_DeleMsuInfo(ZaveHandle handle, const char* msuId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleMsuInfo(msuId); });
}
ZAVE_API int32_t QN_ZAVE_PropMsuInfo(ZaveHandle handle, const MsuInfo* info, int32_t* num) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropMsuInfo(info, num); });
}
// unused1 and unused2 are passed along but reach unnamed parameters, so their values change
// nothing.
ZAVE_API int32_t QN_ZAVE_QuerMsuInfo(ZaveHandle handle, const char* domainId, int32_t unused1, MsuInfo* out,
                                     int32_t unused2, int32_t* count) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerMsuInfo(domainId, unused1, out, unused2, count); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextMsuInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                         int32_t unused4) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerNextMsuInfo(unused1, unused2, unused3, unused4); });
}
ZAVE_API int32_t QN_ZAVE_AddMduInfo(ZaveHandle handle, const MduInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddMduInfo(info); });
}
ZAVE_API int32_t QN_ZAVE_DeleMduInfo(ZaveHandle handle, const char* mduId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleMduInfo(mduId); });
}
ZAVE_API int32_t QN_ZAVE_PropMduInfo(ZaveHandle handle, const MduInfo* info, int32_t* num) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropMduInfo(info, num); });
}
ZAVE_API int32_t QN_ZAVE_QuerMduInfo(ZaveHandle handle, const char* domainId, int32_t unused1, MduInfo* out,
                                     int32_t unused2, int32_t* count) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerMduInfo(domainId, unused1, out, unused2, count); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextMduInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                         int32_t unused4) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerNextMduInfo(unused1, unused2, unused3, unused4); });
}

// PUs and GUs: every operation is its guards, its parameter text, one shape call and, where
// the reply carries records, their reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/fields.h"
#include "zave/devices.h"

namespace zave {

using zplat::Bstr;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

namespace {

// The add, the edit and the area move format into 4,096 bytes and build the request, and
// then read the reply, in one 4,096-byte message buffer.
constexpr std::size_t kEditBuffer = 4096;
constexpr std::size_t kDeleteParams = 512;
constexpr std::size_t kDeleteMessage = 1024;
constexpr std::size_t kQueryParams = 512;
constexpr std::size_t kQueryRequest = 1024;
constexpr std::size_t kPuQueryReply = 819200;
constexpr std::size_t kGuQueryReply = 409600;

constexpr const char* kAddPuParams =
    "PUName=%s&PUID=%s&DomainID=%s%s%s&Active=%d&HeartFreq=%d%s&DeviceType=%s&IsStart=%d&Mode=%d&TelpNum=%s"
    "&NoteContent=%s&IsSaveGpsLog=%d&GPSInter=%d&Position=%s&MulticastIP=%s";
constexpr const char* kEditPuParams =
    "PUName=%s&PUID=%s&DomainID=%s&AreaID=%s&MduID=%s&Active=%d&HeartFreq=%d&Description=%s&DeviceType=%d";
constexpr const char* kGuParams =
    "GUID=%s&DomainID=%s&GUName=%s&GUType=%d&PUID=%s&HasDome=0&Bypass=0&WndModeID=%s&Description=%s&AlarmText=%s"
    "&Reserve2=%s&MSUID0=%s&MSUID1=%s&MSUID2=%s";

// An optional piece of the PU add: the key and the value, or nothing at all when the value is
// empty or "NULL".
std::string OptionalPiece(const char* key, const std::string& value) {
    return value.empty() || IsNullWord(value) ? std::string() : key + value;
}

// The list queries go by area, or by domain when the area is null, empty or "NULL".
bool FormatListQuery(Request* request, const char* domainId, const char* areaId, int32_t sign) {
    const bool formatted =
        EmptyOrNullWord(areaId) ? request->Format("DomainID=%s", domainId) : request->Format("AreaID=%s", areaId);
    return formatted && request->Append(sign != 0 ? "&sign=1" : "&sign=0");
}

// ---- Reading list records ------------------------------------------------------------

// The texts of a record are tested in UTF-8 (the reply's own characters) and converted only
// when they are copied: `otherwise` for an empty text or "NULL", else the text.
template <std::size_t N>
void TextOr(char (&field)[N], const AttrReader& attrs, std::string utf8, std::string_view otherwise) {
    if (utf8.empty() || IsNullWord(utf8))
        CopyToField(field, otherwise);
    else
        CopyToField(field, attrs.Ansi(std::move(utf8)));
}

// A required number: `whenEmpty` for an empty text, 0 for "NULL".
int32_t Number(AttrReader& attrs, const char* name, int32_t whenEmpty) {
    return ReplyNumberOr(attrs.RequiredUtf8(name), whenEmpty);
}

// A required attribute that is missing, or a node without attributes, raises ComError.
void ReadPu(const XmlNode& node, PuidInfo* pu) {
    AttrReader attrs(node);
    TextOr(pu->PUID, attrs, attrs.RequiredUtf8("PUID"), "NULL");
    TextOr(pu->PUName, attrs, attrs.RequiredUtf8("PUName"), "NULL");
    pu->Active = Number(attrs, "Active", 0);
    TextOr(pu->DomainID, attrs, attrs.RequiredUtf8("DomainID"), "NULL");
    TextOr(pu->AreaID, attrs, attrs.RequiredUtf8("AreaID"), "0");
    CopyToField(pu->Reserved2, "NULL");
    TextOr(pu->MduID, attrs, attrs.RequiredUtf8("MDUID"), "NULL");
    pu->HeartFreq = Number(attrs, "HeartFreq", 0);
    pu->IsStart = Number(attrs, "IsStart", 0);
    pu->Mode = Number(attrs, "Mode", 1);
    TextOr(pu->TelpNum, attrs, attrs.RequiredUtf8("TelpNum"), "NULL");
    TextOr(pu->NoteContent, attrs, attrs.RequiredUtf8("NoteContent"), "NULL");
    pu->IsSaveGpsLog = Number(attrs, "IsSaveGpsLog", 0);
    pu->GPSInter = Number(attrs, "GPSInter", 0);
    TextOr(pu->Description, attrs, attrs.Utf8("Description"), "");
    TextOr(pu->MulticastIP, attrs, attrs.RequiredUtf8("MulticastIP"), "NULL");
    CopyToField(pu->DeviceType, attrs.Get("DeviceType"));
}

void ReadGu(const XmlNode& node, GuidInfo* gu) {
    AttrReader attrs(node);
    TextOr(gu->DomainID, attrs, attrs.Utf8("DomainID"), "NULL");
    TextOr(gu->GUID, attrs, attrs.RequiredUtf8("GUID"), "NULL");
    TextOr(gu->GUName, attrs, attrs.RequiredUtf8("GUName"), "NULL");
    gu->GUType = Number(attrs, "GUType", 1);
    TextOr(gu->PUID, attrs, attrs.RequiredUtf8("PUID"), "NULL");
    TextOr(gu->WndModeID, attrs, attrs.RequiredUtf8("WndModeID"), "NULL");
    TextOr(gu->Description, attrs, attrs.Utf8("Description"), "");
    TextOr(gu->AlarmText, attrs, attrs.Utf8("AlarmText"), "");
    TextOr(gu->MSUID0, attrs, attrs.RequiredUtf8("MSUID0"), "NULL");
    TextOr(gu->MSUID1, attrs, attrs.RequiredUtf8("MSUID1"), "NULL");
    TextOr(gu->MSUID2, attrs, attrs.RequiredUtf8("MSUID2"), "NULL");
    TextOr(gu->Reserve2, attrs, attrs.RequiredUtf8("Reserve2"), "NULL");
}

// The list reply of both queries: the code on the first child of the first "response"
// element, the records the children of the first child of its second child, whatever the
// names. `whenEmpty` is the result for a "response" without children. Each record is read
// into a zeroed working record and then copied whole to the next place of the array; a record
// that fails to read raises, and those before it stay. A list of more than `max` entries is
// refused before anything is written.
template <class Record, class ReadRecord>
int32_t ReadList(const XmlDocument& document, int32_t whenEmpty, long max, Record* list, int32_t* count,
                 ReadRecord readRecord) {
    const XmlNode response = document.getElementsByTagName(Bstr::FromAnsi("response")).item(0);
    if (response.IsNull()) return 0;
    const XmlNodeList children = response.childNodes();
    if (children.length() == 0) return whenEmpty;
    if (BstrNotEquals(ReadResultCode(document, CodeRule::FirstChildOfResponse), "0")) return 0;
    const XmlNode listNode = children.item(1).firstChild();  // a missing node raises below
    if (listNode.nodeName().length() == 0) return 0;
    const XmlNodeList records = listNode.childNodes();
    if (records.length() > max) return 0;
    for (long i = 0; i < records.length(); ++i) {
        Record record{};
        readRecord(records.item(i), &record);
        list[i] = record;
    }
    *count = static_cast<int32_t>(records.length());
    return 1;
}

// ---- GU add and edit -----------------------------------------------------------------

// Results by stage, so that the add can tell a reply read that gave nothing from a request
// that never went out whole.
constexpr Failures kStages = {-1, -2, -3, -4, -5, -6};

int32_t SendGu(ClientSession& session, const char* command, bool isAdd, const GuidInfo* info, int32_t* num) {
    if (info == nullptr) return 0;
    Request request(Form::Post, command, kSeqDefault, kEditBuffer, kEditBuffer);
    if (!request.Format(kGuParams, Field(info->GUID).c_str(), Field(info->DomainID).c_str(),
                        Field(info->GUName).c_str(), info->GUType, Field(info->PUID).c_str(),
                        Field(info->WndModeID).c_str(), Field(info->Description).c_str(),
                        Field(info->AlarmText).c_str(), Field(info->Reserve2).c_str(), Field(info->MSUID0).c_str(),
                        Field(info->MSUID1).c_str(), Field(info->MSUID2).c_str()))
        return 0;
    if (isAdd)
        DebugTrace("AddGuid:::%s\n", request.Params().c_str());
    else
        DebugTrace("PropGuid:::%s\n", request.Params().c_str());

    ReplyBytes reply;
    int32_t failure = 0;
    const bool replied = session.RequestCycle(request, &reply, kStages, &failure);
    // The add notes the end of its reply read, whatever it gave, once the request went out.
    if (isAdd && (replied || failure == kStages.noReply)) DebugTrace("finished Add GU\n");
    if (!replied) return 0;
    return session.ReadReply(reply, kFailZero, ReplyOptions{}, [&](XmlDocument& document) {
        const int32_t result = MapCode(ReadResultCode(document), {{"0", 1}, {"3", 3}, {"7", 7}, {"8", 8}}, 0);
        if (result != 8) return result;
        const XmlNode numNode = document.getElementsByTagName(Bstr::FromAnsi("Num")).item(0);
        if (numNode.IsNull()) return 0;
        const int32_t value = NodeNumber(numNode);
        // A caller that expects no "8" may pass no num: the value is then only not stored.
        if (num != nullptr) *num = value;
        return 8;
    });
}

}  // namespace

// ---- PUs -----------------------------------------------------------------------------

int32_t ClientSession::AddPuidInfo(const PuidInfo* info, char* out) {
    if (info == nullptr) return 0;
    Request request(Form::Post, "AddPU", kSeqDefault, kEditBuffer, kEditBuffer);
    const std::string areaPiece = OptionalPiece("&AreaID=", Field(info->AreaID));
    const std::string mduPiece = OptionalPiece("&MduID=", Field(info->MduID));
    const std::string descriptionPiece = OptionalPiece("&Description=", Field(info->Description));
    if (!request.Format(kAddPuParams, Field(info->PUName).c_str(), Field(info->PUID).c_str(),
                        Field(info->DomainID).c_str(), areaPiece.c_str(), mduPiece.c_str(), info->Active,
                        info->HeartFreq, descriptionPiece.c_str(), Field(info->DeviceType).c_str(), info->IsStart,
                        info->Mode, Field(info->TelpNum).c_str(), Field(info->NoteContent).c_str(),
                        info->IsSaveGpsLog, info->GPSInter, Field(info->Position).c_str(),
                        Field(info->MulticastIP).c_str()))
        return 0;
    return RawReply(request, out);
}

int32_t ClientSession::DelePuidInfo(const char* puid, const char* domainId, char* out) {
    Request request(Form::Get, "DeletePU", kSeqDefault, kDeleteParams, kDeleteMessage);
    if (!request.Format("PUID=%s&DomainID=%s", puid, domainId)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::PropPuidInfo(const PuidInfo* info, char* out) {
    if (info == nullptr) return 0;
    Request request(Form::Post, "EditPU", kSeqDefault, kEditBuffer, kEditBuffer);
    if (!request.Format(kEditPuParams, Field(info->PUName).c_str(), Field(info->PUID).c_str(),
                        Field(info->DomainID).c_str(), Field(info->AreaID).c_str(), Field(info->MduID).c_str(),
                        info->Active, info->HeartFreq, Field(info->Description).c_str(), info->DeviceTypeNum))
        return 0;
    DebugTrace("Porp PU::::%s\n", request.Params().c_str());
    return RawReply(request, out);
}

int32_t ClientSession::QuerPuidInfo(const char* domainId, const char* areaId, PuidInfo* list, int32_t sign,
                                    int32_t* count) {
    if (list == nullptr || count == nullptr) return 0;
    Request request(Form::Get, "QueryPU", kSeqDefault, kQueryParams, kQueryRequest, kPuQueryReply);
    if (!FormatListQuery(&request, domainId, areaId, sign)) return 0;
    // White space between the elements stays in the document and counts among the children.
    const ReplyOptions options{.initializeCom = true, .preserveWhiteSpace = true};
    return RecordQuery(request, kFailZero, options, [&](XmlDocument& document) {
        return ReadList(document, 0, ZAVE_PU_LIST_MAX, list, count, ReadPu);
    });
}

int32_t ClientSession::QuerNextPuidInfo(int32_t, int32_t, int32_t, int32_t) { return 1; }

int32_t ClientSession::ModifyPUArea(const PuidInfo* info, const AreaInfo* area) {
    if (info == nullptr || area == nullptr) return -1;
    const std::string areaId = Field(area->AreaID);
    Request request(Form::Post, "ModfiyPUAreaID", kSeqDefault, kEditBuffer, kEditBuffer);
    if (!request.Format("PUID=%s&DomainID=%s&AreaID=%s", Field(info->PUID).c_str(), Field(info->DomainID).c_str(),
                        areaId.empty() || areaId == "0" ? "NULL" : areaId.c_str()))
        return -1;
    DebugTrace("ModifyPUArea::::%s\n", request.Params().c_str());
    return CodedResult(request, {{"0", 0}}, -1, FailWith(-1));
}

// ---- GUs -----------------------------------------------------------------------------

int32_t ClientSession::AddGuidInfo(const GuidInfo* info, int32_t* num) {
    return SendGu(*this, "AddTask", true, info, num);
}

int32_t ClientSession::DeleGuidInfo(const char* guid, const char* domainId) {
    Request request(Form::Get, "DeleteTask", kSeqDefault, kDeleteParams, kDeleteMessage);
    if (!request.Format("GUID=%s&DomainID=%s", guid, domainId)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::PropGuidInfo(const GuidInfo* info, int32_t* num) {
    return SendGu(*this, "EditTask", false, info, num);
}

int32_t ClientSession::QuerGuidInfo(const char* domainId, const char* areaId, GuidInfo* list, int32_t sign,
                                    int32_t* count) {
    if (list == nullptr || count == nullptr) return 0;
    Request request(Form::Get, "QueryTask", kSeqDefault, kQueryParams, kQueryRequest, kGuQueryReply);
    if (!FormatListQuery(&request, domainId, areaId, sign)) return 0;
    return RecordQuery(request, kFailZero, ReplyOptions{.initializeCom = true}, [&](XmlDocument& document) {
        return ReadList(document, 1, ZAVE_GU_LIST_MAX, list, count, ReadGu);
    });
}

int32_t ClientSession::QuerNextGuidInfo(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_AddPuidInfo(ZaveHandle handle, const PuidInfo* info, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddPuidInfo(info, out); });
}
ZAVE_API int32_t QN_ZAVE_DelePuidInfo(ZaveHandle handle, const char* puid, const char* domainId, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DelePuidInfo(puid, domainId, out); });
}
ZAVE_API int32_t QN_ZAVE_PropPuidInfo(ZaveHandle handle, const PuidInfo* info, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropPuidInfo(info, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerPuidInfo(ZaveHandle handle, const char* domainId, const char* areaId, PuidInfo* list,
                                      int32_t sign, int32_t* count) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerPuidInfo(domainId, areaId, list, sign, count); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextPuidInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                          int32_t unused4) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerNextPuidInfo(unused1, unused2, unused3, unused4); });
}
ZAVE_API int32_t QN_ZAVE_ModifyPUArea(ZaveHandle handle, const PuidInfo* info, const AreaInfo* area) {
    return Framed(handle, -1, [&](ClientSession& s) { return s.ModifyPUArea(info, area); });
}
ZAVE_API int32_t QN_ZAVE_AddGuidInfo(ZaveHandle handle, const GuidInfo* info, int32_t* num) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddGuidInfo(info, num); });
}
ZAVE_API int32_t QN_ZAVE_DeleGuidInfo(ZaveHandle handle, const char* guid, const char* domainId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleGuidInfo(guid, domainId); });
}
ZAVE_API int32_t QN_ZAVE_PropGuidInfo(ZaveHandle handle, const GuidInfo* info, int32_t* num) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropGuidInfo(info, num); });
}
ZAVE_API int32_t QN_ZAVE_QuerGuidInfo(ZaveHandle handle, const char* domainId, const char* areaId, GuidInfo* list,
                                      int32_t sign, int32_t* count) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerGuidInfo(domainId, areaId, list, sign, count); });
}
ZAVE_API int32_t QN_ZAVE_QuerNextGuidInfo(ZaveHandle handle, int32_t unused1, int32_t unused2, int32_t unused3,
                                          int32_t unused4, int32_t unused5) {
    return Framed(handle, 0, [&](ClientSession& s) {
        return s.QuerNextGuidInfo(unused1, unused2, unused3, unused4, unused5);
    });
}

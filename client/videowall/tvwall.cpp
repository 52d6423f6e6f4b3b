// TV walls and window layouts: every operation is its guards, its parameter text, one shape
// call and, where the reply carries a record, its reading. Each operation has a layout form
// and a wall form with commands and parameter names of their own.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/fields.h"
#include "client/videowall/tvwall_contents.h"
#include "client/videowall/videowall_common.h"
#include "zave/tvwall.h"

namespace zave {

using zplat::Bstr;
using zplat::Variant;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

using namespace videowall;

namespace {

// The ID copied by GetTvwallID must fit the width of a record's ID field.
constexpr std::size_t kIdWidth = sizeof(TvwallInfo::ID);
constexpr int32_t kMaxEntries = ZAVE_TVWALL_MAX_ENTRIES;

constexpr const char* kLayoutAddParams = "WndModeID=%s&WndModeNo=%d&WndModeName=%s&SplitX=%d&SplitY=%d&Reserve1=0";
constexpr const char* kLayoutPropParams = "WndModeID=%s&WndModeNo=%d&WndModeName=%s&SplitX=%d&SplitY=%d";
constexpr const char* kWallBaseParams = "AreaID=%s&DomainID=%s&TVID=%s&TVNO=%d&Name=%s&SplitX=%d&SplitY=%d";

// The layout form when the first byte of the caller's buffer has the value 1.
bool LayoutByFirstByte(const char* buffer) { return static_cast<unsigned char>(buffer[0]) == 1; }

// The base data in the layout text given or in the wall text.
bool FormatBase(Request& request, const TvwallInfo& info, const char* layoutParams) {
    if (info.IsWndMode != 0)
        return request.Format(layoutParams, Field(info.ID).c_str(), info.No, Field(info.Name).c_str(), info.SplitX,
                              info.SplitY);
    return request.Format(kWallBaseParams, Field(info.AreaID).c_str(), Field(info.DomainID).c_str(),
                          Field(info.ID).c_str(), info.No, Field(info.Name).c_str(), info.SplitX, info.SplitY);
}

// Writes the whole message to the debug trace, ahead of the trace that the sending writes.
void TraceMessage(const Request& request) {
    std::string message;
    std::string trace;
    if (request.Build(&message, &trace)) DebugTrace("%s\n", MaskPasswords(trace).c_str());
}

// The decimal value of the first such element's text; a missing element raises ComError.
int32_t FirstElementNumber(const XmlDocument& document, const char* name) {
    return NodeNumber(FirstElement(document, name));
}

// The node's first child element of that name; null when there is none (its text raises).
XmlNode SelectedChild(const XmlNode& node, const char* name) { return node.selectNodes(Bstr::FromAnsi(name)).item(0); }

// One Wnd or Monitor element of a reply into an entry, field by field in reading order.
void ReadEntry(const XmlNode& node, bool layout, TvwallWnd* entry) {
    entry->Index = NodeNumber(SelectedChild(node, "Index"));
    entry->Top = NodeNumber(SelectedChild(node, "Top"));
    entry->Left = NodeNumber(SelectedChild(node, "Left"));
    entry->Bottom = NodeNumber(SelectedChild(node, "Bottom"));
    entry->Right = NodeNumber(SelectedChild(node, "Right"));
    if (layout) return;
    std::string guid = SelectedChild(node, "DisplayGUID").textUtf8();
    if (IsNullWord(guid)) {
        std::memset(entry->DisplayGUID, 0, sizeof entry->DisplayGUID);
        std::memset(entry->DisplayName, 0, sizeof entry->DisplayName);
        return;
    }
    CopyToField(entry->DisplayGUID, zplat::Utf8ToAnsi(std::move(guid)));
    CopyToField(entry->DisplayName, NodeText(SelectedChild(node, "DisplayName")));
}

// The bounding box over entries 0 to EntryCount - 1, seeded with 50, 50, 0, 0.
void StoreBoundingBox(TvwallInfo* info) {
    int32_t minLeft = 50;
    int32_t minTop = 50;
    int32_t maxRight = 0;
    int32_t maxBottom = 0;
    const int32_t used = std::clamp(info->EntryCount, 0, kMaxEntries);
    for (int32_t i = 0; i < used; ++i) {
        const TvwallWnd& entry = info->Entries[i];
        if (entry.Right >= maxRight) maxRight = entry.Right;
        if (entry.Bottom >= maxBottom) maxBottom = entry.Bottom;
        if (entry.Left <= minLeft) minLeft = entry.Left;
        if (entry.Top <= minTop) minTop = entry.Top;
    }
    info->MinLeft = minLeft;
    info->MinTop = minTop;
    info->MaxRight = maxRight;
    info->MaxBottom = maxBottom;
}

void PutNumber(XmlNode node, int32_t value) { PutText(node, std::to_string(value)); }

}  // namespace

std::string TvwallContentsDocument(const TvwallInfo& info) {
    const bool layout = info.IsWndMode != 0;
    BuiltDocument built = BuiltDocument::Create(layout ? "AddDetailedWndModeInfo " : "TWModifyQuery");
    PutText(built.Append(built.response, layout ? "DivPatnID" : "TVID"), Field(info.ID));
    PutNumber(built.Append(built.response, layout ? "WndCount" : "MonitorCount"), info.EntryCount);
    const XmlNode list = built.Append(built.response, layout ? "WndList" : "MonitorList");
    for (int32_t i = 0; i < std::min(info.EntryCount, kMaxEntries); ++i) {
        const TvwallWnd& entry = info.Entries[i];
        XmlNode item = built.Append(list, layout ? "Wnd" : "Monitor");
        item.setAttribute(Bstr::FromAnsi("No"), Variant(i + 1));
        PutNumber(built.Append(item, "Top"), entry.Top);
        PutNumber(built.Append(item, "Left"), entry.Left);
        PutNumber(built.Append(item, "Bottom"), entry.Bottom);
        PutNumber(built.Append(item, "Right"), entry.Right);
        PutNumber(built.Append(item, "Index"), entry.Index);
        if (!layout) {
            const std::string guid = Field(entry.DisplayGUID);
            PutText(built.Append(item, "DisplayGUID"), guid.empty() ? std::string("NULL") : guid);
        }
    }
    return built.Text();
}

int32_t SendTvwallContents(ClientSession& session, bool layout, const std::string& document) {
    // A document that does not fit the message buffer is refused whole, never cut.
    return session.SendResponseForm(layout ? "AddDetailedWndModeInfo" : "TWModifyQuery", kSeqResponse,
                                    document.c_str(), kTvwallContentsMessageSize)
               ? 1
               : 0;
}

// The code and the ID are on the first and second child of "response"; the ID is the
// attribute of the second child's first child.
int32_t ClientSession::GetTvwallID(const char* domainId, const char* areaId, const char* name, int32_t no,
                                   char* buffer) {
    if (IsEmpty(domainId) || IsEmpty(name) || buffer == nullptr) return 0;
    const bool layout = LayoutByFirstByte(buffer);
    Request request(Form::Get, layout ? "GetWndModeID" : "TWConfig", kSeqDefault, kParamSize, kMessageSize);
    const bool formatted = layout ? request.Format("WndModeName=%s&WndModeNo=%d", name, no)
                                  : request.Format("AreaID=%s&DomainID=%s&Name=%s&TVNO=%d", areaId, domainId, name, no);
    if (!formatted) return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        const XmlNode response = FirstElement(document, "response");
        if (response.IsNull()) return 0;
        const XmlNodeList children = response.childNodes();
        if (children.length() == 0) return 1;
        const int32_t result =
            MapCode(ReadResultCode(document, CodeRule::FirstChildOfResponse), {{"0", 1}, {"3", 3}}, 0);
        if (result != 1) return result;
        AttrReader attrs(children.item(1).firstChild());
        std::string id = attrs.RequiredUtf8(layout ? "WndModeID" : "TVID");
        if (IsNullWord(id)) return 0;
        return CopyId(buffer, attrs.Ansi(std::move(id)), kIdWidth) ? 1 : 0;
    });
}

int32_t ClientSession::AddTvwallBase(const TvwallInfo* info) {
    if (info == nullptr || Field(info->DomainID).empty() || Field(info->Name).empty()) return 0;
    Request request(Form::Post, info->IsWndMode != 0 ? "AddBasicWndModeInfo" : "TWConfigModify", kSeqDefault,
                    kParamSize, kMessageSize);
    if (!FormatBase(request, *info, kLayoutAddParams)) return 0;
    TraceMessage(request);
    return CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

int32_t ClientSession::AddTvwallInfos(const TvwallInfo* info) {
    if (info == nullptr || info->EntryCount > kMaxEntries) return 0;
    std::string document;
    try {
        document = TvwallContentsDocument(*info);
    } catch (...) {
        return 0;
    }
    return SendTvwallContents(*this, info->IsWndMode != 0, document);
}

int32_t ClientSession::PropTvwallBase(const TvwallInfo* info) {
    if (info == nullptr || Field(info->Name).empty() || Field(info->ID).empty()) return 0;
    Request request(Form::Get, info->IsWndMode != 0 ? "ModifyBasicWndModeInfo" : "ModifyTWBasicInfo", kSeqResponse,
                    kParamSize, kMessageSize);
    if (!FormatBase(request, *info, kLayoutPropParams)) return 0;
    return CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

int32_t ClientSession::PropTvwallCont(const TvwallInfo* info) {
    if (info == nullptr) return 0;
    const std::string id = Field(info->ID);
    if (id.empty() || IsNullWord(id)) return 0;
    const bool layout = info->IsWndMode != 0;
    Request request(Form::Get, layout ? "ModifyDetailedWndModeInfo" : "ModfiyTWDetailedInfo", kSeqResponse,
                    kParamSize, kMessageSize);
    if (!request.Format(layout ? "WndModeID=%s" : "TVID=%s", id.c_str())) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::QuerOneAreaTvwallInfos(const char* domainId, const char* areaId, char* buffer) {
    if (buffer == nullptr || (IsEmpty(areaId) && IsEmpty(domainId))) return 0;
    Request request(Form::Get, LayoutByFirstByte(buffer) ? "QueryWndModeInfoList" : "QueryTWList", kSeqDefault,
                    kParamSize, kLongBufferSize);
    if (!FormatAreaOrDomain(request, domainId, areaId)) return 0;
    return RawReply(request, buffer);
}

// The code is on the first child of "response"; the counts and the list are the first
// elements of their names anywhere in the reply, and child i of the list fills entry i.
int32_t ClientSession::QuerOneTvwallInfos(const char* id, TvwallInfo* info) {
    if (id == nullptr || IsNullWord(id) || info == nullptr) return 0;
    const bool layout = info->IsWndMode != 0;
    Request request(Form::Get, layout ? "QueryWndModeInfo" : "QueryTWConfig", kSeqDefault, kParamSize, kMessageSize,
                    kLongBufferSize);
    if (!request.Format(layout ? "WndModeID=%s" : "TVID=%s", id)) return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        const XmlNode response = FirstElement(document, "response");
        if (response.IsNull()) return 0;
        if (response.childNodes().length() == 0) return 1;
        if (BstrNotEquals(ReadResultCode(document, CodeRule::FirstChildOfResponse), "0")) return 0;
        const int32_t count = FirstElementNumber(document, layout ? "WndCount" : "MonitorCount");
        // More entries than the record holds: nothing of the reply is taken.
        if (count > kMaxEntries) return 0;
        info->EntryCount = count;
        info->SplitX = FirstElementNumber(document, "SplitX");
        info->SplitY = FirstElementNumber(document, "SplitY");
        if (count > 0) {
            const XmlNodeList children = FirstElement(document, layout ? "WndList" : "MonitorList").childNodes();
            for (int32_t i = 0; i < count; ++i) {
                const XmlNode child = children.item(i);
                if (child.IsNull()) throw zplat::ComError(zplat::E_POINTER);
                // A child of another name (a comment too) leaves its entry as it was.
                if (BstrEquals(child.nodeName(), layout ? "Wnd" : "Monitor")) ReadEntry(child, layout, &info->Entries[i]);
            }
        }
        StoreBoundingBox(info);
        return 1;
    });
}

int32_t ClientSession::DeleteTvwall(const TvwallInfo* info) {
    if (info == nullptr) return 0;
    const bool layout = info->IsWndMode != 0;
    Request request(Form::Get, layout ? "DeleteWndModeInfo" : "TWConfigDelete", kSeqDefault, kParamSize,
                    kMessageSize);
    if (!request.Format(layout ? "WndModeID=%s" : "TVID=%s", Field(info->ID).c_str())) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_GetTvwallID(ZaveHandle handle, const char* domainId, const char* areaId, const char* name,
                                     int32_t no, char* buffer) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.GetTvwallID(domainId, areaId, name, no, buffer); });
}
ZAVE_API int32_t QN_ZAVE_AddTvwallBase(ZaveHandle handle, const TvwallInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddTvwallBase(info); });
}
ZAVE_API int32_t QN_ZAVE_AddTvwallInfos(ZaveHandle handle, const TvwallInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddTvwallInfos(info); });
}
ZAVE_API int32_t QN_ZAVE_PropTvwallBase(ZaveHandle handle, const TvwallInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropTvwallBase(info); });
}
ZAVE_API int32_t QN_ZAVE_PropTvwallCont(ZaveHandle handle, const TvwallInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropTvwallCont(info); });
}
ZAVE_API int32_t QN_ZAVE_QuerOneAreaTvwallInfos(ZaveHandle handle, const char* domainId, const char* areaId,
                                                char* buffer) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneAreaTvwallInfos(domainId, areaId, buffer); });
}
ZAVE_API int32_t QN_ZAVE_QuerOneTvwallInfos(ZaveHandle handle, const char* id, TvwallInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneTvwallInfos(id, info); });
}
ZAVE_API int32_t QN_ZAVE_DeleteTvwall(ZaveHandle handle, const TvwallInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleteTvwall(info); });
}

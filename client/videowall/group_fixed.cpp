// Groups in fixed records: every operation is its guards, its parameter text, one shape call
// and, for the ID request, its reading. The contents upload is a document built by the library.
#include <cstring>
#include <string>
#include <string_view>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/fields.h"
#include "client/session/transport.h"
#include "client/videowall/videowall_common.h"
#include "zave/tours_groups.h"

namespace zave {

using zplat::Bstr;
using zplat::Variant;
using zplat::XmlDocument;
using zplat::XmlNode;

using namespace videowall;

namespace {

// The order of the placeholders must match the arguments in FormatBase. AddGroupBase and
// PropGroupBase both send this text, so a change here alters both requests.
constexpr const char* kBaseParams = "AreaID=%s&DomainID=%s&GroupID=%s&Name=%s&GroupNo=%d";

// The strings that Field returns are temporaries that live until the whole return expression ends,
// so their c_str() pointers stay valid while Format runs. On false the callers return 0 without
// sending.
bool FormatBase(Request& request, const GroupInfo& info) {
    return request.Format(kBaseParams, Field(info.AreaID).c_str(), Field(info.DomainID).c_str(),
                          Field(info.GroupID).c_str(), Field(info.Name).c_str(), info.GroupNo);
}

// The contents document writes an empty text as "NULL".
template <std::size_t N>
std::string TextOrNull(const char (&field)[N]) {
    // The array is taken by reference so that its size reaches Field along with it; a plain
    // pointer would not match this template.
    std::string text = Field(field);
    return text.empty() ? std::string("NULL") : text;
}

// The contents document: the envelope, the group's ID, counts and number, the decoders in
// use, then per step in use its interval and the encoders of the decoders in use. The
// caller has checked both counts against the record's arrays. Raises ComError on a DOM failure.
std::string GroupContentsDocument(const GroupInfo& info) {
    BuiltDocument built = BuiltDocument::Create("GroupModifyQuery");
    const XmlNode& response = built.response;
    PutText(built.Append(response, "GroupID"), TextOrNull(info.GroupID));
    PutText(built.Append(response, "StepCount"), std::to_string(info.StepCount));
    PutText(built.Append(response, "DecoderCount"), std::to_string(info.DecoderCount));
    PutText(built.Append(response, "GroupNo"), std::to_string(info.GroupNo));
    const XmlNode decoders = built.Append(response, "DecoderList");
    // A DecoderCount of 0 leaves DecoderList in the document as an empty element.
    for (int32_t i = 0; i < info.DecoderCount; ++i) {
        const GroupDecoder& decoder = info.Decoders[i];
        XmlNode node = built.Append(decoders, "Decoder");
        // Numbers on the wire start at 1: Decoders[0] goes out as No 1. The element is already in
        // the tree, and attributes and children set through `node` still reach it.
        node.setAttribute(Bstr::FromAnsi("No"), Variant(i + 1));
        PutText(built.Append(node, "Description"), TextOrNull(decoder.Description));
        PutText(built.Append(node, "DecoderGUID"), TextOrNull(decoder.DecoderGUID));
        PutText(built.Append(node, "DecoderName"), TextOrNull(decoder.DecoderName));
        PutText(built.Append(node, "DisplayGUID"), TextOrNull(decoder.DisplayGUID));
        PutText(built.Append(node, "DisplayName"), TextOrNull(decoder.DisplayName));
        PutText(built.Append(node, "WinNo"), std::to_string(decoder.WinNo));
    }
    const XmlNode steps = built.Append(response, "StepList");
    for (int32_t k = 0; k < info.StepCount; ++k) {
        const GroupInfoStep& step = info.Steps[k];
        XmlNode node = built.Append(steps, "step");
        node.setAttribute(Bstr::FromAnsi("No"), Variant(k + 1));
        // An interval of 0 goes out as 5.
        node.setAttribute(Bstr::FromAnsi("Inter"), Variant(step.Inter == 0 ? 5 : step.Inter));
        const XmlNode encoders = built.Append(node, "EncoderList");
        // The bound is the group's DecoderCount, since a step has no encoder count of its own:
        // Encoders[j] belongs to Decoders[j], and both carry No j + 1. With 2 steps and 3 decoders
        // the document holds 3 Decoder and 6 Encoder elements. An encoder without a GUID is still
        // written, as "NULL", which keeps the numbering aligned.
        for (int32_t j = 0; j < info.DecoderCount; ++j) {
            const GroupEncoder& encoder = step.Encoders[j];
            XmlNode item = built.Append(encoders, "Encoder");
            item.setAttribute(Bstr::FromAnsi("No"), Variant(j + 1));
            PutText(built.Append(item, "EncoderGUID"), TextOrNull(encoder.EncoderGUID));
            PutText(built.Append(item, "DomainID"), TextOrNull(encoder.DomainID));
            PutText(built.Append(item, "EncoderName"), TextOrNull(encoder.EncoderName));
        }
    }
    return built.Text();
}

}  // namespace

int32_t ClientSession::QuerOneAreaGroupInfos(const char* domainId, const char* areaId, char* out) {
    if (domainId == nullptr || IsNullWord(domainId)) return 0;
    Request request(Form::Get, "QueryGroupInfo", kSeqDefault, kParamSize, kLongBufferSize);
    // Both IDs go to FormatAreaOrDomain, which chooses the parameter text; when it refuses,
    // nothing is sent. The reply is not parsed here but left to RawReply together with the
    // caller's `out`.
    if (!FormatAreaOrDomain(request, domainId, areaId)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::GetGroupID(const char* domainId, const char* areaId, const char* name, int32_t groupNo,
                                  char* groupId) {
    if (IsEmpty(domainId) || IsEmpty(name) || groupNo <= 0 || groupId == nullptr) return 0;
    Request request(Form::Get, "TWGroupConfig", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("AreaID=%s&DomainID=%s&Name=%s&GroupNo=%d", areaId, domainId, name, groupNo)) return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        const int32_t result = MapCode(ReadResultCode(document), {{"0", 1}, {"3", 3}}, 0);
        if (result != 1) return result;
        const std::string id = AttrReader(FirstElement(document, "GroupID")).Required("GroupID");
        return CopyId(groupId, id, ZAVE_TOUR_GROUP_ID_SIZE) ? 1 : 0;
    });
}

int32_t ClientSession::AddGroupBase(const GroupInfo* info) {
    // The caller supplies the GroupID even for an add; no new ID is read from the reply. AreaID
    // may be empty and is then sent as an empty value.
    if (info == nullptr || Field(info->DomainID).empty() || Field(info->GroupID).empty() ||
        Field(info->Name).empty())
        return 0;
    Request request(Form::Get, "GroupConfigModify", kSeqDefault, kParamSize, kMessageSize);
    if (!FormatBase(request, *info)) return 0;
    // The server may take the add without answering: no reply at all counts as success.
    return CodedResult(request, {{"0", 1}, {"3", 3}}, 0, kFailZero, CodeRule::FirstResult, ReplyOptions{.noReplyResult = 1});
}

int32_t ClientSession::PropGroupBase(const GroupInfo* info) {
    // DomainID is not required here, unlike in AddGroupBase, but it is still part of the text:
    // with only a GroupID "G1", a Name "Wall" and number 2, the parameters are
    // "AreaID=&DomainID=&GroupID=G1&Name=Wall&GroupNo=2".
    if (info == nullptr || Field(info->Name).empty() || Field(info->GroupID).empty()) return 0;
    Request request(Form::Get, "ModifyGroupBasicInfo", kSeqResponse, kParamSize, kMessageSize);
    if (!FormatBase(request, *info)) return 0;
    // The codes map as in AddGroupBase, but the option that counts a missing reply as success is
    // not passed.
    return CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

int32_t ClientSession::PropGroupCont(const char* groupId) {
    if (EmptyOrNullWord(groupId)) return 0;
    // The command word goes out exactly as spelled, the same as in AMDGroupStep, so respelling it
    // would change the request that the server gets.
    Request request(Form::Get, "ModfiyGroupDetailedInfo", kSeqResponse, kParamSize, kMessageSize);
    if (!request.Format("GroupID=%s", groupId)) return 0;
    // Only code "0" gives 1. Code "3", which the base operations pass on, falls to 0 here.
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::AddGroupInfos(const GroupInfo* info) {
    // This has to come before the document is built, because the counts bound the loops over
    // Steps, Decoders and Encoders. A count equal to its maximum is accepted.
    if (info == nullptr || info->StepCount > ZAVE_GROUP_MAX_STEPS || info->DecoderCount > ZAVE_GROUP_MAX_DECODERS)
        return 0;
    std::string document;
    try {
        // Building can raise ComError or run out of memory. Catching everything here turns either
        // into 0 before any byte is sent.
        document = GroupContentsDocument(*info);
    } catch (...) {
        return 0;
    }
    // A message that would not fit its buffer is refused whole, never cut.
    return SendResponseForm("GroupModifyQuery", kSeqResponse, document.c_str(), kLongBufferSize) ? 1 : 0;
}

int32_t ClientSession::DeleteGroup(const char* groupId) {
    Request request(Form::Get, "GroupConfigDelete", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("GroupID=%s", groupId)) return 0;
    // As in PropGroupCont, code "3" is not told apart from other failures.
    return CodedResult(request, {{"0", 1}}, 0);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

// Each export here hands Framed the handle, 0 as the failure value that the methods use too, and a
// lambda that forwards the arguments unchanged. The argument checks stay in the methods.
ZAVE_API int32_t QN_ZAVE_QuerOneAreaGroupInfos(ZaveHandle handle, const char* domainId, const char* areaId, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneAreaGroupInfos(domainId, areaId, out); });
}
ZAVE_API int32_t QN_ZAVE_GetGroupID(ZaveHandle handle, const char* domainId, const char* areaId, const char* name,
                                    int32_t groupNo, char* groupId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.GetGroupID(domainId, areaId, name, groupNo, groupId); });
}
// A result of 1 can also mean that no reply came at all.
ZAVE_API int32_t QN_ZAVE_AddGroupBase(ZaveHandle handle, const GroupInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddGroupBase(info); });
}
ZAVE_API int32_t QN_ZAVE_PropGroupBase(ZaveHandle handle, const GroupInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropGroupBase(info); });
}
ZAVE_API int32_t QN_ZAVE_PropGroupCont(ZaveHandle handle, const char* groupId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropGroupCont(groupId); });
}
// A result of 1 says that SendResponseForm succeeded; no result code is mapped for this operation.
ZAVE_API int32_t QN_ZAVE_AddGroupInfos(ZaveHandle handle, const GroupInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddGroupInfos(info); });
}
ZAVE_API int32_t QN_ZAVE_DeleteGroup(ZaveHandle handle, const char* groupId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleteGroup(groupId); });
}

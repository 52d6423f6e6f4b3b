// Tours: every operation is its guards, its parameter text, one shape call and, where the
// reply carries a record, its reading. The step upload is a document built by the library.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/fields.h"
#include "client/videowall/videowall_common.h"
#include "zave/tours_groups.h"

namespace zave {

using zplat::Bstr;
using zplat::Variant;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

using namespace videowall;

namespace {

constexpr const char* kBaseParams = "AreaID=%s&DomainID=%s&TourID=%s&Name=%s&TourNo=%d&AutoJump=%d";

bool FormatBase(Request& request, const TourInfo& info) {
    return request.Format(kBaseParams, Field(info.AreaID).c_str(), Field(info.DomainID).c_str(),
                          Field(info.TourID).c_str(), Field(info.Name).c_str(), info.TourNo, info.AutoJump);
}

// The step document: the envelope, then the tour's ID, number, step count, automatic jump
// and one childless "step" element per step in use. Raises ComError on a DOM failure.
std::string TourStepDocument(const TourInfo& info) {
    BuiltDocument built = BuiltDocument::Create("TourModifyQuery");
    PutText(built.Append(built.response, "TourID"), Field(info.TourID));
    PutText(built.Append(built.response, "TourNo"), std::to_string(info.TourNo));
    PutText(built.Append(built.response, "Steps"), std::to_string(info.Steps));
    PutText(built.Append(built.response, "AutoJump"), info.AutoJump != 0 ? "1" : "0");
    const XmlNode list = built.Append(built.response, "StepList");
    for (int32_t i = 0; i < info.Steps; ++i) {
        const TourStep& step = info.Step[i];
        XmlNode node = built.Append(list, "step");
        node.setAttribute(Bstr::FromAnsi("No"), Variant(i + 1));
        node.setAttribute(Bstr::FromAnsi("Inter"), Variant(step.Inter));
        node.setAttribute(Bstr::FromAnsi("Encoder"), Variant(Bstr::FromAnsi(Field(step.EncoderGUID))));
        node.setAttribute(Bstr::FromAnsi("DomainID"), Variant(Bstr::FromAnsi(Field(step.DomainID))));
    }
    return built.Text();
}

// The children of the first StepList element fill the steps: child c and slot k advance
// together, except that a step whose EncoderGUID is "NULL" is dropped (Steps lowered, k kept,
// so the next step fills that slot). A child that is not a "step" leaves its slot as it is
// but counts. A missing list, child or attribute raises ComError.
void ReadSteps(const XmlDocument& document, TourInfo* info) {
    if (info->Steps <= 0) return;
    const XmlNodeList children = FirstElement(document, "StepList").childNodes();
    long c = 0;
    for (int32_t k = 0; k < info->Steps;) {
        const XmlNode child = children.item(c++);
        if (child.IsNull()) throw zplat::ComError(zplat::E_POINTER);
        if (BstrNotEquals(child.nodeName(), "step")) {
            ++k;
            continue;
        }
        TourStep& slot = info->Step[k];
        AttrReader attrs(child);
        slot.Inter = attrs.RequiredNumber("Inter");
        std::string guid = attrs.RequiredUtf8("EncoderGUID");
        if (IsNullWord(guid)) {
            --info->Steps;
            continue;
        }
        CopyToField(slot.EncoderGUID, attrs.Ansi(std::move(guid)));
        CopyToField(slot.DomainID, attrs.Get("DomainID"));
        CopyToField(slot.EncoderName, attrs.Required("EncoderName"));
        ++k;
    }
}

}  // namespace

int32_t ClientSession::GetTourID(const char* domainId, const char* areaId, const char* name, int32_t tourNo,
                                 int32_t autoJump, char* tourId) {
    if (IsEmpty(domainId) || IsEmpty(name) || tourNo <= 0 || tourId == nullptr) return 0;
    Request request(Form::Get, "TWTourConfig", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("AreaID=%s&DomainID=%s&Name=%s&TourNo=%d&AutoJump=%d", areaId, domainId, name, tourNo,
                        autoJump))
        return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        const int32_t result = MapCode(ReadResultCode(document), {{"0", 1}, {"3", 3}}, 0);
        if (result != 1) return result;
        const std::string id = AttrReader(FirstElement(document, "TourID")).Required("TourID");
        return CopyId(tourId, id, ZAVE_TOUR_GROUP_ID_SIZE) ? 1 : 0;
    });
}

int32_t ClientSession::AddTourBase(const TourInfo* info) {
    if (info == nullptr || Field(info->DomainID).empty() || Field(info->Name).empty() ||
        IsNullWord(Field(info->Name)) || info->TourNo < 0)
        return 0;
    Request request(Form::Get, "TourConfigModify", kSeqDefault, kParamSize, kMessageSize);
    if (!FormatBase(request, *info)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::AddTourInfos(const TourInfo* info) {
    if (info == nullptr || info->Steps > ZAVE_TOUR_MAX_STEPS) return 0;
    std::string document;
    try {
        document = TourStepDocument(*info);
    } catch (...) {
        return 0;
    }
    // A message that would not fit its buffer is refused whole, never cut.
    return SendResponseForm("TourModifyQuery", kSeqResponse, document.c_str(), kLongBufferSize) ? 1 : 0;
}

int32_t ClientSession::PropTourBase(const TourInfo* info) {
    if (info == nullptr || Field(info->Name).empty() || Field(info->TourID).empty()) return 0;
    Request request(Form::Get, "ModifyTourBasicInfo", kSeqResponse, kParamSize, kMessageSize);
    if (!FormatBase(request, *info)) return 0;
    return CodedResult(request, {{"0", 1}, {"3", 3}}, 0);
}

int32_t ClientSession::PropTourCont(const char* tourId) {
    if (EmptyOrNullWord(tourId)) return 0;
    Request request(Form::Get, "ModfiyTourDetailedInfo", kSeqResponse, kParamSize, kMessageSize);
    if (!request.Format("TourID=%s", tourId)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

int32_t ClientSession::QuerOneAreaTourInfos(const char* domainId, const char* areaId, char* out) {
    if (domainId == nullptr || IsNullWord(domainId)) return 0;
    Request request(Form::Get, "QueryTourInfo", kSeqDefault, kParamSize, kLongBufferSize);
    if (!FormatAreaOrDomain(request, domainId, areaId)) return 0;
    return RawReply(request, out);
}

// The code is read as a number (any text that reads as 0 is success); the tour's values are
// the first elements of their names anywhere in the reply, the steps the children of the
// first StepList.
int32_t ClientSession::QuerOneTourInfos(const char* tourId, TourInfo* info) {
    if (tourId == nullptr || info == nullptr) return 0;
    info->Steps = 0;
    std::memset(info->Step, 0, sizeof info->Step);
    if (*tourId == '\0' || IsNullWord(tourId)) return 0;
    Request request(Form::Get, "QueryTourConfig", kSeqDefault, kParamSize, kLongBufferSize);
    if (!request.Format("TourID=%s", tourId)) return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        if (FirstElement(document, "response").IsNull()) return 0;
        if (ReadNumericCode(document) != 0) return 0;
        CopyToField(info->TourID, NodeText(FirstElement(document, "TourID")));
        info->TourNo = NodeNumber(FirstElement(document, "TourNo"));
        const int32_t steps = NodeNumber(FirstElement(document, "Steps"));
        // More steps than the record holds: Steps stays 0 and no step is read.
        if (steps > ZAVE_TOUR_MAX_STEPS) return 0;
        info->Steps = steps;
        info->AutoJump = FirstElement(document, "AutoJump").textUtf8() == "1" ? 1 : 0;
        ReadSteps(document, info);
        return 1;
    });
}

int32_t ClientSession::DeleteTour(const char* tourId) {
    Request request(Form::Get, "TourConfigDelete", kSeqDefault, kParamSize, kMessageSize);
    if (!request.Format("TourID=%s", tourId)) return 0;
    return CodedResult(request, {{"0", 1}}, 0);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_GetTourID(ZaveHandle handle, const char* domainId, const char* areaId, const char* name,
                                   int32_t tourNo, int32_t autoJump, char* tourId) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.GetTourID(domainId, areaId, name, tourNo, autoJump, tourId); });
}
ZAVE_API int32_t QN_ZAVE_AddTourBase(ZaveHandle handle, const TourInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddTourBase(info); });
}
ZAVE_API int32_t QN_ZAVE_AddTourInfos(ZaveHandle handle, const TourInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddTourInfos(info); });
}
ZAVE_API int32_t QN_ZAVE_PropTourBase(ZaveHandle handle, const TourInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropTourBase(info); });
}
ZAVE_API int32_t QN_ZAVE_PropTourCont(ZaveHandle handle, const char* tourId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropTourCont(tourId); });
}
ZAVE_API int32_t QN_ZAVE_QuerOneAreaTourInfos(ZaveHandle handle, const char* domainId, const char* areaId, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneAreaTourInfos(domainId, areaId, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerOneTourInfos(ZaveHandle handle, const char* tourId, TourInfo* info) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneTourInfos(tourId, info); });
}
ZAVE_API int32_t QN_ZAVE_DeleteTour(ZaveHandle handle, const char* tourId) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleteTour(tourId); });
}

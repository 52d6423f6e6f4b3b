// Groups held as strings, lists and vectors, their steps, and the run state of a tour or a
// group. Every operation is its guards, its parameter text, one request and its reply
// reading; a step change goes on with the server's request and the library's answer.
#include <cstddef>
#include <list>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/session/client_session.h"
#include "client/session/codec.h"
#include "client/session/transport.h"
#include "client/videowall/videowall_common.h"
#include "zave/group_steps.h"

namespace zave {

using zplat::Bstr;
using zplat::Variant;
using zplat::XmlDocument;
using zplat::XmlNode;
using zplat::XmlNodeList;

using namespace videowall;

namespace {

constexpr std::size_t kQueryMessageSize = 40960;  // the request, then the reply of the two queries
constexpr std::size_t kAnswerMessageSize = 819200;

constexpr const char* kAnswerCommand = "GroupModifyQuery";

// The run state for every failure and for any code other than 1 or 0.
constexpr int32_t kRunStateUnknown = 2;

// The reply's code read as a number; the queries go on only when there is a "response"
// element and the code reads as 0 (an empty or non-numeric code included).
bool NumericCodeIsZero(const XmlDocument& document) {
    if (FirstElement(document, "response").IsNull()) return false;
    return ReadNumericCode(document) == 0;
}

// The direct child of "parameters" that carries a new ID, when the reply holds "parameters"
// at all: null when it does not. "parameters" without that child raises ComError.
XmlNode ReturnedIdHolder(const XmlDocument& document, const char* name) {
    const XmlNode parameters = FirstElement(document, "parameters");
    if (parameters.IsNull()) return XmlNode();
    XmlNode holder = FindChildNode(parameters, name);
    if (holder.IsNull()) throw zplat::ComError(zplat::E_POINTER);
    return holder;
}

// The answer of a step change: the envelope, the group's and the step's IDs, the interval,
// and the monitors of the wall that show a layout and are not excluded, each with the windows
// that have an encoder; a monitor without such a window is left out. Monitor and window
// numbers are positions, so they count the entries left out. The caller has checked
// MonitorCount against the step's Monitors. Raises ComError on a DOM failure.
void FillStepAnswer(BuiltDocument& built, const GroupEx& group, const GroupStepEx& step) {
    PutText(built.Append(built.response, "GroupID"), group.GroupID);
    PutText(built.Append(built.response, "StepID"), std::to_string(step.StepID));
    PutText(built.Append(built.response, "Inter"), std::to_string(step.Inter));
    XmlNode list = built.Append(built.response, "MonitorList");
    const auto monitors = static_cast<std::size_t>(group.MonitorCount);
    for (std::size_t k = 0; k < monitors; ++k) {
        const StepMonitor& monitor = step.Monitors[k];
        if (monitor.WndModeID.empty() || monitor.Excluded != 0) continue;
        XmlNode element = built.document.createElement(Bstr::FromAnsi("Monitor"));
        element.setAttribute(Bstr::FromAnsi("No"), Variant(static_cast<int32_t>(k + 1)));
        element.setAttribute(Bstr::FromAnsi("WndModeID"), Variant(Bstr::FromAnsi(monitor.WndModeID)));
        bool anyWindow = false;
        for (std::size_t j = 0; j < monitor.Wnds.size(); ++j) {
            const StepWnd& wnd = monitor.Wnds[j];
            if (wnd.EncoderGUID.empty()) continue;
            XmlNode item = built.document.createElement(Bstr::FromAnsi("Wnd"));
            item.setAttribute(Bstr::FromAnsi("NO"), Variant(static_cast<int32_t>(j + 1)));
            item.setAttribute(Bstr::FromAnsi("EncGuid"), Variant(Bstr::FromAnsi(wnd.EncoderGUID)));
            element.appendChild(item);
            anyWindow = true;
        }
        if (anyWindow) list.appendChild(element);
    }
}

// The direct children of a Monitor element that are elements named "Wnd", in document order.
std::vector<XmlNode> WndChildren(const XmlNode& monitor) {
    std::vector<XmlNode> children;
    for (XmlNode child = monitor.firstChild(); !child.IsNull(); child = child.nextSibling())
        if (child.nodeType() == zplat::NodeType::Element && BstrEquals(child.nodeName(), "Wnd"))
            children.push_back(child);
    return children;
}

// One Monitor element of a step reply into the step's monitors. A MonitorNo that names no
// entry of Monitors, a last WndNo that no window vector can be sized to, and a WndNo outside
// the sized windows are skipped.
void ReadMonitor(const XmlNode& element, GroupStepEx* step) {
    AttrReader attrs(element);
    const int32_t number = attrs.Number("MonitorNo");
    if (number < 1 || static_cast<std::size_t>(number) > step->Monitors.size()) return;
    StepMonitor& monitor = step->Monitors[static_cast<std::size_t>(number) - 1];
    monitor.WndModeID = attrs.Get("WndModeID");
    const std::vector<XmlNode> wnds = WndChildren(element);
    if (wnds.empty()) return;
    const int32_t count = AttrReader(wnds.back()).Number("WndNo");
    if (count < 0 || count > ZAVE_STEP_MAX_WNDS) return;
    monitor.Wnds.resize(static_cast<std::size_t>(count));
    for (const XmlNode& wnd : wnds) {
        AttrReader wndAttrs(wnd);
        const int32_t no = wndAttrs.Number("WndNo");
        if (no < 1 || no > count) continue;
        StepWnd& target = monitor.Wnds[static_cast<std::size_t>(no) - 1];
        target.EncoderGUID = wndAttrs.Get("EncoderGUID");
        target.GUName = wndAttrs.Get("GUName");
    }
}

}  // namespace

// An empty GroupID always adds. The server may take the call without answering: no reply
// at all counts as success. Any reply with code "0" that carries "parameters" hands back the
// group's ID, after an add, a modify and a delete alike.
int32_t ClientSession::AMDGroup(GroupEx* group, int32_t deleteFlag) {
    if (group == nullptr) return 0;
    const bool add = group->GroupID.empty();
    const char* command = add ? "AddGroupBasicInfo" : deleteFlag == 0 ? "ModifyGroupBasicInfo" : "GroupConfigDelete";
    Request request(Form::Get, command, kSeqDefault, kParamSize, kMessageSize);
    const bool formatted =
        add ? request.Format("AreaID=%s&DomainID=%s&GroupName=%s&GroupNo=%d&TVID=%s&MonitorCount=%d",
                             group->AreaID.c_str(), group->DomainID.c_str(), group->GroupName.c_str(),
                             group->GroupNo, group->TVID.c_str(), group->MonitorCount)
        : deleteFlag == 0
            ? request.Format("GroupID=%s&GroupName=%s&GroupNo=%d&TVID=%s&MonitorCount=%d", group->GroupID.c_str(),
                             group->GroupName.c_str(), group->GroupNo, group->TVID.c_str(), group->MonitorCount)
            : request.Format("GroupID=%s", group->GroupID.c_str());
    if (!formatted) return 0;
    return RecordQuery(request, kFailZero, ReplyOptions{.noReplyResult = 1}, [&](XmlDocument& document) {
        const int32_t result = MapCode(ReadResultCode(document), {{"0", 1}, {"3", 3}}, 0);
        if (result != 1) return result;
        const XmlNode holder = ReturnedIdHolder(document, "GroupID");
        if (!holder.IsNull()) group->GroupID = AttrReader(holder).Get("GroupID");
        return int32_t{1};
    });
}

// A StepID of 0 always adds. The reply's "parameters" hand back the step's ID; with the delete
// flag that is all. Otherwise the server sends a request of its own, which is awaited (without
// a drain) and discarded, and answered with the step's monitors and windows; when no request
// comes, nothing is answered.
int32_t ClientSession::AMDGroupStep(const GroupEx* group, GroupStepEx* step, int32_t deleteFlag) {
    if (group == nullptr || step == nullptr) return 0;
    // The answer sends the first MonitorCount monitors: a count that the step's monitors do
    // not cover is refused before anything is sent.
    if (deleteFlag == 0 &&
        (group->MonitorCount < 0 || static_cast<std::size_t>(group->MonitorCount) > step->Monitors.size()))
        return 0;
    const bool add = step->StepID == 0;
    Request request(Form::Get, add || deleteFlag == 0 ? "ModfiyGroupDetailedInfo" : "DeleteStepInfo", kSeqResponse,
                    kParamSize, kMessageSize);
    const bool formatted = add ? request.Format("GroupID=%s", group->GroupID.c_str())
                               : request.Format("GroupID=%s&StepID=%d", group->GroupID.c_str(), step->StepID);
    if (!formatted) return 0;
    // An answer that would not fit its buffer is refused whole, never cut.
    return Exchange(
        request, kFailZero, {}, ExchangeAnswer{kAnswerCommand, false, kAnswerMessageSize}, 1,
        [&](XmlDocument& document) {
            if (BstrNotEquals(ReadResultCode(document), "0")) return 0;
            const XmlNode holder = ReturnedIdHolder(document, "StepID");
            if (!holder.IsNull()) step->StepID = AttrReader(holder).Number("StepID");
            return deleteFlag != 0 ? 1 : kExchangeGoOn;
        },
        [&](BuiltDocument& built) { FillStepAnswer(built, *group, *step); });
}

// The steps are read first and put in place of the caller's only when the whole reply was
// read, so a failure part-way leaves the caller's list as it was.
int32_t ClientSession::QuerOneGroupInfos(GroupEx* group) {
    if (group == nullptr) return 0;
    Request request(Form::Get, "QueryGroupConfig", kSeqDefault, kParamSize, kQueryMessageSize);
    if (!request.Format("GroupID=%s", group->GroupID.c_str())) return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        if (!NumericCodeIsZero(document)) return 0;
        const XmlNodeList elements = document.getElementsByTagName(Bstr::FromAnsi("Step"));
        std::list<GroupStepEx> steps;
        for (long i = 0, n = elements.length(); i < n; ++i) {
            const XmlNode element = elements.item(i);
            GroupStepEx& added = steps.emplace_back();
            AttrReader attrs(element);
            added.StepID = attrs.Number("StepID");
            added.Inter = attrs.Number("Inter");
        }
        group->Steps.swap(steps);
        return 1;
    });
}

// Monitors is never resized: the caller sizes it; entries and windows that the reply does
// not name keep their contents.
int32_t ClientSession::QuerGroupOneStep(GroupStepEx* step) {
    if (step == nullptr) return 0;
    Request request(Form::Get, "QueryGroupStepInfo", kSeqDefault, kParamSize, kQueryMessageSize);
    if (!request.Format("StepID=%d", step->StepID)) return 0;
    return RecordQuery(request, kFailZero, kInitializeCom, [&](XmlDocument& document) {
        if (!NumericCodeIsZero(document)) return 0;
        const XmlNodeList elements = document.getElementsByTagName(Bstr::FromAnsi("Monitor"));
        for (long i = 0, n = elements.length(); i < n; ++i) ReadMonitor(elements.item(i), step);
        return 1;
    });
}

// The code is the run state: 1 or 0 (an empty or non-numeric code reads as 0); anything else,
// and every failure, is 2.
int32_t ClientSession::QueryRunStatus(int32_t type, const char* id) {
    if (id == nullptr || (type != 1 && type != 2)) return kRunStateUnknown;
    const bool tour = type == 1;
    Request request(Form::Get, tour ? "TWQueryTourState" : "TWQueryGroupState", kSeqDefault, kParamSize,
                    kMessageSize);
    if (!request.Format(tour ? "TourID=%s" : "GroupID=%s", id)) return kRunStateUnknown;
    return RecordQuery(request, FailWith(kRunStateUnknown), ReplyOptions{}, [](XmlDocument& document) {
        const int32_t state = ReadNumericCode(document);
        return state == 0 || state == 1 ? state : kRunStateUnknown;
    });
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API int32_t QN_ZAVE_AMDGroup(ZaveHandle handle, GroupEx* group, int32_t deleteFlag) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AMDGroup(group, deleteFlag); });
}
ZAVE_API int32_t QN_ZAVE_AMDGroupStep(ZaveHandle handle, const GroupEx* group, GroupStepEx* step, int32_t deleteFlag) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AMDGroupStep(group, step, deleteFlag); });
}
ZAVE_API int32_t QN_ZAVE_QuerOneGroupInfos(ZaveHandle handle, GroupEx* group) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneGroupInfos(group); });
}
ZAVE_API int32_t QN_ZAVE_QuerGroupOneStep(ZaveHandle handle, GroupStepEx* step) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerGroupOneStep(step); });
}
ZAVE_API int32_t QN_ZAVE_QueryRunStatus(ZaveHandle handle, int32_t type, const char* id) {
    return Framed(handle, 2, [&](ClientSession& s) { return s.QueryRunStatus(type, id); });
}

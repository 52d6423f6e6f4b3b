// The door queries: one GET each, whose reply's elements become the caller's door records,
// one tree level per call.
#include "zave/door.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/door/door_reply.h"
#include "client/session/client_session.h"

namespace zave {
namespace {

using zplat::XmlDocument;
using zplat::XmlNode;

// The parameter text goes into a 1,024-byte buffer; one 61,440-byte buffer holds the request
// and then the reply. Like the request, the reply must leave room in it for a terminating NUL:
// a reply of 61,440 bytes or more is read to its end, dropped, and fails the query.
constexpr std::size_t kParamBuffer = 1024;
constexpr std::size_t kMessageBuffer = 61440;
constexpr std::size_t kReplyLimit = kMessageBuffer - 1;

// A null handle, a null target or user, or a parameter text that cannot go out.
constexpr int32_t kRefused = kOperationErrors.refused;

// COM's DISP_E_OVERFLOW. The cast is needed because the value has its top bit set and does not fit
// a signed 32-bit HRESULT as written.
constexpr zplat::HRESULT kDispOverflow = static_cast<zplat::HRESULT>(0x8002000Au);

Request DoorRequest(const char* command) {
    return Request(Form::Get, command, kSeqDefault, kParamBuffer, kMessageBuffer, kReplyLimit);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A number attribute's text (UTF-8, as the document holds it) as a 32-bit integer: blanks
// around it, an optional sign, decimal digits, and optionally a decimal point followed by
// zeros only, so that the value stays exact ("7.0" is 7, "7.5" is no integer). Anything else,
// an empty text and a value outside the 32-bit range raise ComError, which ends the query.
// Every character that counts is ASCII, and no byte of a character beyond ASCII is one, so
// the UTF-8 text reads as its UTF-16 text would.
int32_t TextToInt32(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > int64_t{INT32_MAX} + 1) throw zplat::ComError(kDispOverflow);
    }
    if (i == digits) throw zplat::ComError(zplat::DISP_E_TYPEMISMATCH);
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size(); ++i)
            if (text[i] != '0') throw zplat::ComError(zplat::DISP_E_TYPEMISMATCH);
    if (i != text.size()) throw zplat::ComError(zplat::DISP_E_TYPEMISMATCH);
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) throw zplat::ComError(kDispOverflow);
    return static_cast<int32_t>(value);
}

// A number attribute: 0 when missing, else its text as a 32-bit integer (the attribute's
// typed value is its text).
int32_t GetInt32(AttrReader& attrs, const char* name) {
    std::string text;
    return attrs.GetUtf8(name, &text) ? TextToInt32(text) : 0;
}

// Runs `each` on every element of that name, at any depth, in document order; returns their
// number. Each node is handed over as a new handle, which a reader can take without copying it.
template <class Each>
long ForEachElement(const XmlDocument& document, const char* name, Each&& each) {
    // An exception from `each` ends the walk. Records that earlier elements added to the caller's
    // list stay there, so a query that fails on its third element can leave two records behind.
    const zplat::XmlNodeList elements = document.getElementsByTagName(zplat::Bstr::FromAnsi(name));
    const long count = elements.length();
    for (long i = 0; i < count; ++i) each(elements.item(i));
    return count;
}

DoorAreaInfo ReadArea(XmlNode node, DoorSysInfo* system, DoorAreaInfo* up) {
    AttrReader attrs(std::move(node));
    DoorAreaInfo area;
    area.DoorAreaID = attrs.Get("DoorAreaID");
    area.DoorAreaName = attrs.Get("DoorAreaName");
    area.DoorSys = system;
    area.UpDoorArea = up;
    return area;
}

DoorInfo ReadDoor(XmlNode node, DoorSysInfo* system, DoorAreaInfo* area) {
    AttrReader attrs(std::move(node));
    DoorInfo door;
    door.DoorID = attrs.Get("DoorID");
    door.DoorName = attrs.Get("DoorName");
    door.DoorServerID = attrs.Get("DoorServerID");
    door.DoorIndex = GetInt32(attrs, "DoorIndex");
    door.DoorSys = system;
    door.DoorArea = area;
    return door;
}

}  // namespace

int32_t ClientSession::QueryDoorSysList(std::list<DoorSysInfo>* systems) {
    if (systems == nullptr) return kRefused;
    systems->clear();
    Request request = DoorRequest("QueryDoorSysList");
    if (!request.Append("param=noparam")) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "Info", [&](XmlNode node) {
            AttrReader attrs(std::move(node));
            DoorSysInfo system;
            system.DoorSysID = attrs.Get("DoorSysID");
            system.DoorSysPUID = attrs.Get("DoorSysPUID");
            system.DoorSysName = attrs.Get("DoorSysName");
            system.SysMode = GetInt32(attrs, "SysMode");
            system.HeartFreq = GetInt32(attrs, "HeartFreq");
            systems->push_back(std::move(system));
        });
    });
}

int32_t ClientSession::QueryDoorServerList(DoorSysInfo* system) {
    if (system == nullptr) return kRefused;
    system->Servers.clear();
    Request request = DoorRequest("QueryDoorServerList");
    if (!request.Format("DoorSysID=%s", system->DoorSysID.c_str())) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "Info", [&](XmlNode node) {
            AttrReader attrs(std::move(node));
            DoorServerInfo server;
            server.DoorServerID = attrs.Get("DoorServerID");
            server.DoorServerName = attrs.Get("DoorServerName");
            server.AccessMode = GetInt32(attrs, "AccessMode");
            server.DoorServerAddr = attrs.Get("DoorServerAddr");
            server.Port = GetInt32(attrs, "Port");
            server.DoorServerType = GetInt32(attrs, "DoorServerType");
            server.SubType = GetInt32(attrs, "SubType");
            server.Baud = GetInt32(attrs, "Baud");
            server.Databit = GetInt32(attrs, "Databit");
            server.Stopbit = GetInt32(attrs, "Stopbit");
            server.Verify = GetInt32(attrs, "Verify");
            server.DoorSys = system;
            system->Servers.push_back(std::move(server));
        });
    });
}

int32_t ClientSession::QuerySysADList(DoorSysInfo* system) {
    if (system == nullptr) return kRefused;
    system->Areas.clear();
    system->Doors.clear();
    Request request = DoorRequest("QueryDoorAreaAndDoorList");
    if (!request.Format("DoorSysID=%s", system->DoorSysID.c_str())) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "DoorAreaInfo", [&](XmlNode node) {
            system->Areas.push_back(ReadArea(std::move(node), system, nullptr));
        });
        ForEachElement(document, "DoorInfo", [&](XmlNode node) {
            system->Doors.push_back(ReadDoor(std::move(node), system, nullptr));
        });
    });
}

int32_t ClientSession::QueryAreaADList(DoorAreaInfo* area) {
    if (area == nullptr) return kRefused;
    // A present sub-area list is reused, never replaced.
    if (area->SubAreas == nullptr)
        area->SubAreas = new std::list<DoorAreaInfo>();
    else
        area->SubAreas->clear();
    area->Doors.clear();
    Request request = DoorRequest("QueryDoorAreaAndDoorList");
    if (!request.Format("DoorAreaID=%s", area->DoorAreaID.c_str())) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        const long areas = ForEachElement(document, "DoorAreaInfo", [&](XmlNode node) {
            area->SubAreas->push_back(ReadArea(std::move(node), area->DoorSys, area));
        });
        if (areas == 0) delete std::exchange(area->SubAreas, nullptr);
        ForEachElement(document, "DoorInfo", [&](XmlNode node) {
            area->Doors.push_back(ReadDoor(std::move(node), area->DoorSys, area));
        });
    });
}

int32_t ClientSession::QueryCardPersonList(std::list<CardPerson>* persons) {
    if (persons == nullptr) return kRefused;
    persons->clear();
    Request request = DoorRequest("QueryDoorCardUserList");
    if (!request.Append("param=noparam")) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "Info", [&](XmlNode node) {
            AttrReader attrs(std::move(node));
            CardPerson person;
            person.NameID = attrs.Get("NameID");
            person.CardName = attrs.Get("CardName");
            person.PhotoID = attrs.Get("PhotoID");
            persons->push_back(std::move(person));
        });
    });
}

int32_t ClientSession::QueryCardList(std::list<CardInfo>* cards) {
    if (cards == nullptr) return kRefused;
    cards->clear();
    Request request = DoorRequest("QueryDoorCardList");
    if (!request.Append("param=noparam")) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "Info", [&](XmlNode node) {
            AttrReader attrs(std::move(node));
            CardInfo card;
            card.CardID = attrs.Get("CardID");
            card.NameID = attrs.Get("NameID");
            cards->push_back(std::move(card));
        });
    });
}

int32_t ClientSession::QueryDoorUserSecurity(const char* user, std::list<DoorRightItem>* rights) {
    if (rights == nullptr) return kRefused;
    rights->clear();
    Request request = DoorRequest("QueryDoorUserSecurity");
    if (!request.Format("User=%s", user)) return kRefused;  // a null user too
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "DoorRightItem", [&](XmlNode node) {
            AttrReader attrs(std::move(node));
            DoorRightItem right;
            right.DoorID = attrs.Get("DoorID");
            right.DoorName = attrs.Get("DoorName");
            right.DoorRight = GetInt32(attrs, "DoorRight");
            rights->push_back(std::move(right));
        });
    });
}

int32_t ClientSession::QueryDoorRelation(DoorInfo* door) {
    if (door == nullptr) return kRefused;
    door->Relations.clear();
    Request request = DoorRequest("QueryDoorRelation");
    if (!request.Format("DoorID=%s", door->DoorID.c_str())) return kRefused;
    return DoorQuery(*this, request, [&](const XmlDocument& document) {
        ForEachElement(document, "DoorRelationItem", [&](XmlNode node) {
            AttrReader attrs(std::move(node));
            DoorRelationItem relation;
            relation.GUID = attrs.Get("GUID");
            relation.GUName = attrs.Get("GUName");
            door->Relations.push_back(std::move(relation));
        });
    });
}

}  // namespace zave

using zave::ClientSession;
using zave::Framed;

namespace {
// Equals kRefused, which the exports cannot see from outside namespace zave.
constexpr int32_t kDoorFailure = zave::kOperationErrors.refused;
}

// The caller owns the list. To go down the tree, pass a system's address inside this list to the
// next query: std::list keeps its elements in place while others are added.
ZAVE_API int32_t QN_ZAVE_QueryDoorSysList(ZaveHandle handle, std::list<DoorSysInfo>* systems) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryDoorSysList(systems); });
}

// The system must stay where it is after the call too, as its new servers point to it.
ZAVE_API int32_t QN_ZAVE_QueryDoorServerList(ZaveHandle handle, DoorSysInfo* system) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryDoorServerList(system); });
}

// Doors and areas receive pointers to `system`, so it must outlive them at the same address.
ZAVE_API int32_t QN_ZAVE_QuerySysADList(ZaveHandle handle, DoorSysInfo* system) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QuerySysADList(system); });
}

// Callers have to read SubAreas again after the call, since the list may have been created or
// deleted by it.
ZAVE_API int32_t QN_ZAVE_QueryAreaADList(ZaveHandle handle, DoorAreaInfo* area) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryAreaADList(area); });
}

ZAVE_API int32_t QN_ZAVE_QueryCardPersonList(ZaveHandle handle, std::list<CardPerson>* persons) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryCardPersonList(persons); });
}

ZAVE_API int32_t QN_ZAVE_QueryCardList(ZaveHandle handle, std::list<CardInfo>* cards) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryCardList(cards); });
}

// Returns rights of one user; the entries do not carry the user's name, so the caller has to
// remember whose they are.
ZAVE_API int32_t QN_ZAVE_QueryDoorUserSecurity(ZaveHandle handle, const char* user, std::list<DoorRightItem>* rights) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryDoorUserSecurity(user, rights); });
}

// Replaces the Relations of the door passed in and changes no other field of it.
ZAVE_API int32_t QN_ZAVE_QueryDoorRelation(ZaveHandle handle, DoorInfo* door) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.QueryDoorRelation(door); });
}

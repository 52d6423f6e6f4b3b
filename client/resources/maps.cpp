// Defence maps, their GU icons and action links, and the maps. The requests and queries
// hand the reply to the caller unread; the answers carry the caller's XML up in the
// response form and read nothing. Every operation is its guards, its parameter text and one
// shape call.
#include "client/session/client_session.h"
#include "client/session/fields.h"
#include "zave/maps_alarms.h"

namespace zave {

namespace {

// Carries two kinds of traffic for defence maps. Requests and queries build a GET and let RawReply
// fill the caller's buffer; DefenceQuery and IconRequest hold the guards and text that several of
// them share. Answers pass the caller's XML to SendResponseForm and report its success as 1 or 0,
// with no reply to read. The exports at the end reach these methods through Framed, where 0 is the
// failure value, the same 0 that a refused argument gives.
constexpr std::size_t kParamSize = 512;
constexpr std::size_t kDeleteMessageSize = 1024;
constexpr std::size_t kIconMessageSize = 4096;       // icons, action links, defence requests
constexpr std::size_t kPositionParamSize = 4096;     // the GU position's parameter text
// Gives RequstDefe more room for its text than kParamSize, as it can carry two defence values
// besides the IDs.
constexpr std::size_t kDefenceParamSize = 1024;      // the defence add or modify request
constexpr std::size_t kQueryMessageSize = 409600;    // the request, then the reply
constexpr std::size_t kIconQueryMessageSize = 819200;

// The one text behind every IconRequest command, so a changed key affects adding, modifying,
// deleting and linking alike.
constexpr const char* kIconParams = "DefenseID=%s&GUID=%s&DomainID=%s";

// The emptiness test of the guards: a null text counts as empty.
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// A query by one defence's ID; an empty ID is refused.
int32_t DefenceQuery(ClientSession& session, const char* command, std::size_t messageSize, const char* defenseId,
                     char* reply) {
    // Serves QuerOneDefeInfo and QuerDefeGuid, which choose the command and the size. The guard
    // comes before the request is built, so a refused ID costs no traffic and leaves the reply
    // buffer unwritten.
    if (Empty(defenseId)) return 0;
    Request request(Form::Get, command, kSeqDefault, kParamSize, messageSize);
    if (!request.Format("DefenseID=%s", defenseId)) return 0;
    return session.RawReply(request, reply);
}

// A request on one GU of a defence (its icon or action link); an empty defence or GUID is
// refused.
int32_t IconRequest(ClientSession& session, const char* command, std::size_t messageSize, const char* defenseId,
                    const char* guid, const char* domainId, char* reply) {
    // domainId is not tested here; it is formatted as the caller gave it.
    if (Empty(defenseId) || Empty(guid)) return 0;
    Request request(Form::Get, command, kSeqDefault, kParamSize, messageSize);
    if (!request.Format(kIconParams, defenseId, guid, domainId)) return 0;
    return session.RawReply(request, reply);
}

}  // namespace

// ---- Requests and queries ------------------------------------------------------------

int32_t ClientSession::DeleDefeInfo(const char* defenseId, char* reply) {
    // A null ID and an empty one differ: null sends no parameter text, while "" passes the test
    // below and sends "DefenseID=". The other single-defence operations refuse both.
    Request request(Form::Get, "DeleteDefenseInfo", kSeqDefault, kParamSize, kDeleteMessageSize);
    // Without a DefenseID the request goes out without parameters.
    if (defenseId != nullptr && !request.Format("DefenseID=%s", defenseId)) return 0;
    return RawReply(request, reply);
}

int32_t ClientSession::QuerAreaDefeInfos(const char* domainId, const char* areaId, char* reply, int32_t, int32_t) {
    // One of the two IDs is enough; the choice between them follows below.
    if (Empty(domainId) && Empty(areaId)) return 0;
    Request request(Form::Get, "QueryDefenseInfoReq", kSeqDefault, kParamSize, kQueryMessageSize);
    // The area takes precedence. With domainId "3" and areaId "8" the text is "AreaID=8" and the
    // domain is dropped; with an empty areaId it is "DomainID=3".
    const bool formatted =
        EmptyOrNullWord(areaId) ? request.Format("DomainID=%s", domainId) : request.Format("AreaID=%s", areaId);
    if (!formatted) return 0;
    return RawReply(request, reply);
}

// Asks with "QueryOneDefense", where QuerDefeGuid sends "QueryDefenseInfo" for the same kind of
// ID. The trailing numbers are ignored.
int32_t ClientSession::QuerOneDefeInfo(const char* defenseId, char* reply, int32_t, int32_t) {
    return DefenceQuery(*this, "QueryOneDefense", kQueryMessageSize, defenseId, reply);
}

// Removes one GU's icon from a defence; both of these IDs must be non-empty, as IconRequest
// demands.
int32_t ClientSession::DeleDefeGuid(const char* defenseId, const char* guid, const char* domainId, char* reply) {
    return IconRequest(*this, "DeleteGUIconInfo", kIconMessageSize, defenseId, guid, domainId, reply);
}

// Repeats the guards of IconRequest because that helper has no place for the coordinates. The
// position is sent as signed decimals with no range check, so x -5 becomes "xPos=-5".
int32_t ClientSession::PropDefeGuid(const char* defenseId, const char* guid, const char* domainId, int32_t x,
                                    int32_t y, char* reply) {
    if (Empty(defenseId) || Empty(guid)) return 0;
    // The one GET here that uses kSeqResponse, as the answers below do; the others use
    // kSeqDefault.
    Request request(Form::Get, "SetGUPos", kSeqResponse, kPositionParamSize, kIconMessageSize);
    if (!request.Format("DefenseID=%s&GUID=%s&DomainID=%s&xPos=%d&yPos=%d", defenseId, guid, domainId, x, y))
        return 0;
    return RawReply(request, reply);
}

// Allows 819200 for its message, twice what QuerOneDefeInfo has.
int32_t ClientSession::QuerDefeGuid(const char* defenseId, char* reply, int32_t, int32_t) {
    return DefenceQuery(*this, "QueryDefenseInfo", kIconQueryMessageSize, defenseId, reply);
}

// Mode 0 adds a defence, or renames it when a new name is given; any other mode sends the
// add request without parameters.
int32_t ClientSession::RequstDefe(int32_t mode, const char* defense, const char* domainId, const char* areaId,
                                  const char* defenseNew, char* reply) {
    // Both IDs are required in every mode, even in those that send no parameters.
    // QuerAreaDefeInfos is content with one.
    if (Empty(domainId) || Empty(areaId)) return 0;
    // Mode 0 with a new name "B" sends the modify command; mode 0 with a null or empty name sends
    // the add. Mode 2 with "B" is also an add, because the mode is tested first.
    const bool modify = mode == 0 && !Empty(defenseNew);
    Request request(Form::Get, modify ? "ModifyDefenseInfoReq" : "AddDefenseInfoReq", kSeqDefault, kDefenceParamSize,
                    kIconMessageSize);
    if (mode == 0) {
        // DefenseNew appears in the modify text alone. The choice rests on the same modify value
        // that picked the command, so command and text cannot disagree.
        const bool formatted =
            modify ? request.Format("Defense=%s&DomainID=%s&AreaID=%s&DefenseNew=%s", defense, domainId, areaId,
                                    defenseNew)
                   : request.Format("Defense=%s&DomainID=%s&AreaID=%s", defense, domainId, areaId);
        if (!formatted) return 0;
    }
    // Reached with an empty parameter text when the mode is not 0.
    return RawReply(request, reply);
}

// Type 1 modifies an icon; any other value, 0 included, adds one.
int32_t ClientSession::RequDefeGuid(int32_t type, const char* defenseId, const char* guid, const char* domainId,
                                    char* reply) {
    return IconRequest(*this, type == 1 ? "ModifyGUIconInfo" : "AddGUIconInfo", kIconMessageSize, defenseId, guid,
                       domainId, reply);
}

// The leading number has no effect; the command is the same whatever it holds.
int32_t ClientSession::RequLnk(int32_t, const char* defenseId, const char* guid, const char* domainId, char* reply) {
    return IconRequest(*this, "SaveActionLinkCfg", kIconMessageSize, defenseId, guid, domainId, reply);
}

// The reading side of RequLnk, with the same IDs and guards. It passes the larger query size
// because its reply shares the message size.
int32_t ClientSession::QuerLnkInfo(const char* defenseId, const char* guid, const char* domainId, char* reply,
                                   int32_t, int32_t) {
    return IconRequest(*this, "QueryActionLinkCfg", kQueryMessageSize, defenseId, guid, domainId, reply);
}

int32_t ClientSession::QuerAllMaps(char* reply) {
    Request request(Form::Get, "QueryAllMaps", kSeqDefault, kParamSize, kQueryMessageSize);
    // The text is a fixed literal, not a caller's ID, so there is nothing to guard.
    if (!request.Append("MAPID=mapid")) return 0;
    return RawReply(request, reply);
}

// ---- Answers -------------------------------------------------------------------------

int32_t ClientSession::AddDefeInfo(const char* xml, int32_t) {
    // The trailing number is ignored. A result of 1 says that SendResponseForm reported success,
    // not that the receiver accepted the XML.
    return SendResponseForm("GetDefenseInfo", kSeqResponse, xml) ? 1 : 0;
}

// Same path as AddDefeInfo under another command name; the XML itself is not examined.
int32_t ClientSession::PropOneDefeInfo(const char* xml, int32_t) {
    return SendResponseForm("SetDefenseInfo", kSeqResponse, xml) ? 1 : 0;
}

// Supplies the icon XML as an answer, while RequDefeGuid is the request that names an icon by its
// IDs.
int32_t ClientSession::AddDefeGuid(const char* xml, int32_t) {
    return SendResponseForm("RequestAddGUIconInfo", kSeqResponse, xml) ? 1 : 0;
}

// The answer form for action links; RequLnk sends the request with IDs only.
int32_t ClientSession::AddLnkInfo(const char* xml, int32_t) {
    return SendResponseForm("RequestActionLinkCfg", kSeqResponse, xml) ? 1 : 0;
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

// These wrappers add no checks of their own: null and empty texts reach the methods unchanged, and
// the guards there decide.
ZAVE_API int32_t QN_ZAVE_DeleDefeInfo(ZaveHandle handle, const char* defenseId, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleDefeInfo(defenseId, reply); });
}
ZAVE_API int32_t QN_ZAVE_QuerAreaDefeInfos(ZaveHandle handle, const char* domainId, const char* areaId, char* reply,
                                           int32_t unused1, int32_t unused2) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerAreaDefeInfos(domainId, areaId, reply, unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_QuerOneDefeInfo(ZaveHandle handle, const char* defenseId, char* reply, int32_t unused1,
                                         int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerOneDefeInfo(defenseId, reply, unused1, unused2); });
}
ZAVE_API int32_t QN_ZAVE_DeleDefeGuid(ZaveHandle handle, const char* defenseId, const char* guid,
                                      const char* domainId, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleDefeGuid(defenseId, guid, domainId, reply); });
}
// Coordinates come before the reply buffer here, so the argument order differs from the
// neighbouring icon calls.
ZAVE_API int32_t QN_ZAVE_PropDefeGuid(ZaveHandle handle, const char* defenseId, const char* guid,
                                      const char* domainId, int32_t x, int32_t y, char* reply) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.PropDefeGuid(defenseId, guid, domainId, x, y, reply); });
}
ZAVE_API int32_t QN_ZAVE_QuerDefeGuid(ZaveHandle handle, const char* defenseId, char* reply, int32_t unused1,
                                      int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerDefeGuid(defenseId, reply, unused1, unused2); });
}
// The current name comes before the two IDs and the new name after them; all four are const char*,
// so the compiler will not notice a swap.
ZAVE_API int32_t QN_ZAVE_RequstDefe(ZaveHandle handle, int32_t mode, const char* defense, const char* domainId,
                                    const char* areaId, const char* defenseNew, char* reply) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.RequstDefe(mode, defense, domainId, areaId, defenseNew, reply); });
}
ZAVE_API int32_t QN_ZAVE_RequDefeGuid(ZaveHandle handle, int32_t type, const char* defenseId, const char* guid,
                                      const char* domainId, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.RequDefeGuid(type, defenseId, guid, domainId, reply); });
}
ZAVE_API int32_t QN_ZAVE_RequLnk(ZaveHandle handle, int32_t unused, const char* defenseId, const char* guid,
                                 const char* domainId, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.RequLnk(unused, defenseId, guid, domainId, reply); });
}
ZAVE_API int32_t QN_ZAVE_QuerLnkInfo(ZaveHandle handle, const char* defenseId, const char* guid,
                                     const char* domainId, char* reply, int32_t unused1, int32_t unused2) {
    return Framed(handle, 0, [&](ClientSession& s) {
        return s.QuerLnkInfo(defenseId, guid, domainId, reply, unused1, unused2);
    });
}
ZAVE_API int32_t QN_ZAVE_QuerAllMaps(ZaveHandle handle, char* reply) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerAllMaps(reply); });
}
// The four answer exports take no reply buffer; the return value is all the caller gets.
ZAVE_API int32_t QN_ZAVE_AddDefeInfo(ZaveHandle handle, const char* xml, int32_t unused) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddDefeInfo(xml, unused); });
}
ZAVE_API int32_t QN_ZAVE_PropOneDefeInfo(ZaveHandle handle, const char* xml, int32_t unused) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropOneDefeInfo(xml, unused); });
}
ZAVE_API int32_t QN_ZAVE_AddDefeGuid(ZaveHandle handle, const char* xml, int32_t unused) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddDefeGuid(xml, unused); });
}
ZAVE_API int32_t QN_ZAVE_AddLnkInfo(ZaveHandle handle, const char* xml, int32_t unused) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddLnkInfo(xml, unused); });
}

// Door add, modify and delete: one GET per call, chosen by the selector, whose reply's code
// decides the result; a successful add takes the new ID from the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/door/door_reply.h"
#include "client/session/client_session.h"
#include "zave/door_changes.h"

namespace zave {
namespace {

using zplat::Bstr;
using zplat::XmlDocument;
using zplat::XmlNode;

// The parameter texts go into buffers of these sizes (NUL included); one 4,096-byte buffer
// holds the request and then the reply.
constexpr std::size_t kParamSize = 1024;
constexpr std::size_t kDoorParamSize = 2048;
// As large as kMessageSize, because a server's text has the most fields. A text that fits here can
// still be too long once the rest of the request stands around it in the message buffer, and it is
// then refused as a request that cannot go out.
constexpr std::size_t kServerParamSize = 4096;
constexpr std::size_t kMessageSize = 4096;

// Callers pass these values as plain integers through the exports, so they are part of the
// interface and cannot be renumbered.
constexpr int32_t kAdd = 0;
constexpr int32_t kModify = 1;
constexpr int32_t kDelete = 2;

constexpr int32_t kBadSelector = static_cast<int32_t>(ErrBadSelector);
constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);
constexpr int32_t kServerCode3 = static_cast<int32_t>(ErrServerCode3);
constexpr int32_t kServerCode33 = static_cast<int32_t>(ErrServerCode33);
constexpr int32_t kServerCode333 = static_cast<int32_t>(ErrServerCode333);
// A null record, a missing owner, or a parameter text or request that cannot go out: nothing
// is sent.
constexpr int32_t kRefused = kOperationErrors.refused;

// The command of each selector.
struct Commands {
    const char* add;
    const char* modify;
    const char* remove;
};

// The command for `selector`, or null when the selector is none of add, modify, delete.
const char* CommandFor(int32_t selector, const Commands& commands) {
    // Each change method tests this null before it looks at the record, so a bad selector is
    // reported even when the record is null too. Past that test, a selector that is neither of two
    // values must be the third, which is what the final else branches rely on.
    switch (selector) {
        case kAdd:
            return commands.add;
        case kModify:
            return commands.modify;
        case kDelete:
            return commands.remove;
        default:
            return nullptr;
    }
}

// The codes besides "0" that have a result of their own; every other code is ErrServerCode.
enum class Codes { None, Code3, Code33, Code33And333 };

// Turns the reply's code into the call's result by the table of the given set. With Code33 a "33"
// gives ErrServerCode33, while the same "33" under None falls through to ErrServerCode; "0" is
// success in every table.
int32_t MapChangeCode(const Bstr& code, Codes codes) {
    switch (codes) {
        case Codes::Code3:
            return MapCode(code, {{"0", 0}, {"3", kServerCode3}}, kServerCode);
        case Codes::Code33:
            return MapCode(code, {{"0", 0}, {"33", kServerCode33}}, kServerCode);
        case Codes::Code33And333:
            return MapCode(code, {{"0", 0}, {"33", kServerCode33}, {"333", kServerCode333}}, kServerCode);
        // Leaves the switch for the table with "0" alone. There is no default label, so a compiler
        // that checks enum switches can point out an enumerator added later without a case.
        case Codes::None:
            break;
    }
    return MapCode(code, {{"0", 0}}, kServerCode);
}

// The add and modify of the door systems, areas, servers and doors pass "33" on; their delete
// does not.
Codes TreeCodes(int32_t selector, Codes addOrModify) { return selector == kDelete ? Codes::None : addOrModify; }

// The methods differ only in the size of their parameter buffer; form, sequence and message buffer
// are the same for every change.
Request ChangeRequest(const char* command, std::size_t paramSize) {
    return Request(Form::Get, command, kSeqDefault, paramSize, kMessageSize);
}

// Sends the change and maps the reply's code. When `id` is given (an add), a "0" is followed
// by the new ID: the attribute `idName` of the first element `idName` anywhere in the reply,
// which must be there (else ErrException and `*id` as it was).
int32_t SendChange(ClientSession& session, const Request& request, Codes codes, const char* idName,
                   std::string* id) {
    return session.RecordQuery(request, kOperationErrors, kDoorReply, [&](const XmlDocument& document) {
        const int32_t result = MapChangeCode(ReadResultCode(document), codes);
        if (result != 0 || id == nullptr) return result;
        const XmlNode holder = document.getElementsByTagName(Bstr::FromAnsi(idName)).item(0);
        *id = AttrReader(holder).Required(idName);
        return int32_t{0};
    });
}

// The owner system's ID, or null when the record has no owner.
const char* OwnerId(const DoorSysInfo* system) { return system != nullptr ? system->DoorSysID.c_str() : nullptr; }

}  // namespace

// Checks the selector, then the record, then the text, and sends only when all three hold. An add
// leaves DoorSysID out of its text and receives it from the reply; modify and delete need it
// filled in by the caller.
int32_t ClientSession::AMDDoorSysInfo(DoorSysInfo* info, int32_t selector) {
    const char* command = CommandFor(selector, {"AddDoorSysInfo", "ModifyDoorSysInfo", "DeleteDoorSysInfo"});
    if (command == nullptr) return kBadSelector;
    if (info == nullptr) return kRefused;
    Request request = ChangeRequest(command, kParamSize);
    bool formatted = false;
    if (selector == kAdd)
        formatted = request.Format("DoorSysPUID=%s&DoorSysName=%s&SysMode=%d&HeartFreq=%d", info->DoorSysPUID.c_str(),
                                   info->DoorSysName.c_str(), info->SysMode, info->HeartFreq);
    else if (selector == kModify)
        formatted = request.Format("DoorSysID=%s&DoorSysPUID=%s&DoorSysName=%s&SysMode=%d&HeartFreq=%d",
                                   info->DoorSysID.c_str(), info->DoorSysPUID.c_str(), info->DoorSysName.c_str(),
                                   info->SysMode, info->HeartFreq);
    else
        formatted = request.Format("DoorSysID=%s", info->DoorSysID.c_str());
    // Reached when the text and its NUL exceed the buffer: here 1,023 characters fit and 1,024 do
    // not.
    if (!formatted) return kRefused;
    // "333" has a result of its own only here, and only for add and modify; a delete answered with
    // "33" or "333" gives ErrServerCode.
    return SendChange(*this, request, TreeCodes(selector, Codes::Code33And333), "DoorSysID",
                      selector == kAdd ? &info->DoorSysID : nullptr);
}

// Only an add needs the owner system. Modify and delete find the area by its own ID and work on a
// record whose DoorSys is null.
int32_t ClientSession::AMDDoorAreaInfo(DoorAreaInfo* info, int32_t selector) {
    const char* command = CommandFor(selector, {"AddDoorAreaInfo", "ModifyDoorAreaInfo", "DeleteDoorAreaInfo"});
    if (command == nullptr) return kBadSelector;
    if (info == nullptr) return kRefused;
    Request request = ChangeRequest(command, kParamSize);
    bool formatted = false;
    if (selector == kAdd) {
        const char* owner = OwnerId(info->DoorSys);
        if (owner == nullptr) return kRefused;
        // An area directly under its system leaves UpDoorAreaID out altogether instead of sending
        // it empty. Owner "5" and name "Hall" give "DoorSysID=5&DoorAreaName=Hall"; with a parent
        // "12", "UpDoorAreaID=12" goes in between.
        formatted = info->UpDoorArea == nullptr
                        ? request.Format("DoorSysID=%s&DoorAreaName=%s", owner, info->DoorAreaName.c_str())
                        : request.Format("DoorSysID=%s&UpDoorAreaID=%s&DoorAreaName=%s", owner,
                                         info->UpDoorArea->DoorAreaID.c_str(), info->DoorAreaName.c_str());
    } else if (selector == kModify) {
        // Only the name is sent, so a changed DoorSys or UpDoorArea in the record does not move
        // the area on the server.
        formatted =
            request.Format("DoorAreaID=%s&DoorAreaName=%s", info->DoorAreaID.c_str(), info->DoorAreaName.c_str());
    } else {
        formatted = request.Format("DoorAreaID=%s", info->DoorAreaID.c_str());
    }
    if (!formatted) return kRefused;
    return SendChange(*this, request, TreeCodes(selector, Codes::Code33), "DoorAreaID",
                      selector == kAdd ? &info->DoorAreaID : nullptr);
}

// Unlike areas and doors, a server needs its owner system for the modify as well as the add; only
// the delete does without it.
int32_t ClientSession::AMDDoorServerInfo(DoorServerInfo* info, int32_t selector) {
    const char* command =
        CommandFor(selector, {"AddDoorServerInfo", "ModifyDoorServerInfo", "DeleteDoorServerInfo"});
    if (command == nullptr) return kBadSelector;
    if (info == nullptr) return kRefused;
    Request request = ChangeRequest(command, kServerParamSize);
    bool formatted = false;
    // Delete is taken first so that the owner check below covers exactly the two selectors that
    // send DoorSysID.
    if (selector == kDelete) {
        formatted = request.Format("DoorServerID=%s", info->DoorServerID.c_str());
    } else {
        const char* owner = OwnerId(info->DoorSys);
        if (owner == nullptr) return kRefused;
        // The two texts differ only by the leading DoorServerID: eleven values for an add, twelve
        // for a modify. Values are matched to the format by position, so a new field has to go
        // into both format strings and, at the same place, into both argument lists.
        formatted =
            selector == kAdd
                ? request.Format("DoorSysID=%s&DoorServerName=%s&AccessMode=%d&DoorServerAddr=%s&Port=%d"
                                 "&DoorServerType=%d&SubType=%d&Baud=%d&Databit=%d&Stopbit=%d&Verify=%d",
                                 owner, info->DoorServerName.c_str(), info->AccessMode, info->DoorServerAddr.c_str(),
                                 info->Port, info->DoorServerType, info->SubType, info->Baud, info->Databit,
                                 info->Stopbit, info->Verify)
                : request.Format("DoorServerID=%s&DoorSysID=%s&DoorServerName=%s&AccessMode=%d&DoorServerAddr=%s"
                                 "&Port=%d&DoorServerType=%d&SubType=%d&Baud=%d&Databit=%d&Stopbit=%d&Verify=%d",
                                 info->DoorServerID.c_str(), owner, info->DoorServerName.c_str(), info->AccessMode,
                                 info->DoorServerAddr.c_str(), info->Port, info->DoorServerType, info->SubType,
                                 info->Baud, info->Databit, info->Stopbit, info->Verify);
    }
    if (!formatted) return kRefused;
    return SendChange(*this, request, TreeCodes(selector, Codes::Code33), "DoorServerID",
                      selector == kAdd ? &info->DoorServerID : nullptr);
}

// An add places the door under its system and, if set, its area. The door server is named by the
// DoorServerID string in the record, not through a pointer, so it is sent as it stands, even
// empty.
int32_t ClientSession::AMDDoorInfo(DoorInfo* info, int32_t selector) {
    const char* command = CommandFor(selector, {"AddDoorInfo", "ModifyDoorInfo", "DeleteDoorInfo"});
    if (command == nullptr) return kBadSelector;
    if (info == nullptr) return kRefused;
    Request request = ChangeRequest(command, kDoorParamSize);
    bool formatted = false;
    if (selector == kAdd) {
        const char* owner = OwnerId(info->DoorSys);
        if (owner == nullptr) return kRefused;
        // A null DoorArea means a door directly under the system, and the parameter is left out.
        // When it is set, only its DoorAreaID is read.
        formatted = info->DoorArea == nullptr
                        ? request.Format("DoorSysID=%s&DoorName=%s&DoorServerID=%s&DoorIndex=%d", owner,
                                         info->DoorName.c_str(), info->DoorServerID.c_str(), info->DoorIndex)
                        : request.Format("DoorSysID=%s&DoorAreaID=%s&DoorName=%s&DoorServerID=%s&DoorIndex=%d",
                                         owner, info->DoorArea->DoorAreaID.c_str(), info->DoorName.c_str(),
                                         info->DoorServerID.c_str(), info->DoorIndex);
    } else if (selector == kModify) {
        // Neither system nor area is sent, so a modify cannot move a door; it can change its name,
        // its server and its index.
        formatted = request.Format("DoorID=%s&DoorName=%s&DoorServerID=%s&DoorIndex=%d", info->DoorID.c_str(),
                                   info->DoorName.c_str(), info->DoorServerID.c_str(), info->DoorIndex);
    } else {
        formatted = request.Format("DoorID=%s", info->DoorID.c_str());
    }
    if (!formatted) return kRefused;
    return SendChange(*this, request, TreeCodes(selector, Codes::Code33), "DoorID",
                      selector == kAdd ? &info->DoorID : nullptr);
}

// An add sends name and photo ID and stores the reply's NameID in the record; modify and delete
// identify the person by that NameID.
int32_t ClientSession::AMDCardPerson(CardPerson* info, int32_t selector) {
    const char* command =
        CommandFor(selector, {"AddDoorCardUserInfo", "ModifyDoorRecord", "DeleteDoorCardUserInfo"});
    if (command == nullptr) return kBadSelector;
    if (info == nullptr) return kRefused;
    Request request = ChangeRequest(command, kParamSize);
    bool formatted = false;
    if (selector == kAdd)
        formatted = request.Format("CardName=%s&PhotoID=%s", info->CardName.c_str(), info->PhotoID.c_str());
    else if (selector == kModify)
        formatted = request.Format("NameID=%s&CardName=%s&PhotoID=%s", info->NameID.c_str(), info->CardName.c_str(),
                                   info->PhotoID.c_str());
    else
        formatted = request.Format("NameID=%s", info->NameID.c_str());
    if (!formatted) return kRefused;
    // No code but "0" is told apart here for any selector: whatever else the server answers
    // becomes ErrServerCode.
    return SendChange(*this, request, Codes::None, "NameID", selector == kAdd ? &info->NameID : nullptr);
}

// CardID must be filled in for every selector, the add included. Add and modify send the same text
// and differ in the command and in the add's extra code "3".
int32_t ClientSession::AMDCardInfo(CardInfo* info, int32_t selector) {
    const char* command = CommandFor(selector, {"AddDoorCardInfo", "ModifyDoorCardInfo", "DeleteDoorCardInfo"});
    if (command == nullptr) return kBadSelector;
    if (info == nullptr) return kRefused;
    Request request = ChangeRequest(command, kParamSize);
    const bool formatted = selector == kDelete
                               ? request.Format("CardID=%s", info->CardID.c_str())
                               : request.Format("CardID=%s&NameID=%s", info->CardID.c_str(), info->NameID.c_str());
    if (!formatted) return kRefused;
    // The card's ID is the caller's: an add reads nothing back.
    return SendChange(*this, request, selector == kAdd ? Codes::Code3 : Codes::None, nullptr, nullptr);
}

}  // namespace zave

using zave::ClientSession;
using zave::Framed;

namespace {
// The exports stand outside namespace zave, where kRefused is not visible; this gives them the
// same value, so a failure reported by Framed looks to the caller like a refused record.
constexpr int32_t kDoorFailure = zave::kOperationErrors.refused;
}

// The record stays the caller's. A successful add writes DoorSysID into it, so it must be writable
// and stay alive until the call returns.
ZAVE_API int32_t QN_ZAVE_AMDDoorSysInfo(ZaveHandle handle, DoorSysInfo* info, int32_t selector) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.AMDDoorSysInfo(info, selector); });
}

// For an add, DoorSys and a set UpDoorArea are followed to read their IDs, so both must point to
// live records.
ZAVE_API int32_t QN_ZAVE_AMDDoorAreaInfo(ZaveHandle handle, DoorAreaInfo* info, int32_t selector) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.AMDDoorAreaInfo(info, selector); });
}

// DoorSys must point to a live system for add and modify; a delete does not look at it.
ZAVE_API int32_t QN_ZAVE_AMDDoorServerInfo(ZaveHandle handle, DoorServerInfo* info, int32_t selector) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.AMDDoorServerInfo(info, selector); });
}

// An add follows DoorSys and a set DoorArea; modify and delete use the door's own fields alone.
ZAVE_API int32_t QN_ZAVE_AMDDoorInfo(ZaveHandle handle, DoorInfo* info, int32_t selector) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.AMDDoorInfo(info, selector); });
}

// After a successful add the record's NameID is the new one and can be used at once for a modify
// or delete.
ZAVE_API int32_t QN_ZAVE_AMDCardPerson(ZaveHandle handle, CardPerson* info, int32_t selector) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.AMDCardPerson(info, selector); });
}

// The record is only read, whatever the selector and the result.
ZAVE_API int32_t QN_ZAVE_AMDCardInfo(ZaveHandle handle, CardInfo* info, int32_t selector) {
    return Framed(handle, kDoorFailure, [&](ClientSession& s) { return s.AMDCardInfo(info, selector); });
}

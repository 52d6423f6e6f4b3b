// User rights: the two right-text builders, which only write into the caller's text, and the
// senders, which carry such a text (or a delete or query) to the server and hand the reply
// to the caller.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "client/session/client_session.h"
#include "client/session/fields.h"
#include "zave/users.h"

namespace zave {

namespace {

constexpr std::size_t kPieceSize = 512;  // one head or entry of a right text, NUL included
constexpr std::size_t kGuidTextCapacity = ZAVE_GUID_TEXT_CAPACITY;
constexpr std::size_t kSecuTextCapacity = ZAVE_SECU_TEXT_CAPACITY;

constexpr std::size_t kSecurityRequestSize = 409600;  // AddUserSecurity, PropUserSecurity
constexpr std::size_t kSecurityReplySize = 4096;
constexpr std::size_t kSmuRequestSize = 8192;  // AddSecuInfosToSmu
constexpr std::size_t kSmuReplySize = 1024;
constexpr std::size_t kDeleteParamSize = 512;
constexpr std::size_t kDeleteSize = 4096;  // the request, then the reply
constexpr std::size_t kQueryParamSize = 1024;
constexpr std::size_t kQuerySize = 409600;  // the request, then the reply

// A sender's text can always be carried: the builders keep their texts this much below the
// request buffer, room enough for the longest POST header.
static_assert(kGuidTextCapacity + 128 == kSecurityRequestSize);
static_assert(kSecuTextCapacity + 128 == kSmuRequestSize);

constexpr const char* kHead = "bFirst=%d&User=%s";

// What the right selector picks: 0 defence, 1 TV wall, 2 tour, any other value a group.
struct RightKind {
    const char* firstEntry;  // the entry that begins with the bFirst pair
    const char* entry;
    const char* addCommand;
    const char* queryCommand;
};

constexpr RightKind kDefense{"bFirst=%d&User=%s&DefenseID=%s&", "User=%s&DefenseID=%s&", "AddUserDefense",
                             "QueryUserDefense"};
constexpr RightKind kTvWall{"bFirst=%d&User=%s&TVID=%s&", "User=%s&TVID=%s&", "AddUsertvWall", "QueryUsertvWall"};
constexpr RightKind kTour{"bFirst=%d&User=%s&TourID=%s&", "User=%s&TourID=%s&", "AddUsertvTour", "QueryUsertvTour"};
constexpr RightKind kGroup{"bFirst=%d&User=%s&GroupID=%s&", "User=%s&GroupID=%s&", "AddUsertvGroup",
                           "QueryUsertvGroup"};

const RightKind& KindOf(int32_t selector) {
    switch (selector) {
        case 0: return kDefense;
        case 1: return kTvWall;
        case 2: return kTour;
        default: return kGroup;
    }
}

std::string SelectedId(const UserSecuInfo& info, int32_t selector) {
    switch (selector) {
        case 0: return Field(info.DefenseID);
        case 1: return Field(info.TVID);
        case 2: return Field(info.TourID);
        default: return Field(info.GroupID);
    }
}

// One head or entry, formatted under its 512-byte limit; nothing when it does not fit.
template <class... Args>
std::optional<std::string> Piece(const char* format, Args... args) {
    Request piece(Form::Post, "", kSeqDefault, kPieceSize, kPieceSize);
    if (!piece.Format(format, args...)) return std::nullopt;
    return piece.Params();
}

// Replaces the caller's text with `head` (its NUL included), within `capacity` bytes.
bool WriteHead(char* text, const std::optional<std::string>& head, std::size_t capacity) {
    if (!head || head->size() + 1 > capacity) return false;
    std::memcpy(text, head->data(), head->size());
    text[head->size()] = '\0';
    return true;
}

// Appends `entry` at the caller's text's NUL and writes the new NUL behind it. A text that
// holds no NUL within `capacity` bytes, or would not fit them with the entry, is left as it is.
bool AppendEntry(char* text, const std::optional<std::string>& entry, std::size_t capacity) {
    if (!entry) return false;
    const std::size_t used = strnlen(text, capacity);
    if (used == capacity || used + entry->size() + 1 > capacity) return false;
    std::memcpy(text + used, entry->data(), entry->size());
    text[used + entry->size()] = '\0';
    return true;
}

// The caller's right text as the body of a POST (none for a null text). A text that holds
// no NUL within the request buffer cannot fit it and spoils the request.
bool AppendCallerText(Request& request, const char* text, std::size_t limit) {
    if (text == nullptr) return true;
    return request.Append(std::string_view(text, strnlen(text, limit)));
}

// An empty area goes out as "NULL"; the caller's text stays as it is.
const char* AreaOrNullWord(const char* areaId) { return areaId != nullptr && *areaId == '\0' ? "NULL" : areaId; }

}  // namespace

// ---- Right-text builders -------------------------------------------------------------

char* ClientSession::AddGuidToIni(char* text, const UserGuidRight* right, int32_t append, int32_t withFirst,
                                  int32_t firstValue) {
    if (text == nullptr || right == nullptr) return nullptr;
    const std::string user = Field(right->User);
    if (user.empty()) return nullptr;
    if (append == 0) return WriteHead(text, Piece(kHead, withFirst, user.c_str()), kGuidTextCapacity) ? text : nullptr;
    const std::string guid = Field(right->GUID);
    if (guid.empty()) return nullptr;
    const std::string domainId = Field(right->DomainID);
    const std::optional<std::string> entry =
        withFirst != 0 ? Piece("bFirst=%d&User=%s&GUID=%s&DomainID=%s&UserRight=%d&Reserve1=%d&", firstValue,
                               user.c_str(), guid.c_str(), domainId.c_str(), right->UserRight, right->Reserve1)
                       : Piece("User=%s&GUID=%s&DomainID=%s&UserRight=%d&Reserve1=%d&", user.c_str(), guid.c_str(),
                               domainId.c_str(), right->UserRight, right->Reserve1);
    return AppendEntry(text, entry, kGuidTextCapacity) ? text : nullptr;
}

int32_t ClientSession::AddSecuInfosToIni(int32_t selector, char* text, const UserSecuInfo* info, int32_t append,
                                         int32_t withFirst, int32_t firstValue) {
    if (text == nullptr || info == nullptr) return 0;
    const std::string user = Field(info->User);
    if (user.empty()) return 0;
    if (append == 0) return WriteHead(text, Piece(kHead, withFirst, user.c_str()), kSecuTextCapacity) ? 1 : 0;
    const std::string id = SelectedId(*info, selector);
    if (id.empty()) return 0;
    const RightKind& kind = KindOf(selector);
    const std::optional<std::string> entry = withFirst != 0 ? Piece(kind.firstEntry, firstValue, user.c_str(), id.c_str())
                                                            : Piece(kind.entry, user.c_str(), id.c_str());
    return AppendEntry(text, entry, kSecuTextCapacity) ? 1 : 0;
}

// ---- Senders -------------------------------------------------------------------------

int32_t ClientSession::AddUserSecurity(const char* text, char* out) {
    Request request(Form::Post, "AddUserSecurity", kSeqDefault, kSecurityRequestSize, kSecurityRequestSize,
                    kSecurityReplySize);
    if (!AppendCallerText(request, text, kSecurityRequestSize)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::AddSecuInfosToSmu(int32_t selector, const char* text, char* out) {
    Request request(Form::Post, KindOf(selector).addCommand, kSeqDefault, kSmuRequestSize, kSmuRequestSize,
                    kSmuReplySize);
    if (!AppendCallerText(request, text, kSmuRequestSize)) return 0;
    return RawReply(request, out);
}

// The raw-reply shape, with a note of the bytes sent between the send and the read.
int32_t ClientSession::PropUserSecurity(const char* text, char* out) {
    Request request(Form::Post, "EditUserSecurity", kSeqDefault, kSecurityRequestSize, kSecurityRequestSize,
                    kSecurityReplySize);
    request.NoteSent("PropUserSecurity Send is");
    if (!AppendCallerText(request, text, kSecurityRequestSize)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::DeleUserSecurity(const char* user, const char* guid, char* out) {
    if (user == nullptr || *user == '\0' || guid == nullptr || *guid == '\0') return 0;
    Request request(Form::Get, "DeleteUserSecurity", kSeqDefault, kDeleteParamSize, kDeleteSize);
    if (!request.Format("User=%s&GUID=%s", user, guid)) return 0;
    return RawReply(request, out);
}

int32_t ClientSession::QuerUserSecurityOneArea(const char* user, const char* areaId, const char* domainId,
                                               char* out) {
    if (user == nullptr || areaId == nullptr || domainId == nullptr) return 0;
    Request request(Form::Get, "QueryUserSecurityInfo", kSeqDefault, kQueryParamSize, kQuerySize);
    if (!request.Format("User=%s&AreaID=%s&DomainID=%s", user, AreaOrNullWord(areaId), domainId)) return 0;
    return RawReply(request, out);
}

// A null areaId or domainId (one alone is outside the interface) refuses the query.
int32_t ClientSession::QuerUserSecuInfos(int32_t selector, const char* user, const char* areaId,
                                         const char* domainId, char* out) {
    if (user == nullptr || *user == '\0') return 0;
    if (areaId == nullptr && domainId == nullptr) return 0;
    Request request(Form::Get, KindOf(selector).queryCommand, kSeqDefault, kQueryParamSize, kQuerySize);
    if (!request.Format("User=%s&AreaID=%s&DomainID=%s", user, AreaOrNullWord(areaId), domainId)) return 0;
    return RawReply(request, out);
}

}  // namespace zave

// ---- Exports -------------------------------------------------------------------------

using zave::ClientSession;
using zave::Framed;

ZAVE_API char* QN_ZAVE_AddGuidToIni(ZaveHandle handle, char* text, const UserGuidRight* right, int32_t append,
                                    int32_t withFirst, int32_t firstValue) {
    return Framed(handle, nullptr,
                  [&](ClientSession& s) { return s.AddGuidToIni(text, right, append, withFirst, firstValue); });
}
ZAVE_API int32_t QN_ZAVE_AddSecuInfosToIni(ZaveHandle handle, int32_t selector, char* text,
                                           const UserSecuInfo* info, int32_t append, int32_t withFirst,
                                           int32_t firstValue) {
    return Framed(handle, 0, [&](ClientSession& s) {
        return s.AddSecuInfosToIni(selector, text, info, append, withFirst, firstValue);
    });
}
ZAVE_API int32_t QN_ZAVE_AddUserSecurity(ZaveHandle handle, const char* text, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddUserSecurity(text, out); });
}
ZAVE_API int32_t QN_ZAVE_AddSecuInfosToSmu(ZaveHandle handle, int32_t selector, const char* text, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.AddSecuInfosToSmu(selector, text, out); });
}
ZAVE_API int32_t QN_ZAVE_PropUserSecurity(ZaveHandle handle, const char* text, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.PropUserSecurity(text, out); });
}
ZAVE_API int32_t QN_ZAVE_DeleUserSecurity(ZaveHandle handle, const char* user, const char* guid, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.DeleUserSecurity(user, guid, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerUserSecurityOneArea(ZaveHandle handle, const char* user, const char* areaId,
                                                 const char* domainId, char* out) {
    return Framed(handle, 0, [&](ClientSession& s) { return s.QuerUserSecurityOneArea(user, areaId, domainId, out); });
}
ZAVE_API int32_t QN_ZAVE_QuerUserSecuInfos(ZaveHandle handle, int32_t selector, const char* user,
                                           const char* areaId, const char* domainId, char* out) {
    return Framed(handle, 0,
                  [&](ClientSession& s) { return s.QuerUserSecuInfos(selector, user, areaId, domainId, out); });
}

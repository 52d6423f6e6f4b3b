// The door batch uploads: a user's door rights and a door's camera relations go up in POST
// requests of at most 90 entries, each through SendDoorBatch, which checks the server's code.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "client/door/door_reply.h"
#include "client/session/client_session.h"
#include "zave/door_changes.h"

namespace zave {
namespace {

using zplat::XmlDocument;

// One 61,440-byte buffer holds a request and then its reply; the page text goes into a buffer
// of the same size, and each entry text into one of 1,024 bytes (NUL included).
constexpr std::size_t kPageSize = 61440;
constexpr std::size_t kMessageSize = 61440;
constexpr std::size_t kItemSize = 1024;
constexpr std::size_t kPageEntries = 90;

constexpr int32_t kServerCode = static_cast<int32_t>(ErrServerCode);

Request BatchRequest(const char* command, const char* text) {
    Request request(Form::Post, command, kSeqDefault, kPageSize, kMessageSize);
    request.Append(text);
    return request;
}

// Appends one text of an upload, formatted in the manner of the parameter texts into a buffer
// of `capacity` bytes; false when a value is null or the text would not fit.
template <class... Args>
bool AppendText(std::string* out, std::size_t capacity, const char* format, Args... args) {
    Request text(Form::Post, "", kSeqDefault, capacity, capacity);
    if (!text.Format(format, args...)) return false;
    out->append(text.Params());
    return true;
}

// The texts of one upload: one per page of at most 90 entries, each the head "bFirst=1" on
// the first page and "bFirst=0" on every later one followed by the entries' texts, or for an
// empty list the one `emptyFormat` text. `entry(item, text)` appends one entry's text and
// says whether it fitted. Empty when a text or the request made from it would not fit:
// nothing is sent then.
template <class Item, class Entry>
std::vector<std::string> Pages(const char* command, const std::list<Item>& items, const char* emptyFormat,
                               const char* emptyValue, Entry&& entry) {
    std::vector<std::string> pages;
    if (items.empty()) {
        pages.emplace_back();
        if (!AppendText(&pages.back(), kPageSize, emptyFormat, emptyValue)) return {};
    }
    std::size_t onPage = kPageEntries;
    for (const Item& item : items) {
        if (onPage == kPageEntries) {
            pages.emplace_back();
            AppendText(&pages.back(), kItemSize, "bFirst=%d", pages.size() == 1 ? 1 : 0);
            onPage = 0;
        }
        std::string text;
        if (!entry(item, &text)) return {};
        pages.back() += text;
        ++onPage;
    }
    std::string message;
    for (const std::string& page : pages)
        if (!BatchRequest(command, page.c_str()).Build(&message, nullptr)) return {};
    return pages;
}

// Sends the pages in order. One page (an empty list) gives the sender's own result; with more
// entries, every failure of a page is ErrServerCode and ends the upload there.
int32_t SendPages(ClientSession& session, const char* command, const std::vector<std::string>& pages,
                  bool emptyList) {
    if (pages.empty()) return kServerCode;
    if (emptyList) return session.SendDoorBatch(command, pages.front().c_str());
    for (const std::string& page : pages)
        if (session.SendDoorBatch(command, page.c_str()) != 0) return kServerCode;
    return 0;
}

}  // namespace

int32_t ClientSession::SendDoorBatch(const char* command, const char* text) {
    if (command == nullptr || text == nullptr) return kOperationErrors.refused;
    const Request request = BatchRequest(command, text);
    return DoorQuery(*this, request, [](const XmlDocument&) {});
}

int32_t ClientSession::AddDoorUserSecurity(const char* user, std::list<DoorRightItem>* rights) {
    static constexpr const char* kCommand = "AddDoorUserSecurity";
    if (user == nullptr || rights == nullptr) return kServerCode;
    const std::vector<std::string> pages =
        Pages(kCommand, *rights, "bFirst=1&User=%s", user, [&](const DoorRightItem& right, std::string* text) {
            return AppendText(text, kItemSize, "&User=%s&DoorID=%s&DoorRight=%d", user, right.DoorID.c_str(),
                              right.DoorRight);
        });
    return SendPages(*this, kCommand, pages, rights->empty());
}

int32_t ClientSession::AddDoorRelation(DoorInfo* door, std::list<DoorRelationItem>* relations) {
    static constexpr const char* kCommand = "AddDoorRelation";
    if (door == nullptr || relations == nullptr) return kServerCode;
    const char* doorId = door->DoorID.c_str();
    const std::vector<std::string> pages = Pages(
        kCommand, *relations, "bFirst=1&DoorID=%s", doorId, [&](const DoorRelationItem& relation, std::string* text) {
            return AppendText(text, kItemSize, "&DoorID=%s&GUID=%s", doorId, relation.GUID.c_str());
        });
    const int32_t result = SendPages(*this, kCommand, pages, relations->empty());
    // The door's relations become what was uploaded: existing entries overwritten in order,
    // surplus ones destroyed, missing ones appended.
    if (result == 0 && relations != &door->Relations) door->Relations = *relations;
    return result;
}

}  // namespace zave

using zave::ClientSession;
using zave::Framed;

namespace {
constexpr int32_t kBatchFailure = static_cast<int32_t>(ErrServerCode);
}

ZAVE_API int32_t QN_ZAVE_AddDoorUserSecurity(ZaveHandle handle, const char* user, std::list<DoorRightItem>* rights) {
    return Framed(handle, kBatchFailure, [&](ClientSession& s) { return s.AddDoorUserSecurity(user, rights); });
}

ZAVE_API int32_t QN_ZAVE_AddDoorRelation(ZaveHandle handle, DoorInfo* door, std::list<DoorRelationItem>* relations) {
    return Framed(handle, kBatchFailure, [&](ClientSession& s) { return s.AddDoorRelation(door, relations); });
}

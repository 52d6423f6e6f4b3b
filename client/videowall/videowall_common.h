// What the video-wall operations share: the sizes of their buffers, the reply option of the
// reading operations that initialise COM themselves, and the small readers and writers of the
// documents that they read and build.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "client/session/client_session.h"
#include "client/session/fields.h"
#include "zplat/dom.h"

namespace zave::videowall {

inline constexpr std::size_t kParamSize = 512;          // every parameter text, NUL included
inline constexpr std::size_t kMessageSize = 1024;       // requests, and the replies of short operations
inline constexpr std::size_t kLongBufferSize = 409600;  // list and one-item replies, built uploads

// The ID requests and one-item queries initialise COM on the calling thread themselves.
inline constexpr ReplyOptions kInitializeCom{.initializeCom = true};

// Empty, or a null text.
inline bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// The first element of that name anywhere in the document (null when there is none).
inline zplat::XmlNode FirstElement(const zplat::XmlDocument& document, const char* name) {
    return document.getElementsByTagName(zplat::Bstr::FromAnsi(name)).item(0);
}

// Sets the text of an element of a built document (converted from the ANSI code page).
inline void PutText(zplat::XmlNode node, std::string_view text) { node.put_text(zplat::Bstr::FromAnsi(text)); }

// The parameter of the list queries: the area, or the domain when the area is "", "NULL" or
// a null text. False when the request refuses it (Request::Format).
inline bool FormatAreaOrDomain(Request& request, const char* domainId, const char* areaId) {
    return EmptyOrNullWord(areaId) ? request.Format("DomainID=%s", domainId) : request.Format("AreaID=%s", areaId);
}

// Copies an ID that the server answered, with its NUL, over the caller's buffer of `room`
// bytes. An ID that would not fit is refused (false) and the buffer left as it was: a cut ID
// names another object.
inline bool CopyId(char* buffer, const std::string& id, std::size_t room) {
    if (id.size() >= room) return false;
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return true;
}

}  // namespace zave::videowall

// The text form of the wire protocol: parameter texts, the three message forms, and the
// parse of a received message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zave {

enum MessageKind : int32_t {
    KindGet = 0,       // a GET request, and any message whose first token is none of the three
    KindPost = 1,      // a POST request
    KindResponse = 2,  // first token "HTTP/1.1": a reply, or the response form
};

struct ParamPair {
    char Key[32];
    char Value[32];
};

inline constexpr std::size_t kWireBodySize = 819200;
inline constexpr std::size_t kParseWindow = 409600;
inline constexpr int kWireParamCount = 16;

// One received message in parsed form. Far too large for the stack: allocate it.
struct WireMessage {
    int32_t Kind;
    int32_t Seq;
    char Command[32];
    char Body[kWireBodySize];
    ParamPair Params[kWireParamCount];
};

// Reads a decimal integer in the manner of atoi: leading white space, an optional sign,
// digits up to the first other character; saturates at the int32 range; nothing readable is 0.
int32_t AtoiInt32(std::string_view text);

// Appends to the NUL-terminated text in `destination`; "%s" takes a text, "%d" an int;
// "%" followed by anything else appends nothing and takes no argument. The caller's buffer
// size is the limit; callers inside the library use Request::Format (shapes.h), which checks it.
char* FormatParams(char* destination, const char* format, ...);

// Builds "GET", "POST" or "RESPONSE" (any other kind leaves the buffer as it is) into
// `buffer`, stores the length of the text in the buffer through `length` and returns `buffer`.
// The buffer must have room for the message: see MessageLength.
char* BuildMessage(const char* kind, int32_t seq, char* buffer, int32_t* length, const char* command,
                   const char* params, const char* body);

// The form as a string; empty for an unknown kind.
std::string BuildMessageText(std::string_view kind, int32_t seq, std::string_view command, const char* params,
                             const char* body);

// Splits a received message. Looks at no more than the first 409,600 bytes. Returns false
// only for a GET request line without "?". Over-long fields are cut at their width.
bool ParseMessage(const char* message, WireMessage* out);

}  // namespace zave

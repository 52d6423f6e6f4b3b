/*
 * Converts between parameter texts, HTTP-style messages and the WireMessage struct. Going out,
 * FormatParams appends values to a caller's text, BuildMessageText wraps a parameter text or body
 * in one of the three message forms, and BuildMessage copies that form into a caller's buffer.
 * Coming in, ParseMessage zeroes the struct, cuts the message at its blank line into header and
 * body, and fills the fields with the help of SplitParams, CopyCut and AtoiInt32. No state is kept
 * between calls.
 */
#include "client/session/codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zave {

int32_t AtoiInt32(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    // The negative range reaches one further, so the limit is 2147483648 after a minus sign and
    // 2147483647 otherwise. It is held in 64 bits because the former does not fit an int32_t.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps value * 10 far inside 64 bits however many digits
        // follow: "-99999999999" stays at 2147483648 and is returned as -2147483648.
        if (value >= limit) {
            value = limit;
            // Skip the remaining digits: the value stays saturated.
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

char* FormatParams(char* destination, const char* format, ...) {
    if (destination == nullptr || format == nullptr) return destination;
    // Writing starts at the existing terminator, so the destination must already hold a terminated
    // text, if only an empty one.
    char* end = destination + std::strlen(destination);
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            *end++ = *p;
            continue;
        }
        // Steps onto the character after the percent sign; the loop's own increment then passes
        // it, so an unknown directive vanishes together with its sign.
        const char directive = *++p;
        if (directive == 's') {
            const char* value = va_arg(args, const char*);
            // A null text appends nothing, but its argument has been consumed, so later directives
            // still line up with theirs.
            if (value != nullptr) {
                std::size_t n = std::strlen(value);
                std::memcpy(end, value, n);
                end += n;
            }
        } else if (directive == 'd') {
            end += std::sprintf(end, "%d", va_arg(args, int));
        } else if (directive == '\0') {
            // A lone percent sign at the end has already moved p onto the terminator; another
            // increment would read beyond the format.
            break;
        }
    }
    va_end(args);
    *end = '\0';
    return destination;
}

// Each form is assembled in one string, with lengths counted in bytes. A null params or body
// counts as empty, so a POST without parameters still carries "Content-Length:0".
std::string BuildMessageText(std::string_view kind, int32_t seq, std::string_view command, const char* params,
                             const char* body) {
    std::string out;
    const std::string seqText = std::to_string(seq);
    if (kind == "GET") {
        out.reserve(32 + command.size() + (params ? std::strlen(params) : 0));
        out.append("GET /").append(command).append("?");
        if (params != nullptr) out.append(params);
        out.append(" HTTP/1.0\r\nSeq:").append(seqText).append("\r\n\r\n");
    } else if (kind == "POST") {
        const std::size_t n = params ? std::strlen(params) : 0;
        out.reserve(96 + command.size() + n);
        out.append("POST /").append(command).append(" HTTP/1.0\r\nContent-Type:Charset=UTF-8\r\nContent-Length:");
        out.append(std::to_string(n)).append("\r\nSeq:").append(seqText).append("\r\n\r\n");
        if (params != nullptr) out.append(params, n);
    } else if (kind == "RESPONSE") {
        const std::size_t n = body ? std::strlen(body) : 0;
        out.reserve(112 + command.size() + n);
        out.append("HTTP/1.1 200 OK\r\nCommand:").append(command);
        out.append("\r\nContent-Type:text/xml;Charset=UTF-8\r\nContent-Length:");
        out.append(std::to_string(n)).append("\r\nSeq:").append(seqText).append("\r\n\r\n");
        if (body != nullptr) out.append(body, n);
    }
    return out;
}

char* BuildMessage(const char* kind, int32_t seq, char* buffer, int32_t* length, const char* command,
                   const char* params, const char* body) {
    if (buffer == nullptr) return buffer;
    if (kind != nullptr && command != nullptr) {
        std::string text = BuildMessageText(kind, seq, command, params, body);
        // The extra byte copies the terminator, which the strlen below depends on. With an unknown
        // kind the text is empty and the buffer keeps its old content, whose length is then
        // reported.
        if (!text.empty()) std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    if (length != nullptr) *length = static_cast<int32_t>(std::strlen(buffer));
    return buffer;
}

namespace {

// Copies at most N-1 characters and a NUL.
template <std::size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    // An empty view may have no data at all: memcpy must not be given its null pointer.
    if (n > 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Fills Params from a text such as "a=1&&b=2", which yields two pairs: empty pieces take no slot.
// Pieces after the last free slot are dropped.
void SplitParams(std::string_view text, WireMessage* out) {
    int index = 0;
    std::size_t pos = 0;
    // A text ending in "&" leaves pos equal to the size, still valid for substr; after the final
    // piece pos is size + 1 and the loop ends.
    while (pos <= text.size() && index < kWireParamCount) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        std::string_view piece = text.substr(pos, amp - pos);
        if (!piece.empty()) {
            // Only the first "=" separates, so "k=a=b" gives the value "a=b". Without one, Value
            // stays empty from the zeroing in ParseMessage.
            std::size_t eq = piece.find('=');
            ParamPair& pair = out->Params[index++];
            if (eq == std::string_view::npos) {
                CopyCut(pair.Key, piece);
            } else {
                CopyCut(pair.Key, piece.substr(0, eq));
                CopyCut(pair.Value, piece.substr(eq + 1));
            }
        }
        pos = amp + 1;
    }
}

}  // namespace

bool ParseMessage(const char* message, WireMessage* out) {
    if (out == nullptr) return false;
    // Zeroing first lets the branches below set only what they find; an unrecognised method keeps
    // Kind at 0, which is KindGet.
    std::memset(out, 0, sizeof *out);
    if (message == nullptr) return true;

    // The message need not be terminated within the window; strnlen stops at its end.
    const std::string_view all(message, strnlen(message, kParseWindow));
    const std::size_t headerEnd = all.find("\r\n\r\n");
    const std::string_view header = headerEnd == std::string_view::npos ? all : all.substr(0, headerEnd + 4);
    const std::string_view body = headerEnd == std::string_view::npos ? std::string_view() : all.substr(headerEnd + 4);

    if (std::size_t seq = header.find("Seq:"); seq != std::string_view::npos) {
        std::string_view rest = header.substr(seq + 4);
        // Without a CR, find returns npos and substr keeps the whole rest. Blanks inside the
        // number are dropped too, so "20 001" reads as 20001.
        rest = rest.substr(0, rest.find('\r'));
        std::string digits;
        for (char c : rest)
            if (c != ' ' && c != '\t') digits.push_back(c);
        out->Seq = AtoiInt32(digits);
    }

    std::string firstLine;
    for (char c : header.substr(0, header.find('\n')))
        if (c != '\r') firstLine.push_back(c);
    const std::string_view line(firstLine);
    const std::string_view method = line.substr(0, line.find(' '));
    std::string_view url;
    // The URL runs from the first slash to the next blank: "GET /cmd?a=1 HTTP/1.0" gives
    // "/cmd?a=1".
    if (std::size_t slash = line.find('/'); slash != std::string_view::npos) {
        url = line.substr(slash);
        url = url.substr(0, url.find(' '));
    }

    bool result = true;
    if (method == "GET") {
        out->Kind = KindGet;
        std::string_view path = url.empty() ? url : url.substr(1);
        std::size_t q = path.find('?');
        if (q == std::string_view::npos) {
            CopyCut(out->Command, path);
            result = false;
        } else {
            CopyCut(out->Command, path.substr(0, q));
            SplitParams(path.substr(q + 1), out);
        }
    } else if (method == "POST") {
        out->Kind = KindPost;
        // Only the last path segment names the command, so "/a/b" gives "b"; the parameters come
        // from the body.
        std::size_t last = url.rfind('/');
        CopyCut(out->Command, last == std::string_view::npos ? url : url.substr(last + 1));
        SplitParams(body, out);
    } else if (method == "HTTP/1.1") {
        out->Kind = KindResponse;
        if (std::size_t c = header.find("Command"); c != std::string_view::npos) {
            std::string_view rest = header.substr(c);
            std::size_t colon = rest.find(':');
            if (colon != std::string_view::npos) {
                rest = rest.substr(colon + 1);
                std::size_t eol = rest.find_first_of("\r\n");
                CopyCut(out->Command, rest.substr(0, eol));
            }
        }
        // A header without its empty line has no body, and no body data to copy from.
        if (!body.empty()) std::memcpy(out->Body, body.data(), body.size());
        // The body is shorter than kParseWindow, which is half of kWireBodySize, so the terminator
        // always has room.
        out->Body[body.size()] = '\0';
    }
    return result;
}

}  // namespace zave

/*
 * Gathers the parameters of one request in two parallel texts, one for the wire and one for the
 * trace with secret values left out. Format and Append extend both and clear ok_ on a failure;
 * nothing here sets it again, so Build, which turns the texts into messages through
 * BuildMessageText, then refuses. MaskPasswords works separately, on a message text that is
 * already complete.
 */
#include "client/session/request.h"

#include <cstring>

#include "client/session/codec.h"

namespace zave {

bool Request::Format(const char* format, std::initializer_list<ParamArg> args) {
    if (!ok_ || format == nullptr) {
        ok_ = false;
        return false;
    }
    auto next = args.begin();
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            params_.push_back(*p);
            traceParams_.push_back(*p);
            continue;
        }
        const char directive = *++p;
        if (directive == '\0') break;
        // An unknown directive takes no argument, so it does not upset the count checked after the
        // loop.
        if (directive != 's' && directive != 'd') continue;
        if (next == args.end()) {
            ok_ = false;
            return false;
        }
        const ParamArg& arg = *next++;
        if (directive == 'd') {
            if (!arg.IsInt()) {
                ok_ = false;
                return false;
            }
            const std::string digits = std::to_string(arg.Int());
            params_ += digits;
            traceParams_ += digits;
        } else {
            // The type is checked before the pointer is used, as an integer argument has a null
            // text.
            if (arg.IsInt() || arg.Text() == nullptr) {
                ok_ = false;
                return false;
            }
            params_ += arg.Text();
            if (!arg.IsSecret()) traceParams_ += arg.Text();
        }
    }
    // Surplus arguments spoil the request as missing ones do. The size covers everything appended
    // so far, plus the terminator.
    if (next != args.end() || params_.size() + 1 > paramCapacity_) ok_ = false;
    return ok_;
}

bool Request::Append(std::string_view text) {
    if (!ok_) return false;
    params_ += text;
    traceParams_ += text;
    if (params_.size() + 1 > paramCapacity_) ok_ = false;
    return ok_;
}

bool Request::Build(std::string* message, std::string* trace) const {
    if (!ok_ || command_ == nullptr) return false;
    const char* kind = form_ == Form::Get ? "GET" : "POST";
    // A CR or LF would end the request line early. A POST may hold them, since its parameters
    // travel in the body.
    if (form_ == Form::Get && params_.find_first_of("\r\n") != std::string::npos) return false;
    *message = BuildMessageText(kind, seq_, command_, params_.c_str(), nullptr);
    // The message has already been written to the caller's string here, so its content counts only
    // when true is returned.
    if (message->size() + 1 > messageCapacity_) return false;
    if (trace != nullptr) {
        if (form_ == Form::Post) {
            // The header as sent (its Content-Length counts the secret bytes), then the body
            // without them.
            *trace = message->substr(0, message->size() - params_.size()) + traceParams_;
        } else {
            *trace = BuildMessageText(kind, seq_, command_, traceParams_.c_str(), nullptr);
        }
    }
    return true;
}

std::string MaskPasswords(std::string_view message) {
    static constexpr std::string_view kKey = "Password=";
    std::string out;
    out.reserve(message.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = message.find(kKey, pos);
        if (hit == std::string_view::npos) {
            out.append(message.substr(pos));
            return out;
        }
        // Copies up to and including the key; the search then resumes at the delimiter, which is
        // kept: "Password=abc&x=1" becomes "Password=&x=1".
        out.append(message.substr(pos, hit + kKey.size() - pos));
        std::size_t end = message.find_first_of("& \r", hit + kKey.size());
        pos = end == std::string_view::npos ? message.size() : end;
    }
}

}  // namespace zave

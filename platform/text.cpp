// Text conversions: UTF-8 and UTF-16 by hand, the narrow code page through iconv.
#include "zplat/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zplat/com.h"

namespace zplat {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Strict UTF-8 decoder (no overlong forms, no surrogates, nothing above U+10FFFF).
// Each byte that does not start a valid sequence becomes one `bad` character.
std::u16string DecodeUtf8(std::string_view in, char16_t bad) {
    std::u16string out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2; cp = b & 0x1F; min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; cp = b & 0x0F; min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; cp = b & 0x07; min = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(bad);
            ++i;
            continue;
        }
        AppendCodePoint(out, cp);
        i += len;
    }
    return out;
}

bool IsUtf8Name(const std::string& code) {
    std::string s;
    for (char c : code) {
        if (c == '-' || c == '_') continue;
        s.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return s == "UTF8";
}

// One iconv descriptor per direction and thread, reopened when the code set changes.
class CachedIconv {
public:
    CachedIconv(const char* fixedTo, const char* fixedFrom) : to_(fixedTo), from_(fixedFrom) {}
    ~CachedIconv() { Close(); }
    CachedIconv(const CachedIconv&) = delete;
    CachedIconv& operator=(const CachedIconv&) = delete;

    // The descriptor for `code` (used for whichever side is not fixed), or (iconv_t)-1.
    iconv_t Get(const std::string& code) {
        if (cd_ != kInvalid && code == code_) {
            ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return cd_;
        }
        Close();
        code_ = code;
        cd_ = ::iconv_open(to_ ? to_ : code.c_str(), from_ ? from_ : code.c_str());
        return cd_;
    }

private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    void Close() {
        if (cd_ != kInvalid) ::iconv_close(cd_);
        cd_ = kInvalid;
        code_.clear();
    }
    const char* to_;
    const char* from_;
    std::string code_;
    iconv_t cd_ = kInvalid;
};

thread_local CachedIconv t_toWide("UTF-16LE", nullptr);
thread_local CachedIconv t_fromWide(nullptr, "UTF-16LE");

constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);

// Output buffer that iconv writes into and that grows on E2BIG.
struct OutBuffer {
    std::string data;
    std::size_t used = 0;
    char* ptr = nullptr;
    std::size_t left = 0;

    explicit OutBuffer(std::size_t initial) { data.resize(initial < 16 ? 16 : initial); Sync(); }
    void Sync() { ptr = data.data() + used; left = data.size() - used; }
    void Commit() { used = data.size() - left; }
    void Grow() {
        Commit();
        data.resize(data.size() * 2);
        Sync();
    }
    void Append(const char* bytes, std::size_t n) {
        Commit();
        if (data.size() - used < n) data.resize(used + n + data.size());
        std::memcpy(data.data() + used, bytes, n);
        used += n;
        Sync();
    }
    std::string Take() {
        Commit();
        data.resize(used);
        return std::move(data);
    }
};

}  // namespace

std::string AnsiCodeSet() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr) return "UTF-8";
    std::string_view locale(value);
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return "UTF-8";  // "C", "POSIX", "en_US" and the like
    std::string_view code = locale.substr(dot + 1);
    const std::size_t at = code.find('@');
    if (at != std::string_view::npos) code = code.substr(0, at);
    if (code.empty()) return "UTF-8";
    return std::string(code);
}

std::u16string AnsiToWide(std::string_view narrow) {
    const std::string code = AnsiCodeSet();
    if (IsUtf8Name(code)) return DecodeUtf8(narrow, u'?');
    iconv_t cd = t_toWide.Get(code);
    if (cd == reinterpret_cast<iconv_t>(-1)) return DecodeUtf8(narrow, u'?');  // unknown code set

    OutBuffer out(narrow.size() * 2 + 16);
    char* in = const_cast<char*>(narrow.data());
    std::size_t inLeft = narrow.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &out.ptr, &out.left) != kIconvFailed) break;
        if (errno == E2BIG) {
            out.Grow();
        } else {
            // EILSEQ or EINVAL (a sequence cut short at the end): one '?' for the byte, go on.
            out.Append("?\0", 2);
            ++in;
            --inLeft;
        }
    }
    while (::iconv(cd, nullptr, nullptr, &out.ptr, &out.left) == kIconvFailed && errno == E2BIG) out.Grow();

    const std::string bytes = out.Take();
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return wide;
}

std::string WideToAnsi(std::u16string_view wide) {
    const std::string code = AnsiCodeSet();
    if (IsUtf8Name(code)) return WideToUtf8(wide);
    iconv_t cd = t_fromWide.Get(code);
    if (cd == reinterpret_cast<iconv_t>(-1)) return WideToUtf8(wide);  // unknown code set

    std::string input;
    input.resize(wide.size() * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        input[2 * i] = static_cast<char>(wide[i] & 0xFF);
        input[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    OutBuffer out(wide.size() * 2 + 16);
    char* in = input.data();
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &out.ptr, &out.left) != kIconvFailed) break;
        if (errno == E2BIG) {
            out.Grow();
            continue;
        }
        // A character the code set cannot hold, or a lone surrogate: one '?' for it.
        const std::size_t unit = static_cast<std::size_t>(in - input.data()) / 2;
        std::size_t skip = 2;
        if (unit + 1 < wide.size() && IsHighSurrogate(wide[unit]) && IsLowSurrogate(wide[unit + 1])) skip = 4;
        in += skip;
        inLeft -= skip;
        // The '?' goes through the converter too, so a stateful code set stays consistent.
        char question[2] = {'?', '\0'};
        for (;;) {
            char* q = question;
            std::size_t qLeft = 2;
            if (::iconv(cd, &q, &qLeft, &out.ptr, &out.left) != kIconvFailed || errno != E2BIG) break;
            out.Grow();
        }
    }
    while (::iconv(cd, nullptr, nullptr, &out.ptr, &out.left) == kIconvFailed && errno == E2BIG) out.Grow();
    return out.Take();
}

std::u16string Utf8ToWide(std::string_view utf8) { return DecodeUtf8(utf8, kReplacement); }

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size() + wide.size() / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
            out.push_back('?');
            continue;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

Bstr Bstr::FromAnsi(const char* narrow) {
    if (narrow == nullptr) return Bstr();
    return Bstr(AnsiToWide(std::string_view(narrow)));
}

Variant Variant::FromBytes(const void* data, std::size_t size) {
    if (data == nullptr && size != 0) throw ComError(E_POINTER);
    Variant v;
    v.type_ = Type::Bytes;
    if (size != 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        v.bytes_.assign(p, p + size);
    }
    return v;
}

Bstr Variant::ToBstr() const {
    switch (type_) {
        case Type::Empty: return Bstr(std::u16string());
        case Type::String: return str_;
        case Type::Int32: {
            const std::string digits = std::to_string(int_);
            return Bstr(std::u16string(digits.begin(), digits.end()));
        }
        case Type::Bytes: break;
    }
    throw ComError(DISP_E_TYPEMISMATCH);
}

}  // namespace zplat

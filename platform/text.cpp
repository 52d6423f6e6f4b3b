// Text conversions: UTF-8 and UTF-16 by hand, the narrow code page through iconv.
#include "zplat/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "zplat/com.h"

namespace zplat {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): the length of the
// sequence that starts at p[i] (a byte of 0x80 or more), with its code point in `*cp`; 0 when
// no valid sequence starts there.
std::size_t DecodeSequence(const unsigned char* p, std::size_t i, std::size_t n, char32_t* cp) {
    const unsigned char b = p[i];
    std::size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2; value = b & 0x1F; min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3; value = b & 0x0F; min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4; value = b & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > n) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = p[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        value = (value << 6) | (c & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

// Each byte that does not start a valid sequence becomes one `bad` character. Writes
// through a pointer into room for the worst case (one unit per byte), then cuts to size.
std::u16string DecodeUtf8(std::string_view in, char16_t bad) {
    std::u16string out;
    out.resize(in.size());
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            *o++ = p[i++];
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = DecodeSequence(p, i, n, &cp);
        if (len == 0) {
            *o++ = bad;
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            *o++ = static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        i += len;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

bool IsAscii(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; i < s.size(); ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

bool IsAscii(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}

// True when the text is UTF-8 that DecodeUtf8 takes whole, i.e. that decodes and encodes
// back to the same bytes. Runs of ASCII are passed eight bytes at a time.
bool IsValidUtf8(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = DecodeSequence(p, i, n, &cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string Narrowed(std::u16string_view ascii) { return std::string(ascii.begin(), ascii.end()); }
std::u16string Widened(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool IsUtf8Name(const std::string& code) {
    std::string s;
    for (char c : code) {
        if (c == '-' || c == '_') continue;
        s.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return s == "UTF8";
}

constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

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

// The code page as one thread uses it: the code set's name and, for a code set that is not
// UTF-8, the thread's two iconv descriptors (iconv descriptors carry a conversion state and
// are never shared between threads). A direction whose descriptor does not open (an unknown
// code set) converts as UTF-8 does.
class CodePage {
public:
    CodePage() = default;
    ~CodePage() { Close(); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // Makes this the code page of `code`, unless it already is.
    void Use(const std::string& code) {
        if (resolved_ && code == code_) return;
        Close();
        code_ = code;
        resolved_ = true;
        if (IsUtf8Name(code)) return;
        toWide_ = ::iconv_open("UTF-16LE", code.c_str());
        fromWide_ = ::iconv_open(code.c_str(), "UTF-16LE");
        asciiSame_ = toWide_ != kNoIconv && fromWide_ != kNoIconv && AsciiConvertsToItself();
    }
    bool resolved() const { return resolved_; }
    // True when a direction converts as UTF-8 does (no descriptor).
    bool ToWideByHand() const { return toWide_ == kNoIconv; }
    bool FromWideByHand() const { return fromWide_ == kNoIconv; }

    // The descriptors, reset to their initial state; kNoIconv for the UTF-8 way.
    iconv_t ToWide() const { return Reset(toWide_); }
    iconv_t FromWide() const { return Reset(fromWide_); }
    // True when every ASCII text is the same bytes in this code page (UTF-8 and the code sets
    // that map each ASCII character to itself in both directions).
    bool AsciiSame() const { return ToWideByHand() ? FromWideByHand() : asciiSame_; }

private:
    static iconv_t Reset(iconv_t cd) {
        if (cd != kNoIconv) ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }
    // Each ASCII character alone converts to itself, both ways: code sets that shift state
    // on an ASCII character (escape sequences, "~{", "+") fail this and go the full way.
    bool AsciiConvertsToItself() {
        for (int c = 0; c < 0x80; ++c) {
            char narrow[1] = {static_cast<char>(c)};
            char wide[2] = {static_cast<char>(c), '\0'};
            char out[16];
            if (Convert(toWide_, narrow, 1, out, sizeof out) != std::string_view(wide, 2)) return false;
            if (Convert(fromWide_, wide, 2, out, sizeof out) != std::string_view(narrow, 1)) return false;
        }
        return true;
    }
    static std::string_view Convert(iconv_t cd, char* in, std::size_t inLeft, char* out, std::size_t room) {
        Reset(cd);
        char* o = out;
        std::size_t oLeft = room;
        if (::iconv(cd, &in, &inLeft, &o, &oLeft) == kIconvFailed || inLeft != 0) return {};
        if (::iconv(cd, nullptr, nullptr, &o, &oLeft) == kIconvFailed) return {};
        return std::string_view(out, room - oLeft);
    }
    void Close() {
        if (toWide_ != kNoIconv) ::iconv_close(toWide_);
        if (fromWide_ != kNoIconv) ::iconv_close(fromWide_);
        toWide_ = fromWide_ = kNoIconv;
        asciiSame_ = false;
        resolved_ = false;
        code_.clear();
    }
    std::string code_;
    bool resolved_ = false;
    bool asciiSame_ = false;
    iconv_t toWide_ = kNoIconv;
    iconv_t fromWide_ = kNoIconv;
};

// The calling thread's code page and its CodePageScope depth, in one thread-local block.
struct ThreadCodePage {
    CodePage page;
    int pinned = 0;
};
thread_local ThreadCodePage t_codePage;

// The calling thread's code page: the one pinned by a CodePageScope, else the environment's.
const CodePage& Page() {
    ThreadCodePage& t = t_codePage;
    if (t.pinned == 0 || !t.page.resolved()) t.page.Use(AnsiCodeSet());
    return t.page;
}

std::u16string IconvToWide(iconv_t cd, std::string_view narrow) {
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
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return wide;
}

std::string IconvFromWide(iconv_t cd, std::u16string_view wide) {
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

std::u16string ToWideWith(const CodePage& page, std::string_view narrow) {
    if (page.AsciiSame() && IsAscii(narrow)) return Widened(narrow);
    const iconv_t cd = page.ToWide();
    if (cd == kNoIconv) return DecodeUtf8(narrow, u'?');  // UTF-8, or an unknown code set
    return IconvToWide(cd, narrow);
}

std::string FromWideWith(const CodePage& page, std::u16string_view wide) {
    if (page.AsciiSame() && IsAscii(wide)) return Narrowed(wide);
    const iconv_t cd = page.FromWide();
    if (cd == kNoIconv) return WideToUtf8(wide);  // UTF-8, or an unknown code set
    return IconvFromWide(cd, wide);
}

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

CodePageScope::CodePageScope() {
    Page();
    ++t_codePage.pinned;
}

CodePageScope::~CodePageScope() { --t_codePage.pinned; }

std::u16string AnsiToWide(std::string_view narrow) { return ToWideWith(Page(), narrow); }

std::string WideToAnsi(std::u16string_view wide) { return FromWideWith(Page(), wide); }

namespace {
// True when Utf8ToAnsi gives the text as it is: valid UTF-8 decodes and encodes back to
// itself; ASCII is itself wherever AsciiSame.
bool Utf8IsAnsiAlready(const CodePage& page, std::string_view utf8) {
    return page.FromWideByHand() ? IsValidUtf8(utf8) : page.AsciiSame() && IsAscii(utf8);
}
}  // namespace

namespace {
std::string Utf8ToAnsiWith(const CodePage& page, std::string utf8) {
    if (Utf8IsAnsiAlready(page, utf8)) return utf8;
    return FromWideWith(page, DecodeUtf8(utf8, kReplacement));
}

// True when AnsiToUtf8 gives the text as it is.
bool AnsiIsUtf8Already(const CodePage& page, std::string_view narrow) {
    return page.ToWideByHand() ? IsValidUtf8(narrow) : page.AsciiSame() && IsAscii(narrow);
}
}  // namespace

std::string Utf8ToAnsi(std::string utf8) { return Utf8ToAnsiWith(Page(), std::move(utf8)); }

std::string AnsiToUtf8(std::string_view narrow) {
    const CodePage& page = Page();
    if (AnsiIsUtf8Already(page, narrow)) return std::string(narrow);
    return WideToUtf8(ToWideWith(page, narrow));
}

AnsiPage::AnsiPage() : page_(&Page()) {}

std::string AnsiPage::FromUtf8(std::string utf8) const {
    return Utf8ToAnsiWith(*static_cast<const CodePage*>(page_), std::move(utf8));
}

std::string_view AnsiPage::ToUtf8(std::string_view narrow, std::string* storage) const {
    const CodePage& page = *static_cast<const CodePage*>(page_);
    if (AnsiIsUtf8Already(page, narrow)) return narrow;
    *storage = WideToUtf8(ToWideWith(page, narrow));
    return *storage;
}

std::u16string Utf8ToWide(std::string_view utf8) { return DecodeUtf8(utf8, kReplacement); }

// Writes through a pointer into room for the worst case (three bytes per unit), then cuts.
std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.resize(wide.size() * 3);
    char* o = out.data();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
            continue;
        }
        if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
            *o++ = '?';
            continue;
        }
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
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

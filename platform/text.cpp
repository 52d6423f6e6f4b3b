// Text conversions: UTF-8 and UTF-16 by hand, the narrow code page through iconv.
//
// A code page is resolved from its code set's name: a UTF-8 name converts by hand; any other
// converts through iconv, each direction opened when it is first used (a direction that does
// not open, an unknown code set, converts as UTF-8 does). Whether every ASCII character is
// itself in the code page is asked once per process and code set; where it is, ASCII texts
// are copied without a converter. Each thread keeps the page it last resolved (descriptors
// carry a conversion state and are never shared between threads) in thread-local storage
// without a destructor, so that it can still be looked at while the thread ends; a separate
// thread-local object closes the descriptors when the thread's objects are destroyed, and
// from then on every conversion of that thread opens and closes a page of its own.
#include "zplat/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "zplat/com.h"

namespace zplat {

namespace {

// ---- UTF-8 and UTF-16 ---------------------------------------------------------------------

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

// Writes through a pointer into room for the worst case (three bytes per unit), then cuts.
std::string EncodeUtf8(std::u16string_view wide) {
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

// UTF-8 through UTF-16 and back: valid UTF-8 as it is, each byte that does not decode as U+FFFD.
std::string ValidUtf8(std::string utf8) {
    return IsValidUtf8(utf8) ? utf8 : EncodeUtf8(DecodeUtf8(utf8, kReplacement));
}

// ---- iconv ----------------------------------------------------------------------------------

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

// ---- code pages -----------------------------------------------------------------------------

bool IsUtf8Name(std::string_view code) {
    std::size_t n = 0;
    char s[4];
    for (char c : code) {
        if (c == '-' || c == '_') continue;
        if (n == sizeof s) return false;
        s[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return std::string_view(s, n) == "UTF8";
}

// Converts one short text and flushes; an empty view when the converter refuses it.
std::string_view ConvertShort(iconv_t cd, char* in, std::size_t inLeft, char* out, std::size_t room) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* o = out;
    std::size_t oLeft = room;
    if (::iconv(cd, &in, &inLeft, &o, &oLeft) == kIconvFailed || inLeft != 0) return {};
    if (::iconv(cd, nullptr, nullptr, &o, &oLeft) == kIconvFailed) return {};
    return std::string_view(out, room - oLeft);
}

// One direction of a code page's iconv conversion, opened when first used.
class Converter {
public:
    // The descriptor in its initial state, or null when the direction does not open.
    iconv_t Get(const char* to, const char* from) {
        if (state_ == State::Untried) {
            cd_ = ::iconv_open(to, from);
            state_ = cd_ == kNoIconv ? State::Unavailable : State::Open;
        }
        if (state_ != State::Open) return nullptr;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }
    void Close() {
        if (state_ == State::Open) ::iconv_close(cd_);
        cd_ = nullptr;
        state_ = State::Untried;
    }

private:
    enum class State : unsigned char { Untried, Open, Unavailable };
    iconv_t cd_ = nullptr;
    State state_ = State::Untried;
};

// True when every ASCII character alone converts to itself both ways through iconv (code
// sets that shift state on an ASCII character, such as escape sequences, "~{" or "+", fail
// this), or when neither direction opens (null: the code set then converts as UTF-8 does).
bool ProbeAsciiIsItself(iconv_t toWide, iconv_t fromWide) {
    if (toWide == nullptr || fromWide == nullptr) return toWide == fromWide;
    for (int c = 0; c < 0x80; ++c) {
        char narrow[1] = {static_cast<char>(c)};
        char wide[2] = {static_cast<char>(c), '\0'};
        char out[16];
        if (ConvertShort(toWide, narrow, 1, out, sizeof out) != std::string_view(wide, 2) ||
            ConvertShort(fromWide, wide, 2, out, sizeof out) != std::string_view(narrow, 1))
            return false;
    }
    return true;
}

// The probe's answers, per process: the first page of a code set to ask probes with its own
// converters. The cache is never destroyed: conversions may run in static destructors at exit.
template <class Probe>
bool AsciiIsItselfIn(const char* code, Probe&& probe) {
    struct Cache {
        std::mutex lock;
        std::vector<std::pair<std::string, bool>> answers;
    };
    static Cache* const cache = new Cache;
    constexpr std::size_t kMaxAnswers = 64;
    {
        const std::lock_guard<std::mutex> guard(cache->lock);
        for (const auto& [name, same] : cache->answers)
            if (name == code) return same;
    }
    const bool same = probe();
    const std::lock_guard<std::mutex> guard(cache->lock);
    if (cache->answers.size() < kMaxAnswers) cache->answers.emplace_back(code, same);
    return same;
}

// A code page resolved from its code set's name. It has no destructor, so that a thread's
// page can be looked at while the thread ends; Close() releases what it holds.
class CodePage {
public:
    // Makes this the code page of `code`, unless it already is.
    void Resolve(std::string_view code) {
        if (name_ != nullptr && code == std::string_view(name_, length_)) return;
        Close();
        char* name = static_cast<char*>(std::malloc(code.size() + 1));
        if (name == nullptr) throw std::bad_alloc();
        std::memcpy(name, code.data(), code.size());
        name[code.size()] = '\0';
        name_ = name;
        length_ = code.size();
        utf8_ = IsUtf8Name(code);
    }
    void Close() {
        toWide_.Close();
        fromWide_.Close();
        std::free(name_);
        name_ = nullptr;
        length_ = 0;
        ascii_ = Ascii::Unknown;
    }

    // An empty text is empty in every code page (a stateful converter would write its
    // designator for nothing). A text without a converter goes the UTF-8 way.
    std::u16string ToWide(std::string_view narrow) {
        if (narrow.empty()) return {};
        const iconv_t cd = ToWideConverter(narrow);
        return cd != nullptr ? IconvToWide(cd, narrow) : DecodeUtf8(narrow, u'?');
    }
    std::string FromWide(std::u16string_view wide) {
        if (wide.empty()) return {};
        const iconv_t cd = FromWideConverter(wide);
        return cd != nullptr ? IconvFromWide(cd, wide) : EncodeUtf8(wide);
    }
    // FromWide(Utf8ToWide(utf8)), handing the text back where it stays as it is.
    std::string FromUtf8(std::string utf8) {
        if (utf8.empty()) return utf8;
        const iconv_t cd = FromWideConverter(utf8);
        if (cd != nullptr) return IconvFromWide(cd, DecodeUtf8(utf8, kReplacement));
        return ValidUtf8(std::move(utf8));
    }
    // EncodeUtf8(ToWide(narrow)): `narrow` itself where the two are the same bytes, else the
    // text converted into `*storage`.
    std::string_view ToUtf8(std::string_view narrow, std::string* storage) {
        if (narrow.empty()) return narrow;
        if (const iconv_t cd = ToWideConverter(narrow)) {
            *storage = EncodeUtf8(IconvToWide(cd, narrow));
            return *storage;
        }
        if (IsValidUtf8(narrow)) return narrow;
        *storage = EncodeUtf8(DecodeUtf8(narrow, u'?'));
        return *storage;
    }

    bool Utf8() const { return utf8_; }
    // True when every ASCII text is the same bytes in this code page.
    bool AsciiIsItself() {
        if (ascii_ == Ascii::Unknown) {
            const bool same = utf8_ || AsciiIsItselfIn(name_, [this] {
                return ProbeAsciiIsItself(toWide_.Get("UTF-16LE", name_), fromWide_.Get(name_, "UTF-16LE"));
            });
            ascii_ = same ? Ascii::Same : Ascii::Other;
        }
        return ascii_ == Ascii::Same;
    }

private:
    // The descriptor that converts `text`, or null for the UTF-8 way: a UTF-8 code set, a
    // direction that does not open, or ASCII in a code page that holds ASCII as itself (both
    // ways give the same bytes there).
    template <class Text>
    iconv_t ToWideConverter(const Text& text) {
        if (utf8_ || (IsAscii(text) && AsciiIsItself())) return nullptr;
        return toWide_.Get("UTF-16LE", name_);
    }
    template <class Text>
    iconv_t FromWideConverter(const Text& text) {
        if (utf8_ || (IsAscii(text) && AsciiIsItself())) return nullptr;
        return fromWide_.Get(name_, "UTF-16LE");
    }

    enum class Ascii : unsigned char { Unknown, Same, Other };
    char* name_ = nullptr;  // NUL-terminated, for iconv_open
    std::size_t length_ = 0;
    bool utf8_ = false;
    Ascii ascii_ = Ascii::Unknown;
    Converter toWide_;
    Converter fromWide_;
};

// What a thread keeps: its page, and the code set that its outermost CodePageScope pinned.
// Constant-initialised and without a destructor: it stays readable while the thread ends.
struct ThreadPages {
    enum class Life : unsigned char { Fresh, Live, Gone };
    CodePage page;
    char* pinned = nullptr;
    std::size_t pinnedLength = 0;
    int depth = 0;
    Life life = Life::Fresh;
};
thread_local constinit ThreadPages t_pages;

// Closes the thread's page when the thread's objects are destroyed; later conversions of
// the thread (from other objects' destructors) use a page of their own.
struct PageCloser {
    ~PageCloser() {
        t_pages.page.Close();
        t_pages.life = ThreadPages::Life::Gone;
    }
};

// The environment's code set (a view that is valid until the environment changes).
std::string_view EnvironmentCodeSet() {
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
    return code;
}

// The code set that the thread's conversions use now: the pinned one inside a scope, else
// the environment's.
std::string_view CurrentCodeSet() {
    const ThreadPages& t = t_pages;
    return t.depth > 0 ? std::string_view(t.pinned, t.pinnedLength) : EnvironmentCodeSet();
}

// Runs `convert` on the page of `code`: the thread's own while the thread lives, else one
// opened and closed for this call.
void KeepThreadPage() {
    thread_local PageCloser closer;
    (void)closer;
    t_pages.life = ThreadPages::Life::Live;
}

template <class Convert>
auto WithPage(std::string_view code, Convert&& convert) {
    ThreadPages& t = t_pages;
    if (t.life == ThreadPages::Life::Fresh) KeepThreadPage();
    if (t.life == ThreadPages::Life::Live) {
        t.page.Resolve(code);
        return convert(t.page);
    }
    struct OneCall {
        CodePage page;
        ~OneCall() { page.Close(); }
    } once;
    once.page.Resolve(code);
    return convert(once.page);
}

}  // namespace

std::string AnsiCodeSet() { return std::string(EnvironmentCodeSet()); }

CodePageScope::CodePageScope() {
    ThreadPages& t = t_pages;
    if (t.depth == 0) {
        const std::string_view code = EnvironmentCodeSet();
        char* pinned = static_cast<char*>(std::malloc(code.size() + 1));
        if (pinned == nullptr) throw std::bad_alloc();
        std::memcpy(pinned, code.data(), code.size());
        pinned[code.size()] = '\0';
        t.pinned = pinned;
        t.pinnedLength = code.size();
    }
    ++t.depth;
}

CodePageScope::~CodePageScope() {
    ThreadPages& t = t_pages;
    if (--t.depth == 0) {
        std::free(t.pinned);
        t.pinned = nullptr;
        t.pinnedLength = 0;
    }
}

std::u16string AnsiToWide(std::string_view narrow) {
    return WithPage(CurrentCodeSet(), [&](CodePage& page) { return page.ToWide(narrow); });
}

std::string WideToAnsi(std::u16string_view wide) {
    return WithPage(CurrentCodeSet(), [&](CodePage& page) { return page.FromWide(wide); });
}

std::string Utf8ToAnsi(std::string utf8) {
    return WithPage(CurrentCodeSet(), [&](CodePage& page) { return page.FromUtf8(std::move(utf8)); });
}

std::string AnsiToUtf8(std::string_view narrow) {
    std::string storage;
    const std::string_view utf8 =
        WithPage(CurrentCodeSet(), [&](CodePage& page) { return page.ToUtf8(narrow, &storage); });
    return utf8.data() == storage.data() ? std::move(storage) : std::string(utf8);
}

// The page's properties are taken once; texts that they settle (every text in a UTF-8 code
// page, ASCII where it is itself) need no page at all.
AnsiPage::AnsiPage() : code_(CurrentCodeSet()) {
    WithPage(code_, [&](CodePage& page) {
        utf8_ = page.Utf8();
        asciiSame_ = page.AsciiIsItself();
        return 0;
    });
}

std::string AnsiPage::FromUtf8(std::string utf8) const {
    if (utf8_) return ValidUtf8(std::move(utf8));
    if (asciiSame_ && IsAscii(utf8)) return utf8;
    return WithPage(code_, [&](CodePage& page) { return page.FromUtf8(std::move(utf8)); });
}

std::string_view AnsiPage::ToUtf8(std::string_view narrow, std::string* storage) const {
    if (utf8_ && IsValidUtf8(narrow)) return narrow;
    if (asciiSame_ && IsAscii(narrow)) return narrow;
    return WithPage(code_, [&](CodePage& page) { return page.ToUtf8(narrow, storage); });
}

std::u16string Utf8ToWide(std::string_view utf8) { return DecodeUtf8(utf8, kReplacement); }

std::string WideToUtf8(std::u16string_view wide) { return EncodeUtf8(wide); }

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

// Texts of the DOM (UTF-16, with a null state) and the conversions to the narrow "ANSI code
// page": the code set of the environment's locale (LC_ALL, else LC_CTYPE, else LANG; the part
// after '.' up to '@'); no locale, C or POSIX mean UTF-8.
//
// Which code page a conversion uses: inside a CodePageScope, the one the outermost scope
// resolved when it began (a reply is read inside one, so all its texts share one code page);
// outside a scope, the environment's at the time of the call, so a change of the variables
// between calls is seen. Each thread keeps the page it last used with its converters (iconv
// descriptors are never shared between threads) and reopens nothing while the code set stays
// the same. A conversion works at any moment of a thread's life, its end included (from the
// destructor of a thread-local or static object): once the thread's own page is gone, the
// conversion opens and closes a page of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zplat/api.h"

namespace zplat {

// The code set name of the environment's narrow code page, e.g. "UTF-8" or "GBK"; read from
// the environment on every call.
ZPLAT_API std::string AnsiCodeSet();

// While one lives on a thread, the thread's conversions use the code page of the environment
// when the outermost one began (see above). Scopes nest; they belong to the thread that made them.
class ZPLAT_API CodePageScope {
public:
    CodePageScope();
    ~CodePageScope();
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
};

// Narrow (ANSI code page) <-> UTF-16. Bytes that do not decode and characters that the
// code page cannot hold become '?' (U+003F), never an error.
ZPLAT_API std::u16string AnsiToWide(std::string_view narrow);
ZPLAT_API std::string WideToAnsi(std::u16string_view wide);

// Narrow (ANSI code page) <-> UTF-8 without a detour: the same results as
// WideToAnsi(Utf8ToWide(utf8)) and WideToUtf8(AnsiToWide(narrow)), with the text copied as it
// is where that is what the conversion would give (valid UTF-8 in a UTF-8 code page, ASCII in
// a code page that holds ASCII as itself).
ZPLAT_API std::string Utf8ToAnsi(std::string utf8);  // hands the text back where it stays as it is
ZPLAT_API std::string AnsiToUtf8(std::string_view narrow);

// The code page that the calling thread's conversions use at its construction, held for
// its lifetime (for a run of conversions: a record's attributes): what Utf8ToAnsi and
// AnsiToUtf8 gave at that moment, whatever the environment or the thread's scopes do later,
// without reading the environment for each text. Its conversions run on the thread that calls them.
class ZPLAT_API AnsiPage {
public:
    AnsiPage();
    std::string FromUtf8(std::string utf8) const;
    // The text in UTF-8: `narrow` itself where the two are the same bytes, else the text
    // converted into `*storage`.
    std::string_view ToUtf8(std::string_view narrow, std::string* storage) const;

private:
    std::string code_;
    bool utf8_ = false;
    bool asciiSame_ = false;
};

// UTF-8 <-> UTF-16, for the DOM's own use (libxml2 keeps UTF-8). Invalid input becomes U+FFFD / '?'.
ZPLAT_API std::u16string Utf8ToWide(std::string_view utf8);
ZPLAT_API std::string WideToUtf8(std::u16string_view wide);

// A BSTR wrapper in the manner of _bstr_t: holds a UTF-16 text or nothing (null).
// A null Bstr reads as an empty text but equals no literal.
class ZPLAT_API Bstr {
public:
    Bstr() = default;  // null
    explicit Bstr(std::u16string wide) : null_(false), s_(std::move(wide)) {}
    // From narrow text in the ANSI code page; a null pointer gives a null Bstr.
    static Bstr FromAnsi(const char* narrow);
    static Bstr FromAnsi(std::string_view narrow) { return Bstr(AnsiToWide(narrow)); }
    static Bstr FromUtf8(std::string_view utf8) { return Bstr(Utf8ToWide(utf8)); }

    bool IsNull() const { return null_; }
    const std::u16string& Wide() const { return s_; }  // empty when null
    std::size_t length() const { return s_.size(); }
    std::string ToAnsi() const { return WideToAnsi(s_); }
    std::string ToUtf8() const { return WideToUtf8(s_); }

    // Equal when both hold texts of the same UTF-16 code units, or both are null.
    bool operator==(const Bstr& other) const { return null_ == other.null_ && s_ == other.s_; }

private:
    bool null_ = true;
    std::u16string s_;
};

// A VARIANT wrapper in the manner of _variant_t, reduced to the kinds the library uses.
class ZPLAT_API Variant {
public:
    enum class Type { Empty, String, Int32, Bytes };

    Variant() = default;  // VT_EMPTY
    explicit Variant(Bstr s) : type_(Type::String), str_(std::move(s)) {}
    explicit Variant(int32_t i) : type_(Type::Int32), int_(i) {}
    // A one-dimensional byte array (VT_ARRAY | VT_UI1) holding a copy of the bytes.
    static Variant FromBytes(const void* data, std::size_t size);
    static Variant FromAnsi(const char* narrow) { return Variant(Bstr::FromAnsi(narrow)); }

    Type type() const { return type_; }
    bool IsEmpty() const { return type_ == Type::Empty; }
    const Bstr& AsBstr() const { return str_; }  // String only
    int32_t AsInt32() const { return int_; }     // Int32 only
    const std::vector<uint8_t>& AsBytes() const { return bytes_; }

    // VariantChangeType to VT_BSTR: empty -> empty text, integer -> decimal, string -> itself.
    // A byte array raises ComError(DISP_E_TYPEMISMATCH).
    Bstr ToBstr() const;

private:
    Type type_ = Type::Empty;
    Bstr str_;
    int32_t int_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace zplat

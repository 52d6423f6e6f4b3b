// The per-thread COM apartment state, the text conversions and the text/variant wrappers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zplat/com.h"
#include "zplat/text.h"

namespace {

using namespace zplat;

// Runs `f` on a fresh thread, so that it starts with an uninitialised apartment.
template <class F>
void OnNewThread(F f) {
    std::thread t(f);
    t.join();
}

// ---- COM ---------------------------------------------------------------------------------

struct ComStep {
    enum Call { Sta, Mta, Uninit } call;
    HRESULT expected;      // for Uninit: ignored
    bool initialisedAfter;
};

TEST(ComApartment, CallSequencesPerThread) {
    using S = ComStep;
    const std::vector<std::vector<ComStep>> sequences = {
        // first, again, undo each
        {{S::Sta, S_OK, true}, {S::Sta, S_FALSE, true}, {S::Uninit, 0, true}, {S::Uninit, 0, false}},
        {{S::Mta, S_OK, true}, {S::Mta, S_FALSE, true}, {S::Uninit, 0, true}, {S::Uninit, 0, false}},
        // the other kind fails and changes nothing: one uninit undoes the one success
        {{S::Sta, S_OK, true}, {S::Mta, RPC_E_CHANGED_MODE, true}, {S::Uninit, 0, false}},
        {{S::Mta, S_OK, true}, {S::Sta, RPC_E_CHANGED_MODE, true}, {S::Uninit, 0, false}},
        // uninit at zero is a no-op; afterwards the thread may pick the other kind
        {{S::Uninit, 0, false}, {S::Sta, S_OK, true}, {S::Uninit, 0, false}, {S::Uninit, 0, false},
         {S::Mta, S_OK, true}, {S::Uninit, 0, false}},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        OnNewThread([&] {
            ASSERT_FALSE(ComIsInitialized());
            for (std::size_t k = 0; k < sequences[i].size(); ++k) {
                const ComStep& step = sequences[i][k];
                SCOPED_TRACE("sequence " + std::to_string(i) + " step " + std::to_string(k));
                switch (step.call) {
                    case S::Sta: EXPECT_EQ(CoInitialize(nullptr), step.expected); break;
                    case S::Mta: EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), step.expected); break;
                    case S::Uninit: CoUninitialize(); break;
                }
                EXPECT_EQ(ComIsInitialized(), step.initialisedAfter);
            }
        });
    }
}

TEST(ComApartment, StateIsPerThread) {
    OnNewThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        bool otherSeesInit = true;
        HRESULT otherMta = E_FAIL;
        OnNewThread([&] {
            otherSeesInit = ComIsInitialized();
            otherMta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // its own first call
            CoUninitialize();
        });
        EXPECT_FALSE(otherSeesInit);
        EXPECT_EQ(otherMta, S_OK);
        EXPECT_TRUE(ComIsInitialized());
        CoUninitialize();
    });
}

TEST(ComError, CarriesCodeAndText) {
    const ComError e(E_POINTER);
    EXPECT_EQ(e.Error(), E_POINTER);
    EXPECT_NE(std::string(e.what()).find("E_POINTER"), std::string::npos);
    EXPECT_NE(ComError(static_cast<HRESULT>(0x80001234u)).what(), nullptr);
}

// ---- environment ------------------------------------------------------------------------

// Sets the three locale variables for the duration of a test and restores them.
class LocaleEnv {
public:
    LocaleEnv(const char* lcAll, const char* lcCtype, const char* lang) {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        Set(0, lcAll);
        Set(1, lcCtype);
        Set(2, lang);
    }
    ~LocaleEnv() {
        for (int i = 0; i < 3; ++i) Set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    LocaleEnv(const LocaleEnv&) = delete;
    LocaleEnv& operator=(const LocaleEnv&) = delete;

private:
    static void Set(int i, const char* v) {
        if (v) ::setenv(kNames[i], v, 1);
        else ::unsetenv(kNames[i]);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> saved_[3];
};

TEST(AnsiCodeSet, FromTheFirstNonEmptyLocaleVariable) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "UTF-8"},
        {nullptr, nullptr, "zh_CN.GBK", "GBK"},
        {nullptr, "zh_TW.BIG5", "zh_CN.GBK", "BIG5"},
        {"de_DE.ISO-8859-15@euro", "zh_TW.BIG5", "zh_CN.GBK", "ISO-8859-15"},
        {"", "", "zh_CN.GB18030", "GB18030"},  // empty values are skipped
        {"C", nullptr, "zh_CN.GBK", "UTF-8"},   // C wins over LANG and means UTF-8
        {"POSIX", nullptr, nullptr, "UTF-8"},
        {nullptr, nullptr, "en_US", "UTF-8"},   // no code set named
        {nullptr, nullptr, "en_US.", "UTF-8"},
        {nullptr, nullptr, "C.UTF-8", "UTF-8"},
        {nullptr, nullptr, "en_US.utf8", "utf8"},
    };
    for (const Case& c : cases) {
        LocaleEnv env(c.lcAll, c.lcCtype, c.lang);
        EXPECT_EQ(AnsiCodeSet(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcCtype ? c.lcCtype : "-") << " / " << (c.lang ? c.lang : "-");
    }
}

// ---- conversions ------------------------------------------------------------------------

const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";       // 中文 in GBK
const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8

TEST(AnsiConversion, GbkLocaleRoundTrip) {
    LocaleEnv env(nullptr, nullptr, "xx.GBK");
    ASSERT_EQ(AnsiCodeSet(), "GBK");
    EXPECT_EQ(AnsiToWide(kZhongWenGbk), u"中文");
    EXPECT_EQ(AnsiToWide("ID=" + kZhongWenGbk + "&x"), u"ID=中文&x");
    EXPECT_EQ(WideToAnsi(u"中文"), kZhongWenGbk);
    EXPECT_EQ(WideToAnsi(u"a中b"), "a\xD6\xD0" "b");
    EXPECT_EQ(Bstr::FromAnsi(kZhongWenGbk.c_str()).Wide(), u"中文");
    EXPECT_EQ(Bstr(u"中文").ToAnsi(), kZhongWenGbk);
}

TEST(AnsiConversion, QuestionMarkForWhatDoesNotConvert) {
    struct ToWide {
        const char* locale;
        std::string narrow;
        std::u16string wide;
    };
    const ToWide toWide[] = {
        {"C", "a\xFF\xFE" "b", u"a??b"},                 // one '?' per bad byte
        {"C", "x\xE4\xB8", u"x??"},                      // sequence cut short at the end
        {"C", "\xC0\xAF", u"??"},                        // overlong form
        {"C", "\xED\xA0\x80z", u"???z"},                 // encoded surrogate
        {"C", kZhongWenUtf8, u"中文"},
        {"xx.GBK", "a\xFF" "b", u"a?b"},                 // 0xFF is no GBK lead byte
        {"xx.GBK", "\xD6\xD0\xCE", u"中?"},              // lead byte without its trail byte
    };
    for (const ToWide& c : toWide) {
        LocaleEnv env(nullptr, nullptr, c.locale);
        EXPECT_EQ(AnsiToWide(c.narrow), c.wide) << c.locale << " " << c.narrow;
    }

    struct ToNarrow {
        const char* locale;
        std::u16string wide;
        std::string narrow;
    };
    const ToNarrow toNarrow[] = {
        {"xx.GBK", u"a\U0001F600b", "a?b"},               // not in GBK; one '?' for the pair
        {"xx.GBK", u"\u0E01\u0E02", "??"},                 // Thai: not in GBK
        {"xx.GBK", std::u16string{u'a', 0xD800, u'b'}, "a?b"},  // lone surrogate
        {"xx.GBK", std::u16string{0xDC00}, "?"},
        {"xx.GBK", std::u16string{u'a', 0xD83D}, "a?"},    // high surrogate at the end
        {"xx.ISO-8859-1", u"caf\u00E9 \u4E2D", "caf\xE9 ?"},
        {"C", std::u16string{u'a', 0xD800, u'b'}, "a?b"},
    };
    for (const ToNarrow& c : toNarrow) {
        LocaleEnv env(nullptr, nullptr, c.locale);
        EXPECT_EQ(WideToAnsi(c.wide), c.narrow) << c.locale;
    }
}

TEST(AnsiConversion, UnknownCodeSetFallsBackToUtf8) {
    LocaleEnv env(nullptr, nullptr, "xx.NO-SUCH-CODESET");
    EXPECT_EQ(AnsiToWide(kZhongWenUtf8), u"中文");
    EXPECT_EQ(WideToAnsi(u"中文"), kZhongWenUtf8);
}

TEST(AnsiConversion, LongTextsGrowTheBuffer) {
    LocaleEnv env(nullptr, nullptr, "xx.GBK");
    std::string narrow;
    std::u16string wide;
    for (int i = 0; i < 5000; ++i) {
        narrow += kZhongWenGbk + "x";
        wide += u"中文x";
    }
    EXPECT_EQ(AnsiToWide(narrow), wide);
    EXPECT_EQ(WideToAnsi(wide), narrow);
}

TEST(Utf8Conversion, SurrogatePairsAndInvalidInput) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case valid[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {kZhongWenUtf8, u"中文"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},          // a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
    };
    for (const Case& c : valid) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
    const Case invalid[] = {
        {"a\xFF", u"a\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                 // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},       // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE4\xB8", u"\uFFFD\uFFFD"},                 // cut short
        {"\xE4" "a", u"\uFFFDa"},
    };
    for (const Case& c : invalid) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(std::u16string{0xD800}), "?");
    EXPECT_EQ(WideToUtf8(std::u16string{0xDC00, 0xD800}), "??");  // reversed pair
    EXPECT_EQ(WideToUtf8(std::u16string{0xD83D, 0xDE00, u'x'}), "\xF0\x9F\x98\x80x");
}

// The direct narrow <-> UTF-8 conversions give what the way through UTF-16 gives, in every
// kind of code page: UTF-8, double-byte, single-byte, one that holds ASCII as other bytes
// (EBCDIC), one that shifts on an ASCII character (UTF-7), and an unknown one.
TEST(AnsiConversion, DirectUtf8ConversionsMatchTheWayThroughUtf16) {
    const char* const locales[] = {"C",           "xx.UTF-8", "xx.GBK",  "xx.ISO-8859-1",
                                   "xx.EBCDIC-US", "xx.UTF-7", "xx.NO-SUCH-CODESET"};
    const std::string texts[] = {
        "",           "abc 123",   "a+b-c~",          kZhongWenUtf8,     "caf\xC3\xA9", "\xF0\x9F\x98\x80",
        "a\xFF" "b",   "\xE4\xB8",  kZhongWenGbk,      std::string("a\0b", 3), "\x1B$B",   "\xEF\xBF\xBD",
        std::string(40, 'x') + "\xE6\x96\x87",  // a run of ASCII, then more
    };
    for (const char* locale : locales) {
        LocaleEnv env(nullptr, nullptr, locale);
        for (const std::string& text : texts) {
            EXPECT_EQ(Utf8ToAnsi(text), WideToAnsi(Utf8ToWide(text))) << locale << " " << text;
            EXPECT_EQ(AnsiToUtf8(text), WideToUtf8(AnsiToWide(text))) << locale << " " << text;
        }
    }
}

// ASCII goes out as it is only where the code page holds it so.
TEST(AnsiConversion, AsciiInCodePagesThatHoldItOtherwise) {
    struct Case {
        const char* locale;
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {"xx.UTF-7", u"a+b", "a+-b"},
        {"xx.EBCDIC-US", u"a1", "\x81\xF1"},
        {"xx.ISO-8859-1", u"a+b", "a+b"},
        {"xx.GBK", u"a+b~", "a+b~"},
    };
    for (const Case& c : cases) {
        LocaleEnv env(nullptr, nullptr, c.locale);
        EXPECT_EQ(WideToAnsi(c.wide), c.narrow) << c.locale;
        EXPECT_EQ(AnsiToWide(c.narrow), c.wide) << c.locale;
        EXPECT_EQ(Utf8ToAnsi(WideToUtf8(c.wide)), c.narrow) << c.locale;
        EXPECT_EQ(AnsiToUtf8(c.narrow), WideToUtf8(c.wide)) << c.locale;
    }
}

// Inside a scope the thread keeps the code page it had when the scope began; other threads,
// and the thread once the scope ends, follow the environment.
TEST(CodePageScope, PinsTheCodePageOfItsThread) {
    LocaleEnv env(nullptr, nullptr, "xx.GBK");
    {
        const CodePageScope scope;
        ::setenv("LANG", "C", 1);
        EXPECT_EQ(WideToAnsi(u"中文"), kZhongWenGbk);
        std::string onOtherThread;
        OnNewThread([&] { onOtherThread = WideToAnsi(u"中文"); });
        EXPECT_EQ(onOtherThread, kZhongWenUtf8);
        {
            const CodePageScope inner;
            EXPECT_EQ(Utf8ToAnsi(kZhongWenUtf8), kZhongWenGbk);
        }
        EXPECT_EQ(AnsiToWide(kZhongWenGbk), u"中文");  // still the outer scope's
    }
    EXPECT_EQ(WideToAnsi(u"中文"), kZhongWenUtf8);
}

// An AnsiPage converts with the code page of its construction for as long as it lives:
// neither a change of the environment followed by other conversions on the thread, nor the
// end of the scope it was made in, changes what it gives.
TEST(AnsiPage, HoldsTheCodePageOfItsConstruction) {
    LocaleEnv env(nullptr, nullptr, "xx.GBK");
    const AnsiPage gbk;
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(WideToAnsi(u"中文"), kZhongWenUtf8);  // the thread now converts as UTF-8
    std::string storage;
    EXPECT_EQ(gbk.FromUtf8(kZhongWenUtf8), kZhongWenGbk);
    EXPECT_EQ(gbk.ToUtf8(kZhongWenGbk, &storage), kZhongWenUtf8);
    EXPECT_EQ(Utf8ToAnsi(kZhongWenUtf8), kZhongWenUtf8);  // and the thread still follows the environment

    std::optional<AnsiPage> fromScope;
    {
        ::setenv("LANG", "xx.GBK", 1);
        const CodePageScope scope;
        ::setenv("LANG", "C", 1);
        fromScope.emplace();
        EXPECT_EQ(fromScope->FromUtf8(kZhongWenUtf8), kZhongWenGbk);
    }
    EXPECT_EQ(WideToAnsi(u"中文"), kZhongWenUtf8);
    EXPECT_EQ(fromScope->FromUtf8(kZhongWenUtf8), kZhongWenGbk);
    const AnsiPage utf8;
    EXPECT_EQ(utf8.FromUtf8(kZhongWenUtf8), kZhongWenUtf8);
}

// An empty text is an empty text in every code page, stateful ones included (a converter that
// begins its output with a designator writes nothing for nothing).
TEST(AnsiConversion, EmptyTextIsEmptyInEveryCodePage) {
    for (const char* locale : {"C", "xx.GBK", "xx.ISO-2022-KR", "xx.ISO-2022-JP", "xx.UTF-7", "xx.EBCDIC-US",
                               "xx.UTF-16", "xx.NO-SUCH-CODESET"}) {
        LocaleEnv env(nullptr, nullptr, locale);
        EXPECT_EQ(WideToAnsi(u""), "") << locale;
        EXPECT_EQ(AnsiToWide(""), u"") << locale;
        EXPECT_EQ(Utf8ToAnsi(""), "") << locale;
        EXPECT_EQ(AnsiToUtf8(""), "") << locale;
        EXPECT_EQ(Bstr(std::u16string()).ToAnsi(), "") << locale;
        const AnsiPage page;
        std::string storage = "-";
        EXPECT_EQ(page.FromUtf8(""), "") << locale;
        EXPECT_EQ(page.ToUtf8("", &storage), "") << locale;
    }
    LocaleEnv env(nullptr, nullptr, "xx.ISO-2022-KR");
    EXPECT_EQ(WideToAnsi(u"a"), "\x1B$)Ca");  // a text that is not empty keeps its designator
}

// ---- wrappers ---------------------------------------------------------------------------

TEST(BstrAndVariant, NullTextsAndTypeChanges) {
    EXPECT_TRUE(Bstr::FromAnsi(static_cast<const char*>(nullptr)).IsNull());
    EXPECT_FALSE(Bstr::FromAnsi("").IsNull());
    EXPECT_FALSE(Bstr() == Bstr(u""));
    EXPECT_TRUE(Bstr(u"0") == Bstr::FromAnsi("0"));
    EXPECT_FALSE(Bstr(u"0") == Bstr(u"00"));

    EXPECT_EQ(Variant().ToBstr().Wide(), u"");
    EXPECT_FALSE(Variant().ToBstr().IsNull());
    EXPECT_EQ(Variant(int32_t{0}).ToBstr().Wide(), u"0");
    EXPECT_EQ(Variant(int32_t{-2147483647 - 1}).ToBstr().Wide(), u"-2147483648");
    EXPECT_EQ(Variant(int32_t{2147483647}).ToBstr().Wide(), u"2147483647");
    EXPECT_EQ(Variant(Bstr(u"text")).ToBstr().Wide(), u"text");

    const char raw[] = {'<', 'a', '/', '>', '\0', '\xFF'};
    Variant bytes = Variant::FromBytes(raw, sizeof raw);
    EXPECT_EQ(bytes.type(), Variant::Type::Bytes);
    EXPECT_EQ(bytes.AsBytes(), std::vector<uint8_t>({'<', 'a', '/', '>', 0, 0xFF}));
    try {
        (void)bytes.ToBstr();
        ADD_FAILURE() << "a byte array converted to text";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
    EXPECT_TRUE(Variant::FromBytes(nullptr, 0).AsBytes().empty());
    EXPECT_THROW(Variant::FromBytes(nullptr, 3), ComError);
}

}  // namespace

// Conversions made while threads and the process end: from the destructor of a thread-local
// object (destroyed after the library's own per-thread state on the same thread) and of a
// static object (destroyed after every thread-local object of the main thread). Each must give
// the right bytes; the sanitizer builds also see any use of freed state and any descriptor or
// buffer that is not released. The code set comes from the environment the test sets
// (LC_ALL), for example a name longer than a short string or GBK.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zplat/com.h"
#include "zplat/dom.h"
#include "zplat/text.h"

namespace {

const char kUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文

// The expected narrow bytes of 中文 for the code sets that the test is run under.
std::string Expected() {
    const std::string code = zplat::AnsiCodeSet();
    if (code == "GBK") return "\xD6\xD0\xCE\xC4";
    if (code == "CSEUCPKDFMTJAPANESE") return "\xC3\xE6\xCA\xB8";
    return kUtf8;
}

void Fail(const char* where, const char* what) {
    std::fprintf(stderr, "%s: %s\n", where, what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Every kind of conversion a console can reach: both directions, UTF-8 to narrow and back,
// a held AnsiPage, and an attribute of a reply read inside a CodePageScope.
void ConvertEverything(const char* where) {
    const std::string narrow = Expected();
    if (zplat::WideToAnsi(u"中文") != narrow) Fail(where, "WideToAnsi");
    if (zplat::AnsiToWide(narrow) != u"中文") Fail(where, "AnsiToWide");
    if (zplat::Utf8ToAnsi(kUtf8) != narrow) Fail(where, "Utf8ToAnsi");
    if (zplat::AnsiToUtf8(narrow) != kUtf8) Fail(where, "AnsiToUtf8");
    if (zplat::WideToAnsi(u"") != "" || zplat::AnsiToWide("") != u"") Fail(where, "empty text");
    const zplat::AnsiPage page;
    std::string storage;
    if (page.FromUtf8(kUtf8) != narrow || page.ToUtf8(narrow, &storage) != kUtf8) Fail(where, "AnsiPage");

    zplat::CoInitialize(nullptr);
    {
        const zplat::CodePageScope scope;
        zplat::XmlDocument document;
        if (zplat::XmlDocument::Create("Msxml2.DOMDocument", &document) != zplat::S_OK) Fail(where, "document");
        const std::string xml = std::string("<a x='") + kUtf8 + "'/>";
        if (!document.loadBytes(xml.data(), xml.size())) Fail(where, "load");
        std::string value;
        zplat::AttrCursor cursor;
        if (!document.firstChild().attributeUtf8("x", &value, &cursor)) Fail(where, "attribute");
        if (page.FromUtf8(value) != narrow || zplat::Bstr::FromUtf8(value).ToAnsi() != narrow)
            Fail(where, "attribute text");
    }
    zplat::CoUninitialize();
}

struct ConvertsWhenDestroyed {
    const char* where;
    ~ConvertsWhenDestroyed() { ConvertEverything(where); }
};

// Made before the thread's first conversion, so it is destroyed after the library's state.
thread_local ConvertsWhenDestroyed t_early{"thread-local destructor"};

// Constructed at start-up, destroyed after the main thread's thread-local objects.
ConvertsWhenDestroyed g_static{"static destructor"};

}  // namespace

int main() {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([] {
            (void)t_early.where;  // constructs it before any conversion of the thread
            ConvertEverything("thread");
        });
    }
    for (std::thread& t : threads) t.join();
    (void)t_early.where;
    ConvertEverything("main");
    std::puts("conversions at thread and process end: right bytes");
    return 0;
}

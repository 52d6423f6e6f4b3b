// Stand-ins for libZaveClient.so.1 and libzplat.so.1 as they were before their symbols were
// versioned: the same SONAMEs and names, no version nodes. A console linked against these
// carries unversioned references, as one built against the earlier libraries does; the install
// test runs it against the installed libraries. Only what the README's console uses is here.
#include <cstdint>

#define STUB_API __attribute__((visibility("default")))

#ifdef STUB_ZAVECLIENT
extern "C" {
STUB_API void* QN_ZAVE_Login(const char*, const int32_t*, const char*, const char*, char*) { return nullptr; }
STUB_API int32_t QN_ZAVE_KeepAlive(void*) { return 0; }
STUB_API int32_t QN_ZAVE_Logout(void*) { return 0; }
}
#endif

#ifdef STUB_ZPLAT
namespace zplat {
STUB_API int32_t CoInitialize(void*) { return 0; }
}
#endif

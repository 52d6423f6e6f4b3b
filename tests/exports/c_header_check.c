/* The public interface as a C console uses it (C11, -Wall -Wextra -Wpedantic -Werror): this
   file only has to compile. The error constants compare with an export's int32_t result and
   serve as case labels without casts; the platform layer's C interface sets up COM and takes
   the debug output. */
#include <stddef.h>

#include "ZaveClient.h"
#include "zplat/api.h"
#include "zplat/com.h"
#include "zplat/system.h"

#if !defined(ZAVE_VERSION_MAJOR) || !defined(ZAVE_VERSION_MINOR) || !defined(ZAVE_VERSION_PATCH)
#error "ZaveClient.h offers the version macros"
#endif
_Static_assert(ZAVE_VERSION_MAJOR >= 1 && ZAVE_VERSION_MINOR >= 0 && ZAVE_VERSION_PATCH >= 0, "version numbers");

static void zave_c_header_check_sink(const char* text, void* context) {
    (void)text;
    (void)context;
}

#include "../install/consoles/error_outcome.inc"

const char* zave_c_header_check_outcome(int32_t result) { return ZaveErrorOutcome(result); }

int32_t zave_c_header_check(ZaveHandle handle) {
    if (zplat_CoInitialize(NULL) == ZPLAT_RPC_E_CHANGED_MODE) return -1;
    if (zplat_CoInitializeEx(NULL, ZPLAT_COINIT_APARTMENTTHREADED) != ZPLAT_S_FALSE) return -1;
    zplat_SetDebugSink(zave_c_header_check_sink, NULL);
    const int32_t alive = QN_ZAVE_KeepAlive(handle);
    const int32_t deleted = QN_ZAVE_DeleteNVSAlarmCaseInfo(handle, "s", "d");
    zplat_SetDebugSink(NULL, NULL);
    zplat_CoUninitialize();
    zplat_CoUninitialize();
    if (deleted == ErrServerCode || deleted == ErrXmlCreate || deleted < 0) return deleted;
    return alive;
}

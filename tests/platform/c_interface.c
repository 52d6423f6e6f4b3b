/* The platform layer's C interface, called from C (C11): c_interface_test.cpp runs these and
   compares their results with the C++ interface's. */
#include <stddef.h>

#include "zplat/com.h"
#include "zplat/system.h"

int32_t c_CoInitialize(void) { return zplat_CoInitialize(NULL); }
int32_t c_CoInitializeSta(void) { return zplat_CoInitializeEx(NULL, ZPLAT_COINIT_APARTMENTTHREADED); }
int32_t c_CoInitializeMta(void) { return zplat_CoInitializeEx(NULL, ZPLAT_COINIT_MULTITHREADED); }
void c_CoUninitialize(void) { zplat_CoUninitialize(); }
void c_SetDebugSink(zplat_DebugSink sink, void* context) { zplat_SetDebugSink(sink, context); }

/* The result codes compare with an int32_t and serve as case labels. */
int c_ResultKind(int32_t hr) {
    switch (hr) {
        case ZPLAT_S_OK: return 0;
        case ZPLAT_S_FALSE: return 1;
        case ZPLAT_RPC_E_CHANGED_MODE: return 2;
        default: return hr < 0 ? 3 : 4;
    }
}

/* A C sink that counts its texts and removes itself on the first one. */
void c_SelfRemovingSink(const char* text, void* context) {
    (void)text;
    ++*(int*)context;
    zplat_SetDebugSink(NULL, NULL);
}

// The per-thread apartment state and the COM error text.
#include "zplat/com.h"

namespace zplat {

const char* ComError::what() const noexcept {
    switch (hr_) {
        case E_FAIL: return "unspecified failure (E_FAIL)";
        case E_POINTER: return "invalid pointer (E_POINTER)";
        case E_OUTOFMEMORY: return "out of memory (E_OUTOFMEMORY)";
        case E_INVALIDARG: return "invalid argument (E_INVALIDARG)";
        case RPC_E_CHANGED_MODE: return "apartment kind cannot be changed (RPC_E_CHANGED_MODE)";
        case CO_E_NOTINITIALIZED: return "COM is not initialised on this thread (CO_E_NOTINITIALIZED)";
        case REGDB_E_CLASSNOTREG: return "class not registered (REGDB_E_CLASSNOTREG)";
        case DISP_E_TYPEMISMATCH: return "type mismatch (DISP_E_TYPEMISMATCH)";
        default: return "COM error";
    }
}

namespace {

// Each thread has its own apartment state; nothing is shared between threads.
struct Apartment {
    unsigned count = 0;    // successful initialisations not yet undone
    bool sta = false;      // kind, meaningful while count > 0
};

thread_local Apartment t_apartment;

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void* /*reserved*/, uint32_t flags) {
    const bool sta = (flags & COINIT_APARTMENTTHREADED) != 0;
    Apartment& a = t_apartment;
    if (a.count == 0) {
        a.count = 1;
        a.sta = sta;
        return S_OK;
    }
    if (a.sta != sta) return RPC_E_CHANGED_MODE;
    ++a.count;
    return S_FALSE;
}

void CoUninitialize() {
    Apartment& a = t_apartment;
    if (a.count > 0) --a.count;
}

bool ComIsInitialized() { return t_apartment.count > 0; }

}  // namespace zplat

// The C interface: the same apartments, through the C++ functions.
extern "C" {

ZPLAT_API int32_t zplat_CoInitialize(void* reserved) { return zplat::CoInitialize(reserved); }

ZPLAT_API int32_t zplat_CoInitializeEx(void* reserved, uint32_t flags) { return zplat::CoInitializeEx(reserved, flags); }

ZPLAT_API void zplat_CoUninitialize(void) { zplat::CoUninitialize(); }

}  // extern "C"

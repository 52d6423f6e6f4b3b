/* COM-like basics: result codes, the error the DOM raises, and the per-thread apartment state.

   This header compiles as C (C11) and as C++. C sees the C interface below; C++ sees both it
   and the interface in namespace zplat, which gives the same results. */
#ifndef ZPLAT_COM_H
#define ZPLAT_COM_H

#include <stdint.h>

#include "zplat/api.h"

/* ---- C interface -------------------------------------------------------------------------

   The same apartments as zplat::CoInitialize, zplat::CoInitializeEx and zplat::CoUninitialize
   (one state per thread, shared by both interfaces): the first successful call on a thread
   returns ZPLAT_S_OK (0), each further call of the same apartment kind ZPLAT_S_FALSE (1,
   "already initialised"); a call for the other kind returns ZPLAT_RPC_E_CHANGED_MODE and
   changes nothing. Every successful call is undone by one zplat_CoUninitialize. The result
   codes are int32_t values, usable in comparisons and case labels. */
#define ZPLAT_S_OK 0
#define ZPLAT_S_FALSE 1
#define ZPLAT_RPC_E_CHANGED_MODE (INT32_MIN + 0x10106) /* bit pattern 0x80010106 */

/* Apartment kinds of zplat_CoInitializeEx. */
#define ZPLAT_COINIT_MULTITHREADED 0x0u
#define ZPLAT_COINIT_APARTMENTTHREADED 0x2u

#ifdef __cplusplus
extern "C" {
#endif

ZPLAT_API int32_t zplat_CoInitialize(void* reserved); /* single-threaded apartment */
ZPLAT_API int32_t zplat_CoInitializeEx(void* reserved, uint32_t flags);
ZPLAT_API void zplat_CoUninitialize(void);

#ifdef __cplusplus
}
#endif

/* ---- C++ interface ----------------------------------------------------------------------- */

#ifdef __cplusplus
#include <cstdint>
#include <exception>

namespace zplat {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Raised by every failed DOM call and by a call on a null node, list or map.
class ZPLAT_API ComError : public std::exception {
public:
    explicit ComError(HRESULT hr) noexcept : hr_(hr) {}
    HRESULT Error() const noexcept { return hr_; }
    const char* what() const noexcept override;

private:
    HRESULT hr_;
};

// Apartment kinds of CoInitializeEx.
inline constexpr uint32_t COINIT_MULTITHREADED = ZPLAT_COINIT_MULTITHREADED;
inline constexpr uint32_t COINIT_APARTMENTTHREADED = ZPLAT_COINIT_APARTMENTTHREADED;

// The first successful call on a thread returns S_OK, each further call of the same
// apartment kind S_FALSE ("already initialised"); a call for the other kind fails with
// RPC_E_CHANGED_MODE and changes nothing. Every successful call is undone by one
// CoUninitialize; the thread is uninitialised when the count reaches 0.
ZPLAT_API HRESULT CoInitialize(void* reserved);  // single-threaded apartment
ZPLAT_API HRESULT CoInitializeEx(void* reserved, uint32_t flags);
ZPLAT_API void CoUninitialize();

// True while the calling thread is initialised (either apartment kind).
ZPLAT_API bool ComIsInitialized();

static_assert(RPC_E_CHANGED_MODE == ZPLAT_RPC_E_CHANGED_MODE && S_OK == ZPLAT_S_OK && S_FALSE == ZPLAT_S_FALSE,
              "the C and C++ result codes are the same");

}  // namespace zplat
#endif /* __cplusplus */

#endif /* ZPLAT_COM_H */

/* The tick counter and the debug output sink.

   This header compiles as C (C11) and as C++. C sees the C interface below; C++ sees both it
   and the interface in namespace zplat, which gives the same results. */
#ifndef ZPLAT_SYSTEM_H
#define ZPLAT_SYSTEM_H

#include "zplat/api.h"

/* ---- C interface -------------------------------------------------------------------------

   Debug output. The default sink writes to the system log at debug priority, never to the
   process's own stdout or stderr. A host may install its own sink, which then receives every
   text with the context given here; null restores the default. The sink is process-wide (the
   same one as zplat::SetDebugSink sets) and may be called from any thread, one text at a
   time.

   Inside its own call a sink may call zplat_SetDebugSink (or zplat::SetDebugSink) to remove
   or replace itself: the change takes effect for the next text, and the old sink receives no
   further text. A text produced on a thread while that thread's call of the sink runs (the
   sink traces, or calls anything that does) is not passed to a sink again: it goes to the
   system log. Once zplat_SetDebugSink has returned on one thread, the sink it replaced is not
   called again on any thread (a call running on another thread is waited for), so the host
   may free the old context then. A sink must therefore not wait, inside its call, for another
   thread that produces debug output or sets the sink. */
#ifdef __cplusplus
extern "C" {
#endif

typedef void (*zplat_DebugSink)(const char* text, void* context);
ZPLAT_API void zplat_SetDebugSink(zplat_DebugSink sink, void* context);

#ifdef __cplusplus
}
#endif

/* ---- C++ interface ----------------------------------------------------------------------- */

#ifdef __cplusplus
#include <cstdint>

namespace zplat {

// Milliseconds of a monotonic clock, wrapping at 32 bits like GetTickCount.
ZPLAT_API uint32_t GetTickCount();

// Debug output, as zplat_SetDebugSink above: the default sink writes to the system log at
// debug priority, never to the process's own stdout or stderr. A host (or a test) may install
// its own sink; null restores the default. The sink is process-wide and may be called from
// any thread, one text at a time. A sink may remove or replace itself from inside its call
// (effective for the next text); a text produced on the thread inside its call goes to the
// system log, not to a sink; once SetDebugSink has returned, the sink it replaced is called
// no more on any thread.
using DebugSink = void (*)(const char* text, void* context);
ZPLAT_API void SetDebugSink(DebugSink sink, void* context);
ZPLAT_API void OutputDebugStringA(const char* text);

}  // namespace zplat
#endif /* __cplusplus */

#endif /* ZPLAT_SYSTEM_H */

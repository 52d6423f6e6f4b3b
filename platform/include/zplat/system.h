// The tick counter and the debug output sink.
#pragma once

#include <cstdint>

#include "zplat/api.h"

namespace zplat {

// Milliseconds of a monotonic clock, wrapping at 32 bits like GetTickCount.
ZPLAT_API uint32_t GetTickCount();

// Debug output. The default sink writes to the system log at debug priority, never to the
// process's own stdout or stderr. A host (or a test) may install its own sink; null restores
// the default. The sink is process-wide and may be called from any thread.
using DebugSink = void (*)(const char* text, void* context);
ZPLAT_API void SetDebugSink(DebugSink sink, void* context);
ZPLAT_API void OutputDebugStringA(const char* text);

}  // namespace zplat

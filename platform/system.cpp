#include "zplat/system.h"

#include <syslog.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace zplat {

uint32_t GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint32_t>(ms);
}

namespace {
std::mutex g_sinkMutex;
DebugSink g_sink = nullptr;
void* g_sinkContext = nullptr;
}  // namespace

void SetDebugSink(DebugSink sink, void* context) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = sink;
    g_sinkContext = context;
}

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink != nullptr) {
        g_sink(text, g_sinkContext);
        return;
    }
    ::syslog(LOG_USER | LOG_DEBUG, "%s", text);
}

}  // namespace zplat

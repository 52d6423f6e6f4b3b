#include "zplat/system.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace zplat {

uint32_t GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint32_t>(ms);
}

namespace {

// Held while the sink (or the system log) takes a text, so that texts reach it one at a time
// and SetDebugSink on another thread waits for a call that is running. Recursive, because a
// sink may call SetDebugSink or trace from inside its own call on the thread that holds it.
std::recursive_mutex g_sinkMutex;
DebugSink g_sink = nullptr;
void* g_sinkContext = nullptr;

// Whether this thread is inside a call of the sink: a text it produces then goes to the system
// log, never to a sink again. Trivially destructible, so that it serves in thread-exit code.
constinit thread_local bool t_inSinkCall = false;

// The system log at debug priority, over the local log socket. The socket is kept open; when
// no log daemon listens, a new attempt is made at most every few seconds, so that the trace of
// every message does not cost a failing connect.
class SystemLog {
public:
    void Write(const char* text) {
        if (fd_ < 0 && !Connect()) return;
        std::string line = "<15>ZaveClient: ";  // LOG_USER | LOG_DEBUG
        line += text;
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    bool Connect() {
        const uint32_t now = GetTickCount();
        if (failedAt_ != 0 && now - failedAt_ < 5000) return false;
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, "/dev/log");
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            failedAt_ = 0;
            return true;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        failedAt_ = now == 0 ? 1 : now;
        return false;
    }

    int fd_ = -1;
    uint32_t failedAt_ = 0;
};

SystemLog g_systemLog;

}  // namespace

void SetDebugSink(DebugSink sink, void* context) {
    std::lock_guard<std::recursive_mutex> lock(g_sinkMutex);
    g_sink = sink;
    g_sinkContext = context;
}

void OutputDebugStringA(const char* text) {
    if (text == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(g_sinkMutex);
    if (g_sink != nullptr && !t_inSinkCall) {
        // A sink that replaces or removes itself during the call changes g_sink for the next
        // text; this call goes on with the sink and context it began with.
        const DebugSink sink = g_sink;
        void* const context = g_sinkContext;
        struct InSinkCall {
            InSinkCall() { t_inSinkCall = true; }
            ~InSinkCall() { t_inSinkCall = false; }
        } inCall;
        sink(text, context);
        return;
    }
    g_systemLog.Write(text);
}

}  // namespace zplat

// The C interface: the same process-wide sink.
extern "C" ZPLAT_API void zplat_SetDebugSink(zplat_DebugSink sink, void* context) { zplat::SetDebugSink(sink, context); }

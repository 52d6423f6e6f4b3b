// Socket calls of the session, over POSIX sockets. Start-up and clean-up are counted per
// process: every successful SocketStartup is paired with one SocketCleanup, so one user's
// clean-up never takes the layer away from another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zplat/api.h"

namespace zplat {

using Socket = int32_t;
inline constexpr Socket kInvalidSocket = -1;

inline constexpr int kWouldBlock = 10035;  // WSAEWOULDBLOCK

ZPLAT_API int SocketStartup();  // 0 on success
ZPLAT_API void SocketCleanup();
ZPLAT_API int SocketUsers();    // open start-ups (for tests)

// An IPv4 stream socket, close-on-exec; kInvalidSocket on failure.
ZPLAT_API Socket SocketCreate();
ZPLAT_API void SocketClose(Socket s);
ZPLAT_API int SocketSetNonBlocking(Socket s, bool on);  // 0 on success
// Resolves a host name or dotted IPv4 address to its first IPv4 address (network order).
ZPLAT_API bool ResolveIPv4(const char* host, uint32_t* addressNetworkOrder);
// 0 connected at once; -1 otherwise (in progress or failed; see SocketLastError()).
ZPLAT_API int SocketConnect(Socket s, uint32_t addressNetworkOrder, uint16_t port);

// Waits with poll: >0 ready, 0 time-out, <0 error. EINTR is retried with the rest of the time.
// Readiness for read (and for write when asked) includes error and hang-up states.
ZPLAT_API int WaitReadable(Socket s, int timeoutMs);
ZPLAT_API int WaitReadableOrWritable(Socket s, int timeoutMs);
ZPLAT_API int WaitWritable(Socket s, int timeoutMs);

// recv / send with EINTR retried; send never raises SIGPIPE. Return bytes or -1.
ZPLAT_API long SocketRecv(Socket s, void* buffer, std::size_t count, bool peek, bool dontWait = false);
// With `dontWait` the call never blocks (kWouldBlock when the send buffer is full).
ZPLAT_API long SocketSend(Socket s, const void* data, std::size_t count, bool dontWait = false);
// The outcome of a non-blocking connect once the socket is ready: 0 connected, else the error.
ZPLAT_API int SocketConnectError(Socket s);
// The last error of the calling thread, with EAGAIN/EWOULDBLOCK/EINPROGRESS as kWouldBlock.
ZPLAT_API int SocketLastError();

}  // namespace zplat

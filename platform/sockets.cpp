/*
 * Wraps the POSIX socket calls, leaving the error code of a failed call in a per-thread slot that
 * SocketLastError reads. Success does not clear the slot, so it is worth reading only right after
 * a failure. ResolveIPv4 and SocketConnectError report through their return value alone. A
 * process-wide count of start-ups gates SocketCreate and no other call. A non-blocking connect
 * goes through SocketCreate, SocketSetNonBlocking and SocketConnect, then, on kWouldBlock,
 * WaitWritable and SocketConnectError.
 */
#include "zplat/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zplat {

namespace {

std::atomic<int> g_socketUsers{0};
thread_local int t_lastError = 0;

// Callers test one value for an empty or full buffer and for a pending connect; other codes stay
// plain errno numbers.
int MapErrno(int e) {
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS) return kWouldBlock;
    return e;
}

int WaitFor(Socket s, short events, int timeoutMs) {
    if (s < 0) {
        t_lastError = EBADF;
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    // Fixed once, before the loop, so signals cannot stretch the wait: 500 ms interrupted after
    // 200 polls again for 300. A negative time-out counts as 0 and returns at once, unlike poll's
    // own endless wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd pfd{};
        pfd.fd = s;
        pfd.events = events;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) left = 0;
        int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            t_lastError = MapErrno(errno);
            return -1;
        }
        // poll counts a descriptor that is not open as ready, so it is turned into an error here.
        // POLLERR and POLLHUP still return as ready, and the caller's next socket call meets the
        // condition.
        if (r > 0 && (pfd.revents & POLLNVAL)) {
            t_lastError = EBADF;
            return -1;
        }
        return r;
    }
}

}  // namespace

int SocketStartup() {
    g_socketUsers.fetch_add(1);
    return 0;
}

void SocketCleanup() {
    int cur = g_socketUsers.load();
    // A failed exchange reloads cur, so the test against zero is repeated on the fresh count; a
    // surplus clean-up leaves it at 0.
    while (cur > 0 && !g_socketUsers.compare_exchange_weak(cur, cur - 1)) {
    }
}

int SocketUsers() { return g_socketUsers.load(); }

Socket SocketCreate() {
    if (g_socketUsers.load() <= 0) {
        t_lastError = 10093;  // WSANOTINITIALISED: the layer was not started
        return kInvalidSocket;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        t_lastError = MapErrno(errno);
        return kInvalidSocket;
    }
    return fd;
}

void SocketClose(Socket s) {
    if (s >= 0) ::close(s);
}

int SocketSetNonBlocking(Socket s, bool on) {
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) {
        t_lastError = MapErrno(errno);
        return -1;
    }
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(s, F_SETFL, flags) < 0) {
        t_lastError = MapErrno(errno);
        return -1;
    }
    return 0;
}

bool ResolveIPv4(const char* host, uint32_t* addressNetworkOrder) {
    if (host == nullptr || addressNetworkOrder == nullptr) return false;
    in_addr direct{};
    // A dotted address is answered here without asking the resolver.
    if (::inet_pton(AF_INET, host, &direct) == 1) {
        *addressNetworkOrder = direct.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    bool found = false;
    for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr != nullptr) {
            *addressNetworkOrder = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(res);
    return found;
}

int SocketConnect(Socket s, uint32_t addressNetworkOrder, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = addressNetworkOrder;
    addr.sin_port = htons(port);
    for (;;) {
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
        if (errno == EINTR) continue;
        t_lastError = MapErrno(errno);
        return -1;
    }
}

int WaitReadable(Socket s, int timeoutMs) { return WaitFor(s, POLLIN, timeoutMs); }

int WaitReadableOrWritable(Socket s, int timeoutMs) { return WaitFor(s, POLLIN | POLLOUT, timeoutMs); }

int WaitWritable(Socket s, int timeoutMs) { return WaitFor(s, POLLOUT, timeoutMs); }

long SocketRecv(Socket s, void* buffer, std::size_t count, bool peek, bool dontWait) {
    for (;;) {
        // 0 means the peer has closed its sending side (or count was 0), and leaves the error slot
        // untouched.
        ssize_t n = ::recv(s, buffer, count, (peek ? MSG_PEEK : 0) | (dontWait ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) t_lastError = MapErrno(errno);
        return static_cast<long>(n);
    }
}

long SocketSend(Socket s, const void* data, std::size_t count, bool dontWait) {
    for (;;) {
        // May take fewer bytes than count; the caller sends the rest.
        ssize_t n = ::send(s, data, count, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) t_lastError = MapErrno(errno);
        return static_cast<long>(n);
    }
}

int SocketConnectError(Socket s) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so keep the result: a second call would return 0.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return MapErrno(errno);
    return err;
}

int SocketLastError() { return t_lastError; }

}  // namespace zplat

/*
 * Plays a script of steps to one loopback client and records what that client sends. The step
 * methods append to the script, before or during the run, and Start launches the thread that
 * accepts the client and carries the steps out in order. Arriving bytes collect in one growing
 * record, from which whole requests are cut. The mutex guards the script and the records, and the
 * condition variable wakes tests that wait for progress. The connection's descriptor belongs to
 * the server thread until the destructor has joined it.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ztest {

std::string HttpReply(std::string_view body) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

std::string XmlReply(std::string_view xml) { return HttpReply(xml); }

// Gives 0 while the message is incomplete, which tells callers to read on. For the 40-byte reply
// with body "one", 39 pending bytes give 0, and 40 or more give 40. Without a length line the
// message ends at the blank line.
std::size_t WholeMessageLength(std::string_view pending) {
    const std::size_t end = pending.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    // The search is limited to the header, so the same words in a body are not taken for a length.
    const std::string_view header = pending.substr(0, end + 4);
    std::size_t length = 0;
    if (std::size_t cl = header.find("Content-Length:"); cl != std::string_view::npos)
        length = std::strtoul(std::string(header.substr(cl + 15, 16)).c_str(), nullptr, 10);
    return pending.size() >= end + 4 + length ? end + 4 + length : 0;
}

namespace {

// Port 0 lets the system pick a free port, and getsockname reads back which one it was. The caller
// owns the returned descriptor; on failure it is closed here before the throw.
int BoundLoopback(bool reuseAddress, int32_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int one = 1;
    if (reuseAddress) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// Without SO_REUSEADDR: a socket that does not listen shares its port with no other.
int BindLoopback(int32_t* port) { return BoundLoopback(false, port); }

int ListenLoopback(int backlog, int32_t* port) {
    const int fd = BoundLoopback(true, port);
    if (::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("listen");
    }
    return fd;
}

// Listening starts here, so the port is known and a client can connect before Start; it waits in
// the queue until Run accepts it.
ScriptedServer::ScriptedServer() { listenFd_ = ListenLoopback(4, &port_); }

// The thread uses both descriptors, so they are closed only after the join. A server that was
// never started has no thread to join.
ScriptedServer::~ScriptedServer() {
    stop_ = true;
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (connFd_ >= 0) ::close(connFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
}

ScriptedServer& ScriptedServer::Add(Step step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(std::move(step));
    // The script may already have run out, so a new step makes it unfinished again and a later
    // WaitScriptDone waits for that step too.
    scriptDone_ = false;
    changed_.notify_all();
    return *this;
}

// This step has no time limit of its own: it lasts until a whole request arrives, the client
// closes or the server is destroyed.
ScriptedServer& ScriptedServer::ExpectRequest() { return Add({Step::Expect, {}, 0, 1, {}}); }
ScriptedServer& ScriptedServer::Send(std::string bytes) { return Add({Step::SendBytes, std::move(bytes), 0, 1, {}}); }
ScriptedServer& ScriptedServer::Delay(int ms) { return Add({Step::Sleep, {}, ms, 1, {}}); }
ScriptedServer& ScriptedServer::Trickle(std::string bytes, int delayMs, std::size_t chunk) {
    // A chunk of 0 would never advance the sending loop, so it becomes 1.
    return Add({Step::TrickleBytes, std::move(bytes), delayMs, chunk == 0 ? 1 : chunk, {}});
}
ScriptedServer& ScriptedServer::Close() { return Add({Step::CloseConn, {}, 0, 1, {}}); }
ScriptedServer& ScriptedServer::Reset() { return Add({Step::ResetConn, {}, 0, 1, {}}); }
ScriptedServer& ScriptedServer::Do(std::function<void()> action) {
    return Add({Step::Action, {}, 0, 1, std::move(action)});
}

void ScriptedServer::Start() {
    // A second call while the thread exists does nothing.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

// The flag is set when Run comes back for another step and finds none, so the last step has then
// finished. With no client the script does not begin, and this times out with false.
bool ScriptedServer::WaitScriptDone(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return scriptDone_; });
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string ScriptedServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool ScriptedServer::WaitReceived(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // A close ends the wait early, as no more bytes can come; the second size check then tells
    // whether enough had arrived before it.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count || closed_; }) &&
           received_.size() >= count;
}

// Returns false both for a quiet period and for a closed connection; closed_ tells them apart.
bool ScriptedServer::ReadSome(int timeoutMs) {
    bool gone = connFd_ < 0;
    if (!gone) {
        std::lock_guard<std::mutex> lock(mutex_);
        gone = closed_;
    }
    if (gone) {
        // Nothing more can arrive: wait out the time instead of spinning on a dead connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    pollfd pfd{connFd_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    // Polling and receiving happen without the lock, so tests can look at the records meanwhile.
    ssize_t n = ::recv(connFd_, buf, sizeof buf, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero means that the client closed and a negative value that the read failed; either way
    // nothing more is expected.
    if (n <= 0) {
        closed_ = true;
        changed_.notify_all();
        return false;
    }
    received_.append(buf, static_cast<std::size_t>(n));
    changed_.notify_all();
    return true;
}

bool ScriptedServer::ReadRequest() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::string_view pending(received_);
            // The record is never shortened, so consumed_ skips the requests already taken. If two
            // requests arrive together, the second is found here by the next call without reading.
            pending.remove_prefix(consumed_);
            if (const std::size_t whole = WholeMessageLength(pending); whole != 0) {
                requests_.emplace_back(pending.substr(0, whole));
                consumed_ += whole;
                changed_.notify_all();
                return true;
            }
            // Checked after the search, so a whole request that arrived just before the close
            // still counts.
            if (closed_) return false;
        }
        if (stop_) return false;
        ReadSome(50);
    }
}

void ScriptedServer::SendRaw(std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size() && connFd_ >= 0) {
        ssize_t n = ::send(connFd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        // The rest is dropped when the client has gone, and the script carries on with its next
        // step.
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

void ScriptedServer::Run() {
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The short wait lets a server that no client ever reaches still notice the stop flag.
        if (::poll(&pfd, 1, 50) > 0) {
            connFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connFd_ >= 0) {
                // Scripted steps go out as they come, without the small-write delay.
                int one = 1;
                ::setsockopt(connFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                break;
            }
        }
    }
    if (stop_) return;
    accepted_ = true;
    for (;;) {
        Step step;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (nextStep_ >= steps_.size()) {
                scriptDone_ = true;
                changed_.notify_all();
            }
            if (nextStep_ >= steps_.size()) {
                // ReadSome takes the same mutex, so holding it here would deadlock.
                lock.unlock();
                if (stop_) return;
                // Keep recording what arrives until the client closes or the test ends.
                ReadSome(20);
                continue;
            }
            // Copied under the lock, because a step added while this one runs may move the
            // vector's elements.
            step = steps_[nextStep_++];
        }
        switch (step.kind) {
        case Step::Expect:
            ReadRequest();
            break;
        case Step::SendBytes:
            SendRaw(step.bytes);
            break;
        case Step::Sleep: {
            // The pause is spent reading, so bytes that arrive during it are recorded promptly.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
            while (!stop_ && std::chrono::steady_clock::now() < until) ReadSome(10);
            break;
        }
        case Step::TrickleBytes:
            // The last piece is cut to what remains: 20 bytes in chunks of 17 go out as 17 and 3.
            // A pause follows each piece, including the last.
            for (std::size_t i = 0; i < step.bytes.size() && !stop_; i += step.chunk) {
                SendRaw(std::string_view(step.bytes).substr(i, step.chunk));
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
                while (!stop_ && std::chrono::steady_clock::now() < until) ReadSome(5);
            }
            break;
        case Step::CloseConn:
            // Only the sending side is shut. The client sees the end of the stream, while what it
            // still sends can be recorded.
            if (connFd_ >= 0) {
                ::shutdown(connFd_, SHUT_WR);
            }
            break;
        case Step::ResetConn:
            if (connFd_ >= 0) {
                // Lingering with a time of zero makes the close send a reset instead of an orderly
                // end.
                linger lg{1, 0};
                ::setsockopt(connFd_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                ::close(connFd_);
                // Marks the descriptor as gone, so later steps and the destructor do not touch a
                // number that the system may have given to another socket.
                connFd_ = -1;
                std::lock_guard<std::mutex> lock(mutex_);
                closed_ = true;
            }
            break;
        case Step::Action:
            // Runs on the server's thread with the mutex released, so the action may itself add
            // steps or read the records.
            if (step.action) step.action();
            break;
        }
        if (stop_) return;
    }
}

}  // namespace ztest

/*
 * Serves many loopback connections from one thread by polling. Run accepts clients, collects each
 * one's bytes until a whole message is there, and sends the rule's answer before it takes the next
 * message. A slow rule, or a client that does not read its answers, therefore holds up all the
 * others.
 */
#include "support/replying_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "support/scripted_server.h"

namespace ztest {

namespace {

struct Connection {
    int fd;
    std::string pending;   // bytes read and not yet taken as a message
    std::size_t index = 0; // the number of the next message on this connection
};

void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes. MSG_NOSIGNAL turns a vanished client into an
        // error instead of a signal that would end the test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;  // the client went away; its close is seen by the next read
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

ReplyingServer::ReplyingServer(Rule rule) : rule_(std::move(rule)) {
    // Listening comes before the thread, so clients can connect as soon as the constructor
    // returns.
    listenFd_ = ListenLoopback(128, &port_);
    thread_ = std::thread([this] { Run(); });
}

ReplyingServer::~ReplyingServer() {
    stop_ = true;
    // Run notices the flag within one 20 ms poll; the listening socket must stay open until it has
    // returned.
    thread_.join();
    ::close(listenFd_);
}

void ReplyingServer::Run() {
    std::vector<Connection> open;
    std::vector<pollfd> fds;
    while (!stop_) {
        fds.assign(1, pollfd{listenFd_, POLLIN, 0});
        for (const Connection& c : open) fds.push_back(pollfd{c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                open.push_back(Connection{fd, {}, 0});
                ++connections_;
            }
        }
        // Connections accepted just now were not polled; they are looked at next time.
        std::vector<Connection> still;
        for (std::size_t i = 0; i < open.size(); ++i) {
            Connection& c = open[i];
            // Slot 0 is the listener, so connection i sits in slot i + 1. With two polled and one
            // just accepted there are 3 slots, and i = 2 falls outside them.
            const bool polled = i + 1 < fds.size();
            if (polled && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(c.fd);
                    continue;
                }
                c.pending.append(buf, static_cast<std::size_t>(n));
                // One read can bring several messages or part of one; what is left over waits for
                // more bytes.
                while (const std::size_t whole = WholeMessageLength(c.pending)) {
                    // The rule gets a view into the pending bytes, so they are erased only after
                    // it returns.
                    const std::string answer = rule_(std::string_view(c.pending).substr(0, whole), c.index++);
                    ++messages_;
                    c.pending.erase(0, whole);
                    SendAll(c.fd, answer);
                }
            }
            still.push_back(std::move(c));
        }
        open = std::move(still);
    }
    for (const Connection& c : open) ::close(c.fd);
}

}  // namespace ztest

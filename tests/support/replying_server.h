// A loopback server for many sessions at once: it accepts every connection on 127.0.0.1,
// reads whole messages from each (header, then Content-Length bytes) and answers each with
// what its reply rule gives, until the client closes. The rule runs on the server's one
// thread and gets the message and its number on its connection (0 for the first); an empty
// answer sends nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace ztest {

class ReplyingServer {
public:
    using Rule = std::function<std::string(std::string_view message, std::size_t index)>;

    explicit ReplyingServer(Rule rule);
    ~ReplyingServer();
    ReplyingServer(const ReplyingServer&) = delete;
    ReplyingServer& operator=(const ReplyingServer&) = delete;

    int32_t Port() const { return port_; }
    // Connections accepted and messages read so far.
    std::size_t Connections() const { return connections_.load(); }
    std::size_t Messages() const { return messages_.load(); }

private:
    void Run();

    Rule rule_;
    int listenFd_ = -1;
    int32_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> messages_{0};
    std::thread thread_;
};

}  // namespace ztest

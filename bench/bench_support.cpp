#include "bench_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string_view>
#include <thread>

#include "zplat/com.h"

namespace bench {

namespace {

std::map<std::string, std::string>& Replies() {
    static std::map<std::string, std::string> replies;
    return replies;
}

// The command of a request: "GET /Cmd?..." or "POST /Cmd HTTP/1.0".
std::string_view CommandOf(std::string_view request) {
    const std::size_t slash = request.find('/');
    if (slash == std::string_view::npos) return {};
    const std::size_t end = request.find_first_of("? ", slash + 1);
    // For "GET /QueryPU?DomainID=d1" the slash is at 4 and the "?" at 12, so 7 characters from 5
    // are taken: "QueryPU". The view points into the request and dies with it.
    return request.substr(slash + 1, end == std::string_view::npos ? std::string_view::npos : end - slash - 1);
}

// The Content-Length of a request header, 0 when there is none.
std::size_t ContentLengthOf(std::string_view header) {
    const std::size_t at = header.find("Content-Length:");
    if (at == std::string_view::npos) return 0;
    // 15 is the length of "Content-Length:". At most 12 characters after it are read, and strtoul
    // stops at the first one that is not a digit.
    return std::strtoul(std::string(header.substr(at + 15, 12)).c_str(), nullptr, 10);
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Answers every whole request on every accepted connection with the reply of its command.
class AnswerServer {
public:
    AnswerServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the kernel picks a free one; getsockname below reads back which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because Accept uses the listening socket at once.
        thread_ = std::thread([this] { Accept(); });
    }
    ~AnswerServer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        // The shutdown above wakes the blocked accept, which lets Accept return and this join
        // finish.
        thread_.join();
    }
    int32_t Port() const { return port_; }

private:
    void Accept() {
        for (;;) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::thread([fd] { Serve(fd); }).detach();
        }
    }
    static void Serve(int fd) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Holds bytes across reads, since a request may arrive in pieces or several may arrive
        // together.
        std::string pending;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (;;) {
                const std::size_t end = pending.find("\r\n\r\n");
                if (end == std::string::npos) break;
                // With the blank line at 50 and a Content-Length of 20, the request takes 50 + 4 +
                // 20 = 74 bytes.
                const std::size_t whole = end + 4 + ContentLengthOf(std::string_view(pending).substr(0, end));
                if (pending.size() < whole) break;
                const auto& replies = Replies();
                // Looked up before the erase below, because the command is a view into `pending`.
                const auto it = replies.find(std::string(CommandOf(pending)));
                pending.erase(0, whole);
                if (!SendAll(fd, it == replies.end() ? DefaultReply() : it->second)) break;
            }
        }
        ::close(fd);
    }
    int listen_ = -1;
    int32_t port_ = 0;
    std::thread thread_;
};

AnswerServer& Server() {
    static AnswerServer server;
    return server;
}

}  // namespace

std::string HttpReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string& DefaultReply() {
    static const std::string reply = HttpReply("<response><result code=\"0\">Success!</result></response>");
    return reply;
}

void SetReply(const std::string& command, std::string reply) { Replies()[command] = std::move(reply); }

int32_t ServerPort() { return Server().Port(); }

ZaveHandle Session() {
    // Login runs once, and its result is kept for the whole run even if it failed.
    static ZaveHandle handle = [] {
        zplat::CoInitialize(nullptr);
        const int32_t port = ServerPort();
        char reply[1024] = {};
        return QN_ZAVE_Login("127.0.0.1", &port, "bench", "bench", reply);
    }();
    return handle;
}

RawClient::RawClient() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(ServerPort()));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Exchange(const std::string& request, std::size_t replyBytes) {
    if (fd_ < 0 || !SendAll(fd_, request)) return false;
    // One byte more than the reply leaves room for the closing zero. Growing may move the buffer,
    // so pointers from an earlier data() call do not outlast this.
    if (buffer_.size() < replyBytes + 1) buffer_.resize(replyBytes + 1);
    std::size_t got = 0;
    while (got < replyBytes) {
        // Asks for no more than the rest of this reply, so the connection can serve the next
        // exchange.
        const ssize_t n = ::recv(fd_, buffer_.data() + got, replyBytes - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    buffer_[got] = '\0';
    return true;
}

std::vector<std::pair<std::string, std::string>>& RatioPairs() {
    static std::vector<std::pair<std::string, std::string>> pairs;
    return pairs;
}

std::vector<std::pair<std::string, bool (*)()>>& WarmUps() {
    static std::vector<std::pair<std::string, bool (*)()>> steps;
    return steps;
}

std::map<std::string, bool (*)()>& OnceRuns() {
    static std::map<std::string, bool (*)()> runs;
    return runs;
}

}  // namespace bench

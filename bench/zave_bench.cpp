// The cost of the library's request cycle against a raw-socket client that sends and
// receives the same bytes on the same kind of loopback connection. The figure we track is
// the ratio of the two, printed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "ZaveClient.h"
#include "zplat/com.h"

namespace {

const std::string kReplyBody = "<response><result code=\"0\">Success!</result></response>";
const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length:" + std::to_string(kReplyBody.size()) + "\r\n\r\n" + kReplyBody;
const std::string kKeepAlive = "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n";

// Answers every whole request on every accepted connection with kReply.
class AnswerServer {
public:
    AnswerServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~AnswerServer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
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
        std::string pending;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (;;) {
                std::size_t end = pending.find("\r\n\r\n");
                if (end == std::string::npos) break;
                pending.erase(0, end + 4);
                ::send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL);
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

ZaveHandle Session() {
    static ZaveHandle handle = [] {
        zplat::CoInitialize(nullptr);
        const int32_t port = Server().Port();
        char reply[1024] = {};
        return QN_ZAVE_Login("127.0.0.1", &port, "bench", "bench", reply);
    }();
    return handle;
}

void BM_KeepAlive(benchmark::State& state) {
    ZaveHandle h = Session();
    for (auto _ : state) {
        if (QN_ZAVE_KeepAlive(h) != 1) state.SkipWithError("keepalive failed");
    }
}
BENCHMARK(BM_KeepAlive);

// A coded-result export: the reply is loaded as XML and its code compared.
void BM_CodedResult(benchmark::State& state) {
    ZaveHandle h = Session();
    for (auto _ : state) {
        if (QN_ZAVE_DeleteDomain(h, "d1") != 1) state.SkipWithError("coded result failed");
    }
}
BENCHMARK(BM_CodedResult);

// The same bytes over a raw socket: send the request, read the reply by its known length.
void BM_RawSocket(benchmark::State& state) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(Server().Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    char buf[1024];
    for (auto _ : state) {
        ::send(fd, kKeepAlive.data(), kKeepAlive.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < kReply.size()) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}
BENCHMARK(BM_RawSocket);

// Keeps the mean time per iteration of each run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto raw = times_.find("BM_RawSocket");
        if (raw == times_.end() || raw->second <= 0) return;
        for (const char* name : {"BM_KeepAlive", "BM_CodedResult"}) {
            auto it = times_.find(name);
            if (it != times_.end())
                std::printf("ratio %s / BM_RawSocket = %.2f\n", name, it->second / raw->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

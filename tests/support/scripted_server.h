// A scripted loopback server for tests: it accepts one connection on 127.0.0.1 and runs a
// script of steps on it (read a request, send bytes, wait, trickle, close, reset), records
// every byte that arrives, and keeps reading after the script until the client closes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ztest {

// "HTTP/1.1 200 OK\r\nContent-Length:N\r\n\r\n" followed by the body.
std::string HttpReply(std::string_view body);
// A reply whose body is <response><result code="CODE"/></response>-style XML text given whole.
std::string XmlReply(std::string_view xml);
// A socket bound to 127.0.0.1 at a port of the system's choice, stored in *port; throws when
// it cannot be had. Until it listens, a connection to the port is refused, and while it is
// open no other socket takes the port.
int BindLoopback(int32_t* port);
// The same, listening.
int ListenLoopback(int backlog, int32_t* port);
// The length of the whole message (header, then Content-Length bytes) at the start of
// `pending`, or 0 while it has not all arrived.
std::size_t WholeMessageLength(std::string_view pending);

class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int32_t Port() const { return port_; }

    // Script steps, run in order once a connection is accepted.
    ScriptedServer& ExpectRequest();  // reads one whole message (header, then Content-Length bytes)
    ScriptedServer& Send(std::string bytes);
    ScriptedServer& Reply(std::string_view body) { return Send(HttpReply(body)); }
    ScriptedServer& Delay(int milliseconds);
    ScriptedServer& Trickle(std::string bytes, int delayMs, std::size_t chunk = 1);
    ScriptedServer& Close();  // orderly close (FIN)
    ScriptedServer& Reset();  // abortive close (RST)
    // Runs arbitrary code on the server thread (for example to signal the test).
    ScriptedServer& Do(std::function<void()> action);

    // Starts accepting. Steps added later are still run in order.
    void Start();
    // Waits until every step has run; false on time-out.
    bool WaitScriptDone(int timeoutMs = 20000);

    // The messages read by ExpectRequest, in order.
    std::vector<std::string> Requests() const;
    // Every byte that arrived on the connection so far.
    std::string Received() const;
    // Waits until at least `count` bytes have arrived; false on time-out.
    bool WaitReceived(std::size_t count, int timeoutMs = 5000) const;
    bool Accepted() const { return accepted_.load(); }

private:
    struct Step {
        enum Kind { Expect, SendBytes, Sleep, TrickleBytes, CloseConn, ResetConn, Action } kind;
        std::string bytes;
        int ms = 0;
        std::size_t chunk = 1;
        std::function<void()> action;
    };
    ScriptedServer& Add(Step step);
    void Run();
    bool ReadRequest();
    bool ReadSome(int timeoutMs);
    void SendRaw(std::string_view bytes);

    int listenFd_ = -1;
    int connFd_ = -1;
    int32_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    bool scriptDone_ = false;
    std::vector<std::string> requests_;
    std::string received_;
    std::size_t consumed_ = 0;  // bytes of received_ taken by ExpectRequest
    bool closed_ = false;
};

}  // namespace ztest

// A logged-in session against a scripted loopback server, for the tests of every export.
//
//   LoopbackSession s;                       // logged in; COM initialised on this thread
//   s.server.ExpectRequest().Reply(R"(<response><result code="0"/></response>)");
//   EXPECT_EQ(1, QN_ZAVE_DeleMsuInfo(s.handle, "m1"));
//   EXPECT_EQ(s.LastRequest(), "GET /DeleteMSU?MSUID=m1 HTTP/1.0\r\nSeq:20001\r\n\r\n");
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/session/client_session.h"
#include "support/scripted_server.h"
#include "zave/session.h"
#include "zplat/com.h"
#include "zplat/system.h"

namespace ztest {

class LoopbackSession {
public:
    explicit LoopbackSession(bool initializeCom = true) {
        if (initializeCom) zplat::CoInitialize(nullptr);
        server.ExpectRequest().Reply("<response><result code=\"0\"/></response>");
        server.Start();
        const int32_t port = server.Port();
        char reply[1024] = {};
        handle = QN_ZAVE_Login("127.0.0.1", &port, "admin", "secret", reply);
    }
    ~LoopbackSession() {
        if (handle != nullptr) QN_ZAVE_Logout(handle);
    }
    LoopbackSession(const LoopbackSession&) = delete;
    LoopbackSession& operator=(const LoopbackSession&) = delete;

    // The requests that arrived after the login, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> all = server.Requests();
        if (!all.empty()) all.erase(all.begin());
        return all;
    }
    // The last request read by ExpectRequest after the login, or "" when none.
    std::string LastRequest() const {
        auto all = Requests();
        return all.empty() ? std::string() : all.back();
    }
    // Every byte that arrived after the login request.
    std::string ReceivedAfterLogin() const {
        std::string all = server.Received();
        auto first = server.Requests();
        return first.empty() ? all : all.substr(first.front().size());
    }
    // Gives bytes that the client may still be sending time to arrive, then returns all of them.
    std::string SettledReceivedAfterLogin(int ms = 50) const {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return ReceivedAfterLogin();
    }

    ScriptedServer server;
    ZaveHandle handle = nullptr;
};

// Waits until bytes the server sent are readable on the session's connection.
inline bool WaitArrived(ZaveHandle handle, int timeoutMs = 2000) {
    return zplat::WaitReadable(static_cast<zave::ClientSession*>(handle)->Socket, timeoutMs) > 0;
}

// Collects what reaches the debug output while it lives.
class TraceCapture {
public:
    TraceCapture() { zplat::SetDebugSink(&TraceCapture::Sink, this); }
    ~TraceCapture() { zplat::SetDebugSink(nullptr, nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    std::string All() const {
        std::string all;
        for (const auto& t : Texts()) all += t;
        return all;
    }

private:
    static void Sink(const char* text, void* context) {
        auto* self = static_cast<TraceCapture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->texts_.emplace_back(text);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Sets LC_ALL (and so the narrow code page) while it lives, and puts back what was there.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        ::setenv("LC_ALL", locale, 1);
    }
    ~ScopedLocale() {
        if (saved_) ::setenv("LC_ALL", saved_->c_str(), 1);
        else ::unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace ztest

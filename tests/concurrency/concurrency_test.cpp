// Many console threads at once against one server, through the library's exports: each
// thread initialises COM on itself and runs its own sessions, one after the other, mixing
// keepalives, coded results, record queries and uploads, while the other threads log in and
// out. What they share is the counted socket start-up, the debug sink (switched between two
// sinks while the traffic runs) and g_listDomain. Every reply carries its message's number on
// its connection, so a session that fell out of step shows as a wrong record or reply. CI runs
// this under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ZaveClient.h"
#include "support/replying_server.h"
#include "support/scripted_server.h"
#include "support/wire.h"
#include "zplat/com.h"
#include "zplat/sockets.h"
#include "zplat/system.h"

namespace {

using ztest::HttpReply;

constexpr int kThreads = 32;
constexpr int kCallsPerSession = 12;
constexpr const char* kPassword = "hidden-word";

// The value of `name=` in a request's parameter text, up to the next '&' or blank.
std::string Param(std::string_view message, std::string_view name) {
    const std::string key = std::string(name) + "=";
    std::size_t at = message.find(key);
    if (at == std::string_view::npos) return {};
    at += key.size();
    return std::string(message.substr(at, message.find_first_of("& \r", at) - at));
}

std::string MsuList(const std::string& domain, std::size_t index) {
    std::string items;
    for (const char* id : {"a", "b"}) {
        items += "<MSU><MSUID>" + std::string(id) + "</MSUID><Name>n" + std::to_string(index) + "</Name><DomainID>" +
                 domain + "</DomainID><BasePort>9000</BasePort><HeartFreq>30</HeartFreq><MSULimit>5</MSULimit>"
                 "<VodLimit>6</VodLimit><IsSaveRunState>1</IsSaveRunState><Inter>7</Inter></MSU>";
    }
    return "<response><result code=\"0\">ok</result><List>" + items + "</List></response>";
}

// In GBK, with a user name outside ASCII, so that the decoding runs on every thread too.
std::string DomainList(std::size_t index) {
    std::string items;
    for (const char* id : {"1", "2"}) {
        items += "<DomainInfo DomainID=\"" + std::string(id) + "\" DomainName=\"n" + std::to_string(index) +
                 "\" DomainIP=\"10.0.0.1\" BasePort=\"5060\" DomainType=\"T\" User=\"\xD6\xD0\" Password=\"p\""
                 " IsSaveRunState=\"1\" Inter=\"2\"/>";
    }
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><response><result code=\"0\">ok</result><DomainList>" + items +
           "</DomainList></response>";
}

std::string UploadReply(std::string_view message, std::size_t index) {
    return "<stored n=\"" + std::to_string(index) + "\">" + std::string(message.substr(message.find("\r\n\r\n") + 4)) +
           "</stored>";
}

// The server's answers: by the command, each carrying the message's number where the
// operation reads something back.
std::string Answer(std::string_view message, std::size_t index) {
    auto is = [&](std::string_view start) { return message.substr(0, start.size()) == start; };
    if (is("GET /AdminLogin?") || is("GET /Heart?")) return HttpReply("<response><result code=\"0\"/></response>");
    // The code to answer is the domain ID's last character.
    if (is("GET /AddDomain?")) {
        const std::string id = Param(message, "DomainID");
        const std::string code = id.empty() ? "9" : id.substr(id.size() - 1);
        return HttpReply("<response><result code=\"" + code + "\"/></response>");
    }
    if (is("GET /QueryMSU?")) return HttpReply(MsuList(Param(message, "DomainID"), index));
    if (is("GET /QueryDomain?")) return HttpReply(DomainList(index));
    if (message.find("Command:AddMsuStoreParm\r\n") != std::string_view::npos)
        return HttpReply(UploadReply(message, index));
    return HttpReply("<response><result code=\"9\"/></response>");
}

// Counts what reaches it and whether a password value ever did.
struct CountingSink {
    std::atomic<std::size_t> texts{0};
    std::atomic<bool> sawPassword{false};
    static void Write(const char* text, void* context) {
        auto* self = static_cast<CountingSink*>(context);
        self->texts.fetch_add(1);
        if (std::strstr(text, kPassword) != nullptr) self->sawPassword = true;
    }
};

// A port on which nothing listens, held for the test so that no other test's server takes it.
class DeadPort {
public:
    DeadPort() : fd_(ztest::BindLoopback(&port_)) {}
    ~DeadPort() { ::close(fd_); }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;
    int32_t Port() const { return port_; }

private:
    int32_t port_ = 0;
    int fd_;
};

std::mutex g_listDomainMutex;  // the console's own lock around the list it shares

// One console thread. Mismatches go to `problems`, each with where it happened.
class Console {
public:
    Console(int id, int sessions, int32_t port, int32_t deadPort)
        : id_(id), sessions_(sessions), port_(port), deadPort_(deadPort) {}

    void Run(std::latch& start) {
        if (zplat::Failed(zplat::CoInitialize(nullptr))) Problem("CoInitialize failed");
        start.arrive_and_wait();
        for (int s = 0; s < sessions_; ++s) {
            session_ = s;
            FailingLogins();
            char reply[1024] = {};
            ZaveHandle h = QN_ZAVE_Login("127.0.0.1", &port_, "admin", kPassword, reply);
            if (h == nullptr) {
                Problem("login failed");
                continue;
            }
            index_ = 1;  // the login was message 0 on this connection
            for (call_ = 0; call_ < kCallsPerSession; ++call_, ++index_) Call(h);
            if (QN_ZAVE_Logout(h) != 1) Problem("logout");
        }
        zplat::CoUninitialize();
    }

    std::size_t Calls() const { return calls_; }
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    void Problem(const std::string& what) {
        problems_.push_back("thread " + std::to_string(id_) + " session " + std::to_string(session_) + " call " +
                            std::to_string(call_) + ": " + what);
    }
    void Expect(bool ok, const std::string& what) {
        if (!ok) Problem(what);
    }

    // A refused connection and a login refused before anything is sent: each pairs its own
    // socket start-up with its clean-up.
    void FailingLogins() {
        char reply[1024] = {};
        Expect(QN_ZAVE_Login("127.0.0.1", &deadPort_, "admin", kPassword, reply) == nullptr, "dead port login");
        Expect(QN_ZAVE_Login("127.0.0.1", &port_, nullptr, kPassword, reply) == nullptr, "null user login");
    }

    void Call(ZaveHandle h) {
        ++calls_;
        switch ((id_ + session_ + call_) % 5) {
        case 0:
            Expect(QN_ZAVE_KeepAlive(h) == 1, "keepalive");
            break;
        case 1: {
            // Codes 0, 3 and anything else map to 1, 3 and 0.
            static constexpr struct {
                char code;
                int32_t result;
            } kCodes[] = {{'0', 1}, {'3', 3}, {'7', 0}};
            const auto& row = kCodes[static_cast<std::size_t>(call_) % 3];
            DomainInfo info{"d" + std::to_string(id_) + row.code, "name", "10.0.0.9", "5060", "admin", kPassword,
                            "T", 1, 2};
            Expect(QN_ZAVE_AddDomain(h, &info) == row.result, "coded result for code " + std::string(1, row.code));
            break;
        }
        case 2: {
            const std::string domain = "dom" + std::to_string(id_) + "-" + std::to_string(index_);
            MsuInfo out[4] = {};
            int32_t count = -1;
            Expect(QN_ZAVE_QuerMsuInfo(h, domain.c_str(), 0, out, 0, &count) == 1, "MSU query result");
            Expect(count == 2, "MSU count " + std::to_string(count));
            for (int i = 0; i < 2; ++i) {
                Expect(ztest::Text(out[i].DomainID) == domain, "MSU domain " + ztest::Text(out[i].DomainID));
                const std::string name = ztest::Text(out[i].Name);
                Expect(name == "n" + std::to_string(index_), "MSU name " + name);
                Expect(out[i].Inter == 7, "MSU Inter");
            }
            break;
        }
        case 3: {
            // Some threads read into the console's shared list, under its lock; the others
            // into their own.
            std::vector<DomainInfo> own;
            const bool shared = id_ % 4 == 0;
            std::unique_lock<std::mutex> lock(g_listDomainMutex, std::defer_lock);
            if (shared) lock.lock();
            std::vector<DomainInfo>& list = shared ? g_listDomain : own;
            Expect(QN_ZAVE_QueryDomainList(h, &list) == 1, "domain list result");
            Expect(list.size() == 2, "domain list size " + std::to_string(list.size()));
            for (const DomainInfo& d : list)
                Expect(d.DomainName == "n" + std::to_string(index_), "domain name " + d.DomainName);
            break;
        }
        case 4: {
            const std::string plan = "<plan thread=\"" + std::to_string(id_) + "\"/>";
            std::vector<char> reply(409600, 'x');
            Expect(QN_ZAVE_AddRecordPlan(h, plan.c_str(), reply.data()) == 1, "upload result");
            const std::string body = "<stored n=\"" + std::to_string(index_) + "\">" + plan + "</stored>";
            Expect(std::string(reply.data()) == body, "upload reply " + std::string(reply.data()));
            break;
        }
        }
    }

    int id_;
    int sessions_;
    int32_t port_;
    int32_t deadPort_;
    int session_ = 0;
    int call_ = 0;
    std::size_t index_ = 0;
    std::size_t calls_ = 0;
    std::vector<std::string> problems_;
};

// Runs kThreads consoles at once, each with `sessions` sessions one after the other; every
// mismatch is a failure of the calling test. Gives the number of calls made.
std::size_t RunConsoles(int32_t port, int32_t deadPort, int sessions) {
    std::vector<Console> consoles;
    consoles.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) consoles.emplace_back(i, sessions, port, deadPort);
    std::latch start(kThreads);  // every thread starts its first login at once
    std::vector<std::thread> threads;
    for (Console& c : consoles) threads.emplace_back([&c, &start] { c.Run(start); });
    for (std::thread& t : threads) t.join();
    std::size_t calls = 0;
    for (const Console& c : consoles) {
        calls += c.Calls();
        for (const std::string& p : c.Problems()) ADD_FAILURE() << p;
    }
    return calls;
}

TEST(Concurrency, SessionsOnManyThreadsStayInStepAndShareOnlyWhatIsShared) {
    constexpr int kSessionsPerThread = 6;
    ztest::ReplyingServer server(Answer);
    const DeadPort deadPort;
    CountingSink sinkA;
    CountingSink sinkB;
    zplat::SetDebugSink(&CountingSink::Write, &sinkA);
    zplat::CoInitialize(nullptr);
    const int usersBefore = zplat::SocketUsers();

    // A session of this thread stays open across all the other threads' logins and logouts.
    int32_t port = server.Port();
    char reply[1024] = {};
    ZaveHandle keeper = QN_ZAVE_Login("127.0.0.1", &port, "admin", kPassword, reply);
    ASSERT_NE(keeper, nullptr);

    std::atomic<bool> trafficDone{false};
    std::thread switcher([&] {
        for (int i = 0; !trafficDone; ++i) {
            zplat::SetDebugSink(&CountingSink::Write, i % 2 == 0 ? &sinkB : &sinkA);
            std::this_thread::yield();
        }
    });
    const std::size_t calls = RunConsoles(server.Port(), deadPort.Port(), kSessionsPerThread);
    trafficDone = true;
    switcher.join();
    EXPECT_EQ(calls, std::size_t{kThreads} * kSessionsPerThread * kCallsPerSession);

    // The other threads' logouts left this session's socket and the start-up count alone.
    EXPECT_EQ(QN_ZAVE_KeepAlive(keeper), 1);
    EXPECT_EQ(zplat::SocketUsers(), usersBefore + 1);
    EXPECT_EQ(QN_ZAVE_Logout(keeper), 1);
    EXPECT_EQ(zplat::SocketUsers(), usersBefore);
    zplat::SetDebugSink(nullptr, nullptr);

    // Every message that went out was traced once, to whichever sink was set, and no
    // password value with it.
    EXPECT_EQ(sinkA.texts + sinkB.texts, server.Messages());
    EXPECT_GT(sinkA.texts.load(), 0u);
    EXPECT_GT(sinkB.texts.load(), 0u);
    EXPECT_FALSE(sinkA.sawPassword || sinkB.sawPassword);
    EXPECT_EQ(server.Connections(), std::size_t{kThreads} * kSessionsPerThread + 1);
    // The threads that filled g_listDomain left it with the last reply's two records.
    EXPECT_EQ(g_listDomain.size(), 2u);
    g_listDomain.clear();
    zplat::CoUninitialize();
}

// With no sink set, as in a console that does not take the trace, every thread's trace goes
// to the system log at once.
TEST(Concurrency, WithoutASinkEveryThreadTracesToTheSystemLog) {
    ztest::ReplyingServer server(Answer);
    const DeadPort deadPort;
    const int usersBefore = zplat::SocketUsers();
    EXPECT_EQ(RunConsoles(server.Port(), deadPort.Port(), 2), std::size_t{kThreads} * 2 * kCallsPerSession);
    EXPECT_EQ(zplat::SocketUsers(), usersBefore);
    g_listDomain.clear();
}

}  // namespace

// The exports: one record-reading, coded-result or raw-reply export, chosen by the first input
// byte, answered over loopback with the rest of the input as the server's reply; then the same
// session must still carry a normal keepalive. Any reply may fail its export, but none may
// leave the session out of step: the keepalive must send exactly its own request, read
// exactly its own reply (nothing of it left on the connection) and succeed. An export whose
// reply did not come whole, or did not fit its reply buffer, must give its failure result;
// a raw-reply export whose reply came whole succeeds and gives the caller exactly the reply's
// body (up to its first NUL, then zero bytes up to the length of the whole reply, nothing
// behind). Before each export the session's receive buffer is filled by a long reply, so that
// a reply handed over with bytes of an earlier one would be seen. Anything else aborts, which
// libFuzzer reports as a finding.
//
// Whether the reply came whole and fit is judged by a reading of the protocol's rules written
// here (ReferenceMessage), not by the library's own, so that a fault in the library's reading
// is not shared by the check. A reply that ends inside a message would only keep the export
// waiting for the rest until its time-out (the tests cover those waits); the input is cut
// behind its last message that reads to the same end whatever follows it, found with the
// library's RecvMessageEx (that only chooses where the input ends, never the verdict).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ZaveClient.h"
#include "client/session/client_session.h"
#include "client/session/transport.h"
#include "fuzz_support.h"
#include "zplat/com.h"

namespace {

[[noreturn]] void Finding(const char* what) { zfuzz::Fail("exports", what); }

const std::string kHeartRequest = "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n";
// The request of the raw reply that fills the receive buffer before each export.
const std::string kFillRequest = "GET /QueryServiceVesion?User=fill HTTP/1.0\r\nSeq:20001\r\n\r\n";
const std::string kFillBody(12000, '~');  // longer than any input

std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The loopback server: the keepalive request gets a normal reply, any other request the
// reply that the current input gives.
class Server {
public:
    Server() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            Finding("loopback server could not listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
        thread_.detach();
    }

    int32_t Port() const { return port_; }

    void SetReply(std::string reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = std::move(reply);
        requests_ = 0;
        heartRequests_ = 0;
        heartAnswered_ = false;
        otherAfterHeart_ = false;
    }

    // Waits until the keepalive's reply has gone out; false when it never did.
    bool WaitHeartAnswered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return heartAnswered_; });
    }

    int Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int HeartRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heartRequests_;
    }
    bool OtherAfterHeart() {
        std::lock_guard<std::mutex> lock(mutex_);
        return otherAfterHeart_;
    }

private:
    // One request: the header to its empty line, then its Content-Length of body.
    static bool ReadRequest(int fd, std::string* request) {
        request->clear();
        char c;
        while (request->size() < 4 || request->compare(request->size() - 4, 4, "\r\n\r\n") != 0) {
            if (::recv(fd, &c, 1, 0) != 1) return false;
            request->push_back(c);
        }
        const std::size_t at = request->find("Content-Length:");
        if (at != std::string::npos) {
            std::size_t n = std::strtoul(request->c_str() + at + 15, nullptr, 10);
            std::string body(n, '\0');
            for (std::size_t got = 0; got < n;) {
                const ssize_t r = ::recv(fd, body.data() + got, n - got, 0);
                if (r <= 0) return false;
                got += static_cast<std::size_t>(r);
            }
            *request += body;
        }
        return true;
    }

    static void SendAll(int fd, const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    void Serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            while (ReadRequest(fd, &request)) {
                if (request.rfind("GET /AdminLogin?", 0) == 0) {
                    SendAll(fd, Reply("<response><result code=\"0\">Success!</result></response>"));
                    continue;
                }
                if (request == kFillRequest) {
                    SendAll(fd, Reply(kFillBody));
                    continue;
                }
                std::unique_lock<std::mutex> lock(mutex_);
                if (request == kHeartRequest) {
                    ++heartRequests_;
                    lock.unlock();
                    SendAll(fd, Reply("<response><result code=\"0\">Heart</result></response>"));
                    lock.lock();
                    heartAnswered_ = true;
                    changed_.notify_all();
                } else {
                    ++requests_;
                    if (heartRequests_ > 0) otherAfterHeart_ = true;
                    const std::string reply = reply_;
                    lock.unlock();
                    SendAll(fd, reply);
                }
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    int32_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string reply_;
    int requests_ = 0;
    int heartRequests_ = 0;
    bool heartAnswered_ = false;
    bool otherAfterHeart_ = false;
};

// The records the exports read into; kept between runs (as a console keeps its own).
struct Records {
    std::vector<PuidInfo> pus = std::vector<PuidInfo>(ZAVE_PU_LIST_MAX);
    std::vector<GuidInfo> gus = std::vector<GuidInfo>(ZAVE_GU_LIST_MAX);
    std::vector<MsuInfo> msus = std::vector<MsuInfo>(ZAVE_SERVER_LIST_MAX);
    std::vector<MduInfo> mdus = std::vector<MduInfo>(ZAVE_SERVER_LIST_MAX);
    std::vector<DomainInfo> domains;
    std::list<DoorSysInfo> doorSystems;
    DoorSysInfo doorSystem;
    DoorAreaInfo doorArea;
    std::list<CardPerson> persons;
    std::list<CardInfo> cards;
    std::list<DoorRightItem> rights;
    DoorInfo door;
    GroupEx group;
    GroupStepEx step;
    std::vector<std::string> items;
    std::vector<ExtraInfoItem> extra;
    TourInfo tour{};
    TvwallInfo tvwall{};
    MsuInfo msu{};
    GuidInfo gu{};
    char id[256] = {};
    int32_t count = 0;
    std::vector<char> out = std::vector<char>(kOutSize);  // the raw replies' text
    static constexpr std::size_t kOutSize = 819200;
};

Records* g_records = nullptr;

using Call = int32_t (*)(ZaveHandle, Records&);

// An export with the room its reply is read into and the result it gives when no whole reply
// came that fits that room. A raw-reply export also has the result of its success and writes
// the reply's body to Records::out.
struct Export {
    Call call;
    std::size_t replyCapacity;
    int32_t noReply;
    bool raw = false;
    int32_t success = 1;
};

constexpr int32_t kErrNoReply = static_cast<int32_t>(ErrNoReply);
constexpr int32_t kErrServerCode = static_cast<int32_t>(ErrServerCode);
constexpr std::size_t kDoorReply = 61439;  // the door queries' 61,440 bytes, a NUL left free

// Record-reading exports of every family, then coded-result ones, then raw-reply ones (new
// ones go at the end, so that the kept inputs keep their export).
const Export kCalls[] = {
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerPuidInfo(h, "d1", "a1", r.pus.data(), 0, &r.count); }, 819200, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerGuidInfo(h, "d1", "a1", r.gus.data(), 0, &r.count); }, 409600, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerMsuInfo(h, "d1", 0, r.msus.data(), 0, &r.count); }, 409600, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerMduInfo(h, "d1", 0, r.mdus.data(), 0, &r.count); }, 409600, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryDomainList(h, &r.domains); }, 409600, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryDoorSysList(h, &r.doorSystems); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryDoorServerList(h, &r.doorSystem); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerySysADList(h, &r.doorSystem); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryAreaADList(h, &r.doorArea); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryCardPersonList(h, &r.persons); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryCardList(h, &r.cards); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryDoorUserSecurity(h, "u1", &r.rights); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryDoorRelation(h, &r.door); }, kDoorReply, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerOneGroupInfos(h, &r.group); }, 40960, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerGroupOneStep(h, &r.step); }, 40960, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryInfoItemList(h, &r.items, 0); }, 4096, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryExtraInfo(h, "e1", &r.extra, 0); }, 4096, kErrNoReply},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerOneTourInfos(h, "t1", &r.tour); }, 409600, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QuerOneTvwallInfos(h, "w1", &r.tvwall); }, 409600, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_GetTourID(h, "d1", "a1", "n1", 1, 0, r.id); }, 1024, 0},
    {[](ZaveHandle h, Records&) { return QN_ZAVE_DeleGuidInfo(h, "g1", "d1"); }, 1024, 0},
    {[](ZaveHandle h, Records&) { return QN_ZAVE_DeleMsuInfo(h, "m1"); }, 1024, 0},
    {[](ZaveHandle h, Records&) { return QN_ZAVE_DeleteDomain(h, "d1"); }, 1024, 0},
    {[](ZaveHandle h, Records&) { return QN_ZAVE_DeleteTour(h, "t1"); }, 1024, 0},
    {[](ZaveHandle h, Records&) { return QN_ZAVE_QueryRunStatus(h, 1, "t1"); }, 1024, 2},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_PropMsuInfo(h, &r.msu, &r.count); }, 1024, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_AddGuidInfo(h, &r.gu, &r.count); }, 4096, 0},
    {[](ZaveHandle h, Records&) { return QN_ZAVE_DeleteAlarmDoorRelation(h, "door1", 0); }, 409600, kErrServerCode},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryServiceVersion(h, "u", r.out.data()); }, 819200, 0, true},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_DelePuidInfo(h, "p1", "d1", r.out.data()); }, 1024, 0, true},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_QueryDoorAlarmRelation(h, "door1", 0, r.out.data()); }, 409600,
     kErrServerCode, true, 0},
    {[](ZaveHandle h, Records& r) { return QN_ZAVE_AddDoorAlarmRelation(h, "<a/>", r.out.data()); }, 409600, 0, true},
};
constexpr std::size_t kCallCount = std::size(kCalls);

Server* g_server = nullptr;
ZaveHandle g_session = nullptr;

void Login() {
    const int32_t port = g_server->Port();
    static char reply[1024];
    g_session = QN_ZAVE_Login("127.0.0.1", &port, "admin", "secret", reply);
    if (g_session == nullptr) Finding("login to the loopback server failed");
}

// The input's reply cut behind its last message that is read to the same end whatever
// follows it (reads message after message, as a drain does, on a closed socket pair).
std::size_t SettledEnd(const uint8_t* data, std::size_t size) {
    // Where each read ends, with `tail` behind the input.
    const auto readEnds = [&](const std::string& tail, std::vector<std::size_t>* ends) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) Finding("socketpair");
        const int big = 1 << 20;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        std::string bytes(reinterpret_cast<const char*>(data), size);
        bytes += tail;
        if (::send(fds[1], bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            Finding("socketpair send");
        ::close(fds[1]);
        std::size_t before = 0;
        for (int i = 0; i < 32; ++i) {
            zave::RecvMessageEx(fds[0], nullptr, 819200);
            int pending = 0;
            ioctl(fds[0], FIONREAD, &pending);
            const std::size_t after = bytes.size() - static_cast<std::size_t>(pending);
            if (after == before) break;
            ends->push_back(after);
            before = after;
        }
        ::close(fds[0]);
    };
    std::vector<std::size_t> closed;
    std::vector<std::size_t> followed;
    readEnds("", &closed);
    readEnds("\nX", &followed);
    std::size_t end = 0;
    for (std::size_t i = 0; i < closed.size() && i < followed.size(); ++i) {
        if (closed[i] != followed[i]) break;
        end = closed[i];
    }
    return end;
}

// The first message of a reply, read by the protocol's rules from bytes that are all there.
// The fuzzed replies arrive at once, so the waits and the five-second rule of a header line
// never decide anything; what remains:
//  - the header is its lines, each up to and including its LF, to the first line that is
//    exactly CR LF; a header of more than 64 KiB is given up (no message);
//  - of a line of 1,024 bytes or more (its LF included) only the first 1,023 are looked at,
//    and the message does not fit: it is read to its end and dropped;
//  - a line that holds "Content-Length:" (in that case, the colon right behind it) sets the
//    length: the line is cut into pieces at its colons (empty pieces dropped) and the second
//    piece, read in the manner of atoi, is the value; the last such line counts, none means 0;
//  - a negative length or one above 64 MiB: no whole message;
//  - the message is the header and then that many bytes of body, and fits a room of N bytes
//    when it is at most N bytes long.
struct Message {
    bool fits = false;             // came whole and fits the room
    std::size_t length = 0;        // header and body, when it fits
    std::size_t headerLength = 0;  // when it fits
};

constexpr std::size_t kRefLineBuffer = 1024;
constexpr std::size_t kRefMaxHeader = 64 * 1024;
constexpr long long kRefMaxLength = 64LL * 1024 * 1024;

// Leading white space, a sign and digits, saturating at the int32 range.
long long RefAtoi(std::string_view text) {
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (i < text.size() && blank(text[i])) ++i;
    const bool minus = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const long long bound = minus ? 2147483648LL : 2147483647LL;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(bound, value * 10 + (text[i] - '0'));
    return minus ? -value : value;
}

// The length a header line gives, or none when it sets no length.
std::optional<long long> RefContentLength(std::string_view line) {
    if (line.find("Content-Length:") == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t colon = std::min(line.find(':', at), line.size());
        if (colon > at) pieces.push_back(line.substr(at, colon - at));
        at = colon + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    return RefAtoi(pieces[1]);
}

Message ReferenceMessage(std::string_view reply, std::size_t room) {
    std::size_t at = 0;
    long long contentLength = 0;
    bool overlong = false;
    for (;;) {
        const std::size_t lf = reply.find('\n', at);
        if (lf == std::string_view::npos) return {};  // the header never ends
        const std::string_view line = reply.substr(at, lf + 1 - at);
        at = lf + 1;
        if (at > kRefMaxHeader) return {};
        overlong = overlong || line.size() >= kRefLineBuffer;
        if (const auto length = RefContentLength(line.substr(0, kRefLineBuffer - 1))) contentLength = *length;
        if (line == "\r\n") break;
    }
    if (contentLength < 0 || contentLength > kRefMaxLength) return {};
    const std::size_t total = at + static_cast<std::size_t>(contentLength);
    if (overlong || total > reply.size() || total > room) return {};
    return {true, total, at};
}

// Fills the session's receive buffer with a long reply of '~' through a raw-reply export.
void FillReceiveBuffer() {
    std::vector<char>& out = g_records->out;
    if (QN_ZAVE_QueryServiceVersion(g_session, "fill", out.data()) != 1 ||
        std::string_view(out.data(), kFillBody.size() + 1) != std::string_view(kFillBody.c_str(), kFillBody.size() + 1))
        Finding("the long reply did not fill the receive buffer");
}

// The caller's text of a raw reply: exactly the body up to its first NUL, then zero bytes up
// to the length of the whole reply, and below kChecked bytes nothing written behind that.
constexpr unsigned char kUntouched = 0x55;
constexpr std::size_t kChecked = 16384;
void CheckRawText(const std::string& reply, const Message& first) {
    const char* out = g_records->out.data();
    if (!first.fits) {
        for (std::size_t i = 0; i < kChecked; ++i)
            if (static_cast<unsigned char>(out[i]) != kUntouched) Finding("a failed raw reply wrote to the caller");
        return;
    }
    const std::size_t length = first.length;
    const std::size_t bodyAt = first.headerLength;
    const std::string_view body(reply.data() + bodyAt, strnlen(reply.data() + bodyAt, length - bodyAt));
    if (std::memcmp(out, body.data(), body.size()) != 0) Finding("the raw reply's text differs from its body");
    for (std::size_t i = body.size(); i < length; ++i)
        if (out[i] != 0) Finding("the raw reply's text goes on past its body");
    for (std::size_t i = length; i < kChecked; ++i)
        if (static_cast<unsigned char>(out[i]) != kUntouched) Finding("the raw reply wrote past the reply's length");
}

// Bytes waiting on the session's connection.
int Pending() {
    int pending = 0;
    ioctl(static_cast<zave::ClientSession*>(g_session)->Socket, FIONREAD, &pending);
    return pending;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zfuzz::QuietDebugOutput();
    zplat::CoInitialize(nullptr);
    g_records = new Records;
    g_records->doorSystem.DoorSysID = "s1";
    g_records->door.DoorID = "door1";
    g_records->group.GroupID = "g1";
    g_records->step.StepID = 7;
    g_server = new Server;
    Login();
    // Every export sends exactly one request (else the run would test nothing).
    for (std::size_t i = 0; i < kCallCount; ++i) {
        g_server->SetReply(Reply("<response><result code=\"0\">ok</result></response>"));
        kCalls[i].call(g_session, *g_records);
        if (g_server->Requests() != 1) {
            std::fprintf(stderr, "exports fuzz: call %zu sent %d requests\n", i, g_server->Requests());
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Export& e = kCalls[data[0] % kCallCount];
    const std::size_t end = SettledEnd(data + 1, size - 1);
    if (end == 0) return 0;  // no message that comes whole: the export would only wait
    if (Pending() != 0) Finding("bytes left on the connection by the run before");
    const std::string reply(reinterpret_cast<const char*>(data + 1), end);
    FillReceiveBuffer();
    g_server->SetReply(reply);
    if (e.raw) std::memset(g_records->out.data(), kUntouched, kChecked);

    const int32_t result = e.call(g_session, *g_records);
    if (g_server->Requests() != 1) Finding("the export did not send exactly one request");
    const Message first = ReferenceMessage(reply, e.replyCapacity);
    if (!first.fits && result != e.noReply)
        Finding("an export whose reply did not come whole or did not fit its room did not fail");
    if (e.raw) {
        if (first.fits && result != e.success) Finding("a raw-reply export whose reply came whole and fit failed");
        CheckRawText(reply, first);
    }
    if (QN_ZAVE_KeepAlive(g_session) != 1) Finding("keepalive failed after the reply");
    if (!g_server->WaitHeartAnswered()) Finding("the keepalive request never reached the server");
    if (g_server->HeartRequests() != 1 || g_server->OtherAfterHeart())
        Finding("the keepalive did not send exactly its own request");
    // The keepalive's reply was read, not a stale message in front of it: nothing is left.
    if (Pending() != 0) Finding("bytes left on the connection after the keepalive");
    return 0;
}

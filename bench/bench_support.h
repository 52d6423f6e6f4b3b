// What the benchmarks share: a loopback server that answers each request by its command, the
// logged-in session the exports run on, a raw-socket client for the floors, and the pairs whose
// ratios are printed at the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZaveClient.h"

namespace bench {

// The reply to any command without a reply of its own: a result with the code "0".
const std::string& DefaultReply();
// The reply bytes (header and body) that the server sends for a command.
std::string HttpReply(const std::string& body);

// Sets the reply of a command. Call before the first session or client is made.
void SetReply(const std::string& command, std::string reply);

// The port of the server (started on first use).
int32_t ServerPort();

// One logged-in session, shared by all exports of the run.
ZaveHandle Session();

// A plain TCP client on the same kind of loopback connection: sends the request bytes and
// reads the reply by its known length.
class RawClient {
public:
    RawClient();
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Sends `request`, reads `replyBytes` bytes into the internal buffer; false on any failure.
    bool Exchange(const std::string& request, std::size_t replyBytes);
    const char* data() const { return buffer_.data(); }

private:
    int fd_ = -1;
    std::vector<char> buffer_;
};

// The pairs whose ratio (first / second, by median time when repetitions are asked for) the
// benchmark prints at the end.
std::vector<std::pair<std::string, std::string>>& RatioPairs();
struct RatioPair {
    RatioPair(const char* measured, const char* floor) { RatioPairs().emplace_back(measured, floor); }
};

// Steps run once, in the order of their registration, before the benchmarks (not in --once
// mode); a step that returns false is reported and the run goes on.
std::vector<std::pair<std::string, bool (*)()>>& WarmUps();
struct WarmUpStep {
    WarmUpStep(const char* name, bool (*step)()) { WarmUps().emplace_back(name, step); }
};

// Single runs that `zave_bench --once=NAME` makes instead of the benchmarks (for heap profiles).
std::map<std::string, bool (*)()>& OnceRuns();
struct OnceRun {
    OnceRun(const char* name, bool (*run)()) { OnceRuns()[name] = run; }
};

}  // namespace bench

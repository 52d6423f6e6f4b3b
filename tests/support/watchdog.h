// Runs a piece of a test that could deadlock under a watchdog, so that a deadlock fails the
// test program instead of hanging it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace ztest {

// Runs `body` on a thread of its own and waits at most `limit` for it to end. When it does not
// end in time, the test program fails at once with `what` on stderr: the stuck thread cannot
// be joined, and it may hold locks that every later test would wait for.
template <class Body>
void EndsWithin(std::chrono::milliseconds limit, const char* what, Body body) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner([&] {
        body();
        done.set_value();
    });
    if (ended.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not end within %lld ms (a deadlock)\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

}  // namespace ztest

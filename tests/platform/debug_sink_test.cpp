// A debug sink that calls back into the debug output from inside its own call: it may remove
// or replace itself, and what it traces goes to the system log, not back into a sink. Every
// case runs under a watchdog, since the fault these tests guard against is a deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/watchdog.h"
#include "zplat/system.h"

extern "C" void c_SelfRemovingSink(const char* text, void* context);

namespace {

using namespace std::chrono_literals;
using ztest::EndsWithin;

struct Recorder {
    std::vector<std::string> texts;
    int depth = 0;
    int deepest = 0;
    Recorder* next = nullptr;  // the sink that replaces this one on its first text
};

void Record(const char* text, Recorder* r) {
    ++r->depth;
    if (r->depth > r->deepest) r->deepest = r->depth;
    r->texts.emplace_back(text);
}

void RemovesItself(const char* text, void* context) {
    Record(text, static_cast<Recorder*>(context));
    zplat::SetDebugSink(nullptr, nullptr);
    --static_cast<Recorder*>(context)->depth;
}

void Records(const char* text, void* context) {
    Record(text, static_cast<Recorder*>(context));
    --static_cast<Recorder*>(context)->depth;
}

void ReplacesItself(const char* text, void* context) {
    auto* r = static_cast<Recorder*>(context);
    Record(text, r);
    if (r->texts.size() == 1) zplat_SetDebugSink(&Records, r->next);  // the C twin
    --r->depth;
}

// Traces twice from inside its call, once of its own and once by setting itself again.
void TracesInside(const char* text, void* context) {
    auto* r = static_cast<Recorder*>(context);
    Record(text, r);
    zplat::OutputDebugStringA("made inside the sink's call");
    zplat::SetDebugSink(&TracesInside, r);
    zplat::OutputDebugStringA("made after setting itself again");
    --r->depth;
}

void TraceThree() {
    zplat::OutputDebugStringA("one");
    zplat::OutputDebugStringA("two");
    zplat::OutputDebugStringA("three");
}

TEST(DebugSinkCallsBack, ASinkThatRemovesItselfGetsNothingMore) {
    Recorder r;
    EndsWithin(5s, "a sink removing itself", [&] {
        zplat::SetDebugSink(&RemovesItself, &r);
        TraceThree();
    });
    EXPECT_EQ(r.texts, (std::vector<std::string>{"one"}));

    int count = 0;
    EndsWithin(5s, "a C sink removing itself", [&] {
        zplat_SetDebugSink(&c_SelfRemovingSink, &count);
        TraceThree();
    });
    EXPECT_EQ(count, 1);
}

TEST(DebugSinkCallsBack, ASinkThatReplacesItselfHandsTheNextTextsOver) {
    Recorder second;
    Recorder first;
    first.next = &second;
    EndsWithin(5s, "a sink replacing itself", [&] {
        zplat::SetDebugSink(&ReplacesItself, &first);
        TraceThree();
        zplat::SetDebugSink(nullptr, nullptr);
    });
    EXPECT_EQ(first.texts, (std::vector<std::string>{"one"}));
    EXPECT_EQ(second.texts, (std::vector<std::string>{"two", "three"}));
}

TEST(DebugSinkCallsBack, TextsMadeInsideTheSinksCallReachNoSink) {
    Recorder r;
    EndsWithin(5s, "a sink that traces", [&] {
        zplat::SetDebugSink(&TracesInside, &r);
        TraceThree();
        zplat::SetDebugSink(nullptr, nullptr);
    });
    // Only the texts made outside: the sink was never entered again, and it stayed installed.
    EXPECT_EQ(r.texts, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(r.deepest, 1);
}

// Two threads trace while a third installs one sink context after another. A context is
// retired once the SetDebugSink that replaced it has returned; from then on it must get
// nothing. Every call also traces inside itself, and calls must never overlap.
struct Context {
    std::atomic<bool> retired{false};
    std::atomic<int> calls{0};
};

std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_afterRetirement{0};

void Checks(const char* text, void* context) {
    auto* c = static_cast<Context*>(context);
    if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
    if (c->retired.load()) g_afterRetirement.fetch_add(1);
    c->calls.fetch_add(1);
    zplat::OutputDebugStringA(text);  // to the system log, not back here
    g_inside.fetch_sub(1);
}

TEST(DebugSinkCallsBack, AReplacedSinkGetsNothingOnceTheReplacementHasReturned) {
    constexpr int kContexts = 300;
    std::vector<std::unique_ptr<Context>> contexts;
    for (int i = 0; i < kContexts; ++i) contexts.push_back(std::make_unique<Context>());
    EndsWithin(20s, "two tracing threads and a replacing one", [&] {
        std::atomic<bool> stop{false};
        auto trace = [&] {
            while (!stop.load()) {
                zplat::OutputDebugStringA("from a tracing thread");
            }
        };
        zplat::SetDebugSink(&Checks, contexts[0].get());
        std::thread a(trace);
        std::thread b(trace);
        std::thread replacer([&] {
            // Each context is replaced only once the tracers have reached it.
            auto reached = [&](int i) {
                while (contexts[i]->calls.load() == 0) std::this_thread::yield();
            };
            for (int i = 1; i < kContexts; ++i) {
                reached(i - 1);
                zplat::SetDebugSink(&Checks, contexts[i].get());
                contexts[i - 1]->retired.store(true);
            }
            reached(kContexts - 1);
            zplat::SetDebugSink(nullptr, nullptr);
            contexts[kContexts - 1]->retired.store(true);
        });
        replacer.join();
        stop.store(true);
        a.join();
        b.join();
    });
    EXPECT_EQ(g_afterRetirement.load(), 0);
    EXPECT_EQ(g_overlaps.load(), 0);
}

}  // namespace

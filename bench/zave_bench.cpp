// The cost of the library's request cycle against a raw-socket client that sends and
// receives the same bytes on the same kind of loopback connection, and (list_bench.cpp) the
// cost of the record-reading exports against the floor of the same work. The figures we
// track are the ratios of each pair, printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.h"

namespace {

const std::string kKeepAlive = "GET /Heart?Heart=Heart HTTP/1.0\r\nSeq:20001\r\n\r\n";

void BM_KeepAlive(benchmark::State& state) {
    ZaveHandle h = bench::Session();
    for (auto _ : state) {
        if (QN_ZAVE_KeepAlive(h) != 1) state.SkipWithError("keepalive failed");
    }
}
BENCHMARK(BM_KeepAlive);

// A coded-result export: the reply is loaded as XML and its code compared.
void BM_CodedResult(benchmark::State& state) {
    ZaveHandle h = bench::Session();
    for (auto _ : state) {
        if (QN_ZAVE_DeleteDomain(h, "d1") != 1) state.SkipWithError("coded result failed");
    }
}
BENCHMARK(BM_CodedResult);

// The same bytes over a raw socket: send the request, read the reply by its known length.
void BM_RawSocket(benchmark::State& state) {
    bench::RawClient client;
    if (!client.ok()) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        if (!client.Exchange(kKeepAlive, bench::DefaultReply().size())) state.SkipWithError("exchange failed");
    }
}
BENCHMARK(BM_RawSocket);

// A hundred calls for instruction profiles (zave_bench --once=NAME under valgrind), so that
// what the first call pays once (symbol binding) weighs little.
template <class Call>
bool Hundred(Call call) {
    for (int i = 0; i < 100; ++i)
        if (!call()) return false;
    return true;
}
const bench::OnceRun kKeepAliveOnce("BM_KeepAlive",
                                    [] { return Hundred([] { return QN_ZAVE_KeepAlive(bench::Session()) == 1; }); });
const bench::OnceRun kCodedResultOnce(
    "BM_CodedResult", [] { return Hundred([] { return QN_ZAVE_DeleteDomain(bench::Session(), "d1") == 1; }); });
const bench::OnceRun kRawSocketOnce("BM_RawSocket", [] {
    bench::RawClient client;
    return Hundred([&] { return client.Exchange(kKeepAlive, bench::DefaultReply().size()); });
});

const bench::RatioPair kKeepAlivePair("BM_KeepAlive", "BM_RawSocket");
const bench::RatioPair kCodedResultPair("BM_CodedResult", "BM_RawSocket");

// Keeps the time per iteration of each benchmark (the median when repetitions are asked
// for), to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0)
                times_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [measured, floor] : bench::RatioPairs()) {
            const double a = Time(measured);
            const double b = Time(floor);
            if (a > 0 && b > 0) std::printf("ratio %s / %s = %.2f\n", measured.c_str(), floor.c_str(), a / b);
        }
    }

private:
    double Time(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        if (auto it = times_.find(name); it != times_.end()) return it->second;
        return 0;
    }
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]).rfind("--once=", 0) == 0) {
        const auto it = bench::OnceRuns().find(argv[1] + 7);
        if (it == bench::OnceRuns().end()) return 2;
        return it->second() ? 0 : 1;
    }
    // The allocator runs with glibc's default settings, as in a console: nothing is tuned here.
    benchmark::Initialize(&argc, argv);
    for (const auto& [name, step] : bench::WarmUps())
        if (!step()) std::fprintf(stderr, "warm-up of %s failed\n", name.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

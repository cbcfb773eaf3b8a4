// bench_util.hpp - what the benchmark programs share:
//   - min and max beside Google Benchmark's mean and median, so that every
//     figure is given as min / median / max over the repetitions;
//   - paths timed in interleaved batches within one loop, so that every path
//     sees the same machine and a ratio between them is measured side by
//     side instead of across separate loops.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Adds "min" and "max" to the statistics of `b` (and of its counters); for
// Benchmark::Apply.
inline void spread(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics("min",
                            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max",
                            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// One path of an interleaved measurement: a call and the result it must give.
struct Path {
    std::string name;
    int (*call)();
    int expected;
};

// Times every path in batches of `batch` calls, one batch of each path per
// iteration, the first path of the round rotating so that none always runs
// on caches warmed by the same neighbour.  Sets the counter "<name>_ns" per
// path (mean time of one call); returns false (and marks the benchmark
// failed) when any call gave another result than its path expects.
inline bool interleave(benchmark::State& state, const std::vector<Path>& paths, int batch = 32)
{
    using Clock = std::chrono::steady_clock;
    for (const Path& p : paths) {
        if (p.call() != p.expected) {
            state.SkipWithError((p.name + ": unexpected result code").c_str());
            return false;
        }
    }
    std::vector<Clock::duration> total(paths.size());
    std::uint64_t rounds = 0, wrong = 0;
    for (auto _ : state) {
        const std::size_t first = rounds++ % paths.size();
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const std::size_t i = (first + k) % paths.size();
            const Path& p = paths[i];
            const auto start = Clock::now();
            for (int n = 0; n < batch; ++n) wrong += p.call() != p.expected;
            total[i] += Clock::now() - start;
        }
    }
    if (wrong) {
        state.SkipWithError("a call changed its result while measured");
        return false;
    }
    const double calls = static_cast<double>(rounds) * batch;
    for (std::size_t i = 0; i < paths.size(); ++i)
        state.counters[paths[i].name + "_ns"] =
            std::chrono::duration<double, std::nano>(total[i]).count() / calls;
    return true;
}

}  // namespace bench

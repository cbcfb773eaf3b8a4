// bench_pollers.cpp - latency from a GPI change on the simulated board to the
// start of the GPI callback, against the polling interval.
//
// A poller reads the inputs, calls the callback when they changed, then
// sleeps its interval, so a change waits for the next read: from zero (it
// came just before one) to one whole period (it just missed one).  The
// changes are placed at phases spread evenly over the period, each drawn at
// random within its share and the order shuffled, from a fresh seed every
// run; the seed is printed, and --seed=N repeats a run.  Each repetition
// gives the median and the worst latency of its changes; with
// --benchmark_repetitions=5 (the bench target's default) the aggregates give
// min, median and max of both over the repetitions.
//
//   GpiCallbackLatency/<interval>/<changes>/0    a callback that returns at once
//   GpiCallbackLatency/<interval>/<changes>/40   a callback that works 0.4 x
//       the interval: its run time adds to the period (interval + run time),
//       so latency grows with it
//
// within_goal (instant callback only) is 1 when the repetition met
// median <= interval/2 + 1 ms and worst <= interval + 2 ms.
//
// Runs from the bench target or directly (build/bench/bench_pollers), like
// bench_forwarding (tests/sysapi/onboard.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.hpp"
#include "sysapi/onboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::optional<ztksim::Board> board;
std::mt19937_64 rng;

std::mutex lock;
std::condition_variable arrived;
std::uint32_t lastStatus = 0;
Clock::time_point lastTime;
std::chrono::microseconds callbackWork{0};  // written before registration only

void onGpi(GPI_MSG msg)
{
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> l(lock);
        lastStatus = msg.udwStatus;
        lastTime = now;
    }
    arrived.notify_all();
    // The callback's own work keeps the poller from its next sleep.
    if (callbackWork.count() > 0) std::this_thread::sleep_for(callbackWork);
}

// `n` phases in [0, period): one in each n-th of the period, at a random
// place within it, in random order.
std::vector<std::chrono::microseconds> spreadPhases(int n, std::chrono::microseconds period)
{
    std::uniform_real_distribution<double> within(0.0, 1.0);
    std::vector<std::chrono::microseconds> phases;
    for (int k = 0; k < n; ++k)
        phases.emplace_back(static_cast<long>((k + within(rng)) * static_cast<double>(period.count()) / n));
    std::shuffle(phases.begin(), phases.end(), rng);
    return phases;
}

void BM_GpiCallbackLatency(benchmark::State& state)
{
    const auto interval = static_cast<unsigned short>(state.range(0));
    const int changes = static_cast<int>(state.range(1));
    const double workShare = static_cast<double>(state.range(2)) / 100.0;
    callbackWork = std::chrono::microseconds(static_cast<long>(interval * 1000 * workShare));
    // A change waits for the first read after it; the reads come one period
    // apart, the period beginning at the read before the callback.
    const auto period = std::chrono::microseconds(interval * 1000) + callbackWork;
    std::vector<double> latencies;
    for (auto _ : state) {
        board->setGpi(0x0F);
        if (ZTK_GPIO_GpiCallback(&onGpi, interval) != 0) {
            state.SkipWithError("GPI callback not registered");
            return;
        }
        std::uint32_t level = 0x0F;
        // The first change is timed from registration, not from a read: it
        // only starts the cycle and is not counted.
        bool counting = false;
        std::vector<std::chrono::microseconds> phases = spreadPhases(changes, period);
        phases.insert(phases.begin(), std::chrono::microseconds(0));
        Clock::time_point read = Clock::now();  // the read the next phase counts from
        for (const auto phase : phases) {
            std::this_thread::sleep_until(read + phase);
            level ^= 0x01;
            std::unique_lock<std::mutex> l(lock);
            const auto changed = Clock::now();
            board->setGpi(level);
            if (!arrived.wait_for(l, std::chrono::seconds(5), [&] { return lastStatus == level; })) {
                state.SkipWithError("no callback for an input change");
                break;
            }
            if (counting)
                latencies.push_back(std::chrono::duration<double, std::milli>(lastTime - changed).count());
            counting = true;
            read = lastTime;
        }
        ZTK_GPIO_GpiCallback(nullptr, interval);
    }
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double worst = latencies.back();
    auto& c = state.counters;
    c["interval_ms"] = interval;
    c["callback_ms"] = std::chrono::duration<double, std::milli>(callbackWork).count();
    c["changes"] = static_cast<double>(latencies.size());
    c["median_ms"] = median;
    c["worst_ms"] = worst;
    c["median_per_interval"] = median / interval;
    c["worst_per_interval"] = worst / interval;
    if (workShare == 0) c["within_goal"] = median <= interval / 2.0 + 1 && worst <= interval + 2.0;
}
BENCHMARK(BM_GpiCallbackLatency)
    ->Args({10, 100, 0})
    ->Args({50, 60, 0})
    ->Args({150, 40, 0})
    ->Args({10, 100, 40})
    ->Args({50, 60, 40})
    ->Args({150, 40, 40})
    ->Iterations(1)
    ->UseRealTime()
    ->Apply(bench::spread);

// --seed=N from the command line (taken out of argv), else a fresh one.
std::uint64_t takeSeed(int& argc, char** argv)
{
    std::uint64_t seed = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seed=", 7) == 0)
            seed = std::strtoull(argv[i] + 7, nullptr, 10);
        else
            argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    return seed;
}

}  // namespace

int main(int argc, char** argv)
{
    onboard::reexecOnSimulatedBoard(argv);
    const std::uint64_t seed = takeSeed(argc, argv);
    std::printf("seed %llu (repeat with --seed=%llu)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    rng.seed(seed);
    benchmark::AddCustomContext("seed", std::to_string(seed));
    board.emplace(ztksim::SimBoard().biosId("VXA-2260A").build());
    if (int r = ZTK_DLL_Init(); r != 0) {
        std::fprintf(stderr, "ZTK_DLL_Init: %d\n", r);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZTK_DLL_DeInit();
    return 0;
}

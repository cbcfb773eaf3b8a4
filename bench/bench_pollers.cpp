// bench_pollers.cpp - the event pollers on the simulated board:
//   - latency from an input change to the GPI callback, median and worst
//     over many changes, against the polling interval;
//   - CPU time that the six pollers use per minute while nothing happens.
//
// Runs from the bench target or directly (build/bench/bench_pollers), like
// bench_forwarding (tests/sysapi/onboard.hpp).  The LCD-key and PSU pollers
// need plug-ins the kit does not ship; the program puts the tests' doubles
// of them (build/tests/sysapi/doubles/plugins) on the loader's search path.
// Without them the LCD-key poller cannot be registered and is left out; the
// counter "pollers" says how many ran.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "sysapi/onboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::optional<ztksim::Board> board;

std::mutex lock;
std::condition_variable arrived;
std::uint32_t lastStatus = 0;
Clock::time_point lastTime;

void onGpi(GPI_MSG msg)
{
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> l(lock);
        lastStatus = msg.udwStatus;
        lastTime = now;
    }
    arrived.notify_all();
}

void onIntrusion(INTRUSION_MSG) {}
void onKeys(LCMKEY_MSG) {}

// Input changes at random moments within the polling cycle; each latency is
// from the change to the callback's start.
void BM_GpiCallbackLatency(benchmark::State& state)
{
    const auto interval = static_cast<unsigned short>(state.range(0));
    const int changes = static_cast<int>(state.range(1));
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, interval * 1000 - 1);
    std::vector<double> latencies;
    for (auto _ : state) {
        board->setGpi(0x0F);
        if (ZTK_GPIO_GpiCallback(&onGpi, interval) != 0) {
            state.SkipWithError("GPI callback not registered");
            return;
        }
        std::uint32_t level = 0x0F;
        for (int i = 0; i < changes; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
            level ^= 0x01;
            std::unique_lock<std::mutex> l(lock);
            const auto changed = Clock::now();
            board->setGpi(level);
            if (!arrived.wait_for(l, std::chrono::seconds(5), [&] { return lastStatus == level; })) {
                state.SkipWithError("no callback for an input change");
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(lastTime - changed).count());
        }
        ZTK_GPIO_GpiCallback(nullptr, interval);
    }
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["interval_ms"] = interval;
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["worst_ms"] = latencies.back();
    state.counters["changes"] = static_cast<double>(latencies.size());
}
BENCHMARK(BM_GpiCallbackLatency)
    ->Args({10, 100})
    ->Args({50, 60})
    ->Args({150, 40})
    ->Iterations(1)
    ->UseRealTime();

double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// All pollers registered at one interval, nothing changing, for a few
// seconds: CPU time of the whole process per minute.
void BM_IdlePollersCpu(benchmark::State& state)
{
    const auto interval = static_cast<unsigned short>(state.range(0));
    constexpr double kSeconds = 5;
    int pollers = 0;
    double cpu = 0;
    for (auto _ : state) {
        board->setGpi(0x0F);
        const bool lcm = ZTK_LCM_DeviceOpen() == 0;
        pollers = (ZTK_GPIO_GpiCallback(&onGpi, interval) == 0) +
                  (ZTK_HWM_IntrCallback(&onIntrusion, interval) == 0) +
                  (ZTK_SWR_IntrCallback(&onIntrusion, interval) == 0) +
                  (ZTK_PSU_IntrCallback(&onIntrusion, interval) == 0) +
                  (ZTK_IGN_IntrCallback(&onIntrusion, interval) == 0) +
                  (lcm && ZTK_LCM_KeysCallback(&onKeys, interval) == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the first polls
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        cpu = processCpuSeconds() - before;
        ZTK_GPIO_GpiCallback(nullptr, interval);
        ZTK_HWM_IntrCallback(nullptr, interval);
        ZTK_SWR_IntrCallback(nullptr, interval);
        ZTK_PSU_IntrCallback(nullptr, interval);
        ZTK_IGN_IntrCallback(nullptr, interval);
        if (lcm) {
            ZTK_LCM_KeysCallback(nullptr, interval);
            ZTK_LCM_DeviceClose();
        }
    }
    state.counters["interval_ms"] = interval;
    state.counters["pollers"] = pollers;
    state.counters["cpu_ms_per_min"] = cpu * 1000 * 60 / kSeconds;
    // Each poller polls once per interval.
    state.counters["us_per_poll"] = cpu * 1e6 / (pollers * kSeconds * 1000 / interval);
}
BENCHMARK(BM_IdlePollersCpu)->Arg(150)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    onboard::reexecOnSimulatedBoard(argv, onboard::buildDir() + "/tests/sysapi/doubles/plugins");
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

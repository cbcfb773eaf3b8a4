// bench_overhead.cpp - what the kit's three levels cost above the floor
// their design imposes, and how calls scale from 1 to 8 threads.
//
// The design looks each entry point up afresh on every call: the API
// library asks the board library for _subZTK_<FAMILY>_<Op> and the board
// library asks the plug-in for _brdZTK_<FAMILY>_<Op>, each lookup wrapped in
// a dlerror/dlsym/dlerror triple.  The floor of a call is exactly that: the
// same two lookups on the same two handles, then the plug-in's own work.
// Anything the three-level call takes beyond the floor is the kit's own
// overhead (readiness flags, capability checks, first-use handle slots, the
// result frames).
//
//   Overhead/<call>     api_ns and floor_ns, measured in alternating
//                       batches in one loop, so both see the same machine;
//                       overhead_pct = (api_ns - floor_ns) / floor_ns * 100
//   Scaling/<path>      the same call from 1, 2, 4 and 8 threads at once;
//                       thread_ns is the wall time per call as one thread
//                       sees it, so a flat thread_ns is a flat per-thread
//                       throughput (Time is wall time over the calls of all
//                       threads together)
//
// The simulated driver serialises every driver call on the board's lock,
// so scaling is measured on a
// path that reaches the plug-in but no driver (-4 from the plug-in's own
// parameter check), separately from a path through the simulated driver, and
// next to the bare lookups and to pure computation as references for what
// the loader and the machine allow.
//
// Run on the simulated board with the kit on the loader's path:
//
//     cmake --build build/plain --target bench
//
// or this program alone, with the options the target passes:
//
//     LD_LIBRARY_PATH=build/plain/lib:build/plain/lib/ztksim
//     build/plain/bench/bench_overhead --benchmark_repetitions=5
//         --benchmark_report_aggregates_only=true
//
// (the board is made fresh in a temporary folder; the firmware stand-in is
// linked in, so ZTK_DLL_Init identifies the simulated board).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "bench_util.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

constexpr unsigned short kMaxSlots = 8;  // pl_slots of every row of this board

struct Rig {
    ztksim::Board board = ztksim::SimBoard().build();
    int init = ZTK_DLL_Init();
    // The handles the levels hold, taken from the loader once the first
    // calls have opened them (RTLD_NOLOAD hands out the same handle).
    void* boardLib = nullptr;
    void* hwm = nullptr;
    void* sled = nullptr;
    void* lbp = nullptr;
    bool ready = false;

    Rig()
    {
        float t;
        unsigned char b;
        if (init != ZTK_OK || ZTK_HWM_GetCpuTemp(1, &t) != ZTK_OK || ZTK_SLED_GetSystemLED(&b) != ZTK_OK ||
            ZTK_LBP_TimerStatus(0, 1, &b) != ZTK_OK)
            return;
        boardLib = dlopen("vxa2260.so", RTLD_LAZY | RTLD_NOLOAD);
        hwm = dlopen("vxa2260hwm.so", RTLD_LAZY | RTLD_NOLOAD);
        sled = dlopen("vxa2260sled.so", RTLD_LAZY | RTLD_NOLOAD);
        lbp = dlopen("vxa2260lbp.so", RTLD_LAZY | RTLD_NOLOAD);
        ready = boardLib && hwm && sled && lbp;
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

// One lookup as each level does it; a failed lookup ends the benchmark.
void* lookup(void* handle, const char* symbol)
{
    dlerror();
    void* p = dlsym(handle, symbol);
    if (dlerror() != nullptr) std::abort();
    return p;
}

// The floor of a call: the board library's symbol looked up (and, like the
// API library, not called), then the plug-in's, which is called.
template <class Fn, class... A>
int floorCall(void* plugin, const char* subSymbol, const char* brdSymbol, A... a)
{
    benchmark::DoNotOptimize(lookup(rig().boardLib, subSymbol));
    return reinterpret_cast<Fn>(lookup(plugin, brdSymbol))(a...);
}

float gTemp;
unsigned char gByte;
unsigned short gRpm;

int apiCpuTemp()
{
    return ZTK_HWM_GetCpuTemp(1, &gTemp);
}
int floorCpuTemp()
{
    return floorCall<int (*)(unsigned char, float*)>(
        rig().hwm, "_subZTK_HWM_GetCpuTemp", "_brdZTK_HWM_GetCpuTemp", static_cast<unsigned char>(1), &gTemp);
}

int apiSystemLed()
{
    return ZTK_SLED_GetSystemLED(&gByte);
}
int floorSystemLed()
{
    return floorCall<int (*)(unsigned char*)>(rig().sled, "_subZTK_SLED_GetSystemLED",
                                              "_brdZTK_SLED_GetSystemLED", &gByte);
}

int apiTimerStatus()
{
    return ZTK_LBP_TimerStatus(0, 1, &gByte);
}
int floorTimerStatus()
{
    return floorCall<int (*)(unsigned char, unsigned char, unsigned char*, unsigned short)>(
        rig().lbp, "_subZTK_LBP_TimerStatus", "_brdZTK_LBP_TimerStatus", static_cast<unsigned char>(0),
        static_cast<unsigned char>(1), &gByte, kMaxSlots);
}

// Fan 1 exists, sequence 3 does not: the plug-in answers -4 from its own
// check, so the call passes all three levels and reaches no driver.
constexpr int kNoDriverResult = ZTK_ERR_PARAM;
int apiNoDriver()
{
    return ZTK_HWM_GetFanSpeedEx(1, &gRpm, 3);
}
int floorNoDriver()
{
    return floorCall<int (*)(unsigned char, unsigned short*, unsigned char)>(
        rig().hwm, "_subZTK_HWM_GetFanSpeedEx", "_brdZTK_HWM_GetFanSpeedEx", static_cast<unsigned char>(1),
        &gRpm, static_cast<unsigned char>(3));
}

// The two lookups alone, without any plug-in work.
int lookupsOnly()
{
    benchmark::DoNotOptimize(lookup(rig().boardLib, "_subZTK_HWM_GetFanSpeedEx"));
    benchmark::DoNotOptimize(lookup(rig().hwm, "_brdZTK_HWM_GetFanSpeedEx"));
    return kNoDriverResult;
}

// The loader's error state alone: per thread, no lock.
int dlerrorOnly()
{
    benchmark::DoNotOptimize(dlerror());
    benchmark::DoNotOptimize(dlerror());
    return kNoDriverResult;
}

// Work with no shared state at all: what the machine's cores allow.
int pureCompute()
{
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 200; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    benchmark::DoNotOptimize(x);
    return kNoDriverResult;
}

bool prepared(benchmark::State& state, int (*call)(), int expected)
{
    if (!rig().ready) {
        state.SkipWithError("the kit did not attach to the simulated board");
        return false;
    }
    if (call() != expected) {
        state.SkipWithError("unexpected result code");
        return false;
    }
    return true;
}

// Both calls in interleaved batches (bench_util.hpp), so both see the same
// machine.
void overhead(benchmark::State& state, int (*api)(), int (*floor)(), int expected)
{
    if (!prepared(state, api, expected) || !prepared(state, floor, expected)) return;
    if (!bench::interleave(state, {{"api", api, expected}, {"floor", floor, expected}})) return;
    auto& c = state.counters;
    c["overhead_pct"] = (c["api_ns"] - c["floor_ns"]) / c["floor_ns"] * 100.0;
}

// thread_ns is the wall time of one call as each thread sees it, averaged
// over the threads: the inverse of the per-thread throughput.
void scaling(benchmark::State& state, int (*call)(), int expected)
{
    // Each thread checks its own first result: a setup failure shows in any.
    if (!prepared(state, call, expected)) return;
    std::uint64_t wrong = 0, calls = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        wrong += call() != expected;
        ++calls;
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (wrong) {
        state.SkipWithError("a call changed its result while measured");
        return;
    }
    state.counters["thread_ns"] = benchmark::Counter(ns / double(calls), benchmark::Counter::kAvgThreads);
}

// The no-driver path really reaches no driver: the simulated board counts
// every driver call.
void NoDriverCheck(benchmark::State& state)
{
    if (!prepared(state, apiNoDriver, kNoDriverResult)) return;
    const std::uint64_t before = rig().board.callCount();
    for (auto _ : state) benchmark::DoNotOptimize(apiNoDriver());
    state.counters["driver_calls"] = double(rig().board.callCount() - before);
}

}  // namespace

#define ZTK_OVERHEAD(label, api, floor, expected) \
    BENCHMARK_CAPTURE(overhead, label, api, floor, expected)->Name("Overhead/" #label)->Apply(bench::spread)

ZTK_OVERHEAD(GetCpuTemp, apiCpuTemp, floorCpuTemp, ZTK_OK);
ZTK_OVERHEAD(GetSystemLED, apiSystemLed, floorSystemLed, ZTK_OK);
ZTK_OVERHEAD(TimerStatus, apiTimerStatus, floorTimerStatus, ZTK_OK);
ZTK_OVERHEAD(GetFanSpeedEx_NoDriver, apiNoDriver, floorNoDriver, kNoDriverResult);
BENCHMARK(NoDriverCheck);

#define ZTK_SCALING(label, fn, expected) \
    BENCHMARK_CAPTURE(scaling, label, fn, expected)                   \
        ->Name("Scaling/" #label)                                    \
        ->UseRealTime()                                              \
        ->ThreadRange(1, 8)                                          \
        ->Apply(bench::spread)

ZTK_SCALING(ThreeLevels_NoDriver, apiNoDriver, kNoDriverResult);
ZTK_SCALING(Floor_NoDriver, floorNoDriver, kNoDriverResult);
ZTK_SCALING(Lookups_Only, lookupsOnly, kNoDriverResult);
ZTK_SCALING(ThreeLevels_SimDriver_GetCpuTemp, apiCpuTemp, ZTK_OK);
ZTK_SCALING(Floor_SimDriver_GetCpuTemp, floorCpuTemp, ZTK_OK);
ZTK_SCALING(Reference_DlerrorOnly, dlerrorOnly, kNoDriverResult);
ZTK_SCALING(Reference_PureCompute, pureCompute, kNoDriverResult);

BENCHMARK_MAIN();

// bench_forwarding.cpp - what the two dispatch levels cost: ZTK_HWM_GetCpuTemp
// through the API library, the board library and the plug-in, against a
// direct call of the plug-in's entry point and of the driver function, on the
// simulated board, single-threaded and with 8 threads.
//
// Runs from the bench target or directly (build/bench/bench_forwarding): the
// program makes sure it runs with the firmware stand-in and the build tree's
// libraries on the loader's search path (tests/sysapi/onboard.hpp), then
// makes a fresh simulated board of its own.
//
// The counter allocs/call counts calls of malloc, calloc and realloc on the
// measuring thread per call, so what each level adds shows as a difference.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "iolib.h"
#include "sysapi/onboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

// --- allocation counter ------------------------------------------------------------
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
thread_local std::uint64_t tlAllocs = 0;
}

extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t n)
{
    ++tlAllocs;
    return __libc_malloc(n);
}
extern "C" __attribute__((visibility("default"))) void* calloc(std::size_t n, std::size_t size)
{
    ++tlAllocs;
    return __libc_calloc(n, size);
}
extern "C" __attribute__((visibility("default"))) void* realloc(void* p, std::size_t n)
{
    ++tlAllocs;
    return __libc_realloc(p, n);
}

namespace {

using PluginTemp = int (*)(unsigned char, float*);
using DriverSensor = int (*)(int, char*);
PluginTemp pluginGetCpuTemp;
DriverSensor driverSensor;

template <class Call>
void measure(benchmark::State& state, Call call)
{
    const std::uint64_t before = tlAllocs;
    for (auto _ : state) benchmark::DoNotOptimize(call());
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(tlAllocs - before), benchmark::Counter::kAvgIterations);
}

void BM_Api_GetCpuTemp(benchmark::State& state)
{
    float t;
    measure(state, [&] { return ZTK_HWM_GetCpuTemp(1, &t); });
}

void BM_Plugin_GetCpuTemp(benchmark::State& state)
{
    float t;
    measure(state, [&] { return pluginGetCpuTemp(1, &t); });
}

void BM_Driver_HwmSensor(benchmark::State& state)
{
    char text[ZTKIO_TEXT_SIZE];
    measure(state, [&] { return driverSensor(HWMID_TEMP_CPU1, text); });
}

BENCHMARK(BM_Api_GetCpuTemp)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(BM_Plugin_GetCpuTemp)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(BM_Driver_HwmSensor)->UseRealTime()->Threads(1)->Threads(8);

template <class Fn>
Fn resolve(const char* lib, const char* sym)
{
    void* h = dlopen(lib, RTLD_LAZY);
    void* p = h ? dlsym(h, sym) : nullptr;
    if (!p) {
        std::fprintf(stderr, "%s: %s not found\n", lib, sym);
        std::exit(1);
    }
    return reinterpret_cast<Fn>(p);
}

}  // namespace

int main(int argc, char** argv)
{
    onboard::reexecOnSimulatedBoard(argv);
    ztksim::Board board = ztksim::SimBoard().biosId("VXA-2260A").build();
    board.setSensor(HWMID_TEMP_CPU1, "45250");
    if (int r = ZTK_DLL_Init(); r != 0) {
        std::fprintf(stderr, "ZTK_DLL_Init: %d\n", r);
        return 1;
    }
    pluginGetCpuTemp = resolve<PluginTemp>("vxa2260hwm.so", "_brdZTK_HWM_GetCpuTemp");
    driverSensor = resolve<DriverSensor>("libztkio.so", "_ztkio_hwm_sensor");
    // All three reach the same reading, or the comparison means nothing.
    float api = 0, plugin = 0;
    char text[ZTKIO_TEXT_SIZE] = {};
    if (ZTK_HWM_GetCpuTemp(1, &api) != 0 || pluginGetCpuTemp(1, &plugin) != 0 ||
        driverSensor(HWMID_TEMP_CPU1, text) != 0 || api != 45.25f || plugin != 45.25f) {
        std::fprintf(stderr, "the three levels disagree: %g %g \"%s\"\n", api, plugin, text);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZTK_DLL_DeInit();
    return 0;
}

// bench_forwarding.cpp - ZTK_HWM_GetCpuTemp level by level down to the
// simulated driver, and the simulated driver against a stat() of its own
// state file, all timed in interleaved batches in one loop (bench_util.hpp):
//
//   api_ns      ZTK_HWM_GetCpuTemp through the API, board library and plug-in
//   plugin_ns   the plug-in's _brdZTK_HWM_GetCpuTemp called directly
//   driver_ns   the simulated _ztkio_hwm_sensor it calls
//   sled_ns     the simulated _ztkio_get_sled, the driver's cheapest call
//   stat_ns     stat() of the board's state file, the reference: one system
//               call that touches nothing but the file's inode
//
// The ratios are taken within each repetition, so they compare paths that
// ran on the same machine at the same moment.  sled_per_stat is the
// simulated driver's own cost in system calls' worth; the driver maps the
// board once and makes no system call per call, so it stays well below 1.
//
// Runs from the bench target or directly (build/bench/bench_forwarding): the
// program makes sure it runs with the firmware stand-in and the build tree's
// libraries on the loader's search path (tests/sysapi/onboard.hpp), then
// makes a fresh simulated board of its own.
//
// BM_Allocations counts calls of malloc, calloc and realloc per call of each
// path, on the measuring thread: what each level adds shows as a difference.
// (Thread scaling of these paths is bench_overhead's.)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.hpp"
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
using DriverSled = int (*)(int*);
PluginTemp pluginGetCpuTemp;
DriverSensor driverSensor;
DriverSled driverGetSled;
std::string statePath;

float gTemp;
char gText[ZTKIO_TEXT_SIZE];
int gMode;

int api()
{
    return ZTK_HWM_GetCpuTemp(1, &gTemp);
}
int plugin()
{
    return pluginGetCpuTemp(1, &gTemp);
}
int driver()
{
    return driverSensor(HWMID_TEMP_CPU1, gText);
}
int sled()
{
    return driverGetSled(&gMode);
}
int statFile()
{
    struct stat sb;
    return stat(statePath.c_str(), &sb);
}

const std::vector<bench::Path>& paths()
{
    static const std::vector<bench::Path> p = {
        {"api", api, 0}, {"plugin", plugin, 0}, {"driver", driver, 0}, {"sled", sled, 0}, {"stat", statFile, 0},
    };
    return p;
}

void BM_Levels(benchmark::State& state)
{
    if (!bench::interleave(state, paths())) return;
    auto& c = state.counters;
    c["api_per_plugin"] = c["api_ns"] / c["plugin_ns"];
    c["plugin_per_driver"] = c["plugin_ns"] / c["driver_ns"];
    c["sled_per_stat"] = c["sled_ns"] / c["stat_ns"];
}
BENCHMARK(BM_Levels)->Apply(bench::spread);

void BM_Allocations(benchmark::State& state)
{
    constexpr int kCalls = 1000;
    for (auto _ : state) {
        for (const bench::Path& p : paths()) {
            const std::uint64_t before = tlAllocs;
            for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(p.call());
            state.counters[p.name + "_allocs"] = static_cast<double>(tlAllocs - before) / kCalls;
        }
    }
}
BENCHMARK(BM_Allocations)->Iterations(1);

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
    statePath = board.path();
    if (int r = ZTK_DLL_Init(); r != 0) {
        std::fprintf(stderr, "ZTK_DLL_Init: %d\n", r);
        return 1;
    }
    pluginGetCpuTemp = resolve<PluginTemp>("vxa2260hwm.so", "_brdZTK_HWM_GetCpuTemp");
    driverSensor = resolve<DriverSensor>("libztkio.so", "_ztkio_hwm_sensor");
    driverGetSled = resolve<DriverSled>("libztkio.so", "_ztkio_get_sled");
    // All three levels reach the same reading, or the comparison means nothing.
    float apiTemp = 0, pluginTemp = 0;
    char text[ZTKIO_TEXT_SIZE] = {};
    if (ZTK_HWM_GetCpuTemp(1, &apiTemp) != 0 || pluginGetCpuTemp(1, &pluginTemp) != 0 ||
        driverSensor(HWMID_TEMP_CPU1, text) != 0 || apiTemp != 45.25f || pluginTemp != 45.25f) {
        std::fprintf(stderr, "the three levels disagree: %g %g \"%s\"\n", apiTemp, pluginTemp, text);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZTK_DLL_DeInit();
    return 0;
}

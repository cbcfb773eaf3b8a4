// bench_lbp.cpp - LAN-bypass plug-in on the simulated bus: bus transfers
// (multiplexer switches included) and time per operation.  The plug-in is
// opened by name, so run it with the kit and the simulated driver libraries
// on the loader's path:
//
//     LD_LIBRARY_PATH=build/lib:build/lib/ztksim build/bench/bench_lbp
//
// The "transfers" counter is the number of bus transfers per operation.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_util.hpp"
#include "lbp/lbp_plugin.hpp"
#include "ztksim/board.hpp"

namespace {

constexpr unsigned short kMaxSlots = 8;
constexpr unsigned char kCard = 3;
constexpr unsigned char kEmpty = 5;

struct Rig {
    ztksim::Board board = ztksim::SimBoard().card(kCard).build();
    lbptest::Plugin lbp;
};

Rig& rig()
{
    static Rig r;
    return r;
}

// Times `op`, which must give `expected`, and counts its bus transfers.
template <typename Op>
void measure(benchmark::State& state, Op op, int expected = 0)
{
    Rig& r = rig();
    if (op(r.lbp) != expected) {
        state.SkipWithError("unexpected result code");
        return;
    }
    const uint64_t before = r.board.transferCount();
    for (auto _ : state) benchmark::DoNotOptimize(op(r.lbp));
    state.counters["transfers"] =
        benchmark::Counter(double(r.board.transferCount() - before), benchmark::Counter::kAvgIterations);
}

// The card's slot, the mainboard's (0) and a slot without a card.
void DeviceInfo(benchmark::State& s, unsigned char slot, int expected)
{
    measure(
        s,
        [slot](const lbptest::Plugin& l) {
            LBPDEV_INFO d;
            return l.DeviceInfo(slot, &d, kMaxSlots);
        },
        expected);
}

void QueryDevices(benchmark::State& s)
{
    measure(s, [](const lbptest::Plugin& l) {
        unsigned short mask;
        return l.QueryDevices(&mask, kMaxSlots);
    });
}

void GetPairsStatus(benchmark::State& s)
{
    measure(s, [](const lbptest::Plugin& l) {
        PAIRS_STATUS p;
        return l.GetPairsStatus(kCard, &p, kMaxSlots);
    });
}

void SetPairBypass(benchmark::State& s)
{
    measure(s, [](const lbptest::Plugin& l) { return l.SetPairBypass(kCard, 1, 1, kMaxSlots); });
}

void TimerConfigBypass(benchmark::State& s)
{
    measure(s, [](const lbptest::Plugin& l) { return l.TimerConfig(kCard, {1, 30, 1, 0x01}, kMaxSlots); });
}

void TimerTick(benchmark::State& s)
{
    // A running timer (state 1), so that every tick is accepted and reloads it.
    Rig& r = rig();
    r.lbp.TimerConfig(kCard, {1, 255, 1, 0x01}, kMaxSlots);
    r.lbp.TimerStart(kCard, 1, kMaxSlots);
    measure(s, [](const lbptest::Plugin& l) { return l.TimerTick(kCard, 1, kMaxSlots); });
}

}  // namespace

BENCHMARK_CAPTURE(DeviceInfo, Card, kCard, 0)->Apply(bench::spread);
BENCHMARK_CAPTURE(DeviceInfo, Mainboard, 0, 0)->Apply(bench::spread);
BENCHMARK_CAPTURE(DeviceInfo, EmptySlot, kEmpty, -1)->Apply(bench::spread);
BENCHMARK(QueryDevices)->Apply(bench::spread);
BENCHMARK(GetPairsStatus)->Apply(bench::spread);
BENCHMARK(SetPairBypass)->Apply(bench::spread);
BENCHMARK(TimerConfigBypass)->Apply(bench::spread);
BENCHMARK(TimerTick)->Apply(bench::spread);

BENCHMARK_MAIN();

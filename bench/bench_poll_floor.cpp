// bench_poll_floor.cpp - what six threads cost that do nothing but wait,
// for the figures of the idle pollers (bench_pollers, BM_IdlePollersCpu).
//
// A poller sleeps its interval in a timed condition wait between reads.
// Six threads doing only that wait, at the same interval, show what the
// operating system charges for the wake-ups alone on this machine; the
// pollers' own reads are what they use beyond it.  Same measure as the
// pollers' benchmark: CPU time of the whole process per minute of wall time.
//
//     cmake --build build/plain --target bench
// or  build/plain/bench/bench_poll_floor --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 6;  // one per event source
constexpr double kSeconds = 5;

double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Waiter {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
};

// Waits `ms` at a time on a condition nobody signals, until told to stop.
void waitLoop(Waiter& w, long ms, const std::atomic<bool>& stop, std::atomic<long>& wakes)
{
    while (!stop.load()) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += (ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        pthread_mutex_lock(&w.mutex);
        pthread_cond_clockwait(&w.wake, &w.mutex, CLOCK_MONOTONIC, &deadline);
        pthread_mutex_unlock(&w.mutex);
        ++wakes;
    }
}

void BM_IdleTimedWaitsCpu(benchmark::State& state)
{
    const long ms = state.range(0);
    double cpu = 0;
    long counted = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> wakes{0};
        std::vector<Waiter> waiters(kThreads);
        std::vector<std::thread> threads;
        for (Waiter& w : waiters)
            threads.emplace_back(waitLoop, std::ref(w), ms, std::cref(stop), std::ref(wakes));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double before = processCpuSeconds();
        const long wakesBefore = wakes.load();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        cpu = processCpuSeconds() - before;
        counted = wakes.load() - wakesBefore;
        stop.store(true);
        for (std::thread& t : threads) t.join();
    }
    state.counters["interval_ms"] = static_cast<double>(ms);
    state.counters["threads"] = kThreads;
    state.counters["cpu_ms_per_min"] = cpu * 1000 * 60 / kSeconds;
    state.counters["us_per_wake"] = counted ? cpu * 1e6 / static_cast<double>(counted) : 0;
}
BENCHMARK(BM_IdleTimedWaitsCpu)->Arg(150)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// gpio_write.cpp - what a GPIO output write costs on the kit as a user runs
// it, and how its shared record's lock behaves between processes.  Built
// against an installed kit like any application (bench/gpio_write.sh does
// it all: install, build, run under `ztksim run`).
//
// 1. Calls: ZTK_GPIO_GpoPinWrite beside ZTK_SLED_SetSystemLED (a register
//    write through the same three levels) and a bare stat() of the output
//    record's file (what this machine makes of the one system call of a
//    write), in interleaved batches whose order is shuffled from the seed;
//    the ratios are taken within each repetition.
// 2. Processes: 1, 4 and 16 processes (each started before it initialises
//    the kit) write their own pin --writes times at once; every write is
//    timed.  Reported: each count's median, p99 and worst write, and the
//    16 processes' p99 over the 1 process's median.
// 3. Hand-off: a process holds the output record's lock (through the kit's
//    own lock header) while another waits in ZTK_GPIO_GpoPinWrite or in the
//    lock itself; the holder notes the time just before it lets go, the
//    waiter when it has the lock (or when its write returns).
//
//     gpio_write [--reps N] [--seed N] [--writes N] [--batch N]
//
// Every figure is min / median / max over the repetitions.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gporecord.h"
#include "sharedrecord.h"
#include "spread.hpp"
#include "ztkinc.h"

namespace {

int64_t nowNs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void print(const char* what, const std::vector<double>& v, const char* unit)
{
    printRow(what, v, unit, 44);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Options {
    int reps = 7;
    unsigned seed = std::random_device{}();
    int writes = 2000;
    int batch = 20000;
};

// ---------------------------------------------------------------------------
// 1. Calls side by side
// ---------------------------------------------------------------------------

void calls(const Options& o, std::mt19937& rng, const char* statPath)
{
    unsigned char level = 0;
    unsigned char led = 0;
    struct stat st;
    const std::vector<std::pair<const char*, std::function<int()>>> ways = {
        {"ZTK_GPIO_GpoPinWrite", [&] { return ZTK_GPIO_GpoPinWrite(0, 1, level ^= 1); }},
        {"ZTK_SLED_SetSystemLED", [&] { return ZTK_SLED_SetSystemLED(led = (led + 1) % 3); }},
        {"stat()", [&] { return stat(statPath, &st); }},
    };
    std::vector<std::vector<double>> ns(ways.size());
    std::vector<double> gpioOverLed, gpioOverStat, ledOverStat;
    for (int rep = 0; rep < o.reps; ++rep) {
        std::vector<size_t> order(ways.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<double> per(ways.size());
        for (size_t i : order) {
            const int64_t t0 = nowNs();
            for (int n = 0; n < o.batch; ++n) {
                if (ways[i].second() != 0) {
                    std::printf("%s failed\n", ways[i].first);
                    std::exit(1);
                }
            }
            per[i] = double(nowNs() - t0) / o.batch;
            ns[i].push_back(per[i]);
        }
        gpioOverLed.push_back(per[0] / per[1]);
        gpioOverStat.push_back(per[0] / per[2]);
        ledOverStat.push_back(per[1] / per[2]);
    }
    std::printf("calls, %d per batch (ns per call; min median max)\n", o.batch);
    for (size_t i = 0; i < ways.size(); ++i) print(ways[i].first, ns[i], "ns");
    print("GpoPinWrite / SetSystemLED", gpioOverLed, "");
    print("GpoPinWrite / stat()", gpioOverStat, "");
    print("SetSystemLED / stat()", ledOverStat, "");
}

// ---------------------------------------------------------------------------
// 2. Processes writing at once
// ---------------------------------------------------------------------------

// Each of `procs` processes initialises the kit, waits for the start, then
// times `writes` writes of its own pin into `out` (microseconds).
bool writers(int procs, int writes, float* out)
{
    auto* go = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (go) std::atomic<int>(0);
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Counted in either case, so that a child that cannot start
            // does not leave the others and the parent waiting for it.
            const bool started = ZTK_DLL_Init() == ZTK_OK;
            go->fetch_add(1);
            if (!started) _exit(1);
            while (go->load() < procs + 1) sched_yield();
            const unsigned char pin = static_cast<unsigned char>(p % 4 + 1);
            for (int i = 0; i < writes; ++i) {
                const int64_t t0 = nowNs();
                if (ZTK_GPIO_GpoPinWrite(0, pin, static_cast<unsigned char>(i & 1)) != ZTK_OK) _exit(2);
                out[size_t(p) * writes + i] = float(nowNs() - t0) / 1000.0f;
            }
            ZTK_DLL_DeInit();
            _exit(0);
        }
        pids.push_back(pid);
    }
    while (go->load() < procs) sched_yield();
    go->store(procs + 1);
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    munmap(go, sizeof *go);
    return ok;
}

void processes(const Options& o)
{
    constexpr std::array<int, 3> kCounts = {1, 4, 16};
    float* out = static_cast<float*>(mmap(nullptr, sizeof(float) * 16 * o.writes, PROT_READ | PROT_WRITE,
                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::vector<std::vector<double>> median(kCounts.size()), p99(kCounts.size()), worst(kCounts.size());
    std::vector<double> ratio;
    for (int rep = 0; rep < o.reps; ++rep) {
        double oneMedian = 0;
        for (size_t c = 0; c < kCounts.size(); ++c) {
            if (!writers(kCounts[c], o.writes, out)) {
                std::printf("a writer failed\n");
                std::exit(1);
            }
            std::vector<double> us(out, out + size_t(kCounts[c]) * o.writes);
            median[c].push_back(percentile(us, 0.5));
            p99[c].push_back(percentile(us, 0.99));
            worst[c].push_back(*std::max_element(us.begin(), us.end()));
            if (c == 0) oneMedian = median[c].back();
            if (kCounts[c] == 16) ratio.push_back(p99[c].back() / oneMedian);
        }
    }
    std::printf("processes writing their own pin, %d writes each (us per write)\n", o.writes);
    for (size_t c = 0; c < kCounts.size(); ++c) {
        const std::string n = std::to_string(kCounts[c]) + (kCounts[c] == 1 ? " process" : " processes");
        print((n + ": median").c_str(), median[c], "us");
        print((n + ": p99").c_str(), p99[c], "us");
        print((n + ": worst").c_str(), worst[c], "us");
    }
    print("16 processes' p99 / 1 process's median", ratio, "");
    munmap(out, sizeof(float) * 16 * o.writes);
}

// ---------------------------------------------------------------------------
// 3. Hand-off of the lock
// ---------------------------------------------------------------------------

// The output record's lock as the plug-in takes it, without its driving.
struct Record : ztkplugin::GpoRecordFile {
    static bool start(int, Body&) noexcept { return true; }
    static bool settle(Body&, bool) noexcept { return true; }
};
using Hold = ztkplugin::SharedRecord<Record>::Hold;

struct Handoff {
    std::atomic<int> phase;
    std::atomic<int64_t> released;
    std::atomic<int64_t> acquired;
};

// One hand-off: the waiter (a child, its first write through the API
// already made) blocks in the lock (or in a pin write through the API), the
// holder lets go; microseconds from the release to the waiter's having the
// lock (or its write's return).
double handoff(Handoff* h, bool throughApi)
{
    h->phase = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ready =
            !throughApi || (ZTK_DLL_Init() == ZTK_OK && ZTK_GPIO_GpoPinWrite(0, 2, 0) == ZTK_OK);
        // A waiter that cannot start says so, rather than leave the holder
        // waiting for it.
        h->phase = ready ? 1 : 3;
        if (!ready) _exit(1);
        while (h->phase.load() != 2) sched_yield();
        if (throughApi) {
            if (ZTK_GPIO_GpoPinWrite(0, 2, 1) != ZTK_OK) _exit(2);
            h->acquired = nowNs();
        } else {
            Hold mine;
            h->acquired = nowNs();
            if (!mine.body()) _exit(2);
        }
        _exit(0);
    }
    while (h->phase.load() == 0) sched_yield();
    if (h->phase.load() == 3) {
        waitpid(pid, nullptr, 0);
        std::printf("the waiter could not start\n");
        std::exit(1);
    }
    Hold* held = new Hold;
    if (!held->body()) {
        std::printf("cannot hold the record\n");
        std::exit(1);
    }
    h->phase = 2;
    // Long enough for the waiter to be asleep in the kernel.
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    h->released = nowNs();
    delete held;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("the waiter failed\n");
        std::exit(1);
    }
    return double(h->acquired - h->released) / 1000.0;
}

void handoffs(const Options& o)
{
    auto* h = static_cast<Handoff*>(
        mmap(nullptr, sizeof(Handoff), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (h) Handoff{};
    constexpr int kPerRep = 21;
    std::vector<double> lockMedian, lockWorst, apiMedian, apiWorst;
    for (int rep = 0; rep < o.reps; ++rep) {
        std::vector<double> lock, api;
        for (int i = 0; i < kPerRep; ++i) {
            lock.push_back(handoff(h, false));
            api.push_back(handoff(h, true));
        }
        lockMedian.push_back(percentile(lock, 0.5));
        lockWorst.push_back(*std::max_element(lock.begin(), lock.end()));
        apiMedian.push_back(percentile(api, 0.5));
        apiWorst.push_back(*std::max_element(api.begin(), api.end()));
    }
    std::printf("hand-off from the release to the waiter, %d per repetition (us)\n", kPerRep);
    print("to the lock: median", lockMedian, "us");
    print("to the lock: worst", lockWorst, "us");
    print("to the end of a waiting GpoPinWrite: median", apiMedian, "us");
    print("to the end of a waiting GpoPinWrite: worst", apiWorst, "us");
    munmap(h, sizeof *h);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const long v = std::strtol(argv[i + 1], nullptr, 10);
        if (a == "--reps")
            o.reps = int(std::max(5L, v));
        else if (a == "--seed")
            o.seed = unsigned(v);
        else if (a == "--writes")
            o.writes = int(std::max(100L, v));
        else if (a == "--batch")
            o.batch = int(std::max(1000L, v));
        else {
            std::fprintf(stderr, "usage: %s [--reps N] [--seed N] [--writes N] [--batch N]\n", argv[0]);
            return 2;
        }
    }
    std::printf("seed %u, %d repetitions; columns: min median max\n", o.seed, o.reps);
    std::mt19937 rng(o.seed);

    processes(o);
    handoffs(o);
    if (ZTK_DLL_Init() != ZTK_OK) {
        std::printf("ZTK_DLL_Init failed\n");
        return 1;
    }
    // The record's own file on the simulated board, as the plug-in checks it.
    const char* state = std::getenv("ZTKSIM_STATE");
    const std::string record =
        std::string(state ? state : "") + ".run/ztk/" + ztkplugin::GpoRecordFile::kName;
    calls(o, rng, record.c_str());
    ZTK_DLL_DeInit();
    return 0;
}

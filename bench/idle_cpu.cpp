// idle_cpu.cpp - CPU time of the kit's event pollers while nothing happens,
// side by side with what the same threads cost without the kit's poller
// loop.  Built against an installed kit like any application
// (bench/idle_cpu.sh does it all: install, build, run under `ztksim run`).
//
// Four ways of watching the same sources at the same interval, each for
// --seconds, in an order shuffled from a fresh seed in every repetition:
//   pollers   the kit's pollers: every callback registration that succeeds
//             on this install (a source whose registration fails is left
//             out of all four);
//   reads     one plain thread per source in the same timed wait, making the
//             poller's read call through the API, without the kit's loop;
//   lookups   the same plain threads making only the lookups by name that
//             every read makes by design (board library, then plug-in; the
//             failing one where the board has no such family), no driver:
//             the floor that the design sets under a poll;
//   waits     one plain thread per source that only waits.
// CPU time is the whole process's (CLOCK_PROCESS_CPUTIME_ID) per minute of
// wall time and per wake-up; the ratios are taken within each repetition.
// Then the CPU time of each source's read call alone, every source in turn
// in interleaved batches on one thread: what each poll costs before any
// wake-up.  With --each the four ways are also compared for every source
// alone.
//
//     idle_cpu [--interval MS] [--seconds S] [--reps N] [--seed N] [--each]
//              [--only pollers|reads|lookups|waits] [--source NAME]
//
// --only runs one way once, for a profiler (strace -c, perf), and --source
// keeps one source (gpi, case, reset, psu, ignition, lcdkeys).
//
//     idle_cpu --lcm-open S
//
// opens the LCD module and nothing else, and prints this process's CPU
// time over S seconds of doing nothing: on the simulated board the first
// process that opens the module serves its terminal, so this is what
// having the module open costs there (bench/idle_cpu_lcm.sh compares two
// installs with it).
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "monotonic.h"
#include "spread.hpp"
#include "ztkinc.h"

namespace {

void onGpi(GPI_MSG) {}
void onIntrusion(INTRUSION_MSG) {}

// One event source: its registration, the read its poller makes, and the
// lookups by name that read makes on its way down: the board library's
// entry point, then (when the board has the family) the plug-in's, `calls`
// times per poll.
struct Source {
    const char* name;
    int (*registerIt)(unsigned short ms);
    int (*unregisterIt)(unsigned short ms);
    void (*read)();
    const char* boardEntry;
    const char* plugin;  // null: the board library has no such family
    const char* pluginEntry;
    int calls;
};

unsigned int gGpi;
unsigned char gByte;
unsigned short gWord;

const Source kSources[] = {
    {"gpi", [](unsigned short ms) { return ZTK_GPIO_GpiCallback(onGpi, ms); },
     [](unsigned short ms) { return ZTK_GPIO_GpiCallback(nullptr, ms); }, [] { ZTK_GPIO_GpiRead(0, &gGpi); },
     "_subZTK_GPIO_GpiRead", "vxa2260gpio.so", "_brdZTK_GPIO_GpiRead", 1},
    {"case", [](unsigned short ms) { return ZTK_HWM_IntrCallback(onIntrusion, ms); },
     [](unsigned short ms) { return ZTK_HWM_IntrCallback(nullptr, ms); }, [] { ZTK_HWM_CaseOpenStatus(&gByte); },
     "_subZTK_HWM_CaseOpenStatus", "vxa2260hwm.so", "_brdZTK_HWM_CaseOpenStatus", 1},
    {"reset", [](unsigned short ms) { return ZTK_SWR_IntrCallback(onIntrusion, ms); },
     [](unsigned short ms) { return ZTK_SWR_IntrCallback(nullptr, ms); }, [] { ZTK_SWR_GetStatus(&gByte); },
     "_subZTK_SWR_GetStatus", "vxa2260swr.so", "_brdZTK_SWR_GetStatus", 1},
    {"psu", [](unsigned short ms) { return ZTK_PSU_IntrCallback(onIntrusion, ms); },
     [](unsigned short ms) { return ZTK_PSU_IntrCallback(nullptr, ms); },
     [] {
         ZTK_PSU_Status(1, &gWord);
         ZTK_PSU_Status(2, &gWord);
     },
     "_subZTK_PSU_Status", "vxa2260psu.so", "_brdZTK_PSU_Status", 2},
    {"ignition", [](unsigned short ms) { return ZTK_IGN_IntrCallback(onIntrusion, ms); },
     [](unsigned short ms) { return ZTK_IGN_IntrCallback(nullptr, ms); }, [] { ZTK_IGN_GetKeyOnStat(&gByte); },
     "_subZTK_IGN_GetKeyOnStat", nullptr, nullptr, 1},
    {"lcdkeys",
     [](unsigned short ms) {
         return ZTK_LCM_DeviceOpen() == 0 ? ZTK_LCM_KeysCallback([](LCMKEY_MSG) {}, ms) : -1;
     },
     [](unsigned short ms) {
         const int r = ZTK_LCM_KeysCallback(nullptr, ms);
         ZTK_LCM_DeviceClose();
         return r;
     },
     [] { ZTK_LCM_KeysStatus(&gByte); },
     "_subZTK_LCM_KeysStatus", "vxa2260lcm.so", "_brdZTK_LCM_KeysStatus", 1},
};

// The libraries as the kit holds them after the first reads: the same
// handles the reads look their entry points up in.
void* gBoardLibrary;

// One lookup as the kit's frames make it: clear the loader's error, look
// up, ask for the error.
void lookUp(void* handle, const char* name)
{
    dlerror();
    static_cast<void>(dlsym(handle, name));
    static_cast<void>(dlerror());
}

// What a source's poll costs by design before any work: its lookups.
struct Lookups {
    const Source* source;
    void* plugin;  // null: only the board library's (failing) lookup
    void run() const
    {
        for (int n = 0; n < source->calls; ++n) {
            lookUp(gBoardLibrary, source->boardEntry);
            if (plugin) lookUp(plugin, source->pluginEntry);
        }
    }
};

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleepSeconds(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// A plain thread in the poller's own timed wait: a condition wait on the
// monotonic clock that nobody signals, `ms` at a time.
class Waiter {
  public:
    Waiter(long ms, void (*read)(), const Lookups* lookups = nullptr)
        : ms_(ms), read_(read), lookups_(lookups), thread_([this] { loop(); })
    {
    }
    ~Waiter()
    {
        stop_ = true;
        pthread_mutex_lock(&mutex_);
        pthread_cond_signal(&wake_);
        pthread_mutex_unlock(&mutex_);
        thread_.join();
    }
    long wakes() const { return wakes_.load(); }

  private:
    void loop()
    {
        while (!stop_) {
            if (read_) read_();
            if (lookups_) lookups_->run();
            const timespec deadline = ztkclock::deadlineAfter(ms_);
            pthread_mutex_lock(&mutex_);
            if (!stop_) pthread_cond_clockwait(&wake_, &mutex_, CLOCK_MONOTONIC, &deadline);
            pthread_mutex_unlock(&mutex_);
            ++wakes_;
        }
    }
    long ms_;
    void (*read_)();
    const Lookups* lookups_;
    std::atomic<bool> stop_{false};
    std::atomic<long> wakes_{0};
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
    std::thread thread_;
};

enum Way { Pollers, Reads, Floor, Waits, WayCount };
const char* const kWayNames[WayCount] = {"pollers", "reads", "lookups", "waits"};

std::vector<Lookups> gLookups;  // one per source, in the order of kSources

const Lookups* lookupsOf(const Source* s)
{
    for (const Lookups& l : gLookups)
        if (l.source == s) return &l;
    return nullptr;
}

// CPU seconds of `seconds` of watching `sources` the given way; wake-ups
// are counted for the plain threads and taken as one per interval for the
// pollers.
double watch(Way way, const std::vector<const Source*>& sources, unsigned short ms, double seconds)
{
    std::vector<std::unique_ptr<Waiter>> threads;
    if (way == Pollers) {
        for (const Source* s : sources)
            if (s->registerIt(ms) != 0) std::fprintf(stderr, "%s: registration failed\n", s->name);
    } else {
        for (const Source* s : sources)
            threads.push_back(
                std::make_unique<Waiter>(ms, way == Reads ? s->read : nullptr, way == Floor ? lookupsOf(s) : nullptr));
    }
    sleepSeconds(0.3);  // past the start-up and the first polls
    const double before = cpuSeconds();
    sleepSeconds(seconds);
    const double cpu = cpuSeconds() - before;
    if (way == Pollers)
        for (const Source* s : sources) s->unregisterIt(ms);
    threads.clear();
    return cpu;
}

// Repetitions of all three ways over `sources`, each repetition in its own
// shuffled order; prints min / median / max of every figure.
void compare(const char* title, const std::vector<const Source*>& sources, unsigned short ms, double seconds,
             int reps, std::mt19937_64& rng)
{
    std::vector<double> cpu[WayCount];
    std::vector<double> perPollers, perReads, floorPerWaits, pollersPerFloor;
    std::vector<Way> order = {Pollers, Reads, Floor, Waits};
    for (int r = 0; r < reps; ++r) {
        std::shuffle(order.begin(), order.end(), rng);
        double got[WayCount];
        for (Way w : order) got[w] = watch(w, sources, ms, seconds);
        for (int w = 0; w < WayCount; ++w) cpu[w].push_back(got[w]);
        perPollers.push_back(got[Pollers] / got[Waits]);
        perReads.push_back(got[Pollers] / got[Reads]);
        floorPerWaits.push_back(got[Floor] / got[Waits]);
        pollersPerFloor.push_back(got[Pollers] / got[Floor]);
    }
    const double wakes = static_cast<double>(sources.size()) * seconds * 1000.0 / ms;
    std::printf("%s: %zu source(s), %u ms, %g s each, %d repetitions   min / median / max\n", title,
                sources.size(), ms, seconds, reps);
    for (int w = 0; w < WayCount; ++w) {
        std::vector<double> perMin, perWake;
        for (double c : cpu[w]) {
            perMin.push_back(c * 1000.0 * 60.0 / seconds);
            perWake.push_back(c * 1e6 / wakes);
        }
        printRow((std::string(kWayNames[w]) + " CPU per minute").c_str(), perMin, "ms");
        printRow((std::string(kWayNames[w]) + " CPU per wake-up").c_str(), perWake, "us");
    }
    printRow("pollers / reads", perReads, "");
    printRow("pollers / waits", perPollers, "");
    printRow("lookups / waits", floorPerWaits, "");
    printRow("pollers / lookups", pollersPerFloor, "");
    std::fflush(stdout);
}

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time of one read call per source, in batches of 50 calls of each
// source in turn, the first source of a round rotating; min / median / max
// over `reps` rounds of `rounds` batches each.
void readCosts(const std::vector<const Source*>& sources, int reps)
{
    constexpr int kBatch = 50;
    constexpr int kRounds = 20;
    std::vector<std::vector<double>> us(sources.size());
    for (int r = 0; r < reps; ++r) {
        std::vector<double> total(sources.size());
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t k = 0; k < sources.size(); ++k) {
                const std::size_t i = (round + k) % sources.size();
                const double start = threadCpuSeconds();
                for (int n = 0; n < kBatch; ++n) sources[i]->read();
                total[i] += threadCpuSeconds() - start;
            }
        }
        for (std::size_t i = 0; i < sources.size(); ++i) us[i].push_back(total[i] * 1e6 / (kRounds * kBatch));
    }
    std::printf("read call alone, CPU per poll, %d repetitions   min / median / max\n", reps);
    for (std::size_t i = 0; i < sources.size(); ++i) printRow(sources[i]->name, us[i], "us");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned short ms = 150;
    // Short slices, many times: a wake-up's own cost drifts with the
    // machine by tens of percent within minutes, so each ratio is taken over
    // a few seconds in which all four ways ran side by side.
    double seconds = 1;
    int reps = 25;
    bool each = false;
    int only = -1;
    std::string source;
    double lcmOpen = 0;
    std::uint64_t seed = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--interval" && v) {
            ms = static_cast<unsigned short>(std::atoi(v));
            ++i;
        } else if (a == "--seconds" && v) {
            seconds = std::atof(v);
            ++i;
        } else if (a == "--reps" && v) {
            reps = std::atoi(v);
            ++i;
        } else if (a == "--seed" && v) {
            seed = std::strtoull(v, nullptr, 10);
            ++i;
        } else if (a == "--only" && v) {
            for (int w = 0; w < WayCount; ++w)
                if (std::strcmp(v, kWayNames[w]) == 0) only = w;
            ++i;
        } else if (a == "--source" && v) {
            source = v;
            ++i;
        } else if (a == "--each") {
            each = true;
        } else if (a == "--lcm-open" && v) {
            lcmOpen = std::atof(v);
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: idle_cpu [--interval MS] [--seconds S] [--reps N] [--seed N] [--each] "
                         "[--only pollers|reads|lookups|waits] [--source NAME]\n"
                         "       idle_cpu --lcm-open SECONDS\n");
            return 2;
        }
    }
    if (int r = ZTK_DLL_Init(); r != 0) {
        std::fprintf(stderr, "ZTK_DLL_Init: %d (run under ztksim run)\n", r);
        return 1;
    }
    if (lcmOpen > 0) {
        if (const int r = ZTK_LCM_DeviceOpen(); r != 0) {
            std::fprintf(stderr, "ZTK_LCM_DeviceOpen: %d\n", r);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the open's own work done
        const double before = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(lcmOpen));
        const double used = cpuSeconds() - before;
        std::printf("lcm-open: %.3f ms CPU in %g s, %.3f ms per minute\n", used * 1e3, lcmOpen,
                    used * 1e3 * 60 / lcmOpen);
        ZTK_LCM_DeviceClose();
        ZTK_DLL_DeInit();
        return 0;
    }
    // The sources this install serves: those whose registration succeeds.
    std::vector<const Source*> sources;
    for (const Source& s : kSources) {
        if (!source.empty() && source != s.name) continue;
        if (s.registerIt(ms) == 0) {
            s.unregisterIt(ms);
            sources.push_back(&s);
        } else {
            std::printf("%s: no poller on this install\n", s.name);
        }
    }
    // The handles the reads look their entry points up in, as the first
    // reads above left them open.
    gBoardLibrary = dlopen("vxa2260.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!gBoardLibrary) {
        std::fprintf(stderr, "vxa2260.so is not loaded: %s\n", dlerror());
        return 1;
    }
    for (const Source* s : sources) {
        s->read();
        Lookups l{s, s->plugin ? dlopen(s->plugin, RTLD_LAZY | RTLD_NOLOAD) : nullptr};
        if (s->plugin && !l.plugin) std::printf("%s: %s is not loaded; its floor has the board lookup only\n", s->name, s->plugin);
        gLookups.push_back(l);
    }
    std::printf("seed %llu (repeat with --seed %llu)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);
    if (only >= 0) {
        std::printf("%s: %.3f s CPU in %g s\n", kWayNames[only], watch(static_cast<Way>(only), sources, ms, seconds),
                    seconds);
    } else {
        compare("all sources", sources, ms, seconds, reps, rng);
        readCosts(sources, reps);
        if (each)
            for (const Source* s : sources) compare(s->name, {s}, ms, seconds, reps, rng);
    }
    ZTK_DLL_DeInit();
    return 0;
}

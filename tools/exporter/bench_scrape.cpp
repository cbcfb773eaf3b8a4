// bench_scrape.cpp - what ztk-exporter costs, measured side by side on the
// simulated board with the kit's real libraries and plug-ins.
//
// - One scrape (read the whole board, build the families it serves, write
//    the text exposition) against the bare API calls that scrape makes, in
//    alternating batches within each repetition.  Also one scrape over
//    HTTP through the exporter's own server, for the transport's share,
//    and one stat() of a file, for scale.
// - CPU time of a running exporter between scrapes against a process that
//    registers the same event pollers and does nothing else, measured over
//    the same windows.
//
//   bench_exporter [--reps N] [--seed S]     (cmake --build B --target run_bench_exporter)
//   bench_exporter --pollers-only MS              the reference process of the CPU measure
//
// Sensor values, inputs, LED and bypass pairs are drawn afresh for every
// repetition from a seed that is printed.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <prometheus/text_serializer.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boardtables.hpp"
#include "collector.hpp"
#include "http.hpp"
#include "iolib.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ztktools::SensorDef;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Stats {
    double min, median, max;
};
// Takes its own copy, so sorting leaves the caller's repetition order alone. The input must not be
// empty; main's floor of five repetitions ensures that. The median is the element at size / 2:
// index 3 of 7 values, and the upper of the two middle ones for an even count.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// --- the bare API calls of one read ---------------------------------------------

// Each reader's API call with nothing done with its value: one call
// through the table to a function that makes the direct API call, as
// ztktools::readSensor does.
template <auto Call>
struct RawCall {
    static int call(unsigned char number)
    {
        ztktools::ReaderValue<Call> value;
        return ztktools::callReader(Call, number, &value);
    }
    static constexpr auto entry = &call;
};
constexpr auto kRawCalls = ztktools::readerTable<RawCall>();

int rawSensor(const SensorDef& s)
{
    return kRawCalls[static_cast<int>(s.reader)](s.number);
}

// The calls readBoard() makes, in its order, with nothing done with the
// results; returns how many it made.
unsigned bareCalls()
{
    unsigned n = 0;
    unsigned mask = 0;
    ++n;
    if (ZTK_HWM_DevInfo(&mask) == ZTK_OK) {
        for (const SensorDef* s : ztktools::presentSensors(mask)) {
            rawSensor(*s);
            ++n;
        }
    }
    unsigned char b, gpis = 0, gpos = 0;
    unsigned u;
    ZTK_HWM_CaseOpenStatus(&b);
    ZTK_GPIO_GetInfo(0, &gpis, &gpos);
    n += 2;
    if (gpis) {
        ZTK_GPIO_GpiRead(0, &u);
        ++n;
    }
    if (gpos) {
        ZTK_GPIO_GpoRead(0, &u);
        ++n;
    }
    ZTK_SLED_GetSystemLED(&b);
    ++n;
    unsigned short psus = 0;
    ++n;
    if (ZTK_PSU_QueryDevices(&psus) == ZTK_OK) {
        for (unsigned p = 1; p <= 2; ++p) {
            if (!(psus & (1u << (p - 1)))) continue;
            unsigned short word;
            ZTK_PSU_Status(static_cast<unsigned char>(p), &word);
            for (unsigned char side = 0; side < 2; ++side) {
                PSU_WATTS w{};
                w.ubPsuNo = static_cast<unsigned char>(p);
                w.ubInOut = side;
                ZTK_PSU_WattsInfo(&w);
            }
            PSU_SENSORS t{};
            t.ubPsuNo = static_cast<unsigned char>(p);
            ZTK_PSU_SensorInfo(&t);
            n += 4;
        }
    }
    unsigned short slots = 0;
    ++n;
    if (ZTK_LBP_QueryDevices(&slots) == ZTK_OK) {
        for (unsigned slot = 0; slot < 16; ++slot) {
            if (!(slots & (1u << slot))) continue;
            PAIRS_STATUS p{};
            ZTK_LBP_GetPairsStatus(static_cast<unsigned char>(slot), &p);
            ++n;
        }
    }
    return n;
}

size_t scrapeOnce(const ztkexporter::BoardLink& link)
{
    const ztkexporter::BoardReading r = ztkexporter::readBoard(link.facts());
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out,
                                           ztkexporter::servedFamilies(r, ztkexporter::ErrorTotals{}, link));
    return out.str().size();
}

// One stat() of a file, for scale: what a scrape costs beside the
// cheapest system call that touches the file system.
double statUs(const std::string& path)
{
    constexpr int kCalls = 20000;
    struct stat st {};
    const Clock::time_point t = Clock::now();
    for (int i = 0; i < kCalls; ++i) stat(path.c_str(), &st);
    return secondsSince(t) / kCalls * 1e6;
}

void randomise(ztksim::Board& board, std::mt19937& rng)
{
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int id : {HWMID_TEMP_CPU1, HWMID_TEMP_CPU2, HWMID_TEMP_SYS1, HWMID_TEMP_SYS2})
        board.setSensor(id, std::to_string(pick(20000, 95000)));
    const std::pair<int, int> rails[] = {{HWMID_VCORE_CPU1, 1100},  {HWMID_VCORE_CPU2, 1100},
                                         {HWMID_VOLT_P12V, 12000},  {HWMID_VOLT_P5V, 5000},
                                         {HWMID_VOLT_P3V3, 3300},   {HWMID_VOLT_P5VSB, 5000},
                                         {HWMID_VOLT_P3V3SB, 3300}, {HWMID_VOLT_VBAT, 3000}};
    for (const auto& [id, nominal] : rails)
        board.setSensor(id, std::to_string(pick(nominal * 95 / 100, nominal * 105 / 100)));
    for (int fan = 0; fan < 4; ++fan)
        board.setSensor(HWMID_RPM_Fan1A + 2 * fan, std::to_string(pick(3000, 12000)));
    board.setGpi(static_cast<uint32_t>(pick(0, 15)));
    board.setLed(pick(0, 2));
    board.setRegister(0, 0x12, static_cast<uint8_t>(pick(0, 3)));
}

// GET /metrics over the loopback; the body's length.
size_t httpScrape(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t got = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // HTTP/1.0 without keep-alive makes the server close the connection after its answer,
        // which is what ends the receive loop below. The count therefore covers everything
        // received, status line and headers included. It stays 0 when the connection or the send
        // fails.
        const char request[] = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // The size less one leaves out the string's terminating zero. MSG_NOSIGNAL turns a
        // connection closed by the peer into an error return instead of a SIGPIPE that would end
        // the benchmark.
        if (send(s, request, sizeof request - 1, MSG_NOSIGNAL) > 0) {
            char buf[16384];
            for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) got += static_cast<size_t>(n);
        }
    }
    close(s);
    return got;
}

// --- the scrape ----------------------------------------------------------------------

void benchScrape(ztksim::Board& board, std::mt19937& rng, int reps)
{
    // No callbacks: nothing runs beside the loop.
    ztkexporter::BoardLink noSources(150, false);
    if (noSources.attach() != ZTK_OK) {
        std::fprintf(stderr, "the board cannot be attached\n");
        std::exit(1);
    }
    const unsigned calls = ztkexporter::readBoard(noSources.facts()).apiCalls;  // also loads the plug-ins
    if (bareCalls() != calls) {
        std::fprintf(stderr, "the bare loop makes %u calls, a read %u\n", bareCalls(), calls);
        std::exit(1);
    }
    std::printf("one scrape makes %u API calls; %zu bytes of exposition\n", calls, scrapeOnce(noSources));

    // The exporter's HTTP server with the same collector, for the transport's share.
    auto collector = std::make_shared<ztkexporter::BoardCollector>(noSources, 0);
    ztkexporter::HttpServer server(*ztkexporter::listeningPort("127.0.0.1:0"), {collector});
    const int port = server.port();
    if (port == 0) {
        std::fprintf(stderr, "the exporter's web server did not start: %s\n", server.error().c_str());
        std::exit(1);
    }

    constexpr int kBatches = 10, kPerBatch = 40;
    std::vector<double> scrapeUs, bareUs, ratio, httpUs, httpRatio, statsUs;
    for (int rep = 0; rep < reps; ++rep) {
        randomise(board, rng);
        double tScrape = 0, tBare = 0, tHttp = 0;
        for (int b = 0; b < kBatches; ++b) {
            Clock::time_point t = Clock::now();
            for (int i = 0; i < kPerBatch; ++i) scrapeOnce(noSources);
            tScrape += secondsSince(t);
            t = Clock::now();
            for (int i = 0; i < kPerBatch; ++i) bareCalls();
            tBare += secondsSince(t);
            t = Clock::now();
            for (int i = 0; i < kPerBatch / 4; ++i) httpScrape(port);
            tHttp += secondsSince(t) * 4;
        }
        statsUs.push_back(statUs(board.path()));
        const double n = kBatches * kPerBatch;
        scrapeUs.push_back(tScrape / n * 1e6);
        bareUs.push_back(tBare / n * 1e6);
        httpUs.push_back(tHttp / n * 1e6);
        ratio.push_back(tScrape / tBare);
        httpRatio.push_back(tHttp / tBare);
    }
    const auto row = [](const char* what, const Stats& s, const char* unit) {
        std::printf("  %-44s %9.2f %9.2f %9.2f %s\n", what, s.min, s.median, s.max, unit);
    };
    std::printf("\nper scrape, %d repetitions            %9s %9s %9s\n", reps, "min", "median", "max");
    row("bare API calls", stats(bareUs), "us");
    row("scrape: read + families + text", stats(scrapeUs), "us");
    row("scrape / bare calls (goal <= 2)", stats(ratio), "");
    row("scrape over HTTP (exporter's server)", stats(httpUs), "us");
    row("HTTP scrape / bare calls", stats(httpRatio), "");
    row("one stat() of the board's state file", stats(statsUs), "us");
    ZTK_DLL_DeInit();
}

// --- CPU between scrapes ----------------------------------------------------------------------

// CPU time of every thread of a process so far, in seconds, with the
// scheduler's nanosecond accounting.
double cpuSeconds(pid_t pid)
{
    // Each thread has its own directory under task, and the first field of its schedstat is the
    // time it has spent on the CPU in nanoseconds. A thread that ends between the listing and the
    // open fails the extraction and adds nothing; a process that is gone gives 0.
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (in >> ns) total += static_cast<double>(ns) / 1e9;
        }
        closedir(d);
    }
    return total;
}

pid_t spawn(const std::vector<std::string>& argv)
{
    // Pointers into the caller's strings, closed by the null that execv expects. The array is
    // built before the fork, so the child only makes plain system calls. execv does not search
    // PATH, so the first argument must be a path.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and the flushing of stdio
        // buffers copied from the parent, which would otherwise print pending output twice.
        _exit(127);
    }
    return pid;
}

// Asks with SIGTERM and polls for up to 200 * 50 ms = 10 s, then kills. Either way the child is
// reaped before the return, so it no longer runs beside the next measurement.
void stopChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void benchIdle(const ztksim::Board& board, const std::string& self, int reps)
{
    const std::string ztksim = std::string(ZTK_BIN_DIR) + "/ztksim";
    constexpr double kWindow = 2.0;
    // An exporter on a board that cannot be identified registers no
    // poller: what its HTTP server costs alone.
    ztksim::Board unreachable = ztksim::SimBoard().noDevMem().build();
    std::printf(
        "\nCPU between scrapes, %d windows of %.0f s; exporter against a process with the same pollers\n",
        reps, kWindow);
    for (const char* interval : {"150", "10"}) {
        const pid_t exporter = spawn({ztksim, "run", "--state", board.path(), "--", "ztk-exporter",
                                      "--listen", "127.0.0.1:0", "--poll-interval", interval});
        const pid_t pollers =
            spawn({ztksim, "run", "--state", board.path(), "--", self, "--pollers-only", interval});
        const pid_t server = spawn({ztksim, "run", "--state", unreachable.path(), "--", "ztk-exporter",
                                    "--listen", "127.0.0.1:0", "--poll-interval", interval});
        std::this_thread::sleep_for(std::chrono::seconds(1));  // started and settled
        std::vector<double> exporterMs, pollersMs, serverMs, ratio;
        for (int rep = 0; rep < reps; ++rep) {
            const double e0 = cpuSeconds(exporter), p0 = cpuSeconds(pollers), s0 = cpuSeconds(server);
            std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
            const double e = (cpuSeconds(exporter) - e0) / kWindow * 1e3,
                         p = (cpuSeconds(pollers) - p0) / kWindow * 1e3;
            exporterMs.push_back(e);
            pollersMs.push_back(p);
            serverMs.push_back((cpuSeconds(server) - s0) / kWindow * 1e3);
            ratio.push_back(e / p);
        }
        stopChild(exporter);
        stopChild(pollers);
        stopChild(server);
        const auto row = [](const std::string& what, const Stats& s, const char* unit) {
            std::printf("  %-44s %9.3f %9.3f %9.3f %s\n", what.c_str(), s.min, s.median, s.max, unit);
        };
        std::printf("poll interval %s ms                          %9s %9s %9s\n", interval, "min", "median",
                    "max");
        row("exporter", stats(exporterMs), "ms CPU per s");
        row("pollers alone", stats(pollersMs), "ms CPU per s");
        row("exporter / pollers", stats(ratio), "");
        row("exporter without pollers (server alone)", stats(serverMs), "ms CPU per s");
    }
}

// The reference: the exporter's own registration of the event sources,
// then nothing until SIGTERM.
int pollersOnly(unsigned short ms)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    // Blocked before attach() so that threads started from there on inherit the mask. SIGTERM then
    // stays pending for sigwait; unblocked, its default action would end the process before the
    // pollers are unregistered.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    ztkexporter::BoardLink link(ms);
    if (link.attach() != ZTK_OK) return 1;
    int signal = 0;
    sigwait(&stop, &signal);
    link.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--pollers-only") == 0)
        return pollersOnly(static_cast<unsigned short>(std::atoi(argv[2])));
    int reps = 7;
    unsigned seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(5, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--seed") == 0)
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 0));
    }
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    ztksim::Board board = ztksim::SimBoard().build();
    benchScrape(board, rng, reps);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    benchIdle(board, self, reps);
    return 0;
}

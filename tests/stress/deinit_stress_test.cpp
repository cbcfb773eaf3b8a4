// ZTK_DLL_DeInit and ZTK_DLL_Init cycled over and over while eight threads
// call the API and four pollers run at 10 ms, all of them calling into the
// board library that is being unloaded and loaded again.
//
// What must hold, whatever the interleaving:
// - no crash: no call runs in, or looks a symbol up in, an unloaded library;
// - every call answers its result on this board, or -3 while de-initialised;
// - the pollers outlive every DeInit: reading -3 they report nothing, and
//   after the next Init they report again.
// The random pauses come from a fresh seed, printed for a rerun.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "iolib.h"
#include "stress/proc_counts.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kCallers = 8;
constexpr int kCycles = 200;
constexpr unsigned short kPollMs = 10;

enum Source { kGpi, kHwm, kPsu, kLcm, kSources };

struct SourceState {
    std::atomic<int> running{0};
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> overlapping{0};
    std::atomic<std::uint64_t> badCalls{0};
};
std::array<SourceState, kSources> gSources;

// A callback calls the API like any thread, de-initialised or not.
template <int S>
void onEvent()
{
    SourceState& s = gSources[S];
    if (s.running.fetch_add(1) != 0) ++s.overlapping;
    ++s.callbacks;
    unsigned char ubLed;
    const int r = ZTK_SLED_GetSystemLED(&ubLed);
    if (r != ZTK_OK && r != ZTK_ERR_NOTOPEN) ++s.badCalls;
    s.running.fetch_sub(1);
}
void onGpi(GPI_MSG)
{
    onEvent<kGpi>();
}
void onCase(INTRUSION_MSG)
{
    onEvent<kHwm>();
}
void onPsu(INTRUSION_MSG)
{
    onEvent<kPsu>();
}
void onKeys(LCMKEY_MSG)
{
    onEvent<kLcm>();
}

struct Request {
    const char* name;
    std::function<int()> call;
    int expected;  // while initialised; -3 is accepted as well
};

const std::vector<Request>& requests()
{
    static const std::vector<Request> table = {
        {"HWM_GetCpuTemp",
         [] {
             float f;
             return ZTK_HWM_GetCpuTemp(1, &f);
         },
         0},
        {"HWM_GetFanSpeedEx seq 3",
         [] {
             unsigned short u;
             return ZTK_HWM_GetFanSpeedEx(1, &u, 3);
         },
         ZTK_ERR_PARAM},
        {"HWM_GetSensorReport",
         [] {
             char text[30];
             return ZTK_HWM_GetSensorReport(HWMID_TEMP_CPU1, text);
         },
         0},
        {"GPIO_GpiRead",
         [] {
             unsigned v;
             return ZTK_GPIO_GpiRead(0, &v);
         },
         0},
        {"SLED_SetSystemLED", [] { return ZTK_SLED_SetSystemLED(1); }, 0},
        {"LBP_TimerStatus",
         [] {
             unsigned char b;
             return ZTK_LBP_TimerStatus(0, 1, &b);
         },
         0},
        {"PSU_Status",
         [] {
             unsigned short u;
             return ZTK_PSU_Status(1, &u);
         },
         0},
        {"LCM_KeysStatus",
         [] {
             unsigned char b;
             return ZTK_LCM_KeysStatus(&b);
         },
         0},
        {"DLL_Version",
         [] {
             DLL_VERSION v;
             return ZTK_DLL_Version(&v);
         },
         0},
    };
    return table;
}

int registerAll(bool on)
{
    int failures = 0;
    failures += ZTK_GPIO_GpiCallback(on ? onGpi : nullptr, kPollMs) != ZTK_OK;
    failures += ZTK_HWM_IntrCallback(on ? onCase : nullptr, kPollMs) != ZTK_OK;
    failures += ZTK_PSU_IntrCallback(on ? onPsu : nullptr, kPollMs) != ZTK_OK;
    failures += ZTK_LCM_KeysCallback(on ? onKeys : nullptr, kPollMs) != ZTK_OK;
    return failures;
}

// Waits until f() holds; false after the time limit.
bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 5s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!f())
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::sleep_for(1ms);
    return true;
}

TEST(DeInitStress, CyclesWhileEightThreadsCallAndFourPollersRun)
{
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    ztksim::Board board = ztksim::SimBoard().loopback().build();
    stress::settleThreads();
    const int threadsBefore = stress::procCounts().threads;
    ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    ASSERT_EQ(registerAll(true), 0);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> calls{0}, notOpen{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([&, t] {
            std::mt19937 g(seed + t);
            const auto& table = requests();
            std::uniform_int_distribution<std::size_t> which(0, table.size() - 1);
            while (!stop.load()) {
                const Request& req = table[which(g)];
                const int r = req.call();
                ++calls;
                if (r == ZTK_ERR_NOTOPEN) ++notOpen;
                if (r != req.expected && r != ZTK_ERR_NOTOPEN) {
                    std::lock_guard<std::mutex> l(failuresLock);
                    if (failures.size() < 20) failures.push_back(std::string(req.name) + ": " + std::to_string(r));
                }
            }
        });

    std::mt19937 g(seed);
    std::uniform_int_distribution<int> pauseUs(0, 3000);
    for (int i = 0; i < kCycles; ++i) {
        board.setCaseOpen(i % 2 == 0);
        ASSERT_EQ(ZTK_DLL_DeInit(), ZTK_OK);
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(g)));
        ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK) << "cycle " << i;
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(g)));
    }
    stop = true;
    for (std::thread& c : callers) c.join();

    // De-initialised, the pollers keep running and the key poller, reading
    // -3, reports nothing; after Init it reports again.
    ASSERT_EQ(ZTK_DLL_DeInit(), ZTK_OK);
    std::this_thread::sleep_for(50ms);
    const std::uint64_t keysDeInit = gSources[kLcm].callbacks.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gSources[kLcm].callbacks.load(), keysDeInit);
    ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    EXPECT_TRUE(eventually([&] { return gSources[kLcm].callbacks.load() > keysDeInit; }));

    EXPECT_EQ(registerAll(false), 0);
    EXPECT_EQ(ZTK_LCM_DeviceClose(), ZTK_OK);
    ZTK_DLL_DeInit();

    std::string listed;
    for (const std::string& f : failures) listed += "\n  " + f;
    EXPECT_TRUE(failures.empty()) << "calls with an unexpected result:" << listed;
    RecordProperty("calls", std::to_string(calls.load()));
    RecordProperty("calls answered -3", std::to_string(notOpen.load()));
    EXPECT_GT(calls.load(), 0u);
    for (int s = 0; s < kSources; ++s) {
        EXPECT_EQ(gSources[s].overlapping.load(), 0u) << "source " << s;
        EXPECT_EQ(gSources[s].badCalls.load(), 0u) << "source " << s;
    }
    EXPECT_GT(gSources[kLcm].callbacks.load(), 0u);
    EXPECT_GT(gSources[kPsu].callbacks.load(), 0u);
    EXPECT_TRUE(eventually([&] { return stress::procCounts().threads == threadsBefore; }))
        << "a poller was left running";
}

}  // namespace

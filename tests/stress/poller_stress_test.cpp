// All six pollers registered and unregistered over and over while eight
// threads call the API at random and the board's inputs keep changing.
//
// What must hold, whatever the interleaving:
// - every call returns the result its request has on this board;
// - no callback runs after the unregistration of its source has returned,
//   and callbacks of one source never overlap;
// - at the end every poller has been joined: the process has no thread left
//   beyond those it had before the API was initialised.
// ThreadSanitizer, in that configuration, reports any data race or lock
// order inversion on the way.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iolib.h"
#include "stress/proc_counts.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

constexpr int kCallers = 8;
constexpr int kCallsPerCaller = 1500;  // 12,000 calls in all, at the least
// and for at least this long, so that the pollers also run many cycles.
constexpr auto kMinDuration = std::chrono::seconds(1);
// About one call in this many registers or unregisters a source.
constexpr int kRegistrationOdds = 12;

enum Source { kGpi, kHwm, kSwr, kPsu, kLcm, kIgn, kSources };
const char* const kSourceNames[kSources] = {"GPI", "case open", "reset button",
                                            "PSU", "LCD keys",  "ignition"};

// The bookkeeping of one source.  `allowed` is set before a registration is
// made and cleared only after the unregistration has returned, so a callback
// that finds it clear ran after its poller should have been joined.
struct SourceState {
    std::mutex registration;  // orders this test's own register/unregister pairs
    bool registered = false;
    std::atomic<bool> allowed{false};
    std::atomic<int> running{0};
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> late{0};
    std::atomic<std::uint64_t> overlapping{0};
    std::atomic<std::uint64_t> failedCalls{0};
};

std::array<SourceState, kSources> gSources;

// A callback may call the API like any other thread: it reads the LED.
template <int S>
void onEvent()
{
    SourceState& s = gSources[S];
    if (!s.allowed.load()) ++s.late;
    if (s.running.fetch_add(1) != 0) ++s.overlapping;
    ++s.callbacks;
    unsigned char ubLed;
    if (ZTK_SLED_GetSystemLED(&ubLed) != ZTK_OK) ++s.failedCalls;
    s.running.fetch_sub(1);
}

template <int S>
void onIntrusion(INTRUSION_MSG)
{
    onEvent<S>();
}
void onGpi(GPI_MSG)
{
    onEvent<kGpi>();
}
void onKeys(LCMKEY_MSG)
{
    onEvent<kLcm>();
}

// Registers (callback set) or unregisters (null) source S.
int registration(int s, bool on, unsigned short uwmSec)
{
    switch (s) {
        case kGpi:
            return ZTK_GPIO_GpiCallback(on ? onGpi : nullptr, uwmSec);
        case kHwm:
            return ZTK_HWM_IntrCallback(on ? onIntrusion<kHwm> : nullptr, uwmSec);
        case kSwr:
            return ZTK_SWR_IntrCallback(on ? onIntrusion<kSwr> : nullptr, uwmSec);
        case kPsu:
            return ZTK_PSU_IntrCallback(on ? onIntrusion<kPsu> : nullptr, uwmSec);
        case kLcm:
            return ZTK_LCM_KeysCallback(on ? onKeys : nullptr, uwmSec);
        default:
            return ZTK_IGN_IntrCallback(on ? onIntrusion<kIgn> : nullptr, uwmSec);
    }
}

// Flips the registration of source s; 0 when the API agreed.
int toggle(int s, unsigned short uwmSec)
{
    SourceState& st = gSources[s];
    std::lock_guard<std::mutex> l(st.registration);
    if (st.registered) {
        const int r = registration(s, false, uwmSec);
        st.allowed.store(false);
        st.registered = false;
        return r;
    }
    st.allowed.store(true);
    const int r = registration(s, true, uwmSec);
    st.registered = r == ZTK_OK;
    st.allowed.store(st.registered);
    return r;
}

// One request and the result it has on this board.
struct Request {
    const char* name;
    std::function<int(std::mt19937&)> call;
    int expected;
};

std::vector<Request> requests()
{
    auto pick = [](std::mt19937& g, int lo, int hi) {
        return static_cast<unsigned char>(std::uniform_int_distribution<int>(lo, hi)(g));
    };
    return {
        {"HWM_GetCpuTemp",
         [pick](std::mt19937& g) {
             float f;
             return ZTK_HWM_GetCpuTemp(pick(g, 1, 2), &f);
         },
         0},
        {"HWM_Get12V",
         [](std::mt19937&) {
             float f;
             return ZTK_HWM_Get12V(&f);
         },
         0},
        {"HWM_GetFanSpeedEx seq 3",
         [](std::mt19937&) {
             unsigned short u;
             return ZTK_HWM_GetFanSpeedEx(1, &u, 3);
         },
         ZTK_ERR_PARAM},
        {"HWM_CaseOpenStatus",
         [](std::mt19937&) {
             unsigned char b;
             return ZTK_HWM_CaseOpenStatus(&b);
         },
         0},
        {"HWM_ClearCaseOpenStatus", [](std::mt19937&) { return ZTK_HWM_ClearCaseOpenStatus(); }, 0},
        {"HWM_GetSensorReport",
         [](std::mt19937&) {
             char text[30];
             return ZTK_HWM_GetSensorReport(HWMID_TEMP_CPU1, text);
         },
         0},
        {"SWR_GetStatus",
         [](std::mt19937&) {
             unsigned char b;
             return ZTK_SWR_GetStatus(&b);
         },
         0},
        {"GPIO_GpiRead",
         [](std::mt19937&) {
             unsigned v;
             return ZTK_GPIO_GpiRead(0, &v);
         },
         0},
        {"GPIO_GpoPinWrite",
         [pick](std::mt19937& g) { return ZTK_GPIO_GpoPinWrite(0, pick(g, 1, 4), pick(g, 0, 1)); }, 0},
        {"GPIO_GpoPinWrite pin 5", [](std::mt19937&) { return ZTK_GPIO_GpoPinWrite(0, 5, 1); },
         ZTK_ERR_PARAM},
        {"SLED_SetSystemLED", [pick](std::mt19937& g) { return ZTK_SLED_SetSystemLED(pick(g, 0, 2)); }, 0},
        {"SLED_GetSystemLED",
         [](std::mt19937&) {
             unsigned char b;
             return ZTK_SLED_GetSystemLED(&b);
         },
         0},
        {"WDT_QueryInfo",
         [](std::mt19937&) {
             WDT_INFO w;
             return ZTK_WDT_QueryInfo(&w);
         },
         0},
        {"LBP_TimerStatus",
         [](std::mt19937&) {
             unsigned char b;
             return ZTK_LBP_TimerStatus(0, 1, &b);
         },
         0},
        {"LBP_GetPairsStatus card",
         [](std::mt19937&) {
             PAIRS_STATUS p;
             return ZTK_LBP_GetPairsStatus(1, &p);
         },
         0},
        {"LBP_DeviceInfo empty slot",
         [](std::mt19937&) {
             LBPDEV_INFO d;
             return ZTK_LBP_DeviceInfo(4, &d);
         },
         ZTK_ERR_FAILURE},
        {"PSU_Status",
         [pick](std::mt19937& g) {
             unsigned short u;
             return ZTK_PSU_Status(pick(g, 1, 2), &u);
         },
         0},
        {"LCM_KeysStatus",
         [](std::mt19937&) {
             unsigned char b;
             return ZTK_LCM_KeysStatus(&b);
         },
         0},
        {"IGN_GetKeyOnStat",
         [](std::mt19937&) {
             unsigned char b;
             return ZTK_IGN_GetKeyOnStat(&b);
         },
         ZTK_ERR_NOTSUPP},
        {"DLL_Version",
         [](std::mt19937&) {
             DLL_VERSION v;
             return ZTK_DLL_Version(&v);
         },
         0},
    };
}

TEST(PollerStress, SixPollersComeAndGoWhileEightThreadsCallTheApi)
{
    ztksim::Board board = ztksim::SimBoard().loopback().build();
    stress::settleThreads();
    const int threadsBefore = stress::procCounts().threads;
    ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);

    const std::vector<Request> table = requests();
    std::atomic<bool> callersDone{false};
    std::atomic<std::uint64_t> calls{0}, registrations{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
        std::lock_guard<std::mutex> l(failuresLock);
        if (failures.size() < 20) failures.push_back(what);
    };

    // The board's own inputs change underneath: the case opens and closes,
    // the reset button is pressed.
    std::thread board_changes([&] {
        bool open = false;
        while (!callersDone.load()) {
            board.setCaseOpen(open = !open);
            board.pressResetButton();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        board.setCaseOpen(false);
    });

    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            std::mt19937 g(1000 + t);
            std::uniform_int_distribution<int> which(0, static_cast<int>(table.size()) - 1);
            std::uniform_int_distribution<int> odds(0, kRegistrationOdds - 1), source(0, kSources - 1);
            std::uniform_int_distribution<int> interval(10, 40);
            const auto until = std::chrono::steady_clock::now() + kMinDuration;
            for (int i = 0; i < kCallsPerCaller || std::chrono::steady_clock::now() < until; ++i) {
                if (odds(g) == 0) {
                    const int s = source(g);
                    const int r = toggle(s, static_cast<unsigned short>(interval(g)));
                    ++registrations;
                    if (r != ZTK_OK)
                        fail(std::string("registration of ") + kSourceNames[s] + ": " + std::to_string(r));
                }
                const Request& req = table[which(g)];
                const int r = req.call(g);
                ++calls;
                if (r != req.expected) fail(std::string(req.name) + " returned " + std::to_string(r));
            }
        });
    }
    for (std::thread& c : callers) c.join();
    callersDone.store(true);
    board_changes.join();

    // The callers are gone, so nothing else changes a registration now.
    for (int s = 0; s < kSources; ++s) {
        if (gSources[s].registered) {
            EXPECT_EQ(toggle(s, 10), ZTK_OK) << kSourceNames[s];
        }
    }
    EXPECT_EQ(ZTK_LCM_DeviceClose(), ZTK_OK);
    ZTK_DLL_DeInit();

    std::ostringstream listed;
    for (const std::string& f : failures) listed << "\n  " << f;
    EXPECT_TRUE(failures.empty()) << "calls with an unexpected result:" << listed.str();
    RecordProperty("calls", std::to_string(calls.load()));
    RecordProperty("registrations", std::to_string(registrations.load()));
    EXPECT_GE(calls.load(), 10000u);
    EXPECT_GT(registrations.load(), 500u);
    for (int s = 0; s < kSources; ++s) {
        const SourceState& st = gSources[s];
        RecordProperty(std::string("callbacks ") + kSourceNames[s], std::to_string(st.callbacks.load()));
        EXPECT_EQ(st.late.load(), 0u) << kSourceNames[s] << ": callbacks after unregistration";
        EXPECT_EQ(st.overlapping.load(), 0u) << kSourceNames[s] << ": overlapping callbacks";
        EXPECT_EQ(st.failedCalls.load(), 0u) << kSourceNames[s] << ": API calls failed inside callbacks";
    }
    // The key and power-supply stand-ins change on every read: their pollers
    // report in every cycle, so they prove the pollers did run.
    EXPECT_GT(gSources[kLcm].callbacks.load(), 0u);
    EXPECT_GT(gSources[kPsu].callbacks.load(), 0u);
    // The ignition family does not exist on this board: never an event.
    EXPECT_EQ(gSources[kIgn].callbacks.load(), 0u);
    EXPECT_EQ(stress::procCounts().threads, threadsBefore) << "a poller was left running";
}

}  // namespace

// Callbacks that call their own source's registration function: retuning
// the interval while the application unregisters, unregistering themselves
// (one-shot callbacks), and unregistering and registering again.  None of
// it may hang, start a second poller for one source, overlap two callbacks
// of one source, or leave a thread or its stack behind.  And unregistering
// once the source cannot be read any more (the library de-initialised, by
// the application or by a callback, or the module closed) still ends the
// poller.
//
// The LCD-key stand-in reports in every cycle, so a callback runs every
// interval.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "stress/proc_counts.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using namespace std::chrono_literals;

constexpr unsigned short kPollMs = 10;

std::atomic<int> gCalls{0};
std::atomic<int> gInside{0};
std::atomic<int> gOverlaps{0};
std::atomic<int> gBadResults{0};

// Counts a callback and whether another of the same source was running.
struct InCallback {
    InCallback()
    {
        if (gInside.fetch_add(1) != 0) ++gOverlaps;
        ++gCalls;
    }
    ~InCallback() { --gInside; }
};

bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit = 5s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Returns within `limit` or ends the process: a hung registration cannot be
// undone, and the test would otherwise wait for the test runner's limit.
int withinOrExit(std::function<int()> call, std::chrono::seconds limit, const char* what)
{
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    return done.get();
}

class Reentry : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // One heap arena for every thread, so pollers come and go without
        // mapping arenas of their own (see the lifecycle test).
        mallopt(M_ARENA_MAX, 1);
        stress::settleThreads();
        ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
        ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
        before_ = stress::procCounts();
    }
    void TearDown() override
    {
        withinOrExit([] { return ZTK_LCM_KeysCallback(nullptr, kPollMs); }, 10s, "the last unregistration");
        ZTK_LCM_DeviceClose();
        ZTK_DLL_DeInit();
    }

    ztksim::Board board_ = ztksim::SimBoard().build();
    stress::ProcCounts before_;
};

// --- retuning while the application unregisters ------------------------------

std::atomic<bool> gRetune{false};
std::atomic<bool> gRetuning{false};

void retuning(LCMKEY_MSG)
{
    InCallback in;
    if (!gRetune.load()) return;
    // Tells the application to unregister now, and retunes while it does:
    // its own registration again, with another interval, -6 while it is
    // registered, 0 when the unregistration came first.
    gRetuning = true;
    std::this_thread::sleep_for(5ms);
    const int r = ZTK_LCM_KeysCallback(retuning, static_cast<unsigned short>(kPollMs + gCalls % 20));
    if (r != ZTK_ERR_BUSY && r != ZTK_OK) ++gBadResults;
}

TEST_F(Reentry, RetuningCallbackAndUnregisteringApplicationNeverHang)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        gRetune = true;
        gRetuning = false;
        ASSERT_EQ(ZTK_LCM_KeysCallback(retuning, kPollMs), ZTK_OK);
        ASSERT_TRUE(eventually([] { return gRetuning.load(); }));
        const int r = withinOrExit([] { return ZTK_LCM_KeysCallback(nullptr, kPollMs); }, 10s,
                                   "an unregistration racing a retuning callback");
        EXPECT_EQ(r, ZTK_OK);
        // The callback may have registered itself again after the
        // unregistration: unregister until a probe finds the source free.
        gRetune = false;
        ASSERT_TRUE(eventually([] {
            if (ZTK_LCM_KeysCallback(nullptr, kPollMs) != ZTK_OK) return false;
            const int probe = ZTK_LCM_KeysCallback(retuning, kPollMs);
            ZTK_LCM_KeysCallback(nullptr, kPollMs);
            return probe == ZTK_OK;
        }));
    }
    EXPECT_EQ(gBadResults.load(), 0);
    EXPECT_EQ(gOverlaps.load(), 0);
    EXPECT_TRUE(eventually([&] { return stress::procCounts().threads == before_.threads; }));
}

// --- one-shot callbacks -----------------------------------------------------------

std::atomic<int> gSelfResult{1};

void oneShot(LCMKEY_MSG)
{
    InCallback in;
    gSelfResult = ZTK_LCM_KeysCallback(nullptr, kPollMs);
}

TEST_F(Reentry, OneShotCallbacksLeaveNoThreadStackOrMappingBehind)
{
    constexpr int kRounds = 300;
    auto round = [&] {
        const int calls = gCalls.load();
        gSelfResult = 1;
        if (ZTK_LCM_KeysCallback(oneShot, kPollMs) != ZTK_OK) return false;
        // The callback counts itself on entry and stores its result only
        // once its own unregistration has returned: wait for both.
        return eventually([&] { return gCalls.load() > calls && gSelfResult.load() != 1; }) &&
               gSelfResult.load() == ZTK_OK;
    };
    // Warm-up: the poller's stack and the loader's first-use state exist
    // before counting starts.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(round());
    ASSERT_TRUE(eventually([&] { return stress::procCounts().threads == before_.threads; }));
    const stress::ProcCounts start = stress::procCounts();
    const int startCalls = gCalls.load();
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(round()) << "round " << i;
    // No callback after one unregistered itself: exactly one per round.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gCalls.load() - startCalls, kRounds);
    EXPECT_EQ(gOverlaps.load(), 0);
    // Each ended poller is reclaimed: threads, their stacks, mappings.  The
    // C library keeps the stacks of ended threads for reuse, up to 40 MiB
    // (a stack and its guard page are two mappings), so a few more may stay
    // than at the start; 300 pollers left behind would be 600 mappings and
    // gigabytes of address space.
    constexpr int kCachedStackMaps = 2 * 5;
    EXPECT_TRUE(eventually([&] { return stress::procCounts().threads == start.threads; })) << "threads";
    EXPECT_TRUE(eventually([&] { return stress::procCounts().fileMaps == start.fileMaps; })) << "file mappings";
    if (stress::kLibcAllocator) {
        EXPECT_LE(stress::procCounts().maps, start.maps + kCachedStackMaps) << "mappings";
    }
    EXPECT_LT(stress::procCounts().vmKb - start.vmKb, 64 * 1024) << "address space grew";
}

// --- unregistering and registering again from inside ------------------------------------

constexpr int kReRegistrations = 50;

void reRegistering(LCMKEY_MSG)
{
    InCallback in;
    // Long enough that a second poller's callback would run alongside.
    std::this_thread::sleep_for(1ms);
    if (ZTK_LCM_KeysCallback(nullptr, kPollMs) != ZTK_OK) ++gBadResults;
    if (gCalls.load() <= kReRegistrations && ZTK_LCM_KeysCallback(reRegistering, kPollMs) != ZTK_OK)
        ++gBadResults;
}

TEST_F(Reentry, UnregisterAndRegisterFromInsideKeepsOnePoller)
{
    ASSERT_EQ(ZTK_LCM_KeysCallback(reRegistering, kPollMs), ZTK_OK);
    int most = 0;
    ASSERT_TRUE(eventually([&] {
        most = std::max(most, stress::procCounts().threads);
        return gCalls.load() > kReRegistrations;
    }));
    // The last call unregistered only: nothing more is called.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gCalls.load(), kReRegistrations + 1);
    EXPECT_EQ(gBadResults.load(), 0);
    EXPECT_EQ(gOverlaps.load(), 0);
    EXPECT_LE(most, before_.threads + 1) << "more than one poller for the source";
    EXPECT_TRUE(eventually([&] { return stress::procCounts().threads == before_.threads; }));
}

// --- unregistering once the source cannot be read --------------------------------

std::atomic<bool> gDeInitFromCallback{false};
std::atomic<int> gDeInitResult{1};

void deInitOnRequest(LCMKEY_MSG)
{
    InCallback in;
    if (gDeInitFromCallback.exchange(false)) gDeInitResult = ZTK_DLL_DeInit();
}

TEST_F(Reentry, UnregisteringAfterTheSourceIsGoneEndsThePoller)
{
    struct Case {
        const char* what;
        std::function<bool()> cut;     // leaves the poller reading -3
        std::function<int()> restore;  // makes the source readable again
    } cases[] = {
        {"ZTK_DLL_DeInit", [] { return ZTK_DLL_DeInit() == ZTK_OK; }, ZTK_DLL_Init},
        {"ZTK_DLL_DeInit from the callback",
         [] {
             gDeInitResult = 1;
             gDeInitFromCallback = true;
             return eventually([] { return gDeInitResult.load() != 1; }) && gDeInitResult.load() == ZTK_OK;
         },
         ZTK_DLL_Init},
        {"ZTK_LCM_DeviceClose", [] { return ZTK_LCM_DeviceClose() == ZTK_OK; }, ZTK_LCM_DeviceOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZTK_LCM_KeysCallback(deInitOnRequest, kPollMs), ZTK_OK);
        const int calls = gCalls.load();
        ASSERT_TRUE(eventually([&] { return gCalls.load() > calls; }));
        ASSERT_TRUE(c.cut());
        EXPECT_EQ(withinOrExit([] { return ZTK_LCM_KeysCallback(nullptr, kPollMs); }, 10s,
                               "an unregistration after the source was cut"),
                  ZTK_OK);
        EXPECT_TRUE(eventually([&] { return stress::procCounts().threads == before_.threads; }))
            << "the poller still runs";
        // Readable again, the source reports nothing: the registration is over.
        ASSERT_EQ(c.restore(), ZTK_OK);
        const int settled = gCalls.load();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(gCalls.load(), settled);
    }
    EXPECT_EQ(gOverlaps.load(), 0);
}

}  // namespace

// ZTK_DLL_Init and ZTK_DLL_DeInit against other threads, over the recording
// double of the board library: a hook in the double holds a call inside the
// library, or calls back into the API from there, at the moment that
// matters.  The test holds its own reference to the double, so a premature
// unload shows as a wrong order of calls instead of a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakeboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using namespace std::chrono_literals;

// Hooks are plain functions; they talk to the test through these.
std::atomic<bool> gEntered{false};
std::atomic<int> gArrived{0};
std::atomic<int> gInnerDeInit{1};

void holdInside()
{
    gEntered = true;
    std::this_thread::sleep_for(300ms);
}

void deInitInside()
{
    gInnerDeInit = ZTK_DLL_DeInit();
}

constexpr int kThreads = 8;

// Keeps the first attach busy until every thread has entered ZTK_DLL_Init.
void attachSlowly()
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (gArrived.load() < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
}

// Position of the first call of sym in the double's log, or -1.
int position(const fakeboard::Control& fake, const char* sym)
{
    fakeboard::Call c;
    for (int i = 0; fake.call(i, &c); ++i)
        if (std::string(c.sym) == sym) return i;
    return -1;
}

class LifecycleRace : public ::testing::Test {
  protected:
    void SetUp() override
    {
        keep_ = dlopen("vxa2260.so", RTLD_LAZY);
        ASSERT_NE(keep_, nullptr) << dlerror();
        fake_ = &fakeboard::control();
        fake_->reset();
    }
    void TearDown() override
    {
        ZTK_DLL_DeInit();
        ZTK_DLL_DeInit();  // a DeInit inside a call leaves the library attached
        dlclose(keep_);
    }

    ztksim::Board board_ = ztksim::SimBoard().biosId("VXA-2260A").build();
    const fakeboard::Control* fake_ = nullptr;
    void* keep_ = nullptr;
};

TEST_F(LifecycleRace, DeInitWaitsForEveryKindOfCallInFlight)
{
    struct Kind {
        const char* sym;
        std::function<int()> call;
    } kinds[] = {
        {"_subZTK_HWM_Get12V",
         [] {
             float v;
             return ZTK_HWM_Get12V(&v);
         }},
        {"_subZTK_DLL_Version",
         [] {
             DLL_VERSION v;
             return ZTK_DLL_Version(&v);
         }},
        {"_subZTK_LCM_DeviceOpen", [] { return ZTK_LCM_DeviceOpen(); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.sym);
        ASSERT_EQ(ZTK_DLL_Init(), 0);
        fake_->reset();
        fake_->setHook(k.sym, holdInside);
        gEntered = false;
        int result = 1;
        std::thread caller([&] { result = k.call(); });
        while (!gEntered.load()) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(ZTK_DLL_DeInit(), 0);
        caller.join();
        EXPECT_EQ(result, 0);
        // The held call left the library before it was released.
        const int call = position(*fake_, k.sym), release = position(*fake_, "_subReleaseMutex");
        ASSERT_GE(call, 0);
        EXPECT_GT(release, call);
        fake_->setHook(k.sym, nullptr);
        ZTK_LCM_DeviceClose();
    }
}

TEST_F(LifecycleRace, DeInitFromInsideACallLeavesTheLibraryAttachedUntilTheNextDeInit)
{
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    fake_->setHook("_subZTK_HWM_Get12V", deInitInside);
    float v;
    EXPECT_EQ(ZTK_HWM_Get12V(&v), 0);
    fake_->setHook("_subZTK_HWM_Get12V", nullptr);
    EXPECT_EQ(gInnerDeInit.load(), 0);
    // De-initialised, but the library the call returned into is still there.
    EXPECT_EQ(fake_->calls("_subReleaseMutex"), 0);
    EXPECT_EQ(ZTK_HWM_Get12V(&v), -3);
    // As for a library that cannot be unloaded: Init finds it attached.
    EXPECT_EQ(ZTK_DLL_Init(), -6);
    EXPECT_EQ(ZTK_HWM_Get12V(&v), 0);
    // A DeInit from outside any call releases and unloads it.
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(fake_->calls("_subReleaseMutex"), 1);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(fake_->calls("_subCheckBiosID"), 2);
}

std::atomic<int> gCallbackDeInit{1};

void deInitFromCallback(GPI_MSG)
{
    if (gCallbackDeInit.load() == 1) gCallbackDeInit = ZTK_DLL_DeInit();
}

TEST_F(LifecycleRace, DeInitFromACallbackUnloadsAndThePollerCarriesOn)
{
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    // The double's inputs read 0, a change from the idle 0x0F: one event.
    ASSERT_EQ(ZTK_GPIO_GpiCallback(deInitFromCallback, 10), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (gCallbackDeInit.load() == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(gCallbackDeInit.load(), 0);
    EXPECT_EQ(fake_->calls("_subReleaseMutex"), 1);
    // The poller reads -3 now; after Init its reads reach the library again.
    const int reads = fake_->calls("_subZTK_GPIO_GpiRead");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake_->calls("_subZTK_GPIO_GpiRead"), reads);
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    const auto again = std::chrono::steady_clock::now() + 10s;
    while (fake_->calls("_subZTK_GPIO_GpiRead") == reads && std::chrono::steady_clock::now() < again)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(fake_->calls("_subZTK_GPIO_GpiRead"), reads);
    EXPECT_EQ(ZTK_GPIO_GpiCallback(nullptr, 10), 0);
}

TEST_F(LifecycleRace, ConcurrentInitCallersAllAnswerTheFirstCallersResult)
{
    struct Case {
        int attach;     // what _subCheckBiosID answers
        int init;       // what every concurrent ZTK_DLL_Init must answer
        int nextCall;   // and the call each caller makes right after it
    } cases[] = {
        {0, 0, 0},
        {-1, -7, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attach);
        fake_->reset();
        fake_->setResult("_subCheckBiosID", c.attach);
        fake_->setHook("_subCheckBiosID", attachSlowly);
        gArrived = 0;
        std::vector<int> init(kThreads, 1), next(kThreads, 1);
        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t)
            callers.emplace_back([&, t] {
                ++gArrived;
                init[t] = ZTK_DLL_Init();
                float v;
                next[t] = ZTK_HWM_Get12V(&v);
            });
        for (std::thread& th : callers) th.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(init[t], c.init) << "thread " << t;
            EXPECT_EQ(next[t], c.nextCall) << "thread " << t;
        }
        EXPECT_EQ(fake_->calls("_subCheckBiosID"), 1);
        ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    }
}

}  // namespace

// A process that forks while four of its threads call the API and a key
// poller runs, and one that forks from inside a callback.  The child has none of those threads, so it must
// start with no call in flight and no poller: its DeInit returns at once and detaches, its next Init attaches
// again, and it can register the key callback that its parent holds and get called on a poller of its own.
//
// Under ThreadSanitizer this test runs with die_after_fork=0: the child
// starts a poller thread, which the sanitizer otherwise refuses after a
// fork of a process with several threads.  Its runtime (GCC 12's) also
// keeps the parent's threads registered in the child, so a thread that the
// child starts on a stack one of them left behind would carry that
// thread's id and stop the runtime: there the parent's threads get stacks
// smaller than the child's, which the child cannot reuse.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned short kPollMs = 10;
constexpr int kCallers = 4;
constexpr int kForks = 20;
constexpr std::size_t kParentStack = 1 << 20;
constexpr std::size_t kChildStack = 2 << 20;

std::atomic<int> gKeyEvents{0};
void onKeys(LCMKEY_MSG)
{
    ++gKeyEvents;
}

// Threads started with default attributes from now on, the library's
// pollers included, get stacks of this size (under ThreadSanitizer only).
void defaultStackSize(std::size_t bytes)
{
#if defined(__SANITIZE_THREAD__)
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
#else
    (void)bytes;
#endif
}

template <class Done>
bool within(std::chrono::milliseconds limit, Done done)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the child checks, in order; its exit status names the first step
// that failed.
enum ChildStep : int {
    kDone = 0,
    kDeInitTooSlow,
    kInitFailed,
    kCallFailed,
    kRegisterFailed,
    kNoCallback,
    kUnregisterFailed,
};

ChildStep childChecks()
{
    // Whatever hangs, the child ends: SIGALRM shows in the parent.
    alarm(10);
    defaultStackSize(kChildStack);
    const auto start = Clock::now();
    ZTK_DLL_DeInit();
    if (Clock::now() - start > 1s) return kDeInitTooSlow;
    if (ZTK_DLL_Init() != ZTK_OK) return kInitFailed;
    unsigned int udwGpi;
    if (ZTK_GPIO_GpiRead(0, &udwGpi) != ZTK_OK) return kCallFailed;
    gKeyEvents = 0;
    if (ZTK_LCM_KeysCallback(onKeys, kPollMs) != ZTK_OK) return kRegisterFailed;
    if (!within(2s, [] { return gKeyEvents.load() > 0; })) return kNoCallback;
    if (ZTK_LCM_KeysCallback(nullptr, kPollMs) != ZTK_OK) return kUnregisterFailed;
    ZTK_DLL_DeInit();
    return kDone;
}

TEST(Fork, ChildOfABusyProcessStartsWithAFreshLifecycle)
{
    ztksim::Board board = ztksim::SimBoard().build();
    defaultStackSize(kParentStack);
    ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_KeysCallback(onKeys, kPollMs), ZTK_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([&] {
            for (bool first = true; !stop.load(); first = false) {
                float fTemp;
                unsigned int udwGpi;
                DLL_VERSION v;
                if (ZTK_HWM_GetCpuTemp(1, &fTemp) != ZTK_OK) ++wrong;
                if (ZTK_GPIO_GpiRead(0, &udwGpi) != ZTK_OK) ++wrong;
                if (ZTK_DLL_Version(&v) != ZTK_OK) ++wrong;
                if (first) ++started;
            }
        });
    // The simulated driver maps the board on each thread's first call under
    // a lock of its own that a child forked meanwhile could never take (the
    // real driver has none): the forks start once every thread has mapped
    // it, the poller's included.
    const bool mapped = within(5s, [&] { return started.load() == kCallers && gKeyEvents.load() > 0; });
    EXPECT_TRUE(mapped);

    for (int i = 0; mapped && i < kForks; ++i) {
        SCOPED_TRACE(i);
        std::this_thread::sleep_for(5ms);
        const pid_t child = fork();
        // Straight out, past the sanitizers' exit checks, which would take
        // the parent's threads copied into this child for leaked ones.
        if (child == 0) syscall(SYS_exit_group, childChecks());
        int status = 0;
        EXPECT_TRUE(child > 0 && waitpid(child, &status, 0) == child) << "fork or wait failed";
        EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), kDone) << "the child's first failed step";
        }
        // One failed child tells it all; the callers are stopped below.
        if (HasFailure()) break;
    }
    stop = true;
    for (std::thread& c : callers) c.join();

    // The parent's own poller kept reporting through its children's lives.
    const int events = gKeyEvents.load();
    EXPECT_GT(events, 0);
    EXPECT_TRUE(within(2s, [&] { return gKeyEvents.load() > events; }));
    EXPECT_EQ(ZTK_LCM_KeysCallback(nullptr, kPollMs), ZTK_OK);
    EXPECT_EQ(wrong.load(), 0);
    ZTK_LCM_DeviceClose();
    ZTK_DLL_DeInit();
}

// A child forked from inside a callback runs on a copy of that callback's
// poller: there the source stays registered (a second registration answers
// -6, so the source never gets a second poller), and the callback can end
// it from inside as always.  An unregistration from a callback answers 0
// whatever it did, so what shows the end is the source taking a new
// registration (handed to the same poller) where it answered -6 before.
std::atomic<bool> gForkNow{false};
std::atomic<pid_t> gForked{-1};

enum ForkedFromCallback : int { kKept = 0, kSecondPoller, kUnregisterRefused, kNotEnded };

void forkingOnKeys(LCMKEY_MSG)
{
    if (!gForkNow.exchange(false)) return;
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        int rc = kKept;
        if (ZTK_LCM_KeysCallback(onKeys, kPollMs) != ZTK_ERR_BUSY)
            rc = kSecondPoller;
        else if (ZTK_LCM_KeysCallback(nullptr, kPollMs) != ZTK_OK)
            rc = kUnregisterRefused;
        else if (ZTK_LCM_KeysCallback(onKeys, kPollMs) != ZTK_OK)
            rc = kNotEnded;
        syscall(SYS_exit_group, rc);
    }
    gForked = pid;
}

TEST(Fork, ChildForkedFromACallbackKeepsThatSourcesPoller)
{
    ztksim::Board board = ztksim::SimBoard().build();
    ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), ZTK_OK);
    ASSERT_EQ(ZTK_LCM_KeysCallback(forkingOnKeys, kPollMs), ZTK_OK);
    gForkNow = true;
    EXPECT_TRUE(within(5s, [] { return gForked.load() != -1; }));
    EXPECT_EQ(ZTK_LCM_KeysCallback(nullptr, kPollMs), ZTK_OK);
    const pid_t child = gForked.load();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kKept);
    ZTK_LCM_DeviceClose();
    ZTK_DLL_DeInit();
}

}  // namespace

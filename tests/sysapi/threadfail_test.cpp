// A poller thread that cannot be started: the registration answers -1 and
// the source stays idle.  Thread creation is made to fail by an interposer
// of pthread_create in this executable, which the API library's call binds
// to first.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "common/events.hpp"
#include "ztkexport.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

static std::atomic<bool> failThreads{false};

extern "C" ZTK_EXPORT int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                         void* arg)
{
    using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_create"));
    if (failThreads.load()) return EAGAIN;
    return next(thread, attr, start, arg);
}

namespace {

TEST(PollerThread, CreationFailureLeavesTheSourceIdle)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    board.setGpi(0x0E);
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    failThreads = true;
    EXPECT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 20), -1);
    EXPECT_EQ(ZTK_HWM_IntrCallback(&events::Hwm::callback, 20), -1);
    failThreads = false;
    // Idle: nothing to unregister, and a new registration starts a poller.
    EXPECT_EQ(ZTK_HWM_IntrCallback(nullptr, 20), 0);
    EXPECT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 20), 0);
    EXPECT_TRUE(events::Gpi::waitFor(1));
    EXPECT_EQ(ZTK_GPIO_GpiCallback(nullptr, 20), 0);
    ZTK_DLL_DeInit();
}

}  // namespace

// ZTK_DLL_Init and ZTK_DLL_DeInit cycled a thousand times, each cycle using
// three plug-ins and a poller, leave the process holding exactly what it
// held before: no descriptor ("/dev/mem" of the identification and of the
// board library), no mapping (the F-segment, the board library's own) and
// no thread.  The plug-ins stay loaded by design; warm-up cycles load them
// before counting starts.  Under a sanitizer, whose runtime maps memory of
// its own as it goes, only the mappings of files are compared.
#include <gtest/gtest.h>
#include <malloc.h>

#include "stress/proc_counts.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

void onGpi(GPI_MSG) {}

// One cycle; false (with the failure recorded) when a step did not give 0.
bool cycle()
{
    float fTemp;
    unsigned char ubStatus;
    unsigned int udwGpi;
    EXPECT_EQ(ZTK_DLL_Init(), ZTK_OK);
    EXPECT_EQ(ZTK_HWM_GetCpuTemp(1, &fTemp), ZTK_OK);
    EXPECT_EQ(ZTK_SLED_SetSystemLED(1), ZTK_OK);
    EXPECT_EQ(ZTK_LBP_TimerStatus(0, 1, &ubStatus), ZTK_OK);
    EXPECT_EQ(ZTK_GPIO_GpiRead(0, &udwGpi), ZTK_OK);
    EXPECT_EQ(ZTK_GPIO_GpiCallback(onGpi, 10), ZTK_OK);
    EXPECT_EQ(ZTK_GPIO_GpiCallback(nullptr, 10), ZTK_OK);
    EXPECT_EQ(ZTK_DLL_DeInit(), ZTK_OK);
    return !::testing::Test::HasFailure();
}

TEST(DllLifecycle, ThousandInitDeInitCyclesLeaveNoDescriptorMappingOrThread)
{
    // The C library gives a thread that meets a busy heap an arena of its
    // own, mapped once and reused for the rest of the process; one arena for
    // all threads keeps those mappings out of the count.
    mallopt(M_ARENA_MAX, 1);
    ztksim::Board board = ztksim::SimBoard().build();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(cycle());
    const stress::ProcCounts before = stress::procCounts();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
    const stress::ProcCounts after = stress::procCounts();
    EXPECT_EQ(after.fds, before.fds) << "descriptors";
    EXPECT_EQ(after.fileMaps, before.fileMaps) << "mappings of files";
    if (stress::kLibcAllocator) {
        EXPECT_EQ(after.maps, before.maps) << "mappings";
    }
    EXPECT_EQ(after.threads, before.threads) << "threads";
}

}  // namespace

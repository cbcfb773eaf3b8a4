// The ignition-key poller over a board library that has the ignition family
// (the recording double): the key state reads inverted, and a failed read
// counts as status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/events.hpp"
#include "fakeboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using namespace std::chrono_literals;

TEST(IgnitionPoller, KeyReadsInvertedAndFailedReadCountsAsZero)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    const fakeboard::Control& fake = fakeboard::control();
    // The double answers 0 and leaves the byte at 0: key off, status 1.
    ASSERT_EQ(ZTK_IGN_IntrCallback(&events::Ign::callback, 20), 0);
    ASSERT_TRUE(events::Ign::waitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events::Ign::count(), 1u);
    fake.setResult("_subZTK_IGN_GetKeyOnStat", -1);
    ASSERT_TRUE(events::Ign::waitFor(2));
    ASSERT_EQ(ZTK_IGN_IntrCallback(nullptr, 20), 0);
    const auto got = events::Ign::all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msg.udwOccurItem, 1u);
    EXPECT_EQ(got[0].msg.udwStatus, 1u);
    EXPECT_EQ(got[1].msg.udwOccurItem, 1u);
    EXPECT_EQ(got[1].msg.udwStatus, 0u);
    EXPECT_GE(fake.calls("_subZTK_IGN_GetKeyOnStat"), 3);
    ZTK_DLL_DeInit();
}

}  // namespace

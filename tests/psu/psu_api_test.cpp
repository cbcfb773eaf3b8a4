// psu_api_test.cpp - the power supplies through all three levels: the
// records an application reads, and the power-supply poller reporting a
// supply that loses its input and gets it back.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

std::mutex lock;
std::condition_variable arrived;
std::vector<INTRUSION_MSG> events;

void onPsu(INTRUSION_MSG msg)
{
    std::lock_guard<std::mutex> l(lock);
    events.push_back(msg);
    arrived.notify_all();
}

class PsuApi : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();

    void SetUp() override { ASSERT_EQ(0, ZTK_DLL_Init()); }
    void TearDown() override
    {
        ZTK_PSU_IntrCallback(nullptr, 10);
        ZTK_DLL_DeInit();
    }

    // The next event, waiting at most 10 s (the poller runs every 10 ms).
    static INTRUSION_MSG next()
    {
        std::unique_lock<std::mutex> l(lock);
        const size_t seen = taken;
        if (!arrived.wait_for(l, std::chrono::seconds(10), [&] { return events.size() > seen; }))
            throw std::runtime_error("no power-supply event");
        return events[taken++];
    }
    static inline size_t taken = 0;
};

TEST_F(PsuApi, RecordsReachThePluginUnchanged)
{
    unsigned short mask = 0;
    EXPECT_EQ(0, ZTK_PSU_QueryDevices(&mask));
    EXPECT_EQ(0x3, mask);
    PSU_WATTS w{};
    w.ubPsuNo = 2;
    w.ubInOut = 1;
    EXPECT_EQ(0, ZTK_PSU_WattsInfo(&w));
    EXPECT_FLOAT_EQ(12.04f * 8.1f, w.fWatts);
    PSU_INFO info{};
    info.ubPsuNo = 1;
    EXPECT_EQ(-5, ZTK_PSU_DeviceInfo(&info));
}

TEST_F(PsuApi, ThePollerReportsASupplyLosingItsInputAndGettingItBack)
{
    ASSERT_EQ(0, ZTK_PSU_IntrCallback(onPsu, 10));
    board.setPsuFault(1, "input");
    INTRUSION_MSG m = next();
    EXPECT_EQ(0x001u, m.udwOccurItem);
    EXPECT_EQ(0x001u, m.udwStatus);

    board.setPsuFault(1, "input", false);
    m = next();
    EXPECT_EQ(0x001u, m.udwOccurItem);
    EXPECT_EQ(0x000u, m.udwStatus);

    // Supply 2's temperature and fan, then supply 2 gone: a supply that
    // cannot be read contributes nothing.
    board.setPsuFault(2, "temperature");
    board.setPsuFault(2, "fan");
    m = next();
    if (m.udwStatus == 0x008) m = next();  // the poll fell between the two faults
    EXPECT_EQ(0x208u, m.udwStatus);
    board.setPsuPresent(2, false);
    m = next();
    EXPECT_EQ(0x208u, m.udwOccurItem);
    EXPECT_EQ(0x000u, m.udwStatus);
}

}  // namespace

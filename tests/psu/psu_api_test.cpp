// psu_api_test.cpp - the power supplies through all three levels: the
// records an application reads, and the power-supply poller reporting a
// supply that loses its input and gets it back.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "common/events.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

class PsuApi : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();

    void SetUp() override
    {
        events::Psu::clear();
        ASSERT_EQ(0, ZTK_DLL_Init());
    }
    void TearDown() override
    {
        ZTK_PSU_IntrCallback(nullptr, 10);
        ZTK_DLL_DeInit();
    }

    // The next event, waiting at most 10 s (the poller runs every 10 ms).
    INTRUSION_MSG next()
    {
        if (!events::Psu::waitFor(taken + 1, std::chrono::seconds(10)))
            throw std::runtime_error("no power-supply event");
        return events::Psu::all()[taken++].msg;
    }
    std::size_t taken = 0;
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
    ASSERT_EQ(0, ZTK_PSU_IntrCallback(events::Psu::callback, 10));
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

// eep_api_test.cpp - an application's ZTK_EEP_* calls through the API and
// board libraries to the plug-in and the simulated EEPROMs: the board's slot
// count, bytes shared with eepcheck, and the bus shared with the LAN-bypass
// plug-in.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

class EepApi : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().card(1).card(2).card(8).build();

    void SetUp() override
    {
        ASSERT_EQ(0, ZTK_DLL_Init());
        board.clearTransfers();
    }
    void TearDown() override { ZTK_DLL_DeInit(); }

    static ztktest::ProcessResult eepcheck(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {ztktest::binPath("ztksim"), "run", "--", "eepcheck"};
        argv.insert(argv.end(), args.begin(), args.end());
        return ztktest::runProcess(argv, {}, 60);
    }
};

const std::string kBanner = "=== Korvel platform miscellaneous utility -- EEPROM ===\n";

TEST_F(EepApi, DevicesRunFromTheBoardToTheBoardsLastSlot)
{
    unsigned short mask = 0;
    EXPECT_EQ(0, ZTK_EEP_QueryDevices(&mask));
    EXPECT_EQ(0x0107, mask);  // board, slots 1, 2 and 8
    unsigned char ub = 0;
    EXPECT_EQ(0, ZTK_EEP_ReadByte(8, 3, &ub));
    EXPECT_EQ(board.eeprom(8, 3), ub);
    EXPECT_EQ(-5, ZTK_EEP_ReadByte(9, 3, &ub)) << "the board has eight slots";
    EXPECT_EQ(-4, ZTK_EEP_ReadBlock(1, 255, 2, &ub));
}

// A realistic write cycle on the board's EEPROM: the plug-in polls it out,
// eepcheck does not wait at all, and the plug-in's next call still finds the
// device.
TEST_F(EepApi, BytesWrittenThroughTheApiAndThroughEepcheckReadBackTheOtherWay)
{
    board.setEepromWriteCycle(0, 5000);
    ASSERT_EQ(0, ZTK_EEP_WriteByte(0, 16, 0x5A));
    ztktest::ProcessResult r = eepcheck({"-r", "0", "16"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kBanner + "0x5a \n", r.out);

    r = eepcheck({"-w", "0", "17", "c3"});
    EXPECT_EQ(kBanner + "0xc3 \n", r.out) << r.err;
    unsigned char ub = 0;
    EXPECT_EQ(0, ZTK_EEP_ReadByte(0, 17, &ub));
    EXPECT_EQ(0xC3, ub);
    unsigned short uw = 0;
    EXPECT_EQ(0, ZTK_EEP_ReadWord(0, 16, &uw));
    EXPECT_EQ(0xC35A, uw);
}

// An EEPROM operation on slot 1 and a LAN-bypass operation on slot 2 from
// two threads: each plug-in switches the multiplexer and then relies on it.
// Were they not serialised, EEPROM transfers would run with slot 2
// connected and land in the other card's EEPROM.
TEST_F(EepApi, EepromAndLanBypassOperationsOnDifferentSlotsNeverInterleave)
{
    // Small enough that the log (4096 transfers) holds the whole run.
    constexpr int kRounds = 200;
    const unsigned char slot2Before = board.eeprom(2, 0x30);
    std::atomic<int> eepWrong{0}, lbpWrong{0};
    std::thread eepWorker([&] {
        for (int i = 0; i < kRounds; ++i) {
            const unsigned char v = static_cast<unsigned char>(i);
            unsigned char back = 0;
            if (ZTK_EEP_WriteByte(1, 0x30, v) != 0 || ZTK_EEP_ReadByte(1, 0x30, &back) != 0 || back != v)
                ++eepWrong;
        }
    });
    std::thread lbpWorker([&] {
        for (int i = 0; i < kRounds; ++i) {
            const unsigned char pairs = static_cast<unsigned char>(i % 4);
            PAIRS_STATUS status{};
            if (ZTK_LBP_SetAllPairs(2, pairs) != 0 || ZTK_LBP_GetPairsStatus(2, &status) != 0 ||
                status.ubRuntime_PairsBypass != pairs)
                ++lbpWrong;
        }
    });
    eepWorker.join();
    lbpWorker.join();
    EXPECT_EQ(0, eepWrong.load());
    EXPECT_EQ(0, lbpWrong.load());
    EXPECT_EQ(static_cast<unsigned char>(kRounds - 1), board.eeprom(1, 0x30));
    EXPECT_EQ(slot2Before, board.eeprom(2, 0x30)) << "slot 2's EEPROM was written";

    // Each device ran with its own slot connected.
    ASSERT_LE(board.transferCount(), 4096u);
    int eepTransfers = 0, lbpTransfers = 0;
    for (const ztksim::BusTransfer& t : board.transfers()) {
        if (t.addr == 0xAC) {
            ++eepTransfers;
            EXPECT_EQ(1, t.slot) << "EEPROM transfer with slot " << t.slot << " connected";
        } else if (t.addr == 0x60) {
            ++lbpTransfers;
            EXPECT_EQ(2, t.slot) << "bypass transfer with slot " << t.slot << " connected";
        }
    }
    EXPECT_GT(eepTransfers, 0);
    EXPECT_GT(lbpTransfers, 0);
}

}  // namespace

// eep_plugin_test.cpp - the EEPROM plug-in against the simulated EEPROMs:
// ranges, the way to each device, byte order, write protection, write
// cycles, part-way failures, retries and the board-wide bus lock.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/simlog.hpp"
#include "eep/eep_plugin.hpp"

namespace {

using eeptest::kMaxSlots;
using Bus = std::vector<std::string>;

// Device 0 answers at bus address 0xae without any switch; the slots share 0xac and differ only by
// the multiplexer channel connected at the time.
constexpr unsigned char kBoard = 0;
constexpr unsigned char kCard = 3;   // expansion slot with a card
constexpr unsigned char kEmpty = 2;  // expansion slot without one

// The board is declared before the plug-in, so it is built first and destroyed last.
class EepPlugin : public ::testing::Test {
  protected:
    // The card in slot 1 is a bystander: tests write to kCard and then check that slot 1 kept its
    // bytes.
    ztksim::Board board = ztksim::SimBoard().card(1).card(kCard).build();
    eeptest::Plugin eep;

    // Drops whatever was logged while the fixture was being built, so a test sees its own
    // transfers only.
    void SetUp() override { board.clearTransfers(); }

    // Gives the log since the last clearTransfers() and does not empty it; a test that needs a
    // fresh log must clear it itself.
    Bus bus() const
    {
        return ztktest::transfers(board);
    }
    // Reads all 256 bytes through the simulator and not through the plug-in, so a snapshot adds
    // nothing to the bus log and does not depend on the code under test.
    std::vector<uint8_t> contents(int slot) const
    {
        std::vector<uint8_t> v;
        for (int i = 0; i < 256; ++i) v.push_back(board.eeprom(slot, i));
        return v;
    }
};

// Calls that must be refused before the bus is touched; `out` is the
// caller's buffer, which must stay as it was.
struct Refused {
    const char* what;
    // The buffer behind `out` has eight bytes. Rows that name a longer span, such as 256 or 57
    // bytes, rely on the call returning before it touches the buffer.
    std::function<int(eeptest::Plugin&, unsigned char* out)> call;
    int rc;
};

TEST_F(EepPlugin, ArgumentsOutsideTheDeviceOrTheBoardAreRefusedBeforeTheBus)
{
    // A span must start below 256 and end at 256 or before: 255+2, 253+4, 1+256 and 200+57 all
    // make 257. 0xFFFFFFFF+2 would wrap to 1 in 32 bits and look valid if only the sum were
    // compared. A length of 0 does not excuse a start of 256. Bad spans give -4, bad devices -5.
    const std::vector<Refused> rows = {
        {"byte at 256", [](auto& e, auto* o) { return e.ReadByte(kBoard, 256, o, kMaxSlots); }, -4},
        {"word at 255",
         [](auto& e, auto* o) { return e.ReadWord(kBoard, 255, (unsigned short*)o, kMaxSlots); }, -4},
        {"dword at 253", [](auto& e, auto* o) { return e.ReadDWord(kBoard, 253, (unsigned*)o, kMaxSlots); },
         -4},
        {"block 1+256", [](auto& e, auto* o) { return e.ReadBlock(kBoard, 1, 256, o, kMaxSlots); }, -4},
        {"block wrapping 2^32",
         [](auto& e, auto* o) { return e.ReadBlock(kBoard, 0xFFFFFFFFu, 2, o, kMaxSlots); }, -4},
        {"empty block at 256", [](auto& e, auto* o) { return e.ReadBlock(kBoard, 256, 0, o, kMaxSlots); },
         -4},
        {"write word at 255", [](auto& e, auto*) { return e.WriteWord(kCard, 255, 0x1234, kMaxSlots); }, -4},
        {"write dword at 253", [](auto& e, auto*) { return e.WriteDWord(kCard, 253, 1, kMaxSlots); }, -4},
        {"write block 200+57", [](auto& e, auto* o) { return e.WriteBlock(kCard, 200, 57, o, kMaxSlots); },
         -4},
        {"device 9 of 8", [](auto& e, auto* o) { return e.ReadByte(9, 0, o, kMaxSlots); }, -5},
        {"erase device 9", [](auto& e, auto*) { return e.Erase(9, kMaxSlots); }, -5},
        {"device 3 of 2", [](auto& e, auto*) { return e.WriteByte(kCard, 0, 1, 2); }, -5},
        // An empty span transfers nothing, even on a slot without a device.
        {"empty read", [](auto& e, auto* o) { return e.ReadBlock(kEmpty, 10, 0, o, kMaxSlots); }, 0},
        {"empty write", [](auto& e, auto* o) { return e.WriteBlock(kCard, 256 - 1, 0, o, kMaxSlots); }, 0},
    };
    const std::vector<uint8_t> before = contents(kCard);
    // The log is not cleared between rows, because no row may add to it; one stray transfer would
    // therefore show up in all later rows too.
    for (const Refused& r : rows) {
        unsigned char out[8];
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(r.rc, r.call(eep, out)) << r.what;
        EXPECT_EQ(Bus{}, bus()) << r.what;
        for (unsigned char b : out) EXPECT_EQ(0x5A, b) << r.what;
    }
    EXPECT_EQ(before, contents(kCard));
}

TEST_F(EepPlugin, ValuesAreLittleEndianUpToTheLastByteAndStayOnTheirDevice)
{
    // Snapshots of the two devices that are not the card, compared at the end to catch a write
    // that went to the wrong EEPROM.
    const std::vector<uint8_t> board0 = contents(kBoard), card1 = contents(1);

    // 252 is the highest offset a dword fits at (252+4 = 256), so this covers the byte order and
    // the upper edge together.
    EXPECT_EQ(0, eep.WriteDWord(kCard, 252, 0x11223344, kMaxSlots));
    EXPECT_EQ(0x44, board.eeprom(kCard, 252));
    EXPECT_EQ(0x33, board.eeprom(kCard, 253));
    EXPECT_EQ(0x22, board.eeprom(kCard, 254));
    EXPECT_EQ(0x11, board.eeprom(kCard, 255));
    unsigned short uw = 0;
    // Offsets 254 and 255 hold 0x22 and 0x11; low byte first, that makes 0x1122.
    EXPECT_EQ(0, eep.ReadWord(kCard, 254, &uw, kMaxSlots));
    EXPECT_EQ(0x1122, uw);
    unsigned char ub = 0;
    EXPECT_EQ(0, eep.ReadByte(kCard, 255, &ub, kMaxSlots));
    EXPECT_EQ(0x11, ub);

    EXPECT_EQ(0, eep.WriteWord(kBoard, 0x40, 0xBEEF, kMaxSlots));
    EXPECT_EQ(0xEF, board.eeprom(kBoard, 0x40));
    EXPECT_EQ(0xBE, board.eeprom(kBoard, 0x41));
    unsigned int udw = 0;
    EXPECT_EQ(0, eep.ReadDWord(kBoard, 0x40, &udw, kMaxSlots));
    // Only the low half was written. The upper two bytes must still be those of the snapshot at
    // 0x42 and 0x43, which also shows that the word write did not run on.
    EXPECT_EQ(0xBEEFu | unsigned(board0[0x42]) << 16 | unsigned(board0[0x43]) << 24, udw);

    std::vector<uint8_t> all(256);
    // Offset 0 with length 256 is the largest span accepted.
    EXPECT_EQ(0, eep.ReadBlock(kCard, 0, 256, all.data(), kMaxSlots));
    EXPECT_EQ(contents(kCard), all);

    // The other devices kept theirs.
    std::vector<uint8_t> expected0 = board0;
    expected0[0x40] = 0xEF;
    expected0[0x41] = 0xBE;
    EXPECT_EQ(expected0, contents(kBoard));
    EXPECT_EQ(card1, contents(1));
}

TEST_F(EepPlugin, BoardEepromIsDirectCardsAreBehindTheMultiplexer)
{
    unsigned short mask = 0;
    EXPECT_EQ(0, eep.QueryDevices(&mask, kMaxSlots));
    // Bit n stands for device n: 1 + 2 + 8 = 0x0B.
    EXPECT_EQ(0x000B, mask);  // board, slots 1 and 3
    const Bus query = bus();
    ASSERT_FALSE(query.empty());
    EXPECT_EQ("read-byte 0xae@0x0", query[0]) << "the board's EEPROM needs no switch";
    EXPECT_EQ("switch 0xe6->1", query[1]);
    EXPECT_EQ("read-byte 0xac@0x0 @1", query[2]);

    board.clearTransfers();
    unsigned char ub = 0;
    EXPECT_EQ(0, eep.ReadByte(kBoard, 16, &ub, kMaxSlots));
    EXPECT_EQ(board.eeprom(kBoard, 16), ub);
    EXPECT_EQ(0, eep.ReadByte(kCard, 16, &ub, kMaxSlots));
    EXPECT_EQ(board.eeprom(kCard, 16), ub);
    // Each call first probes offset 0 of its device and only then reads the wanted offset. For a
    // card the switch comes before both, and one switch serves the probe and the read.
    EXPECT_EQ((Bus{"read-byte 0xae@0x0", "read-byte 0xae@0x10", "switch 0xe6->3", "read-byte 0xac@0x0 @3", "read-byte 0xac@0x10 @3"}), bus());

    // A silent board EEPROM leaves its bit clear.
    board.setEepromSilent(kBoard, true);
    EXPECT_EQ(0, eep.QueryDevices(&mask, kMaxSlots));
    EXPECT_EQ(0x000A, mask);
    // With maxslots 1 only devices 0 and 1 are tried. The board is silent, so bit 1 alone remains
    // and the card in slot 3 is not seen.
    EXPECT_EQ(0, eep.QueryDevices(&mask, 1));
    EXPECT_EQ(0x0002, mask) << "only devices 0..maxslots are looked for";
}

TEST_F(EepPlugin, ADeviceThatDoesNotAnswerIsNotSupportedAndNothingIsWritten)
{
    // The order matters: the board's EEPROM is silenced only in the second pass, so the first
    // shows an empty slot on an otherwise healthy board.
    for (unsigned char device : {kEmpty, kBoard}) {
        if (device == kBoard) board.setEepromSilent(kBoard, true);
        board.clearTransfers();
        // A marker value that would be overwritten if a failed read stored anything.
        unsigned char ub = 0x77;
        EXPECT_EQ(-5, eep.ReadByte(device, 0, &ub, kMaxSlots)) << int(device);
        EXPECT_EQ(0x77, ub);
        EXPECT_EQ(-5, eep.WriteByte(device, 0, 1, kMaxSlots));
        EXPECT_EQ(-5, eep.Erase(device, kMaxSlots));
        // Only the switch and the unanswered presence polls went out.
        for (const std::string& t : bus())
            EXPECT_TRUE(t == "switch 0xe6->2" || t == (device == kBoard ? "read-byte 0xae@0x0 -> fail" : "read-byte 0xac@0x0 @2 -> fail")) << t;
    }
}

TEST_F(EepPlugin, AWriteProtectedDeviceFailsAndKeepsItsContents)
{
    board.setEepromWriteProtect(kCard, true);
    const std::vector<uint8_t> before = contents(kCard);
    const unsigned char same = before[7];
    // The complement differs from the stored byte in every bit, so the unchanged cell cannot pass
    // for the new value.
    EXPECT_EQ(-1, eep.WriteByte(kCard, 7, static_cast<unsigned char>(~same), kMaxSlots));
    // Success is judged by reading the byte back, so writing the value already there succeeds even
    // under write protection.
    EXPECT_EQ(0, eep.WriteByte(kCard, 7, same, kMaxSlots))
        << "a byte that reads back as written is no failure";
    unsigned char block[4] = {1, 2, 3, 4};
    board.clearTransfers();
    EXPECT_EQ(-1, eep.WriteBlock(kCard, 0, 4, block, kMaxSlots));
    int writes = 0;
    // rfind with position 0 matches only at the start of the text, so this counts write attempts
    // and ignores reads and switches. The count of 1 needs byte 0 of the card to differ from 1
    // beforehand; otherwise that byte would pass and the next one would be tried.
    for (const std::string& t : bus()) writes += t.rfind("write-byte ", 0) == 0;
    EXPECT_EQ(1, writes) << "the block stops at the first byte that did not take";
    EXPECT_EQ(-1, eep.Erase(kCard, kMaxSlots));
    EXPECT_EQ(before, contents(kCard));
}

TEST_F(EepPlugin, AFailurePartWayIsReportedAndTheBytesBeforeItStayWritten)
{
    // Offset 5 of the card stops answering: no write there is acknowledged.
    board.failTransfers(kCard, 0xAC, -1, -6, 5);
    const std::vector<uint8_t> before = contents(kCard);
    unsigned char block[10] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    EXPECT_EQ(-1, eep.WriteBlock(kCard, 0, sizeof block, block, kMaxSlots));
    // Bytes 0 to 4 carry the new values, 5 to 9 the old: nothing is rolled back and nothing after
    // the failure is attempted.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i < 5 ? block[i] : before[i], board.eeprom(kCard, i)) << i;

    unsigned char out[10];
    std::memset(out, 0x5A, sizeof out);
    // Bytes 0 to 4 could still be read, yet none reaches the caller: the buffer is filled only
    // when the whole span was read.
    EXPECT_EQ(-1, eep.ReadBlock(kCard, 0, sizeof out, out, kMaxSlots));
    for (unsigned char b : out) EXPECT_EQ(0x5A, b) << "a failed read leaves the buffer alone";
    unsigned int udw = 0x5A5A5A5A;
    // A dword at 4 covers offsets 4 to 7 and so includes the failing offset 5.
    EXPECT_EQ(-1, eep.ReadDWord(kCard, 4, &udw, kMaxSlots));
    EXPECT_EQ(0x5A5A5A5Au, udw);
}

TEST_F(EepPlugin, TransfersAreTriedThreeTimesAndAFailedSwitchIsABusFailure)
{
    unsigned char ub = 0;
    // The fault is tied to offset 7, so the presence probe at offset 0 still succeeds. Two
    // failures leave the third attempt to work; three, as set below, use up all attempts.
    board.failTransfers(kCard, 0xAC, 2, -5, 7);
    EXPECT_EQ(0, eep.ReadByte(kCard, 7, &ub, kMaxSlots));
    EXPECT_EQ(board.eeprom(kCard, 7), ub);
    board.failTransfers(kCard, 0xAC, 3, -5, 7);
    EXPECT_EQ(-1, eep.ReadByte(kCard, 7, &ub, kMaxSlots));

    board.failTransfers(kCard, 0xAC, 2, -5, 9);  // two write attempts refused
    EXPECT_EQ(0, eep.WriteByte(kCard, 9, 0x3C, kMaxSlots));
    EXPECT_EQ(0x3C, board.eeprom(kCard, 9));

    board.failSwitch(kCard, -7);
    // The simulated code -7 is not passed on; callers of this plug-in see -1.
    EXPECT_EQ(-1, eep.ReadByte(kCard, 0, &ub, kMaxSlots));
    unsigned short mask = 0;
    EXPECT_EQ(-1, eep.QueryDevices(&mask, kMaxSlots));
    // Devices 0 and 1 give bits 0 and 1, slot 2 is empty, and the scan ends at the failed switch
    // to slot 3.
    EXPECT_EQ(0x0003, mask) << "the devices found before the failed switch stay reported";
}

TEST_F(EepPlugin, EachWrittenByteWaitsOutTheWriteCycleWithinABound)
{
    using Clock = std::chrono::steady_clock;
    // The cycle is given in microseconds: four bytes at 3 ms each make the 12 ms checked below.
    // The lower bound holds only if the cycle after the last byte is waited out as well.
    board.setEepromWriteCycle(kCard, 3000);
    unsigned char block[4] = {9, 8, 7, 6};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(0, eep.WriteBlock(kCard, 0x80, sizeof block, block, kMaxSlots));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(12));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], board.eeprom(kCard, 0x80 + i));
    // Between the writes the device was polled until it answered again.
    const Bus b = bus();
    int unanswered = 0;
    // " -> fail" is eight characters long; the size check comes first so that the subtraction
    // cannot wrap on a short entry.
    for (const std::string& t : b) unanswered += t.size() > 8 && t.substr(t.size() - 8) == " -> fail";
    EXPECT_GT(unanswered, 0);
    EXPECT_EQ("read-byte 0xac@0x83 @3", b.back()) << "the last byte is read back once written";

    // A part that stays silent far beyond any write cycle fails the write;
    // its 300 ms would have been waited out by an unbounded poll.
    board.setEepromWriteCycle(kCard, 300000);
    const Clock::time_point again = Clock::now();
    // Had the poll outlasted the 300 ms cycle, the byte would have read back correctly and the
    // result would be 0, so -1 itself shows that the wait is bounded.
    EXPECT_EQ(-1, eep.WriteByte(kCard, 0x90, 0x42, kMaxSlots));
    EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(20)) << "polled for a while before giving up";
}

TEST_F(EepPlugin, EraseSetsEveryByteOfOneDevice)
{
    const std::vector<uint8_t> board0 = contents(kBoard);
    EXPECT_EQ(0, eep.Erase(kCard, kMaxSlots));
    // 0xFF is the erased value, expected in all 256 bytes.
    EXPECT_EQ(std::vector<uint8_t>(256, 0xFF), contents(kCard));
    EXPECT_EQ(board0, contents(kBoard));
}

// The firmware stand-in puts the board-wide lock in the board's own /run.
// A lock file that cannot be opened (here a folder in its place) leaves the
// lock unheld: every entry point fails and the bus stays quiet.
TEST_F(EepPlugin, WithoutTheBoardWideLockNothingIsSent)
{
    // The folder is created after the fixture has loaded the plug-in, so the obstacle is met when
    // a call tries to take the lock.
    std::filesystem::create_directories(board.runFolder() + "/ztk/vxa2260lbp.lock");
    unsigned char buf[4] = {};
    unsigned short mask = 0x5A5A;
    EXPECT_EQ(-1, eep.QueryDevices(&mask, kMaxSlots));
    // The mask is left as it was here, whereas a switch failure in mid-scan stores the devices
    // found so far.
    EXPECT_EQ(0x5A5A, mask);
    EXPECT_EQ(-1, eep.ReadByte(kBoard, 0, buf, kMaxSlots));
    EXPECT_EQ(-1, eep.WriteBlock(kCard, 0, 4, buf, kMaxSlots));
    EXPECT_EQ(-1, eep.Erase(kCard, kMaxSlots));
    EXPECT_EQ(Bus{}, bus());
}

}  // namespace

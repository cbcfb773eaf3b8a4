// Simulated libztksmb.so: multiplexer routing, bypass-controller registers
// and timers, EEPROMs, bus faults and the transfer log.
#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "smblib.h"
#include "ztksim/board.hpp"

namespace {

using ztksim::Board;
using ztksim::BusOp;
using ztksim::BypassController;
using ztksim::SimBoard;

// kMain and kBoardEep answer without a switch. kSlotCtl and kSlotEep reach whatever sits in the
// slot connected through kMux, so a test has to switch before using them.
constexpr int kMux = 0xE6, kMain = 0x6E, kSlotCtl = 0x60, kBoardEep = 0xAE, kSlotEep = 0xAC;

// The two bytes of a read-word in the order they arrive. A controller sends its valid flag and
// then the register's value; an EEPROM sends the byte at the offset and the one after it.
struct Word {
    int rc;
    int flags;
    int value;
};

// The buffer starts as 0xEE, which is not the valid flag 0x80, so a read that left it untouched
// cannot pass for a register's answer.
Word readReg(int addr, int reg)
{
    unsigned char w[2] = {0xEE, 0xEE};
    int rc = _ztksmb_i2c_read_word(addr, reg, w);
    return {rc, w[0], w[1]};
}

// For registers that must be implemented: a failed read or a missing valid flag fails the test,
// but the value is still returned and the test goes on. Use readReg where an error or an empty
// register is expected.
int valueOf(int addr, int reg)
{
    Word w = readReg(addr, reg);
    EXPECT_EQ(w.rc, 0) << "register 0x" << std::hex << reg;
    EXPECT_EQ(w.flags, 0x80) << "register 0x" << std::hex << reg;
    return w.value;
}

// The arguments stay int so that a test can hand over values beyond one byte, such as 256.
int write(int addr, int reg, int data)
{
    return _ztksmb_i2c_write_byte(addr, reg, data);
}

// The two numbers are what registers 0x01 and 0x02 read. Without port disconnect, registers such
// as 0x14 lose their valid flag.
BypassController version(uint8_t a, uint8_t b, bool disconnect = true)
{
    BypassController c;
    c.version[0] = a;
    c.version[1] = b;
    c.portDisconnect = disconnect;
    return c;
}

// --- routing ---------------------------------------------------------------------------

TEST(SimMux, SlotControllerAnswersOnlyInTheConnectedSlot)
{
    // Each controller has its own version, so the value read tells which one answered: 0x02 is 6
    // in slot 1 and 8 on the mainboard, and 0x01 is 2 in slot 3.
    Board b = SimBoard().card(1, version(1, 6)).card(3, version(2, 0)).build();
    EXPECT_EQ(readReg(kSlotCtl, 0x01).rc, -6) << "no slot connected yet";
    EXPECT_EQ(valueOf(kMain, 0x02), 8) << "the mainboard's controller needs no switch";

    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    EXPECT_EQ(valueOf(kSlotCtl, 0x02), 6);
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 3), 0);
    EXPECT_EQ(valueOf(kSlotCtl, 0x01), 2);
    EXPECT_EQ(valueOf(kMain, 0x02), 8) << "0x6E is the mainboard's whatever the multiplexer says";
    EXPECT_EQ(b.muxSlot(), 3);

    ASSERT_EQ(_ztksmb_switch_slot(kMux, 2), 0) << "an empty slot can be connected";
    EXPECT_EQ(readReg(kSlotCtl, 0x01).rc, -6);
    EXPECT_EQ(readReg(kSlotEep, 0x00).rc, -6);
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 0), 0) << "slot 0 disconnects every slot";
    EXPECT_EQ(readReg(kSlotCtl, 0x01).rc, -6);
}

TEST(SimMux, RefusesOtherAddressesAndSlots)
{
    Board b = SimBoard().build();
    // Slot 1 is connected first so that the refused switches below have a setting they could
    // disturb.
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    EXPECT_EQ(_ztksmb_switch_slot(0xE4, 2), -6);
    // A slot out of range is an invalid argument, -22, unlike the -6 of an address where nothing
    // answers. Registers and data beyond 255 are refused with -22 too.
    EXPECT_EQ(_ztksmb_switch_slot(kMux, 9), -22);
    EXPECT_EQ(_ztksmb_switch_slot(kMux, -1), -22);
    EXPECT_EQ(b.muxSlot(), 1) << "a refused switch leaves the multiplexer where it was";
    EXPECT_EQ(readReg(0x50, 0x00).rc, -6) << "nothing lives at 0x50";
    EXPECT_EQ(readReg(kMain, 256).rc, -22);
    EXPECT_EQ(write(kMain, 0x12, 256), -22);
}

TEST(SimMux, NoMainboardControllerMeansNoAnswerAt0x6E)
{
    Board b = SimBoard().noMainboardBypass().build();
    EXPECT_EQ(readReg(kMain, 0x01).rc, -6);
    EXPECT_FALSE(b.hasController(0));
    EXPECT_EQ(readReg(kBoardEep, 0x00).rc, 0) << "the board EEPROM stays";
}

// --- controller registers ----------------------------------------------------------------

TEST(SimBypass, ValidFlagTellsImplementedRegisters)
{
    // The card has the mainboard's version 1.8 but no port disconnect, so the flags that differ
    // between the two come from that feature alone.
    Board b = SimBoard().card(1, version(1, 8, false)).build();
    struct Case {
        int reg;
        bool validWithDisconnect;
        bool validWithout;
        int value;
    };
    // 0x14, 0x26, 0x27 and 0x46 are valid only with port disconnect. 0x0A and 0x24 read as empty
    // although other tests give commands by writing to them. The value column is compared for the
    // mainboard's controller only.
    const Case cases[] = {
        {0x01, true, true, 1},   {0x02, true, true, 8},   {0x06, true, true, 3},   {0x09, true, true, 51},
        {0x0A, false, false, 0}, {0x0C, false, false, 0}, {0x12, true, true, 0},   {0x14, true, false, 0},
        {0x20, true, true, 0},   {0x24, false, false, 0}, {0x26, true, false, 0},  {0x27, true, false, 0},
        {0x44, false, false, 0}, {0x46, true, false, 0},  {0x50, false, false, 0}, {0xFF, false, false, 0},
    };
    // One switch is enough for the whole loop, since the mainboard's controller answers whichever
    // slot is connected.
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    for (const Case& c : cases) {
        Word with = readReg(kMain, c.reg);
        Word without = readReg(kSlotCtl, c.reg);
        ASSERT_EQ(with.rc, 0);
        ASSERT_EQ(without.rc, 0);
        EXPECT_EQ(with.flags, c.validWithDisconnect ? 0x80 : 0) << "register 0x" << std::hex << c.reg;
        EXPECT_EQ(without.flags, c.validWithout ? 0x80 : 0) << "register 0x" << std::hex << c.reg;
        EXPECT_EQ(with.value, c.value) << "register 0x" << std::hex << c.reg;
    }
    // Register 0x01 holds 1 here, so 0x80 shows that read-byte gives the flag and not the value.
    unsigned char flags = 0xEE;
    ASSERT_EQ(_ztksmb_i2c_read_byte(kMain, 0x01, &flags), 0);
    EXPECT_EQ(flags, 0x80) << "read-byte returns the first byte the controller sends";
}

TEST(SimBypass, WritesChangeSettingsAndReadOnlyOrMissingRegistersIgnoreThem)
{
    Board b = SimBoard().card(1, version(1, 8, false)).build();
    EXPECT_EQ(write(kMain, 0x12, 0x03), 0);
    EXPECT_EQ(valueOf(kMain, 0x12), 3);
    EXPECT_EQ(write(kMain, 0x14, 0x02), 0);
    EXPECT_EQ(valueOf(kMain, 0x14), 2);
    EXPECT_EQ(write(kMain, 0x01, 0x09), 0) << "the bus acknowledges a read-only register";
    EXPECT_EQ(valueOf(kMain, 0x01), 1);
    // The write to a missing register also returns 0, so a result of 0 does not prove that
    // anything was stored; only reading back does.
    EXPECT_EQ(write(kMain, 0x50, 0x01), 0);
    EXPECT_EQ(readReg(kMain, 0x50).flags, 0);

    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    EXPECT_EQ(write(kSlotCtl, 0x14, 0x02), 0);
    EXPECT_EQ(readReg(kSlotCtl, 0x14).value, 0) << "no port disconnect: 0x14 stays empty";
    EXPECT_EQ(b.registerValue(0, 0x12), 3);
}

TEST(SimBypass, SaveKeepsSettingsAndFactoryResetRestoresTheFactoryOnes)
{
    Board b = SimBoard().build();
    // Set from the board's side, because a bus write to the read-only 0x01 is ignored. The 9 makes
    // it visible that the factory reset brings back 1.
    b.setRegister(0, 0x01, 0x09);
    ASSERT_EQ(write(kMain, 0x12, 0x01), 0);
    ASSERT_EQ(write(kMain, 0x11, 0x02), 0);
    // Writing 1 to 0x0B copies the current settings to the saved ones. The later write to 0x12
    // changes only the current value.
    ASSERT_EQ(write(kMain, 0x0B, 0x01), 0);
    EXPECT_EQ(b.savedRegisterValue(0, 0x12), 1);
    EXPECT_EQ(b.savedRegisterValue(0, 0x11), 2);
    ASSERT_EQ(write(kMain, 0x12, 0x03), 0);
    EXPECT_EQ(b.savedRegisterValue(0, 0x12), 1) << "only the save command saves";

    ASSERT_EQ(write(kMain, 0x0A, 0x02), 0);
    EXPECT_EQ(valueOf(kMain, 0x12), 3) << "0x0A acts on 0x01 only";
    // The reset clears the current and the saved settings alike, so the saved 1 in 0x12 becomes 0
    // too.
    ASSERT_EQ(write(kMain, 0x0A, 0x01), 0);
    EXPECT_EQ(valueOf(kMain, 0x12), 0);
    EXPECT_EQ(valueOf(kMain, 0x11), 0);
    EXPECT_EQ(valueOf(kMain, 0x01), 1);
    EXPECT_EQ(b.savedRegisterValue(0, 0x12), 0);
}

// --- timers --------------------------------------------------------------------------------

TEST(SimBypassTimer, RunsOutAfterItsCountAndBypassesItsPairs)
{
    Board b = SimBoard().build();
    // 0x22 takes the count in seconds, 0x21 the pairs to bypass, and a write to 0x24 starts the
    // timer. 0x20 then reads 1 while it runs and 2 once it has run out.
    ASSERT_EQ(write(kMain, 0x22, 10), 0);
    ASSERT_EQ(write(kMain, 0x21, 0x02), 0);
    ASSERT_EQ(write(kMain, 0x24, 0x00), 0);
    EXPECT_EQ(valueOf(kMain, 0x20), 1);
    b.advanceClock(5);
    EXPECT_EQ(valueOf(kMain, 0x20), 1);
    ASSERT_EQ(write(kMain, 0x24, 0x00), 0) << "tick: counts again from 10";
    // 14 seconds after the first start but only 9 after the tick: still running, which it would
    // not be had the tick not restarted the count. Two more seconds make 11 and pass the 10.
    b.advanceClock(9);
    EXPECT_EQ(valueOf(kMain, 0x20), 1);
    EXPECT_EQ(valueOf(kMain, 0x12), 0);
    b.advanceClock(2);
    EXPECT_EQ(valueOf(kMain, 0x20), 2);
    EXPECT_EQ(valueOf(kMain, 0x12), 0x02);
}

TEST(SimBypassTimer, DisconnectEffectStopAndIdleStart)
{
    Board b = SimBoard().build();
    // The timer at 0x30 has its count, start and state at the same distances as the one at 0x20.
    // With 0x36 and 0x37 set and no bypass pairs chosen, running out changes 0x14 and leaves 0x12
    // at 0.
    ASSERT_EQ(write(kMain, 0x32, 4), 0);
    ASSERT_EQ(write(kMain, 0x36, 0x03), 0);
    ASSERT_EQ(write(kMain, 0x37, 0x03), 0);
    ASSERT_EQ(write(kMain, 0x34, 0x00), 0);
    b.advanceClock(5);
    EXPECT_EQ(valueOf(kMain, 0x30), 2);
    EXPECT_EQ(valueOf(kMain, 0x14), 0x03);
    EXPECT_EQ(valueOf(kMain, 0x12), 0);

    ASSERT_EQ(write(kMain, 0x22, 3), 0);
    ASSERT_EQ(write(kMain, 0x21, 0x01), 0);
    ASSERT_EQ(write(kMain, 0x24, 0x00), 0);
    // The stop comes before the 3 seconds are over and puts the state back to 0. Pair 1 was
    // chosen, so a timer still running would show in 0x12.
    ASSERT_EQ(write(kMain, 0x25, 0x00), 0);
    EXPECT_EQ(valueOf(kMain, 0x20), 0);
    b.advanceClock(10);
    EXPECT_EQ(valueOf(kMain, 0x12), 0) << "a stopped timer has no effect";

    ASSERT_EQ(write(kMain, 0x22, 0), 0);
    ASSERT_EQ(write(kMain, 0x24, 0x00), 0);
    EXPECT_EQ(valueOf(kMain, 0x20), 0) << "a start with count 0 leaves the timer idle";
}

TEST(SimBypassTimer, TimerThreeCountsInFiveSecondUnits)
{
    Board b = SimBoard().build();
    // A count of 2 is 10 seconds: still running after 9, run out after 11.
    ASSERT_EQ(write(kMain, 0x42, 2), 0);
    ASSERT_EQ(write(kMain, 0x41, 0x01), 0);
    b.setRegister(0, 0x40, 1);  // timer 3 has no start register
    b.advanceClock(9);
    EXPECT_EQ(valueOf(kMain, 0x40), 1);
    b.advanceClock(2);
    EXPECT_EQ(valueOf(kMain, 0x40), 2);
    EXPECT_EQ(valueOf(kMain, 0x12), 0x01);
}

TEST(SimBypassTimer, RunsInWallClockTime)
{
    Board b = SimBoard().build();
    // No advanceClock here: the sleep of 1.3 seconds alone has to carry the timer past its count
    // of 1.
    ASSERT_EQ(write(kMain, 0x22, 1), 0);
    ASSERT_EQ(write(kMain, 0x21, 0x03), 0);
    ASSERT_EQ(write(kMain, 0x24, 0x00), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(valueOf(kMain, 0x20), 2);
    EXPECT_EQ(b.registerValue(0, 0x12), 0x03);
}

// --- EEPROMs -------------------------------------------------------------------------------

TEST(SimEeprom, BoardAndCardEepromsHold256Bytes)
{
    // Here the board's EEPROM holds 16 at offset 16, while the card's holds 16 ^ 0x22 = 0x32, so
    // the byte shows which of the two answered.
    Board b = SimBoard().card(2).build();
    unsigned char v = 0;
    ASSERT_EQ(_ztksmb_i2c_read_byte(kBoardEep, 16, &v), 0);
    EXPECT_EQ(v, 16);
    ASSERT_EQ(_ztksmb_i2c_write_byte(kBoardEep, 255, 0x5A), 0);
    EXPECT_EQ(b.eeprom(0, 255), 0x5A);
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 2), 0);
    ASSERT_EQ(_ztksmb_i2c_read_byte(kSlotEep, 16, &v), 0);
    EXPECT_EQ(v, 16 ^ 0x22);
    // The write of 0x5A to offset 255 went to the board's EEPROM; the card's still reads 255 ^
    // 0x22 = 0xDD there.
    Word w = readReg(kSlotEep, 255);
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.flags, 255 ^ 0x22);
    EXPECT_EQ(w.value, 0 ^ 0x22) << "a read-word wraps to offset 0";
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    EXPECT_EQ(_ztksmb_i2c_read_byte(kSlotEep, 0, &v), -6) << "the card moved to slot 2, slot 1 is empty";
}

// --- faults and log -----------------------------------------------------------------------

TEST(SimBusFaults, TransferFaultsByDeviceSlotAndRegister)
{
    Board b = SimBoard().card(1).card(3).build();
    // Slot 0 stands for the mainboard. The fault lasts for two transfers, and the read and the
    // write below use one each.
    b.failTransfers(0, kMain, 2, -5);
    EXPECT_EQ(readReg(kMain, 0x01).rc, -5);
    EXPECT_EQ(write(kMain, 0x12, 0x03), -5);
    EXPECT_EQ(valueOf(kMain, 0x12), 0) << "the failed write had no effect, and the fault is used up";

    // A count of -1 keeps the fault until clearFaults, and the last argument limits it to register
    // 0x14, so 0x01 still answers.
    b.failTransfers(1, kSlotCtl, -1, -7, 0x14);
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(readReg(kSlotCtl, 0x14).rc, -7);
    EXPECT_EQ(valueOf(kSlotCtl, 0x01), 1);
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 3), 0);
    EXPECT_EQ(readReg(kSlotCtl, 0x14).rc, 0) << "the fault belongs to slot 1's controller";

    // Only switching to slot 3 fails; slot 1 can still be connected, and it stays connected after
    // the failed switch.
    b.failSwitch(3, -9);
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    EXPECT_EQ(_ztksmb_switch_slot(kMux, 3), -9);
    EXPECT_EQ(b.muxSlot(), 1);
    b.clearFaults();
    EXPECT_EQ(_ztksmb_switch_slot(kMux, 3), 0);
    // Slot 3 is connected at this point. The fault belonged to slot 1's controller, so only a read
    // there shows that it is gone.
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    EXPECT_EQ(readReg(kSlotCtl, 0x14).rc, 0);

    // This fault goes by function name and not by device; with a count of 1 the second read works
    // again.
    b.failDriver("_ztksmb_i2c_read_word", -3, 1);
    EXPECT_EQ(readReg(kMain, 0x01).rc, -3);
    EXPECT_EQ(readReg(kMain, 0x01).rc, 0);
    // Faults that make no sense are refused with an exception when they are set up: a positive
    // result, or a slot that does not exist.
    EXPECT_THROW(b.failTransfers(0, kMain, 1, 5), std::invalid_argument);
    EXPECT_THROW(b.failSwitch(9, -1), std::out_of_range);
}

TEST(SimBusLog, TransfersRecordTheConnectedSlot)
{
    Board b = SimBoard().build();
    b.clearTransfers();
    ASSERT_EQ(_ztksmb_switch_slot(kMux, 1), 0);
    readReg(kSlotCtl, 0x01);
    ASSERT_EQ(write(kMain, 0x12, 3), 0);
    readReg(kSlotEep, 0x00);
    std::vector<ztksim::BusTransfer> t = b.transfers();
    ASSERT_EQ(t.size(), 4u);
    // A switch is logged with the slot asked for in reg. Switches and reads carry no data and have
    // -1 there.
    auto same = [](const ztksim::BusTransfer& x, BusOp op, int addr, int reg, int data, int slot,
                   int result) {
        return x.op == op && x.addr == addr && x.reg == reg && x.data == data && x.slot == slot &&
               x.result == result;
    };
    EXPECT_TRUE(same(t[0], BusOp::Switch, kMux, 1, -1, 1, 0));
    EXPECT_TRUE(same(t[1], BusOp::ReadWord, kSlotCtl, 1, -1, 1, 0));
    // The slot recorded is the one connected at the time, also for the mainboard's controller,
    // which does not depend on it.
    EXPECT_TRUE(same(t[2], BusOp::WriteByte, kMain, 0x12, 3, 1, 0));
    EXPECT_TRUE(same(t[3], BusOp::ReadWord, kSlotEep, 0, -1, 1, 0));
    EXPECT_EQ(b.transferCount(), 4u);
}

}  // namespace

// The simulated EEPROMs' write cycle, write protection and silence, the
// power supplies' faults and presence, in scenarios and through the tool.
#include <string>
#include <vector>

#include "common/process.hpp"
#include "gtest/gtest.h"
#include "iolib.h"
#include "smblib.h"
#include "ztksim/board.hpp"

namespace {

using ztksim::Board;
using ztksim::SimBoard;

// Drives the simulated EEPROMs over the bus with the driver calls, and the power supplies through
// the board object or the command-line tool, then reads the result back from the other side. A
// test builds its board first; the driver calls and the tool then act on that board without being
// handed it. EEPROM settings go by slot: 0 is the board's own part at 0xAE, 1 the slot's part at
// 0xAC, which is addressed after the mux has switched to it.
constexpr int kMux = 0xE6, kBoardEep = 0xAE, kSlotEep = 0xAC;

// Returns the driver's status, 0 or a code such as -6, and leaves the byte in value, so one call
// lets a test check both.
int readEeprom(int addr, int offset, unsigned char& value)
{
    return _ztksmb_i2c_read_byte(addr, offset, &value);
}

TEST(SimEepromBus, AStoredByteStartsAWriteCycleDuringWhichNothingIsAcknowledged)
{
    Board b = SimBoard().build();
    b.setEepromWriteCycle(1, 5000);
    ASSERT_EQ(0, _ztksmb_switch_slot(kMux, 1));
    ASSERT_EQ(0, _ztksmb_i2c_write_byte(kSlotEep, 0x10, 0xA5));
    unsigned char v = 0;
    EXPECT_EQ(-6, readEeprom(kSlotEep, 0x10, v)) << "busy right after the write";
    EXPECT_EQ(-6, _ztksmb_i2c_write_byte(kSlotEep, 0x11, 0x01));
    EXPECT_EQ(0, readEeprom(kBoardEep, 0x10, v)) << "the board's EEPROM is another part";
    // The clock moves in seconds and the cycle is set in microseconds: 0.006 s is 6000 us, past
    // the 5000 us cycle, so the part answers again without the test sleeping.
    b.advanceClock(0.006);
    EXPECT_EQ(0, readEeprom(kSlotEep, 0x10, v));
    EXPECT_EQ(0xA5, v);
    EXPECT_NE(0x01, b.eeprom(1, 0x11)) << "the refused write stored nothing";
}

TEST(SimEepromBus, ProtectedOrSilentPartsKeepTheirContents)
{
    Board b = SimBoard().build();
    // The default cycle is 0, which would hide a cycle started by mistake. With 5000 us set, such
    // a cycle would turn the read after the protected write into -6.
    b.setEepromWriteCycle(0, 5000);
    b.setEepromWriteProtect(0, true);
    const uint8_t before = b.eeprom(0, 3);
    // Flipping all eight bits gives a value that cannot equal the old one, so a byte stored in
    // spite of the protection would show.
    EXPECT_EQ(0, _ztksmb_i2c_write_byte(kBoardEep, 3, before ^ 0xFF)) << "a protected part acknowledges";
    unsigned char v = 0;
    EXPECT_EQ(0, readEeprom(kBoardEep, 3, v)) << "and starts no write cycle";
    EXPECT_EQ(before, v);

    b.setEepromSilent(0, true);
    EXPECT_EQ(-6, readEeprom(kBoardEep, 3, v));
    EXPECT_EQ(-6, _ztksmb_i2c_write_byte(kBoardEep, 3, 0));
    EXPECT_EQ(before, b.eeprom(0, 3));

    // A card taken out and put back brings a fresh EEPROM.
    b.setEepromSilent(1, true);
    b.removeController(1);
    EXPECT_FALSE(b.hasEeprom(1));
    // An empty slot has nothing to hold a setting, so even switching silence off is refused.
    EXPECT_THROW(b.setEepromSilent(1, false), std::invalid_argument);
    b.setController(1, {});
    EXPECT_FALSE(b.eepromSettings(1).silent);
}

TEST(SimEepromScenario, SettingsTravelWithTheSlotAndNeedAnEeprom)
{
    Board b = SimBoard().build();
    b.setEepromWriteProtect(1, true);
    b.setEepromWriteCycle(1, 4000);
    b.setEepromSilent(0, true);
    const std::string saved = b.toJson();
    Board c = SimBoard().build();
    c.fromJson(saved);
    EXPECT_TRUE(c.eepromSettings(1).writeProtect);
    EXPECT_EQ(4000, c.eepromSettings(1).writeCycleUs);
    // Silence was set on slot 0 only, so this catches settings that land on the wrong slot.
    EXPECT_FALSE(c.eepromSettings(1).silent);
    EXPECT_TRUE(c.eepromSettings(0).silent);

    // Slot 2 brings settings but no EEPROM contents, and settings alone do not make a part.
    const std::string orphan = R"({"format": "ztksim-scenario", "version": 1,
        "slots": [{"slot": 2, "eepromSettings": {"silent": true}}]})";
    EXPECT_THROW(c.fromJson(orphan), std::invalid_argument);
    // This slot does carry EEPROM contents, so the missing part cannot be the reason for the
    // refusal. The write cycle is: 1000001 us is just over one second.
    const std::string tooSlow = R"({"format": "ztksim-scenario", "version": 1,
        "slots": [{"slot": 0, "eeprom": ")" +
                                std::string(512, '0') +
                                R"(", "eepromSettings": {"writeCycleUs": 1000001}}]})";
    EXPECT_THROW(c.fromJson(tooSlow), std::invalid_argument);
    // The first scenario made slot 0 silent and the refused one describes slot 0 without silence,
    // so a half-applied scenario would read false here.
    EXPECT_TRUE(c.eepromSettings(0).silent) << "a refused scenario changes nothing";
}

TEST(SimPsu, FaultsSetTheirStatusWordBitsOfOneSupply)
{
    Board b = SimBoard().build();
    const std::vector<std::pair<std::string, uint16_t>> bits = {{"input", 0x2000},
                                                                {"temperature", 0x0004},
                                                                {"output-voltage", 0x8000},
                                                                {"output-current", 0x4000},
                                                                {"fan", 0x0400}};
    // Ties the table to the board's own list of faults: a fault name added there fails here until
    // it gets a row with its bit.
    ASSERT_EQ(bits.size(), Board::psuFaultNames().size());
    for (const auto& [name, bit] : bits) {
        b.setPsuFault(2, name);
        EXPECT_EQ(bit, b.psuStatus(2)) << name;
        EXPECT_EQ(std::to_string(bit), b.sensorText(HWMID_PSU2_STATUS))
            << "decimal text, as the driver gives it";
        // Clearing the fault before the next round keeps each bit alone in the word, so the
        // comparison can be exact.
        b.setPsuFault(2, name, false);
        EXPECT_EQ(0, b.psuStatus(2));
    }
    b.setPsuFault(1, "input");
    b.setPsuFault(1, "fan");
    // Faults of one supply add up: 0x2000 for input and 0x0400 for fan give 0x2400.
    EXPECT_EQ(0x2400, b.psuStatus(1));
    EXPECT_EQ(0, b.psuStatus(2));
    EXPECT_THROW(b.setPsuFault(1, "smoke"), std::invalid_argument);
    EXPECT_THROW(b.setPsuFault(3, "input"), std::out_of_range);

    b.setPsuPresent(1, false);
    // The loop covers the sensors of both supplies and relies on the ids of PSU 1 all coming
    // before HWMID_PSU2_STATUS.
    for (int id = HWMID_PSU1_STATUS; id <= HWMID_PSU2_TEMP2; ++id)
        EXPECT_EQ(id >= HWMID_PSU2_STATUS, b.sensorPresent(id)) << id;
    EXPECT_FALSE(b.psuPresent(1));
    EXPECT_TRUE(b.psuPresent(2));
}

// Puts the tool's path in front of the arguments, which is why they are taken by value. The tool
// runs as a process of its own, so what it changes reaches the test's board object only through
// the shared board state.
ztktest::ProcessResult ztksim(std::vector<std::string> args)
{
    args.insert(args.begin(), ZTKSIM_TOOL);
    return ztktest::runProcess(args, {}, 60);
}

TEST(SimToolExpansion, PsuAndEepromCommandsChangeTheBoardAndShowListsThem)
{
    Board b = SimBoard().build();
    // One command line and the exit status it must give: 0 when carried out, 2 when refused.
    struct Row {
        std::vector<std::string> args;
        int status;
    };
    // The rows run in order on one board and the checks below see their sum, so moving a row can
    // change the expected state.
    const std::vector<Row> rows = {
        {{"psu", "1", "fail", "input", "fan"}, 0},
        {{"psu", "2", "fail", "temperature"}, 0},
        {{"psu", "2", "ok"}, 0},
        {{"psu", "2", "absent"}, 0},
        {{"set", "eeprom", "1", "write-time", "5"}, 0},
        {{"set", "eeprom", "0", "protect", "on"}, 0},
        {{"set", "eeprom", "1", "silent", "on"}, 0},
        {{"set", "eeprom", "1", "0x20", "0x5a"}, 0},
        // Refused command lines change nothing.
        {{"psu", "1", "fail", "input", "smoke"}, 2},
        {{"psu", "3", "ok"}, 2},
        {{"psu", "1", "fail"}, 2},
        {{"psu", "1", "present", "fan"}, 2},
        {{"set", "eeprom", "2", "protect", "on"}, 2},
        {{"set", "eeprom", "1", "write-time", "1001"}, 2},
        {{"set", "eeprom", "1", "silent", "maybe"}, 2},
    };
    for (const Row& r : rows) {
        ztktest::ProcessResult p = ztksim(r.args);
        std::string line;
        for (const std::string& a : r.args) line += " " + a;
        EXPECT_EQ(r.status, p.status) << line << ": " << p.err;
    }
    EXPECT_EQ(0x2400, b.psuStatus(1));
    EXPECT_FALSE(b.psuPresent(2));
    EXPECT_EQ(0, b.psuStatus(2));
    EXPECT_TRUE(b.eepromSettings(0).writeProtect);
    // The tool takes the write time in milliseconds and the board keeps microseconds: 5 becomes
    // 5000.
    EXPECT_EQ(5000, b.eepromSettings(1).writeCycleUs);
    EXPECT_TRUE(b.eepromSettings(1).silent);
    // The byte was set after slot 1 had been made silent. The tool writes the contents directly,
    // not over the bus, so silence does not stop it.
    EXPECT_EQ(0x5A, b.eeprom(1, 0x20));

    const std::string psus =
        "Power supplies\n"
        "  PSU 1  present, status word 0x2400 (input, fan)\n"
        "  PSU 2  absent\n";
    EXPECT_EQ(psus, ztksim({"psu"}).out);
    const std::string show = ztksim({"show"}).out;
    // The leading line break makes the block start at the beginning of a line in the longer
    // listing.
    EXPECT_NE(std::string::npos, show.find("\n" + psus)) << show;
    EXPECT_NE(std::string::npos,
              show.find("  0    0xAE  write cycle 0 ms, write-protected, answers; 00: 00 01 02"))
        << show;
    EXPECT_NE(std::string::npos, show.find("  1    0xAC  write cycle 5 ms, writable, silent; 00: 11 10 13"))
        << show;

    EXPECT_EQ(0, ztksim({"psu", "1", "ok", "input"}).status);
    // Naming a fault after "ok" clears that one alone: 0x2400 loses 0x2000 and keeps 0x0400.
    EXPECT_EQ(0x0400, b.psuStatus(1));
    EXPECT_EQ(0, ztksim({"psu", "2", "present"}).status);
    EXPECT_TRUE(b.psuPresent(2));
}

}  // namespace

// eepcheck and bypasscheck as processes on the simulated board: standard
// output byte for byte, exit status, and the SMBus transfers each run made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "buslock.h"
#include "common/program_rows.hpp"
#include "utility_run.hpp"

namespace {

using utiltest::busLog;
using utiltest::runUtility;

const std::string kRed = "\033[1;31m";
const std::string kPlain = "\033[0m";
const std::string kBadOption = kRed + "<Error> Input parameter invaild" + kPlain + "\n";

const std::string kEepBanner = "=== Korvel platform miscellaneous utility -- EEPROM ===\n";

std::string eepUsage()
{
    return "\nUsage: eepcheck"
           " [OPTION][Target][Address][value] ===> assign a value for eep read/write testing\n"
           "       [OPTION]\n"
           "              -w , write data to target\n"
           "              -r , read data from target\n"
           "       [Target]\n"
           "              0 , it means target is on board\n"
           "              1~2 , it means target is on slot\n"
           "       [Address]\n"
           "              0~255 , the eeprom size is 255 bytes\n"
           "       [value]\n"
           "              0~FF\n";
}

const std::string kLbpBanner = "=== Korvel platform miscellaneous utility -- Gen3 Lan Bypass ===\n";

std::string lbpUsage()
{
    const std::string name = "bypasscheck";
    return "\nUsage: " + name +
           " [OPTION][Target][command][data] ===> assign a value for LAN bypass testing\n"
           "       [OPTION]\n"
           "              -w , write data to target\n"
           "              -r , read data from target\n"
           "       [Target]\n"
           "              0 , it means target is on board\n"
           "              1~2 , it means target is on slot\n"
           "        ex. " +
           name + " -r 0 0x12 , its meaning read run-time bypass setting value from board\n";
}

using Row = ztktest::ProgramRow;  // log: the transfers the run made, in busLog's form

// ---------------------------------------------------------------------------
// eepcheck
// ---------------------------------------------------------------------------

// The board's EEPROM holds 0x5A at offset 16, the card's in slot 1 holds
// 0x33 there; only a write to the board's may change either.
TEST(Eepcheck, CommandLines)
{
    const std::string usage = eepUsage();
    const std::vector<Row> rows = {
        {{"-r", "0", "16"}, kEepBanner + "0x5a \n", 0, "read-byte 0xae@0x10"},
        {{"-r", "0", "255"}, kEepBanner + "0x7 \n", 0, "read-byte 0xae@0xff"},
        {{"-r", "0", "256"}, kEepBanner + "_eeprom_read_byte_data error , -4 \n", 0, ""},
        // strtoul turns "-1" into a huge number: out of range, not offset 255.
        {{"-r", "0", "-1"}, kEepBanner + "_eeprom_read_byte_data error , -4 \n", 0, ""},
        // A slot's EEPROM is not served, and a read does not even switch to it.
        {{"-r", "1", "16"}, kEepBanner + "_eeprom_read_byte_data error , -5 \n", 0, ""},
        {{"-w", "0", "16", "a5"}, kEepBanner + "0xa5 \n", 0, "switch 0xe6->0; write-byte 0xae@0x10=0xa5"},
        {{"-w", "0", "16", "FF"}, kEepBanner + "0xff \n", 0, "switch 0xe6->0; write-byte 0xae@0x10=0xff"},
        {{"-w", "0", "300", "5"}, kEepBanner + "_eeprom_write_byte_data error , -4 \n", 0, ""},
        // A write switches the multiplexer to the slot before it refuses.
        {{"-w", "1", "16", "5"}, kEepBanner + "_eeprom_write_byte_data error , -5 \n", 0, "switch 0xe6->1"},
        {{"-w", "0", "16", "100"}, usage, 255, ""},
        {{"-w", "0", "16", "-1"}, usage, 255, ""},
        {{"-w", "0", "16"}, usage, 255, ""},
        {{"-x", "0", "16"}, kBadOption + usage, 255, ""},
        {{"-r", "0"}, usage, 255, ""},
        {{}, usage, 255, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("eepcheck " + utiltest::joined(row.args));
        ztksim::Board board = ztksim::SimBoard().card(1).build();
        board.setEeprom(0, 16, 0x5A);
        board.setEeprom(0, 255, 0x07);
        board.setEeprom(1, 16, 0x33);
        board.clearTransfers();

        const ztktest::ProcessResult r = runUtility("eepcheck", row.args);
        const std::string bus = busLog(board);
        ztktest::expectRun(r, row, &bus);
        const bool wroteBoard = row.log.find("write-byte 0xae@0x10") != std::string::npos;
        EXPECT_EQ(board.eeprom(0, 16), wroteBoard ? std::stoi(row.args[3], nullptr, 16) : 0x5A);
        EXPECT_EQ(board.eeprom(1, 16), 0x33);
    }
}

TEST(Eepcheck, BusFailures)
{
    const std::vector<Row> rows = {
        // A failed read is shown twice: by the access itself in red, then
        // by the program with the library's value.
        {{"-r", "0", "16"},
         kEepBanner + kRed + " i2c_smbus_read_byte_data return error -6" + kPlain + "\n" +
             "_eeprom_read_byte_data error , -6 \n",
         0,
         "read-byte 0xae@0x10 -> fail",
         [](ztksim::Board& b) { b.failTransfers(0, 0xAE, -1, -6); }},
        // A failed write is -1 whatever the library said.
        {{"-w", "0", "16", "a5"},
         kEepBanner + "_eeprom_write_byte_data error , -1 \n",
         0,
         "switch 0xe6->0; write-byte 0xae@0x10=0xa5 -> fail",
         [](ztksim::Board& b) { b.failTransfers(0, 0xAE, -1, -6); }},
        // The board's EEPROM is not behind the multiplexer: a failed switch
        // is reported and the write still goes through.
        {{"-w", "0", "16", "a5"},
         kEepBanner + "_raw_switch_slot error, -3\n0xa5 \n",
         0,
         "switch 0xe6->0 -> fail; write-byte 0xae@0x10=0xa5",
         [](ztksim::Board& b) { b.failSwitch(0, -3); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("eepcheck " + utiltest::joined(row.args) + " -> " + row.out);
        ztksim::Board board = ztksim::SimBoard().build();
        board.setEeprom(0, 16, 0x5A);
        row.setup(board);
        board.clearTransfers();

        const ztktest::ProcessResult r = runUtility("eepcheck", row.args);
        const std::string bus = busLog(board);
        ztktest::expectRun(r, row, &bus);
    }
}

// ---------------------------------------------------------------------------
// bypasscheck
// ---------------------------------------------------------------------------

TEST(Bypasscheck, CommandLines)
{
    const std::string usage = lbpUsage();
    const std::vector<Row> rows = {
        // The value byte is masked to the two pair bits: 0x06 reads as 2.
        {{"-r", "0", "0x12"}, kLbpBanner + "2 \n", 0, "read-word 0x6e@0x12"},
        {{"-r", "0", "12"}, kLbpBanner + "2 \n", 0, "read-word 0x6e@0x12"},
        // The register number keeps its low 8 bits.
        {{"-r", "0", "0x112"}, kLbpBanner + "2 \n", 0, "read-word 0x6e@0x12"},
        // The valid flag is not looked at.
        {{"-r", "0", "0x10"},
         kLbpBanner + "1 \n",
         0,
         "read-word 0x6e@0x10",
         [](ztksim::Board& b) { b.setRegister(0, 0x10, 0x01, false); }},
        {{"-r", "0", "0x24"}, kLbpBanner + " ret  => -5 \n", 0, ""},
        {{"-r", "1", "0x12"}, kLbpBanner + " ret  => -5 \n", 0, ""},
        {{"-w", "0", "0x12", "3"}, kLbpBanner, 0, "write-byte 0x6e@0x12=0x3"},
        {{"-w", "0", "0x0b", "1"}, kLbpBanner, 0, "write-byte 0x6e@0xb=0x1"},
        {{"-w", "0", "0x01", "1"}, kLbpBanner + " ret  => -5 \n", 0, ""},
        {{"-w", "0", "0x12", "4"}, kLbpBanner + " ret  => -4 \n", 0, ""},
        {{"-w", "1", "0x12", "1"}, kLbpBanner + " ret  => -5 \n", 0, ""},
        {{"-w", "0", "0x12"}, kLbpBanner + kBadOption + usage, 255, ""},
        {{"-x", "0", "0x12"}, kLbpBanner + kBadOption + usage, 255, ""},
        {{"-r", "0"}, kLbpBanner + usage, 255, ""},
        {{}, kLbpBanner + usage, 255, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("bypasscheck " + utiltest::joined(row.args));
        ztksim::Board board = ztksim::SimBoard().card(1).build();
        board.setRegister(0, 0x12, 0x06);
        board.setRegister(1, 0x12, 0x01);
        if (row.setup) row.setup(board);
        board.clearTransfers();

        const ztktest::ProcessResult r = runUtility("bypasscheck", row.args);
        const std::string bus = busLog(board);
        ztktest::expectRun(r, row, &bus);
        const bool wrote = row.log.find("write-byte 0x6e@0x12") != std::string::npos;
        EXPECT_EQ(board.registerValue(0, 0x12), wrote ? 3 : 0x06);
        EXPECT_EQ(board.registerValue(1, 0x12), 0x01);
    }
}

// Command registers are never read and identification, capability and
// timer-state registers never written: refused before any transfer.
TEST(Bypasscheck, RefusesTheWrongDirection)
{
    const char* writeOnly[] = {"0x0a", "0x0b", "0x0d", "0x0e", "0x24", "0x25", "0x34", "0x35", "0x45"};
    const char* readOnly[] = {"0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07", "0x08",
                              "0x09", "0x20", "0x23", "0x30", "0x33", "0x40", "0x43"};
    ztksim::Board board = ztksim::SimBoard().build();
    auto refused = [&](const std::vector<std::string>& args) {
        SCOPED_TRACE("bypasscheck " + utiltest::joined(args));
        board.clearTransfers();
        ztktest::ProcessResult r = runUtility("bypasscheck", args);
        EXPECT_EQ(r.out, kLbpBanner + " ret  => -5 \n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(busLog(board), "");
    };
    for (const char* reg : writeOnly) refused({"-r", "0", reg});
    for (const char* reg : readOnly) refused({"-w", "0", reg, "1"});
}

// One attempt per access: a single failed transfer is the result, where the
// bypass plug-in would have retried and succeeded.
TEST(Bypasscheck, OneAttemptAndTheLibraryResultUnchanged)
{
    const std::vector<Row> rows = {
        {{"-r", "0", "0x12"}, kLbpBanner + " ret  => -6 \n", 0, "read-word 0x6e@0x12 -> fail"},
        {{"-w", "0", "0x12", "1"}, kLbpBanner + " ret  => -6 \n", 0, "write-byte 0x6e@0x12=0x1 -> fail"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("bypasscheck " + utiltest::joined(row.args));
        ztksim::Board board = ztksim::SimBoard().build();
        board.setRegister(0, 0x12, 0x02);
        board.failTransfers(0, 0x6E, 1, -6);
        board.clearTransfers();

        const ztktest::ProcessResult r = runUtility("bypasscheck", row.args);
        const std::string bus = busLog(board);
        ztktest::expectRun(r, row, &bus);
        EXPECT_EQ(board.registerValue(0, 0x12), 0x02);
    }
}

// ---------------------------------------------------------------------------
// The bus lock
// ---------------------------------------------------------------------------

// Both utilities take the board-wide bus lock that the kit's plug-ins take.
// While another process holds it past the wait, an access is -1 in its
// usual error line (with a note on standard error), exit status 0, and
// nothing reaches the bus; once it is free, the same access goes through.
TEST(BothUtilities, GiveUpOnAHeldBusLockWithNothingSent)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setEeprom(0, 16, 0x5A);
    // The board's lock as the kit takes it, held by this process.
    std::optional<ztkplugin::BusLock> lock(std::in_place);
    ASSERT_TRUE(lock->held());
    board.clearTransfers();

    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"bypasscheck", {"-r", "0", "0x12"}, kLbpBanner + " ret  => -1 \n"},
        {"bypasscheck", {"-w", "0", "0x12", "1"}, kLbpBanner + " ret  => -1 \n"},
        {"eepcheck", {"-r", "0", "16"}, kEepBanner + "_eeprom_read_byte_data error , -1 \n"},
        {"eepcheck", {"-w", "0", "16", "a5"}, kEepBanner + "_eeprom_write_byte_data error , -1 \n"},
    };
    // All at once: each waits for the lock as long as it is meant to.
    std::vector<utiltest::TimedResult> runs(cases.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i)
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            runs[i].run = runUtility(cases[i].program, cases[i].args);
            runs[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].program) + " " + utiltest::joined(cases[i].args));
        EXPECT_EQ(runs[i].run.out, cases[i].out);
        EXPECT_EQ(runs[i].run.status, 0);
        EXPECT_NE(runs[i].run.err.find("bus lock"), std::string::npos) << runs[i].run.err;
        EXPECT_GT(runs[i].seconds, 1.5) << "gave up without waiting";
    }
    EXPECT_EQ(busLog(board), "");
    EXPECT_EQ(board.eeprom(0, 16), 0x5A);

    lock.reset();
    EXPECT_EQ(runUtility("eepcheck", {"-w", "0", "16", "a5"}).out, kEepBanner + "0xa5 \n");
    EXPECT_EQ(busLog(board), "switch 0xe6->0; write-byte 0xae@0x10=0xa5");
}

}  // namespace

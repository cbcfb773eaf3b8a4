// gpiocheck, wdtcheck and hwmcheck as processes on the simulated board:
// standard output byte for byte, exit status, and the driver calls each
// run made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iolib.h"
#include "common/program_rows.hpp"
#include "utility_run.hpp"

namespace {

using utiltest::callLog;
using utiltest::runUtility;

// Part of the output that is compared byte for byte, so the spelling here has to stay exactly as
// the programs print it.
const std::string kLoaderHint =
    "please setting the LD_LIBRARY_PATH for loarding library\n"
    "Please uses super-user account then runnning\n";

// Built from kLoaderHint when the program starts. Objects in one source file are initialised in
// the order of their definitions, so the hint has to stay above both usage texts.
const std::string kGpioUsage = kLoaderHint +
                               "Usage: ./gpiocheck -gpo -r  \t \t--> read GPO data\n"
                               "       ./gpiocheck -gpo -w  -data hex\t--> write GPO data\n"
                               "       ./gpiocheck -gpi -r  \t \t--> read GPI data\n";

const std::string kWdtUsage = kLoaderHint +
                              "Usage: ./wdtcheck -config seconds\n"
                              "       ./wdtcheck -start\n"
                              "       ./wdtcheck -reload\n"
                              "       ./wdtcheck -stop\n";

using Row = ztktest::ProgramRow;  // log: the driver calls the run made, in callLog's form

// Runs each row on a board of its own, so neither a forced driver failure nor a written output
// reaches the next row. The output, the exit status and the list of driver calls are then compared
// together.
void runRows(const char* program, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(ztktest::commandLine(program, row.args));
        ztksim::Board board = ztksim::SimBoard().build();
        // Set before the row's own setup, so that a setup could still replace it. 0x5 is the value
        // behind each "GPI read = 0x05" line.
        board.setGpi(0x5);
        // Most rows leave the setup out. Calling an empty std::function would throw, hence the
        // test.
        if (row.setup) row.setup(board);
        // Comes after the preparation and right before the run, so the log holds only what the
        // program itself called.
        board.clearCalls();

        const ztktest::ProcessResult r = runUtility(program, row.args);
        const std::string calls = callLog(board);
        ztktest::expectRun(r, row, &calls);
    }
}

// ---------------------------------------------------------------------------
// gpiocheck: the inputs read 0x5 on every row
// ---------------------------------------------------------------------------

TEST(Gpiocheck, CommandLines)
{
    // Kept in one place because several rows end with it; the spelling is the program's own.
    const std::string ok = "===> GPO wtite OK\n";
    // The data is taken as hexadecimal in either case, so "1F" is 31 and "aB" is 171, and it is
    // echoed while the arguments are read. That is why the "Write Data" line appears even where
    // the run then only reads or is refused. With nine digits, 0x100000003 keeps its low 32 bits,
    // which is 3. Rows that end with 255 were turned down before the driver was called.
    runRows(
        "gpiocheck",
        {
            // The board has one readable GPIO register, the inputs, whichever
            // direction is asked for.
            {{"-gpo", "-r"}, "==> GPI read = 0x05\n", 0, "_ztkio_read_gpi()"},
            {{"-gpi", "-r"}, "==> GPI read = 0x05\n", 0, "_ztkio_read_gpi()"},
            {{"-gpo", "-w", "-data", "1F"}, "Write Data=31, 0x1F\n" + ok, 0, "_ztkio_write_gpo(31)"},
            // No "0x" prefix: the whole value is -1, shown and written.
            {{"-gpo", "-w", "-data", "0x1F"}, "Write Data=-1, 0xFFFFFFFF\n" + ok, 0, "_ztkio_write_gpo(-1)"},
            {{"-gpo", "-w", "-data", "aB"}, "Write Data=171, 0xAB\n" + ok, 0, "_ztkio_write_gpo(171)"},
            // 32-bit arithmetic: a ninth digit pushes the first one out.
            {{"-gpo", "-w", "-data", "100000003"}, "Write Data=3, 0x03\n" + ok, 0, "_ztkio_write_gpo(3)"},
            {{"-gpo", "-w", "-data", ""}, "Write Data=0, 0x00\n" + ok, 0, "_ztkio_write_gpo(0)"},
            // Later options of a kind win; unknown arguments are skipped.
            {{"-gpi", "-w", "-data", "2", "-gpo"}, "Write Data=2, 0x02\n" + ok, 0, "_ztkio_write_gpo(2)"},
            {{"-w", "-gpo", "extra", "-r"}, "==> GPI read = 0x05\n", 0, "_ztkio_read_gpi()"},
            {{"-data", "1", "-gpo", "-r"},
             "Write Data=1, 0x01\n==> GPI read = 0x05\n",
             0,
             "_ztkio_read_gpi()"},
            {{"-gpi", "-w", "-data", "1"},
             "Write Data=1, 0x01\n<Error> GPI not support write function\n",
             255,
             ""},
            {{"-gpo", "-w"}, "<Warning> !!! please uses -data hex\n" + kGpioUsage, 255, ""},
            {{"-r"}, "<Warning> !!! please uses -gpo or -gpi \n" + kGpioUsage, 255, ""},
            {{"-gpo"}, "<Warning> !!! please uses -r or -w \n" + kGpioUsage, 255, ""},
            {{"extra"}, "<Warning> !!! please uses -gpo or -gpi \n" + kGpioUsage, 255, ""},
            // "-data" with nothing after it: reported, nothing read past argv.
            {{"-gpo", "-w", "-data"}, "<Warning> not input data value\n" + kGpioUsage, 255, ""},
            {{"-gpo", "-r", "-data"}, "<Warning> not input data value\n" + kGpioUsage, 255, ""},
            {{}, kGpioUsage, 255, ""},
        });
}

TEST(Gpiocheck, DriverFailures)
{
    // A driver failure does not change the exit status: both rows expect 0. A script can tell a
    // failed read by the "return error" line, but a failed write only by the missing OK line.
    runRows("gpiocheck", {
                             {{"-gpi", "-r"},
                              "return error -9\n",
                              0,
                              "_ztkio_read_gpi()",
                              [](ztksim::Board& b) { b.failDriver("_ztkio_read_gpi", -9); }},
                             // A failed write prints nothing beyond the data line.
                             {{"-gpo", "-w", "-data", "3"},
                              "Write Data=3, 0x03\n",
                              0,
                              "_ztkio_write_gpo(3)",
                              [](ztksim::Board& b) { b.failDriver("_ztkio_write_gpo", -9); }},
                         });
}

TEST(Gpiocheck, WriteDrivesTheOutputs)
{
    // The rows above check the call that was made; this test checks its effect. Hexadecimal "a" is
    // 10, so the outputs must stand at 0xA, with bits 1 and 3 set.
    ztksim::Board board = ztksim::SimBoard().build();
    ztktest::ProcessResult r = runUtility("gpiocheck", {"-gpo", "-w", "-data", "a"});
    EXPECT_EQ(r.out, "Write Data=10, 0x0A\n===> GPO wtite OK\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(board.gpo(), 0xAu);
}

// ---------------------------------------------------------------------------
// wdtcheck
// ---------------------------------------------------------------------------

TEST(Wdtcheck, CommandLines)
{
    // Each -config is echoed as it is read, but only the last operation on the line reaches the
    // driver, so two of them print two lines and make one call. The count keeps 16 bits: 70000 -
    // 65536 = 4464, and -1 becomes 65535. The largest long also has its low 16 bits set, so the
    // saturated number gives 65535 too. Text without digits counts as 0.
    runRows("wdtcheck",
            {
                {{"-config", "30"},
                 "===> WDT sets 30 seconds\n==> WDT set 30 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,30)"},
                // The last operation wins: configured on the screen only, then started.
                {{"-config", "30", "-start"},
                 "===> WDT sets 30 seconds\n==> WDT starting OK\n",
                 0,
                 "_ztkio_wdt_start()"},
                {{"-start", "-config", "30"},
                 "===> WDT sets 30 seconds\n==> WDT set 30 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,30)"},
                {{"-config", "10", "-config", "20"},
                 "===> WDT sets 10 seconds\n===> WDT sets 20 seconds\n==> WDT set 20 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,20)"},
                // The count keeps its low 16 bits.
                {{"-config", "70000"},
                 "===> WDT sets 4464 seconds\n==> WDT set 4464 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,4464)"},
                {{"-config", "-1"},
                 "===> WDT sets 65535 seconds\n==> WDT set 65535 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,65535)"},
                // Beyond the range of a long the decoded number saturates.
                {{"-config", "99999999999999999999"},
                 "===> WDT sets 65535 seconds\n==> WDT set 65535 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,65535)"},
                {{"-config", "x"},
                 "===> WDT sets 0 seconds\n==> WDT set 0 seconds OK\n",
                 0,
                 "_ztkio_wdt_config(1,0)"},
                {{"-start"}, "==> WDT starting OK\n", 0, "_ztkio_wdt_start()"},
                {{"-reload"}, "==> WDT reload OK\n", 0, "_ztkio_wdt_reload()"},
                {{"-start", "extra", "-stop"}, "==> WDT stop OK\n", 0, "_ztkio_wdt_stop()"},
                {{"-start", "-config"}, "<Warning> not input timer count\n", 255, ""},
                {{"-foo"}, "", 255, ""},
                {{}, kWdtUsage, 255, ""},
            });
}

TEST(Wdtcheck, DriverFailures)
{
    // The "sets" line is printed before the driver is called, so it stays in the output when the
    // call fails. The exit status is 0 here as well, and only the error line tells of the failure.
    runRows("wdtcheck", {
                            {{"-config", "30"},
                             "===> WDT sets 30 seconds\nreturn error code -7\n",
                             0,
                             "_ztkio_wdt_config(1,30)",
                             [](ztksim::Board& b) { b.failDriver("_ztkio_wdt_config", -7); }},
                            {{"-start"},
                             "return error code -7\n",
                             0,
                             "_ztkio_wdt_start()",
                             [](ztksim::Board& b) { b.failDriver("_ztkio_wdt_start", -7); }},
                        });
}

// The watchdog keeps its configuration between runs: configure, then start
// and stop in later runs.
TEST(Wdtcheck, HardwareKeepsStateBetweenRuns)
{
    // One board for three runs, unlike runRows, which builds a new one each time and so could not
    // show what lasts from one process to the next.
    ztksim::Board board = ztksim::SimBoard().build();
    EXPECT_EQ(runUtility("wdtcheck", {"-config", "30"}).status, 0);
    EXPECT_EQ(runUtility("wdtcheck", {"-start"}).status, 0);
    // Holds the state as it was after the start. The last check asks the board again, because this
    // local object does not follow the later stop.
    ztksim::WatchdogState wdt = board.watchdog();
    EXPECT_EQ(wdt.timeBase, 1);
    // The start command was given no count, so 30 can only come from the earlier -config run.
    EXPECT_EQ(wdt.count, 30);
    EXPECT_TRUE(wdt.running);
    EXPECT_EQ(runUtility("wdtcheck", {"-stop"}).status, 0);
    EXPECT_FALSE(board.watchdog().running);
}

// ---------------------------------------------------------------------------
// hwmcheck
// ---------------------------------------------------------------------------

// What hwmcheck should print for the board as it stands: one line per
// sensor the driver can read, with the driver's own name and text.
std::string sensorDump(const ztksim::Board& board)
{
    std::string dump = "===>>> testing Hardware Monitor <<<===\n";
    // Goes through the sensor numbers in ascending order, which is also the order the program has
    // to print them in. Absent sensors leave no line, not even an empty one.
    for (int id = 0; id < HWMID_TOTAL; ++id)
        if (board.sensorPresent(id)) dump += board.sensorName(id) + " \t= " + board.sensorText(id) + "\n";
    return dump;
}

TEST(Hwmcheck, ListsEveryReadableSensor)
{
    ztksim::Board board = ztksim::SimBoard().build();
    // hwmcheck prints the driver's text as it is, without scaling or a unit: 45250 stays "45250",
    // where ztk would show 45.25 °C. The negative voltage shows that the sign is kept.
    board.setSensor(HWMID_TEMP_CPU1, "45250");
    board.setSensor(HWMID_VOLT_P12V, "-120");
    board.setSensorPresent(HWMID_RPM_Fan3B, false);

    ztktest::ProcessResult r = runUtility("hwmcheck");
    EXPECT_EQ(r.out, sensorDump(board));
    EXPECT_EQ(r.status, 0);
    // The dump above is computed from the same board, so these checks with fixed text make sure
    // that the values set here, and the absence of Fan3B, really show in the output.
    EXPECT_NE(r.out.find(board.sensorName(HWMID_TEMP_CPU1) + " \t= 45250\n"), std::string::npos);
    EXPECT_NE(r.out.find(board.sensorName(HWMID_VOLT_P12V) + " \t= -120\n"), std::string::npos);
    EXPECT_EQ(r.out.find(board.sensorName(HWMID_RPM_Fan3B)), std::string::npos);
}

TEST(Hwmcheck, BoardWithoutPowerSupplies)
{
    ztksim::Board board = ztksim::SimBoard().noPsu().build();
    ztktest::ProcessResult r = runUtility("hwmcheck");
    EXPECT_EQ(r.out, sensorDump(board));
    EXPECT_EQ(r.status, 0);
    // The loop relies on the power supply sensors being the last ones in the numbering, from
    // HWMID_PSU1_STATUS up to HWMID_TOTAL. A sensor of another kind added after them would be
    // expected to be missing too.
    for (int id = HWMID_PSU1_STATUS; id < HWMID_TOTAL; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(r.out.find(board.sensorName(id)), std::string::npos);
    }
    // Every sensor was asked for, the absent ones included.
    EXPECT_EQ(ztktest::callsTo(board, "_ztkio_hwm_sensor"), HWMID_TOTAL);
}

// Exit status 2 only when no sensor at all could be read; one is enough
// for 0.
TEST(Hwmcheck, ExitStatusTellsWhetherAnythingWasRead)
{
    // The heading is printed before it is known whether a sensor can be read, so it is expected
    // even in the run that ends with 2.
    const std::string kHeader = "===>>> testing Hardware Monitor <<<===\n";
    const struct {
        const char* name;
        bool keepCpu1;
        int status;
    } rows[] = {{"none readable", false, 2}, {"only CPU 1 readable", true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ztksim::Board board = ztksim::SimBoard().build();
        board.setSensor(HWMID_TEMP_CPU1, "45250");
        // Takes each sensor away, except CPU 1 in the row that keeps it. The two rows thus differ
        // by a single sensor, which is the border between status 2 and status 0.
        for (int id = 0; id < HWMID_TOTAL; ++id)
            if (!(row.keepCpu1 && id == HWMID_TEMP_CPU1)) board.setSensorPresent(id, false);
        ztktest::ProcessResult r = runUtility("hwmcheck");
        EXPECT_EQ(r.out, row.keepCpu1 ? kHeader + board.sensorName(HWMID_TEMP_CPU1) + " \t= 45250\n" : kHeader);
        EXPECT_EQ(r.status, row.status);
    }
}

}  // namespace

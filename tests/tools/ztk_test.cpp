// ztk, the field tool, as a person or a script runs it on the simulated
// board: text output byte for byte, JSON parsed back, the board's state
// after each write, the error lines and exit statuses, the input monitor
// against the loopback wiring and the watchdog keepalive against signals.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "common/simlog.hpp"
#include "iolib.h"
#include "tools_run.hpp"
#include "ztkinc.h"

namespace {

using toolstest::json;
using toolstest::runZtk;

// A command line and the exact standard output it must give. The loop that runs these rows also
// demands an empty standard error and exit status 0, so a command expected to fail belongs in a
// FailureRow instead.
struct TextRow {
    std::vector<std::string> args;
    std::string out;
};

// "2024-05-01 12:00:07", as the monitor prints an event's local time.
bool isTimeStamp(const std::string& text)
{
    // Left uninitialised on purpose: the function returns at once unless sscanf has filled all
    // six, so none is read before it is set.
    int y, mo, d, h, mi, sec;
    // sscanf alone is too lenient: it takes a missing leading zero and ignores whatever follows
    // the last field. "2024-5-1 9:00:07" fills all six fields, but reprints as "2024-05-01
    // 09:00:07" and so fails the comparison below.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6) return false;
    char reprinted[32];
    std::snprintf(reprinted, sizeof reprinted, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
    // The comparison with the reprint settles the form, and the ranges then settle the values,
    // since "2024-13-01 12:00:07" reprints unchanged. Second 60 is let through because the C
    // library's local time allows for a leap second.
    return text == reprinted && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && sec <= 60;
}

// Builds the label that SCOPED_TRACE prints when a row fails. Arguments are joined with single
// spaces and not quoted, so the result is for reading and not for pasting into a shell.
std::string joined(const std::vector<std::string>& args)
{
    std::string s = "ztk";
    for (const std::string& a : args) s += " " + a;
    return s;
}

// All rows run in order against one board, so a read that changes the board affects the rows after
// it; the two reset-button rows depend on that.
TEST(ZtkText, ReadsShowTheBoardAsItIs)
{
    ztksim::Board board = ztksim::SimBoard().build();
    // Temperatures and voltages are set in thousandths, fan speeds in whole revolutions: "-5500"
    // must show as -5.5 °C and "11875" as 11.875 V, while "12345" stays 12345 rpm.
    board.setSensor(HWMID_TEMP_CPU1, "-5500");
    board.setSensor(HWMID_RPM_Fan2A, "12345");
    board.setSensor(HWMID_VOLT_P12V, "11875");
    // Bit n-1 is pin n, so 0x5 (binary 0101) puts pins 1 and 3 high. The row that asks for pins 3
    // and 2 expects "1 0", which is the order asked for and not the pin order.
    board.setGpi(0x5);
    board.setLed(2);
    board.setCaseOpen(true);
    board.pressResetButton();
    // Register 0x12 holds the mask of pairs bypassed at run time. The value 0x2 is bit 1, hence
    // "run time: 2" in the text for slot 1.
    board.setRegister(1, 0x12, 0x2);
    ztksim::BypassController longTimer;
    longTimer.timer3Max = 255;  // 255 counts of 5 s
    // Slot 2 gets the long timer while slot 1 keeps the default one, so the two "bypass show" rows
    // must differ in timer 3: 255 × 5 = 1275 s against 255 s. A limit taken from the wrong slot
    // would show up here.
    board.setController(2, longTimer);
    // The expected text depends on the build: with the plug-in the second supply's input is
    // 229.500 V, without it 229.000 V.
    const bool psu = toolstest::pluginBuilt("vxa2260psu.so");

    // Sensors named on the command line come out in the board's order, whatever order they were
    // given in: "fan2 12v sys2" must print sys2, 12v, fan2. With -u the values are not rounded to
    // the table's decimals, so System 2 reads 34.75 there and 34.8 in the table.
    const TextRow rows[] = {
        // One number of decimals per unit; a supply's input as its own
        // record gives it (229.5 V), not the monitor's whole volts.
        {{"sensors"},
         std::string() +
             "CPU 1:                 -5.5 °C\n"
             "CPU 2:                 43.0 °C\n"
             "System 1:              36.5 °C\n"
             "System 2:              34.8 °C\n"
             "CPU 1 core:           1.100 V\n"
             "CPU 2 core:           1.096 V\n"
             "+12V:                11.875 V\n"
             "+5V:                  5.030 V\n"
             "+3.3V:                3.310 V\n"
             "+5V standby:          5.010 V\n"
             "+3.3V standby:        3.300 V\n"
             "Battery:              3.050 V\n"
             "PSU 1 input:        230.000 V\n" +
             std::string(psu ? "PSU 2 input:        229.500 V\n" : "PSU 2 input:        229.000 V\n") +
             "Fan 1:                 8760 rpm\n"
             "Fan 2:                12345 rpm\n"
             "Fan 3:                 8580 rpm\n"
             "Fan 4:                 8790 rpm\n"},
        {{"sensors", "cpu1", "fan3", "psu1_input"},
         "CPU 1:                 -5.5 °C\nPSU 1 input:        230.000 V\nFan 3:                 8580 rpm\n"},
        {{"sensors", "-u", "fan2", "12v", "sys2"}, "sys2 34.75\n12v 11.875\nfan2 12345\n"},
        {{"gpio", "get"}, "inputs  0x05  1=1 2=0 3=1 4=0\noutputs 0x00  1=0 2=0 3=0 4=0\n"},
        {{"gpio", "get", "3", "2"}, "1 0\n"},
        {{"gpio", "get", "--outputs"}, "outputs 0x00  1=0 2=0 3=0 4=0\n"},
        {{"led", "get"}, "red\n"},
        {{"case"}, "case-open latch: set, the case has been opened\n"},
        // A press is reported once, to the next read.
        {{"reset-button"}, "reset button: pressed\n"},
        {{"reset-button"}, "reset button: not pressed\n"},
        {{"watchdog", "info"}, "type             2\nlargest time-out 600 s\nminute base      no\n"},
        {{"bypass", "list"},
         "slot 0: type 2, version 1.8, 1 module, run-time bypass pairs 1 2\n"
         "slot 1: type 2, version 1.8, 1 module, run-time bypass pairs 1 2\n"
         "slot 2: type 2, version 1.8, 1 module, run-time bypass pairs 1 2\n"},
        {{"bypass", "show", "1"},
         "slot 1\n"
         "  controller     type 2, version 1.8, 1 module\n"
         "  can bypass     system off: 1 2; just on: 1 2; run time: 1 2\n"
         "  pairs bypassed system off: none; just on: none; run time: 2\n"
         "  ports cut      just on: none; run time: none\n"
         "  timer 1        idle, up to 255 s\n"
         "  timer 2        idle, up to 255 s\n"
         "  timer 3        idle, up to 255 s\n"},
        {{"bypass", "show", "2"},
         "slot 2\n"
         "  controller     type 2, version 1.8, 1 module\n"
         "  can bypass     system off: 1 2; just on: 1 2; run time: 1 2\n"
         "  pairs bypassed system off: none; just on: none; run time: none\n"
         "  ports cut      just on: none; run time: none\n"
         "  timer 1        idle, up to 255 s\n"
         "  timer 2        idle, up to 255 s\n"
         "  timer 3        idle, up to 1275 s\n"},
        {{"--version"},
         "ztk 0.1.32\nAPI library libztkapi 0.1.32\nboard library vxa2260 0.1.40 (VXA-2260)\n"},
    };
    // Each row is a new ztk process, so whatever one row leaves for the next is carried by the
    // board's state and not by the tool's memory.
    for (const TextRow& row : rows) {
        SCOPED_TRACE(joined(row.args));
        const ztktest::ProcessResult r = runZtk(board, row.args);
        EXPECT_EQ(r.out, row.out);
        // Checked apart from the output, so that a warning printed beside a correct answer also
        // fails the row.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ZtkText, InfoDecodesTheCapabilityMaskAndProbesTheFeatures)
{
    // With one card in slot 3, the controllers must be listed as slots 0 and 3. The gap matters: a
    // tool that counted controllers and printed 0, 1 would pass on a board without gaps.
    ztksim::Board board = ztksim::SimBoard().noCards().card(3).build();
    const ztktest::ProcessResult r = runZtk(board, {"info"});
    // The EEPROM and power supply lines follow the plug-ins that were built, while PoE and
    // ignition are expected to be absent in either case. An absent feature is ordinary information
    // here, so the status stays 0.
    const bool eep = toolstest::pluginBuilt("vxa2260eep.so"), psu = toolstest::pluginBuilt("vxa2260psu.so");
    EXPECT_EQ(
        r.out,
        "board            VXA-2260 (product 2260)\n"
        "API library      0.1.32\n"
        "board library    0.1.40\n"
        "capabilities     0x003fff0f\n"
        "temperatures     CPU 1, CPU 2, System 1, System 2\n"
        "voltages         CPU 1 core, CPU 2 core, +12V, +5V, +3.3V, +5V standby, +3.3V standby, Battery, "
        "PSU 1 input, PSU 2 input\n"
        "fans             Fan 1, Fan 2, Fan 3, Fan 4\n"
        "watchdog         up to 600 s\n"
        "GPIO             4 inputs, 4 outputs\n"
        "system LED       present\n"
        "LAN bypass       controllers in slots 0, 3\n" +
            std::string(eep ? "EEPROM           devices 0, 3\n"
                            : "EEPROM           not present on this board\n") +
            (psu ? "power supplies   supplies 1, 2\n" : "power supplies   not present on this board\n") +
            "PoE              not present on this board\n"
            "ignition         not present on this board\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The header's version macros are the project's version and the version
// the API library reports, and their number orders releases.
TEST(ZtkText, HeaderVersionIsTheProjectsAndTheApiLibrarys)
{
    // Joined from the numeric macros, so this test follows a version change by itself. The tables
    // that spell out 0.1.32 do not, and have to be edited along with the version.
    const std::string header = std::to_string(ZTK_VERSION_MAJOR) + "." + std::to_string(ZTK_VERSION_MINOR) +
                               "." + std::to_string(ZTK_VERSION_PATCH);
    EXPECT_EQ(header, ZTK_PROJECT_VERSION);
    ztksim::Board board = ztksim::SimBoard().build();
    const ztktest::ProcessResult r = runZtk(board, {"--version"});
    // The text is cut before the board library's line because that library carries its own version
    // number, 0.1.40 against 0.1.32. If the line is missing, find returns npos and the whole
    // output is compared.
    EXPECT_EQ(r.out.substr(0, r.out.find("\nboard library")),
              "ztk " + header + "\nAPI library libztkapi " + header);
    // The macro means "this version or later", so the version must satisfy a comparison with
    // itself.
    EXPECT_TRUE(ZTK_VERSION_AT_LEAST(ZTK_VERSION_MAJOR, ZTK_VERSION_MINOR, ZTK_VERSION_PATCH));
    EXPECT_FALSE(ZTK_VERSION_AT_LEAST(ZTK_VERSION_MAJOR, ZTK_VERSION_MINOR + 1, 0));
    // The minor number must outweigh any patch up to 999: 0.1.32 is later than 0.0.999. The
    // subtraction needs a minor number of at least 1 to name a real version.
    EXPECT_TRUE(ZTK_VERSION_AT_LEAST(ZTK_VERSION_MAJOR, ZTK_VERSION_MINOR - 1, 999));
}

// Help names the program "ztk" however it was started, and the values by
// what they are, never by the option parser's types and checks.
TEST(ZtkText, HelpNamesTheProgramZtkAndNoParserTypes)
{
    // The empty entry asks for the help of the program itself, the others for the help of one
    // command each.
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"sensors"},
        {"watchdog", "start"},
        {"watchdog", "keepalive"},
        {"gpio", "get"},
        {"gpio", "set"},
        {"gpio", "monitor"},
        {"eeprom", "read"},
        {"eeprom", "write"},
        {"bypass", "show"},
        {"bypass", "set"},
    };
    ztksim::Board board = ztksim::SimBoard().build();
    // Taken by value because "--help" is appended to the list further down.
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(joined(args));
        // Built before "--help" is appended, since the usage line names the command without that
        // option.
        std::string usage = "Usage: ztk";
        for (const std::string& a : args) usage += " " + a;
        args.push_back("--help");
        // ztk is started by its full path here, where other tests in this file pass the bare name.
        // A help text that echoed argv[0] would then show the path and miss the expected "Usage:
        // ztk".
        std::vector<std::string> argv = {ztktest::binPath("ztksim"), "run", "--state", board.path(), "--",
                                         ztktest::binPath("ztk")};
        argv.insert(argv.end(), args.begin(), args.end());
        const ztktest::ProcessResult r = ztktest::runProcess(argv);
        EXPECT_EQ(r.status, 0);
        // The added space marks the end of the command's name, so a longer word that merely begins
        // with it does not match.
        EXPECT_NE(r.out.find(usage + " "), std::string::npos) << r.out;
        // The spaces and the colon around INT keep the search from hitting words that contain
        // those letters. The two bracketed texts look for range checks printed in the parser's own
        // wording.
        for (const char* parserText : {"UINT", "TEXT", "NUMBER", "FLOAT", " INT ", " INT:", "[0 - ", "in ["})
            EXPECT_EQ(r.out.find(parserText), std::string::npos) << parserText << " in\n" << r.out;
    }
}

// --- JSON ----------------------------------------------------------------------

struct JsonRow {
    std::vector<std::string> args;
    // An empty pointer stands for the whole document, so in those rows an extra key fails the
    // comparison as surely as a wrong value does.
    std::string pointer;  // part of the document compared
    // Numbers are compared by value whatever their JSON type, so an expected 4321 also matches
    // 4321.0.
    json expected;
};

TEST(ZtkJson, EveryReadParsesBackToTheBoardsValues)
{
    ztksim::Board board = ztksim::SimBoard().build();
    // JSON must keep all three decimals, 71.125, where the text table would round to one.
    board.setSensor(HWMID_TEMP_SYS2, "71125");
    board.setSensor(HWMID_RPM_Fan4A, "4321");
    // 0xA is binary 1010: inputs 2 and 4 are high, 1 and 3 low, which the "levels" objects spell
    // out pin by pin.
    board.setGpi(0xA);
    board.setLed(1);
    // Bit 0 of the run-time register is pair 1, so "runtime" must be the list [1] and not the
    // mask.
    board.setRegister(0, 0x12, 0x1);
    // Register 0x13 holds the ports cut at just on. Its value 0x2 is port 2, expected under
    // "disconnect" and not under "bypass".
    board.setRegister(0, 0x13, 0x2);
    // The press is used up by the first read, so just one row below can expect it to be true.
    board.pressResetButton();
    const bool eep = toolstest::pluginBuilt("vxa2260eep.so"), psu = toolstest::pluginBuilt("vxa2260psu.so");

    // Indexes into "sensors" count the sensors printed, in board order: with all of them, 0 to 3
    // are temperatures, 4 to 13 voltages and 14 to 17 fans, which makes 6 the +12V. Named sensors
    // are counted afresh, so fan4 comes at index 1 after vbat. An empty list has to be written
    // json::array(), as empty braces would not make one.
    const JsonRow rows[] = {
        {{"sensors", "-j"},
         "/sensors/3",
         {{"sensor", "sys2"},
          {"label", "System 2"},
          {"quantity", "temperature"},
          {"value", 71.125},
          {"unit", "°C"}}},
        {{"sensors", "--json"},
         "/sensors/17",
         {{"sensor", "fan4"}, {"label", "Fan 4"}, {"quantity", "fan"}, {"value", 4321}, {"unit", "rpm"}}},
        {{"sensors", "-j"}, "/sensors/6/value", 12.18},
        // The supply's own record, as `ztk psu` reads it.
        {{"sensors", "psu2_input", "-j"}, "/sensors/0/value", psu ? 229.5 : 229.0},
        {{"sensors", "fan4", "vbat", "-j"}, "/sensors/1/sensor", "fan4"},
        {{"gpio", "get", "-j"},
         "",
         {{"group", 0},
          {"inputs", {{"value", 10}, {"levels", {{"1", 0}, {"2", 1}, {"3", 0}, {"4", 1}}}}},
          {"outputs", {{"value", 0}, {"levels", {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}}}}}}},
        {{"gpio", "get", "4", "-j"}, "", {{"group", 0}, {"inputs", {{"levels", {{"4", 1}}}}}}},
        {{"led", "get", "-j"}, "", {{"mode", 1}, {"name", "green"}}},
        {{"case", "-j"}, "", {{"latched", false}}},
        {{"reset-button", "-j"}, "", {{"pressed", true}}},
        {{"watchdog", "info", "-j"}, "", {{"type", 2}, {"count_max", 600}, {"minute_support", false}}},
        {{"bypass", "list", "-j"}, "/controllers/1/slot", 1},
        {{"bypass", "show", "0", "-j"},
         "/bypass",
         {{"system_off", json::array()}, {"just_on", json::array()}, {"runtime", {1}}}},
        {{"bypass", "show", "0", "-j"}, "/disconnect", {{"just_on", {2}}, {"runtime", json::array()}}},
        {{"bypass", "show", "0", "-j"}, "/timers/2", {{"timer", 3}, {"state", 0}, {"max_seconds", 255}}},
        {{"info", "-j"}, "/capabilities/mask", 0x003FFF0F},
        {{"info", "-j"}, "/capabilities/fan", {"fan1", "fan2", "fan3", "fan4"}},
        {{"info", "-j"}, "/features/gpio", {{"present", true}, {"inputs", 4}, {"outputs", 4}}},
        {{"info", "-j"}, "/features/eeprom/present", eep},
        {{"info", "-j"}, "/features/poe", {{"present", false}}},
    };
    for (const JsonRow& row : rows) {
        SCOPED_TRACE(joined(row.args) + " " + row.pointer);
        const ztktest::ProcessResult r = runZtk(board, row.args);
        // Fatal, because output from a failed run may not be JSON and the parse below would then
        // throw and hide the tool's own message.
        ASSERT_EQ(r.status, 0) << r.err;
        const json doc = json::parse(r.out);
        // at() throws when the path does not exist, so a key that was renamed or left out fails
        // the test and is not taken for null.
        EXPECT_EQ(doc.at(json::json_pointer(row.pointer)), row.expected) << r.out;
    }
    // Every present sensor, none of the absent ones.
    const json sensors = json::parse(runZtk(board, {"sensors", "-j"}).out)["sensors"];
    // 4 temperatures, 10 voltages and 4 fans.
    EXPECT_EQ(sensors.size(), 18u);
    for (const json& s : sensors) EXPECT_NE(s["sensor"], "fan5") << s;
}

// --- failures ---------------------------------------------------------------------

struct FailureRow {
    // Prepares the board before ztk starts. Each row gets a board of its own, so a driver made to
    // fail for one row cannot disturb the next.
    std::function<void(ztksim::Board&)> setUp;
    std::vector<std::string> args;
    std::string out;
    // Compared whole, so a second error line, or a missing newline at the end, fails the row.
    std::string err;
    int status;
};

// Status 1 means that the command made sense but the board or the library could not carry it out,
// as opposed to 2 for a wrong command line. Scripts tell the two apart by this number.
TEST(ZtkFailures, DeviceAndApiErrorsNameWhatFailedAndExitWithOne)
{
    // For rows that fail on the board as it is built, with no fault to prepare.
    const auto none = [](ztksim::Board&) {};
    // A vector and not a constant array, because rows are appended below for plug-ins that are not
    // built. The row that dumps EEPROM 5 is expected with the same text in both kinds of build.
    std::vector<FailureRow> rows = {
        // A slot without a card is said as such, not as the bus's failure.
        {none, {"bypass", "show", "5"}, "", "ztk: no controller answers in slot 5\n", 1},
        {none, {"bypass", "set", "5", "--pairs", "1"}, "", "ztk: no controller answers in slot 5\n", 1},
        {none, {"eeprom", "dump", "5"}, "", "ztk: no EEPROM answers in slot 5\n", 1},
        {[](ztksim::Board& b) { b.failDriver("_ztkio_get_sled", -1); },
         {"led", "get"},
         "",
         "ztk: system LED: Function Failure (-1)\n",
         1},
        // A driver's own value has no message in the kit's table.
        {[](ztksim::Board& b) { b.failDriver("_ztkio_wdt_start", -19); },
         {"watchdog", "start", "20"},
         "",
         "ztk: watchdog start: Function Failure (-1)\n",
         1},
        {[](ztksim::Board& b) { b.setDevMemAccess(false); },
         {"sensors"},
         "",
         "ztk: library initialisation: the API library is not matched this platform (-7)\n",
         1},
        // The tool's own version needs no board; why the libraries' are
        // missing is said, and is no failure.
        {[](ztksim::Board& b) { b.setDevMemAccess(false); },
         {"--version"},
         "ztk 0.1.32\nAPI library: could not attach to the board (library initialisation: the API library is "
         "not "
         "matched this platform (-7))\n",
         "",
         0},
    };
    // The families this board's kit answers with -5 until their plug-ins are installed.
    if (!toolstest::pluginBuilt("vxa2260psu.so")) {
        rows.push_back({none, {"psu"}, "", "ztk: power supplies: not present on this board\n", 1});
        // Asking for JSON does not move the error: it remains a plain line on standard error, and
        // standard output stays empty.
        rows.push_back({none, {"psu", "-j"}, "", "ztk: power supplies: not present on this board\n", 1});
    }
    if (!toolstest::pluginBuilt("vxa2260eep.so")) {
        rows.push_back({none, {"eeprom", "list"}, "", "ztk: EEPROMs: not present on this board\n", 1});
        rows.push_back({none, {"eeprom", "dump", "0"}, "", "ztk: EEPROMs: not present on this board\n", 1});
        // With --yes the command gets past the demand for confirmation, which would end with
        // status 2, so that the missing family is what gets reported.
        rows.push_back({none,
                        {"eeprom", "write", "1", "0x10", "7", "--yes"},
                        "",
                        "ztk: EEPROMs: not present on this board\n",
                        1});
    }
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(joined(row.args));
        ztksim::Board board = ztksim::SimBoard().build();
        row.setUp(board);
        const ztktest::ProcessResult r = runZtk(board, row.args);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
    }
}

// A failed read is marked in the table and reported; the others are read
// all the same.
TEST(ZtkFailures, SensorsMarkAFailedReadAndShowTheRest)
{
    ztksim::Board board = ztksim::SimBoard().build();
    // Two different failures side by side: CPU 2 is missing from the board for good, while CPU 1
    // meets the driver fault set below because it is the first sensor read. System 1 after them
    // reads 36.5 °C, so the fault must not last.
    board.setSensorPresent(HWMID_TEMP_CPU2, false);
    // A driver's own value passes through, and has no message in the kit's table.
    board.failDriver("_ztkio_hwm_sensor", -19, 1);
    const ztktest::ProcessResult r = runZtk(board, {"sensors"});
    // Cut at "System 2" to compare just the two failed rows and the first good one after them.
    EXPECT_EQ(r.out.substr(0, r.out.find("System 2")),
              "CPU 1:               FAILED unknown result (-19)\n"
              "CPU 2:               FAILED Function Failure (-1)\n"
              "System 1:              36.5 °C\n");
    // The last sensor of the table is there, which shows that reading went on to the end after the
    // failures.
    EXPECT_NE(r.out.find("\nFan 4:                 8790 rpm\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "ztk: CPU 1 temperature: unknown result (-19)\n"
              "ztk: CPU 2 temperature: Function Failure (-1)\n");
    // One failed sensor is enough for status 1, even though the table was printed.
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(runZtk(board, {"sensors", "-j"}).out);
    // The whole object is compared, so a failed sensor must carry "error" and have no "value" or
    // "unit" beside it.
    EXPECT_EQ(doc["sensors"][1], json({{"sensor", "cpu2"},
                                       {"label", "CPU 2"},
                                       {"quantity", "temperature"},
                                       {"error", {{"code", -1}, {"message", "Function Failure"}}}}));
    // The failed sensor keeps its place in the list, so the indexes of those after it do not
    // shift.
    EXPECT_EQ(doc["sensors"].size(), 18u);
}

// A command line that does not make sense ends with 2 before anything
// reaches the board.
TEST(ZtkFailures, UsageErrorsExitWithTwoAndTouchNothing)
{
    // The rows cover two kinds of mistake: lines that cannot be parsed, and well-formed lines
    // refused by ztk's own checks, such as a missing --yes. Several pair a valid setting with a
    // wrong one, to show that the valid half is not carried out first.
    const struct {
        std::vector<std::string> args;
        std::string err;  // start of the first line
    } rows[] = {
        {{}, "ztk: a command is required\n"},
        {{"frob"}, "ztk: The following argument was not expected: frob\n"},
        {{"led"}, "ztk: A subcommand is required\n"},
        {{"led", "set", "blue"}, "ztk: led set: blue is not off, green or red\n"},
        {{"gpio", "set", "1"}, "ztk: gpio set: 1 is not PIN=LEVEL\n"},
        {{"gpio", "set", "1=1", "--value", "3"},
         "ztk: gpio set: give PIN=LEVEL arguments or --value, one of the two\n"},
        {{"bypass", "show", "1x"}, "ztk: SLOT: 1x is not a number from 0 to 8\n"},
        // A leading zero is no octal: slot 10, beyond the board's eight.
        {{"bypass", "show", "010"}, "ztk: SLOT: 010 is not a number from 0 to 8\n"},
        {{"bypass", "show", "255"}, "ztk: SLOT: 255 is not a number from 0 to 8\n"},
        {{"gpio", "monitor", "--interval", "5"}, "ztk: --interval: 5 is not a number from 10 to 999\n"},
        {{"watchdog", "keepalive", "-i", "0"},
         "ztk: --interval: 0 is not a number of seconds from 0.01 to 3600\n"},
        {{"eeprom", "read", "0", "0", "-w", "3"}, "ztk: --width: 3 is not 1, 2 or 4\n"},
        {{"watchdog", "start", "0"}, "ztk: SECONDS: 0 is not a number from 1 to 65535\n"},
        {{"bypass", "set", "0"}, "ztk: bypass set: nothing to set; see 'ztk bypass set --help'\n"},
        // The valid pairs are not written before the ports are refused.
        {{"bypass", "set", "0", "--pairs", "3", "--ports", "9"},
         "ztk: bypass set --ports: 9 is not a number from 0 to 3\n"},
        {{"bypass", "set", "0", "--disconnect", "4=on"},
         "ztk: bypass set --disconnect: 4 is not a number from 1 to 2\n"},
        // The controller has two ports, as --ports and bypass show have it.
        {{"bypass", "set", "0", "--disconnect", "3=on"},
         "ztk: bypass set --disconnect: 3 is not a number from 1 to 2\n"},
        {{"bypass", "set", "0", "--stop-timer", "4"}, "ztk: --stop-timer: 4 is not a number from 1 to 3\n"},
        {{"bypass", "set", "0", "--start-timer", "3"}, "ztk: --start-timer: 3 is not a number from 1 to 2\n"},
        {{"bypass", "set", "0", "--timer", "1:30:bypass"},
         "ztk: bypass set --timer: 1:30:bypass is not N:SECONDS:bypass|disconnect:MASK\n"},
        {{"bypass", "set", "1", "--factory-reset", "--pairs", "1"},
         "ztk: bypass set --factory-reset: every setting of the controller in slot 1 returns to the "
         "factory's; add --yes to go ahead\n"},
        {{"eeprom", "erase", "0"}, "ztk: eeprom erase: every byte becomes 0xff; add --yes to go ahead\n"},
        {{"eeprom", "write", "1", "0x20", "7"},
         "ztk: eeprom write: this overwrites 1 byte of EEPROM device 1 from 0x20; add --yes to go ahead\n"},
        {{"eeprom", "write", "0", "255", "1", "2", "--yes"},
         "ztk: eeprom write: 2 bytes from 0xff run past the last byte 0xff\n"},
        {{"eeprom", "write", "0", "0", "0x100", "--yes"},
         "ztk: VALUE: 0x100 is not a number from 0 to 255\n"},
        {{"eeprom", "read", "0", "0x100"}, "ztk: ADDRESS: 0x100 is not a number from 0 to 255\n"},
        {{"eeprom", "read", "0", "0xfe", "--width", "4"},
         "ztk: eeprom read: 4 bytes from 0xfe run past the last byte 0xff\n"},
        {{"eeprom", "dump", "9"}, "ztk: DEVICE: 9 is not a number from 0 to 8\n"},
        {{"eeprom", "read", "0", "0", "--width", "2", "--length", "4"},
         "ztk: eeprom read: --length goes with --width 1 only\n"},
        {{"sensors", "--bogus"}, "ztk: The following argument was not expected: --bogus\n"},
    };
    ztksim::Board board = ztksim::SimBoard().build();
    for (const auto& row : rows) {
        SCOPED_TRACE(joined(row.args));
        // Both logs are emptied before each run, so that anything found in them afterwards comes
        // from this row's command.
        board.clearCalls();
        board.clearTransfers();
        const ztktest::ProcessResult r = runZtk(board, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Just the first line is compared, as more text may follow it. Without any newline, npos +
        // 1 wraps to 0 and gives an empty string, which matches no row.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), row.err);
        // Neither a driver call nor a bus transfer is allowed, so even a read counts as touching
        // the board. A new check that has to ask the device for its limits belongs with the rows
        // of the next test.
        EXPECT_EQ(ztktest::callLog(board), "");
        EXPECT_TRUE(board.transfers().empty());
    }
    // Help is no error.
    const ztktest::ProcessResult help = runZtk(board, {"gpio", "monitor", "--help"});
    // Help goes to standard output with status 0, although the command itself was not run.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--count"), std::string::npos) << help.out;
}

// Numbers the device itself bounds (the watchdog's largest time-out, the
// group's pins, the controller's pairs and timers, the sensors present)
// are checked against what it reports, all of them before the first
// write: the board reads, and nothing on it changes.
TEST(ZtkFailures, RangesFromTheDeviceExitWithTwoAndWriteNothing)
{
    // Limits here come from the board: four outputs make 15 the largest value, so 0x10 is refused,
    // and 1280 s on the long timer would be 256 counts of 5 s, one more than the 255 it has.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"watchdog", "start", "65535"},
         "ztk: watchdog start: SECONDS: 65535 is not a time-out from 1 to 600 (this watchdog's largest)\n"},
        {{"gpio", "set", "5=1"}, "ztk: output pin: 5 is not a number from 1 to 4\n"},
        {{"gpio", "set", "1=1", "3=2"}, "ztk: output 3: 2 is not a level (0, 1, off, on, low or high)\n"},
        {{"gpio", "set", "2=1", "1=0", "2=0"}, "ztk: output pin 2 is named twice\n"},
        {{"gpio", "set", "--value", "0x10"}, "ztk: gpio set --value: 0x10 is not a number from 0 to 15\n"},
        {{"gpio", "get", "0"}, "ztk: input pin: 0 is not a number from 1 to 4\n"},
        {{"gpio", "get", "--outputs", "x"}, "ztk: output pin: x is not a number from 1 to 4\n"},
        {{"sensors", "cpu1", "fan5"},
         "ztk: sensors: fan5 is not a sensor of this board (cpu1, cpu2, sys1, sys2, vcore1, vcore2, 12v, 5v, "
         "3v3, "
         "5vsb, 3v3sb, vbat, psu1_input, psu2_input, fan1, fan2, fan3, fan4)\n"},
        {{"bypass", "set", "0", "--pairs", "1", "--pair", "2=maybe"},
         "ztk: bypass set --pair 2: maybe is not a level (0, 1, off, on, low or high)\n"},
        {{"bypass", "set", "1", "--pairs", "3", "--timer", "1:300:bypass:3"},
         "ztk: bypass set --timer 1:300:bypass:3: seconds of timer 1: 300 is not a number from 0 to 255\n"},
        // Timer 3 counts in 5-second units, up to 255 of them.
        {{"bypass", "set", "2", "--timer", "3:1280:bypass:1"},
         "ztk: bypass set --timer 3:1280:bypass:1: seconds of timer 3: 1280 is not a number from 0 to "
         "1275\n"},
        {{"bypass", "set", "3", "--pairs", "3"},
         "ztk: bypass set --pairs: 3 names a pair this controller cannot bypass there (it can: 1)\n"},
        {{"bypass", "set", "3", "--system-off", "1", "--pair", "2=on"},
         "ztk: bypass set --pair: this controller cannot bypass pair 2 at run time (it can: 1)\n"},
        {{"bypass", "set", "3", "--timer", "1:10:bypass:2"},
         "ztk: bypass set --timer: 2 names a pair this controller cannot bypass there (it can: 1)\n"},
    };
    ztksim::BypassController onePair;
    // Mask 0x1 leaves pair 1 alone for run-time bypass. "--pairs 3" is binary 11 and also names
    // pair 2, which is why it is refused on this controller.
    onePair.runtimePairs = 0x1;
    ztksim::BypassController longTimer;
    longTimer.timer3Max = 255;
    // The slot numbers in the rows rely on this layout: slot 1 has an ordinary controller, slot 2
    // the long timer and slot 3 the single pair.
    ztksim::Board board = ztksim::SimBoard().card(1).card(2, longTimer).card(3, onePair).build();
    // The board's whole state but the multiplexer, which every read of a
    // card's controller switches.
    const auto state = [&board] {
        json s = json::parse(board.toJson());
        s.erase("mux");
        return s;
    };
    // Taken once, before the loop, so each row is measured against the untouched board. A change
    // made by one row therefore fails the rows after it too; look at the first failure.
    const json before = state();
    for (const auto& row : rows) {
        SCOPED_TRACE(joined(row.args));
        board.clearTransfers();
        const ztktest::ProcessResult r = runZtk(board, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // These refusals are a single line each, so the whole of standard error is compared.
        EXPECT_EQ(r.err, row.err);
        const json after = state();
        // Compared through EXPECT_TRUE so that a failure prints the difference alone and not two
        // complete board states.
        EXPECT_TRUE(after == before) << json::diff(before, after).dump();
        // The state comparison cannot see a write that stores the value already there. The
        // transfer log can, so each transfer is checked as well.
        for (const ztksim::BusTransfer& t : board.transfers())
            EXPECT_NE(t.op, ztksim::BusOp::WriteByte) << ztktest::transferText(t);
    }
}

// --- writes --------------------------------------------------------------------------

TEST(ZtkWrites, EachWriteReachesTheBoard)
{
    // The rows build on one another and must keep their order. Outputs go from 0x5 (0101) to 0xC
    // (1100) when pin 1 is cleared and pin 4 set, with pin 3 kept. The port mask of slot 0 goes 3,
    // 2, 3, 2, each row starting from what the previous one left.
    const struct {
        std::vector<std::string> args;
        // Looks at the board itself and not at what ztk reports, so a read command with the same
        // mistake as the write could not cover for it.
        std::function<void(const ztksim::Board&)> check;
    } rows[] = {
        {{"led", "set", "red"}, [](const ztksim::Board& b) { EXPECT_EQ(b.led(), 2); }},
        {{"led", "set", "green"}, [](const ztksim::Board& b) { EXPECT_EQ(b.led(), 1); }},
        {{"led", "set", "off"}, [](const ztksim::Board& b) { EXPECT_EQ(b.led(), 0); }},
        {{"gpio", "set", "1=1", "3=1"}, [](const ztksim::Board& b) { EXPECT_EQ(b.gpo(), 0x5u); }},
        // Pin writes keep the other outputs as the kit recorded them.
        {{"gpio", "set", "1=0", "4=1"}, [](const ztksim::Board& b) { EXPECT_EQ(b.gpo(), 0xCu); }},
        {{"gpio", "set", "--value", "0xa"}, [](const ztksim::Board& b) { EXPECT_EQ(b.gpo(), 0xAu); }},
        // Levels as gpioset and people write them.
        {{"gpio", "set", "1=high", "2=on", "3=low", "4=off"},
         [](const ztksim::Board& b) { EXPECT_EQ(b.gpo(), 0x3u); }},
        {{"bypass", "set", "0", "--pairs", "3"},
         [](const ztksim::Board& b) { EXPECT_EQ(b.registerValue(0, 0x12), 3); }},
        {{"bypass", "set", "1", "--pair", "2=on", "--just-on", "1", "--system-off", "2", "--save"},
         [](const ztksim::Board& b) {
             // Pair 2 is bit 1, hence the value 2.
             EXPECT_EQ(b.registerValue(1, 0x12), 2);
             // With --save the two start-up masks are looked up in the saved copy of the
             // registers, which --just-on 1 and --system-off 2 must have reached as 1 and 2.
             EXPECT_EQ(b.savedRegisterValue(1, 0x11), 1);
             EXPECT_EQ(b.savedRegisterValue(1, 0x10), 2);
         }},
        {{"bypass", "set", "1", "--ports", "1", "--timer", "1:40:bypass:3", "--start-timer", "1"},
         [](const ztksim::Board& b) {
             // The option 1:40:bypass:3 is spread over registers: 0x22 takes the 40 seconds and
             // 0x21 the mask of both pairs, while --start-timer sets 0x20 to 1. Register 0x14
             // takes the port mask from --ports.
             EXPECT_EQ(b.registerValue(1, 0x14), 1);
             EXPECT_EQ(b.registerValue(1, 0x22), 40);
             EXPECT_EQ(b.registerValue(1, 0x21), 3);
             EXPECT_EQ(b.registerValue(1, 0x20), 1);
         }},
        // Each --disconnect changes its own port and keeps the others, also
        // those --ports sets.
        {{"bypass", "set", "0", "--disconnect", "1=on", "--disconnect", "2=on"},
         [](const ztksim::Board& b) { EXPECT_EQ(b.registerValue(0, 0x14), 3); }},
        {{"bypass", "set", "0", "--disconnect", "1=off"},
         [](const ztksim::Board& b) { EXPECT_EQ(b.registerValue(0, 0x14), 2); }},
        {{"bypass", "set", "0", "--ports", "1", "--disconnect", "2=on"},
         [](const ztksim::Board& b) { EXPECT_EQ(b.registerValue(0, 0x14), 3); }},
        {{"bypass", "set", "0", "--ports", "3", "--disconnect", "1=off"},
         [](const ztksim::Board& b) { EXPECT_EQ(b.registerValue(0, 0x14), 2); }},
        // The factory reset comes first, whatever the order on the line.
        {{"bypass", "set", "1", "--pairs", "1", "--factory-reset", "--yes"},
         [](const ztksim::Board& b) {
             // Had the reset run after --pairs, it would have wiped this 1.
             EXPECT_EQ(b.registerValue(1, 0x12), 1);
             // An earlier row left port 1 cut in this slot, so the 0 proves that the reset really
             // took place.
             EXPECT_EQ(b.registerValue(1, 0x14), 0);
         }},
        {{"watchdog", "start", "30"},
         [](const ztksim::Board& b) {
             EXPECT_TRUE(b.watchdog().running);
             EXPECT_EQ(b.watchdog().count, 30);
         }},
        {{"watchdog", "stop"}, [](const ztksim::Board& b) { EXPECT_FALSE(b.watchdog().running); }},
    };
    // One board for the whole table, since later rows start from the state earlier ones wrote.
    ztksim::Board board = ztksim::SimBoard().build();
    for (const auto& row : rows) {
        SCOPED_TRACE(joined(row.args));
        const ztktest::ProcessResult r = runZtk(board, row.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // A successful write prints nothing, which keeps scripts quiet; the exit status is the
        // answer.
        EXPECT_EQ(r.out, "");
        row.check(board);
    }
}

// Without --yes, a person at a terminal is asked; only "y" or "yes" goes
// ahead.
TEST(ZtkWrites, AChangeThatCannotBePutBackAsksAtATerminal)
{
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    // A refusal ends with 2, as a missing --yes does, and leaves the byte at 0x11. A bare Enter
    // counts as a refusal, in line with the capital N of the prompt.
    const struct {
        std::string answer;
        int status;
        uint8_t byte;
    } rows[] = {{"y\n", 0, 0x5A}, {"yes\n", 0, 0x5A}, {"n\n", 2, 0x11}, {"\n", 2, 0x11}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        // A new board for each answer, with a byte that differs from the one written, so an
        // earlier "y" cannot make a later refusal look like a write.
        ztksim::Board board = ztksim::SimBoard().build();
        board.setEeprom(1, 0x20, 0x11);
        const std::string command =
            ztktest::binPath("ztksim") + " run --state " + board.path() + " -- ztk eeprom write 1 0x20 0x5a";
        // script gives the command a terminal and passes on its exit status.
        const ztktest::ProcessResult r =
            ztktest::runProcess({"/usr/bin/script", "-qec", command, "/dev/null"}, {}, 60, row.answer);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        // Looked for in standard output even though it is a prompt, because the terminal that
        // script provides merges the command's output and error streams.
        EXPECT_NE(r.out.find("this overwrites 1 byte of EEPROM device 1 from 0x20; go ahead? [y/N]"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(board.eeprom(1, 0x20), row.byte);
    }
}

TEST(ZtkWrites, CaseClearSaysWhetherTheCaseIsStillOpen)
{
    ztksim::Board board = ztksim::SimBoard().build();
    // While the case stands open, clearing cannot last: the latch is set again at once. The tool
    // has to say so and not claim success.
    board.setCaseOpen(true);
    EXPECT_EQ(runZtk(board, {"case", "--clear"}).out, "case-open latch: set again, the case is still open\n");
    // Closing the case does not release the latch, so the next read must still report it as set.
    board.setCaseOpen(false);
    // Compared as text and not parsed, which pins down the layout of the JSON: an indent of two
    // spaces and a newline at the end.
    EXPECT_EQ(runZtk(board, {"case", "-j"}).out, "{\n  \"latched\": true\n}\n");
    EXPECT_EQ(runZtk(board, {"case", "--clear"}).out, "case-open latch: cleared\n");
    EXPECT_FALSE(board.caseLatched());
}

// --- long-running commands -----------------------------------------------------------

// With outputs wired to inputs, the monitor reports the output another ztk
// process drives, one line per change, and ends after -n changes.  The
// inputs start low: a monitor that took the poller's starting levels (all
// high) for a change would print four falling edges first.
TEST(ZtkGpioMonitor, SeesLoopbackChangesAndEndsAfterCount)
{
    // The same run is made for both output forms, each with its own board and monitor, and both
    // must tell the same story.
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        ztksim::Board board = ztksim::SimBoard().loopback().build();
        // A zone three hours east of UTC, whatever the machine's, so the
        // offset JSON gives is known.
        std::vector<std::string> argv = {"/usr/bin/env", "TZ=XYZ-3", ztktest::binPath("ztksim"),
                                         "run",          "--state",  board.path(),
                                         "--",           "ztk",      "gpio",
                                         "monitor",      "-n",       "2",
                                         "--interval",   "20"};
        if (asJson) argv.push_back("-j");
        toolstest::Background monitor(argv);
        // Toggle output 1 until the monitor has seen two changes; it may
        // start watching after the first toggles.
        bool level = false;
        // The outer wait repeats toggle and pause for up to 60 s, and ends as soon as the monitor
        // has exited.
        const bool ended = toolstest::waitUntil(
            [&] {
                // The level starts false, so the first round drives the output high. Writing the
                // same level twice would make no change for the monitor to see.
                level = !level;
                runZtk(board, {"gpio", "set", level ? "1=1" : "1=0"});
                // Holds the level for up to 0.3 s so that the monitor can sample it before the
                // next toggle, and returns early once the monitor has ended.
                return toolstest::waitUntil([&] { return monitor.poll().has_value(); }, 0.3);
            },
            60);
        ASSERT_TRUE(ended) << monitor.out() << monitor.err();
        // The result is an optional, which equals 0 only if the process has ended and its status
        // was 0.
        EXPECT_EQ(monitor.poll(), 0) << monitor.err();
        EXPECT_EQ(monitor.err(), "");
        std::istringstream lines(monitor.out());
        std::vector<std::string> edges;
        for (std::string line; std::getline(lines, line);) {
            if (asJson) {
                const json e = json::parse(line);
                EXPECT_EQ(e["input"], 1) << line;
                EXPECT_EQ(e["level"], e["edge"] == "rising" ? 1 : 0) << line;
                // Output 1 is the one pin being driven, so the mask of all inputs is 1 when input
                // 1 is high and 0 when it is low, the same as its level.
                EXPECT_EQ(e["inputs"], e["level"]) << line;
                // "2024-05-01T15:00:07+03:00", the moment of the change.
                const std::string time = e["time"].get<std::string>();
                // 10 characters of date, the T, 8 of time and 6 of offset. Fatal, because the
                // fixed positions used below need the full length.
                ASSERT_EQ(time.size(), 25u) << line;
                EXPECT_EQ(time[10], 'T') << line;
                // In a TZ value the sign counts westwards, so XYZ-3 lies east of UTC and must be
                // printed as +03:00.
                EXPECT_EQ(time.substr(19), "+03:00") << line;
                EXPECT_TRUE(isTimeStamp(time.substr(0, 10) + " " + time.substr(11, 8))) << line;
                std::tm utc{};
                strptime(time.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
                // The local fields are read as if they were UTC and the three hours then taken
                // off: 15:00:07+03:00 becomes 12:00:07 UTC. timegm is used because mktime would
                // apply the time zone of the machine running the test.
                const double off = std::difftime(timegm(&utc) - 3 * 3600, std::time(nullptr));
                // Two minutes either way leave room for a slow machine, yet an offset applied
                // twice or not at all would miss by hours.
                EXPECT_LT(std::abs(off), 120) << line;
                edges.push_back(e["edge"]);
            } else {
                // "2024-05-01 12:00:07  input 1 rising  inputs 0x01"
                char edge[16] = {};
                unsigned input = 0, inputs = 0;
                ASSERT_GT(line.size(), 19u) << line;
                ASSERT_TRUE(isTimeStamp(line.substr(0, 19))) << line;
                // The limit of 15 characters leaves room for the terminator in the buffer of 16.
                // Blanks in the format match any run of blanks, so this step extracts the values
                // without checking the spacing.
                ASSERT_EQ(
                    std::sscanf(line.c_str() + 19, "  input %u %15s inputs 0x%x", &input, edge, &inputs), 3)
                    << line;
                char reprinted[96];
                // Checks the spacing: "rising" is padded to the seven characters of "falling" so
                // that the masks line up, and the mask has two hex digits.
                std::snprintf(reprinted, sizeof reprinted, "  input %u %-7s inputs 0x%02x", input, edge,
                              inputs);
                EXPECT_EQ(line.substr(19), reprinted);
                EXPECT_EQ(input, 1u) << line;
                EXPECT_EQ(inputs, std::string(edge) == "rising" ? 1u : 0u) << line;
                edges.push_back(edge);
            }
        }
        // Exactly the number given with -n, and fatal because both entries are indexed next.
        ASSERT_EQ(edges.size(), 2u) << monitor.out();
        // One input that is toggled must alternate. Which edge comes first is left open, as it
        // depends on when the monitor began to watch.
        EXPECT_NE(edges[0], edges[1]);
    }
}

// The keepalive ticks until SIGTERM (or -n ticks) and leaves the watchdog
// running unless told to stop it.
TEST(ZtkWatchdog, KeepaliveTicksUntilSignalledAndStopsTheWatchdogOnlyWhenAsked)
{
    // The first two rows end by signal and differ in --stop-on-exit alone; the third ends by its
    // own count and must also leave the watchdog running.
    const struct {
        std::vector<std::string> options;
        bool signalled;
        bool runningAfter;
    } rows[] = {
        {{"--interval", "0.05"}, true, true},
        {{"--interval", "0.05", "--stop-on-exit"}, true, false},
        {{"-n", "3", "--interval", "0.01"}, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(joined(row.options));
        ztksim::Board board = ztksim::SimBoard().build();
        ASSERT_EQ(runZtk(board, {"watchdog", "start", "60"}).status, 0);
        // Drops the calls made by "watchdog start", so that the reloads counted below are those of
        // the keepalive.
        board.clearCalls();
        std::vector<std::string> argv = {
            ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", "ztk", "watchdog", "keepalive"};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        toolstest::Background keepalive(argv);
        std::optional<int> status;
        if (row.signalled) {
            // Waiting for three reloads proves that the ticking repeats, and that the process is
            // past its start before the signal is sent.
            ASSERT_TRUE(toolstest::waitUntil(
                [&] { return ztktest::callsTo(board, "_ztkio_wdt_reload") >= 3; }, toolstest::kStartSec));
            status = keepalive.stop(SIGTERM, 30);
        } else {
            status = keepalive.wait(toolstest::kStartSec);
        }
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << keepalive.err();
        // Counted after the process has ended, when the number can no longer grow. For a signalled
        // run it is not known beforehand, so the tool's own report is checked against the driver's
        // log.
        const int ticks = ztktest::callsTo(board, "_ztkio_wdt_reload");
        if (!row.signalled) {
            EXPECT_EQ(ticks, 3);
        }
        EXPECT_EQ(keepalive.out(),
                  "watchdog keepalive: " + std::to_string(ticks) + " ticks; watchdog " +
                      (row.runningAfter ? "left running, the board resets when it runs out\n" : "stopped\n"));
        // The closing message alone would not prove it, so the simulated watchdog is asked as
        // well.
        EXPECT_EQ(board.watchdog().running, row.runningAfter);
    }
}

// --- the expansion plug-ins, once they are built ------------------------------------------

TEST(ZtkExpansion, PsuShowsEachSuppliesRecords)
{
    if (!toolstest::pluginBuilt("vxa2260psu.so"))
        GTEST_SKIP() << "vxa2260psu.so is not in this build's lib folder";
    ztksim::Board board = ztksim::SimBoard().build();
    board.setSensor(HWMID_PSU1_STATUS, "8196");  // input and temperature faults
    const ztktest::ProcessResult r = runZtk(board, {"psu", "-j"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json psus = json::parse(r.out)["psus"];
    // Fatal, since both entries are indexed below.
    ASSERT_EQ(psus.size(), 2u) << r.out;
    // 8196 is 8192 + 4, or 0x2004: two bits set, which the next check expects as two names.
    EXPECT_EQ(psus[0]["status_word"], 0x2004);
    EXPECT_EQ(psus[0]["status_bits"], json({"input", "temperature"}));
    EXPECT_EQ(psus[1]["status_word"], 0);
    // The values pass through scaling and decimal text, so they are compared within a thousandth
    // and not for equality.
    const auto near = [](const json& v, double expected) {
        return std::abs(v.get<double>() - expected) < 1e-3;
    };
    EXPECT_TRUE(near(psus[0]["input"]["volts"], 230.0)) << psus[0];
    EXPECT_TRUE(near(psus[0]["input"]["amperes"], 0.52)) << psus[0];
    EXPECT_TRUE(near(psus[0]["input"]["watts"], 118)) << psus[0];
    EXPECT_TRUE(near(psus[0]["output"]["volts"], 12.05)) << psus[0];
    EXPECT_TRUE(near(psus[0]["output"]["amperes"], 8.25)) << psus[0];
    // The power matches the product of output voltage and current: 12.04 V × 8.1 A = 97.524 W.
    EXPECT_TRUE(near(psus[1]["output"]["watts"], 12.04 * 8.1)) << psus[1];
    EXPECT_TRUE(near(psus[1]["temperatures_celsius"][1], 37.75)) << psus[1];
    EXPECT_EQ(psus[1]["fan_rpm"], 5360);
    // The driver gives no identification texts: left out, no error.
    EXPECT_FALSE(psus[0].contains("identification")) << psus[0];
    const ztktest::ProcessResult text = runZtk(board, {"psu"});
    EXPECT_NE(text.out.find("PSU 1\n  status word    0x2004 (input temperature)\n"), std::string::npos)
        << text.out;
}

TEST(ZtkExpansion, EepromReadsWritesAndDumpsThroughThePlugin)
{
    if (!toolstest::pluginBuilt("vxa2260eep.so"))
        GTEST_SKIP() << "vxa2260eep.so is not in this build's lib folder";
    ztksim::Board board = ztksim::SimBoard().build();
    EXPECT_EQ(runZtk(board, {"eeprom", "list"}).out, "devices: 0 1\n");
    // The mainboard EEPROM holds byte n = n.
    const ztktest::ProcessResult dump = runZtk(board, {"eeprom", "dump", "0"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // 72 is the length of the heading: 3 characters for the address, 16 × 3 for the byte columns,
    // a gap of 4, 16 for the text column and the newline.
    EXPECT_EQ(dump.out.substr(0, 72),
              "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n");
    // Byte 0x40 holds 0x40, which is "@" in the text column, followed by the letters. The leading
    // newline makes the match begin at the start of a row.
    EXPECT_NE(dump.out.find("\n40: 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f    @ABCDEFGHIJKLMNO\n"),
              std::string::npos)
        << dump.out;
    // The heading and 16 rows of 16 bytes, so all 256 bytes are there.
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 17);
    ASSERT_EQ(runZtk(board, {"eeprom", "write", "1", "0x20", "0xde", "0xad", "--yes"}).status, 0);
    EXPECT_EQ(board.eeprom(1, 0x20), 0xDE);
    EXPECT_EQ(board.eeprom(1, 0x21), 0xAD);
    // Wider reads are little-endian: 0xde at 0x20 is the low byte and 0xad at 0x21 the high one,
    // giving 0xadde.
    EXPECT_EQ(runZtk(board, {"eeprom", "read", "1", "0x20", "--width", "2"}).out, "0xadde\n");
    char third[8];
    // The test never wrote this byte, so its expected value is taken from the board and not
    // assumed.
    std::snprintf(third, sizeof third, "%02x", board.eeprom(1, 0x22));
    // Byte by byte the values come in address order, "de ad", where the two-byte read above shows
    // them as one number.
    EXPECT_EQ(runZtk(board, {"eeprom", "read", "1", "0x20", "-l", "3"}).out,
              std::string("de ad ") + third + "\n");
}

}  // namespace

// The ztksim tool as a process: run, bad arguments, help, a corrupt board,
// save/load round trip, and capture reproducing the board.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "common/process.hpp"

#include "gtest/gtest.h"
#include "iolib.h"
#include "smblib.h"
#include "text_util.hpp"
#include "ztksim/board.hpp"

namespace {

using simtest::slurp;
using ztksim::Board;
using ztksim::BypassController;
using ztksim::SimBoard;
using ztktest::ProcessResult;

// Paths come from the build itself, not from the test environment.
const std::string kZtksim = ZTKSIM_TOOL;
// Used both as a path prefix for expected output and, through weakly_canonical, in the resolved
// form the tool prints.
const std::string kBuildDir = ZTKSIM_BUILD_DIR;
const std::string kProbe = ZTKSIM_PROBE;

// Puts the tool's path in front of args, so callers write just what a user types after "ztksim".
// Without --state the tool acts on the board built last, so a test with two boards must either
// order its builds to suit or name the board. The empty list is the extra environment, given
// elsewhere as NAME=value strings.
ProcessResult ztksimRun(std::vector<std::string> args, const std::string& input = "")
{
    args.insert(args.begin(), kZtksim);
    return ztktest::runProcess(args, {}, 60, input);
}

// Splits on newlines without keeping them. A final newline adds no empty entry and empty text
// gives an empty vector, so a size of 1 means one line whether or not it ends in a newline.
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Cuts the path at its last slash. Tests keep their scenario files next to the board's state file
// this way, so two boards in one test do not share a file by accident.
std::string dirOf(const Board& b)
{
    return b.path().substr(0, b.path().rfind('/'));
}

// --- run ---------------------------------------------------------------------------

TEST(SimToolRun, SetsUpStateLoaderPathsAndFirmware)
{
    // The new board becomes the one the tool finds by default, which is why the first runs below
    // need no --state.
    Board b = SimBoard().build();
    ProcessResult r = ztksimRun({"run", "--", kProbe, "env"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> l = lines(r.out);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], b.path());
    // The tool prints resolved paths, so the build folder is resolved the same way before
    // comparing; otherwise a symbolic link or ".." in it would make equal folders look different.
    const std::string build = std::filesystem::weakly_canonical(kBuildDir).string();
    // rfind with start 0 can match at index 0 only, so this is a "starts with" check, a form used
    // throughout these tests. The colon that ends the expected text leaves what follows it open,
    // since the old value depends on the environment.
    EXPECT_EQ(l[1].rfind(build + "/lib:" + build + "/lib/ztksim:", 0), 0u)
        << "in front of the old value: " << l[1];
    EXPECT_EQ(l[2], build + "/lib/ztksim/libztkfw.so");

    r = ztksimRun({"run", "--", kProbe, "release"});
    EXPECT_EQ(r.out, "0 1\n") << "programs on the board see its release files: " << r.err;
    // Changes the same board between two runs: the probe's two flags swap from "0 1" to "1 0", so
    // a release file fixed at build time would fail here.
    b.setReleaseFile(ztksim::ReleaseFile::Centos);
    r = ztksimRun({"run", "--", kProbe, "release"});
    EXPECT_EQ(r.out, "1 0\n") << r.err;

    // Building a second board moves the default to it. Without that, the next run would reach b
    // anyway and --state would prove nothing.
    Board other = SimBoard().build();
    r = ztksimRun({"run", "--state", b.path(), "--", kProbe, "env"});
    // Guards the index on the next line: empty output would otherwise be read out of bounds.
    ASSERT_FALSE(lines(r.out).empty());
    EXPECT_EQ(lines(r.out)[0], b.path());
}

TEST(SimToolRun, PassesStandardStreamsAndExitStatusThrough)
{
    Board b = SimBoard().build();
    // The probe copies its input to stdout, writes "oops" to stderr and exits with the number
    // given. Three different results show that run neither mixes the streams nor replaces the
    // status with its own.
    ProcessResult r = ztksimRun({"run", "--", kProbe, "relay", "7"}, "abc");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "abc");
    EXPECT_EQ(r.err, "oops\n");
    // 127 is the status shells give for a command that is not found. The one line on stderr must
    // name both places searched, the tool's own folder and PATH.
    r = ztksimRun({"run", "--", "no-such-program-here"});
    EXPECT_EQ(r.status, 127);
    ASSERT_EQ(lines(r.err).size(), 1u);
    const std::string bin = std::filesystem::path(kZtksim).parent_path().string();
    EXPECT_NE(r.err.find("not in " + bin + " (ztksim's folder) nor on PATH (" + std::getenv("PATH") + ")"),
              std::string::npos)
        << r.err;
    // A name with a slash is a path and is not searched for, so the message gives it resolved
    // against the current folder instead of listing the search places.
    r = ztksimRun({"run", "--", "./no-such-program-here"});
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.err.find(std::filesystem::current_path().string() + "/no-such-program-here"),
              std::string::npos)
        << r.err;
}

TEST(SimToolRun, FindsProgramsInItsOwnFolderFirst)
{
    // ztksim itself sits in the build's bin folder, which is not on PATH.
    Board b = SimBoard().build();
    // An unusual value, so finding it in the output shows that the inner ztksim read this board
    // and not a default one.
    b.setSensor(0, "77000");
    ProcessResult r = ztksimRun({"run", "--", "ztksim", "show", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"77000\""), std::string::npos);
}

// Programs run one after another on one board find what the ones before
// them kept in /run/ztk (the kit's GPIO output record lives there); a
// program on another board does not, and keeps its own.
TEST(SimToolRun, ProgramsOnOneBoardShareItsRunZtkOthersHaveTheirOwn)
{
    Board a = SimBoard().build();
    Board b = SimBoard().build();
    // Names the board with --state on every call. Both boards exist for the whole test and the
    // default would be b, the later one, so the calls for a would go astray without it.
    const auto on = [](const Board& board, std::vector<std::string> args) {
        args.insert(args.begin(), {"run", "--state", board.path(), "--", kProbe});
        return ztksimRun(args);
    };
    ProcessResult r = on(a, {"put", "/run/ztk/record", "0x01"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = on(a, {"get", "/run/ztk/record"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x01");

    // b is read before anything is put there. The probe must fail with ENOENT, which shows that
    // a's record is not visible, and not merely that b's own record hides it.
    r = on(b, {"get", "/run/ztk/record"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(std::strerror(ENOENT)) + "\n");
    r = on(b, {"put", "/run/ztk/record", "0x02"});
    ASSERT_EQ(r.status, 0) << r.err;

    // Both records are read again after both writes. Sharing would show here as 0x02 on board a,
    // because b wrote last to the same path.
    EXPECT_EQ(on(a, {"get", "/run/ztk/record"}).out, "0x01");
    EXPECT_EQ(on(b, {"get", "/run/ztk/record"}).out, "0x02");
    // On the host the record lies under the board's own run folder: /run/ztk/record as the program
    // sees it is runFolder() + "/ztk/record" outside.
    EXPECT_EQ(slurp(a.runFolder() + "/ztk/record"), "0x01");
    EXPECT_EQ(slurp(b.runFolder() + "/ztk/record"), "0x02");
}

// --- command line -------------------------------------------------------------------

TEST(SimToolCli, BadArgumentsGiveOneLineAndExitStatus2)
{
    Board b = SimBoard().build();
    b.setSensor(0, "11111");  // unlike a fresh board, so a reset would show
    const std::string before = b.toJson();
    // Besides unknown words and missing or surplus arguments, the rows probe limits: card slots
    // end at 8, so 9 is refused, and register value 300 does not fit a byte. In "--loopback on
    // --cards 1,9" a valid option comes before the bad one, so a create that applied options while
    // still parsing would leave a changed board.
    const std::vector<std::vector<std::string>> bad = {
        {"bogus"},
        {"set", "sensor", "70", "1"},
        {"set", "sensor", "0x", "1"},
        {"set", "sensor", "1", std::string(30, '9')},
        {"set", "register", "0", "300", "1"},
        {"set", "frobnicate"},
        {"gpi", "zz"},
        {"gpi"},
        {"case", "ajar"},
        {"loopback", "maybe"},
        {"press-reset", "1", "2"},
        {"advance", "-3"},
        {"fault", "add", "driver", "_ztkio_nope", "-1"},
        {"fault", "add", "driver", "_ztkio_get_sled", "0"},
        {"fault", "add", "switch", "3", "5"},
        {"fault", "add", "transfer", "0", "0x6e", "--times"},
        {"fault", "explode"},
        {"create", "--cards", "9"},
        {"create", "--card-variant", "shiny"},
        {"create", "--frob"},
        {"create", "--bios-id", std::string(100, 'B')},
        {"create", "--uefi", std::string(1100, 'U')},
        {"create", "--loopback", "on", "--cards", "1,9"},
        {"set", "sensor", "0", "61C"},
        {"set", "sensor", "0", "61.5"},
        {"set", "sensor", "0", "-"},
        {"set", "led", "7"},
        {"set", "led", "greenish"},
        {"set", "bios-id", std::string(64, 'B')},
        {"log", "--xml"},
        {"--version", "now"},
        {"show", "--xml"},
        {"watchdog", "extra"},
        {"load"},
        {"run"},
        {"--state"},
    };
    for (const std::vector<std::string>& args : bad) {
        ProcessResult r = ztksimRun(args);
        // Joined for the failure text alone, since the loop would otherwise not show which row
        // failed.
        std::string cmd;
        for (const std::string& a : args) cmd += a + " ";
        EXPECT_EQ(r.status, 2) << cmd << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << cmd << r.err;
        EXPECT_EQ(r.err.rfind("ztksim: ", 0), 0u) << cmd << r.err;
        EXPECT_TRUE(r.out.empty()) << cmd;
    }
    // Compared once after the loop, so a failure tells that some row changed the board but not
    // which. Sensor 0 at 11111 makes even a reset to defaults visible.
    EXPECT_EQ(b.toJson(), before) << "no bad command changed the board";
}

TEST(SimToolCli, EveryCommandHasHelp)
{
    ProcessResult all = ztksimRun({"--help"});
    ASSERT_EQ(all.status, 0);
    for (const char* c : {"create", "reset", "show", "set", "case", "press-reset", "gpi", "loopback",
                          "advance", "watchdog", "fault", "log", "save", "load", "capture", "run"}) {
        // The two spaces before and the one after make this match a whole entry of the command
        // list. A bare search for "set" would be satisfied by "reset" or "press-reset".
        EXPECT_NE(all.out.find(std::string("  ") + c + " "), std::string::npos) << c;
        ProcessResult r = ztksimRun({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_EQ(r.out.rfind(std::string("Usage: ztksim ") + c, 0), 0u) << c << ": " << r.out;
    }
}

TEST(SimToolCli, CommandsChangeWhatTheDriversRead)
{
    // The commands below run as separate processes while the driver calls after them run in this
    // one. The state file is what joins the two, so the test also shows that changes made outside
    // are seen here.
    Board b = SimBoard().build();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"set", "sensor", "0", "61000"},
                                               {"set", "sensor", "45", "absent"},
                                               {"case", "open"},
                                               {"press-reset"},
                                               {"gpi", "0x3"},
                                               {"set", "led", "2"},
                                               {"fault", "add", "driver", "_ztkio_wdt_start", "-4", "1"}}) {
        ProcessResult r = ztksimRun(args);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    char t[ZTKIO_TEXT_SIZE];
    ASSERT_EQ(_ztkio_hwm_sensor(HWMID_TEMP_CPU1, t), 0);
    EXPECT_STREQ(t, "61000");
    // Sensor 45, set to absent above, is this one. An absent sensor fails with -1 instead of
    // reading as zero or as empty text.
    EXPECT_EQ(_ztkio_hwm_sensor(HWMID_PSU1_VOLTIN, t), -1);
    int v = 0;
    _ztkio_get_caseopen(&v);
    EXPECT_EQ(v, 1);
    _ztkio_get_swr(&v);
    EXPECT_EQ(v, 1);
    _ztkio_read_gpi(&v);
    EXPECT_EQ(v, 0x3);
    _ztkio_get_sled(&v);
    EXPECT_EQ(v, 2);
    // The fault was added with a count of 1, so the first start uses it up and returns -4, and the
    // second goes through with 0.
    EXPECT_EQ(_ztkio_wdt_start(), -4);
    EXPECT_EQ(_ztkio_wdt_start(), 0);

    ASSERT_EQ(_ztkio_wdt_config(1, 5), 0);
    ASSERT_EQ(_ztkio_wdt_start(), 0);
    // Moves the board's clock from another process, so no real wait is needed. 6 seconds pass the
    // configured 5, so the watchdog must have run out: stopped, with one board reset counted.
    ASSERT_EQ(ztksimRun({"advance", "6"}).status, 0);
    ProcessResult w = ztksimRun({"watchdog"});
    EXPECT_NE(w.out.find("stopped"), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("board resets by the watchdog: 1"), std::string::npos) << w.out;
    ProcessResult log = ztksimRun({"log"});
    EXPECT_NE(log.out.find("_ztkio_wdt_config(1, 5) = 0"), std::string::npos) << log.out;
}

TEST(SimToolCli, ShowListsTheFaultsSet)
{
    // The arguments of failTransfers are slot, address, count, result and register. The first call
    // gives all of them: "next 3", -5, register 0x14. The second stops at count -1, which means
    // always, and its result and register fall back to -1 and any register.
    Board b = SimBoard().build();
    b.failDriver("_ztkio_get_sled", -2, 4);
    b.failTransfers(4, 0x60, 3, -5, 0x14);
    b.failTransfers(2, 0xAC, -1);
    b.failSwitch(6, -9);
    ProcessResult r = ztksimRun({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"  driver _ztkio_get_sled returns -2, next 4 calls",
                             "  transfers to 0x60 in slot 4, register 0x14: -5, next 3",
                             "  transfers to 0xAC in slot 2, any register: -1, always",
                             "  multiplexer switch to slot 6 fails with -9"}) {
        const std::vector<std::string> l = lines(r.out);
        // Compares whole lines, so a line with extra text or different indentation does not pass.
        EXPECT_NE(std::find(l.begin(), l.end(), line), l.end()) << line << " in\n" << r.out;
    }
}

TEST(SimToolCli, CorruptStateIsReportedAndResetRepairsIt)
{
    Board b = SimBoard().build();
    {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the tool opens it. The content is valid JSON on
        // purpose: the tool must notice that it is not a board, not just that it cannot be parsed.
        std::ofstream(b.path(), std::ios::trunc) << "{\"something\": \"else\"}";
    }
    ProcessResult r = ztksimRun({"show"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("corrupt or foreign"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ztksim reset"), std::string::npos) << r.err;
    // run says the same before the program starts, instead of a program
    // that fails every call with -19.
    ProcessResult run = ztksimRun({"run", "--", kProbe, "env"});
    EXPECT_EQ(run.status, 1);
    // Exact equality with the message of show keeps the two commands reporting the fault in the
    // same words.
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(run.out, "");
    int v = 0;
    // The driver call has no channel for a message, so in this process the same broken file shows
    // as the error code -19.
    EXPECT_EQ(_ztkio_read_gpi(&v), -19);
    EXPECT_EQ(ztksimRun({"set", "led", "1"}).status, 1) << "nothing but reset replaces the file";

    r = ztksimRun({"reset"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ztksimRun({"show"}).status, 0);
    EXPECT_EQ(_ztkio_read_gpi(&v), 0);
    // The inputs of a fresh board: reset writes a default board and does not try to rescue
    // anything from the broken file.
    EXPECT_EQ(v, 0x0F);
}

TEST(SimToolCli, CreateBuildsTheBoardAsAsked)
{
    // Built first so that create has a state file to replace. The Board object then shows the
    // values create wrote, so it can be used to check them.
    Board b = SimBoard().build();
    ProcessResult r = ztksimRun({"create", "--bios-id", "VXA-2260B", "--cards", "2,5", "--card-variant",
                                 "no-disconnect,1.6", "--no-psu", "--loopback", "on", "--release", "centos"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.biosId(), "VXA-2260B");
    // The length is given because the text holds zero bytes and would otherwise end after the
    // first. It counts 4 leading bytes, 6 for "*PFID " with its space and 9 for the BIOS id: 19.
    EXPECT_EQ(b.uefiVariable(), std::string("\x07\0\0\0*PFID VXA-2260B", 19));
    EXPECT_TRUE(b.hasController(0));
    // Checks the empty slots as well as the filled ones, so a create that only added cards to
    // those already there would fail.
    for (int s = 1; s <= 8; ++s) EXPECT_EQ(b.hasController(s), s == 2 || s == 5) << s;
    // --card-variant applies to the cards: slot 5 has version 6 in its second part, from "1.6",
    // and no port disconnect, while the mainboard's controller in slot 0 keeps its port
    // disconnect.
    EXPECT_EQ(b.controller(5).version[1], 6);
    EXPECT_FALSE(b.controller(5).portDisconnect);
    EXPECT_TRUE(b.controller(0).portDisconnect);
    EXPECT_FALSE(b.sensorPresent(HWMID_PSU2_TEMP2));
    EXPECT_TRUE(b.loopback());
    EXPECT_EQ(b.releaseFile(), ztksim::ReleaseFile::Centos);
}

// A failure names the file the user gave, never the temporary file behind
// it, and changes nothing.
TEST(SimToolCli, FailuresNameTheFileTheUserNamed)
{
    Board b = SimBoard().build();
    const std::string missing = dirOf(b) + "/no-such-folder/board.state";
    const std::string scenario = dirOf(b) + "/no-such-folder/s.json";
    // Every path lies in a folder that does not exist, so opening fails with ENOENT even when the
    // tests run as root, where a permission test would not fail. The capture case goes through run
    // and so also checks that the inner tool's message and status come out unchanged.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--state", missing, "show"}, "cannot create " + missing + ": " + std::strerror(ENOENT)},
        {{"--state", missing, "create"}, "cannot create " + missing + ": " + std::strerror(ENOENT)},
        {{"save", scenario}, "cannot write " + scenario + ": " + std::strerror(ENOENT)},
        {{"run", "--", "ztksim", "capture", scenario},
         "cannot write " + scenario + ": " + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        ProcessResult r = ztksimRun(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        // The whole of stderr is compared, so a second line, or a temporary file's name in place
        // of the user's, fails.
        EXPECT_EQ(r.err, "ztksim: " + c.says + "\n");
    }
    // The tool must not make the missing folder on the way to failing.
    EXPECT_FALSE(std::filesystem::exists(dirOf(b) + "/no-such-folder"));
}

TEST(SimToolCli, VersionNamesTheRelease)
{
    ProcessResult r = ztksimRun({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string("ztksim ") + ZTKSIM_VERSION + " (", 0), 0u) << r.out;
    EXPECT_EQ(lines(r.out).size(), 1u);
}

// With loopback on, inputs 1..4 read outputs 1..4: a gpi that asks for
// other levels there would do nothing, so it is refused and says what to do.
TEST(SimToolCli, GpiIsRefusedWhileLoopbackDecidesTheInputs)
{
    // Loopback is on and the next line sets outputs to 0x3, binary 0011. Asking for 0x0a, binary
    // 1010, conflicts at inputs 1 and 4, which read outputs 1 and 4.
    Board b = SimBoard().loopback().build();
    ASSERT_EQ(_ztkio_write_gpo(0x3), 0);
    // Taken after the output write, so that write does not count as a change made by the refused
    // commands.
    const std::string before = b.toJson();
    // The same request in its two spellings, "gpi 0x0a" and "set gpi 0x0a"; both have to be
    // refused alike.
    for (const char* cmd : {"gpi", "set"}) {
        std::vector<std::string> args = {"gpi", "0x0a"};
        if (std::string(cmd) == "set") args.insert(args.begin(), "set");
        ProcessResult r = ztksimRun(args);
        EXPECT_EQ(r.status, 1) << cmd;
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("loopback"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("'ztksim loopback off'"), std::string::npos) << r.err;
        EXPECT_EQ(b.toJson(), before);
    }
    // Levels above the wired four, or the ones the outputs already give,
    // are no conflict.
    EXPECT_EQ(ztksimRun({"gpi", "0x13"}).status, 0);
    // 0x13 is binary 1 0011: the low four bits equal the outputs and bit 4 is above the wired
    // inputs, so it is accepted and the new level is kept.
    EXPECT_EQ(b.gpi(), 0x13u);
    ASSERT_EQ(ztksimRun({"loopback", "off"}).status, 0);
    // The value refused above is accepted once loopback is off, which shows that the advice in the
    // message works.
    ASSERT_EQ(ztksimRun({"gpi", "0x0a"}).status, 0);
    int v = 0;
    ASSERT_EQ(_ztkio_read_gpi(&v), 0);
    EXPECT_EQ(v, 0x0a);
}

std::vector<std::string> linesOf(const ProcessResult& r)
{
    return lines(r.out);
}

// Matches a complete line, spacing included, so the column layout of show is checked along with
// the values.
bool hasLine(const std::vector<std::string>& l, const std::string& line)
{
    return std::find(l.begin(), l.end(), line) != l.end();
}

// Readings in their units, the last reset, and the bypass registers in
// words: what pairs bypass, what ports disconnect, what the timers do.
TEST(SimToolCli, ShowGivesUnitsAndTheBypassStateInWords)
{
    Board b = SimBoard().card(2, BypassController{}).build();
    // Sensor texts are in thousandths of the unit shown: -5500 becomes -5.5 °C, 11950 becomes
    // 11.95 V and 1234 becomes 1.234 A. The negative value checks that the sign survives the
    // division.
    b.setSensor(HWMID_TEMP_CPU1, "-5500");
    b.setSensor(HWMID_VOLT_P12V, "11950");
    b.setSensor(HWMID_PSU1_CURRENTIN, "1234");
    b.setPsuFault(2, "input");
    // A text that is not a number must be shown as it stands with a note, not converted to 0 with
    // a unit.
    b.setSensor(HWMID_RPM_Fan2A, "fast");
    // These masks count from bit 0 for the first pair or port: 0x02 is pair 2, 0x05 is ports 1 and
    // 3, and 0x0C below is ports 3 and 4.
    b.setRegister(0, 0x12, 0x02);  // run time: pair 2 bypassed
    b.setRegister(0, 0x13, 0x05);  // just on: ports 1 and 3 disconnected
    b.setRegister(0, 0x31, 0x01);  // timer 2: bypass pair 1 when it runs out
    b.setRegister(0, 0x36, 0x0C);  //          and disconnect ports 3 and 4
    b.setRegister(0, 0x32, 40);
    b.setRegister(0, 0x30, 1);   // running
    b.setRegister(0, 0x42, 12);  // timer 3: 12 units of 5 s
    BypassController plain;
    plain.portDisconnect = false;
    // Replaces the card's controller by one without port disconnect. Its disconnect line must then
    // say so, and its timer lines must leave out the disconnect part that slot 0 still shows.
    b.setController(2, plain);
    ProcessResult r = ztksimRun({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = linesOf(r);
    for (const std::string& line : std::vector<std::string>{
             "Last reset  none since the board was made",
             "  0   CPU1 Temp                     -5500        -5.5 \u00b0C",
             "  6   +12V                          11950        11.95 V",
             "  26  FAN2A                         fast         (not a number)",
             "  47  PSU1 Iin                      1234         1.234 A",
             "  53  PSU2 Status                   8192         status 0x2000 (input)",
             "  slot 0 (mainboard)",
             "    bypass      system off: none; just on: none; run time: pairs 2",
             "    disconnect  just on: ports 1, 3; run time: none",
             "    timer 1     idle; count 0 (0 s); on running out: bypass none, disconnect none",
             "    timer 3     idle; count 12 (60 s); on running out: bypass none, disconnect none",
             "  slot 2 (card)",
             "    disconnect  not on this controller",
             "    timer 1     idle; count 0 (0 s); on running out: bypass none",
         })
        EXPECT_TRUE(hasLine(l, line)) << "missing: " << line << "\n" << r.out;
    // Timer 2 is running, so its seconds left cannot be fixed in the list above. The line is found
    // by its start and checked by its end, leaving the number between them open.
    const auto timer2 = std::find_if(l.begin(), l.end(), [](const std::string& x) {
        return x.rfind("    timer 2     running, ", 0) == 0;
    });
    ASSERT_NE(timer2, l.end()) << r.out;
    EXPECT_NE(timer2->find(" s left; count 40 (40 s); on running out: bypass pairs 1, disconnect ports 3, 4"),
              std::string::npos)
        << *timer2;
}

// Each logged call carries its time and what it read; --json holds the
// same for scripts.
TEST(SimToolCli, LogLinesCarryTimeAndTheValuesRead)
{
    Board b = SimBoard().build();
    b.setSensor(HWMID_TEMP_CPU2, "42125");
    b.setGpi(0x05);
    b.setSensorName(HWMID_TEMP_CPU2, "Inlet air, front");
    // Drops what was logged up to here, so that the line numbers and counts below depend only on
    // the calls that follow.
    b.clearCalls();
    b.clearTransfers();
    // time() gives whole seconds, while the log keeps fractions. A call at 100.9 s has before =
    // 100 and, without the added second, after = 100 as well, which would put the call outside its
    // own range.
    const double before = static_cast<double>(time(nullptr));
    char t[ZTKIO_TEXT_SIZE];
    ASSERT_EQ(_ztkio_hwm_sensor(HWMID_TEMP_CPU2, t), 0);
    int v = 0;
    ASSERT_EQ(_ztkio_read_gpi(&v), 0);
    // HWMID_TOTAL is one past the last sensor id, so this call fails and gives the log an entry
    // without a value.
    EXPECT_EQ(_ztkio_hwm_sensor(HWMID_TOTAL, t), -1);
    unsigned char w[2];
    ASSERT_EQ(_ztksmb_i2c_read_word(0x6E, 0x01, w), 0);
    ASSERT_EQ(_ztksmb_i2c_write_byte(0x6E, 0x12, 0x01), 0);
    ASSERT_EQ(_ztkio_hwm_name(HWMID_TEMP_CPU2, t), 0);
    const double after = static_cast<double>(time(nullptr)) + 1;

    ProcessResult r = ztksimRun({"log"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = linesOf(r);
    // Four driver calls and two bus transfers make six entries; the other two lines, 0 and 5, are
    // the headings of the two groups, which body() is not used on.
    ASSERT_EQ(l.size(), 8u) << r.out;
    // "  2026-01-31 12:00:00.123  _ztkio_hwm_sensor(1) = 0  read "42125""
    const auto body = [&](size_t i) {
        // Two spaces, a date of 10 characters, a space and the hour's 2 digits put the first colon
        // at index 15, so this checks the time's layout without knowing the time.
        EXPECT_EQ(l[i].find(':'), 15u) << l[i];
        // The search starts at 2 to skip the indentation. The time has a single space inside, so
        // the next double space is its end, and the text after it is the entry.
        return l[i].substr(l[i].find("  ", 2) + 2);
    };
    EXPECT_EQ(body(1), "_ztkio_hwm_sensor(1) = 0  read \"42125\"");
    EXPECT_EQ(body(2), "_ztkio_read_gpi() = 0  read 5 (0x05)");
    EXPECT_EQ(body(3), "_ztkio_hwm_sensor(62) = -1") << "a failed call read nothing";
    EXPECT_EQ(body(4), "_ztkio_hwm_name(1) = 0  read \"Inlet air, f\"...") << "12 characters kept";
    EXPECT_EQ(body(6), "read-word 0x6e reg 0x01 (slot 0) = 0  read 80 01");
    EXPECT_EQ(body(7), "write-byte 0x6e reg 0x12 data 0x01 (slot 0) = 0");

    r = ztksimRun({"log", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["calls"].size(), 4u);
    for (const nlohmann::json& e : j["calls"]) {
        EXPECT_GE(e["time"].get<double>(), before);
        EXPECT_LE(e["time"].get<double>(), after);
    }
    EXPECT_EQ(j["calls"][0]["text"], "42125");
    EXPECT_EQ(j["calls"][1]["value"], 5);
    // A script can tell a failed call by the missing keys: neither value nor text is present,
    // instead of a made-up 0 or an empty string.
    EXPECT_FALSE(j["calls"][2].contains("value") || j["calls"][2].contains("text"));
    EXPECT_EQ(j["calls"][2]["result"], -1);
    EXPECT_EQ(j["calls"][3]["text"], "Inlet air, f");
    // Marks the shortened text, as the dots do in the plain log, so a script does not take the 12
    // characters for the full name.
    EXPECT_EQ(j["calls"][3]["textCut"], true);
    ASSERT_EQ(j["transfers"].size(), 2u);
    EXPECT_EQ(j["transfers"][0]["read"], nlohmann::json::array({0x80, 0x01}));
    EXPECT_EQ(j["transfers"][1]["data"], 1);
    EXPECT_EQ(j["callCount"].get<uint64_t>(), b.callCount());
}

// The manual page's EXAMPLES, run as written, one line after another: a
// program started in the background is given time to start watching
// before the next line, as a person typing them would.
TEST(SimToolCli, TheManualPagesExamplesWorkAsWritten)
{
    std::ifstream page(ZTKSIM_MANUAL);
    ASSERT_TRUE(page) << ZTKSIM_MANUAL;
    std::vector<std::string> examples;
    bool inExamples = false, inBlock = false;
    for (std::string line; std::getline(page, line);) {
        // Any section heading sets the flag anew, so the next heading after EXAMPLES ends the
        // collection.
        if (line.rfind(".SH ", 0) == 0) inExamples = line == ".SH EXAMPLES";
        if (!inExamples) continue;
        // Within the section, lines between .nf and .fi are the ones shown as typed. Prose around
        // them is left out, or the shell would run it as commands.
        if (line == ".nf")
            inBlock = true;
        else if (line == ".fi")
            inBlock = false;
        else if (inBlock) {
            // roff escapes: \- is a minus, \(de a degree sign (in comments).
            for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
            examples.push_back(line);
        }
    }
    // Stops here if the page's markup no longer matches the loop above, rather than running a
    // script with few or no commands in it.
    ASSERT_GE(examples.size(), 5u);

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ztksim-examples-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // ./boardwatch is the application the examples build against the kit.
    std::filesystem::copy_file(ZTKSIM_BOARDWATCH, dir + "/boardwatch");
    // With set -e the first failing example ends the script and its status reaches the check
    // below; otherwise only the last line's status would count. The examples call plain "ztksim",
    // so its folder goes first on PATH.
    std::string script = "set -e\ncd " + dir +
                         "\nexport PATH=" + std::filesystem::path(kZtksim).parent_path().string() +
                         ":$PATH\n";
    bool background = false;
    for (std::string line : examples) {
        // The example's board file is this test's own.
        if (line.rfind("export ZTKSIM_STATE=", 0) == 0) line = "export ZTKSIM_STATE=" + dir + "/board.state";
        // The text after # is cut off so that an & inside a comment does not make a line look like
        // a background command.
        const std::string command = line.substr(0, line.find('#'));
        if (command.find('&') != std::string::npos) {
            // The & is taken off and put back after the redirection, so that the watcher's output
            // goes to a file the loop can search.
            script += command.substr(0, command.find('&')) + " > watch.out 2>&1 &\n";
            // Waits until the watcher reports that it is watching, at most 100 times 0.1 s, about
            // 10 s. An input changed by the next example before that could be missed. The failing
            // grep does not trip set -e, because it stands in an && list.
            script += "for i in $(seq 100); do grep -q watching watch.out && break; sleep 0.1; done\n";
            background = true;
        } else {
            script += line + "\n";
        }
    }
    // Lets the watcher finish, so watch.out is complete when it is read below.
    if (background) script += "wait\n";
    ProcessResult r = ztktest::runProcess({"/bin/bash", "-c", script}, {}, 60);
    EXPECT_EQ(r.status, 0) << r.err << "\n" << script;
    EXPECT_NE(r.out.find("CPU1 Temp \t= 61000"), std::string::npos) << r.out;
    const std::string watched = slurp(dir + "/watch.out");
    // A fresh board's inputs are 0x0F and the example leaves 0x0A; the bits that differ, 0x0F xor
    // 0x0A, are the 0x05 reported as changed.
    EXPECT_NE(watched.find("GPI event: changed 0x05, levels 0x0a"), std::string::npos) << watched;
    Board b(dir + "/board.state");
    EXPECT_EQ(b.sensorText(HWMID_TEMP_CPU1), "61000");
    EXPECT_TRUE(b.caseOpen());
    EXPECT_EQ(b.gpi(), 0x0Au);
    // Given an error code, remove_all reports trouble there instead of throwing, so a failed
    // cleanup does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// --- scenarios --------------------------------------------------------------------------

// A board that differs from the default in every part a scenario holds.
void reshape(Board& b)
{
    b.setSensor(HWMID_TEMP_CPU1, "51500");
    b.setSensorName(HWMID_TEMP_SYS2, "Inlet");
    b.setSensorPresent(HWMID_RPM_Fan4B, false);
    b.setPsusPresent(false);
    b.setCaseOpen(true);
    b.pressResetButton(1);
    b.setGpi(0x09);
    // With loopback on, the outputs written below decide the low four inputs, so the 0x09 just set
    // gives way to 0x6. That is the 0x06 expected after loading.
    b.setLoopback(true);
    b.setLed(2);
    // The driver calls here act on the current board and not on b as such, so reshape must be
    // called while b is the board built last. A failing ASSERT returns from this function but does
    // not end the calling test.
    ASSERT_EQ(_ztkio_write_gpo(0x6), 0);
    ASSERT_EQ(_ztkio_wdt_config(1, 45), 0);
    BypassController v16;
    v16.version[1] = 6;
    v16.portDisconnect = false;
    b.setController(4, v16);
    b.removeController(1);
    b.setRegister(0, 0x12, 0x02);
    // The last argument marks the register as not valid. This flag is separate from the value and
    // has to survive a save and load on its own.
    b.setRegister(0, 0x05, 0x01, false);
    b.setEeprom(0, 7, 0xA5);
    b.setEeprom(4, 200, 0x3C);
    b.setBiosId("VXA-2260D", ztksim::FirmwareLayout::FixedOffset);
    b.setReleaseFile(ztksim::ReleaseFile::Centos);
    b.failTransfers(4, 0x60, 3, -5, 0x14);
    b.failSwitch(6, -9);
    b.failDriver("_ztkio_get_sled", -2, 4);
    // Succeeds although switch faults are set, since the fault above is for slot 6 and this
    // selects slot 4.
    ASSERT_EQ(_ztksmb_switch_slot(0xE6, 4), 0);
}

TEST(SimScenario, SaveThenLoadReproducesTheWholeBoard)
{
    Board a = SimBoard().build();
    reshape(a);
    const std::string file = dirOf(a) + "/scenario.json";
    ProcessResult r = ztksimRun({"save", file});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = slurp(file);
    // Fixes the start of the file to the letter, so the key order and the two-space indentation
    // are part of what is checked.
    EXPECT_EQ(saved.rfind("{\n  \"format\": \"ztksim-scenario\",\n  \"version\": 1,", 0), 0u);

    // Built after the save, so it is now the default board and load writes to it, leaving a as it
    // was.
    Board b = SimBoard().build();
    r = ztksimRun({"load", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the complete text, so any part of the board that load drops or alters shows up. The
    // checks below repeat a few parts to give a clearer failure.
    EXPECT_EQ(b.toJson(), saved);
    EXPECT_EQ(b.gpi(), 0x06u);
    EXPECT_EQ(b.registerValid(0, 0x05), false);
    EXPECT_EQ(b.controller(4).version[1], 6);
}

TEST(SimScenario, LoadRefusesBrokenScenariosAndChangesNothing)
{
    Board b = SimBoard().build();
    const std::string good = b.toJson();
    const std::string file = dirOf(b) + "/bad.json";
    // Returns the good scenario with the first match replaced, starting from an untouched copy
    // each time. If the default board's text changes and a pattern is no longer found, the check
    // names it, and replace then throws because npos is out of range.
    auto swap = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // The rows go from text that is not JSON, through a wrong top-level type, format and version,
    // to single values: sensor id 62 equals HWMID_TOTAL and so is one too high, a sensor text
    // given as a number has the wrong type, and register keys need both hex digits, so "0x2" is
    // refused where "0x02" is right.
    const std::vector<std::string> broken = {
        "not json at all",
        "[]",
        swap("\"ztksim-scenario\"", "\"something-else\""),
        swap("\"version\": 1", "\"version\": 2"),
        swap("\"id\": 0", "\"id\": 62"),
        swap("\"text\": \"45250\"", "\"text\": \"" + std::string(30, '4') + "\""),
        swap("\"text\": \"45250\"", "\"text\": 45250"),
        swap("\"value\": 8", "\"value\": 300"),
        swap("\"0x02\"", "\"0x2\""),
        swap("\"0x02\"", "\"0x-2\""),  // a signed key once indexed outside the register file
        swap("\"layout\": \"tagged\"", "\"layout\": \"sideways\""),
        swap("\"faults\": {",
             "\"faults\": {\"driver\": [{\"function\": \"_ztkio_nope\", \"result\": -1}], \"x\": {"),
        good.substr(0, good.size() / 2),
    };
    for (const std::string& s : broken) {
        {
            std::ofstream(file, std::ios::trunc) << s;
        }
        ProcessResult r = ztksimRun({"load", file});
        EXPECT_EQ(r.status, 1) << s.substr(0, 80);
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        // Checked after each row, so the file that got through is the one named, and a load that
        // applied the parts before the bad one is caught.
        EXPECT_EQ(b.toJson(), good);
    }
}

// Everything the drivers can read, as they read it.
std::string observe()
{
    // Reads whichever board is current, so a caller comparing two boards must call it for the
    // first before building the second.
    std::ostringstream o;
    for (int id = 0; id < HWMID_TOTAL; ++id) {
        // Cleared for each sensor, so a failed read adds an empty text and not the previous
        // sensor's. The result codes go into the text too, which makes an absent sensor differ
        // from one with an empty reading.
        char t[ZTKIO_TEXT_SIZE] = {}, n[ZTKIO_TEXT_SIZE] = {};
        int rs = _ztkio_hwm_sensor(id, t);
        int rn = _ztkio_hwm_name(id, n);
        o << id << ":" << rs << t << "/" << rn << n << "\n";
    }
    int v = 0;
    _ztkio_read_gpi(&v);
    o << "gpi " << v;
    _ztkio_get_sled(&v);
    o << " led " << v;
    _ztkio_get_caseopen(&v);
    o << " case " << v << "\n";
    for (int slot = 0; slot <= 8; ++slot) {
        // The mainboard's controller answers at its own address, while the cards share 0x60 and
        // are told apart by switching the multiplexer to their slot first.
        int addr = slot ? 0x60 : 0x6E;
        if (slot) o << "switch " << _ztksmb_switch_slot(0xE6, slot) << "\n";
        for (int reg = 0; reg <= 0x4F; ++reg) {
            unsigned char w[2] = {};
            // An empty slot still adds its failing result code for every register, so a card
            // missing on one board makes the texts differ.
            int rc = _ztksmb_i2c_read_word(addr, reg, w);
            o << rc << ":" << int(w[0]) << "," << int(w[1]) << " ";
        }
        // Covers the full 256 offsets, including offset 200, which reshape changes on slot 4.
        for (int off = 0; off < 256; ++off) {
            unsigned char e = 0;
            int rc = _ztksmb_i2c_read_byte(slot ? 0xAC : 0xAE, off, &e);
            o << rc << ":" << int(e) << " ";
        }
        o << "\n";
    }
    return o.str();
}

TEST(SimScenario, CaptureOfTheSimulatedBoardLoadsIntoTheSameBoard)
{
    Board a = SimBoard().build();
    reshape(a);
    a.clearFaults();  // faults are no part of what a capture can see
    const std::string file = dirOf(a) + "/capture.json";
    // Capture reads through the driver libraries, so it is started by run, which points the loader
    // at the simulated ones.
    ProcessResult r = ztksimRun({"run", "--", "ztksim", "capture", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // Must come before b is built: from then on observe() would read b, and the comparison below
    // would compare b with itself.
    const std::string seenA = observe();

    Board b = SimBoard().build();
    r = ztksimRun({"load", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(observe(), seenA);
    // Firmware, release file and UEFI variable are not part of observe(), so they are compared one
    // by one.
    EXPECT_EQ(b.firmwareImage(), a.firmwareImage());
    EXPECT_EQ(b.biosId(), "VXA-2260D");
    EXPECT_EQ(b.firmwareLayout(), ztksim::FirmwareLayout::FixedOffset);
    EXPECT_EQ(b.releaseFile(), ztksim::ReleaseFile::Centos);
    EXPECT_EQ(b.uefiVariable(), a.uefiVariable());
}

// A capture cannot read a running timer's time left, so the loaded board
// runs it again from its count; count 0 runs without end and must stay so.
TEST(SimScenario, CapturedRunningTimersRunFromTheirCount)
{
    Board a = SimBoard().build();
    a.setController(0, BypassController{});
    a.setRegister(0, 0x22, 10);  // timer 1: 10 seconds
    a.setRegister(0, 0x20, 1);
    a.setRegister(0, 0x42, 0);  // timer 3: count 0, no end
    a.setRegister(0, 0x40, 1);
    const std::string file = dirOf(a) + "/timers.json";
    ProcessResult r = ztksimRun({"run", "--", "ztksim", "capture", file});
    ASSERT_EQ(r.status, 0) << r.err;

    Board b = SimBoard().build();
    r = ztksimRun({"load", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.registerValue(0, 0x20), 1);
    EXPECT_EQ(b.registerValue(0, 0x40), 1);
    // 9 seconds are short of the timer's 10, so it must still run; 2 more make 11 and it must have
    // run out, which the register shows by going from 1 to 2. A load that left the timer stopped
    // or expired fails at the first step.
    b.advanceClock(9);
    EXPECT_EQ(b.registerValue(0, 0x20), 1);
    b.advanceClock(2);
    EXPECT_EQ(b.registerValue(0, 0x20), 2) << "timer 1 runs out after its 10 seconds";
    // A million seconds, so that count 0 taken as some large default would run out and show.
    b.advanceClock(1e6);
    EXPECT_EQ(b.registerValue(0, 0x40), 1) << "timer 3 with count 0 never runs out";
}

TEST(SimScenario, CaptureWithoutDriverLibrariesSaysHow)
{
    Board b = SimBoard().build();
    // The tool is started directly and not through run, so nobody sets up the loader path for it.
    std::vector<std::string> args = {kZtksim, "capture", dirOf(b) + "/c.json"};
    // Calls runProcess itself because ztksimRun passes no environment. Pointing LD_LIBRARY_PATH at
    // a folder that does not exist overrides any value in the test's own environment that might
    // lead to the libraries.
    ProcessResult r = ztktest::runProcess(args, {"LD_LIBRARY_PATH=/nonexistent"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("libztkio.so"), std::string::npos);
    // The message has to give the command that works, not just the name of the library that could
    // not be loaded.
    EXPECT_NE(r.err.find("ztksim run -- ztksim capture"), std::string::npos);
}

}  // namespace

// ztk-guardd on the simulated board: configuration faults, health and its
// transitions against the controller's pairs and the watchdog, the daemon
// killed, stopped and signalled, sd_notify on a test socket, the instance
// lock and a check that hangs.  Timers of a few seconds in real time: the
// order of ticks, checks and the hardware's timers is what is tested.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tools/tools_run.hpp"

namespace {

namespace fs = std::filesystem;
using toolstest::Background;
using toolstest::Clock;
using toolstest::json;
using toolstest::waitUntil;

constexpr int kRuntimePairs = 0x12, kRuntimePorts = 0x14, kTimer1State = 0x20, kTimer1Count = 0x22,
              kTimer1Start = 0x24, kTimer2State = 0x30;
constexpr uint8_t kTimerRunning = 1, kTimerRanOut = 2;
constexpr double kStartSec = toolstest::kStartSec;

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One daemon on one board, with its configuration and run folder in a
// private folder; "@DIR@" in the configuration names that folder.
class Guard {
  public:
    Guard(const ztksim::Board& board, const std::string& toml) : board_(board)
    {
        config_ = dir_.path / "guard.toml";
        writeConfig(toml);
    }

    void writeConfig(const std::string& toml)
    {
        std::ofstream(config_) << replaceAll(toml, "@DIR@", dir_.path.string());
        fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_write);
    }

    std::vector<std::string> argv(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> a = {ztktest::binPath("ztksim"),
                                      "run",
                                      "--state",
                                      board_.path(),
                                      "--",
                                      "ztk-guardd",
                                      "--config",
                                      config_.string(),
                                      "--run-dir",
                                      runDir().string()};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    ztktest::ProcessResult run(const std::vector<std::string>& extra = {}) const
    {
        return ztktest::runProcess(argv(extra), {}, kStartSec);
    }

    Background& start()
    {
        process_.emplace(argv());
        return *process_;
    }

    // Waits until the status file says ready; false when the daemon ended.
    bool waitReady()
    {
        const bool ready = waitUntil(
            [&] {
                const json s = status();
                return (s.is_object() && s.value("ready", false)) || process_->poll().has_value();
            },
            kStartSec);
        return ready && !process_->poll().has_value();
    }

    json status() const
    {
        const std::string text = toolstest::slurp(runDir() / "status.json");
        return text.empty() ? json() : json::parse(text, nullptr, false);
    }

    const json& target(const json& s, const std::string& name) const
    {
        for (const json& t : s["targets"])
            if (t["name"] == name) return t;
        throw std::runtime_error("no target " + name);
    }

    fs::path dir() const { return dir_.path; }
    fs::path runDir() const { return dir_.path / "run"; }
    fs::path config() const { return config_; }
    Background& process() { return *process_; }

  private:
    const ztksim::Board& board_;
    toolstest::TempDir dir_;
    fs::path config_;
    std::optional<Background> process_;
};

// Keeps a heartbeat file fresh from a thread of the test until told to stop.
class Heartbeat {
  public:
    explicit Heartbeat(fs::path file) : file_(std::move(file))
    {
        std::ofstream(file_) << "beat\n";
        thread_ = std::thread([this] {
            while (!done_) {
                if (beating_) utime(file_.c_str(), nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~Heartbeat()
    {
        done_ = true;
        thread_.join();
    }
    void set(bool beating) { beating_ = beating; }

  private:
    fs::path file_;
    std::atomic<bool> done_{false}, beating_{true};
    std::thread thread_;
};

unsigned pairsBypassed(const ztksim::Board& b)
{
    return b.registerValue(0, kRuntimePairs) & 3;
}

// When timer 1 was started or ticked (both write its start register), by the bus log.
std::vector<double> timerStarts(const ztksim::Board& b)
{
    std::vector<double> times;
    for (const ztksim::BusTransfer& t : b.transfers())
        if (t.op == ztksim::BusOp::WriteByte && t.reg == kTimer1Start) times.push_back(t.time);
    return times;
}

// Every process named in `pidsFile` (one per line) has ended: gone, or a
// zombie its new parent has not reaped yet.
void expectAllEnded(const fs::path& pidsFile)
{
    std::ifstream pids(pidsFile);
    unsigned n = 0;
    for (pid_t pid; pids >> pid; ++n) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        EXPECT_TRUE(line.empty() || line.find(") Z") != std::string::npos) << line;
    }
    EXPECT_GE(n, 2u) << "a program and its child were started";
}

// How many lines the file has; 0 when it does not exist.
size_t linesOf(const fs::path& file)
{
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// A daemon started on a fresh board with a beating heartbeat.
struct Running {
    ztksim::Board board;
    Guard guard;
    Heartbeat beat;
    explicit Running(const std::string& toml, ztksim::Board b = ztksim::SimBoard().build())
        : board(std::move(b)), guard(board, toml), beat(guard.dir() / "heartbeat")
    {
        guard.start();
    }
};

// --- configuration ---------------------------------------------------------------

const char* kGoodBypass = R"([[bypass]]
name = "lan"
timer = 1
seconds = 5
effect = "bypass"
pairs = [1, 2]
interval = 1
)";

struct FaultRow {
    const char* name;
    std::string toml;
    std::string where;  // ":LINE:COLUMN:"
    std::string fault;
};

TEST(GuardConfig, EveryFaultIsPlacedAndRefusedBeforeTheBoardIsTouched)
{
    const std::string bypass = kGoodBypass;  // 7 lines
    const FaultRow rows[] = {
        {"syntax", "[watchdog\ntimeout = 30\n", ":1:", ""},
        {"unknown key", "[watchdog]\ntimeout = 30\ninterval = 5\ntimout = 3\n",
         ":4:1:", "unknown key \"timout\""},
        {"duplicate key", "[watchdog]\ntimeout = 30\ntimeout = 20\ninterval = 5\n", ":3:", ""},
        {"timer 1 beyond 255 s", replaceAll(bypass, "seconds = 5", "seconds = 256"),
         ":4:11:", "seconds must be"},
        {"timer 3", replaceAll(bypass, "timer = 1", "timer = 3"), ":3:9:", "timer 3 cannot be started"},
        {"tick not under half", replaceAll(bypass, "interval = 1", "interval = 2.5"),
         ":7:12:", "not under half"},
        {"watchdog tick not under half", "[watchdog]\ntimeout = 10\ninterval = 5\n",
         ":3:12:", "not under half"},
        {"pair 3", replaceAll(bypass, "[1, 2]", "[1, 3]"), ":6:13:", "pairs entry must be"},
        {"slot 9, past the last expansion slot", replaceAll(bypass, "timer = 1", "slot = 9\ntimer = 1"),
         ":3:8:", "slot must be"},
        {"ports with bypass", bypass + "ports = [1]\n", ":8:9:", "ports does not go with effect \"bypass\""},
        {"on-stop disconnect for pairs", bypass + "on-stop = \"disconnect\"\n",
         ":8:11:", "does not go with effect"},
        {"unknown guard", bypass + "[[check]]\nname = \"a\"\nload = 4\nguards = [\"lan\", \"wan\"]\n",
         ":11:18:", "guards names no target \"wan\""},
        {"two kinds", bypass + "[[check]]\nname = \"a\"\nload = 4\nmemory = 8\nguards = [\"lan\"]\n",
         ":11:10:", "one kind"},
        {"two targets one name", bypass + bypass, ":9:8:", "a second target named \"lan\""},
        {"nothing to supervise", "realtime = true\n", ":1:1:", "nothing to supervise"},
    };
    ztksim::Board board = ztksim::SimBoard().build();
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        Guard guard(board, row.toml);
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"--check-config"}, {}}) {
            const ztktest::ProcessResult r = guard.run(mode);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find(guard.config().string() + row.where), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(row.fault), std::string::npos) << r.err;
        }
        EXPECT_FALSE(fs::exists(guard.runDir()));
    }
    EXPECT_EQ(board.callCount(), 0u);
    EXPECT_EQ(board.transferCount(), 0u);
}

TEST(GuardConfig, AFileOthersCouldChangeIsRefused)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const struct {
        const char* name;
        bool folder;
        fs::perms perms;
        const char* fault;
    } rows[] = {
        {"file writable by others", false, fs::perms::owner_read | fs::perms::others_write,
         "others may write it"},
        {"file writable by group", false, fs::perms::owner_read | fs::perms::group_write,
         "others may write it"},
        {"folder writable by others", true, fs::perms::owner_all | fs::perms::others_all,
         "others may write its folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Guard guard(board, "[watchdog]\ntimeout = 30\ninterval = 5\n");
        fs::permissions(row.folder ? guard.dir() : guard.config(), row.perms);
        const ztktest::ProcessResult r = guard.run();
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.fault), std::string::npos) << r.err;
    }
    EXPECT_EQ(board.callCount(), 0u);
    EXPECT_EQ(board.transferCount(), 0u);
}

TEST(GuardConfig, ValidFilePrintsThePlan)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Guard guard(board,
                std::string("[watchdog]\ntimeout = 30\ninterval = 5\n") + kGoodBypass +
                    "[[check]]\nname = \"dataplane\"\nfile = \"/run/appliance/heartbeat\"\nmax-age = 3\n"
                    "failures = 2\nguards = [\"lan\", \"watchdog\"]\n");
    const ztktest::ProcessResult r = guard.run({"--check-config"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("target lan: slot 0 timer 1, 5 s, bypass pairs 1,2 when unhealthy"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("guarded by dataplane"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("check dataplane: file /run/appliance/heartbeat changed within 3 s"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(board.callCount(), 0u);
}

TEST(GuardConfig, TheShippedExampleIsValid)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Guard guard(board, toolstest::slurp(ZTK_EXAMPLE_CONFIG));
    const ztktest::ProcessResult r = guard.run({"--check-config"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("configuration valid; realtime ticks"), std::string::npos) << r.out;
}

// What only the board can tell is checked at start, before anything changes.
TEST(GuardConfig, WhatTheBoardRefusesEndsTheStartHavingChangedNothing)
{
    ztksim::BypassController onePair;
    onePair.runtimePairs = 0x01;
    const struct {
        const char* name;
        std::string toml;
        int status;
        const char* fault;
    } rows[] = {
        {"watchdog beyond 600 s", "[watchdog]\ntimeout = 700\ninterval = 5\n", 2, "beyond the board's 600 s"},
        {"pair 2 not bypassable", kGoodBypass, 2, "cannot bypass pairs 2 at run time"},
        {"empty slot", replaceAll(kGoodBypass, "timer = 1", "slot = 3\ntimer = 1"), 1,
         "no bypass controller answers"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ztksim::Board board = ztksim::SimBoard().card(1, onePair).build();
        board.setController(0, onePair);
        board.clearTransfers();
        Guard guard(board, row.toml);
        const ztktest::ProcessResult r = guard.run();
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.fault), std::string::npos) << r.err;
        for (const ztksim::BusTransfer& t : board.transfers())
            EXPECT_NE(t.op, ztksim::BusOp::WriteByte) << t.reg;
        for (const ztksim::DriverCall& c : board.calls())
            EXPECT_EQ(c.function.rfind("_ztkio_wdt", 0), std::string::npos);
    }
}

// A check that fails every other run turns the target unhealthy again and
// again, each time with a repair.  A finished repair's thread is joined:
// its stack goes back for the next one instead of staying mapped.
TEST(GuardChecks, AFlappingCheckWithARepairDoesNotPileUpThreads)
{
    const std::string toml = replaceAll(kGoodBypass, "seconds = 5", "seconds = 60") + R"(hold = 0

[[check]]
name = "flap"
command = ["/bin/sh", "-c", "if [ -e @DIR@/flap ]; then rm @DIR@/flap; exit 1; fi; touch @DIR@/flap"]
interval = 0.05
repair = ["/bin/true"]
guards = ["lan"]
)";
    ztksim::Board board = ztksim::SimBoard().build();
    Guard guard(board, toml);
    guard.start();
    auto mappedKb = [&] {
        std::ifstream in("/proc/" + std::to_string(guard.process().pid()) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
        return 0L;
    };
    auto repairs = [&] { return occurrences(guard.process().err(), "repair done"); };
    ASSERT_TRUE(waitUntil([&] { return repairs() >= 2; }, 5)) << guard.process().err();
    const long before = mappedKb();
    ASSERT_TRUE(waitUntil([&] { return repairs() >= 22; }, 10)) << guard.process().err();
    // Twenty threads kept would keep twenty stacks of 8 MiB.
    EXPECT_LT(mappedKb() - before, 40L * 1024) << repairs() << " repairs";
    EXPECT_EQ(guard.process().stop(SIGTERM, 5), 0);
}

// --- health and transitions ---------------------------------------------------------

// A 2 s bypass timer ticked every 0.25 s and a 3 s watchdog ticked every
// 0.5 s, both guarded by a heartbeat file.
const char* kGuarded = R"([watchdog]
timeout = 3
interval = 0.5

[[bypass]]
name = "lan"
timer = 1
seconds = 2
effect = "bypass"
pairs = [1, 2]
interval = 0.25
hold = 1.5

[[check]]
name = "dataplane"
file = "@DIR@/heartbeat"
max-age = 0.6
interval = 0.2
guards = ["lan", "watchdog"]
)";

TEST(GuardHealth, HealthyForThreeTimesTheTimerKeepsPairsNormalAndTheBoardUp)
{
    ztksim::Board fresh = ztksim::SimBoard().build();
    fresh.setRegister(0, kRuntimePairs, 0x03);  // as a power-on in bypass leaves them
    Running run(kGuarded, std::move(fresh));
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    EXPECT_EQ(pairsBypassed(run.board), 0u) << "the first round passed: pairs out of bypass";
    std::this_thread::sleep_for(std::chrono::seconds(6));
    EXPECT_EQ(pairsBypassed(run.board), 0u);
    EXPECT_EQ(run.board.watchdog().resets, 0u);
    EXPECT_TRUE(run.board.watchdog().running);
    const json s = run.guard.status();
    EXPECT_TRUE(run.guard.target(s, "lan")["healthy"].get<bool>());
    EXPECT_GE(run.guard.target(s, "lan")["ticks"].get<int>(), 15);
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

TEST(GuardHealth, StaleHeartbeatBypassesWithinTheTimerAndHealthBringsThePairsBack)
{
    Running run(kGuarded);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();

    run.beat.set(false);
    const auto stale = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 3; }, 10));
    // Stale after max-age, seen at the next check, then the timer and one tick.
    EXPECT_LT(since(stale), 0.6 + 0.2 + 2 + 0.25 + 0.5);
    EXPECT_GT(since(stale), 2.0) << "the pairs went to bypass before the timer ran out";
    ASSERT_TRUE(
        waitUntil([&] { return run.guard.process().err().find("timer ran out") != std::string::npos; }, 5));
    EXPECT_NE(run.guard.process().err().find("<4>ztk-guardd: lan (slot 0 timer 1): unhealthy (dataplane:"),
              std::string::npos)
        << run.guard.process().err();
    EXPECT_FALSE(run.guard.target(run.guard.status(), "lan")["healthy"].get<bool>());
    EXPECT_TRUE(waitUntil(
        [&] {
            return run.guard.target(run.guard.status(), "lan")["engaged"] == json::array({1, 2});
        },
        5))
        << "the status shows the pairs the controller bypassed";

    run.beat.set(true);
    const auto fresh = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 0; }, 10));
    EXPECT_GE(since(fresh), 1.5) << "back before hold";
    EXPECT_EQ(run.board.registerValue(0, kTimer1State), 1) << "the timer runs again";
    ASSERT_TRUE(
        waitUntil([&] { return run.guard.target(run.guard.status(), "lan")["healthy"].get<bool>(); }, 5));
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

TEST(GuardHealth, OnFailNowBypassesAtOnce)
{
    Running run(replaceAll(kGuarded, "hold = 1.5", "hold = 1.5\non-fail = \"now\""));
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    run.beat.set(false);
    const auto stale = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 3; }, 10));
    EXPECT_LT(since(stale), 1.6) << "well before the 2 s timer could have run out";
    EXPECT_EQ(run.board.registerValue(0, kTimer1State), 1) << "bypassed by the daemon, not by the timer";
}

// The repair runs once when the targets turn unhealthy, however many
// targets the check guards and however often it fails after; its result
// is logged, and one that hangs past repair-timeout is killed with its
// children while the daemon runs on.
TEST(GuardHealth, ARepairRunsOnceAtTheTurnAndIsBoundedByItsTimeOut)
{
    const struct {
        const char* name;
        std::string script;
        std::string logged;
    } rows[] = {
        {"done", "exit 0", "check dataplane: repair done: /bin/sh: exit status 0"},
        {"fails", "exit 3", "check dataplane: repair failed: /bin/sh: exit status 3"},
        {"hangs", "sleep 30 & echo $! > @DIR@/pids; echo $$ >> @DIR@/pids; wait",
         "check dataplane: repair failed: /bin/sh: no answer within 0.5 s, killed with its process group"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Running run(replaceAll(kGuarded, "guards = [\"lan\", \"watchdog\"]",
                               "guards = [\"lan\", \"watchdog\"]\nrepair-timeout = 0.5\n"
                               "repair = [\"/bin/sh\", \"-c\", \"echo run >> @DIR@/repairs; " +
                                   row.script + "\"]"));
        ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
        EXPECT_EQ(linesOf(run.guard.dir() / "repairs"), 0u) << "a repair while healthy";
        run.beat.set(false);
        ASSERT_TRUE(
            waitUntil([&] { return run.guard.process().err().find(row.logged) != std::string::npos; }, 5))
            << run.guard.process().err();
        // Five more failed runs of the check, and well past the time-out.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(linesOf(run.guard.dir() / "repairs"), 1u);
        if (fs::exists(run.guard.dir() / "pids")) expectAllEnded(run.guard.dir() / "pids");
        EXPECT_FALSE(run.guard.process().poll().has_value()) << "the daemon runs on";
        EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
    }
}

// Killed or frozen, the daemon ticks nothing: the hardware acts.
TEST(GuardHealth, KilledOrStoppedDaemonLeavesTheHardwareToAct)
{
    for (int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(strsignal(signal));
        Running run(kGuarded);
        ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
        kill(run.guard.process().pid(), signal);
        const auto gone = Clock::now();
        ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 3; }, 10));
        EXPECT_LT(since(gone), 2 + 0.5);
        ASSERT_TRUE(waitUntil([&] { return run.board.watchdog().resets == 1; }, 10));
        EXPECT_LT(since(gone), 3 + 0.6);
        const json shown = json::parse(
            ztktest::runProcess({ztktest::binPath("ztksim"), "--state", run.board.path(), "show", "--json"})
                .out);
        EXPECT_EQ(shown["watchdog"]["resets"], 1);
        EXPECT_EQ(run.guard.process().stop(SIGKILL, 5), 128 + SIGKILL);
    }
}

TEST(GuardStop, SigtermAppliesEachStopAction)
{
    const struct {
        const char* onStop;
        bool disconnect;
        bool keepWatchdog;
        unsigned pairs, ports;  // runtime bypass and disconnect after the stop
    } rows[] = {
        // Pair 1 (port 1) is set by hand before the stop, to tell "keep" from "normal".
        {"bypass", false, false, 3, 0},    {"normal", false, false, 0, 0}, {"keep", false, true, 1, 0},
        {"disconnect", true, false, 0, 3}, {"normal", true, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.onStop) + (row.disconnect ? " (disconnect)" : " (bypass)"));
        std::string toml =
            replaceAll(kGuarded, "hold = 1.5", std::string("on-stop = \"") + row.onStop + "\"");
        if (row.disconnect)
            toml = replaceAll(replaceAll(toml, "\"bypass\"", "\"disconnect\""), "pairs =", "ports =");
        if (row.keepWatchdog)
            toml = replaceAll(toml, "interval = 0.5\n", "interval = 0.5\nkeep-watchdog = true\n");
        Running run(toml);
        ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
        run.board.setRegister(0, row.disconnect ? kRuntimePorts : kRuntimePairs, 0x01);
        const auto asked = Clock::now();
        EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
        EXPECT_LT(since(asked), 1.0);
        EXPECT_EQ(run.board.registerValue(0, kRuntimePairs) & 3, row.pairs);
        EXPECT_EQ(run.board.registerValue(0, kRuntimePorts) & 3, row.ports);
        EXPECT_EQ(run.board.registerValue(0, kTimer1State), 0) << "timer stopped";
        EXPECT_EQ(run.board.watchdog().running, row.keepWatchdog);
        EXPECT_FALSE(fs::exists(run.guard.runDir() / "status.json"));
    }
}

// The watchdog starts first; the bypass controller then refuses its timer
// (every bus write fails).  Left running, the watchdog would reset the board
// of a daemon that is no longer there to tick it.
TEST(GuardStop, ATimerThatCannotStartStopsTheOnesAlreadyRunning)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.failDriver("_ztksmb_i2c_write_byte", -1);
    Guard guard(board, std::string("[watchdog]\ntimeout = 3\ninterval = 0.5\n\n") + kGoodBypass);
    const ztktest::ProcessResult r = guard.run();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot start the timer"), std::string::npos) << r.err;
    EXPECT_FALSE(board.watchdog().running);
    board.advanceClock(10);
    EXPECT_EQ(board.watchdog().resets, 0u);
}

// The same on a reload: the new configuration's watchdog is stopped again
// when its bypass timer cannot start.
TEST(GuardStop, AReloadThatCannotStartStopsTheTimersItStarted)
{
    Running run(kGoodBypass);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    run.guard.writeConfig(std::string("[watchdog]\ntimeout = 3\ninterval = 0.5\n\n") + kGoodBypass);
    run.board.failDriver("_ztksmb_i2c_write_byte", -1);
    run.board.clearTransfers();
    kill(run.guard.process().pid(), SIGHUP);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ztksim::DriverCall& c : run.board.calls())
                if (c.function == "_ztkio_wdt_stop") return true;
            return false;
        },
        5));
    EXPECT_FALSE(run.board.watchdog().running);
    run.board.advanceClock(10);
    EXPECT_EQ(run.board.watchdog().resets, 0u);
    EXPECT_FALSE(run.guard.process().poll().has_value()) << "the daemon keeps running";
    run.board.clearFaults();
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

TEST(GuardStop, SighupWithABadFileKeepsTheRunningConfiguration)
{
    Running run(kGuarded);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    run.guard.writeConfig(replaceAll(kGuarded, "seconds = 2", "seconds = 2000"));
    kill(run.guard.process().pid(), SIGHUP);
    ASSERT_TRUE(
        waitUntil([&] { return run.guard.process().err().find("reload refused") != std::string::npos; }, 10));
    EXPECT_NE(run.guard.process().err().find(":8:11: seconds must be"), std::string::npos)
        << run.guard.process().err();
    run.board.clearTransfers();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // beyond the 2 s timer
    EXPECT_EQ(pairsBypassed(run.board), 0u);
    EXPECT_EQ(run.board.watchdog().resets, 0u);
    EXPECT_GE(timerStarts(run.board).size(), 10u) << "ticks every 0.25 s";

    // A good file is taken: the new time-out reaches the watchdog.
    run.guard.writeConfig(replaceAll(kGuarded, "timeout = 3", "timeout = 4"));
    kill(run.guard.process().pid(), SIGHUP);
    ASSERT_TRUE(waitUntil([&] { return run.board.watchdog().count == 4; }, 10)) << run.guard.process().err();
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

// The bypass target alone of kGuarded, with the watchdog left out.
std::string lanOnly(const std::string& extra = "")
{
    return replaceAll(replaceAll(kGuarded, "[watchdog]\ntimeout = 3\ninterval = 0.5\n", ""),
                      "guards = [\"lan\", \"watchdog\"]", "guards = [\"lan\"]") +
           extra;
}

// A reload is no proof of health: a target unhealthy at the reload gets its
// pairs back after `hold` seconds of passing checks, not at the first
// passing round, so a flapping service does not get its traffic back early.
TEST(GuardStop, ATargetUnhealthyAtAReloadWaitsOutItsHold)
{
    const std::string toml = replaceAll(lanOnly(), "hold = 1.5", "hold = 1.5\non-fail = \"now\"");
    Running run(toml);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    run.beat.set(false);
    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 3; }, 5)) << run.guard.process().err();

    run.beat.set(true);
    utime((run.guard.dir() / "heartbeat").c_str(), nullptr);  // fresh for the first round
    const auto reloaded = Clock::now();
    kill(run.guard.process().pid(), SIGHUP);
    ASSERT_TRUE(waitUntil([&] { return run.guard.process().err().find("reloaded") != std::string::npos; }, 5))
        << run.guard.process().err();
    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 0; }, 5)) << run.guard.process().err();
    EXPECT_GE(since(reloaded), 1.5) << "released before hold";
    EXPECT_NE(run.guard.process().err().find("lan (slot 0 timer 1): healthy again for 1.5 s"),
              std::string::npos)
        << run.guard.process().err();
    EXPECT_EQ(run.board.registerValue(0, kTimer1State), 1) << "the timer runs again";
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

// A target the new file drops gets its stop action at once; the target
// kept beside it on the same controller keeps being ticked.
TEST(GuardStop, ATargetDroppedByAReloadGetsItsStopAction)
{
    const std::string lan = replaceAll(replaceAll(kGoodBypass, "pairs = [1, 2]", "pairs = [1]"),
                                       "seconds = 5", "seconds = 2\ninterval = 0.5");
    const std::string wan =
        replaceAll(replaceAll(replaceAll(lan, "\"lan\"", "\"wan\""), "timer = 1", "timer = 2"), "[1]",
                   "[2]") +
        "on-stop = \"bypass\"\n";
    Running run(replaceAll(lan + wan, "interval = 1\n", ""));
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    ASSERT_EQ(run.board.registerValue(0, kTimer2State), 1);
    ASSERT_EQ(pairsBypassed(run.board), 0u);

    run.guard.writeConfig(replaceAll(lan, "interval = 1\n", ""));
    const auto reloaded = Clock::now();
    kill(run.guard.process().pid(), SIGHUP);
    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 2; }, 5)) << run.guard.process().err();
    EXPECT_LT(since(reloaded), 1.5) << "bypassed by the stop action, not by the 2 s timer";
    EXPECT_EQ(run.board.registerValue(0, kTimer2State), 0) << "the dropped target's timer is stopped";
    EXPECT_NE(run.guard.process().err().find("wan (slot 0 timer 2): timer stopped, stop action bypass"),
              std::string::npos)
        << run.guard.process().err();

    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // beyond the 2 s timer
    EXPECT_EQ(pairsBypassed(run.board), 2u) << "pair 1 stays out of bypass";
    EXPECT_EQ(run.board.registerValue(0, kTimer1State), 1);
    const json s = run.guard.status();
    ASSERT_EQ(s["targets"].size(), 1u);
    EXPECT_EQ(s["targets"][0]["name"], "lan");
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

// --- reloads and the countdown of an unhealthy target --------------------------------

// Waits until every named target's status says unhealthy; the moment it is
// seen comes after the target's last tick, so its timer ends within its
// time-out of it.
Clock::time_point waitUnhealthy(Guard& guard, const std::vector<std::string>& names)
{
    EXPECT_TRUE(waitUntil(
        [&] {
            const json s = guard.status();
            if (!s.is_object()) return false;
            for (const std::string& n : names)
                if (guard.target(s, n)["healthy"].get<bool>()) return false;
            return true;
        },
        5))
        << guard.process().err();
    return Clock::now();
}

// Sends SIGHUP `at` seconds after `from`, each time waiting for `done`
// to be logged once more.
void reloadAt(Guard& guard, Clock::time_point from, const std::vector<double>& at, const std::string& done)
{
    for (double t : at) {
        const size_t before = occurrences(guard.process().err(), done);
        std::this_thread::sleep_until(
            from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
        kill(guard.process().pid(), SIGHUP);
        ASSERT_TRUE(waitUntil([&] { return occurrences(guard.process().err(), done) > before; }, 5))
            << guard.process().err();
    }
}

// An unhealthy target is left to its timer.  Reloads within the time-out,
// with the same file or with one that fails to start (back to the running
// configuration), must not start that countdown again: a configuration
// manager reloading every second would otherwise keep an unhealthy host
// from ever being bypassed or reset.  The watchdog's time-out is the longer
// so the daemon is stopped before the board resets: on the simulated board
// a reset takes the daemon's run folder away, as a reboot does.
TEST(GuardReload, AnUnhealthyTargetsCountdownRunsOnOverReloads)
{
    // "keep": the stop action of a reload's failed start shows no bypass
    // of its own.
    const std::string toml = replaceAll(replaceAll(kGuarded, "hold = 1.5", "hold = 1.5\non-stop = \"keep\""),
                                        "timeout = 3", "timeout = 5");
    ztksim::BypassController noDisconnect;
    noDisconnect.portDisconnect = false;
    const struct {
        const char* name;
        std::string reloaded;  // the file the reloads read
        std::string logged;    // once per reload
    } rows[] = {
        {"same file", toml, "reloaded "},
        // The board refuses the new target's timer only when it is started.
        {"a file that fails to start",
         toml + "[[bypass]]\nname = \"wan\"\nslot = 1\ntimer = 1\nseconds = 2\n"
                "effect = \"disconnect\"\nports = [1]\ninterval = 0.25\n",
         "back to the previous configuration"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Running run(toml, ztksim::SimBoard().card(1, noDisconnect).build());
        ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
        run.guard.writeConfig(row.reloaded);
        run.beat.set(false);
        const Clock::time_point unhealthy = waitUnhealthy(run.guard, {"lan", "watchdog"});
        reloadAt(run.guard, unhealthy, {0.7, 1.4}, row.logged);
        const ztksim::WatchdogState wd = run.board.watchdog();
        EXPECT_TRUE(wd.running);
        EXPECT_LT(since(unhealthy) + wd.remaining, 5 + 0.5 + 0.3) << "the reloads put the reset off";
        ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 3; }, 10));
        EXPECT_LT(since(unhealthy), 2 + 0.25 + 0.3) << "the reloads put the bypass off";
        EXPECT_GE(occurrences(run.guard.process().err(), "its countdown goes on"), 4u)
            << run.guard.process().err();
        EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
        EXPECT_EQ(run.board.watchdog().resets, 0u);
    }
}

// New settings for an unhealthy target take over its timer only when they
// end the countdown no later than it would have ended; a longer time-out
// applies once the target is healthy again.
TEST(GuardReload, ANewTimeOutNeverPutsOffTheBypass)
{
    const struct {
        const char* name;
        unsigned seconds, reloadedSeconds;
        double bypassedWithin;  // seconds after the target turned unhealthy
        const char* logged;
    } rows[] = {
        {"longer", 2, 5, 2 + 0.25 + 0.3, "its countdown goes on"},
        {"shorter", 4, 1, 0.7 + 1 + 0.3, "its timer starts again with the new settings, 1 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto withSeconds = [](unsigned n) {
            return replaceAll(lanOnly(), "seconds = 2", "seconds = " + std::to_string(n));
        };
        Running run(withSeconds(row.seconds));
        ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
        run.guard.writeConfig(withSeconds(row.reloadedSeconds));
        run.beat.set(false);
        const Clock::time_point unhealthy = waitUnhealthy(run.guard, {"lan"});
        reloadAt(run.guard, unhealthy, {0.7}, "reloaded ");
        ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 3; }, 10));
        EXPECT_LT(since(unhealthy), row.bypassedWithin);
        EXPECT_NE(run.guard.process().err().find(row.logged), std::string::npos) << run.guard.process().err();

        // Healthy again after hold: the new time-out is the timer's.
        run.beat.set(true);
        ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 0; }, 5)) << run.guard.process().err();
        EXPECT_EQ(run.board.registerValue(0, kTimer1Count), row.reloadedSeconds);
        EXPECT_EQ(run.board.registerValue(0, kTimer1State), kTimerRunning);
        EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
    }
}

// The timer ran out while the daemon was held up, and no tick has met it
// yet (the next is 29 s away) when the reload comes: the pairs stay in
// bypass until the checks have passed for hold, and the timer is not
// started under them.
TEST(GuardReload, ATimerThatRanOutStaysSoUntilHold)
{
    const std::string toml =
        replaceAll(replaceAll(lanOnly(), "seconds = 2", "seconds = 60"), "interval = 0.25", "interval = 29");
    Running run(toml);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    // What the controller does when timer 1 runs out.
    run.board.setRegister(0, kTimer1State, kTimerRanOut);
    run.board.setRegister(0, kRuntimePairs, 0x03);
    const auto reloaded = Clock::now();
    reloadAt(run.guard, reloaded, {0}, "reloaded ");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(pairsBypassed(run.board), 3u) << "traffic given back before hold";
    EXPECT_EQ(run.board.registerValue(0, kTimer1State), kTimerRanOut) << run.guard.process().err();
    EXPECT_FALSE(run.guard.target(run.guard.status(), "lan")["healthy"].get<bool>());

    ASSERT_TRUE(waitUntil([&] { return pairsBypassed(run.board) == 0; }, 5)) << run.guard.process().err();
    EXPECT_GE(since(reloaded), 1.5) << "released before hold";
    EXPECT_EQ(run.board.registerValue(0, kTimer1State), kTimerRunning);
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

// --- the daemon's surroundings ---------------------------------------------------------

TEST(GuardService, ReadyAndWatchdogReachTheNotifySocket)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Guard guard(board, kGuarded);
    Heartbeat beat(guard.dir() / "heartbeat");
    const std::string path = (guard.dir() / "notify").string();
    const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{0, 200000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // systemd asks for a ping within 0.4 s: the daemon sends one every 0.2 s.
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    setenv("WATCHDOG_USEC", "400000", 1);
    guard.start();
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");

    std::vector<std::pair<double, std::string>> messages;
    const auto t0 = Clock::now();
    // Everything from start to 3 s after the first message.
    while (since(t0) < kStartSec && (messages.empty() || since(t0) - messages.front().first < 3)) {
        char buf[1024];
        const ssize_t got = recv(sock, buf, sizeof buf, 0);
        if (got > 0) messages.emplace_back(since(t0), std::string(buf, static_cast<size_t>(got)));
        if (guard.process().poll()) break;
    }
    close(sock);
    auto ready = std::find_if(messages.begin(), messages.end(),
                              [](const auto& m) { return m.second.find("READY=1") != std::string::npos; });
    ASSERT_NE(ready, messages.end());
    EXPECT_NE(ready->second.find("STATUS=healthy: watchdog lan"), std::string::npos) << ready->second;
    std::vector<double> pings;
    for (const auto& m : messages)
        if (m.second == "WATCHDOG=1") pings.push_back(m.first);
    ASSERT_GE(pings.size(), 10u);
    for (size_t i = 1; i < pings.size(); ++i) {
        EXPECT_LT(pings[i] - pings[i - 1], 0.4) << "ping " << i << ": later than systemd waits";
        EXPECT_GT(pings[i] - pings[i - 1], 0.1) << "ping " << i;
    }
    EXPECT_EQ(guard.process().stop(SIGTERM, 5), 0);
}

TEST(GuardService, ASecondInstanceIsRefusedHavingTouchedNothing)
{
    Running run(kGuarded);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();

    ztksim::Board other = ztksim::SimBoard().build();
    std::vector<std::string> argv = run.guard.argv();
    argv[3] = other.path();  // the same run folder on another board
    const ztktest::ProcessResult second = ztktest::runProcess(argv, {}, kStartSec);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("another instance runs as PID " + std::to_string(run.guard.process().pid())),
              std::string::npos)
        << second.err;
    EXPECT_EQ(other.callCount(), 0u);
    EXPECT_EQ(other.transferCount(), 0u);
    EXPECT_EQ(run.guard.status()["pid"], run.guard.process().pid());
    EXPECT_EQ(run.guard.process().stop(SIGTERM, 5), 0);
}

TEST(GuardChecks, EachKindPassesAndFails)
{
    ztksim::Board board = ztksim::SimBoard().build();
    std::string toml = "[watchdog]\ntimeout = 60\ninterval = 1\n";
    const struct {
        const char* name;
        std::string body;
        bool ok;
    } rows[] = {
        {"fresh-file", "file = \"@DIR@/fresh\"\nmax-age = 30", true},
        {"missing-file", "file = \"@DIR@/none\"\nmax-age = 30", false},
        {"old-file", "file = \"@DIR@/old\"\nmax-age = 30", false},
        {"live-pid", "pidfile = \"@DIR@/live.pid\"", true},
        {"dead-pid", "pidfile = \"@DIR@/dead.pid\"", false},
        {"exit-0", "command = [\"/bin/true\"]", true},
        {"exit-3", "command = [\"/bin/sh\", \"-c\", \"exit 3\"]", false},
        {"no-program", "command = [\"/nonexistent/check\"]", false},
        {"load", "load = 100000", true},
        {"memory-plenty", "memory = 1", true},
        {"memory-short", "memory = 900000000", false},
    };
    for (const auto& row : rows)
        toml += std::string("[[check]]\nname = \"") + row.name + "\"\n" + row.body +
                "\nguards = [\"watchdog\"]\n";
    Guard guard(board, toml);
    std::ofstream(guard.dir() / "fresh") << "x";
    std::ofstream(guard.dir() / "old") << "x";
    const utimbuf old{time(nullptr) - 60, time(nullptr) - 60};
    utime((guard.dir() / "old").c_str(), &old);
    std::ofstream(guard.dir() / "live.pid") << getpid() << "\n";
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    std::ofstream(guard.dir() / "dead.pid") << dead << "\n";

    guard.start();
    ASSERT_TRUE(guard.waitReady()) << guard.process().err();
    const json s = guard.status();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = std::find_if(s["checks"].begin(), s["checks"].end(),
                              [&](const json& j) { return j["name"] == row.name; });
        ASSERT_NE(c, s["checks"].end());
        EXPECT_EQ((*c)["ok"].get<bool>(), row.ok) << (*c)["detail"];
    }
    EXPECT_FALSE(guard.target(s, "watchdog")["healthy"].get<bool>());
}

TEST(GuardChecks, AHungCheckIsKilledWithItsChildrenAndTicksKeepTheirCadence)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Guard guard(board, R"([watchdog]
timeout = 30
interval = 1

[[bypass]]
name = "lan"
timer = 1
seconds = 2
effect = "bypass"
pairs = [1, 2]
interval = 0.25

[[check]]
name = "hangs"
command = ["/bin/sh", "-c", "sleep 30 & echo $! > @DIR@/pids; echo $$ >> @DIR@/pids; wait"]
timeout = 1
interval = 5
guards = ["watchdog"]
)");
    guard.start();
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(guard.dir() / "pids") && fs::file_size(guard.dir() / "pids") > 0; },
                  kStartSec))
        << guard.process().err();
    board.clearTransfers();
    ASSERT_TRUE(guard.waitReady()) << guard.process().err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(guard.process().err().find("killed with its process group"), std::string::npos)
        << guard.process().err();
    expectAllEnded(guard.dir() / "pids");
    const json s = guard.status();
    EXPECT_FALSE(guard.target(s, "watchdog")["healthy"].get<bool>());
    EXPECT_TRUE(guard.target(s, "lan")["healthy"].get<bool>());
    const std::vector<double> ticks = timerStarts(board);
    ASSERT_GE(ticks.size(), 4u) << "ticks while the check hung";
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LT(ticks[i] - ticks[i - 1], 0.25 + 0.5) << "tick " << i << " waited for the 1 s check";
}

}  // namespace

namespace {

// --- ztk guard status and the exporter ------------------------------------------------

TEST(GuardReaders, ZtkAndTheExporterShowTheStatusAndADeadDaemonIsUnhealthy)
{
    Running run(kGuarded);
    ASSERT_TRUE(run.guard.waitReady()) << run.guard.process().err();
    const std::string file = (run.guard.runDir() / "status.json").string();
    auto ztk = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"guard", "status", "--status-file", file});
        return toolstest::runZtk(run.board, args);
    };

    const ztktest::ProcessResult text = ztk({});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(
        text.out.find("ztk-guardd PID " + std::to_string(run.guard.process().pid()) + " running, ready"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("target lan (bypass slot 0 timer 1, pairs 1, 2; in bypass: none): healthy since"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("check dataplane (file): ok, 0 failures in a row"), std::string::npos)
        << text.out;

    toolstest::Exporter exporter(run.board, {"--guard-status", file});
    const std::string healthy = "ztk_guard_healthy{target=\"lan\"}";
    const std::string lastTick = "ztk_guard_last_tick_timestamp_seconds{target=\"lan\"}";
    ASSERT_TRUE(
        waitUntil([&] { return exporter.scrape().has(lastTick) && exporter.scrape().at(lastTick) > 0; }, 10))
        << toolstest::httpGet(exporter.port(), "/metrics").body;
    EXPECT_EQ(exporter.scrape().at(healthy), 1);
    EXPECT_NEAR(exporter.scrape().at(lastTick), static_cast<double>(time(nullptr)), 3);

    run.beat.set(false);
    ASSERT_TRUE(waitUntil([&] { return exporter.scrape().at(healthy) == 0; }, 10));
    const json j = json::parse(ztk({"-j"}).out);
    EXPECT_EQ(j["running"], true);
    EXPECT_EQ(run.guard.target(j, "lan")["state"], "unhealthy");
    EXPECT_EQ(run.guard.target(j, "watchdog")["healthy"], false);

    // Killed, the daemon leaves its last status behind: healthy it is not.
    run.beat.set(true);
    ASSERT_TRUE(waitUntil([&] { return exporter.scrape().at(healthy) == 1; }, 10));
    run.guard.process().stop(SIGKILL, 5);
    EXPECT_EQ(exporter.scrape().at(healthy), 0);
    const ztktest::ProcessResult gone = ztk({});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.out.find("gone (the status is its last)"), std::string::npos) << gone.out;

    // Frozen, the daemon keeps its PID but writes no status: past three
    // refresh periods it counts as not running, and is healthy again once
    // it runs on.
    {
        Running frozen(replaceAll(kGoodBypass, "seconds = 5", "seconds = 60"));
        ASSERT_TRUE(frozen.guard.waitReady()) << frozen.guard.process().err();
        const std::string frozenFile = (frozen.guard.runDir() / "status.json").string();
        auto frozenZtk = [&] {
            return toolstest::runZtk(frozen.board, {"guard", "status", "--status-file", frozenFile, "-j"});
        };
        toolstest::Exporter frozenExporter(frozen.board, {"--guard-status", frozenFile});
        ASSERT_TRUE(waitUntil([&] { return frozenExporter.scrape().has(healthy); }, 10));
        EXPECT_EQ(frozenExporter.scrape().at(healthy), 1);
        kill(frozen.guard.process().pid(), SIGSTOP);
        ASSERT_TRUE(waitUntil([&] { return frozenExporter.scrape().at(healthy) == 0; }, 3 * 2 + 4));
        const ztktest::ProcessResult stopped = frozenZtk();
        EXPECT_EQ(stopped.status, 1);
        EXPECT_EQ(json::parse(stopped.out)["running"], false) << stopped.out;
        kill(frozen.guard.process().pid(), SIGCONT);
        ASSERT_TRUE(waitUntil([&] { return frozenExporter.scrape().at(healthy) == 1; }, 5));
        const ztktest::ProcessResult resumed = frozenZtk();
        EXPECT_EQ(resumed.status, 0) << resumed.out;
        EXPECT_EQ(json::parse(resumed.out)["running"], true) << resumed.out;
    }
}

}  // namespace

// The files the GPIO and LAN-bypass plug-ins share with the other processes
// on the board: the output record "/run/ztk/vxa2260gpo.map" and the bus lock
// "/run/ztk/vxa2260lbp.lock" (here the board's own /run/ztk, through the
// firmware stand-in).  When either cannot be used safely the call must fail
// with -1 and leave the hardware alone; another user must neither make a
// root caller wait nor hand it files of its own; a process that keeps the
// files mapped must follow the path when the files are replaced; a holder
// that dies must leave a lock the next caller takes at once; and a process
// that forks while one of its threads holds a plug-in's lock must leave the
// child a lock it can take.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "buslock.h"
#include "gporecord.h"
#include "plugin.hpp"
#include "plugin_entries.h"
#include "sharedrecord.h"

namespace {

using ztktest::callsTo;
using Clock = std::chrono::steady_clock;

// This test's own hold on the GPIO plug-in's record: the same file and
// lock, without the plug-in's driving.
struct GpoRecordHere : ztkplugin::GpoRecordFile {
    static bool start(int, Body&) noexcept { return true; }
    static bool settle(Body&, bool) noexcept { return true; }
};
using GpoHold = ztkplugin::SharedRecord<GpoRecordHere>::Hold;

// Both plug-ins' locks, held by this test for the object's life.
struct BothHeld {
    GpoHold gpo;
    ztkplugin::BusLock bus;
    bool held() const { return gpo.body() && bus.held(); }
};

constexpr char kRecord[] = "vxa2260gpo.map";
constexpr char kLock[] = "vxa2260lbp.lock";
constexpr unsigned short kMaxSlots = 8;
constexpr unsigned char kCard = 1;  // a write there switches the multiplexer first

// Results of one GPIO pin write and one LAN-bypass write, and the time both
// took together.
struct Outcome {
    int gpio = 99;
    int lbp = 99;
    double seconds = 0;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

bool waitChild(pid_t pid, double timeoutSec, int* status)
{
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSec));
    while (Clock::now() < until) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

class SharedState : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().card(kCard).build();
    plugintest::Plugin gpio{"vxa2260gpio.so"};
    plugintest::Plugin lbp{"vxa2260lbp.so"};
    decltype(&_brdZTK_GPIO_GpoPinWrite) pinWrite = gpio.fn<decltype(pinWrite)>("_brdZTK_GPIO_GpoPinWrite");
    decltype(&_brdZTK_LBP_SetAllPairs) setAllPairs = lbp.fn<decltype(setAllPairs)>("_brdZTK_LBP_SetAllPairs");

    // The board's /run, its /run/ztk, and a folder beside them.
    std::string run() const { return board.runFolder(); }
    std::string ztk() const { return run() + "/ztk"; }
    std::string file(const char* name) const { return ztk() + "/" + name; }
    std::string elsewhere() const { return board.path() + ".elsewhere"; }

    void SetUp() override
    {
        ASSERT_EQ(mkdir(run().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(elsewhere().c_str(), 0700), 0);
    }

    Outcome writeBoth() const
    {
        const Clock::time_point start = Clock::now();
        Outcome o;
        o.gpio = pinWrite(0, 2, 1);
        o.lbp = setAllPairs(kCard, 3, kMaxSlots);
        o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return o;
    }

    // writeBoth in a child process, which starts with none of the plug-ins'
    // per-process state (the bus lock's descriptor) and may change its own
    // mounts first.  `prepare` returning false means that this machine
    // cannot set the case up (no private mount, not root); the result then
    // has gpio = lbp = 77.
    Outcome writeBothInChild(const std::function<bool()>& prepare = [] { return true; })
    {
        board.clearCalls();
        board.clearTransfers();
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            Outcome o;
            o.gpio = o.lbp = 77;
            if (prepare()) o = writeBoth();
            (void)!write(p[1], &o, sizeof o);
            _exit(0);
        }
        close(p[1]);
        Outcome o;
        const bool got = read(p[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
        close(p[0]);
        int status = 0;
        waitChild(pid, 30, &status);
        return got ? o : Outcome{};
    }

    // Nothing of the failed calls reached the outputs or the bus.
    void expectNothingSent(const Outcome& o) const
    {
        if (o.gpio != 0) {
            EXPECT_EQ(callsTo(board, "_ztkio_write_gpo"), 0) << "outputs driven";
        }
        if (o.lbp != 0) {
            EXPECT_TRUE(board.transfers().empty()) << "bus used";
        }
    }
};

// Privileges of the user "nobody", for the hostile user's processes.
struct Nobody {
    uid_t uid;
    gid_t gid;
};
Nobody nobody()
{
    const passwd* pw = getpwnam("nobody");
    return pw ? Nobody{pw->pw_uid, pw->pw_gid} : Nobody{65534, 65534};
}

// Runs in a private mount namespace with a fresh tmpfs (options `options`,
// `flags`) on `dir`; false where the machine allows no such mount.
bool mountTmpfs(const std::string& dir, unsigned long flags, const char* options)
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0;
}

// Every shape in which /run/ztk or one of its files cannot be trusted or
// cannot be used.  The last column is what the LAN-bypass write gives.
TEST_F(SharedState, UnusableRunFolderFailsBothPluginsWithNothingSent)
{
    const Nobody other = nobody();
    const std::string target = elsewhere() + "/target";
    const auto each = [this](const std::function<void(const std::string&)>& make) {
        mkdir(ztk().c_str(), 0700);
        for (const char* name : {kRecord, kLock}) make(file(name));
        return true;
    };
    struct Row {
        const char* shape;
        std::function<bool()> prepare;
        int lbp;
    };
    const std::vector<Row> rows = {
        {"a file where the folder should be",
         [&] {
             writeFile(ztk(), "x", 0600);
             return true;
         },
         -1},
        {"a symlink where the folder should be",
         [&] { return symlink(elsewhere().c_str(), ztk().c_str()) == 0; }, -1},
        {"a folder others can enter",
         [&] { return mkdir(ztk().c_str(), 0700) == 0 && chmod(ztk().c_str(), 0755) == 0; }, -1},
        {"another user's folder",
         [&] { return mkdir(ztk().c_str(), 0700) == 0 && chown(ztk().c_str(), other.uid, other.gid) == 0; },
         -1},
        {"a symlink where a file should be",
         [&] { return each([&](const std::string& f) { (void)!symlink(target.c_str(), f.c_str()); }); }, -1},
        {"a FIFO where a file should be",
         [&] { return each([](const std::string& f) { mkfifo(f.c_str(), 0600); }); }, -1},
        {"a folder where a file should be",
         [&] { return each([](const std::string& f) { mkdir(f.c_str(), 0700); }); }, -1},
        {"a file others can read", [&] { return each([](const std::string& f) { writeFile(f, "", 0644); }); },
         -1},
        {"another user's file",
         [&] {
             return each([&](const std::string& f) {
                 writeFile(f, "", 0600);
                 (void)!chown(f.c_str(), other.uid, other.gid);
             });
         },
         -1},
        {"/run read-only", [&] { return mountTmpfs(run(), MS_RDONLY, "mode=0755"); }, -1},
        {"/run without a free inode", [&] { return mountTmpfs(run(), 0, "nr_inodes=1,mode=0755"); }, -1},
        {"/run without a free byte",
         [&] {
             if (!mountTmpfs(run(), 0, "size=4k,mode=0755") || mkdir(ztk().c_str(), 0700) != 0) return false;
             const int fill = open((run() + "/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             const char block[512] = {};
             while (write(fill, block, sizeof block) > 0) {
             }
             close(fill);
             return true;
         },
         -1},
        {"a file this kit does not lay out (another size, another word width)",
         [&] { return each([](const std::string& f) { writeFile(f, std::string(24, 'x'), 0600); }); }, -1},
        {"a hard link to another file where a file should be",
         [&] { return each([&](const std::string& f) { (void)!link(target.c_str(), f.c_str()); }); }, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shape);
        std::filesystem::remove_all(elsewhere());
        ASSERT_EQ(mkdir(elsewhere().c_str(), 0700), 0);
        writeFile(target, "keep", 0600);
        const Outcome o = writeBothInChild(r.prepare);
        if (o.gpio == 77) {
            std::printf(
                "skipped, this machine cannot set it up (a private tmpfs mount, or a file of another user): "
                "%s\n",
                r.shape);
            continue;
        }
        EXPECT_EQ(o.gpio, -1);
        EXPECT_EQ(o.lbp, r.lbp);
        expectNothingSent(o);
        EXPECT_LT(o.seconds, 1.0) << "nothing to wait for";
        EXPECT_EQ(readFile(target), "keep");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere()), {}), 1) << "made elsewhere";
        std::filesystem::remove_all(ztk());
        std::filesystem::remove(run() + "/fill");
    }
    // And where the folder and files are sound, both work.
    const Outcome sound = writeBothInChild();
    EXPECT_EQ(sound.gpio, 0);
    EXPECT_EQ(sound.lbp, 0);
    struct stat st;
    ASSERT_EQ(stat(ztk().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const char* name : {kRecord, kLock}) {
        ASSERT_EQ(stat(file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
}

// A process of the user nobody (as setpriv would start it) attacks the
// folder a root caller uses; then it holds whatever it got for 3 s.  Root's
// calls must neither wait for it nor use anything it made: a refusal (-1,
// nothing sent) is the only safe answer to a folder it owns.
TEST_F(SharedState, NobodyCannotBlockOrRedirectARootCaller)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const Nobody who = nobody();
    // The board's /run open to everyone (sticky, as /tmp), its folder
    // passable, so that the hostile user can reach and make what it likes.
    ASSERT_EQ(chmod(run().c_str(), 01777), 0);
    ASSERT_EQ(chmod(std::filesystem::path(board.path()).parent_path().c_str(), 0711), 0);
    const std::string theirs = run() + "/theirs";

    // Opens (optionally creating) and locks both files; returns how many it
    // locked.
    const auto lockFiles = [this](int createFlags) {
        int locked = 0;
        for (const char* name : {kRecord, kLock}) {
            const int fd = open(file(name).c_str(), O_RDONLY | createFlags, 0666);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ++locked;
        }
        return locked;
    };
    struct Attack {
        const char* what;
        bool afterRoot;  // root has made its folder and files first
        std::function<int()> run;
        int result;  // what root's calls give
    };
    const std::vector<Attack> attacks = {
        {"locks the files root made", true, [&] { return lockFiles(0); }, 0},
        {"makes the folder before root", false, [&] { return mkdir(ztk().c_str(), 0777) == 0 ? 0 : -1; }, -1},
        {"makes the folder and both files first and locks them", false,
         [&] { return mkdir(ztk().c_str(), 0777) == 0 ? lockFiles(O_CREAT) : -1; }, -1},
        {"points the folder at a folder of its own", false,
         [&] {
             return mkdir(theirs.c_str(), 0777) == 0 && symlink(theirs.c_str(), ztk().c_str()) == 0 ? 0 : -1;
         },
         -1},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        if (a.afterRoot) {
            ASSERT_EQ(writeBothInChild().gpio, 0);
        }
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        const pid_t attacker = fork();
        ASSERT_GE(attacker, 0);
        if (attacker == 0) {
            umask(0);
            int locked = -1;
            if (setgroups(0, nullptr) == 0 && setresgid(who.gid, who.gid, who.gid) == 0 &&
                setresuid(who.uid, who.uid, who.uid) == 0)
                locked = a.run();
            (void)!write(p[1], &locked, sizeof locked);
            sleep(3);
            _exit(0);
        }
        close(p[1]);
        int locked = -2;
        ASSERT_EQ(read(p[0], &locked, sizeof locked), static_cast<ssize_t>(sizeof locked));
        close(p[0]);
        ASSERT_GE(locked, 0) << "could not become nobody";

        const Outcome o = writeBothInChild();
        EXPECT_EQ(o.gpio, a.result);
        EXPECT_EQ(o.lbp, a.result);
        expectNothingSent(o);
        EXPECT_LT(o.seconds, 1.0) << "root waited for the other user";
        if (a.afterRoot) {
            EXPECT_EQ(locked, 0) << "the other user could lock root's files";
            EXPECT_EQ(board.registerValue(kCard, 0x12), 3);
        }

        int status = 0;
        kill(attacker, SIGKILL);
        waitpid(attacker, &status, 0);
        std::filesystem::remove_all(ztk());
        std::filesystem::remove_all(theirs);
    }
}

// The plug-ins' locks held elsewhere for `holdMs` from now, by a thread of
// this process that knows them only by their paths (as another process
// would); returns once they are held.
std::thread holdBoth(int holdMs, bool* held)
{
    std::promise<void> taken;
    std::future<void> ready = taken.get_future();
    std::thread holder([holdMs, held, &taken] {
        BothHeld both;
        *held = both.held();
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    });
    ready.wait();
    return holder;
}

// A process keeps its files mapped; when /run/ztk is replaced under it
// (removed and made again, as a clean-up script would), its next calls use
// the files the path now names, where a process started later meets them:
// here they wait for that process's lock instead of going on beside it.
// A hard link planted beside a file it already uses makes it refuse.
TEST_F(SharedState, ProcessFollowsTheFilesWhenTheFolderIsReplaced)
{
    ASSERT_EQ(writeBoth().gpio, 0);
    ASSERT_EQ(rename(ztk().c_str(), (run() + "/ztk.old").c_str()), 0);
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"GPIO", [&] { return pinWrite(0, 2, 1); }},
        {"LAN bypass", [&] { return setAllPairs(kCard, 3, kMaxSlots); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        bool held = false;
        std::thread holder = holdBoth(400, &held);
        ASSERT_TRUE(held);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(call.second(), 0);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        holder.join();
        EXPECT_GT(seconds, 0.3) << "locked the old file beside the new holder";
    }

    for (const char* name : {kRecord, kLock})
        ASSERT_EQ(link(file(name).c_str(), (elsewhere() + "/" + name).c_str()), 0) << name;
    board.clearCalls();
    board.clearTransfers();
    const Outcome linked = writeBoth();
    EXPECT_EQ(linked.gpio, -1);
    EXPECT_EQ(linked.lbp, -1);
    expectNothingSent(linked);
}

// A holder killed with both locks, here between driving the outputs and
// recording them: the next caller gets the locks at once, first drives the
// outputs back to the recorded levels, and goes on.
TEST_F(SharedState, HolderKilledWithTheLocksLeavesThemToTheNextCaller)
{
    ASSERT_EQ(pinWrite(0, 1, 1), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        BothHeld both;
        if (!both.held()) _exit(1);
        both.gpo.body()->driving = 1;
        (void)gpio.fn<int (*)(int)>("_ztkio_write_gpo")(0xF);
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_TRUE(waitChild(holder, 10, &status));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the holder could not take the locks";
    ASSERT_EQ(board.gpo(), 0xFu);
    board.clearCalls();
    const Outcome o = writeBoth();
    EXPECT_EQ(o.gpio, 0);
    EXPECT_EQ(o.lbp, 0);
    EXPECT_LT(o.seconds, 1.0);
    EXPECT_EQ(ztktest::callLog(board), "_ztkio_write_gpo(1); _ztkio_write_gpo(3)");
    EXPECT_EQ(board.gpo(), 0x3u);
    EXPECT_EQ(board.registerValue(kCard, 0x12), 3);
}

// A fork while a thread of the parent holds both plug-ins' locks and other
// threads wait for them: the child's own calls wait for the parent's
// release and go through, instead of waiting for a lock that no thread of
// the child holds or will release.
TEST_F(SharedState, ChildForkedWhileThreadsHoldThePluginLocksIsNotStuck)
{
    ASSERT_EQ(writeBoth().gpio, 0);  // folder, files and this process's mappings
    bool held = false;
    std::thread holder = holdBoth(400, &held);
    ASSERT_TRUE(held);
    int threadResults[2] = {99, 99};
    std::thread gpioUser([&] { threadResults[0] = pinWrite(0, 3, 1); });
    std::thread lbpUser([&] { threadResults[1] = setAllPairs(kCard, 1, kMaxSlots); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The mainboard's controller, so that the result does not depend on
        // whether the child or the parent's waiting thread gets the bus
        // first once the holder lets go.
        const int rc = pinWrite(0, 4, 1) == 0 && setAllPairs(0, 2, kMaxSlots) == 0 ? 0 : 1;
        // Straight out, past the sanitizers' exit checks, which would take
        // the parent's threads copied into this child for leaked ones.
        syscall(SYS_exit_group, rc);
    }
    int status = 0;
    const bool ended = waitChild(child, 10, &status);
    holder.join();
    gpioUser.join();
    lbpUser.join();

    EXPECT_TRUE(ended) << "the child hung on a lock copied from a thread of its parent";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(threadResults[0], 0);
    EXPECT_EQ(threadResults[1], 0);
    EXPECT_EQ(board.gpo(), 0xEu);
    EXPECT_EQ(board.registerValue(kCard, 0x12), 1);
    EXPECT_EQ(board.registerValue(0, 0x12), 2);
}

}  // namespace

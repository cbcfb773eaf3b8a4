// ztksim against a hostile or broken world: names planted where save and
// capture write, lock words of a state file damaged, and programs that
// keep the board mapped while ztksim resets or replaces it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "common/process.hpp"
#include "common/tempdir.hpp"

#include "gtest/gtest.h"
#include "iolib.h"
#include "layout.hpp"
#include "text_util.hpp"
#include "ztksim/board.hpp"

namespace {

using simtest::slurp;
using ztksim::Board;
using ztktest::ProcessResult;

const std::string kZtksim = ZTKSIM_TOOL;

ProcessResult ztksimRun(std::vector<std::string> args, double timeout = 60)
{
    args.insert(args.begin(), kZtksim);
    return ztktest::runProcess(args, {}, timeout);
}

// A folder of the test's own, removed at the end.
struct Folder {
    ztktest::TempDir dir{"ztksim-safety"};
    std::string path = dir.path.string();
};

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// --- save and capture -----------------------------------------------------------

// Runs `argv` with a symbolic link to `victim` planted first at every name
// beside `target` that a writer could derive from its process ID: the
// process plants them itself and then becomes ztksim, keeping its ID.
ProcessResult runWithPlantedTemporaries(const std::vector<std::string>& argv, const std::string& target,
                                        const std::string& victim)
{
    const std::string dir = std::filesystem::path(target).parent_path().string();
    const std::string base = std::filesystem::path(target).filename().string();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string id = std::to_string(getpid());
        for (const std::string& name : {target + ".tmp" + id, dir + "/." + base + ".tmp" + id})
            if (symlink(victim.c_str(), name.c_str()) != 0) _exit(120);
        close(ready[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(ready[1]);
    char byte;
    while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    ProcessResult r;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

TEST(SimToolSafety, SaveAndCaptureNeverFollowAPlantedSymbolicLink)
{
    struct Writer {
        const char* name;
        std::vector<std::string> (*argv)(const std::string& target);
    };
    const Writer writers[] = {
        {"save",
         [](const std::string& t) {
             return std::vector<std::string>{kZtksim, "save", t};
         }},
        {"capture",
         [](const std::string& t) {
             return std::vector<std::string>{kZtksim, "run", "--", "ztksim", "capture", t};
         }},
    };
    for (const Writer& w : writers) {
        for (const bool atTarget : {true, false}) {
            SCOPED_TRACE(std::string(w.name) +
                         (atTarget ? ", link at the target" : ", links at the temporaries"));
            Board b = ztksim::SimBoard().build();
            b.setSensor(0, "12345");
            Folder f;
            const std::string victim = f.path + "/victim", target = f.path + "/board.json";
            std::ofstream(victim) << "precious";
            ProcessResult r;
            if (atTarget) {
                ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
                std::vector<std::string> argv = w.argv(target);
                argv.erase(argv.begin());
                r = ztksimRun(argv);
            } else {
                r = runWithPlantedTemporaries(w.argv(target), target, victim);
            }
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(slurp(victim), "precious");
            struct stat sb;
            ASSERT_EQ(lstat(target.c_str(), &sb), 0);
            EXPECT_TRUE(S_ISREG(sb.st_mode)) << "the link is replaced, not followed";
            EXPECT_EQ(sb.st_mode & 077, 0u) << "a scenario file is the user's own";
            EXPECT_NE(slurp(target).find("\"12345\""), std::string::npos);
            // Nothing left beside it but what the test planted.
            size_t names = 0;
            for (const auto& e : std::filesystem::directory_iterator(f.path)) {
                ++names;
                const std::string n = e.path().filename().string();
                if (n != "victim" && n != "board.json") {
                    EXPECT_TRUE(e.is_symlink() && std::filesystem::read_symlink(e.path()) == victim) << n;
                }
            }
            EXPECT_EQ(names, atTarget ? 2u : 4u);
        }
    }
}

// A scenario written over a state file would leave every program that has
// the board mapped on a board nobody can reach.
TEST(SimToolSafety, SaveRefusesToWriteOverAStateFile)
{
    Board b = ztksim::SimBoard().build();
    Board other = ztksim::SimBoard().build();
    ProcessResult r = ztksimRun({"--state", b.path(), "save", other.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + other.path() + ": it is a board's state file"), std::string::npos)
        << r.err;
    EXPECT_EQ(ztksimRun({"--state", other.path(), "show"}).status, 0);
}

// --- damaged lock words ---------------------------------------------------------

TEST(SimToolSafety, ALockWithDamagedWordsIsReportedAndResetReplacesTheBoardInBoundedTime)
{
    using ztksim::detail::Header;
    using ztksim::detail::StateFile;
    struct Damage {
        const char* name;
        size_t offset;  // within the mutex
        int value;
    };
    const Damage damages[] = {
        // The owner word names a live thread that never unlocks it: a
        // plain wait would never end.
        {"owner word of a thread that never lets go", offsetof(pthread_mutex_t, __data.__lock),
         static_cast<int>(getpid())},
        {"kind word of no mutex type", offsetof(pthread_mutex_t, __data.__kind), 0x7f},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Folder f;
        const std::string path = f.path + "/board.state";
        ASSERT_EQ(ztksimRun({"--state", path, "create"}).status, 0);
        ASSERT_EQ(ztksimRun({"--state", path, "set", "led", "2"}).status, 0);
        {
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const off_t at =
                static_cast<off_t>(offsetof(StateFile, header) + offsetof(Header, lock) + d.offset);
            ASSERT_EQ(pwrite(fd, &d.value, sizeof d.value, at), static_cast<ssize_t>(sizeof d.value));
            close(fd);
        }

        auto t0 = std::chrono::steady_clock::now();
        ProcessResult r = ztksimRun({"--state", path, "show"}, 30);
        EXPECT_FALSE(r.timedOut);
        EXPECT_LT(secondsSince(t0), 10.0);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("state file " + path + ": its lock"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("'ztksim reset' replaces it"), std::string::npos) << r.err;
        EXPECT_EQ(ztksimRun({"--state", path, "set", "led", "1"}, 30).status, 1) << "fails, does not hang";

        // A program on the board gets -19, in bounded time too.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("ZTKSIM_STATE", path.c_str(), 1);
            int v = 0;
            _exit(_ztkio_read_gpi(&v) == -19 ? 0 : 1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a driver call on it answers -19";

        t0 = std::chrono::steady_clock::now();
        r = ztksimRun({"--state", path, "reset"}, 30);
        EXPECT_FALSE(r.timedOut);
        EXPECT_LT(secondsSince(t0), 15.0);
        EXPECT_EQ(r.status, 0) << r.err;
        r = ztksimRun({"--state", path, "show"}, 30);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("LED         0 (off)"), std::string::npos) << "a fresh board";
    }
}

// --- a damaged screen size ---------------------------------------------------------

// The LCD module's size is a byte each in the state file; one beyond the
// screen's arrays must not read past them.  (The board's JSON carried 255
// lines of 255 bytes of whatever lay beyond.)
TEST(SimToolSafety, ADamagedScreenSizeShowsNoMoreThanTheScreenHolds)
{
    using ztksim::detail::LcmModule;
    using ztksim::detail::Model;
    using ztksim::detail::StateFile;
    Folder f;
    const std::string path = f.path + "/board.state";
    ASSERT_EQ(ztksimRun({"--state", path, "create"}).status, 0);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const uint8_t size[2] = {255, 255};  // rows, columns
        const off_t at =
            static_cast<off_t>(offsetof(StateFile, model) + offsetof(Model, lcm) + offsetof(LcmModule, rows));
        static_assert(offsetof(LcmModule, columns) == offsetof(LcmModule, rows) + 1, "rows, then columns");
        ASSERT_EQ(pwrite(fd, size, sizeof size, at), static_cast<ssize_t>(sizeof size));
        close(fd);
    }
    const Board board(path);
    const ztksim::LcmState lcm = board.lcm();
    const nlohmann::json j = nlohmann::json::parse(board.toJson());
    for (const auto& lines :
         {lcm.lines, lcm.bootLines, j.at("lcm").at("lines").get<std::vector<std::string>>(),
          j.at("lcm").at("boot").at("lines").get<std::vector<std::string>>()}) {
        EXPECT_EQ(lines.size(), static_cast<size_t>(ztksim::detail::kLcmMaxRows));
        for (const std::string& line : lines)
            EXPECT_EQ(line, std::string(ztksim::detail::kLcmMaxColumns, ' '));
    }
}

// --- programs with the board mapped ------------------------------------------------

// A program reads sensor 0 in a loop while ztksim resets, recreates and
// replaces its board: it sees the old board, the new one or -19, never a
// file cut short under its mapping (SIGBUS), and ends on the new board.
TEST(SimToolSafety, AProgramWithTheBoardMappedSurvivesWhateverZtksimDoesToIt)
{
    Folder f;
    const std::string path = f.path + "/board.state";
    ASSERT_EQ(ztksimRun({"--state", path, "create"}).status, 0);
    int stop[2], ready[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The test's end of the pipe closes with it, so the program stops
        // when the test does, however the test ends.
        close(stop[1]);
        close(ready[0]);
        setenv("ZTKSIM_STATE", path.c_str(), 1);
        char t[ZTKIO_TEXT_SIZE];
        if (_ztkio_hwm_sensor(0, t) != 0 || write(ready[1], "r", 1) != 1) _exit(101);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < limit) {
            const int rc = _ztkio_hwm_sensor(0, t);
            if (rc != 0 && rc != -19) _exit(102);
            pollfd p{stop[0], POLLIN, 0};
            if (poll(&p, 1, 0) == 1) break;
        }
        // Once ztksim is done, the program is on the board at the path.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
            if (_ztkio_hwm_sensor(0, t) == 0 && std::strcmp(t, "33333") == 0) _exit(0);
        _exit(103);
    }
    close(ready[1]);
    close(stop[0]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the program could not read its board";

    const std::string scenario = f.path + "/s.json";
    const std::vector<std::vector<std::string>> steps = {
        {"reset"},
        {"create", "--bios-id", "VXA-2260B", "--cards", "2,3"},
        {"set", "sensor", "0", "11111"},
        {"save", scenario},
        {"create", "--no-psu"},
        {"load", scenario},
        {"save", path},  // refused: the file stays the board
        {"reset"},
        {"@corrupt"},  // magic overwritten in place, then replaced by reset
        {"reset"},
        {"create"},
        {"set", "sensor", "0", "33333"},
    };
    for (const std::vector<std::string>& step : steps) {
        if (step[0] == "@corrupt") {
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, "X", 1, 0), 1);
            close(fd);
            continue;
        }
        std::vector<std::string> args = {"--state", path};
        args.insert(args.end(), step.begin(), step.end());
        ProcessResult r = ztksimRun(args);
        const bool refused = step.size() == 2 && step[1] == path;
        EXPECT_EQ(r.status, refused ? 1 : 0) << step[0] << ": " << r.err;
    }
    ASSERT_EQ(write(stop[1], "s", 1), 1);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(st)) << "killed by signal " << WTERMSIG(st);
    EXPECT_EQ(WEXITSTATUS(st), 0) << "101: no board at first, 102: a result other than 0 or -19, "
                                     "103: never on the new board";
    close(stop[1]);
    close(ready[0]);
}

}  // namespace

// A board that leaves its path under a running program.  The program keeps
// calling the driver on a thread, or in a process, that had the old board
// mapped; from the moment the change is made every call it starts gives the
// board now at the path, or -19, and never the board that left.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "iolib.h"
#include "ztksim/board.hpp"

namespace {

using ztksim::Board;
using ztksim::SimBoard;

constexpr char kOld[] = "11111";  // sensor 0 of the board that leaves

struct Want {
    int result;
    std::string text;  // for result 0
};

// Reads sensor 0 until it gives `want`.  Returns how many reads that began
// after changed() said so still gave the old board, or -1 on a time-out.
int readUntil(const Want& want, const std::function<bool()>& changed)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int stale = 0;
    while (std::chrono::steady_clock::now() < end) {
        const bool after = changed();
        char t[ZTKIO_TEXT_SIZE] = {};
        const int rc = _ztkio_hwm_sensor(0, t);
        if (after && rc == 0 && std::string(t) == kOld) ++stale;
        if (rc == want.result && (rc != 0 || t == want.text)) return stale;
    }
    return -1;
}

// The board before the change: ZTKSIM_STATE names it and sensor 0 reads kOld.
struct Scene {
    std::string dir, path;
    std::optional<Board> board;

    void inFolder()
    {
        char tmpl[] = "/tmp/ztksim-replace-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/board.state";
        setenv("ZTKSIM_STATE", path.c_str(), 1);
        board.emplace(path);
        board->setSensor(0, kOld);
    }
    ~Scene()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// Overwrites the magic in place; the file keeps its size.
void corruptInPlace(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "X", 1, 0), 1);
    close(fd);
}

struct Case {
    const char* name;
    void (*setUp)(Scene&);
    void (*change)(Scene&);
    Want want;
};

const Case kCases[] = {
    {"removed with its folder",
     [](Scene& s) {
         s.board.emplace(SimBoard().build());
         s.board->setSensor(0, kOld);
     },
     [](Scene& s) { s.board.reset(); }, {-19, ""}},
    {"corrupted in place", [](Scene& s) { s.inFolder(); }, [](Scene& s) { corruptInPlace(s.path); },
     {-19, ""}},
    {"corrupted, then reset", [](Scene& s) { s.inFolder(); },
     [](Scene& s) {
         corruptInPlace(s.path);
         Board::recreate(s.path);
     },
     {0, "45250"}},
    {"another board moved over it, then the path used", [](Scene& s) { s.inFolder(); },
     [](Scene& s) {
         const std::string other = s.path + ".other";
         Board(other).setSensor(0, "22222");
         ASSERT_EQ(rename(other.c_str(), s.path.c_str()), 0);
         Board{s.path};
     },
     {0, "22222"}},
};

TEST(SimReplacedBoard, AThreadThatHadTheOldBoardGetsTheNewOneOrMinus19)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setUp(scene);
        std::atomic<bool> ready{false}, changed{false};
        int stale = 0;
        std::thread program([&] {
            char t[ZTKIO_TEXT_SIZE];
            EXPECT_EQ(_ztkio_hwm_sensor(0, t), 0);  // the old board, mapped on this thread
            ready = true;
            stale = readUntil(c.want, [&] { return changed.load(); });
        });
        while (!ready) std::this_thread::yield();
        c.change(scene);
        changed = true;
        program.join();
        EXPECT_EQ(stale, 0) << "-1: the thread never got there";
    }
}

TEST(SimReplacedBoard, AProcessThatHadTheOldBoardGetsTheNewOneOrMinus19)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setUp(scene);
        int ready[2], changed[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(changed), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char t[ZTKIO_TEXT_SIZE];
            if (_ztkio_hwm_sensor(0, t) != 0 || write(ready[1], "r", 1) != 1) _exit(101);
            const int stale = readUntil(c.want, [&] {
                pollfd p{changed[0], POLLIN, 0};
                return poll(&p, 1, 0) == 1;
            });
            _exit(stale < 0 ? 100 : std::min(stale, 99));
        }
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        c.change(scene);
        ASSERT_EQ(write(changed[1], "c", 1), 1);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0) << "stale reads (100: never got there, 101: no old board)";
        for (int fd : {ready[0], ready[1], changed[0], changed[1]}) close(fd);
    }
}

}  // namespace

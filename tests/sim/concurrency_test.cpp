// The board under concurrent use: threads and processes calling the
// drivers and the control interface at once lose no update and never see a
// half-written value.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "iolib.h"
#include "ztksim/board.hpp"

namespace {

using ztksim::Board;
using ztksim::SimBoard;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 400;

// Every driver call increments the board's call count under its lock.
void hammer(int seed)
{
    for (int i = 0; i < kCallsPerThread; ++i) _ztkio_write_gpo(seed * 1000 + i);
}

TEST(SimConcurrency, ThreadsLoseNoUpdate)
{
    Board b = SimBoard().build();
    const uint64_t before = b.callCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(hammer, t);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(b.callCount(), before + kThreads * kCallsPerThread);
    const uint32_t last = b.gpo();
    EXPECT_LT(last % 1000, static_cast<uint32_t>(kCallsPerThread));
    EXPECT_LT(last / 1000, static_cast<uint32_t>(kThreads));
}

// The writer starts only once every reader runs, and keeps writing until
// each reader has read many times while it writes (reads before the first
// write do not count), so the check cannot pass on reads that all came
// before or after the writes.
TEST(SimConcurrency, ReadersNeverSeeAHalfWrittenText)
{
    Board b = SimBoard().build();
    const std::string a(29, 'a');
    const std::string z = "1";
    b.setSensor(0, z);
    constexpr int kReaders = 4;
    constexpr int kWrites = 2000;
    constexpr int kReadsEach = 200;
    std::atomic<int> started{0};
    std::atomic<bool> writing{false};
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads[kReaders] = {};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            ++started;
            char t[ZTKIO_TEXT_SIZE];
            while (!stop) {
                if (_ztkio_hwm_sensor(0, t) != 0 || (t != a && t != z)) ++torn;
                if (writing) ++reads[r];
            }
        });
    }
    std::thread writer([&] {
        Board w(b.path());
        while (started < kReaders) std::this_thread::yield();
        writing = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto readersBehind = [&] {
            for (const std::atomic<int>& n : reads)
                if (n < kReadsEach) return true;
            return false;
        };
        for (int i = 0; (i < kWrites || readersBehind()) && std::chrono::steady_clock::now() < deadline; ++i)
            w.setSensor(0, i % 2 ? a : z);
        stop = true;
    });
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    for (int r = 0; r < kReaders; ++r) EXPECT_GE(reads[r].load(), kReadsEach) << "reader " << r;
}

TEST(SimConcurrency, ProcessesWithThreadsLoseNoUpdate)
{
    Board b = SimBoard().build();
    const uint64_t before = b.callCount();
    constexpr int kProcesses = 4;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::thread t1(hammer, p), t2(hammer, p + 10);
            t1.join();
            t2.join();
            _exit(0);
        }
        children.push_back(pid);
    }
    hammer(99);
    for (pid_t pid : children) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(b.callCount(), before + (2 * kProcesses + 1) * kCallsPerThread);
}

TEST(SimConcurrency, ProcessesCreatingTheSameBoardShareOne)
{
    char tmpl[] = "/tmp/ztksim-race-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Removed however the test ends, a failed assertion included.
    struct Folder {
        std::string dir;
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } folder{tmpl};
    const std::string path = folder.dir + "/board.state";
    setenv("ZTKSIM_STATE", path.c_str(), 1);
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(_ztkio_set_sled(p) == 0 ? 0 : 1);  // the first call creates the missing file
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    Board b(path);
    EXPECT_EQ(b.callCount(), static_cast<uint64_t>(kProcesses)) << "a board made twice would have lost calls";
}

}  // namespace

// A process that forks while another of its threads is inside the board's
// process-wide registry (every control call passes through it) gives the
// child a usable board: the child's own first call must not wait on a lock
// held by a thread the child does not have.
TEST(SimConcurrency, ChildForkedWhileAThreadOpensTheBoardCanUseIt)
{
    Board b = SimBoard().build();
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread opener([&] {
        while (!stop.load()) {
            (void)b.gpo();
            calls.fetch_add(1);
        }
    });
    while (calls.load() < 100) std::this_thread::yield();
    int hung = 0;
    for (int i = 0; i < 40; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(2);  // a child stuck on the inherited lock ends with SIGALRM
            (void)b.gpo();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        hung += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    stop = true;
    opener.join();
    EXPECT_EQ(hung, 0);
}

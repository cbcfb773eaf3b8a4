// The board's own /run: with libztkfw.so linked into this test, the
// machine's "/run/ztk" and the paths below it are the board's folder
// "<state file>.run/ztk", through every entry of the open family, fopen and
// mkdir; a fresh board's folder is empty; without a board nothing moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "text_util.hpp"
#include "ztksim/board.hpp"

// The fortified entries of open; declared here for builds without
// _FORTIFY_SOURCE.
extern "C" int __open_2(const char* path, int flags);
extern "C" int __open64_2(const char* path, int flags);

namespace {

using simtest::slurp;
using ztksim::Board;
using ztksim::SimBoard;

std::string failure(int e)
{
    return "errno " + std::to_string(e);
}

std::string readFd(int fd)
{
    if (fd < 0) return failure(errno);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::string readAndClose(FILE* f)
{
    if (!f) return failure(errno);
    std::string out = simtest::readStream(f);
    std::fclose(f);
    return out;
}

// What each entry of the open family and fopen reads from a path, or
// "errno N" when it cannot open it.
const struct {
    const char* name;
    std::function<std::string(const char*)> read;
} kReaders[] = {
    {"open", [](const char* p) { return readFd(open(p, O_RDONLY)); }},
    {"open64", [](const char* p) { return readFd(open64(p, O_RDONLY)); }},
    {"__open_2", [](const char* p) { return readFd(__open_2(p, O_RDONLY)); }},
    {"__open64_2", [](const char* p) { return readFd(__open64_2(p, O_RDONLY)); }},
    {"openat", [](const char* p) { return readFd(openat(AT_FDCWD, p, O_RDONLY)); }},
    {"openat64", [](const char* p) { return readFd(openat64(AT_FDCWD, p, O_RDONLY)); }},
    {"fopen", [](const char* p) { return readAndClose(std::fopen(p, "r")); }},
    {"fopen64", [](const char* p) { return readAndClose(fopen64(p, "r")); }},
};

// Writes a record the way the kit does: open for creation, and where
// /run/ztk is missing make it and open again.  Returns 0 or an errno value.
int keepRecord(const char* path, const std::string& text)
{
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = open(path, flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        if (mkdir("/run/ztk", 0755) != 0) return errno;
        fd = open(path, flags, 0644);
    }
    if (fd < 0) return errno;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok ? 0 : EIO;
}

TEST(SimRunFolder, RunZtkIsTheBoardsOwnFolder)
{
    Board b = SimBoard().build();
    const std::string own = b.runFolder() + "/ztk";
    EXPECT_EQ(b.runFolder(), b.path() + ".run");

    // As on a machine where /run/ztk does not exist yet.
    errno = 0;
    EXPECT_EQ(open("/run/ztk/record", O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(mkdir("/run/ztk", 0755), 0) << std::strerror(errno);
    EXPECT_TRUE(std::filesystem::is_directory(own));
    errno = 0;
    EXPECT_EQ(mkdir("/run/ztk", 0755), -1);
    EXPECT_EQ(errno, EEXIST);

    ASSERT_EQ(keepRecord("/run/ztk/record", "0x05\n"), 0);
    EXPECT_EQ(slurp(own + "/record"), "0x05\n");
    for (const auto& r : kReaders) {
        EXPECT_EQ(r.read("/run/ztk/record"), "0x05\n") << r.name;
        EXPECT_EQ(r.read("/run/ztk/none"), failure(ENOENT)) << r.name;
    }
    // The folder itself opens as the board's too.
    const int dir = open("/run/ztk", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0) << std::strerror(errno);
    struct stat viaRun, viaOwn;
    ASSERT_EQ(fstat(dir, &viaRun), 0);
    close(dir);
    ASSERT_EQ(stat(own.c_str(), &viaOwn), 0);
    EXPECT_EQ(viaRun.st_ino, viaOwn.st_ino);

    // Names that only begin like it stay the machine's.
    std::ofstream(b.runFolder() + "/ztkrecord") << "board";
    for (const auto& r : kReaders) EXPECT_NE(r.read("/run/ztkrecord"), "board") << r.name;
}

// Two boards side by side, as parallel tests run them: each process sees
// the /run/ztk of the board it is on.
TEST(SimRunFolder, BoardsKeepTheirRecordsApart)
{
    Board a = SimBoard().build();
    ASSERT_EQ(keepRecord("/run/ztk/record", "A"), 0);
    Board b = SimBoard().build();  // this process is on b now
    EXPECT_EQ(kReaders[0].read("/run/ztk/record"), failure(ENOENT));
    ASSERT_EQ(keepRecord("/run/ztk/record", "B"), 0);
    EXPECT_EQ(slurp(a.runFolder() + "/ztk/record"), "A");
    EXPECT_EQ(slurp(b.runFolder() + "/ztk/record"), "B");
    setenv("ZTKSIM_STATE", a.path().c_str(), 1);
    EXPECT_EQ(kReaders[0].read("/run/ztk/record"), "A");
}

// Every way to a fresh board is a power-on: its /run starts empty, so a
// record kept before (outputs driven high) is gone along with the levels
// themselves, and /run/ztk is made anew at the next use.
TEST(SimRunFolder, AFreshBoardStartsWithAnEmptyRun)
{
    const struct {
        const char* way;
        std::function<void(Board&)> renew;
    } cases[] = {
        {"reset", [](Board& b) { b.reset(); }},
        {"recreate", [](Board& b) { Board::recreate(b.path()); }},
        {"corrupt file replaced",
         [](Board& b) {
             std::ofstream(b.path(), std::ios::trunc) << "not a board";
             Board::recreate(b.path());
         }},
        {"missing file made anew",
         [](Board& b) {
             std::filesystem::remove(b.path());
             Board again(b.path());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        Board b = SimBoard().build();
        ASSERT_EQ(keepRecord("/run/ztk/record", "0x0F\n"), 0);
        c.renew(b);
        EXPECT_FALSE(std::filesystem::exists(b.runFolder()));
        EXPECT_EQ(kReaders[0].read("/run/ztk/record"), failure(ENOENT));
        EXPECT_EQ(keepRecord("/run/ztk/record", "0x01\n"), 0);
        EXPECT_EQ(slurp(b.runFolder() + "/ztk/record"), "0x01\n");
    }
}

// Without ZTKSIM_STATE the stand-in moves nothing: the machine's /run/ztk
// answers, neither the board last used nor the per-user default board that
// the drivers fall back on.
TEST(SimRunFolder, WithoutABoardRunZtkIsTheMachines)
{
    const char* path = "/run/ztk/ztksim-test-record";
    Board b = SimBoard().build();
    ASSERT_EQ(keepRecord(path, "board"), 0);
    setenv("XDG_RUNTIME_DIR", b.path().substr(0, b.path().rfind('/')).c_str(), 1);
    unsetenv("ZTKSIM_STATE");
    Board fallback(Board::defaultPath());
    ASSERT_TRUE(std::filesystem::create_directories(fallback.runFolder() + "/ztk"));
    std::ofstream(fallback.runFolder() + "/ztk/ztksim-test-record") << "default board";

    const int machine = access(path, R_OK) == 0 ? 0 : errno;  // access() is not redirected
    for (const auto& r : kReaders) {
        const std::string got = r.read(path);
        EXPECT_NE(got, "board") << r.name;
        EXPECT_NE(got, "default board") << r.name;
        if (machine != 0) {
            EXPECT_EQ(got, failure(machine)) << r.name;
        }
    }
}

}  // namespace

// Attach and release of the board library on the simulated board's
// firmware stand-in, which serves "/dev/mem" to this process.  Like the rows
// test, this links the library's objects itself to read the state that the
// library does not export.

#include "boardframe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "descriptors.hpp"
#include "ztksim/board.hpp"

namespace {

std::atomic<bool> failMutexInit{false};

}  // namespace

// The library's lock initialisation, compiled into this program, binds to
// this stand-in first; it fails on request and otherwise hands on.
extern "C" int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) noexcept
{
    using Fn = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
    if (failMutexInit.load()) return EAGAIN;
    return next(mutex, attr);
}

namespace {

BIOSID_LIB biosRecord(const std::string& id)
{
    BIOSID_LIB r{};
    std::snprintf(r.biosid, sizeof r.biosid, "%s", id.c_str());
    std::snprintf(r.libname, sizeof r.libname, "%s", "vxa2260.so");
    return r;
}

bool descriptorOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(Attach, SelectsTheFirstRowWhoseBiosIdIsEqualAndRowZeroOtherwise)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const std::pair<std::string, unsigned char> cases[] = {
        {"VXA-2260C", 2}, {"VXA-2260B", 1}, {"VXA-2260D", 3}, {"VXA-2260E", 0}, {"VXA-2260A", 0},
        {"VXA-2260D", 3}, {"", 0},          {"VXA-2260C", 2}, {"vxa-2260c", 0}, {"VXA-2260C ", 0},
    };
    for (const auto& [id, row] : cases) {
        SCOPED_TRACE("\"" + id + "\"");
        EXPECT_EQ(_subCheckBiosID(biosRecord(id)), 0);
        EXPECT_EQ(ubSystemPlatformIndex.load(), row);
        unsigned int mask = 0;
        EXPECT_EQ(_subZTK_HWM_DevInfo(&mask), 0);
        EXPECT_EQ(mask, 0x003FFF0Fu);
        _subReleaseMutex();
    }
}

TEST(Attach, ASecondAttachWithoutReleaseReturnsAtOnce)
{
    ztksim::Board board = ztksim::SimBoard().build();
    ASSERT_EQ(_subCheckBiosID(biosRecord("VXA-2260C")), 0);
    const int fd = hDevMem.load();
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(flag_pci_mutex.load());

    EXPECT_EQ(_subCheckBiosID(biosRecord("VXA-2260D")), 0);
    EXPECT_EQ(hDevMem.load(), fd);
    EXPECT_EQ(ubSystemPlatformIndex.load(), 2);
    _subReleaseMutex();
}

TEST(Attach, ReleaseClosesAndDestroysOnceAndTheNextAttachStartsAfresh)
{
    ztksim::Board board = ztksim::SimBoard().build();
    ASSERT_EQ(_subCheckBiosID(biosRecord("VXA-2260B")), 0);
    const int fd = hDevMem.load();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fBoardMatch.load());

    _subReleaseMutex();
    EXPECT_FALSE(descriptorOpen(fd));
    EXPECT_EQ(hDevMem.load(), -1);
    EXPECT_FALSE(fBoardMatch.load());
    EXPECT_FALSE(flag_pci_mutex.load());
    EXPECT_EQ(ubSystemPlatformIndex.load(), 1);  // the row stays selected

    // A descriptor that now takes the old number is not the board's: a
    // second release must leave it open.
    const int other = open("/dev/null", O_RDONLY);
    ASSERT_GE(other, 0);
    _subReleaseMutex();
    EXPECT_TRUE(descriptorOpen(other));
    close(other);

    ASSERT_EQ(_subCheckBiosID(biosRecord("VXA-2260A")), 0);
    EXPECT_GE(hDevMem.load(), 0);
    EXPECT_TRUE(flag_pci_mutex.load());
    EXPECT_EQ(ubSystemPlatformIndex.load(), 0);
    _subReleaseMutex();
}

TEST(Attach, WithoutRawMemoryAccessAttachIsRefusedAndTriedAgainNextTime)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setDevMemAccess(false);
    EXPECT_EQ(_subCheckBiosID(biosRecord("VXA-2260C")), -7);
    EXPECT_FALSE(fBoardMatch.load());
    EXPECT_FALSE(flag_pci_mutex.load());
    EXPECT_EQ(hDevMem.load(), -1);

    board.setDevMemAccess(true);
    EXPECT_EQ(_subCheckBiosID(biosRecord("VXA-2260C")), 0);
    EXPECT_TRUE(fBoardMatch.load());
    EXPECT_EQ(ubSystemPlatformIndex.load(), 2);
    _subReleaseMutex();
}

// Without its PCI lock the board is not attached: the descriptor is closed
// and the next attach tries everything again, rather than answering 0 at
// once with no lock.
TEST(Attach, FailedPciLockLeavesTheBoardUnattachedForTheNextTry)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const std::string devMemImage = board.path() + ".devmem";
    failMutexInit = true;
    EXPECT_EQ(_subCheckBiosID(biosRecord("VXA-2260C")), -1);
    failMutexInit = false;
    EXPECT_FALSE(fBoardMatch.load());
    EXPECT_FALSE(flag_pci_mutex.load());
    EXPECT_EQ(hDevMem.load(), -1);
    EXPECT_TRUE(boardtest::descriptorsTo("self", devMemImage).empty()) << "\"/dev/mem\" left open";

    EXPECT_EQ(_subCheckBiosID(biosRecord("VXA-2260C")), 0);
    EXPECT_TRUE(fBoardMatch.load());
    EXPECT_TRUE(flag_pci_mutex.load());
    EXPECT_GE(hDevMem.load(), 0);
    EXPECT_EQ(boardtest::descriptorsTo("self", devMemImage).size(), 1u);
    _subReleaseMutex();
}

// Port I/O does not work off the board, so a walk here would fault: the
// helpers must not start one while the PCI lock does not exist.
TEST(SmbusHelpers, DoNotWalkTheBusBeforeAttach)
{
    ztksim::Board board = ztksim::SimBoard().build();
    unsigned short base = 0x4321;
    EXPECT_FALSE(_search_SMBus_device(&base));
    EXPECT_FALSE(_first_uses_SMBus(&base));
    EXPECT_EQ(base, 0x4321);
}

}  // namespace

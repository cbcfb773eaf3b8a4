// Firmware stand-in libztkfw.so, linked into this test so that its
// interposers apply in-process: "/dev/mem", the release files, the UEFI
// variable command and ioperm.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "text_util.hpp"
#include "ztksim/board.hpp"

namespace {

using simtest::readStream;
using ztksim::Board;
using ztksim::FirmwareLayout;
using ztksim::ReleaseFile;
using ztksim::SimBoard;

// Calls the ordinary system functions, such as open, mmap, fopen and popen, and checks that they
// deliver what the current board prescribes. A test builds a board, reads through these calls,
// then changes the board and opens again, because a change shows at the next open. The last test
// takes the board away and expects the machine's own answers. The command text here is shared by
// the test that expects the board's variable and the one that expects the real command.
const char kUefiCommand[] =
    "cat /sys/firmware/efi/efivars/PFID-5d2e8c41-93ab-4f07-b6d2-0c7e19a4f3b8 2> /dev/null";

// The F-segment as the kit reads it: "/dev/mem" opened O_RDWR | O_SYNC,
// 64 KiB mapped read-only and shared at 0xF0000.
std::vector<uint8_t> readFseg()
{
    int fd = open("/dev/mem", O_RDWR | O_SYNC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    // A failed open is reported but does not end the test, so the caller gets an empty vector and
    // has to check the size before indexing.
    if (fd < 0) return {};
    void* p = mmap(nullptr, 0x10000, PROT_READ, MAP_SHARED, fd, 0xF0000);
    EXPECT_NE(p, MAP_FAILED) << std::strerror(errno);
    std::vector<uint8_t> out;
    if (p != MAP_FAILED) {
        // The bytes are copied out before the unmapping, so the result stays valid and can be
        // compared with a later read.
        out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 0x10000);
        munmap(p, 0x10000);
    }
    close(fd);
    return out;
}

// Returns the first position of s, or npos. It compares raw memory because the segment holds zero
// bytes, and the bound i + s.size() keeps the comparison inside the segment, also when the segment
// is shorter than s.
size_t find(const std::vector<uint8_t>& seg, const std::string& s)
{
    for (size_t i = 0; i + s.size() <= seg.size(); ++i)
        if (std::memcmp(seg.data() + i, s.data(), s.size()) == 0) return i;
    return std::string::npos;
}

TEST(SimFirmware, DevMemShowsTheTaggedIdAwayFromTheFixedOffset)
{
    Board b = SimBoard().build();
    std::vector<uint8_t> seg = readFseg();
    ASSERT_EQ(seg.size(), 0x10000u);
    const size_t at = find(seg, "*PFID VXA-2260A ");
    ASSERT_NE(at, std::string::npos);
    // "*PFID " is six characters long, so at + 6 is where the id itself begins; it must not fall
    // on the offset used by the fixed layout.
    EXPECT_NE(at + 6, 0xF58Bu);
    EXPECT_EQ(seg, b.firmwareImage());

    b.setBiosId("VXA-2260C");
    seg = readFseg();
    EXPECT_NE(find(seg, "*PFID VXA-2260C "), std::string::npos)
        << "every open shows the firmware as it is now";
    // The old id must be gone from the whole segment, not just be joined by the new one.
    EXPECT_EQ(find(seg, "VXA-2260A"), std::string::npos);
}

TEST(SimFirmware, FixedOffsetAndNoIdLayouts)
{
    Board b = SimBoard().biosId("VXB-2260X", FirmwareLayout::FixedOffset).build();
    std::vector<uint8_t> seg = readFseg();
    ASSERT_EQ(seg.size(), 0x10000u);
    EXPECT_EQ(find(seg, "*PFI"), std::string::npos);
    // The id has nine characters and the tenth byte is its closing zero. The explicit length is
    // needed, since a string built from the literal alone would stop before that zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&seg[0xF58B]), 10), std::string("VXB-2260X\0", 10));
    b.setBiosId("VXA-2260A", FirmwareLayout::None);
    seg = readFseg();
    EXPECT_EQ(seg, std::vector<uint8_t>(0x10000, 0));

    std::vector<uint8_t> custom(0x10000, 0);
    // Sixteen bytes without a terminator, whose tag differs from "*PFID" in its last letter only.
    std::memcpy(&custom[0x100], "*PFIX VXA-2260D{", 16);
    b.setFirmwareImage(custom);
    EXPECT_EQ(readFseg(), custom);
    EXPECT_EQ(b.firmwareLayout(), FirmwareLayout::None) << "only the whole tag makes a tagged record";
}

TEST(SimFirmware, DevMemDeniedFailsWithEacces)
{
    Board b = SimBoard().noDevMem().build();
    errno = 0;
    EXPECT_EQ(open("/dev/mem", O_RDWR | O_SYNC), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(std::fopen("/dev/mem", "r"), nullptr);
    EXPECT_EQ(errno, EACCES);
    b.setDevMemAccess(true);
    int fd = open("/dev/mem", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    // A stream opened with "e" is close-on-exec, as the C library's own is.
    for (const char* mode : {"r", "re"}) {
        FILE* f = std::fopen("/dev/mem", mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ((fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) != 0, mode[1] == 'e') << mode;
        std::fclose(f);
    }
}

TEST(SimFirmware, ReleaseFilesPresentOrAbsentAsTheBoardSays)
{
    struct Case {
        ReleaseFile release;
        bool centos, lsb;
    };
    // Each row names the release file the board has and which of the two paths must then exist;
    // with None both are missing.
    const Case cases[] = {{ReleaseFile::Lsb, false, true},
                          {ReleaseFile::Centos, true, false},
                          {ReleaseFile::None, false, false}};
    for (const Case& c : cases) {
        Board b = SimBoard().release(c.release).build();
        for (auto [path, present] :
             {std::make_pair("/etc/centos-release", c.centos), std::make_pair("/etc/lsb-release", c.lsb)}) {
            errno = 0;
            FILE* f = std::fopen(path, "r");
            EXPECT_EQ(f != nullptr, present) << path;
            if (f) {
                EXPECT_FALSE(readStream(f).empty());
                std::fclose(f);
            } else {
                EXPECT_EQ(errno, ENOENT) << path;
            }
            int fd = open(path, O_RDONLY);
            EXPECT_EQ(fd >= 0, present) << path;
            if (fd >= 0) close(fd);
        }
    }
}

TEST(SimFirmware, UefiCommandPrintsTheVariableAndOtherCommandsRunAsEver)
{
    Board b = SimBoard().build();
    FILE* f = popen(kUefiCommand, "r");
    ASSERT_NE(f, nullptr);
    // The length is given because the text contains zeros: four attribute bytes, which efivarfs
    // puts before the data, and fifteen characters make 19.
    EXPECT_EQ(readStream(f), std::string("\x07\x00\x00\x00*PFID VXA-2260A", 19));
    pclose(f);

    // The last byte, 0xFF, is not ASCII text and must come through unchanged, which makes 20
    // bytes.
    b.setUefiVariable(std::string("\x07\x00\x00\x00*PFID VXA-2260D\xff", 20));
    f = popen(kUefiCommand, "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readStream(f), std::string("\x07\x00\x00\x00*PFID VXA-2260D\xff", 20));
    pclose(f);

    b.setUefiVariable(std::nullopt);
    f = popen(kUefiCommand, "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), EOF) << "a missing variable prints nothing";
    pclose(f);

    f = popen("echo hello", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readStream(f), "hello\n");
    // pclose hands back the shell's exit status, so the stream must belong to a real child
    // process.
    EXPECT_EQ(pclose(f), 0);
}

// The calls must reach the stand-in: a process allowed real port access
// (root) would pass the first two checks with the machine's own functions.
TEST(SimFirmware, PortAccessIsGranted)
{
    Board b = SimBoard().build();
    EXPECT_EQ(ioperm(0xCF8, 8, 1), 0);
    EXPECT_EQ(iopl(3), 0);
    for (auto [name, fn] : {std::make_pair("ioperm", reinterpret_cast<void*>(&ioperm)),
                            std::make_pair("iopl", reinterpret_cast<void*>(&iopl))}) {
        Dl_info info{};
        // dladdr tells which loaded library an address lies in. It returns 0 on failure, the
        // reverse of the calls above.
        ASSERT_NE(dladdr(fn, &info), 0) << name;
        ASSERT_NE(info.dli_fname, nullptr) << name;
        EXPECT_NE(std::strstr(info.dli_fname, "libztkfw.so"), nullptr)
            << name << " comes from " << info.dli_fname;
    }
}

TEST(SimFirmware, WithoutABoardEverythingPassesThrough)
{
    unsetenv("ZTKSIM_STATE");
    for (const char* path : {"/etc/centos-release", "/etc/lsb-release", "/etc/hostname"}) {
        FILE* f = std::fopen(path, "r");
        // The expectation is taken from the machine itself, so the test holds whether or not a
        // given file exists there.
        EXPECT_EQ(f != nullptr, access(path, R_OK) == 0) << path;
        if (f) std::fclose(f);
    }
    FILE* f = popen(kUefiCommand, "r");
    ASSERT_NE(f, nullptr);
    std::string out = readStream(f);
    pclose(f);
    // What the real command prints depends on the machine, so only the absence of the default
    // board's id can be checked.
    EXPECT_EQ(out.find("VXA-2260A"), std::string::npos) << "the real command ran, not the board's";
}

}  // namespace

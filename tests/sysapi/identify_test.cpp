// Board identification through ZTK_DLL_Init on the simulated firmware: the
// real open of "/dev/mem", the mapping and copy of the F-segment, the
// release-file probe and the UEFI command.  The recording double of the
// board library shows which record the API library attached with.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "biosidtable.h"
#include "fakeboard.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using ztksim::FirmwareLayout;
using ztksim::ReleaseFile;

// What the UEFI command prints for an ID: the variable's attribute bytes,
// then the tag and the ID.
std::string uefi(const std::string& id)
{
    return std::string("\x07\0\0\0", 4) + "*PFID " + id;
}

// An F-segment image with `text` at `offset`.
std::vector<std::uint8_t> image(std::size_t offset, const std::string& text)
{
    std::vector<std::uint8_t> fseg(0x10000, 0);
    std::copy(text.begin(), text.end(), fseg.begin() + offset);
    return fseg;
}

int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Mappings of this process at file offset 0xF0000, where the F-segment is
// mapped from.
int fsegMappings()
{
    int n = 0;
    if (FILE* f = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long lo, hi, offset;
            char perms[8];
            if (std::sscanf(line, "%lx-%lx %7s %lx", &lo, &hi, perms, &offset) == 4 && offset == 0xF0000) ++n;
        }
        std::fclose(f);
    }
    return n;
}

struct Scenario {
    const char* what;
    std::function<void(ztksim::Board&)> setup;
    int result;          // of ZTK_DLL_Init
    const char* biosid;  // row attached with, for result 0
};

// Each scenario starts from firmware without any ID and a valid UEFI
// variable that stage B would accept only when it runs.
void prepare(ztksim::Board& b)
{
    b.setFirmwareImage(std::vector<std::uint8_t>(0x10000, 0));
    b.setDevMemAccess(true);
    b.setReleaseFile(ReleaseFile::None);
    b.setUefiVariable(std::nullopt);
}

TEST(Identification, ScenariosOnTheSimulatedFirmware)
{
    const std::string long40 = "VXA-" + std::string(30, 'X') + "2260";  // 2260 lies behind character 32
    const Scenario scenarios[] = {
        {"tagged VXA-2260C selects row 0", [](ztksim::Board& b) { b.setBiosId("VXA-2260C"); }, 0,
         "VXA-2260A"},
        {"tag with an X as fifth character",
         [](ztksim::Board& b) { b.setFirmwareImage(image(0x2000, "*PFIX VXA-2260B ")); }, 0, "VXA-2260A"},
        {"fixed offset with VXB- and 2260",
         [](ztksim::Board& b) { b.setBiosId("VXB-2260Q", FirmwareLayout::FixedOffset); }, 0, "VXA-2260A"},
        {"fixed offset with QJ- without 2260 falls to the UEFI variable",
         [](ztksim::Board& b) {
             b.setBiosId("QJ-1234", FirmwareLayout::FixedOffset);
             b.setReleaseFile(ReleaseFile::Lsb);
             b.setUefiVariable(uefi("VXA-2260D"));
         },
         0, "VXA-2260D"},
        {"fixed offset with QJ- and no release file",
         [](ztksim::Board& b) {
             b.setBiosId("QJ-1234", FirmwareLayout::FixedOffset);
             b.setUefiVariable(uefi("VXA-2260D"));
         },
         -7, nullptr},
        {"tagged ID whose 2260 lies behind character 32",
         [&](ztksim::Board& b) { b.setFirmwareImage(image(0x100, "*PFID " + long40 + " ")); }, -7, nullptr},
        {"tagged ID cut by a byte above 'z'",
         [](ztksim::Board& b) { b.setFirmwareImage(image(0x100, "*PFID VXA-22{60 ")); }, -7, nullptr},
        {"tagged ID cut by 0xFF",
         [](ztksim::Board& b) {
             b.setFirmwareImage(image(0x100,
                                      "*PFID VXA-226\xFF"
                                      "0 "));
         },
         -7, nullptr},
        {"UEFI VXA-2260D selects row 3 (centos)",
         [](ztksim::Board& b) {
             b.setReleaseFile(ReleaseFile::Centos);
             b.setUefiVariable(uefi("VXA-2260D"));
         },
         0, "VXA-2260D"},
        {"UEFI VXA-2260B selects row 1",
         [](ztksim::Board& b) {
             b.setReleaseFile(ReleaseFile::Lsb);
             b.setUefiVariable(uefi("VXA-2260B"));
         },
         0, "VXA-2260B"},
        {"UEFI VXA-2260E equals no row",
         [](ztksim::Board& b) {
             b.setReleaseFile(ReleaseFile::Lsb);
             b.setUefiVariable(uefi("VXA-2260E"));
         },
         -7, nullptr},
        {"no UEFI variable", [](ztksim::Board& b) { b.setReleaseFile(ReleaseFile::Lsb); }, -7, nullptr},
        {"no release file: the UEFI variable is not read",
         [](ztksim::Board& b) { b.setUefiVariable(uefi("VXA-2260D")); }, -7, nullptr},
        {"no /dev/mem access: the UEFI variable is not read",
         [](ztksim::Board& b) {
             b.setBiosId("VXA-2260A");
             b.setDevMemAccess(false);
             b.setReleaseFile(ReleaseFile::Lsb);
             b.setUefiVariable(uefi("VXA-2260D"));
         },
         -7, nullptr},
    };
    ztksim::Board board = ztksim::SimBoard().build();
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        prepare(board);
        s.setup(board);
        const int fds = openDescriptors();
        const int maps = fsegMappings();
        EXPECT_EQ(ZTK_DLL_Init(), s.result);
        if (s.result == 0) {
            const BIOSID_LIB got = fakeboard::control().lastBiosLib();
            EXPECT_STREQ(got.biosid, s.biosid);
            EXPECT_STREQ(got.libname, "vxa2260.so");
            EXPECT_EQ(ZTK_DLL_DeInit(), 0);
        } else {
            // Nothing was attached: the board library was never loaded.
            EXPECT_EQ(dlopen("vxa2260.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);
        }
        // The firmware descriptor, the UEFI stream and the mapping are gone.
        EXPECT_EQ(openDescriptors(), fds);
        EXPECT_EQ(fsegMappings(), maps);
    }
}

TEST(Identification, FailedIdentificationLeavesTheLibraryUninitialised)
{
    ztksim::Board board = ztksim::SimBoard().noDevMem().build();
    EXPECT_EQ(ZTK_DLL_Init(), -7);
    // Not initialised: the next Init identifies again instead of answering 0.
    EXPECT_EQ(ZTK_DLL_Init(), -7);
    board.setDevMemAccess(true);
    board.setBiosId("VXA-2260B");
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_STREQ(fakeboard::control().lastBiosLib().biosid, "VXA-2260A");
    ZTK_DLL_DeInit();
}

}  // namespace

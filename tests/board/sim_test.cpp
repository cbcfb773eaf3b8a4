// vxa2260.so with the kit's real plug-ins on the simulated board: what its
// checks keep away from the driver, and what reaches it.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board_access.hpp"
#include "descriptors.hpp"
#include "ztksim/board.hpp"

namespace {

// Calls the board library's entry points on a simulated board and checks them against what the
// board logged, what the process holds open and what the library exports. Each test builds its
// board first, attaches with _subCheckBiosID using a record from this helper, makes its calls and
// ends with _subReleaseMutex. The attached state lives in the library's globals, not in the test,
// so the release is what hands the next test in the same process an unattached library.
BIOSID_LIB biosRecord(const char* id)
{
    // Zeroed first, so fields the two prints don't fill hold no stray bytes. snprintf cuts an
    // overlong id to the field and still terminates it.
    BIOSID_LIB r{};
    std::snprintf(r.biosid, sizeof r.biosid, "%s", id);
    std::snprintf(r.libname, sizeof r.libname, "%s", "vxa2260.so");
    return r;
}

TEST(OnTheSimulatedBoard, RefusedSensorsCauseNoDriverCallAndPresentOnesAreRead)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setSensor(0, "45250");
    ASSERT_EQ(SUB(_subCheckBiosID)(biosRecord("VXA-2260A")), 0);
    // Drops whatever attaching logged, so the empty-log check below speaks only of the three
    // refused reads.
    board.clearCalls();

    float f = 0;
    unsigned short rpm = 0;
    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuTemp)(3, &f), -5);
    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuFan)(1, &rpm), -5);
    EXPECT_EQ(SUB(_subZTK_HWM_GetFanSpeed)(5, &rpm), -5);
    // The -5 alone could also stem from a failed driver call; the empty log shows the refusal came
    // before the driver.
    EXPECT_TRUE(board.calls().empty());

    EXPECT_EQ(SUB(_subZTK_HWM_GetCpuTemp)(1, &f), 0);
    // The board was given 45250, in thousandths: 45250 / 1000 = 45.25, which a float holds
    // exactly.
    EXPECT_FLOAT_EQ(f, 45.25f);
    const std::vector<ztksim::DriverCall> driverCalls = board.calls();
    ASSERT_EQ(driverCalls.size(), 1u);
    EXPECT_EQ(driverCalls[0].function, "_ztkio_hwm_sensor");
    // Sensor 1 of the library call is index 0 for the driver, the same index setSensor was given
    // above.
    EXPECT_EQ(driverCalls[0].args, std::vector<int>{0});
    SUB(_subReleaseMutex)();
}

TEST(OnTheSimulatedBoard, LanBypassDiscoveryReachesAllEightSlotsOfTheBoard)
{
    ztksim::Board board = ztksim::SimBoard().card(3).card(8).build();
    ASSERT_EQ(SUB(_subCheckBiosID)(biosRecord("VXA-2260A")), 0);
    unsigned short mask = 0;
    EXPECT_EQ(SUB(_subZTK_LBP_QueryDevices)(&mask), 0);
    // Bit n stands for slot n, so the mask is 1 + 8 + 256 = 0x109. Bit 0 is set although no card
    // was put in slot 0: it is the mainboard's own controller.
    EXPECT_EQ(mask, 1u << 0 | 1u << 3 | 1u << 8);
    int highestSlot = 0;
    // Only multiplexer switches count here, as they show which slots the discovery selected, with
    // or without a card in them.
    for (const ztksim::BusTransfer& t : board.transfers())
        if (t.op == ztksim::BusOp::Switch && t.slot > highestSlot) highestSlot = t.slot;
    // Equality checks both ends: slot 8 was selected, and no slot above it.
    EXPECT_EQ(highestSlot, 8);
    SUB(_subReleaseMutex)();
}

// Every descriptor the board library and the plug-ins keep is close-on-exec:
// a program that the application starts after attach holds none of them.
TEST(OnTheSimulatedBoard, ProgramsStartedAfterAttachInheritNoDescriptorOfTheKit)
{
    ztksim::Board board = ztksim::SimBoard().card(1).build();
    ASSERT_EQ(SUB(_subCheckBiosID)(biosRecord("VXA-2260A")), 0);
    ASSERT_EQ(SUB(_subZTK_LBP_SetAllPairs)(1, 3), 0);
    ASSERT_EQ(SUB(_subZTK_GPIO_GpoPinWrite)(0, 1, 1), 0);
    float f = 0;
    ASSERT_EQ(SUB(_subZTK_HWM_GetCpuTemp)(1, &f), 0);
    // What the kit keeps open, as the firmware stand-in names it: the image
    // behind "/dev/mem".  Of the shared files in the board's /run/ztk only
    // mappings are kept, which a program started afterwards never has.
    const std::vector<std::string> kept = {board.path() + ".devmem"};
    for (const std::string& k : kept) ASSERT_FALSE(boardtest::descriptorsTo("self", k).empty()) << k;

    const ztktest::ProcessResult child = ztktest::runProcess({"/bin/sh", "-c", "ls -l /proc/$$/fd"});
    ASSERT_EQ(child.status, 0) << child.err;
    ASSERT_NE(child.out.find("->"), std::string::npos) << child.out;
    for (const std::string& k : kept) EXPECT_EQ(child.out.find(k), std::string::npos) << child.out;
    SUB(_subReleaseMutex)();
}

// The board's state is exported under its plain names with the sizes of its
// C types, so that a diagnostic tool can read it with dlsym.
TEST(OnTheSimulatedBoard, StateIsReadableByPlainNameAsItsCType)
{
    ztksim::Board board = ztksim::SimBoard().card(1).build();
    // Looks up an exported name and compares its ELF symbol entry with the expected kind and size.
    // A missing name is reported here and returned as null, so callers must test the pointer
    // before reading through it.
    const auto object = [](const char* name, std::size_t size) -> void* {
        void* address = dlsym(boardtest::boardLibrary(), name);
        EXPECT_NE(address, nullptr) << name;
        if (!address) return nullptr;
        Dl_info info;
        ElfW(Sym)* symbol = nullptr;
        // RTLD_DL_SYMENT makes dladdr1 hand back the symbol table entry, which carries the size;
        // plain dladdr gives only name and address.
        EXPECT_NE(dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT), 0) << name;
        if (symbol) {
            EXPECT_EQ(ELF64_ST_TYPE(symbol->st_info), STT_OBJECT) << name;
            EXPECT_EQ(symbol->st_size, size) << name;
        }
        return address;
    };
    const char* const handles[] = {"pHwmHandle", "pGpioHandle", "pWdtHandle", "pMiscHandle", "pLcmHandle",
                                   "pLbpHandle", "pEepHandle",  "pPsuHandle", "pSledHandle", "pSwrHandle",
                                   "pPoeHandle", "pBcmHandle",  "pIgnHandle", "pGpsHandle",  "pGsrHandle",
                                   "pCanHandle", "pTssHandle"};
    // Stems of two names each: "pci" stands for the lock pci_mutex and its flag flag_pci_mutex.
    const char* const locks[] = {"hwm", "sio", "gpio", "pci", "smb", "mmio", "tco", "kcs", "ast1400"};
    auto* index = static_cast<unsigned char*>(object("ubSystemPlatformIndex", sizeof(unsigned char)));
    auto* attached = static_cast<bool*>(object("fBoardMatch", sizeof(bool)));
    auto* devMem = static_cast<int*>(object("hDevMem", sizeof(int)));
    auto* memio = static_cast<void**>(object("pMemioPtr", sizeof(void*)));
    ASSERT_TRUE(index && attached && devMem && memio);
    EXPECT_FALSE(*attached);
    EXPECT_EQ(*devMem, -1);

    ASSERT_EQ(SUB(_subCheckBiosID)(biosRecord("VXA-2260C")), 0);
    // The only family call in this test, which is why pLbpHandle alone is expected to be filled
    // below.
    ASSERT_EQ(SUB(_subZTK_LBP_SetAllPairs)(1, 3), 0);
    EXPECT_EQ(*index, 2);
    EXPECT_TRUE(*attached);
    ASSERT_GE(*devMem, 0);
    EXPECT_EQ(fcntl(*devMem, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(*memio, nullptr);
    // RTLD_NOLOAD succeeds only if the plug-in is already loaded, and dlopen returns the same
    // handle for the same object, so it can be compared with the stored one. It also adds a
    // reference, which the dlclose after the loop gives back.
    void* lbpPlugin = dlopen("vxa2260lbp.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lbpPlugin, nullptr);
    for (const char* name : handles) {
        void** slot = static_cast<void**>(object(name, sizeof(void*)));
        if (slot) {
            EXPECT_EQ(*slot, std::string(name) == "pLbpHandle" ? lbpPlugin : nullptr) << name;
        }
    }
    dlclose(lbpPlugin);
    for (const char* lock : locks) {
        const std::string mutexName = std::string(lock) + "_mutex";
        auto* mutex = static_cast<pthread_mutex_t*>(object(mutexName.c_str(), sizeof(pthread_mutex_t)));
        auto* flag = static_cast<bool*>(object(("flag_" + mutexName).c_str(), sizeof(bool)));
        // object() has already reported the failure; going on would read through a null pointer.
        if (!mutex || !flag) continue;
        // Only the PCI lock is initialised, and it is a working C mutex.
        EXPECT_EQ(*flag, mutexName == "pci_mutex") << mutexName;
        if (*flag) {
            // trylock returns at once, so a lock left held by the calls above fails the test
            // instead of hanging it.
            EXPECT_EQ(pthread_mutex_trylock(mutex), 0);
            EXPECT_EQ(pthread_mutex_unlock(mutex), 0);
        }
    }

    SUB(_subReleaseMutex)();
    // Release puts back the values seen before attach: no match, and -1 for no open descriptor.
    EXPECT_FALSE(*attached);
    EXPECT_EQ(*devMem, -1);
}

}  // namespace

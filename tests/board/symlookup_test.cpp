// The one lookup and first-use open of include/symlookup.h, and the board
// library's dispatch going through it, on a plug-in (nullentry_wdt.cpp,
// installed as "vxa2260wdt.so" alone on the loader's path) that has one
// present entry point, one that resolves to null and one that is missing.

#include "symlookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board_access.hpp"
#include "plugin_entries.h"

namespace {

constexpr char kPlugin[] = "vxa2260wdt.so";
using WdtCall = decltype(&_brdZTK_WDT_Stop);

bool loaded(const std::string& file)
{
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(SymLookup, OnlyAnEntryPointThatResolvesToAFunctionIsFound)
{
    void* handle = dlopen(kPlugin, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"_brdZTK_WDT_Stop", true},
        {"_brdZTK_WDT_Start", false},  // resolves to null, no loader error
        {"_brdZTK_WDT_Tick", false},   // not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WdtCall entry = ztkdl::find<WdtCall>(handle, c.name);
        EXPECT_EQ(entry != nullptr, c.found);
        if (entry) {
            EXPECT_EQ(entry(), 7);
        }
        int raised = 0;
        try {
            ztkdl::lookup<WdtCall>(handle, c.name);
        } catch (int code) {
            raised = code;
        }
        EXPECT_EQ(raised, c.found ? 0 : ZTK_ERR_NOTSUPP);
        // A failed lookup leaves no error behind for the next caller.
        EXPECT_EQ(dlerror(), nullptr);
    }
    dlclose(handle);
}

TEST(SymLookup, RacingFirstOpensLeaveTheSlotHoldingOneReference)
{
    std::atomic<void*> slot{nullptr};
    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::vector<void*> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // All start together, so several find the slot empty.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            got[i] = ztkdl::openOnce(slot, kPlugin, RTLD_LAZY | RTLD_LOCAL);
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_NE(slot.load(), nullptr);
    for (void* h : got) EXPECT_EQ(h, slot.load());
    // The slot's one reference is the only one: giving it back unloads the
    // plug-in.  A racer that kept its own would keep it loaded.
    ASSERT_TRUE(loaded(kPlugin));
    dlclose(slot.load());
    EXPECT_FALSE(loaded(kPlugin));
}

TEST(SymLookup, AFailedFirstOpenLeavesTheSlotEmptyAndTheNextCallTriesAgain)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("symlookup-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "late.so").string();
    std::atomic<void*> slot{nullptr};
    EXPECT_EQ(ztkdl::openOnce(slot, file.c_str(), RTLD_LAZY | RTLD_LOCAL), nullptr);
    EXPECT_EQ(slot.load(), nullptr);

    void* present = dlopen(kPlugin, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(present, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(ztkdl::find<WdtCall>(present, "_brdZTK_WDT_Stop")), &info), 0);
    std::filesystem::copy_file(info.dli_fname, file);
    void* opened = ztkdl::openOnce(slot, file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(slot.load(), opened);
    if (opened) dlclose(opened);
    dlclose(present);
    std::filesystem::remove_all(dir);
}

// The board library follows the same rules: an entry point that resolves to
// null is -5 like a missing one, and the plug-in's other operations work.
TEST(SymLookup, TheBoardLibraryAnswersANullEntryPointWithNotSupported)
{
    EXPECT_EQ(SUB(_subZTK_WDT_Start)(), ZTK_ERR_NOTSUPP);
    EXPECT_EQ(SUB(_subZTK_WDT_Tick)(), ZTK_ERR_NOTSUPP);
    EXPECT_EQ(SUB(_subZTK_WDT_Stop)(), 7);
}

}  // namespace

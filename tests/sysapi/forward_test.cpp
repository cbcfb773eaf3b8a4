// The API library over the recording double of the board library: what
// crosses into the board library for every forwarder, the lifecycle of
// attach and detach, the version answer, the LCD-module open state and the
// mangled LAN-bypass symbol.  Identification runs on the simulated firmware;
// the double stands in for "vxa2260.so" (first on the loader's search path).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "biosidtable.h"
#include "boardcalls.hpp"
#include "fakeboard.hpp"
#include "ztkexport.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

// While set, dlclose fails without unloading anything, as the loader does
// for a library it cannot unload.  Exported, so the API library binds to it.
static std::atomic<bool> failDlclose{false};

// Takes the place of the loader's dlclose for this program, so the tests' own calls and the one in
// fakeboard::control() pass through it too. The flag must be cleared before a handle can really be
// released.
extern "C" ZTK_EXPORT int dlclose(void* handle)
{
    using Fn = int (*)(void*);
    // RTLD_NEXT finds the definition after this one in search order; a plain lookup could return
    // this function and recurse without end.
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "dlclose"));
    if (failDlclose.load()) return -1;
    return next(handle);
}

namespace {

using boardcalls::Row;

std::vector<std::uint64_t> words(const fakeboard::Args& a)
{
    // Pointers do not convert to 64-bit words, so the braces pick the iterator-range constructor:
    // the first n words, without the unused rest of v.
    return {a.v, a.v + a.n};
}

ztksim::Board freshBoard()
{
    return ztksim::SimBoard().biosId("VXA-2260A").build();
}

// These two change the open state, so the table sweeps skip them: a second open would answer -6,
// and a close would make the later module calls answer -3.
bool isOpenOrClose(const Row& r)
{
    return r.api == "ZTK_LCM_DeviceOpen" || r.api == "ZTK_LCM_DeviceClose";
}

// A board identified and the double attached; the test holds its own
// reference to the double so that its records outlive a DeInit.
class Attached : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The order matters: the board must exist before Init identifies it, Init must load the
        // double before control() can find it, and the reset comes last to drop the calls Init
        // made.
        board_.emplace(freshBoard());
        ASSERT_EQ(ZTK_DLL_Init(), 0);
        fake_ = &fakeboard::control(&keep_);
        fake_->reset();
    }
    void TearDown() override
    {
        // DeInit still calls into the double, so the test's own reference goes last. keep_ is null
        // when SetUp failed before taking it.
        ZTK_DLL_DeInit();
        if (keep_) dlclose(keep_);
    }

    std::optional<ztksim::Board> board_;
    const fakeboard::Control* fake_ = nullptr;
    void* keep_ = nullptr;
};

TEST_F(Attached, EveryForwarderReachesItsOwnEntryPointWithItsArgumentsAndResult)
{
    // Without an open module the LCD rows of the table would answer -3 and never reach the double.
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), 0);
    const int results[] = {0, -1, -4, -7, 1, 255, INT_MAX, INT_MIN};
    std::size_t i = 0;
    for (const Row& r : boardcalls::rows()) {
        if (isOpenOrClose(r)) continue;
        SCOPED_TRACE(r.api);
        // The results rotate over the rows that are called: row 10 gets results[10 % 8], which is
        // -4. Neighbouring rows thus expect different values, so a fixed answer cannot pass.
        const int res = results[i++ % (sizeof results / sizeof results[0])];
        // Makes call 0 and a count of 1 belong to this row alone, and drops the result set for the
        // row before.
        fake_->reset();
        fake_->setResult(r.sym.c_str(), res);
        EXPECT_EQ(r.call(), res);
        ASSERT_EQ(fake_->count(), 1);
        fakeboard::Call c;
        ASSERT_TRUE(fake_->call(0, &c));
        EXPECT_EQ(std::string(c.sym), r.sym);
        EXPECT_EQ(words(c.args), words(r.args));
    }
    // Catches a table that has come out empty or much too short, where the loop would pass without
    // testing anything.
    EXPECT_GT(i, 100u);
}

TEST_F(Attached, EntryPointsAreLookedUpOnEveryCall)
{
    // Nothing is cached between calls: each one reaches the board library
    // and returns what it answers this time.
    fake_->setResult("_subZTK_HWM_Get12V", 3);
    float v;
    EXPECT_EQ(ZTK_HWM_Get12V(&v), 3);
    fake_->setResult("_subZTK_HWM_Get12V", -4);
    EXPECT_EQ(ZTK_HWM_Get12V(&v), -4);
    EXPECT_EQ(fake_->calls("_subZTK_HWM_Get12V"), 2);
}

TEST_F(Attached, VersionKeepsTheBoardFieldsAndWritesItsOwn)
{
    for (int boardResult : {0, -4, 9}) {
        SCOPED_TRACE(boardResult);
        fake_->setResult("_subZTK_DLL_Version", boardResult);
        DLL_VERSION v;
        // A field that nobody writes would read 0x5A5A. The double puts 0xEEEE into the three Dll
        // fields, so 0, 1 and 32 show that the API library writes them after the board call, even
        // when that call fails.
        std::memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(ZTK_DLL_Version(&v), boardResult);
        EXPECT_EQ(v.uwDllMajor, 0);
        EXPECT_EQ(v.uwDllMinor, 1);
        EXPECT_EQ(v.uwDllBuild, 32);
        EXPECT_EQ(v.udwBoardProduct, fakeboard::kProduct);
        EXPECT_EQ(v.uwBoardMajor, fakeboard::kBoardMajor);
        EXPECT_EQ(v.uwBoardMinor, fakeboard::kBoardMinor);
        EXPECT_EQ(v.uwBoardBuild, fakeboard::kBoardBuild);
    }
}

TEST_F(Attached, LcmOpenStateGatesEveryOtherModuleCall)
{
    // The steps build on each other and must keep their order: each starts in the open state its
    // predecessor left. A failed open leaves the module closed, and a failed close leaves it open.
    unsigned char keys;
    char text[] = "hello";
    struct Step {
        const char* what;
        std::function<int()> call;
        int boardResult;  // what the double answers for this step's entry point
        int expected;
        bool opened;  // the module counts as open afterwards
    } steps[] = {
        {"write while closed", [&] { return ZTK_LCM_WriteString(text); }, 0, -3, false},
        {"close while closed", [] { return ZTK_LCM_DeviceClose(); }, 0, -3, false},
        {"failed open", [] { return ZTK_LCM_DeviceOpen(); }, -1, -1, false},
        {"open", [] { return ZTK_LCM_DeviceOpen(); }, 0, 0, true},
        {"open while open", [] { return ZTK_LCM_DeviceOpen(); }, 0, -6, true},
        {"keys while open", [&] { return ZTK_LCM_KeysStatus(&keys); }, 5, 5, true},
        {"failed close", [] { return ZTK_LCM_DeviceClose(); }, -5, -5, true},
        {"close", [] { return ZTK_LCM_DeviceClose(); }, 0, 0, false},
        {"close while closed again", [] { return ZTK_LCM_DeviceClose(); }, 0, -3, false},
    };
    const char* const syms[] = {"_subZTK_LCM_DeviceOpen", "_subZTK_LCM_DeviceClose",
                                "_subZTK_LCM_WriteString", "_subZTK_LCM_KeysStatus"};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The four symbols get the same answer, so a step need not name the entry point it
        // reaches.
        for (const char* sym : syms) fake_->setResult(sym, s.boardResult);
        // The log is not reset between steps and also holds the SetCursor probes, so only the
        // difference counts.
        const int before = fake_->count();
        EXPECT_EQ(s.call(), s.expected);
        // A refused call never reaches the board library.
        EXPECT_EQ(fake_->count() - before, (s.expected == -3 || s.expected == -6) ? 0 : 1);
        // The state shows in the next module call: forwarded when open.
        fake_->setResult("_subZTK_LCM_SetCursor", 0);
        EXPECT_EQ(ZTK_LCM_SetCursor(1, 2), s.opened ? 0 : -3);
    }
}

TEST_F(Attached, LcmOpenStateSurvivesDeInit)
{
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), 0);
    ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    // Refused because nothing is attached. Only the -6 after the next Init shows that the module
    // still counts as open.
    EXPECT_EQ(ZTK_LCM_SetCursor(1, 1), -3);
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_LCM_DeviceOpen(), -6);
    EXPECT_EQ(ZTK_LCM_SetCursor(1, 1), 0);
    EXPECT_EQ(ZTK_LCM_DeviceClose(), 0);
    EXPECT_EQ(ZTK_LCM_SetCursor(1, 1), -3);
    // Of the three SetCursor calls only the one between Init and close got through. The fixture's
    // handle keeps the double and this count alive across the DeInit.
    EXPECT_EQ(fake_->calls("_subZTK_LCM_SetCursor"), 1);
}

TEST_F(Attached, ForwardersFromManyThreadsEachGetTheirOwnResult)
{
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), 0);
    std::vector<const Row*> rows;
    for (const Row& r : boardcalls::rows())
        if (!isOpenOrClose(r)) rows.push_back(&r);
    // Row k answers k - 60, so row 0 gives -60 and row 60 gives 0. The values are distinct, so a
    // result handed to the wrong caller shows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        fake_->setResult(rows[i]->sym.c_str(), static_cast<int>(i) - 60);
    constexpr int kThreads = 8, kRounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    // Staggers the threads so that different functions run at the same time:
                    // thread 3 starts each round at row 51.
                    const std::size_t k = (i + t * 17) % rows.size();
                    if (rows[k]->call() != static_cast<int>(k) - 60) ++wrong;
                }
                DLL_VERSION v;
                // A build of 0xEEEE here would be the double's value, not yet overwritten by the
                // API library.
                if (ZTK_DLL_Version(&v) != 0 || v.uwDllBuild != 32) ++wrong;
            }
        });
    // The joins must come before the checks below, which read totals that the threads still
    // change. Each row ends at 8 * 20 = 160 calls.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const Row* r : rows) EXPECT_EQ(fake_->calls(r->sym.c_str()), kThreads * kRounds) << r->api;
}

// Every forwarder, LCD module and version included, answers -3 and reaches
// nothing.
void expectAllNotOpen(const fakeboard::Control* fake)
{
    // fake is null while the double is not loaded; then only the answers are checked.
    const int before = fake ? fake->count() : 0;
    for (const Row& r : boardcalls::rows()) EXPECT_EQ(r.call(), -3) << r.api;
    DLL_VERSION v;
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(ZTK_DLL_Version(&v), -3);
    // The fill pattern is still there: a refused version call does not write the build number.
    EXPECT_EQ(v.uwDllBuild, 0x5A5A);
    char text[32];
    EXPECT_EQ(ZTK_HWM_GetSensorReport(0, text), -3);
    EXPECT_EQ(ZTK_HWM_GetSensorName(0, text), -3);
    if (fake) {
        EXPECT_EQ(fake->count(), before);
    }
}

TEST(NotAttached, EveryForwarderAnswersNotOpenBeforeInitAfterDeInitAndAfterRejection)
{
    auto board = freshBoard();
    {
        SCOPED_TRACE("before ZTK_DLL_Init");
        expectAllNotOpen(nullptr);
    }
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    void* keep = nullptr;
    // Taken while attached: without keep, DeInit could unload the double and leave fake dangling.
    const fakeboard::Control& fake = fakeboard::control(&keep);
    ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    {
        SCOPED_TRACE("after ZTK_DLL_DeInit");
        expectAllNotOpen(&fake);
    }
    fake.setResult("_subCheckBiosID", -1);
    ASSERT_EQ(ZTK_DLL_Init(), -7);
    {
        SCOPED_TRACE("after the board library rejected the board");
        expectAllNotOpen(&fake);
    }
    // A rejected Init still counts as initialised, so DeInit is needed before a later Init tries
    // again.
    ZTK_DLL_DeInit();
    dlclose(keep);
}

TEST(Lifecycle, SecondInitAfterSuccessDoesNothing)
{
    auto board = freshBoard();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    void* keep = nullptr;
    const fakeboard::Control& fake = fakeboard::control(&keep);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    // No reset was made, so the 1 is the first Init's check; the two repeated Inits added none.
    EXPECT_EQ(fake.calls("_subCheckBiosID"), 1);
    // After DeInit the next Init attaches afresh.
    ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(fake.calls("_subCheckBiosID"), 2);
    ZTK_DLL_DeInit();
    dlclose(keep);
}

TEST(Lifecycle, DeInitWithoutInitIsZero)
{
    auto board = freshBoard();
    // DeInit with nothing attached answers 0, also when repeated, and does not hinder the Init
    // that follows.
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
}

TEST(Lifecycle, DeInitReleasesTheBoardLibraryOnceAndUnloadsIt)
{
    auto board = freshBoard();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    void* keep = nullptr;
    const fakeboard::Control& fake = fakeboard::control(&keep);
    EXPECT_EQ(fake.calls("_subReleaseMutex"), 0);
    ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(fake.calls("_subReleaseMutex"), 1);
    ASSERT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(fake.calls("_subReleaseMutex"), 1);
    // The API library holds no reference any more: ours was the last.
    dlclose(keep);
    // RTLD_NOLOAD returns a handle only for a library that is still loaded, so null proves that no
    // reference was left.
    EXPECT_EQ(dlopen("vxa2260.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(Lifecycle, AnyRejectionByTheBoardLibraryIsMismatchUntilDeInit)
{
    auto board = freshBoard();
    // The test loads the double itself, because the rejection has to be set before the first Init.
    // This handle also keeps the double in place through the loop.
    void* keep = dlopen("vxa2260.so", RTLD_LAZY);
    ASSERT_NE(keep, nullptr) << dlerror();
    const fakeboard::Control& fake = fakeboard::control();
    for (int rejection : {-1, 1, -7, 1000}) {
        SCOPED_TRACE(rejection);
        fake.reset();
        fake.setResult("_subCheckBiosID", rejection);
        EXPECT_EQ(ZTK_DLL_Init(), -7);
        // Initialised but not attached: Init does not retry, calls answer -3.
        EXPECT_EQ(ZTK_DLL_Init(), 0);
        float v;
        EXPECT_EQ(ZTK_HWM_Get12V(&v), -3);
        EXPECT_EQ(fake.calls("_subCheckBiosID"), 1);
        EXPECT_EQ(ZTK_DLL_DeInit(), 0);
        // The board library was never attached, so DeInit has no mutex to release there.
        EXPECT_EQ(fake.calls("_subReleaseMutex"), 0);
    }
    fake.setResult("_subCheckBiosID", 0);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    float v;
    EXPECT_EQ(ZTK_HWM_Get12V(&v), 0);
    ZTK_DLL_DeInit();
    dlclose(keep);
}

TEST(Lifecycle, CheckBiosIdReceivesTheWholeRecord)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260C").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    const BIOSID_LIB got = fakeboard::control().lastBiosLib();
    // The whole arrays are compared, including the bytes after the terminating null, so a record
    // copied only as a string would fail.
    EXPECT_EQ(std::memcmp(got.biosid, biosid_mapping[0].biosid, sizeof got.biosid), 0) << got.biosid;
    EXPECT_EQ(std::memcmp(got.libname, biosid_mapping[0].libname, sizeof got.libname), 0) << got.libname;
    ZTK_DLL_DeInit();
}

TEST(Lifecycle, BoardLibraryThatCannotBeUnloadedStaysAttached)
{
    auto board = freshBoard();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    void* keep = nullptr;
    const fakeboard::Control& fake = fakeboard::control(&keep);
    // Set only now, once the handle is taken; from here DeInit's unload fails.
    failDlclose = true;
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    // The mutex is released although the unload then fails.
    EXPECT_EQ(fake.calls("_subReleaseMutex"), 1);
    float v;
    EXPECT_EQ(ZTK_HWM_Get12V(&v), -3);
    // Identification runs again, the attach finds the old library in place,
    // and calls reach it.
    EXPECT_EQ(ZTK_DLL_Init(), -6);
    // Still the first Init's check: an attach that finds the old library in place does not ask it
    // again.
    EXPECT_EQ(fake.calls("_subCheckBiosID"), 1);
    EXPECT_EQ(ZTK_HWM_Get12V(&v), 0);
    EXPECT_EQ(fake.calls("_subZTK_HWM_Get12V"), 1);
    // Must be cleared before this DeInit, which now really drops the library. The Init after it
    // attaches afresh and brings the checks to 2.
    failDlclose = false;
    EXPECT_EQ(ZTK_DLL_DeInit(), 0);
    EXPECT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(fake.calls("_subCheckBiosID"), 2);
    ZTK_DLL_DeInit();
    dlclose(keep);
}

TEST(Lbp, SetFactortPairsIsExportedUnderItsMangledSymbolOnly)
{
    void* api = dlopen("libztkapi.so", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(api, nullptr);
    // Clears any earlier error, so the one read below comes from the failed lookup of the plain
    // name.
    dlerror();
    EXPECT_EQ(dlsym(api, "ZTK_LBP_SetFactortPairs"), nullptr);
    EXPECT_NE(dlerror(), nullptr);
    // In the mangled name 23 is the length of the function name and hh stands for two unsigned
    // char parameters, so changing either one changes the symbol.
    EXPECT_EQ(dlsym(api, "_Z23ZTK_LBP_SetFactortPairshh"), reinterpret_cast<void*>(&ZTK_LBP_SetFactortPairs));
    dlclose(api);
}

}  // namespace

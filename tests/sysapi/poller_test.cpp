// Event callbacks and their pollers on the simulated board, through the
// real board library and plug-ins.  The LCD-module plug-in, which the kit
// does not ship, and the power-supply plug-in, whose status word a test
// sets directly, are test doubles first on the loader's search path.  Time-based checks use intervals as bounds, never
// exact counts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/simlog.hpp"
#include "common/events.hpp"
#include "symlookup.h"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A control function of a test double, by the kit's one lookup rule: a
// missing one fails the test instead of being called at address 0.
template <class Fn>
Fn pluginControl(const char* lib, const char* sym)
{
    // The handle is never closed, so the returned pointer stays valid and the plug-in keeps its
    // state even after other users of it close theirs.
    void* h = dlopen(lib, RTLD_LAZY);
    if (!h) throw std::runtime_error(dlerror());
    const Fn fn = ztkdl::find<Fn>(h, sym);
    if (!fn) throw std::runtime_error(std::string(lib) + " has no " + sym);
    return fn;
}

void setKeys(unsigned char keys, int result = 0)
{
    // The lookup runs on the first call only. If it throws, the static stays uninitialised and the
    // next call looks again. That first call also loads the plug-in, so keys can be set before
    // ZTK_DLL_Init.
    static const auto fn = pluginControl<void (*)(unsigned char, int)>("vxa2260lcm.so", "fakelcm_setKeys");
    fn(keys, result);
}

// psu counts from 1. A negative result makes the read of that supply fail, whatever word holds.
void setPsu(unsigned char psu, unsigned short word, int result = 0)
{
    static const auto fn =
        pluginControl<void (*)(unsigned char, unsigned short, int)>("vxa2260psu.so", "fakepsu_set");
    fn(psu, word, result);
}

// One registration function, called with the source's first collector, a
// second callback of the same type, or null.
struct Registration {
    const char* name;
    // Returns the API's result code. The tests below expect 0 for accepted, -3 for not open, -4
    // for an interval out of range and -6 when a callback is already registered.
    std::function<int(int which, unsigned short ms)> call;  // which: 0 null, 1 first, 2 second
};

// The spare callbacks record nothing, so an event found in a collector cannot have been delivered
// through one of them.
void spareIntrusion(INTRUSION_MSG) {}
void spareGpi(GPI_MSG) {}
void spareLcm(LCMKEY_MSG) {}

template <class Cb>
Cb pick(int which, Cb first, Cb second)
{
    return which == 0 ? nullptr : which == 1 ? first : second;
}

const Registration registrations[] = {
    {"ZTK_GPIO_GpiCallback",
     [](int w, unsigned short ms) {
         return ZTK_GPIO_GpiCallback(pick(w, &events::Gpi::callback, &spareGpi), ms);
     }},
    {"ZTK_HWM_IntrCallback",
     [](int w, unsigned short ms) {
         return ZTK_HWM_IntrCallback(pick(w, &events::Hwm::callback, &spareIntrusion), ms);
     }},
    {"ZTK_SWR_IntrCallback",
     [](int w, unsigned short ms) {
         return ZTK_SWR_IntrCallback(pick(w, &events::Swr::callback, &spareIntrusion), ms);
     }},
    {"ZTK_PSU_IntrCallback",
     [](int w, unsigned short ms) {
         return ZTK_PSU_IntrCallback(pick(w, &events::Psu::callback, &spareIntrusion), ms);
     }},
    {"ZTK_LCM_KeysCallback",
     [](int w, unsigned short ms) {
         return ZTK_LCM_KeysCallback(pick(w, &events::Lcm::callback, &spareLcm), ms);
     }},
    {"ZTK_IGN_IntrCallback",
     [](int w, unsigned short ms) {
         return ZTK_IGN_IntrCallback(pick(w, &events::Ign::callback, &spareIntrusion), ms);
     }},
};

// A fresh board with all inputs at their idle level, identified and
// attached, with the LCD module open.
class Pollers : public ::testing::Test {
  protected:
    // Inputs go to their idle levels before ZTK_DLL_Init, so a poller sees no change until the
    // test makes one. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        board_.emplace(ztksim::SimBoard().biosId("VXA-2260A").build());
        board_->setGpi(0x0F);
        setKeys(0);
        setPsu(1, 0);
        setPsu(2, 0);
        ASSERT_EQ(ZTK_DLL_Init(), 0);
        ASSERT_EQ(ZTK_LCM_DeviceOpen(), 0);
    }
    void TearDown() override
    {
        // Sources the test never used are included, since null with nothing registered answers 0.
        // The interval must lie within 10 to 999 ms even for null, or the call answers -4 and the
        // poller goes on. Pollers end before the module is closed and the library de-initialised.
        for (const Registration& r : registrations) r.call(0, 999);
        ZTK_LCM_DeviceClose();
        ZTK_DLL_DeInit();
    }

    ztksim::Board& board() { return *board_; }

    // Destroyed with the fixture, after TearDown, so the simulated board outlives the pollers that
    // read it.
    std::optional<ztksim::Board> board_;
};

TEST(PollerRegistration, EverySourceAnswersNotOpenBeforeInit)
{
    // 150 ms is a valid interval, so -3 can only come from the missing initialisation. Null is
    // refused too, although after Init it answers 0.
    for (const Registration& r : registrations) {
        EXPECT_EQ(r.call(1, 150), -3) << r.name;
        EXPECT_EQ(r.call(0, 150), -3) << r.name;
    }
}

TEST(PollerRegistration, KeysNeedTheOpenModuleBeforeTheIntervalIsChecked)
{
    auto board = ztksim::SimBoard().biosId("VXA-2260A").build();
    ASSERT_EQ(ZTK_DLL_Init(), 0);
    EXPECT_EQ(ZTK_LCM_KeysCallback(&events::Lcm::callback, 150), -3);
    // 5 ms is below the minimum, yet the answer stays -3 while the module is closed. The same call
    // answers -4 once it is open, which shows the order of the two checks.
    EXPECT_EQ(ZTK_LCM_KeysCallback(&events::Lcm::callback, 5), -3);
    ASSERT_EQ(ZTK_LCM_DeviceOpen(), 0);
    EXPECT_EQ(ZTK_LCM_KeysCallback(&events::Lcm::callback, 5), -4);
    EXPECT_EQ(ZTK_LCM_KeysCallback(&events::Lcm::callback, 150), 0);
    EXPECT_EQ(ZTK_LCM_KeysCallback(nullptr, 150), 0);
    ZTK_LCM_DeviceClose();
    ZTK_DLL_DeInit();
}

// The steps build on one another within a source: "10 ms" registers, the two after it must leave
// that callback in place, and "null" removes it. "null with 0 ms" shows that the interval is
// checked before anything is removed. The limits are tried from both sides: 9 and 1000 are
// refused, 10 and 999 accepted.
TEST_F(Pollers, RegistrationResultsOfEverySource)
{
    struct Step {
        const char* what;
        int which;  // 0 null, 1 the source's collector, 2 another callback
        unsigned short ms;
        int expected;
        bool running;  // registered afterwards
    } steps[] = {
        {"9 ms", 1, 9, -4, false},
        {"1000 ms", 1, 1000, -4, false},
        {"null with nothing registered", 0, 150, 0, false},
        {"10 ms", 1, 10, 0, true},
        {"another callback", 2, 999, -6, true},
        {"null with 0 ms", 0, 0, -4, true},
        {"null", 0, 999, 0, false},
        {"999 ms", 1, 999, 0, true},
        {"null again", 0, 10, 0, false},
    };
    for (const Registration& r : registrations) {
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(r.name) + ": " + s.what);
            EXPECT_EQ(r.call(s.which, s.ms), s.expected);
            // A second registration tells whether one is in place.
            const int probe = r.call(2, 999);
            EXPECT_EQ(probe, s.running ? -6 : 0);
            // A probe answered with 0 has itself registered the second callback. It is removed
            // again, or the next step would meet -6 instead of an empty source.
            if (probe == 0) r.call(0, 999);
        }
    }
}

TEST_F(Pollers, BusyRegistrationStillChangesTheInterval)
{
    ASSERT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 10), 0);
    std::this_thread::sleep_for(300ms);
    // About thirty reads fit into 300 ms at 10 ms; asking for five leaves room for a loaded
    // machine.
    EXPECT_GE(ztktest::callsTo(board(), "_ztkio_read_gpi"), 5);
    // Busy, but from its next sleep on the poller waits 999 ms.
    ASSERT_EQ(ZTK_GPIO_GpiCallback(&spareGpi, 999), -6);
    // Lets the 10 ms sleep already begun run out, so the count below starts with the new interval
    // in force.
    std::this_thread::sleep_for(50ms);
    board().clearCalls();
    std::this_thread::sleep_for(1500ms);
    // Reads 999 ms apart can fall into a window of 1500 ms at most twice.
    EXPECT_LE(ztktest::callsTo(board(), "_ztkio_read_gpi"), 2);
    // The first callback is still the one called.
    board().setGpi(0x0B);
    // The wait has to exceed the 999 ms interval that the refused registration left behind.
    ASSERT_TRUE(events::Gpi::waitFor(1, 3s));
    EXPECT_EQ(events::Gpi::all()[0].msg.udwStatus, 0x0Bu);
}

TEST_F(Pollers, GpiReportsChangesAgainstTheIdleLevelOnAPollingThread)
{
    board().setGpi(0x0E);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 20), 0);
    ASSERT_TRUE(events::Gpi::waitFor(1));
    const std::time_t afterFirst = std::time(nullptr);
    std::this_thread::sleep_for(200ms);  // ten more cycles at the same level
    board().setGpi(0x0C);
    ASSERT_TRUE(events::Gpi::waitFor(2));
    std::this_thread::sleep_for(100ms);
    // Unregistering before the list is read keeps further deliveries out of the size check.
    ASSERT_EQ(ZTK_GPIO_GpiCallback(nullptr, 20), 0);
    const auto got = events::Gpi::all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msg.ubGroup, 1);
    // udwGpis holds the changed bits and udwStatus the new level: 0x0F to 0x0E changes 0x01, then
    // 0x0E to 0x0C changes 0x02.
    EXPECT_EQ(got[0].msg.udwGpis, 0x01u);
    EXPECT_EQ(got[0].msg.udwStatus, 0x0Eu);
    EXPECT_EQ(got[1].msg.ubGroup, 1);
    EXPECT_EQ(got[1].msg.udwGpis, 0x02u);
    EXPECT_EQ(got[1].msg.udwStatus, 0x0Cu);
    for (const auto& d : got) EXPECT_FALSE(pthread_equal(d.thread, pthread_self()));
    // The time stamp is local calendar time of the moment the change was
    // seen: read back as local time it falls between the registration and
    // the delivery, whatever day boundary lies between them.
    const INTRUSION_TIME& t = got[0].msg.stuTime;
    std::tm st{};
    // struct tm counts years from 1900 and months from 0.
    st.tm_year = t.uwYear - 1900;
    st.tm_mon = t.ubMonth - 1;
    st.tm_mday = t.ubDay;
    st.tm_hour = t.ubHour;
    st.tm_min = t.ubMinute;
    st.tm_sec = t.ubSecond;
    // -1 lets mktime work out whether daylight saving applies; a fixed 0 would put the stamp an
    // hour off while it does.
    st.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&st);
    // Both sides count whole seconds, so a change seen within the second of the registration gives
    // equal values.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, afterFirst);
}

TEST_F(Pollers, CaseOpenAndResetButtonReportEachChangeOfStatus)
{
    board().setCaseOpen(true);
    ASSERT_EQ(ZTK_HWM_IntrCallback(&events::Hwm::callback, 20), 0);
    ASSERT_TRUE(events::Hwm::waitFor(1));
    board().setCaseOpen(false);
    ASSERT_EQ(ZTK_HWM_ClearCaseOpenStatus(), 0);
    ASSERT_TRUE(events::Hwm::waitFor(2));

    // A press reads 1 once; the release after it is a change as well.
    ASSERT_EQ(ZTK_SWR_IntrCallback(&events::Swr::callback, 20), 0);
    // Five cycles with the button untouched: the status starts from 0, so registering alone
    // reports nothing.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events::Swr::count(), 0u);
    board().pressResetButton();
    ASSERT_TRUE(events::Swr::waitFor(2));
    // Time for a surplus third event to show up in the size check below.
    std::this_thread::sleep_for(100ms);

    const auto hwm = events::Hwm::all();
    ASSERT_EQ(hwm.size(), 2u);
    EXPECT_EQ(hwm[0].msg.udwOccurItem, 1u);
    EXPECT_EQ(hwm[0].msg.udwStatus, 1u);
    EXPECT_EQ(hwm[1].msg.udwOccurItem, 1u);
    EXPECT_EQ(hwm[1].msg.udwStatus, 0u);
    const auto swr = events::Swr::all();
    ASSERT_EQ(swr.size(), 2u);
    EXPECT_EQ(swr[0].msg.udwOccurItem, 1u);
    EXPECT_EQ(swr[0].msg.udwStatus, 1u);
    EXPECT_EQ(swr[1].msg.udwOccurItem, 1u);
    EXPECT_EQ(swr[1].msg.udwStatus, 0u);
}

TEST_F(Pollers, CaseOpenReadFailureCountsAsClosed)
{
    board().setCaseOpen(true);
    ASSERT_EQ(ZTK_HWM_IntrCallback(&events::Hwm::callback, 20), 0);
    ASSERT_TRUE(events::Hwm::waitFor(1));
    // The simulated case is still open and only the driver's read fails, so the second event, from
    // 1 to 0, comes from the failure.
    board().failDriver("_ztkio_get_caseopen", -1);
    ASSERT_TRUE(events::Hwm::waitFor(2));
    const auto got = events::Hwm::all();
    EXPECT_EQ(got[1].msg.udwOccurItem, 1u);
    EXPECT_EQ(got[1].msg.udwStatus, 0u);
}

TEST_F(Pollers, PowerSuppliesMapTheirStatusWordSummaryBits)
{
    // Both supplies share one status word. In the second row, 0x2004 from supply 1 gives 0x005 and
    // 0x8400 from supply 2 gives 0x220, together 0x225.
    struct Step {
        const char* what;
        unsigned short psu1, psu2;
        int result2;  // of power supply 2's read
        // occur is the previous row's status XOR this one, so the order of the rows matters: 0x225
        // to 0x085 in the third row gives 0x2A0. An occur of 0 means that no event may come.
        unsigned occur, status;
    } steps[] = {
        {"supply 1 input and temperature", 0x2004, 0, 0, 0x005, 0x005},
        {"supply 2 output voltage and fans", 0x2004, 0x8400, 0, 0x220, 0x225},
        {"supply 2 output current only", 0x2004, 0x4000, 0, 0x2A0, 0x085},
        {"supply 2 unreadable contributes nothing", 0x2004, 0xFFFF, -1, 0x080, 0x005},
        {"bits outside the summary are ignored", 0x2004 | 0x1000 | 0x0001, 0x0002, 0, 0, 0},
        {"supply 1 output voltage", 0x8000, 0, 0, 0x015, 0x010},
    };
    ASSERT_EQ(ZTK_PSU_IntrCallback(&events::Psu::callback, 20), 0);
    std::size_t expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // A poll may fall between these two calls. It cannot split an event, because each
        // reporting row changes the mapped bits of one supply only.
        setPsu(1, s.psu1);
        setPsu(2, s.psu2, s.result2);
        if (s.occur == 0) {
            std::this_thread::sleep_for(150ms);
            EXPECT_EQ(events::Psu::count(), expected);
            continue;
        }
        ASSERT_TRUE(events::Psu::waitFor(++expected));
        // expected grows only with reporting rows, so the newest delivery belongs to this row.
        const INTRUSION_MSG m = events::Psu::all().back().msg;
        EXPECT_EQ(m.udwOccurItem, s.occur);
        EXPECT_EQ(m.udwStatus, s.status);
    }
}

TEST_F(Pollers, LcdKeysAreReportedInEveryCycleTheyAreHeld)
{
    setKeys(0x04);
    ASSERT_EQ(ZTK_LCM_KeysCallback(&events::Lcm::callback, 20), 0);
    // Three events arrive for one unchanged value, whereas the GPI poller reports a level only
    // when it changes.
    ASSERT_TRUE(events::Lcm::waitFor(3));
    for (const auto& d : events::Lcm::all()) {
        EXPECT_EQ(d.msg.ubKeys, 0x04);
        EXPECT_EQ(d.msg.ubStatus, 0x04);
    }
    // Released keys and failed reads report nothing.
    for (int result : {0, -1}) {
        // The second pass holds key 0x04 down but makes the read fail, so the silence is due to
        // the result and not to the keys.
        setKeys(result == 0 ? 0 : 0x04, result);
        std::this_thread::sleep_for(60ms);
        // The three cycles before this let a delivery already under way finish, so the count is a
        // settled baseline.
        const std::size_t settled = events::Lcm::count();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(events::Lcm::count(), settled) << "result " << result;
    }
}

TEST_F(Pollers, IgnitionNeverReportsOnThisBoard)
{
    ASSERT_EQ(ZTK_IGN_IntrCallback(&events::Ign::callback, 10), 0);
    // About thirty cycles. A failed ignition read counts as status 0, which is also the status the
    // poller starts from, so such reads give no change to report.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(ZTK_IGN_IntrCallback(nullptr, 10), 0);
    EXPECT_EQ(events::Ign::count(), 0u);
}

TEST_F(Pollers, ReRegistrationContinuesFromTheRememberedStatus)
{
    board().setGpi(0x0E);
    ASSERT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 20), 0);
    ASSERT_TRUE(events::Gpi::waitFor(1));
    ASSERT_EQ(ZTK_GPIO_GpiCallback(nullptr, 20), 0);
    ASSERT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 20), 0);
    std::this_thread::sleep_for(200ms);
    // The level is still 0x0E. A poller starting again from the idle 0x0F would have reported it a
    // second time, and would then have measured the next change from the wrong level.
    EXPECT_EQ(events::Gpi::count(), 1u);
    board().setGpi(0x0F);
    ASSERT_TRUE(events::Gpi::waitFor(2));
    const GPI_MSG m = events::Gpi::all()[1].msg;
    EXPECT_EQ(m.udwGpis, 0x01u);
    EXPECT_EQ(m.udwStatus, 0x0Fu);
}

TEST_F(Pollers, UnregistrationWaitsForTheRunningCallbackAndEndsThePoller)
{
    // Set before registering, so that the first callback already stays inside for 200 ms, long
    // enough for the 1 ms polling below to catch it there.
    events::Gpi::holdMs = 200;
    board().setGpi(0x0E);
    ASSERT_EQ(ZTK_GPIO_GpiCallback(&events::Gpi::callback, 999), 0);
    const auto deadline = Clock::now() + 5s;
    while (events::Gpi::inCallback.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The unregistration has to start while the callback is held, or its waiting would not be
    // exercised.
    ASSERT_EQ(events::Gpi::inCallback.load(), 1);
    const auto start = Clock::now();
    ASSERT_EQ(ZTK_GPIO_GpiCallback(nullptr, 999), 0);
    const auto took = Clock::now() - start;
    // Returned after the callback, within one interval plus one read and
    // one callback.
    EXPECT_EQ(events::Gpi::inCallback.load(), 0);
    EXPECT_EQ(events::Gpi::count(), 1u);
    // One interval of 999 ms, the 200 ms callback, and 500 ms of slack for the read and
    // scheduling.
    EXPECT_LT(took, 999ms + 200ms + 500ms);
    // Nothing polls or calls back any more.
    board().clearCalls();
    board().setGpi(0x0D);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ztktest::callsTo(board(), "_ztkio_read_gpi"), 0);
    EXPECT_EQ(events::Gpi::count(), 1u);
}

TEST_F(Pollers, AllSixRunWhileOtherThreadsCallTheApi)
{
    // ASSERT leaves the test at once, so it is used only before the threads start: destroying a
    // std::thread that was not joined terminates the program. Until the join, failures are only
    // counted.
    for (const Registration& r : registrations) ASSERT_EQ(r.call(1, 10), 0) << r.name;
    std::atomic<bool> stop{false};
    // Checked once after the join, so a call that keeps failing in the tight loop gives one test
    // failure instead of thousands.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            while (!stop.load()) {
                unsigned int gpi;
                unsigned char byte;
                float temp;
                char text[32];
                DLL_VERSION v;
                if (ZTK_GPIO_GpiRead(0, &gpi) != 0) ++wrong;
                if (ZTK_HWM_CaseOpenStatus(&byte) != 0) ++wrong;
                if (ZTK_HWM_GetCpuTemp(1, &temp) != 0) ++wrong;
                if (ZTK_HWM_GetSensorReport(0, text) != 0) ++wrong;
                if (ZTK_LCM_KeysStatus(&byte) != 0) ++wrong;
                if (ZTK_DLL_Version(&v) != 0) ++wrong;
            }
        });
    // Each value clears one more input, so every step is a change, held for about ten cycles.
    for (unsigned bits : {0x0Eu, 0x0Cu, 0x08u, 0x00u}) {
        board().setGpi(bits);
        std::this_thread::sleep_for(100ms);
    }
    setKeys(0x01);
    std::this_thread::sleep_for(100ms);
    stop = true;
    for (std::thread& th : callers) th.join();
    for (const Registration& r : registrations) EXPECT_EQ(r.call(0, 10), 0) << r.name;
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(events::Gpi::count(), 1u);
    EXPECT_GE(events::Lcm::count(), 1u);
}

}  // namespace

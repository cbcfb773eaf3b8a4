// lcm_plugin_test.cpp - the LCD-module plug-in opened by name, as the board
// library opens it, against the simulated module behind the board's LCD
// port: what each entry point does to the module, what it refuses, how it
// fails when the module does not answer or answers damaged, and two
// processes sharing the port.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "plugin_entries.h"
#include "plugins/plugin.hpp"
#include "ztkinc.h"

namespace {

using Clock = std::chrono::steady_clock;

class LcmPlugin : public ::testing::Test {
  protected:
    ztksim::Board board = ztksim::SimBoard().build();
    plugintest::Plugin so{"vxa2260lcm.so"};
#define LCM_ENTRY(op) \
    decltype(&::_brdZTK_LCM_##op) op = so.fn<decltype(&::_brdZTK_LCM_##op)>("_brdZTK_LCM_" #op);
    LCM_ENTRY(DeviceOpen)
    LCM_ENTRY(DeviceClose)
    LCM_ENTRY(DeviceInfo)
    LCM_ENTRY(LightCtrl)
    LCM_ENTRY(SetCursor)
    LCM_ENTRY(WriteString)
    LCM_ENTRY(DisplayClear)
    LCM_ENTRY(Brightness)
    LCM_ENTRY(Reset)
    LCM_ENTRY(SetSpeed)
    LCM_ENTRY(WrapCtrl)
    LCM_ENTRY(CursorModeCtrl)
    LCM_ENTRY(KeysStatus)
    LCM_ENTRY(StartupMsg)
#undef LCM_ENTRY

    int write(const char* text)
    {
        return WriteString(reinterpret_cast<unsigned char*>(const_cast<char*>(text)));
    }

    // Runs `call` and returns its result and how long it took, in seconds.
    std::pair<int, double> timed(const std::function<int()>& call)
    {
        const Clock::time_point start = Clock::now();
        const int rc = call();
        return {rc, std::chrono::duration<double>(Clock::now() - start).count()};
    }
};

TEST_F(LcmPlugin, OpenFindsTheModuleAndItsIdentification)
{
    LCM_INFO info = {1, 1, 1};
    EXPECT_EQ(DeviceInfo(&info), ZTK_ERR_NOTOPEN);
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    ASSERT_EQ(DeviceInfo(&info), ZTK_OK);
    EXPECT_EQ(info.uwModeNo, 635);
    EXPECT_EQ(info.uwVersion, 0x0109);
    EXPECT_EQ(info.udwBaudrate, 115200u);
    EXPECT_EQ(DeviceClose(), ZTK_OK);
    EXPECT_EQ(DeviceClose(), ZTK_ERR_NOTOPEN);
}

// One open module, the entry points in turn: each row's call, its result,
// and what the module shows afterwards.
TEST_F(LcmPlugin, EntryPointsDriveTheModule)
{
    using State = ztksim::LcmState;
    struct Row {
        const char* what;
        std::function<int()> call;
        int rc;
        std::function<void(const State&)> check;
    };
    auto line = [](const State& s, int r) { return s.lines.at(r); };
    unsigned char boot[] = "Booting ...";
    unsigned char tooLong[81] = {};
    const Row rows[] = {
        {"light off", [&] { return LightCtrl(0); }, ZTK_OK,
         [](const State& s) { EXPECT_EQ(s.backlight, 0); }},
        {"brightness while off is kept", [&] { return Brightness(40); }, ZTK_OK,
         [](const State& s) { EXPECT_EQ(s.backlight, 0); }},
        {"light on at the brightness", [&] { return LightCtrl(1); }, ZTK_OK,
         [](const State& s) { EXPECT_EQ(s.backlight, 40); }},
        {"light 2", [&] { return LightCtrl(2); }, ZTK_ERR_PARAM,
         [](const State& s) { EXPECT_EQ(s.backlight, 40); }},
        {"brightness 101", [&] { return Brightness(101); }, ZTK_ERR_PARAM,
         [](const State& s) { EXPECT_EQ(s.backlight, 40); }},
        {"brightness 100", [&] { return Brightness(100); }, ZTK_OK,
         [](const State& s) { EXPECT_EQ(s.backlight, 100); }},
        {"cursor at the last cell", [&] { return SetCursor(19, 3); }, ZTK_OK,
         [](const State& s) {
             EXPECT_EQ(std::make_pair(s.cursorColumn, s.cursorRow), std::make_pair(19, 3));
         }},
        {"cursor past the last column", [&] { return SetCursor(20, 0); }, ZTK_ERR_PARAM,
         [](const State& s) { EXPECT_EQ(s.cursorColumn, 19); }},
        {"cursor past the last row", [&] { return SetCursor(0, 4); }, ZTK_ERR_PARAM,
         [](const State& s) { EXPECT_EQ(s.cursorRow, 3); }},
        {"text wraps to the next line", [&] { return SetCursor(17, 0) || write("abcde"); }, ZTK_OK,
         [&](const State& s) {
             EXPECT_EQ(line(s, 0).substr(17), "abc");
             EXPECT_EQ(line(s, 1).substr(0, 3), "de ");
             EXPECT_EQ(std::make_pair(s.cursorColumn, s.cursorRow), std::make_pair(2, 1));
         }},
        {"without wrap the line's end cuts", [&] { return WrapCtrl(0) || SetCursor(18, 2) || write("xyz"); },
         ZTK_OK,
         [&](const State& s) {
             EXPECT_EQ(line(s, 2).substr(18), "xy");
             EXPECT_EQ(line(s, 3), std::string(20, ' '));
         }},
        {"wrap 2", [&] { return WrapCtrl(2); }, ZTK_ERR_PARAM, [](const State&) {}},
        {"the screen's end cuts", [&] { return WrapCtrl(1) || SetCursor(18, 3) || write("123"); }, ZTK_OK,
         [&](const State& s) {
             EXPECT_EQ(line(s, 3).substr(18), "12");
             EXPECT_EQ(line(s, 0).substr(0, 1), " ");
         }},
        {"bytes outside the character set", [&] { return SetCursor(0, 3) || write("a\x01\xe9~"); }, ZTK_OK,
         [&](const State& s) { EXPECT_EQ(line(s, 3).substr(0, 4), "a??~"); }},
        {"cursor style 2", [&] { return CursorModeCtrl(2); }, ZTK_OK,
         [](const State& s) { EXPECT_EQ(s.cursorStyle, 2); }},
        {"cursor style 4", [&] { return CursorModeCtrl(4); }, ZTK_ERR_PARAM,
         [](const State& s) { EXPECT_EQ(s.cursorStyle, 2); }},
        {"clear", [&] { return DisplayClear(); }, ZTK_OK,
         [&](const State& s) {
             for (int r = 0; r < 4; ++r) EXPECT_EQ(line(s, r), std::string(20, ' '));
             EXPECT_EQ(std::make_pair(s.cursorColumn, s.cursorRow), std::make_pair(0, 0));
         }},
        {"boot screen", [&] { return StartupMsg(boot, 11); }, ZTK_OK,
         [&](const State& s) {
             EXPECT_EQ(s.bootLines.at(0).substr(0, 12), "Booting ... ");
             EXPECT_EQ(line(s, 0), s.bootLines.at(0));
         }},
        {"boot screen longer than the screen", [&] { return StartupMsg(tooLong, sizeof tooLong); },
         ZTK_ERR_PARAM, [&](const State& s) { EXPECT_EQ(s.bootLines.at(0).substr(0, 7), "Booting"); }},
        {"reset comes back with the boot screen", [&] { return DisplayClear() || Reset(); }, ZTK_OK,
         [&](const State& s) { EXPECT_EQ(line(s, 0).substr(0, 7), "Booting"); }},
        {"speed 9600", [&] { return SetSpeed(9600); }, ZTK_ERR_PARAM,
         [](const State& s) { EXPECT_EQ(s.baud, 115200u); }},
        {"speed 19200, and the link follows", [&] { return SetSpeed(19200) || write("!"); }, ZTK_OK,
         [&](const State& s) {
             EXPECT_EQ(s.baud, 19200u);
             EXPECT_EQ(line(s, 0).substr(0, 1), "!");
         }},
    };
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), r.rc);
        r.check(board.lcm());
    }
    LCM_INFO info;
    ASSERT_EQ(DeviceInfo(&info), ZTK_OK);
    EXPECT_EQ(info.udwBaudrate, 19200u);
}

TEST_F(LcmPlugin, CallsBeforeOpenAndNullPointers)
{
    unsigned char keys = 0xAA;
    EXPECT_EQ(write("x"), ZTK_ERR_NOTOPEN);
    EXPECT_EQ(KeysStatus(&keys), ZTK_ERR_NOTOPEN);
    EXPECT_EQ(keys, 0xAA);
    EXPECT_EQ(board.lcm().commands, 0u);
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    EXPECT_EQ(WriteString(nullptr), ZTK_ERR_PARAM);
    EXPECT_EQ(KeysStatus(nullptr), ZTK_ERR_PARAM);
    EXPECT_EQ(DeviceInfo(nullptr), ZTK_ERR_PARAM);
}

TEST_F(LcmPlugin, KeysStatusHasTheKeysHeldAndAShortPressOnce)
{
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    unsigned char keys = 0xFF;
    ASSERT_EQ(KeysStatus(&keys), ZTK_OK);
    EXPECT_EQ(keys, 0);
    board.pressLcmKey("enter", 5000);
    board.pressLcmKey("up", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(KeysStatus(&keys), ZTK_OK);
    EXPECT_EQ(keys, 0x02 | 0x01);  // up was let go, but pressed since the last read
    ASSERT_EQ(KeysStatus(&keys), ZTK_OK);
    EXPECT_EQ(keys, 0x02);
}

// A key tapped while the module works on the keypad read is reported
// ahead of the answer: the read takes the report as a key of its own, not
// as its answer, although the module read its keypad before the tap.
TEST_F(LcmPlugin, AKeyReportAheadOfTheAnswerIsKeptNotTakenForIt)
{
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    board.setLcmFaults({false, false, 150});
    std::thread tap([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        board.pressLcmKey("left", 1);
    });
    unsigned char keys = 0;
    const int rc = KeysStatus(&keys);
    tap.join();
    EXPECT_EQ(rc, ZTK_OK);
    EXPECT_EQ(keys, 0x08);
}

// A baud change sticks in the module; a new open finds it by probing.
TEST_F(LcmPlugin, ReopenAfterASpeedChangeFindsTheNewSpeed)
{
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    ASSERT_EQ(SetSpeed(19200), ZTK_OK);
    ASSERT_EQ(DeviceClose(), ZTK_OK);
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    LCM_INFO info;
    ASSERT_EQ(DeviceInfo(&info), ZTK_OK);
    EXPECT_EQ(info.udwBaudrate, 19200u);
    EXPECT_EQ(write("ok"), ZTK_OK);
    EXPECT_EQ(board.lcm().lines.at(0).substr(0, 2), "ok");
}

// A reset empties the board's /run, where the module's terminal is named;
// the process that serves it names it again, so the next open finds it.
TEST_F(LcmPlugin, TheModuleIsStillServedAfterABoardReset)
{
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    ASSERT_EQ(write("before"), ZTK_OK);
    board.reset();
    EXPECT_EQ(board.lcm().lines.at(0), std::string(20, ' '));
    ASSERT_EQ(DeviceClose(), ZTK_OK);
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    EXPECT_EQ(write("after"), ZTK_OK);
    EXPECT_EQ(board.lcm().lines.at(0).substr(0, 5), "after");
}

// Three tries of 250 ms each, then -1: a module that does not answer, or
// answers damaged or too late, never holds a call for long.
TEST_F(LcmPlugin, AModuleThatFailsToAnswerGivesMinusOneWithinTheBound)
{
    ASSERT_EQ(DeviceOpen(), ZTK_OK);
    struct Row {
        const char* what;
        ztksim::LcmFaults faults;
        uint64_t commands;  // the module took each try
    } const rows[] = {
        {"silent", {true, false, 0}, 3},
        {"damaged answers", {false, true, 0}, 3},
        // Later than all three tries: the module takes the next try only
        // after the first answer.
        {"answers too late", {false, false, 800}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        board.setLcmFaults(r.faults);
        const uint64_t before = board.lcm().commands;
        const auto [rc, seconds] = timed([&] { return DisplayClear(); });
        EXPECT_EQ(rc, ZTK_ERR_FAILURE);
        EXPECT_LT(seconds, 1.0);
        EXPECT_GE(board.lcm().commands - before, r.commands);
        board.setLcmFaults({});
        // The late module still answers the tries it has queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(r.faults.slowMs ? 2 * r.faults.slowMs : 0));
    }
    EXPECT_EQ(DisplayClear(), ZTK_OK);
    board.setLcmFaults({false, false, 100});
    EXPECT_EQ(DisplayClear(), ZTK_OK) << "an answer inside the bound is taken";
}

TEST_F(LcmPlugin, OpenOfASilentModuleFailsWithinTheBound)
{
    board.setLcmFaults({true, false, 0});
    const auto [rc, seconds] = timed([&] { return DeviceOpen(); });
    EXPECT_EQ(rc, ZTK_ERR_FAILURE);
    EXPECT_LT(seconds, 2.0);  // two speeds, three tries each
    board.setLcmPresent(false);
    board.setLcmFaults({});
    EXPECT_EQ(DeviceOpen(), ZTK_ERR_FAILURE);
    board.setLcmPresent(true);
    EXPECT_EQ(DeviceOpen(), ZTK_OK);
}

// Two processes write at the same time: every packet reaches the module
// whole (no byte belongs to no packet), each is answered to its sender, and
// every call of both succeeds.
TEST_F(LcmPlugin, TwoProcessesWritingNeverInterleave)
{
    ASSERT_EQ(DeviceOpen(), ZTK_OK);  // this process serves the module
    constexpr int kRounds = 40;
    const uint64_t before = board.lcm().commands;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int failures = DeviceOpen() != ZTK_OK;
            const char* text = c ? "BBBBBBBBBBBBBBBBBBBB" : "AAAAAAAAAAAAAAAAAAAA";
            for (int i = 0; i < kRounds; ++i)
                failures += SetCursor(0, static_cast<unsigned char>(c)) != ZTK_OK || write(text) != ZTK_OK;
            _exit(failures > 100 ? 100 : failures);
        }
    }
    for (pid_t child : children) {
        int status = -1;
        const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
        while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Clock::now() >= until) kill(child, SIGKILL), waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed calls in a writer";
    }
    const ztksim::LcmState s = board.lcm();
    EXPECT_EQ(s.damagedBytes, 0u);
    // Each writer: ping and version at open, then per round the cursor and
    // the text (a full line leaves the cursor where the module has it).
    EXPECT_EQ(s.commands - before, 2u * (2 + 2 * kRounds));
    EXPECT_EQ(s.lines.at(0), std::string(20, 'A'));
    EXPECT_EQ(s.lines.at(1), std::string(20, 'B'));
}

}  // namespace

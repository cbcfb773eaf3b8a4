// lcm_tool_test.cpp - ztk lcm on the simulated board: what each command
// does to the module, what it prints for people and for scripts, and that
// a refused setting touches nothing.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/tools_run.hpp"
#include "ztksim/board.hpp"

namespace {

using nlohmann::json;
using toolstest::runZtk;
using State = ztksim::LcmState;

TEST(ZtkLcm, CommandsDriveTheModule)
{
    ztksim::Board board = ztksim::SimBoard().build();
    struct Row {
        std::vector<std::string> args;
        int status;
        std::function<void(const State&)> check;
    };
    const Row rows[] = {
        {{"lcm", "write", "--clear", "Hello, panel"},
         0,
         [](const State& s) { EXPECT_EQ(s.lines.at(0).substr(0, 13), "Hello, panel "); }},
        {{"lcm", "write", "--row", "1", "--column", "18", "--no-wrap", "cut here"},
         0,
         [](const State& s) {
             EXPECT_EQ(s.lines.at(1).substr(18), "cu");
             EXPECT_EQ(s.lines.at(2), std::string(20, ' '));
         }},
        {{"lcm", "write", "--clear", "--row", "4", "x"},
         1,
         [](const State& s) {
             EXPECT_EQ(s.lines.at(0).substr(0, 5), "Hello") << "a refused position cleared";
         }},
        {{"lcm", "backlight", "30"}, 0, [](const State& s) { EXPECT_EQ(s.backlight, 30); }},
        {{"lcm", "backlight", "off"}, 0, [](const State& s) { EXPECT_EQ(s.backlight, 0); }},
        {{"lcm", "backlight", "on"}, 0, [](const State& s) { EXPECT_EQ(s.backlight, 100); }},
        {{"lcm", "backlight", "101"}, 2, [](const State& s) { EXPECT_EQ(s.backlight, 100); }},
        {{"lcm", "clear"}, 0, [](const State& s) { EXPECT_EQ(s.lines.at(0), std::string(20, ' ')); }},
    };
    for (const Row& r : rows) {
        const uint64_t before = board.lcm().commands;
        const ztktest::ProcessResult p = runZtk(board, r.args);
        EXPECT_EQ(p.status, r.status) << r.args.back() << ": " << p.err;
        const State s = board.lcm();
        r.check(s);
        if (r.status == 2) {
            EXPECT_EQ(s.commands, before) << "a refused setting reached the module";
        }
    }
}

TEST(ZtkLcm, ShowAndKeysForPeopleAndScripts)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.pressLcmKey("left", 20000);
    board.pressLcmKey("enter", 20000);
    const ztktest::ProcessResult text = runZtk(board, {"lcm", "show"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "LCD module 635, firmware 1.9, 115200 baud\nkeys held: enter left\n");
    const ztktest::ProcessResult doc = runZtk(board, {"lcm", "show", "-j"});
    ASSERT_EQ(doc.status, 0) << doc.err;
    EXPECT_EQ(
        json::parse(doc.out),
        json::parse(
            R"({"lcm": {"module": 635, "version": [1, 9], "baud": 115200, "keys": ["enter", "left"]}})"));
    const ztktest::ProcessResult keys = runZtk(board, {"lcm", "keys", "-j"});
    EXPECT_EQ(json::parse(keys.out), json::parse(R"({"keys": ["enter", "left"]})"));

    board.setLcmPresent(false);
    const ztktest::ProcessResult absent = runZtk(board, {"lcm", "keys"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "ztk: LCD module: Function Failure (-1)\n");
}

}  // namespace

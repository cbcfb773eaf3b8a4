// lcm_sim_test.cpp - the simulated LCD module through ztksim: its keys,
// faults and presence from the command line, the screen as show draws it,
// and the module in scenarios.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "ztksim/board.hpp"

namespace {

using json = nlohmann::ordered_json;
using ztktest::ProcessResult;

ProcessResult ztksim(std::vector<std::string> args)
{
    args.insert(args.begin(), ZTKSIM_TOOL);
    return ztktest::runProcess(args, {}, 30);
}

// A board whose module shows two lines of text and has a boot screen, set
// through a scenario.
std::string withScreen(const ztksim::Board& b)
{
    json j = json::parse(b.toJson());
    j["lcm"]["lines"] = {"Hello", "  world"};
    j["lcm"]["cursor"] = {{"column", 7}, {"row", 1}, {"style", 2}};
    j["lcm"]["backlight"] = 30;
    j["lcm"]["baud"] = 19200;
    j["lcm"]["boot"]["lines"] = {"Starting"};
    return j.dump();
}

TEST(ZtksimLcm, KeysFaultsAndPresenceReachTheModule)
{
    ztksim::Board b = ztksim::SimBoard().build();
    struct Row {
        std::vector<std::string> args;
        bool (*check)(const ztksim::Board&);
    } const rows[] = {
        {{"lcm", "key", "exit", "--hold", "5000"},
         [](const ztksim::Board& x) { return x.lcm().keysHeld == 0x04; }},
        {{"lcm", "fault", "slow", "300"}, [](const ztksim::Board& x) { return x.lcmFaults().slowMs == 300; }},
        {{"lcm", "fault", "bad-crc"},
         [](const ztksim::Board& x) { return x.lcmFaults().badCrc && x.lcmFaults().slowMs == 0; }},
        {{"lcm", "fault", "silent"}, [](const ztksim::Board& x) { return x.lcmFaults().silent; }},
        {{"lcm", "fault", "none"},
         [](const ztksim::Board& x) { return !x.lcmFaults().silent && !x.lcmFaults().badCrc; }},
        {{"lcm", "absent"}, [](const ztksim::Board& x) { return !x.lcm().present; }},
        {{"lcm", "present"}, [](const ztksim::Board& x) { return x.lcm().present; }},
    };
    for (const Row& r : rows) {
        const ProcessResult p = ztksim(r.args);
        EXPECT_EQ(p.status, 0) << r.args[1] << ": " << p.err;
        EXPECT_TRUE(r.check(b)) << r.args[1] << " " << r.args.back();
    }
}

TEST(ZtksimLcm, BadArgumentsChangeNothing)
{
    ztksim::Board b = ztksim::SimBoard().build();
    const std::string before = b.toJson();
    const std::vector<std::vector<std::string>> bad = {
        {"lcm", "key"},
        {"lcm", "key", "menu"},
        {"lcm", "key", "up", "--hold", "0"},
        {"lcm", "key", "up", "--hold"},
        {"lcm", "fault", "slow", "0"},
        {"lcm", "fault", "loud"},
        {"lcm", "frob"},
    };
    for (const auto& args : bad) {
        const ProcessResult p = ztksim(args);
        EXPECT_EQ(p.status, 2) << args.back();
        EXPECT_EQ(p.err.rfind("ztksim: ", 0), 0u) << p.err;
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
    }
    EXPECT_EQ(b.toJson(), before);
    EXPECT_EQ(b.lcm().keysHeld, 0);
}

TEST(ZtksimLcm, ShowDrawsTheScreenAndJsonCarriesIt)
{
    ztksim::Board b = ztksim::SimBoard().build();
    b.fromJson(withScreen(b));
    const ProcessResult text = ztksim({"show"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string box =
        "  +--------------------+\n"
        "  |Hello               |\n"
        "  |  world             |\n"
        "  |                    |\n"
        "  |                    |\n"
        "  +--------------------+\n";
    EXPECT_NE(text.out.find("LCD module\n  LCM635:h1.0,f1.9 at 19200 baud, backlight 30 %"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  cursor at column 7, row 1 (underscore)\n" + box), std::string::npos)
        << text.out;
    EXPECT_EQ(ztksim({"lcm"}).out.find(box) != std::string::npos, true);

    const ProcessResult js = ztksim({"show", "--json"});
    ASSERT_EQ(js.status, 0) << js.err;
    const json lcm = json::parse(js.out)["lcm"];
    EXPECT_EQ(lcm["lines"][1], "  world             ");
    EXPECT_EQ(lcm["cursor"]["column"], 7);
    EXPECT_EQ(lcm["backlight"], 30);
    EXPECT_EQ(lcm["boot"]["lines"][0], "Starting            ");
}

TEST(ZtksimLcm, ScenariosCarryTheModuleAndRefuseWhatItCannotBe)
{
    ztksim::Board b = ztksim::SimBoard().build();
    b.setLcmFaults({false, true, 20});
    const std::string shaped = withScreen(b);
    b.fromJson(shaped);
    ztksim::Board other = ztksim::SimBoard().build();
    other.fromJson(b.toJson());
    EXPECT_EQ(other.toJson(), b.toJson());
    EXPECT_EQ(other.lcm().baud, 19200u);
    EXPECT_TRUE(other.lcmFaults().badCrc);

    const std::string before = b.toJson();
    auto changed = [&](const char* pointer, const json& value) {
        json j = json::parse(shaped);
        j[json::json_pointer(pointer)] = value;
        return j.dump();
    };
    const std::string broken[] = {
        changed("/lcm/baud", 9600),
        changed("/lcm/lines", {"1", "2", "3", "4", "5"}),
        changed("/lcm/lines/0", std::string(21, 'x')),
        changed("/lcm/cursor/column", 20),
        changed("/lcm/backlight", 101),
        changed("/faults/lcm/slowMs", 20000),
    };
    for (const std::string& s : broken) {
        EXPECT_THROW(b.fromJson(s), std::invalid_argument) << s.substr(0, 80);
        EXPECT_EQ(b.toJson(), before);
    }
}

}  // namespace

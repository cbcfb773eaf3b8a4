// Several programs on one simulated board at once: four applications on
// the API each own a setting of the mainboard's bypass controller, two more
// the LED and the GPIO outputs, while eepcheck runs write two ranges of the
// board's EEPROM and bypasscheck runs the just-on disconnect register (both
// through ztksim run, so that they take the board's bus lock).  The
// applications keep writing until the utility runs are over, so every run
// overlaps with all of them.  Every process checks each of its own writes
// by reading it back; at the end the board must hold exactly the last value
// of each writer and nothing else may have changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "ztksim/board.hpp"

namespace {

constexpr int kEepromPerWriter = 24;
constexpr int kBypassRuns = 16;

struct Worker {
    const char* resource;
    int reg;  // mainboard controller register, or -1
};
constexpr Worker kWorkers[] = {{"systemoff", 0x10},  {"juston", 0x11}, {"runtime", 0x12},
                               {"disconnect", 0x14}, {"led", -1},      {"gpo", -1}};

std::uint8_t eepromValue(int offset)
{
    return static_cast<std::uint8_t>(offset * 37 + 11);
}

std::string hex(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

TEST(MultiProcess, ApplicationsAndUtilitiesShareOneBoardWithoutLosingAWrite)
{
    ztksim::Board board = ztksim::SimBoard().build();
    std::vector<std::uint8_t> eepromBefore;
    for (int off = 0; off < 256; ++off) eepromBefore.push_back(board.eeprom(0, off));

    std::vector<ztktest::ProcessResult> workers(std::size(kWorkers));
    std::vector<std::vector<ztktest::ProcessResult>> eepcheck(2);
    std::vector<ztktest::ProcessResult> bypass;
    const std::string& state = board.path();
    const std::string stop = state.substr(0, state.rfind('/')) + "/stop";
    std::vector<std::thread> applications, utilities;
    for (std::size_t w = 0; w < std::size(kWorkers); ++w)
        applications.emplace_back([&, w] {
            workers[w] = ztktest::runProcess({ZTK_STRESS_WORKER, kWorkers[w].resource, stop});
        });
    for (int e = 0; e < 2; ++e)
        utilities.emplace_back([&, e] {
            for (int off = e * kEepromPerWriter; off < (e + 1) * kEepromPerWriter; ++off)
                eepcheck[e].push_back(
                    ztktest::runProcess({ztktest::binPath("ztksim"), "run", "--", "eepcheck", "-w", "0",
                                         std::to_string(off), hex(eepromValue(off))}));
        });
    utilities.emplace_back([&] {
        for (int i = 0; i < kBypassRuns; ++i)
            bypass.push_back(ztktest::runProcess({ztktest::binPath("ztksim"), "run", "--", "bypasscheck",
                                                  "-w", "0", "0x13", std::to_string(i % 4)}));
    });
    for (std::thread& t : utilities) t.join();
    std::fclose(std::fopen(stop.c_str(), "w"));
    for (std::thread& t : applications) t.join();

    // The number of values each application wrote, from its last line.
    std::vector<int> steps(std::size(kWorkers), 0);
    for (std::size_t w = 0; w < std::size(kWorkers); ++w) {
        EXPECT_EQ(workers[w].status, 0) << kWorkers[w].resource << ": " << workers[w].err;
        ASSERT_EQ(std::sscanf(workers[w].out.c_str(), "steps %d", &steps[w]), 1) << workers[w].out;
        EXPECT_GT(steps[w], 0) << kWorkers[w].resource;
        RecordProperty(std::string("steps_") + kWorkers[w].resource, steps[w]);
    }
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < kEepromPerWriter; ++i) {
            const int off = e * kEepromPerWriter + i;
            EXPECT_EQ(eepcheck[e][i].status, 0) << eepcheck[e][i].err;
            EXPECT_NE(eepcheck[e][i].out.find("0x" + hex(eepromValue(off)) + " \n"), std::string::npos)
                << "offset " << off << ":\n"
                << eepcheck[e][i].out;
        }
    for (const ztktest::ProcessResult& b : bypass) {
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.out.find(" ret  =>"), std::string::npos) << b.out;
    }

    for (std::size_t w = 0; w < std::size(kWorkers); ++w) {
        if (kWorkers[w].reg < 0) continue;
        EXPECT_EQ(board.registerValue(0, kWorkers[w].reg), (steps[w] - 1) % 4) << kWorkers[w].resource;
    }
    EXPECT_EQ(board.led(), (steps[4] - 1) % 3);
    EXPECT_EQ(board.gpo(), static_cast<std::uint32_t>((steps[5] - 1) % 4));
    EXPECT_EQ(board.registerValue(0, 0x13), (kBypassRuns - 1) % 4);
    for (int off = 0; off < 256; ++off) {
        const std::uint8_t expected = off < 2 * kEepromPerWriter ? eepromValue(off) : eepromBefore[off];
        EXPECT_EQ(board.eeprom(0, off), expected) << "EEPROM offset " << off;
    }
}

}  // namespace

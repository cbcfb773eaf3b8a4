// The LAN-bypass plug-in used by several processes on one board at once.
// The slot multiplexer is one device for all of them: without a lock that
// every process sees, one process switches the multiplexer between another
// process's switch and its transfers, and the other process's writes and
// reads land on the wrong card while every call reports success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lbp_plugin.hpp"
#include "ztksim/board.hpp"

namespace {

constexpr unsigned short kMaxSlots = 8;

// Sets and reads back the run-time bypass of one slot's card `rounds`
// times; returns how many read-backs differed from what was just set.
int hammerSlot(const lbptest::Plugin& lbp, unsigned char slot, int rounds)
{
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
        const unsigned char pairs = static_cast<unsigned char>((i + slot) % 4);
        PAIRS_STATUS status{};
        if (lbp.SetAllPairs(slot, pairs, kMaxSlots) != 0 ||
            lbp.GetPairsStatus(slot, &status, kMaxSlots) != 0 || status.ubRuntime_PairsBypass != pairs)
            ++wrong;
    }
    return wrong;
}

TEST(LbpProcesses, ProcessesOnDifferentSlotsNeverReachEachOthersCards)
{
    ztksim::Board board = ztksim::SimBoard().card(1).card(2).card(3).build();
    // Opened before the fork, as an application that forks workers would:
    // every child must still compete for the lock rather than share it.
    lbptest::Plugin lbp;
    ASSERT_EQ(0, lbp.SetAllPairs(1, 0, kMaxSlots));

    constexpr int kRounds = 1500;
    std::vector<pid_t> children;
    for (unsigned char slot = 1; slot <= 3; ++slot) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(hammerSlot(lbp, slot, kRounds) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(children[i], waitpid(children[i], &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status)) << "slot " << i + 1 << " read back values of another card";
    }
    // The last value each child set is on its own card.
    for (unsigned char slot = 1; slot <= 3; ++slot)
        EXPECT_EQ((kRounds - 1 + slot) % 4, board.registerValue(slot, 0x12)) << "slot " << int(slot);

    // On the simulated board the board-wide lock lives in the board's own
    // /run/ztk, not the machine's.
    struct stat st;
    EXPECT_EQ(0, stat((board.runFolder() + "/ztk/vxa2260lbp.lock").c_str(), &st));
}

}  // namespace

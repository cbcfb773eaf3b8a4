// lbp_plugin_test.cpp - the LAN-bypass plug-in against the simulated bypass
// controllers: results, record fields and the exact transfers each operation
// puts on the bus (multiplexer switches, probe, reads, writes, retries).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/simlog.hpp"
#include "lbp/lbp_plugin.hpp"
#include "ztksim/board.hpp"

namespace {

using Bus = std::vector<std::string>;
using ztksim::BusOp;

// Handed to every slot operation as its last argument. Slot 0 is the mainboard and 1 to 8 are
// expansion slots, so the highest valid slot equals this number.
constexpr unsigned short kMaxSlots = 8;  // the board row's slot count
constexpr unsigned char kCard = 3;       // expansion slot with a controller
constexpr unsigned char kEmpty = 5;      // expansion slot without one

// A register or value in traces.
std::string hex2(int v)
{
    // Masking to one byte keeps the text at two digits whatever int is passed, so the buffer
    // cannot be too short.
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

using ztktest::hex;
using ztktest::transferText;

// The mainboard's controller has its own address, 0x6e. All cards answer at 0x60, so only the slot
// suffix from on() tells their transfers apart.
std::string at(int slot)
{
    return slot == 0 ? "0x6e@" : "0x60@";
}
std::string on(int slot)
{
    // Mainboard transfers carry no slot suffix, since no multiplexer channel is involved in them.
    return slot == 0 ? "" : " @" + std::to_string(slot);
}
std::string sw(int slot)
{
    return "switch 0xe6->" + std::to_string(slot);
}
// Registers are read with word transfers and written with byte transfers, which the expected text
// has to reflect. rd(3, 0x12) gives "read-word 0x60@0x12 @3".
std::string rd(int slot, int reg)
{
    return "read-word " + at(slot) + hex(reg) + on(slot);
}
std::string wr(int slot, int reg, int v)
{
    // The value stands between the register and the slot suffix; the text must match the log
    // exactly, because whole entries are compared as strings.
    return "write-byte " + at(slot) + hex(reg) + "=" + hex(v) + on(slot);
}
std::string fail(const std::string& t)
{
    // The failure mark goes at the very end, after the slot suffix, so this wraps the finished
    // text of a transfer.
    return t + " -> fail";
}

// Joins expected sequences in order. The left side is taken by value, so a stored sequence can be
// extended without being changed itself.
Bus operator+(Bus a, const Bus& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What every slot operation starts with once the slot limit is passed: the
// presence probe of register 0x01, then the path selected once more.
Bus opening(int slot)
{
    // Three entries for a card but one for the mainboard, which has no path to select. The test of
    // the slot limit cuts exactly three entries off the log for comparison.
    return slot == 0 ? Bus{rd(0, 0x01)} : Bus{sw(slot), rd(slot, 0x01), sw(slot)};
}
template <typename... More>
Bus opened(int slot, More... more)
{
    // The fold below appends the arguments from left to right, so they must be given in the order
    // in which they are expected on the bus.
    Bus b = opening(slot);
    (b.push_back(more), ...);
    return b;
}
// Probe of a slot where nothing answers: three attempts, then -1.
Bus emptyProbe(int slot)
{
    // The switch itself succeeds, since the multiplexer does not depend on a card being there.
    // After a failed probe the path is not selected a second time.
    return {sw(slot), fail(rd(slot, 1)), fail(rd(slot, 1)), fail(rd(slot, 1))};
}

class LbpPlugin : public ::testing::Test {
  protected:
    // Mainboard controller and cards in slots 3 and 8; slot 5 stays empty.
    ztksim::Board board = ztksim::SimBoard().card(kCard).card(8).build();
    // Its constructor throws when an export is missing, so no test body runs with a null entry
    // point.
    lbptest::Plugin lbp;

    // Leaves out anything logged while the fixture was being set up, because the tests compare
    // complete logs.
    void SetUp() override { board.clearTransfers(); }

    // Looks at the log without emptying it, for tests that compare once at the end.
    Bus bus() const
    {
        return ztktest::transfers(board);
    }
    // Returns the log and empties it, so that several operations in one test can each be compared
    // from a clean start. Forgetting it after an operation makes the next comparison see both.
    Bus takeBus()
    {
        Bus b = bus();
        board.clearTransfers();
        return b;
    }

    LBPDEV_INFO info(unsigned char slot, int expectRc = 0)
    {
        LBPDEV_INFO d;
        // Every byte starts as 0xEE, so a field the plug-in did not store reads 0xEE, or 0xEEEE if
        // it is 16 bits wide. The record is returned on failure too, so that partial results can
        // be examined.
        std::memset(&d, 0xEE, sizeof d);
        EXPECT_EQ(expectRc, lbp.DeviceInfo(slot, &d, kMaxSlots));
        return d;
    }
};

// Every slot operation with arguments that are in range.
struct SlotOp {
    const char* name;
    // Takes nothing but the slot; the other arguments are fixed inside each lambda, so one loop
    // can drive operations of different signatures.
    std::function<int(const lbptest::Plugin&, unsigned char slot)> call;
};

// The tests of the slot limit, the empty slot, the mainboard and the multiplexer failure all run
// over this list, so an operation added here is covered by the four of them.
std::vector<SlotOp> slotOps()
{
    using P = const lbptest::Plugin&;
    // The arguments are in range so that the slot alone decides the early outcome. An operation
    // may still fail later for reasons of its own, as TimerTick does in a state that cannot be
    // ticked.
    return {
        {"DeviceInfo",
         [](P l, unsigned char s) {
             LBPDEV_INFO d{};
             return l.DeviceInfo(s, &d, kMaxSlots);
         }},
        {"FactoryReset", [](P l, unsigned char s) { return l.FactoryReset(s, kMaxSlots); }},
        {"SaveConfig", [](P l, unsigned char s) { return l.SaveConfig(s, kMaxSlots); }},
        {"GetPairsStatus",
         [](P l, unsigned char s) {
             PAIRS_STATUS p{};
             return l.GetPairsStatus(s, &p, kMaxSlots);
         }},
        {"SetPairBypass", [](P l, unsigned char s) { return l.SetPairBypass(s, 1, 1, kMaxSlots); }},
        {"SetAllPairs", [](P l, unsigned char s) { return l.SetAllPairs(s, 3, kMaxSlots); }},
        {"SetJustOnPairs", [](P l, unsigned char s) { return l.SetJustOnPairs(s, 3, kMaxSlots); }},
        {"SetSystemOffPairs", [](P l, unsigned char s) { return l.SetSystemOffPairs(s, 3, kMaxSlots); }},
        {"SetPortDisconnect", [](P l, unsigned char s) { return l.SetPortDisconnect(s, 1, 1, kMaxSlots); }},
        {"SetAllPortsDisconnect",
         [](P l, unsigned char s) { return l.SetAllPortsDisconnect(s, 3, kMaxSlots); }},
        {"TimerConfig",
         [](P l, unsigned char s) {
             // The record holds timer number, seconds, action and effect mask: timer 1, 30 s,
             // action 1 (bypass), pair 1.
             return l.TimerConfig(s, {1, 30, 1, 0x01}, kMaxSlots);
         }},
        {"TimerStart", [](P l, unsigned char s) { return l.TimerStart(s, 1, kMaxSlots); }},
        {"TimerStop", [](P l, unsigned char s) { return l.TimerStop(s, 1, kMaxSlots); }},
        {"TimerTick", [](P l, unsigned char s) { return l.TimerTick(s, 1, kMaxSlots); }},
        {"TimerStatus",
         [](P l, unsigned char s) {
             unsigned char st = 0;
             return l.TimerStatus(s, 1, &st, kMaxSlots);
         }},
    };
}

// --- slot path and presence probe ----------------------------------------

TEST_F(LbpPlugin, PathSwitchesTheMultiplexerOnlyForExpansionSlots)
{
    unsigned char addr = 0;
    EXPECT_EQ(0, lbp.GetPathAddr(0, &addr));
    EXPECT_EQ(0x6E, addr);
    // Slot 0 yields its address without putting anything on the bus.
    EXPECT_EQ(Bus{}, takeBus());

    EXPECT_EQ(0, lbp.GetPathAddr(kCard, &addr));
    EXPECT_EQ(0x60, addr);
    EXPECT_EQ(Bus{sw(kCard)}, takeBus());

    board.failSwitch(kCard, -9);
    // Reset first, so that the 0x60 below can only come from this call: the address is stored even
    // though the switch fails.
    addr = 0;
    EXPECT_EQ(-9, lbp.GetPathAddr(kCard, &addr));
    EXPECT_EQ(0x60, addr);
    // A failed switch appears once; the three attempts apply to register transfers and not to the
    // multiplexer.
    EXPECT_EQ(Bus{fail(sw(kCard))}, takeBus());
}

TEST_F(LbpPlugin, ProbeFindsAnyControllerThatAnswersRegister1)
{
    EXPECT_EQ(0, lbp.CheckSlotExist(0));
    EXPECT_EQ(Bus{rd(0, 1)}, takeBus());

    // Present even though register 0x01 lacks its valid flag.
    board.setRegister(kCard, 0x01, 0x00, false);
    EXPECT_EQ(0, lbp.CheckSlotExist(kCard));
    // The probe on its own selects the path once. The second switch seen in opening() belongs to
    // the operation that follows a probe.
    EXPECT_EQ((Bus{sw(kCard), rd(kCard, 1)}), takeBus());

    EXPECT_EQ(-1, lbp.CheckSlotExist(kEmpty));
    // The result is -1 only after all three reads have gone unanswered.
    EXPECT_EQ(emptyProbe(kEmpty), takeBus());

    board.failSwitch(kCard, -9);
    EXPECT_EQ(-9, lbp.CheckSlotExist(kCard));
    EXPECT_EQ(Bus{fail(sw(kCard))}, takeBus());
}

TEST_F(LbpPlugin, TransferIsTriedAtMostThreeTimes)
{
    // 1 and 2 failures are survived, 3 uses up the attempts exactly, and 5 shows that there is no
    // fourth attempt.
    for (int failures : {1, 2, 3, 5}) {
        SCOPED_TRACE("failures " + std::to_string(failures));
        // With 2 failures the log holds two failed entries and then a good one; with 5 it holds
        // three failed entries and no good one.
        const int tries = failures < 3 ? failures : 3;
        const int rc = failures < 3 ? 0 : -1;

        // A write: the factory-reset command.
        board.failTransfers(kCard, 0x60, failures, -1, 0x0A);
        // The fault is bound to register 0x0A, so the probe of register 0x01 still passes and the
        // attempts counted are those of the command alone.
        EXPECT_EQ(rc, lbp.FactoryReset(kCard, kMaxSlots));
        Bus want = opening(kCard) + Bus(tries, fail(wr(kCard, 0x0A, 1)));
        if (rc == 0) want.push_back(wr(kCard, 0x0A, 1));
        EXPECT_EQ(want, takeBus());
        // With 5 failures requested and 3 used up, two would still be pending and would spoil the
        // next step.
        board.clearFaults();

        // A read: the last register of the device information.
        board.failTransfers(kCard, 0x60, failures, -1, 0x09);
        info(kCard, rc);
        want = opening(kCard);
        // Registers 1 to 8 are read before the failing one and must each appear exactly once: the
        // retry repeats a transfer, not the whole sequence.
        for (int reg = 1; reg <= 8; ++reg) want.push_back(rd(kCard, reg));
        want = want + Bus(tries, fail(rd(kCard, 0x09)));
        if (rc == 0) want.push_back(rd(kCard, 0x09));
        EXPECT_EQ(want, takeBus());
        board.clearFaults();
    }
}

// --- entry sequence ---------------------------------------------------------

TEST_F(LbpPlugin, SlotAboveMaxslotsIsRefusedBeforeAnyTransfer)
{
    for (const SlotOp& op : slotOps()) {
        SCOPED_TRACE(op.name);
        // Slot 9 with a limit of 8 gives -5, and the empty log shows that not even the multiplexer
        // was moved.
        EXPECT_EQ(-5, op.call(lbp, kMaxSlots + 1));
        EXPECT_EQ(Bus{}, takeBus());
        // The last slot is accepted and probed.
        op.call(lbp, kMaxSlots);
        const Bus b = takeBus();
        // This must be an ASSERT: with fewer than three entries the iterator range in the next
        // line would run past the end.
        ASSERT_GE(b.size(), 3u);
        // Slot 8 has a card in this fixture, so the probe passes and the full opening appears.
        // What the operation returns or does afterwards is not judged here.
        EXPECT_EQ(opening(kMaxSlots), Bus(b.begin(), b.begin() + 3));
    }
    // The limit is the slot count handed in, not a constant of the plug-in.
    LBPDEV_INFO d{};
    EXPECT_EQ(-5, lbp.DeviceInfo(kCard, &d, 2));
    // A limit of 0 leaves only the mainboard, so even slot 1 is refused.
    EXPECT_EQ(-5, lbp.DeviceInfo(1, &d, 0));
    EXPECT_EQ(Bus{}, takeBus());
}

TEST_F(LbpPlugin, EmptySlotFailsEveryOperationAfterThreeProbeReads)
{
    for (const SlotOp& op : slotOps()) {
        SCOPED_TRACE(op.name);
        // A slot within the limit but without a controller gives -1, which keeps it apart from the
        // -5 for a slot the board does not have.
        EXPECT_EQ(-1, op.call(lbp, kEmpty));
        EXPECT_EQ(emptyProbe(kEmpty), takeBus());
    }
}

TEST_F(LbpPlugin, MainboardIsNeverReachedThroughTheMultiplexer)
{
    for (const SlotOp& op : slotOps()) {
        SCOPED_TRACE(op.name);
        // The result is ignored, since only the route to the mainboard matters here.
        op.call(lbp, 0);
        const Bus b = takeBus();
        // Checked with ASSERT because front() on an empty log would be undefined.
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(rd(0, 1), b.front());
        for (const std::string& t : b) EXPECT_EQ(std::string::npos, t.find("switch")) << t;
    }
}

TEST_F(LbpPlugin, MultiplexerFailureIsReturnedUnchanged)
{
    // Set once for the whole list; the fault stays in force for every operation in the loop.
    board.failSwitch(kCard, -9);
    for (const SlotOp& op : slotOps()) {
        SCOPED_TRACE(op.name);
        // The simulator's -9 arrives as it is, and the log shows that neither a probe nor a second
        // switch follows it.
        EXPECT_EQ(-9, op.call(lbp, kCard));
        EXPECT_EQ(Bus{fail(sw(kCard))}, takeBus());
    }
}

TEST_F(LbpPlugin, ArgumentsOutOfRangeAreRefusedBeforeTheProbe)
{
    using P = const lbptest::Plugin&;
    // The rows sit just outside each range: pairs are 1 and 2, masks 0 to 3, ports 1 to 3. Timers
    // 1 to 3 can be stopped and queried, but only 1 and 2 can be started or ticked, hence the 3 in
    // one group and the 4 in the other.
    const std::vector<SlotOp> bad = {
        {"SetPairBypass pair 0", [](P l, unsigned char s) { return l.SetPairBypass(s, 0, 1, kMaxSlots); }},
        {"SetPairBypass pair 3", [](P l, unsigned char s) { return l.SetPairBypass(s, 3, 1, kMaxSlots); }},
        {"SetAllPairs 4", [](P l, unsigned char s) { return l.SetAllPairs(s, 4, kMaxSlots); }},
        {"SetJustOnPairs 4", [](P l, unsigned char s) { return l.SetJustOnPairs(s, 4, kMaxSlots); }},
        {"SetSystemOffPairs 4", [](P l, unsigned char s) { return l.SetSystemOffPairs(s, 4, kMaxSlots); }},
        {"SetPortDisconnect port 0",
         [](P l, unsigned char s) { return l.SetPortDisconnect(s, 0, 1, kMaxSlots); }},
        {"SetPortDisconnect port 4",
         [](P l, unsigned char s) { return l.SetPortDisconnect(s, 4, 1, kMaxSlots); }},
        {"SetAllPortsDisconnect 4",
         [](P l, unsigned char s) { return l.SetAllPortsDisconnect(s, 4, kMaxSlots); }},
        {"TimerStart 0", [](P l, unsigned char s) { return l.TimerStart(s, 0, kMaxSlots); }},
        {"TimerStart 3", [](P l, unsigned char s) { return l.TimerStart(s, 3, kMaxSlots); }},
        {"TimerStop 0", [](P l, unsigned char s) { return l.TimerStop(s, 0, kMaxSlots); }},
        {"TimerStop 4", [](P l, unsigned char s) { return l.TimerStop(s, 4, kMaxSlots); }},
        {"TimerTick 0", [](P l, unsigned char s) { return l.TimerTick(s, 0, kMaxSlots); }},
        {"TimerTick 3", [](P l, unsigned char s) { return l.TimerTick(s, 3, kMaxSlots); }},
        {"TimerStatus 0",
         [](P l, unsigned char s) {
             unsigned char st = 0;
             return l.TimerStatus(s, 0, &st, kMaxSlots);
         }},
        {"TimerStatus 4",
         [](P l, unsigned char s) {
             unsigned char st = 0;
             return l.TimerStatus(s, 4, &st, kMaxSlots);
         }},
    };
    for (const SlotOp& op : bad) {
        SCOPED_TRACE(op.name);
        // The empty slot would give -1 if the probe ran first. Getting -4 from both slots shows
        // that the argument is judged before presence.
        for (unsigned char slot : {kCard, kEmpty}) {
            EXPECT_EQ(-4, op.call(lbp, slot)) << "slot " << int(slot);
            EXPECT_EQ(Bus{}, takeBus());
        }
        EXPECT_EQ(-5, op.call(lbp, kMaxSlots + 1));  // the slot limit still comes first
    }
}

TEST_F(LbpPlugin, TimerConfigJudgesItsRecordOnlyAfterTheProbe)
{
    // In turn an action of 0, a timer number below the range and one above it; everything else in
    // each record is acceptable.
    const LBP_TIMERCFG bad[] = {{1, 30, 0, 0x01}, {0, 30, 1, 0x01}, {4, 30, 1, 0x01}};
    for (const LBP_TIMERCFG& cfg : bad) {
        SCOPED_TRACE("timer " + std::to_string(cfg.ubTimerNo) + " action " + std::to_string(cfg.ubAction));
        // For an empty slot the missing controller wins over the bad record, the reverse of the
        // order for plain arguments.
        EXPECT_EQ(-1, lbp.TimerConfig(kEmpty, cfg, kMaxSlots));
        EXPECT_EQ(emptyProbe(kEmpty), takeBus());
        EXPECT_EQ(-4, lbp.TimerConfig(kCard, cfg, kMaxSlots));
        // Only the probe is seen: the record is turned down before the path is selected again.
        EXPECT_EQ((Bus{sw(kCard), rd(kCard, 1)}), takeBus());
        EXPECT_EQ(-5, lbp.TimerConfig(kMaxSlots + 1, cfg, kMaxSlots));
    }
}

// --- discovery ----------------------------------------------------------------

TEST_F(LbpPlugin, QueryDevicesProbesSlotZeroToMaxslots)
{
    // Slot 8 answers register 0x01 without the valid flag: still present.
    board.setRegister(8, 0x01, 0x00, false);
    // Starting from all ones shows that the mask is overwritten and not merely added to.
    unsigned short mask = 0xFFFF;
    EXPECT_EQ(0, lbp.QueryDevices(&mask, kMaxSlots));
    // Slots 0, 3 and 8: 0x001 + 0x008 + 0x100 = 0x109.
    EXPECT_EQ(0x0109, mask);

    // Discovery needs nothing beyond the probe, so an occupied slot costs one switch and one read,
    // and an empty one a switch and three reads.
    Bus want{rd(0, 1)};
    for (int slot = 1; slot <= kMaxSlots; ++slot)
        want = want + (slot == kCard || slot == 8 ? Bus{sw(slot), rd(slot, 1)} : emptyProbe(slot));
    EXPECT_EQ(want, bus());
}

TEST_F(LbpPlugin, QueryDevicesWithoutControllersGivesAnEmptyMask)
{
    for (int slot : {0, int(kCard), 8}) board.removeController(slot);
    unsigned short mask = 0xFFFF;
    // Finding no controller at all is a successful scan, reported through the mask and not through
    // the result.
    EXPECT_EQ(0, lbp.QueryDevices(&mask, kMaxSlots));
    EXPECT_EQ(0, mask);
}

TEST_F(LbpPlugin, QueryDevicesKeepsTheSlotsFoundBeforeAMultiplexerFailure)
{
    board.setController(1, {});
    board.setController(2, {});
    // Slots 0 to 2 answer before this point, so bits 0 to 2 are set: 0x0007. The scan ends here,
    // and the card in slot 8 stays unreported.
    board.failSwitch(3, -9);
    unsigned short mask = 0;
    EXPECT_EQ(-9, lbp.QueryDevices(&mask, kMaxSlots));
    EXPECT_EQ(0x0007, mask);
    EXPECT_EQ((Bus{rd(0, 1), sw(1), rd(1, 1), sw(2), rd(2, 1), fail(sw(3))}), bus());
}

// --- device information -------------------------------------------------------

TEST_F(LbpPlugin, DeviceInfoReadsNineRegistersIntoTheRecord)
{
    // The values differ from one another, so two fields filled from each other's register would be
    // noticed.
    ztksim::BypassController c;
    c.version[0] = 2;
    c.version[1] = 0;
    c.modules = 0x92;  // stored whole, not masked
    c.systemOffPairs = 0x01;
    c.justOnPairs = 0x02;
    c.runtimePairs = 0x03;
    c.timer1Max = 30;
    c.timer2Max = 200;
    c.timer3Max = 51;
    board.setController(kCard, c);

    const LBPDEV_INFO d = info(kCard);
    EXPECT_EQ(kCard, d.ubSlotIndex);
    EXPECT_EQ(1, d.ubType);
    EXPECT_EQ(2, d.ubVersion[0]);
    EXPECT_EQ(0, d.ubVersion[1]);
    EXPECT_EQ(0x92, d.ubModules);
    EXPECT_EQ(0x01, d.ubSystemOff_Pairs);
    EXPECT_EQ(0x02, d.ubJustOn_Pairs);
    EXPECT_EQ(0x03, d.ubRuntime_Pairs);
    EXPECT_EQ(30, d.uwTimer1_MaxSec);
    EXPECT_EQ(200, d.uwTimer2_MaxSec);
    // Register 0x09 counts units of 5 s: 51 * 5 = 255. The other two limits are taken over
    // unscaled.
    EXPECT_EQ(255, d.uwTimer3_MaxSec);

    Bus want = opening(kCard);
    // Register 0x01 shows up twice in the log, first as the presence probe and then as the major
    // version; the probe's value is not reused.
    for (int reg = 1; reg <= 9; ++reg) want.push_back(rd(kCard, reg));
    EXPECT_EQ(want, bus());
}

TEST_F(LbpPlugin, DeviceInfoTypeFollowsTheVersion)
{
    struct Row {
        unsigned char major, minor, type;
    };
    // 1.8 is type 2, 1.6 and 2.0 are type 1, and other versions give 0. The row 8.1 would come out
    // as type 2 if major and minor were swapped.
    for (const Row& r :
         {Row{1, 8, 2}, Row{1, 6, 1}, Row{2, 0, 1}, Row{2, 1, 0}, Row{8, 1, 0}, Row{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(r.major) + "." + std::to_string(r.minor));
        board.setRegister(kCard, 0x01, r.major);
        board.setRegister(kCard, 0x02, r.minor);
        EXPECT_EQ(r.type, info(kCard).ubType);
    }
}

TEST_F(LbpPlugin, DeviceInfoScalesTimer3AndReadsRegistersWithoutValidFlagAsZero)
{
    struct Row {
        unsigned char reg9;
        bool valid;
        unsigned short maxSec;
    };
    // 255 * 5 = 1275 no longer fits a byte, so the product must be formed and stored in a wider
    // type. The last row has a usable 51 but no valid flag and therefore counts as 0.
    for (const Row& r : {Row{51, true, 255}, Row{255, true, 1275}, Row{1, true, 5}, Row{51, false, 0}}) {
        SCOPED_TRACE(std::to_string(r.reg9) + (r.valid ? " valid" : " invalid"));
        board.setRegister(kCard, 0x09, r.reg9, r.valid);
        EXPECT_EQ(r.maxSec, info(kCard).uwTimer3_MaxSec);
    }

    // The version feeds the type only through what was read as valid.
    board.setRegister(kCard, 0x01, 1, false);
    board.setRegister(kCard, 0x03, 7, false);
    board.setRegister(kCard, 0x07, 30, false);
    const LBPDEV_INFO d = info(kCard);
    EXPECT_EQ(0, d.ubVersion[0]);
    EXPECT_EQ(8, d.ubVersion[1]);
    // With the major version read as 0, the version is 0.8 and no longer 1.8, so the type falls
    // from 2 to 0.
    EXPECT_EQ(0, d.ubType);
    EXPECT_EQ(0, d.ubModules);
    EXPECT_EQ(0, d.uwTimer1_MaxSec);
    // A register without its flag affects its own field only; the neighbouring limit is read as
    // usual.
    EXPECT_EQ(255, d.uwTimer2_MaxSec);
}

TEST_F(LbpPlugin, DeviceInfoFailingAtRegister4KeepsTheFieldsReadBefore)
{
    // The fault never runs out, so all three attempts at register 0x04 fail while the other
    // registers keep answering.
    board.failTransfers(kCard, 0x60, -1, -1, 0x04);
    const LBPDEV_INFO d = info(kCard, -1);
    EXPECT_EQ(kCard, d.ubSlotIndex);
    EXPECT_EQ(1, d.ubVersion[0]);
    EXPECT_EQ(8, d.ubVersion[1]);
    // The type is already present although the record is incomplete: it is derived from registers
    // 0x01 and 0x02, both read before the failure.
    EXPECT_EQ(2, d.ubType);
    EXPECT_EQ(1, d.ubModules);
    // Untouched from here on.
    EXPECT_EQ(0xEE, d.ubSystemOff_Pairs);
    EXPECT_EQ(0xEE, d.ubJustOn_Pairs);
    EXPECT_EQ(0xEE, d.ubRuntime_Pairs);
    EXPECT_EQ(0xEEEE, d.uwTimer1_MaxSec);
    EXPECT_EQ(0xEEEE, d.uwTimer2_MaxSec);
    EXPECT_EQ(0xEEEE, d.uwTimer3_MaxSec);
    const std::string r4 = fail(rd(kCard, 4));
    // Nothing follows the third failed attempt: registers 0x05 to 0x09 are not tried.
    EXPECT_EQ(opened(kCard, rd(kCard, 1), rd(kCard, 2), rd(kCard, 3), r4, r4, r4), takeBus());

    // An empty slot fails at the probe, before the slot index is stored.
    EXPECT_EQ(0xEE, info(kEmpty, -1).ubSlotIndex);
}

// --- commands and pair settings -----------------------------------------------

TEST_F(LbpPlugin, FactoryResetAndSaveConfigWriteTheirCommand)
{
    // The cast gives both list elements the same type; a plain 0 would be an int beside an
    // unsigned char, and the list's type could not be deduced.
    for (unsigned char slot : {(unsigned char)0, kCard}) {
        EXPECT_EQ(0, lbp.FactoryReset(slot, kMaxSlots));
        // The two commands differ only in their register, 0x0A for the reset and 0x0B for saving;
        // each is triggered by writing 1.
        EXPECT_EQ(opened(slot, wr(slot, 0x0A, 0x01)), takeBus());
        EXPECT_EQ(0, lbp.SaveConfig(slot, kMaxSlots));
        EXPECT_EQ(opened(slot, wr(slot, 0x0B, 0x01)), takeBus());
    }
}

TEST_F(LbpPlugin, PairsStatusKeepsTwoBitsOfEachValidRegister)
{
    // Bits above the two pairs are set on purpose here and in register 0x14: 0xFF & 3 = 3 and 0x06
    // & 3 = 2. Register 0x13 holds 3 but lacks its flag, so it must be shown as 0.
    board.setRegister(kCard, 0x10, 0xFF);
    board.setRegister(kCard, 0x11, 0x02);
    board.setRegister(kCard, 0x12, 0x01);
    board.setRegister(kCard, 0x13, 0x03, false);
    board.setRegister(kCard, 0x14, 0x06);
    PAIRS_STATUS p;
    std::memset(&p, 0xEE, sizeof p);
    EXPECT_EQ(0, lbp.GetPairsStatus(kCard, &p, kMaxSlots));
    EXPECT_EQ(kCard, p.ubSlotIndex);
    EXPECT_EQ(0x03, p.ubSystemOff_PairsBypass);
    EXPECT_EQ(0x02, p.ubJustOn_PairsBypass);
    EXPECT_EQ(0x01, p.ubRuntime_PairsBypass);
    EXPECT_EQ(0x00, p.ubJustOn_PortsDisconnect);
    EXPECT_EQ(0x02, p.ubRuntime_PortsDisconnect);
    EXPECT_EQ(
        opened(kCard, rd(kCard, 0x10), rd(kCard, 0x11), rd(kCard, 0x12), rd(kCard, 0x13), rd(kCard, 0x14)),
        bus());
}

TEST_F(LbpPlugin, SetPairBypassChangesOnlyItsPairsBit)
{
    struct Row {
        unsigned char old;
        bool oldValid;  // the setting is merged whether or not it reads valid
        unsigned char pair, enable, written;
    };
    // Pair 1 is bit 0 and pair 2 is bit 1. Enabling pair 2 on 0x01 gives 0x03, disabling it on
    // 0x03 gives 0x01. In the last row the old 0x01 survives the merge despite its missing flag.
    const Row rows[] = {{0x01, true, 2, 1, 0x03}, {0x03, true, 2, 0, 0x01}, {0x02, true, 1, 1, 0x03},
                        {0x03, true, 1, 0, 0x02}, {0x00, true, 1, 1, 0x01}, {0x01, false, 2, 1, 0x03}};
    for (const Row& r : rows) {
        SCOPED_TRACE(hex2(r.old) + (r.oldValid ? "" : " invalid") + " pair " + std::to_string(r.pair) +
                     " enable " + std::to_string(r.enable));
        board.setRegister(kCard, 0x12, r.old, r.oldValid);
        EXPECT_EQ(0, lbp.SetPairBypass(kCard, r.pair, r.enable, kMaxSlots));
        // The capability in register 0x06 is checked first, then the current setting is read,
        // changed in one bit and written back.
        EXPECT_EQ(opened(kCard, rd(kCard, 0x06), rd(kCard, 0x12), wr(kCard, 0x12, r.written)), takeBus());
        // A register the controller marks invalid keeps no value.
        if (r.oldValid) {
            EXPECT_EQ(r.written, board.registerValue(kCard, 0x12));
        }
    }
}

TEST_F(LbpPlugin, SetPairBypassNeedsThePairsRuntimeCapability)
{
    // A refusal ends after the capability read: register 0x12 is neither read nor written.
    const Bus refused = opened(kCard, rd(kCard, 0x06));
    board.setRegister(kCard, 0x06, 0x01);
    // A capability of 0x01 covers pair 1 only, so pair 2 gives -4.
    EXPECT_EQ(-4, lbp.SetPairBypass(kCard, 2, 1, kMaxSlots));
    EXPECT_EQ(refused, takeBus());

    board.setRegister(kCard, 0x06, 0x03, false);
    // The bits would allow pair 1, but without the valid flag the capability counts as unreadable
    // and gives -1, not -4.
    EXPECT_EQ(-1, lbp.SetPairBypass(kCard, 1, 1, kMaxSlots));
    EXPECT_EQ(refused, takeBus());
}

TEST_F(LbpPlugin, PairMaskSettingsAreWrittenWithoutReadingFirst)
{
    using Set = int (*)(unsigned char, unsigned char, unsigned short) noexcept;
    // The noexcept in the alias has to agree with the plug-in's declarations: a pointer to a
    // function that may throw does not convert to this type.
    const std::pair<Set, int> ops[] = {
        {lbp.SetAllPairs, 0x12}, {lbp.SetJustOnPairs, 0x11}, {lbp.SetSystemOffPairs, 0x10}};
    for (const auto& [set, reg] : ops) {
        SCOPED_TRACE(hex2(reg));
        EXPECT_EQ(0, set(kCard, 0x02, kMaxSlots));
        // One write follows the opening. The mask replaces both pairs at once, so there is no old
        // value to merge, and register 0x06 is not consulted either.
        EXPECT_EQ(opened(kCard, wr(kCard, reg, 0x02)), takeBus());
    }
}

// --- port disconnect ----------------------------------------------------------

TEST_F(LbpPlugin, SetPortDisconnectReplacesTheWholeRegister)
{
    struct Row {
        unsigned char port, enable, written, shown;
    };
    // Port n is bit n-1. Port 3 therefore writes 0x04, which the two-bit status shows as 0.
    for (const Row& r : {Row{2, 1, 0x02, 0x02}, Row{3, 1, 0x04, 0x00}, Row{1, 0, 0x00, 0x00}}) {
        SCOPED_TRACE("port " + std::to_string(r.port) + " enable " + std::to_string(r.enable));
        // Port 1 is set beforehand. Enabling port 2 then writes 0x02 and not 0x03, which shows
        // that earlier disconnects are dropped and not kept.
        board.setRegister(kCard, 0x14, 0x01);
        EXPECT_EQ(0, lbp.SetPortDisconnect(kCard, r.port, r.enable, kMaxSlots));
        // Register 0x14 is read although its value is not merged: the read decides whether the
        // controller supports port disconnect, as the refusals in the next test show.
        EXPECT_EQ(opened(kCard, rd(kCard, 0x14), wr(kCard, 0x14, r.written)), takeBus());
        // The status shows two ports only.
        PAIRS_STATUS p{};
        EXPECT_EQ(0, lbp.GetPairsStatus(kCard, &p, kMaxSlots));
        EXPECT_EQ(r.shown, p.ubRuntime_PortsDisconnect);
        // Discards the transfers of GetPairsStatus, which would otherwise lead the next row's log.
        board.clearTransfers();
    }

    EXPECT_EQ(0, lbp.SetAllPortsDisconnect(kCard, 0x03, kMaxSlots));
    EXPECT_EQ(opened(kCard, rd(kCard, 0x14), wr(kCard, 0x14, 0x03)), takeBus());
}

TEST_F(LbpPlugin, ControllerWithoutPortDisconnectRefusesEveryDisconnect)
{
    ztksim::BypassController c;
    c.portDisconnect = false;
    board.setController(kCard, c);
    const Bus refused = opened(kCard, rd(kCard, 0x14));

    // A missing feature gives -5 from the direct settings, but -4 from TimerConfig further down,
    // where it makes the requested action invalid.
    EXPECT_EQ(-5, lbp.SetPortDisconnect(kCard, 1, 1, kMaxSlots));
    EXPECT_EQ(refused, takeBus());
    EXPECT_EQ(-5, lbp.SetAllPortsDisconnect(kCard, 0x01, kMaxSlots));
    EXPECT_EQ(refused, takeBus());
    EXPECT_EQ(-4, lbp.TimerConfig(kCard, {1, 30, 2, 0x01}, kMaxSlots));
    // The timer refusal comes before the count is written, so the timer keeps its old settings.
    EXPECT_EQ(refused, takeBus());
}

// --- timers ---------------------------------------------------------------------

TEST_F(LbpPlugin, TimerConfigWritesEachTimersCount)
{
    struct Row {
        unsigned char timer;
        unsigned short seconds;
        unsigned char count;
    };
    // Timers 1 and 2 count seconds; timer 3 counts 5 s units over its whole
    // range, a time between two counts rounded down.
    const Row rows[] = {{1, 0, 0},    {1, 30, 30},  {2, 255, 255},  {3, 0, 0},      {3, 5, 1},
                        {3, 200, 40}, {3, 204, 40}, {3, 1000, 200}, {3, 1275, 255}, {3, 1279, 255}};
    for (const Row& r : rows) {
        SCOPED_TRACE("timer " + std::to_string(r.timer) + " " + std::to_string(r.seconds) + " s");
        // Each timer has a block of 16 registers: timer 1 starts at 0x20, timer 2 at 0x30, timer 3
        // at 0x40. The count is at offset 2.
        const int base = 0x10 + 0x10 * r.timer;
        // Action 2 is the port disconnect; it writes the effect mask to offsets 6 and 7 of the
        // block, after the count.
        EXPECT_EQ(0, lbp.TimerConfig(kCard, {r.timer, r.seconds, 2, 0x03}, kMaxSlots));
        EXPECT_EQ(opened(kCard, rd(kCard, 0x14), wr(kCard, base + 2, r.count), wr(kCard, base + 6, 0x03),
                         wr(kCard, base + 7, 0x03)),
                  takeBus());
        // For timer 3, 204 / 5 leaves 40 and 1279 / 5 leaves 255, the largest count the byte can
        // hold.
        EXPECT_EQ(r.count, board.registerValue(kCard, base + 2));
    }
}

// What a controller cannot hold is refused with -4 before anything is
// written: a time beyond a timer's count byte (or one that timer 3 would
// round to the count 0 of an idle timer), and an enable other than 0 or 1,
// which would spill into the next pair's or port's bit.  The enables are
// judged with the other arguments, before the probe; the timer record after
// it, as ever.
TEST_F(LbpPlugin, ValuesTheControllerCannotHoldAreRefusedWithNothingWritten)
{
    using P = const lbptest::Plugin&;
    // No second switch is listed: the seconds are judged right after the probe, before the path is
    // selected again.
    const Bus afterProbe = {sw(kCard), rd(kCard, 0x01)};
    // Builds a call in which only the seconds can be at fault, since action 2 with effect 0x03 is
    // accepted elsewhere. For timer 3 the limits are 1280 / 5 = 256, one too many for a byte, and
    // 4 / 5 = 0.
    const auto timer = [](unsigned char n, unsigned short seconds) {
        return [n, seconds](P l) { return l.TimerConfig(kCard, {n, seconds, 2, 0x03}, kMaxSlots); };
    };
    const struct {
        const char* what;
        std::function<int(P)> call;
        Bus bus;
    } rows[] = {
        {"timer 1, 256 s", timer(1, 256), afterProbe},
        {"timer 2, 300 s", timer(2, 300), afterProbe},
        {"timer 2, 65535 s", timer(2, 65535), afterProbe},
        {"timer 3, 1280 s", timer(3, 1280), afterProbe},
        {"timer 3, 1300 s", timer(3, 1300), afterProbe},
        {"timer 3, 65535 s", timer(3, 65535), afterProbe},
        {"timer 3, 1 s", timer(3, 1), afterProbe},
        {"timer 3, 4 s", timer(3, 4), afterProbe},
        {"pair 1 enable 2", [](P l) { return l.SetPairBypass(kCard, 1, 2, kMaxSlots); }, {}},
        {"pair 2 enable 0xFF", [](P l) { return l.SetPairBypass(kCard, 2, 0xFF, kMaxSlots); }, {}},
        {"port 1 enable 2", [](P l) { return l.SetPortDisconnect(kCard, 1, 2, kMaxSlots); }, {}},
        {"port 2 enable 0xFF", [](P l) { return l.SetPortDisconnect(kCard, 2, 0xFF, kMaxSlots); }, {}},
    };
    // Both settings start at a known 0, so the checks after the loop would notice a write that had
    // slipped through.
    board.setRegister(kCard, 0x12, 0x00);
    board.setRegister(kCard, 0x14, 0x00);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(-4, r.call(lbp));
        EXPECT_EQ(r.bus, takeBus());
    }
    // Looks at the count registers 0x22, 0x32 and 0x42 after all rows, so it also covers a wrong
    // count that a later row might have hidden in the log.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(0, board.registerValue(kCard, 0x10 + 0x10 * n + 2)) << "timer " << n;
    EXPECT_EQ(0, board.registerValue(kCard, 0x12));
    EXPECT_EQ(0, board.registerValue(kCard, 0x14));
}

TEST_F(LbpPlugin, TimerBypassActionTakesOnlyItsPortsFromTheDisconnectEffect)
{
    struct Row {
        unsigned char disconnect, effect, written;
    };
    // What remains is the disconnect mask without the effect's bits: 0x03 with effect 0x01 leaves
    // 0x02, and 0x01 with effect 0x03 leaves 0. An effect of 0 takes nothing away.
    for (const Row& r :
         {Row{0x03, 0x01, 0x02}, Row{0x03, 0x02, 0x01}, Row{0x03, 0x00, 0x03}, Row{0x01, 0x03, 0x00}}) {
        SCOPED_TRACE(hex2(r.disconnect) + " effect " + hex2(r.effect));
        board.setRegister(kCard, 0x36, r.disconnect);
        EXPECT_EQ(0, lbp.TimerConfig(kCard, {2, 60, 1, r.effect}, kMaxSlots));
        // The order is support, capability, count, then the port mask read and written back, and
        // the bypass mask in 0x31 last. Ports are thus released from the disconnect effect before
        // the bypass effect claims them.
        EXPECT_EQ(opened(kCard, rd(kCard, 0x14), rd(kCard, 0x06), wr(kCard, 0x32, 60), rd(kCard, 0x36),
                         wr(kCard, 0x36, r.written), wr(kCard, 0x31, r.effect)),
                  takeBus());
    }

    // Without port disconnect there is no disconnect effect to touch.
    ztksim::BypassController c;
    c.portDisconnect = false;
    board.setController(kCard, c);
    EXPECT_EQ(0, lbp.TimerConfig(kCard, {1, 30, 1, 0x01}, kMaxSlots));
    // Register 0x26 is neither read nor written, but the count and the bypass effect are set as
    // usual.
    EXPECT_EQ(opened(kCard, rd(kCard, 0x14), rd(kCard, 0x06), wr(kCard, 0x22, 30), wr(kCard, 0x21, 0x01)),
              takeBus());
}

TEST_F(LbpPlugin, TimerBypassEffectMustBeWithinTheRuntimePairs)
{
    board.setRegister(kCard, 0x06, 0x01);
    // Effect 0x02 needs pair 2 while the capability offers pair 1 only. The refusal comes before
    // the count is written.
    EXPECT_EQ(-4, lbp.TimerConfig(kCard, {1, 30, 1, 0x02}, kMaxSlots));
    EXPECT_EQ(opened(kCard, rd(kCard, 0x14), rd(kCard, 0x06)), takeBus());

    // The capability value counts even without its valid flag.
    board.setRegister(kCard, 0x06, 0x03, false);
    // This differs from SetPairBypass, which gives -1 for the same register without its flag.
    EXPECT_EQ(0, lbp.TimerConfig(kCard, {1, 30, 1, 0x02}, kMaxSlots));
    EXPECT_EQ(0x02, board.registerValue(kCard, 0x21));
}

TEST_F(LbpPlugin, TimerUnknownActionWritesTheCountThenFails)
{
    EXPECT_EQ(-4, lbp.TimerConfig(kCard, {1, 30, 3, 0x01}, kMaxSlots));
    // The count in 0x22 has already changed when -4 is returned, so here the error does not mean
    // that the timer was left alone.
    EXPECT_EQ(opened(kCard, rd(kCard, 0x14), wr(kCard, 0x22, 30)), takeBus());
}

TEST_F(LbpPlugin, TimerStartAndStopWriteTheirRegister)
{
    using Op = int (*)(unsigned char, unsigned char, unsigned short) noexcept;
    struct Row {
        Op op;
        unsigned char timer;
        int reg;
    };
    // Start is at offset 4 of a timer's block and stop at offset 5. Timer 3 has a stop row only,
    // because starting it is refused as out of range.
    const Row rows[] = {{lbp.TimerStart, 1, 0x24},
                        {lbp.TimerStart, 2, 0x34},
                        {lbp.TimerStop, 1, 0x25},
                        {lbp.TimerStop, 2, 0x35},
                        {lbp.TimerStop, 3, 0x45}};
    for (const Row& r : rows) {
        SCOPED_TRACE(hex2(r.reg));
        EXPECT_EQ(0, r.op(kCard, r.timer, kMaxSlots));
        EXPECT_EQ(opened(kCard, wr(kCard, r.reg, 0x00)), takeBus());
    }
}

TEST_F(LbpPlugin, TimerTickReloadsOnlyInTheTickableState)
{
    struct Row {
        unsigned char state;
        bool valid;
        int rc;
    };
    // State 1 is the only valid state that allows a tick; 0 and 2 give -4. A state without its
    // valid flag does not block the tick.
    for (const Row& r : {Row{1, true, 0}, Row{0, true, -4}, Row{2, true, -4}, Row{0, false, 0}}) {
        SCOPED_TRACE(std::to_string(r.state) + (r.valid ? " valid" : " invalid"));
        board.setRegister(kCard, 0x30, r.state, r.valid);
        EXPECT_EQ(r.rc, lbp.TimerTick(kCard, 2, kMaxSlots));
        Bus want = opened(kCard, rd(kCard, 0x30));
        // The reload is the same write that TimerStart makes for timer 2, and it is absent when
        // the tick is refused.
        if (r.rc == 0) want.push_back(wr(kCard, 0x34, 0x00));
        EXPECT_EQ(want, takeBus());
    }
}

TEST_F(LbpPlugin, TimerStatusIsTheWholeStateByteWhenValid)
{
    struct Row {
        unsigned char timer, value;
        bool valid;
        unsigned char status;
    };
    // 0x85 comes back unmasked, unlike the pair settings. In the last row the call still succeeds
    // and stores 0 over the 0xEE marker.
    for (const Row& r : {Row{1, 0x85, true, 0x85}, Row{3, 0x01, true, 0x01}, Row{3, 0x85, false, 0}}) {
        SCOPED_TRACE("timer " + std::to_string(r.timer));
        const int reg = 0x10 + 0x10 * r.timer;
        board.setRegister(kCard, reg, r.value, r.valid);
        unsigned char status = 0xEE;
        EXPECT_EQ(0, lbp.TimerStatus(kCard, r.timer, &status, kMaxSlots));
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(opened(kCard, rd(kCard, reg)), takeBus());
    }
}

// --- threads ----------------------------------------------------------------------

// One thread per expansion slot configures its own controller's timer over
// and over while two threads flip the two pairs of the mainboard.  Every
// write must land in the controller of the thread that made it, and no pair
// update may be lost.
TEST_F(LbpPlugin, ThreadsOnDifferentSlotsNeverWriteIntoEachOthersControllers)
{
    // A TimerConfig here makes 7 transfers (two switches, two reads, three writes) and a
    // SetPairBypass on the mainboard 4. That is 8 * 7 + 2 * 4 = 64 a round and 3200 in all; 64
    // rounds would just fill the log.
    constexpr int kRounds = 50;  // the whole run stays within the 4096 entries the log keeps
    for (int slot = 1; slot <= kMaxSlots; ++slot) board.setController(slot, {});
    // The pairs start at 0, which is also the starting value of lastPairs in the evaluation below.
    board.setRegister(0, 0x12, 0x00);
    board.clearTransfers();
    const uint64_t before = board.transferCount();

    std::vector<std::thread> threads;
    for (int slot = 1; slot <= kMaxSlots; ++slot) {
        // The slot is captured by value, because the loop variable moves on while the thread is
        // still running.
        threads.emplace_back([this, slot] {
            for (int i = 0; i < kRounds; ++i) {
                // The count's high nibble and the disconnect effect name the slot.
                const LBP_TIMERCFG cfg{1, static_cast<unsigned short>(slot * 16 + i % 16), 2,
                                       static_cast<unsigned char>(slot)};
                // The largest time is 8 * 16 + 15 = 143 s, which stays within timer 1's one-byte
                // count.
                EXPECT_EQ(0, lbp.TimerConfig(static_cast<unsigned char>(slot), cfg, kMaxSlots));
            }
        });
    }
    for (unsigned char pair : {1, 2}) {
        threads.emplace_back([this, pair] {
            for (int i = 0; i < kRounds; ++i) EXPECT_EQ(0, lbp.SetPairBypass(0, pair, i % 2, kMaxSlots));
        });
    }
    for (std::thread& t : threads) t.join();
    // Without this check a truncated log could hide a misdirected write, and everything below
    // would pass on incomplete evidence.
    ASSERT_EQ(board.transferCount() - before, board.transfers().size()) << "the log lost transfers";

    int lastPairs = 0, pairWrites = 0;
    for (const ztksim::BusTransfer& t : board.transfers()) {
        if (t.op != BusOp::WriteByte) continue;
        if (t.addr == 0x6E) {
            // Each read-modify-write changes one bit of what the previous one wrote.
            const int changed = t.data ^ lastPairs;
            // The XOR gives the bits that differ from the previous write: 1 or 2 for one pair, 0
            // when a pair is set to what it was. 3 would mean that both changed at once, so an
            // update by the other thread was lost.
            EXPECT_TRUE(changed == 0 || changed == 1 || changed == 2)
                << hex2(lastPairs) << " -> " << hex2(t.data);
            lastPairs = t.data;
            ++pairWrites;
        } else if (t.reg == 0x22) {
            // Slot 3 writes counts 0x30 to 0x3F, so the high nibble must equal the slot that was
            // connected.
            EXPECT_EQ(t.slot, t.data >> 4) << transferText(t);
        } else {
            // The remaining card writes are the two effect registers, which carry the slot number
            // itself.
            EXPECT_EQ(t.slot, t.data) << transferText(t);
        }
    }
    EXPECT_EQ(2 * kRounds, pairWrites);
    for (int slot = 1; slot <= kMaxSlots; ++slot) {
        // The last round is i = 49, and 49 % 16 = 1, so slot 3 ends with 3 * 16 + 1 = 49.
        EXPECT_EQ(slot * 16 + (kRounds - 1) % 16, board.registerValue(slot, 0x22)) << "slot " << slot;
        EXPECT_EQ(slot, board.registerValue(slot, 0x26)) << "slot " << slot;
        EXPECT_EQ(slot, board.registerValue(slot, 0x27)) << "slot " << slot;
    }
    // Both pair threads end with i = 49, an odd round that enables their pair, so both bits must
    // be set in whatever order the threads finished.
    EXPECT_EQ(0x03, board.registerValue(0, 0x12));
}

}  // namespace

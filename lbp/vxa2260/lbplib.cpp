// lbplib.cpp - LAN-bypass plug-in "vxa2260lbp.so": the register protocol of
// the bypass controllers on the mainboard and on the expansion cards, over
// the SMBus driver library.
//
// A register read is an SMBus read-word: byte 0 carries the flags (bit 7 set
// when the controller implements the register), byte 1 the value.  A write
// is an SMBus write-byte.  Every transfer is tried up to three times.
//
// All state lives in the controllers.  The one thing shared across calls is
// the slot multiplexer, which stays on the slot switched last until the next
// switch; each entry point therefore holds the board-wide bus lock from its
// first switch to its last transfer, so that operations of several threads
// or processes on different slots never land in each other's controllers
// and the pair read-modify-write cannot lose a concurrent update.  A call
// that cannot have the lock (another holder past the wait, no usable lock
// file under /run/ztk) is -1 and puts nothing on the bus.

#include <algorithm>
#include <optional>

#include "buslock.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "smblib.h"
#include "ztkexport.h"

namespace {

// Way to a controller: the mainboard's answers directly; every card answers
// at one shared address once the multiplexer has connected its slot.
constexpr int kMuxAddr = 0xE6;
constexpr unsigned char kMainboardAddr = 0x6E;
constexpr unsigned char kCardAddr = 0x60;

constexpr int kAttempts = 3;
constexpr unsigned char kValidFlag = 0x80;

// The slot mask of the discovery is 16 bits wide.
constexpr int kLastMaskSlot = 15;

// Controller register map.
enum : unsigned char {
    kRegVersion1 = 0x01,  // also the register the presence probe reads
    kRegVersion2 = 0x02,
    kRegModules = 0x03,
    kRegSystemOffPairs = 0x04,
    kRegJustOnPairs = 0x05,
    kRegRuntimePairs = 0x06,  // pairs that can be bypassed at run time
    kRegTimer1Max = 0x07,
    kRegTimer2Max = 0x08,
    kRegTimer3Max = 0x09,  // units of 5 seconds
    kRegFactoryReset = 0x0A,
    kRegSaveConfig = 0x0B,
    kRegSystemOffBypass = 0x10,
    kRegJustOnBypass = 0x11,
    kRegRuntimeBypass = 0x12,
    kRegJustOnDisconnect = 0x13,
    kRegRuntimeDisconnect = 0x14,  // valid flag: the controller has port disconnect
};
constexpr unsigned char kCommand = 0x01;  // written to the command registers

// Registers of a timer block, as offsets from its base 0x10 + 0x10 * timer.
enum : unsigned char {
    kTimerState = 0,
    kTimerBypassEffect = 1,
    kTimerCount = 2,
    kTimerStart = 4,  // timers 1 and 2 only; a start also reloads the count
    kTimerStop = 5,
    kTimerDisconnectEffect = 6,
    kTimerDisconnectEffect2 = 7,
};
constexpr unsigned char kTimers = 3;
constexpr unsigned char kStartableTimers = 2;
constexpr unsigned char kTickableState = 1;
constexpr unsigned kTimer3Unit = 5;  // seconds per count of timer 3
constexpr unsigned kMaxCount = 0xFF;

constexpr unsigned char kActionBypass = 1;
constexpr unsigned char kActionDisconnect = 2;

constexpr unsigned char kPairs = 2;
constexpr unsigned char kPorts = 3;
constexpr unsigned char kMaxMask = 0x03;  // the settings hold two bits

unsigned char timerReg(unsigned char ubTimerNo, unsigned char offset)
{
    return static_cast<unsigned char>(0x10 + 0x10 * ubTimerNo + offset);
}

bool numberIn(unsigned char number, unsigned char last)
{
    return number >= 1 && number <= last;
}

struct Reading {
    bool valid;
    unsigned char value;
};

// A field that takes a register reads 0 when the controller lacks it.
unsigned char valueOrZero(Reading r)
{
    return r.valid ? r.value : 0;
}

template <typename Transfer>
bool retried(Transfer transfer)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (transfer() == 0) return true;
    }
    return false;
}

std::optional<Reading> tryRead(unsigned char addr, unsigned char reg)
{
    unsigned char aryuData[2] = {0, 0};
    if (!retried([&] { return _ztksmb_i2c_read_word(addr, reg, aryuData); })) return std::nullopt;
    return Reading{(aryuData[0] & kValidFlag) != 0, aryuData[1]};
}

Reading readReg(unsigned char addr, unsigned char reg)
{
    const std::optional<Reading> r = tryRead(addr, reg);
    if (!r) throw ZTK_ERR_FAILURE;
    return *r;
}

void writeReg(unsigned char addr, unsigned char reg, unsigned data)
{
    if (!retried([&] { return _ztksmb_i2c_write_byte(addr, reg, static_cast<int>(data & 0xFF)); }))
        throw ZTK_ERR_FAILURE;
}

// A controller counts as present when register 0x01 answers at all, with or
// without its valid flag.
bool answers(unsigned char addr)
{
    return tryRead(addr, kRegVersion1).has_value();
}

int selectPath(unsigned char ubSlot, unsigned char& addr)
{
    if (ubSlot == 0) {
        addr = kMainboardAddr;
        return ZTK_OK;
    }
    addr = kCardAddr;
    return _ztksmb_switch_slot(kMuxAddr, ubSlot);
}

unsigned char path(unsigned char ubSlot)
{
    unsigned char addr = 0;
    if (const int rc = selectPath(ubSlot, addr)) throw rc;
    return addr;
}

int probe(unsigned char ubSlot)
{
    unsigned char addr = 0;
    if (const int rc = selectPath(ubSlot, addr)) return rc;
    return answers(addr) ? ZTK_OK : ZTK_ERR_FAILURE;
}

struct NoStep {
    void operator()() const {}
};

// Opening of every slot operation: slot limit, the operation's own argument
// checks, presence probe, and the path once more.  `afterProbe` runs between
// the probe and the path.  Returns the controller's address with the
// multiplexer set for it.
template <typename AfterProbe = NoStep>
unsigned char enter(unsigned char ubSlot, unsigned short maxslots, bool argsInRange,
                    AfterProbe afterProbe = {})
{
    if (ubSlot > maxslots) throw ZTK_ERR_NOTSUPP;
    if (!argsInRange) throw ZTK_ERR_PARAM;
    if (const int rc = probe(ubSlot)) throw rc;
    afterProbe();
    return path(ubSlot);
}

using ztkplugin::serialised;

struct VersionType {
    unsigned char version[2];
    unsigned char type;
};
constexpr VersionType kVersionTypes[] = {{{1, 8}, 2}, {{1, 6}, 1}, {{2, 0}, 1}};

unsigned char typeOf(const unsigned char (&version)[2])
{
    for (const VersionType& row : kVersionTypes) {
        if (row.version[0] == version[0] && row.version[1] == version[1]) return row.type;
    }
    return 0;
}

// Device information, read in register order; a failed read leaves the
// later fields as the caller had them.
struct InfoField {
    unsigned char reg;
    void (*store)(LBPDEV_INFO&, Reading);
};
constexpr InfoField kInfoFields[] = {
    {kRegVersion1, [](LBPDEV_INFO& d, Reading r) { d.ubVersion[0] = valueOrZero(r); }},
    {kRegVersion2,
     [](LBPDEV_INFO& d, Reading r) {
         d.ubVersion[1] = valueOrZero(r);
         d.ubType = typeOf(d.ubVersion);
     }},
    {kRegModules, [](LBPDEV_INFO& d, Reading r) { d.ubModules = valueOrZero(r); }},
    {kRegSystemOffPairs, [](LBPDEV_INFO& d, Reading r) { d.ubSystemOff_Pairs = valueOrZero(r); }},
    {kRegJustOnPairs, [](LBPDEV_INFO& d, Reading r) { d.ubJustOn_Pairs = valueOrZero(r); }},
    {kRegRuntimePairs, [](LBPDEV_INFO& d, Reading r) { d.ubRuntime_Pairs = valueOrZero(r); }},
    {kRegTimer1Max, [](LBPDEV_INFO& d, Reading r) { d.uwTimer1_MaxSec = valueOrZero(r); }},
    {kRegTimer2Max, [](LBPDEV_INFO& d, Reading r) { d.uwTimer2_MaxSec = valueOrZero(r); }},
    {kRegTimer3Max,
     [](LBPDEV_INFO& d, Reading r) {
         d.uwTimer3_MaxSec = static_cast<unsigned short>(valueOrZero(r) * kTimer3Unit);
     }},
};

struct StatusField {
    unsigned char reg;
    unsigned char PAIRS_STATUS::*field;
};
constexpr StatusField kStatusFields[] = {
    {kRegSystemOffBypass, &PAIRS_STATUS::ubSystemOff_PairsBypass},
    {kRegJustOnBypass, &PAIRS_STATUS::ubJustOn_PairsBypass},
    {kRegRuntimeBypass, &PAIRS_STATUS::ubRuntime_PairsBypass},
    {kRegJustOnDisconnect, &PAIRS_STATUS::ubJustOn_PortsDisconnect},
    {kRegRuntimeDisconnect, &PAIRS_STATUS::ubRuntime_PortsDisconnect},
};

// The count byte of a timer for `uwTimeSec`, or nothing when the timer
// cannot hold that time.  Timers 1 and 2 count seconds in one byte, 0 to
// 255 s.  Timer 3 counts units of 5 s, so the whole time is divided (rounded
// down) to reach its range of up to 1275 s.  A time beyond the count byte
// is refused rather than cut to a shorter one, and so is a time of 1 to 4 s
// on timer 3, whose count of 0 would leave the timer idle instead of running
// out soon.
std::optional<unsigned char> timerCount(unsigned char ubTimerNo, unsigned short uwTimeSec)
{
    const unsigned unit = ubTimerNo == kTimers ? kTimer3Unit : 1;
    const unsigned count = uwTimeSec / unit;
    if (count > kMaxCount || (count == 0 && uwTimeSec != 0)) return std::nullopt;
    return static_cast<unsigned char>(count);
}

// A pair's or port's enable is one bit: 0 or 1.  A larger value would spill
// into the neighbouring pair's or port's bit.
bool enableInRange(unsigned char ubEnable)
{
    return ubEnable <= 1;
}

int writeSetting(unsigned char ubSlot, unsigned char ubStatus, unsigned char reg, unsigned short maxslots)
{
    return serialised([&] { writeReg(enter(ubSlot, maxslots, ubStatus <= kMaxMask), reg, ubStatus); });
}

// Port-disconnect writes need a controller that has the feature at all.
unsigned char enterDisconnect(unsigned char ubSlot, unsigned short maxslots, bool argsInRange)
{
    const unsigned char addr = enter(ubSlot, maxslots, argsInRange);
    if (!readReg(addr, kRegRuntimeDisconnect).valid) throw ZTK_ERR_NOTSUPP;
    return addr;
}

int sendCommand(unsigned char ubSlot, unsigned char reg, unsigned short maxslots)
{
    return serialised([&] { writeReg(enter(ubSlot, maxslots, true), reg, kCommand); });
}

}  // namespace

extern "C" {

ZTK_EXPORT int _get_path_addr(unsigned char ubSlot, unsigned char* pubAddr) noexcept
{
    return serialised([&] {
        if (const int rc = selectPath(ubSlot, *pubAddr)) throw rc;
    });
}

ZTK_EXPORT int _check_slot_exist(unsigned char ubSlot) noexcept
{
    return serialised([&] {
        if (const int rc = probe(ubSlot)) throw rc;
    });
}

ZTK_EXPORT int _brdZTK_LBP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) noexcept
{
    return serialised([&] {
        *puwSlotsDev = 0;
        // Slots past bit 15 could not be reported, so they are not probed.
        const int last = std::min<int>(maxslots, kLastMaskSlot);
        for (int slot = 0; slot <= last; ++slot) {
            // A failed switch ends the discovery; the bits found so far stay.
            if (answers(path(static_cast<unsigned char>(slot))))
                *puwSlotsDev = static_cast<unsigned short>(*puwSlotsDev | (1u << slot));
        }
    });
}

ZTK_EXPORT int _brdZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo,
                                      unsigned short maxslots) noexcept
{
    return serialised([&] {
        const unsigned char addr = enter(ubSlot, maxslots, true, [&] { pstuDevInfo->ubSlotIndex = ubSlot; });
        for (const InfoField& f : kInfoFields) f.store(*pstuDevInfo, readReg(addr, f.reg));
    });
}

ZTK_EXPORT int _brdZTK_LBP_FactoryReset(unsigned char ubSlot, unsigned short maxslots) noexcept
{
    return sendCommand(ubSlot, kRegFactoryReset, maxslots);
}

ZTK_EXPORT int _brdZTK_LBP_SaveConfig(unsigned char ubSlot, unsigned short maxslots) noexcept
{
    return sendCommand(ubSlot, kRegSaveConfig, maxslots);
}

ZTK_EXPORT int _brdZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus,
                                          unsigned short maxslots) noexcept
{
    return serialised([&] {
        const unsigned char addr =
            enter(ubSlot, maxslots, true, [&] { pstuPairsStatus->ubSlotIndex = ubSlot; });
        for (const StatusField& f : kStatusFields) {
            pstuPairsStatus->*f.field =
                static_cast<unsigned char>(valueOrZero(readReg(addr, f.reg)) & kMaxMask);
        }
    });
}

ZTK_EXPORT int _brdZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo, unsigned char ubEnable,
                                         unsigned short maxslots) noexcept
{
    return serialised([&] {
        const unsigned char addr =
            enter(ubSlot, maxslots, numberIn(ubPairNo, kPairs) && enableInRange(ubEnable));
        const unsigned bit = 1u << (ubPairNo - 1);
        const Reading capable = readReg(addr, kRegRuntimePairs);
        if (!capable.valid) throw ZTK_ERR_FAILURE;
        if ((capable.value & bit) == 0) throw ZTK_ERR_PARAM;
        const unsigned old = readReg(addr, kRegRuntimeBypass).value;
        writeReg(addr, kRegRuntimeBypass, (old & ~bit) | (unsigned{ubEnable} << (ubPairNo - 1)));
    });
}

ZTK_EXPORT int _brdZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus,
                                       unsigned short maxslots) noexcept
{
    return writeSetting(ubSlot, ubStatus, kRegRuntimeBypass, maxslots);
}

ZTK_EXPORT int _brdZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus,
                                          unsigned short maxslots) noexcept
{
    return writeSetting(ubSlot, ubStatus, kRegJustOnBypass, maxslots);
}

ZTK_EXPORT int _brdZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus,
                                             unsigned short maxslots) noexcept
{
    return writeSetting(ubSlot, ubStatus, kRegSystemOffBypass, maxslots);
}

ZTK_EXPORT int _brdZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo,
                                             unsigned char ubEnable, unsigned short maxslots) noexcept
{
    return serialised([&] {
        const unsigned char addr =
            enterDisconnect(ubSlot, maxslots, numberIn(ubPortNo, kPorts) && enableInRange(ubEnable));
        // The register is replaced whole: only the port named stays disconnected.
        writeReg(addr, kRegRuntimeDisconnect, unsigned{ubEnable} << (ubPortNo - 1));
    });
}

ZTK_EXPORT int _brdZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus,
                                                 unsigned short maxslots) noexcept
{
    return serialised([&] {
        writeReg(enterDisconnect(ubSlot, maxslots, ubStatus <= kMaxMask), kRegRuntimeDisconnect, ubStatus);
    });
}

ZTK_EXPORT int _brdZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg,
                                       unsigned short maxslots) noexcept
{
    return serialised([&] {
        const LBP_TIMERCFG& cfg = stuLbpTimerCfg;
        // The record is judged only after the probe: an empty slot answers -1
        // whatever the record holds.
        std::optional<unsigned char> count;
        const unsigned char addr = enter(ubSlot, maxslots, true, [&] {
            if (cfg.ubAction == 0 || !numberIn(cfg.ubTimerNo, kTimers)) throw ZTK_ERR_PARAM;
            count = timerCount(cfg.ubTimerNo, cfg.uwTimeSec);
            if (!count) throw ZTK_ERR_PARAM;
        });
        const unsigned char n = cfg.ubTimerNo;
        const bool hasDisconnect = readReg(addr, kRegRuntimeDisconnect).valid;
        if (cfg.ubAction == kActionDisconnect && !hasDisconnect) throw ZTK_ERR_PARAM;
        if (cfg.ubAction == kActionBypass && (cfg.ubEffect & ~readReg(addr, kRegRuntimePairs).value) != 0)
            throw ZTK_ERR_PARAM;

        writeReg(addr, timerReg(n, kTimerCount), *count);
        switch (cfg.ubAction) {
            case kActionBypass:
                if (hasDisconnect) {
                    // The ports this timer now bypasses leave its disconnect
                    // effect; its other ports keep theirs.
                    const unsigned old = readReg(addr, timerReg(n, kTimerDisconnectEffect)).value;
                    writeReg(addr, timerReg(n, kTimerDisconnectEffect), old & ~unsigned{cfg.ubEffect});
                }
                writeReg(addr, timerReg(n, kTimerBypassEffect), cfg.ubEffect);
                break;
            case kActionDisconnect:
                writeReg(addr, timerReg(n, kTimerDisconnectEffect), cfg.ubEffect);
                writeReg(addr, timerReg(n, kTimerDisconnectEffect2), cfg.ubEffect);
                break;
            default:
                // The count written above stays; nothing is rolled back.
                throw ZTK_ERR_PARAM;
        }
    });
}

ZTK_EXPORT int _brdZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo,
                                      unsigned short maxslots) noexcept
{
    return serialised([&] {
        writeReg(enter(ubSlot, maxslots, numberIn(ubTimerNo, kStartableTimers)),
                 timerReg(ubTimerNo, kTimerStart), 0);
    });
}

ZTK_EXPORT int _brdZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo,
                                     unsigned short maxslots) noexcept
{
    return serialised([&] {
        writeReg(enter(ubSlot, maxslots, numberIn(ubTimerNo, kTimers)), timerReg(ubTimerNo, kTimerStop), 0);
    });
}

ZTK_EXPORT int _brdZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo,
                                     unsigned short maxslots) noexcept
{
    return serialised([&] {
        const unsigned char addr = enter(ubSlot, maxslots, numberIn(ubTimerNo, kStartableTimers));
        // A controller without a readable state is reloaded regardless.
        const Reading state = readReg(addr, timerReg(ubTimerNo, kTimerState));
        if (state.valid && state.value != kTickableState) throw ZTK_ERR_PARAM;
        writeReg(addr, timerReg(ubTimerNo, kTimerStart), 0);
    });
}

ZTK_EXPORT int _brdZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo,
                                       unsigned char* pubStatus, unsigned short maxslots) noexcept
{
    return serialised([&] {
        const unsigned char addr = enter(ubSlot, maxslots, numberIn(ubTimerNo, kTimers));
        *pubStatus = valueOrZero(readReg(addr, timerReg(ubTimerNo, kTimerState)));
    });
}

}  // extern "C"

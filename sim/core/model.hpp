// model.hpp - the simulated hardware: default board, clock, bypass
// controllers, faults and logs, all working on the mapped Model.  Callers
// hold the board's lock.
#pragma once

#include <initializer_list>
#include <string>

#include "callpath.hpp"
#include "layout.hpp"
#include "ztksim/board.hpp"

namespace ztksim::detail {

// Driver functions in table order; the call log stores the index.
enum Function : int {
    HwmSensor,
    HwmName,
    GetCaseopen,
    ClearCaseopen,
    WdtConfig,
    WdtStart,
    WdtStop,
    WdtReload,
    SetSled,
    GetSled,
    GetSwr,
    ReadGpi,
    WriteGpo,
    SwitchSlot,
    ReadWord,
    WriteByte,
    ReadByte,
    FunctionCount
};
extern const char* const kFunctionNames[FunctionCount];
int functionIndex(const std::string& name);  // -1 for an unknown name

// Failure values of the simulated drivers.
constexpr int kNoBoard = -19;  // state file missing, corrupt or foreign
constexpr int kRefused = -1;   // the device refuses the request
constexpr int kNoDevice = -6;  // nothing acknowledges on the bus
constexpr int kBadArgument = -22;

// SMBus addresses in 8-bit form.
constexpr int kMuxAddr = 0xE6;
constexpr int kMainboardController = 0x6E;
constexpr int kSlotController = 0x60;
constexpr int kBoardEeprom = 0xAE;
constexpr int kSlotEeprom = 0xAC;

constexpr uint8_t kValidFlag = 0x80;
constexpr int kFactoryResetReg = 0x0A;
constexpr int kSaveConfigReg = 0x0B;
constexpr int kRuntimeBypassReg = 0x12;
constexpr int kRuntimeDisconnectReg = 0x14;
constexpr int kPsuFirstSensor = 44;
constexpr int kPsuCount = 2;
constexpr int kPsuSensors = 9;  // per supply; the first is its status word
constexpr int kEepromMaxWriteUs = 1000000;

// Sensor ID of supply `psu`'s status word (psu 1 or 2).
constexpr int psuStatusSensor(int psu)
{
    return kPsuFirstSensor + kPsuSensors * (psu - 1);
}

// The summary bits of a PMBus STATUS_WORD that a supply fault sets, by the
// names the tool and the control interface take.
struct PsuFaultBit {
    const char* name;
    uint16_t bit;
};
constexpr PsuFaultBit kPsuFaults[] = {
    {"input", 0x2000},          {"temperature", 0x0004}, {"output-voltage", 0x8000},
    {"output-current", 0x4000}, {"fan", 0x0400},
};

// Timer n's register block starts at 0x10 + 0x10 n.
constexpr int timerBase(int n)
{
    return 0x10 + 0x10 * n;
}
enum TimerState : uint8_t { TimerIdle = 0, TimerRunning = 1, TimerExpired = 2 };

void initModel(Model& m);

ControllerDef toDef(const BypassController& c);
BypassController fromDef(const ControllerDef& d);
// A controller as installed: factory registers, saved = current, timers idle.
void initController(Controller& c, const ControllerDef& d);
void installController(Model& m, int slot, const ControllerDef& d);
void removeController(Model& m, int slot);

// The machine's monotonic clock in seconds, shared by every process.
ZTKSIM_CALL_PATH double monotonicNow();
// The same clock as of its last tick (a few milliseconds behind at most,
// never ahead), at a fraction of the cost: enough for the call log's
// millisecond time stamps.
ZTKSIM_CALL_PATH double monotonicCoarseNow();
// Board clock: the monotonic clock plus advanceClock's offsets.
ZTKSIM_CALL_PATH double boardNow(const Model& m);
// Runs the watchdog and the bypass timers up to the board clock at the
// monotonic time `monotonic`.  A watchdog that has run out resets the
// board: LED, outputs, case latch and watchdog go to their power-on values
// (the reset is counted and time-stamped).  Returns whether that happened,
// so that the caller empties the board's /run as the reboot would.
bool settleAt(Model& m, double monotonic);
// Whether anything settleAt runs is counting down (the watchdog or a
// bypass timer): only then does a call need the precise clock.
ZTKSIM_CALL_PATH bool counting(const Model& m);
// Recounts the driver faults in use after driverFaults was written.
void noteDriverFaults(Model& m);
inline bool settle(Model& m)
{
    return settleAt(m, monotonicNow());
}

ZTKSIM_CALL_PATH void controllerWrite(Controller& c, int reg, uint8_t data, double now);
// setRegister from a test: a timer's state register set to 1 runs it from
// its count (without end for count 0), any other value ends its countdown.
void forceRegister(Controller& c, int reg, uint8_t value, bool valid, double now);
// How long timer n runs from its count register: count times the timer's
// unit, without end (infinity) for count 0.
double timerSpan(const Controller& c, int n);
// Seconds timer n has left at `now`: 0 unless it runs, infinity without end.
double timerRemaining(const Controller& c, int n, double now);

ZTKSIM_CALL_PATH uint32_t gpiLevels(const Model& m);

// Whether the slot's EEPROM acknowledges a transfer at `now`: present, not
// silenced and out of its write cycle.
ZTKSIM_CALL_PATH bool eepromAnswers(const Slot& s, double now);
// A byte write to the slot's EEPROM: stored and followed by the write cycle,
// or, with write protection, acknowledged and dropped.
ZTKSIM_CALL_PATH void eepromWrite(Slot& s, int offset, uint8_t data, double now);

// Status word in supply `psu`'s status text (0 for text that is no number).
uint16_t psuStatusWord(const Model& m, int psu);
void setPsuStatusWord(Model& m, int psu, uint16_t word);

void buildFirmware(Model& m, const std::string& id, FirmwareLayout layout);
// The UEFI variable as the firmware writes it: attribute bytes NV + BS + RT,
// then the firmware's ID record.
inline std::string uefiContent(const std::string& id)
{
    return std::string("\x07\x00\x00\x00", 4) + "*PFID " + id;
}
// Takes the BIOS ID and layout from the F-segment image in m.fseg, read the
// way the kit reads it: the whole six-byte tag "*PFID " anywhere in the
// image first, then the fixed offset.
void adoptFirmwareImage(Model& m);

ZTKSIM_CALL_PATH bool takeDriverFault(Model& m, int function, int& result);
ZTKSIM_CALL_PATH bool takeTransferFault(Model& m, int slot, int addr, int reg, int& result);

// What a call read back, for its log entry.
struct Readback {
    ReadKind kind = ReadNothing;
    int value = 0;
    const char* text = nullptr;
};

// `time` is the monotonic clock in seconds.
ZTKSIM_CALL_PATH void logCall(Logs& l, double time, int function, std::initializer_list<int> args, int result,
             const Readback& read);
// read0/read1: the bytes a read gave, -1 for none.
ZTKSIM_CALL_PATH void logTransfer(Logs& l, double time, BusOp op, int addr, int reg, int data, int slot, int result, int read0,
                 int read1);
// A log entry's time stamp, and the monotonic time in seconds it stands
// for, given the monotonic clock now.
ZTKSIM_CALL_PATH uint32_t logTime(double monotonic);
double fromLogTime(uint32_t stamp, double monotonicNow);

// Bounded copy into a driver text buffer of kTextSize bytes.
ZTKSIM_CALL_PATH void copyText(char* dst, const char* src);

}  // namespace ztksim::detail

// layout.hpp - the bytes of the board's state file.
//
// The file is mapped shared by every process on the board, so everything in
// it is plain data: fixed-size arrays, no pointers, no C++ objects.  The
// header's magic, version and sizes tell a board file from anything else;
// the process-shared robust mutex in the header guards every access to the
// rest.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ztksim::detail {

constexpr char kMagic[8] = {'Z', 'T', 'K', 'S', 'I', 'M', 'B', '\x1a'};
constexpr uint32_t kLayoutVersion = 5;

constexpr int kSensorCount = 62;
constexpr int kTextSize = 30;  // driver text buffers: 29 characters and the NUL
constexpr int kSlotCount = 9;  // 0 = mainboard, 1..8 = expansion slots
constexpr int kRegCount = 256;
constexpr int kEepromSize = 256;
constexpr int kLogSize = 4096;
constexpr int kMaxFaults = 32;
constexpr size_t kFsegSize = 0x10000;  // physical 0xF0000..0xFFFFF
constexpr size_t kUefiMax = 1024;
constexpr size_t kBiosIdMax = 64;

struct Sensor {
    char name[kTextSize];
    char text[kTextSize];
    uint8_t present;
};

// The identification and power-on settings a controller is installed with.
struct ControllerDef {
    uint8_t version[2];
    uint8_t modules;
    uint8_t systemOffPairs, justOnPairs, runtimePairs;
    uint8_t timer1Max, timer2Max, timer3Max;
    uint8_t portDisconnect;
};

struct Controller {
    uint8_t present;
    ControllerDef def;
    uint8_t value[kRegCount];
    uint8_t valid[kRegCount];
    uint8_t saved[kRegCount];
    double timerDeadline[4];  // board clock, timers 1..3; used while state is 1
};

struct Slot {
    Controller ctl;
    uint8_t eepromPresent;
    uint8_t eeprom[kEepromSize];
    // How the EEPROM behaves on the bus.
    uint8_t eepromProtected;  // write-protect strap: writes acknowledged, contents kept
    uint8_t eepromSilent;     // acknowledges nothing
    uint32_t eepromWriteUs;   // write cycle after each stored byte, in microseconds
    double eepromBusyUntil;   // board clock; no acknowledge before it
};

struct DriverFault {
    int32_t function;  // index into the driver-function table, -1 unused
    int32_t result;
    int32_t remaining;  // -1: every call
};

struct TransferFault {
    int32_t used;
    int32_t slot, addr, reg;  // reg -1: any
    int32_t remaining;        // -1: every transfer
    int32_t result;
};

struct Watchdog {
    int32_t timeBase, count;
    uint8_t running;
    double deadline;  // board clock
    // The board resets the watchdog caused (kept across them): how many, the
    // Unix time of the last, and the time-out that ran out then.
    uint32_t resets;
    int64_t lastResetTime;
    int32_t lastResetTimeout;
};

// The front-panel LCD module on the board's serial port (lcm.hpp).  Times
// are the machine's monotonic clock in seconds: a key is held from keyFrom
// to keyUntil.
constexpr int kLcmMaxRows = 4;
constexpr int kLcmMaxColumns = 20;
constexpr int kLcmKeys = 6;
constexpr int kLcmVersionSize = 24;

struct LcmModule {
    uint8_t present;
    uint8_t rows, columns;
    char version[kLcmVersionSize];  // the version command's answer, NUL-padded
    char lines[kLcmMaxRows][kLcmMaxColumns];
    uint8_t cursorColumn, cursorRow, cursorStyle;
    uint8_t backlight, contrast;
    char bootLines[kLcmMaxRows][kLcmMaxColumns];
    uint8_t bootCursorStyle, bootBacklight, bootContrast;
    uint32_t baud;
    double keyFrom[kLcmKeys], keyUntil[kLcmKeys];
    double lastPoll;      // the keypad's last polled read
    double bootingUntil;  // a rebooting module answers nothing before it
    // Faults: answers nothing; answers with a damaged CRC; answers late.
    uint8_t silent, badCrc;
    uint32_t slowMs;
    // Commands taken, and bytes that belonged to no packet.
    uint64_t commands, damagedBytes;
};

// Everything a scenario holds.
struct Model {
    Sensor sensors[kSensorCount];
    uint8_t caseOpen, caseLatched;
    int32_t swrPending;
    uint32_t gpi, gpo;
    uint8_t loopback;
    int32_t led;
    Watchdog wdt;
    double clockOffset;  // advanceClock's total, added to the monotonic clock
    int32_t muxSlot;
    Slot slots[kSlotCount];
    char biosId[kBiosIdMax];
    int32_t layout;   // FirmwareLayout
    int32_t release;  // ReleaseFile
    uint8_t devMem;
    uint8_t uefiPresent;
    uint32_t uefiLen;
    uint8_t uefi[kUefiMax];
    uint8_t fseg[kFsegSize];
    DriverFault driverFaults[kMaxFaults];
    TransferFault transferFaults[kMaxFaults];
    int32_t switchFault[kSlotCount];  // 0: none
    // Entries of driverFaults in use (noteDriverFaults), so that a call
    // with none armed skips the table.
    int32_t driverFaultsArmed;
    LcmModule lcm;
};

// What a successful call read back through its pointer.  A text longer
// than the entry holds keeps its first kLogTextSize characters.
enum ReadKind : int8_t { ReadNothing, ReadValue, ReadText, ReadTextCut };
constexpr int kLogTextSize = 12;

// Log entries are kept small: every driver call writes one, and a ring that
// outgrows the caches slows every call down.  Times are the monotonic
// clock in milliseconds, low 32 bits (read back against the clock now, so
// exact for entries younger than 49 days).
struct CallEntry {
    uint32_t timeMs;
    int16_t function;
    int8_t nargs;
    int8_t readKind;  // ReadKind
    int32_t args[2];
    int32_t result;
    union {
        int32_t value;            // ReadValue
        char text[kLogTextSize];  // ReadText, ReadTextCut: not NUL-terminated when full
    } read;
};
static_assert(sizeof(CallEntry) == 32, "two call entries to a cache line");

struct TransferEntry {
    uint32_t timeMs;
    int16_t op, addr, reg, data, slot;
    uint8_t readCount;  // bytes a read gave
    uint8_t read[2];
    int32_t result;
};

struct Logs {
    uint64_t callTotal;
    CallEntry calls[kLogSize];
    uint64_t callCleared;  // callTotal when the log was last cleared
    uint64_t transferTotal;
    TransferEntry transfers[kLogSize];
    uint64_t transferCleared;
};

struct Header {
    char magic[8];
    uint32_t version;
    uint32_t headerSize;
    uint64_t fileSize;
    uint64_t modelSize;
    // 0 while this file is the board at its path.  Whoever replaces or
    // removes the file sets it to 1 under the lock first (and, replacing,
    // renames the new file into place before unlocking), so a process that
    // keeps the file mapped learns from one load that the path names
    // another board now.  It never goes back to 0.
    std::atomic<uint32_t> retired;
    uint32_t reserved;
    pthread_mutex_t lock;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the retired word is shared between processes");

struct StateFile {
    Header header;
    Model model;
    Logs logs;
};

}  // namespace ztksim::detail

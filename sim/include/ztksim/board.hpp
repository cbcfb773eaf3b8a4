// board.hpp - the simulated VXA-2260 board, as tests and the ztksim tool
// drive it.
//
// The board's whole state lives in one memory-mapped state file, named by
// the environment variable ZTKSIM_STATE (default: a per-user file, see
// docs/simulator.md).  Every process that uses the board maps the same
// file: the simulated driver libraries libztkio.so and libztksmb.so (which
// the kit's plug-ins and utilities load), the firmware stand-in
// libztkfw.so, this control interface and the ztksim tool.  Within one
// process all of them share a single mapping (they all sit on
// libztksimcore.so), so a reading set here is seen by the next driver call
// of any thread or process.
//
// A test makes a fresh board in one expression:
//
//     ztksim::Board board = ztksim::SimBoard().noPsu().card(3).build();
//
// build() creates a new state file in a new temporary folder, points
// ZTKSIM_STATE of the calling process at it, and removes the folder when the
// last Board referring to it is destroyed.
//
// Model choices (what the real hardware leaves open):
// - Driver calls fail with -19 while the state file is corrupt, foreign or
//   cannot be created; -1 for an argument the device refuses (absent
//   sensor, ID outside 0..61, time base other than 1, count outside
//   0..65535).  SMBus functions fail with -6 when no device acknowledges
//   (empty slot, no slot connected, unknown address) and -22 for an argument
//   outside the bus's range.
// - Watchdog: a count of 0 never runs (start succeeds, nothing counts);
//   reload of a stopped watchdog succeeds and leaves it stopped.
// - Bypass controllers keep three register sets: factory (the
//   BypassController they were installed with), saved (register 0x0B) and
//   current.  Factory reset (0x0A <- 0x01) restores the factory values into
//   both current and saved settings and stops the timers.  Timer state B+0:
//   0 idle, 1 running (a tick is accepted), 2 expired.  A start (B+4) with
//   count 0 leaves the timer idle; timer 3 has no start register and runs
//   only when its state register is set to 1 with setRegister (with count 0
//   it then runs without end).  A timer that runs out sets its bypass
//   effect (B+1) in 0x12 and its disconnect effect (B+6) in 0x14.
//   Read-byte of a controller register returns its flags byte (the first
//   byte the controller sends); reads of write-only registers answer
//   without the valid flag.
// - Expansion cards carry their EEPROM: 0xAC answers in a slot that holds a
//   card.  An EEPROM offset is the SMBus command byte; read-word returns
//   the byte there and the next one.
// - calls() logs the libztkio.so functions, transfers() the libztksmb.so
//   ones; failDriver takes the names of both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define ZTKSIM_API __attribute__((visibility("default")))

namespace ztksim {

// ---------------------------------------------------------------------------
// Logs
// ---------------------------------------------------------------------------

// One call of a simulated driver function, as the board saw it.
struct DriverCall {
    std::string function;   // driver symbol, e.g. "_ztkio_wdt_config"
    std::vector<int> args;  // the int arguments in call order; pointers are left out
    int result;             // what the call returned
    double time = 0;        // when it ran, Unix time in seconds (to the millisecond)
    // What a successful call stored through its pointer: the int of the get
    // and read functions, the text of _ztkio_hwm_sensor and _ztkio_hwm_name.
    // The log keeps 12 characters of a text: textCut tells a longer one.
    std::optional<int> value;
    std::optional<std::string> text;
    bool textCut = false;
};

enum class BusOp { Switch, ReadWord, WriteByte, ReadByte };

// One SMBus transfer (or multiplexer switch) on the simulated bus.
struct BusTransfer {
    BusOp op;
    int addr;         // device address in 8-bit form; the multiplexer address for Switch
    int reg;          // register number; the slot number for Switch
    int data;         // the byte written by WriteByte, else -1
    int slot;         // multiplexer slot connected when the transfer ran (for Switch: the slot asked for)
    int result;       // what the library function returned
    double time = 0;  // when it ran, Unix time in seconds (to the millisecond)
    std::vector<int> read;  // the bytes a successful read gave: two for ReadWord, one for ReadByte
};

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------

// A LAN-bypass controller: the mainboard's (slot 0, address 0x6E) or an
// expansion card's (slots 1..8, address 0x60 behind the multiplexer 0xE6).
// The fields give the read-only identification registers 0x01..0x09 and the
// power-on settings; a controller built with portDisconnect = false answers
// register 0x14 (and the timers' disconnect registers) without the valid flag.
struct BypassController {
    uint8_t version[2] = {1, 8};    // registers 0x01, 0x02
    uint8_t modules = 1;            // 0x03
    uint8_t systemOffPairs = 0x03;  // 0x04: pairs that can bypass with the system off
    uint8_t justOnPairs = 0x03;     // 0x05
    uint8_t runtimePairs = 0x03;    // 0x06
    uint8_t timer1Max = 255;        // 0x07, seconds
    uint8_t timer2Max = 255;        // 0x08, seconds
    uint8_t timer3Max = 51;         // 0x09, units of 5 seconds
    bool portDisconnect = true;     // 0x14 valid
};

enum class FirmwareLayout {
    Tagged,       // "*PFID " followed by the BIOS ID and a blank, in the F-segment
    FixedOffset,  // no tag; the BIOS ID at physical 0xFF58B only
    None,         // neither tag nor ID
};

enum class ReleaseFile { None, Centos, Lsb };

struct EepromSettings {
    bool writeProtect = false;
    bool silent = false;
    int writeCycleUs = 0;
};

struct WatchdogState {
    int timeBase = 1;  // last configured time base (1 = seconds)
    int count = 0;     // last configured count
    bool running = false;
    double remaining = 0;       // seconds left while running
    uint32_t resets = 0;        // expiries, each a board reset
    int64_t lastResetTime = 0;  // Unix time of the last expiry, 0 when none
    int lastResetTimeout = 0;   // the time-out (count) that ran out then
};

// The front-panel LCD module as it stands.
struct LcmState {
    bool present = true;
    std::string version;             // what the module's version command answers
    std::vector<std::string> lines;  // the screen, one text per line (rows x columns)
    int cursorColumn = 0, cursorRow = 0;
    int cursorStyle = 0;  // 0 none, 1 blinking block, 2 underscore, 3 both
    int backlight = 0;    // percent
    int contrast = 0;
    uint32_t baud = 0;
    std::vector<std::string> bootLines;  // the screen the module starts with
    uint8_t keysHeld = 0;                // keypad bits held now
    uint64_t commands = 0;               // commands the module took
    uint64_t damagedBytes = 0;           // bytes on the line that belonged to no packet
};

// How the module misbehaves: answers nothing, answers with a damaged CRC,
// or answers each command `slowMs` milliseconds late.
struct LcmFaults {
    bool silent = false;
    bool badCrc = false;
    int slowMs = 0;  // 0..10000
};

// ---------------------------------------------------------------------------
// Board
// ---------------------------------------------------------------------------

class ZTKSIM_API Board {
  public:
    // Opens the board at statePath, creating the default board there when
    // the file does not exist.  Throws std::runtime_error for a corrupt or
    // foreign file (replace it with reset()).
    explicit Board(const std::string& statePath);
    ~Board();
    Board(Board&&) noexcept;
    Board& operator=(Board&&) noexcept;

    // Replaces whatever lies at statePath (a corrupt or foreign file too)
    // with the default board.
    static Board recreate(const std::string& statePath);
    // ZTKSIM_STATE, else ${XDG_RUNTIME_DIR:-/tmp}/ztksim-<uid>/board.state.
    static std::string defaultPath();

    const std::string& path() const;
    // The board's own /run: the folder "<state file>.run" beside the state
    // file.  On the board (ZTKSIM_STATE set, libztkfw.so in the process)
    // the machine's "/run/ztk" and every path below it are this folder's
    // "ztk" and below, for the open family (open, open64, openat, openat64
    // and the fortified entries), fopen, fopen64, mkdir, fstatat and
    // fstatat64.  So every process on one board shares its runtime records
    // (the GPIO plug-in's output record is
    // "<state file>.run/ztk/vxa2260gpo.map"), whoever runs it,
    // and boards side by side keep theirs apart.  The stand-in makes this
    // folder when missing, as /run is always there; the plug-in makes "ztk"
    // in it as it would in /run.
    std::string runFolder() const;
    // Back to the default board (recreates a corrupt file as well).  A valid
    // file is reset in place, so processes that have it mapped see the
    // fresh board at their next call.  Like a power cycle clearing /run, it
    // empties runFolder() (so does every other way to a fresh board: a
    // replaced file, or a missing one made anew): the GPIO output record is
    // absent, which reads as all outputs low, as the fresh board's outputs
    // are.
    void reset();

    // --- hardware monitor: sensor IDs 0..61 -------------------------------
    void setSensor(int id, const std::string& text);  // driver text, e.g. "45250"
    void setSensorPresent(int id, bool present);      // absent: the driver fails for it
    std::string sensorText(int id) const;
    std::string sensorName(int id) const;
    void setSensorName(int id, const std::string& name);  // at most 29 characters
    bool sensorPresent(int id) const;
    void setPsusPresent(bool present);  // sensors 44..61 together

    // --- case-open switch and latch ---------------------------------------
    // The latch sets while the case is open; clearing it while the case
    // stays open lets it set again at the next read.
    void setCaseOpen(bool open);
    bool caseOpen() const;
    bool caseLatched() const;

    // --- software-reset button --------------------------------------------
    // The next _ztkio_get_swr reads `value` (1 for a press), later ones 0.
    void pressResetButton(int value = 1);

    // --- GPIO (4 inputs, 4 outputs) ----------------------------------------
    void setGpi(uint32_t bits);  // input levels, bit n-1 = input n
    uint32_t gpi() const;        // as _ztkio_read_gpi would read it now
    uint32_t gpo() const;        // last value written with _ztkio_write_gpo
    // Loopback wiring: output n drives input n (inputs read the outputs).
    // It covers the four wired inputs, bits 0..3; higher bits keep their
    // levels.
    void setLoopback(bool on);
    bool loopback() const;
    int pendingResetButton() const;  // what the next _ztkio_get_swr reads

    // --- system LED ----------------------------------------------------------
    int led() const;       // raw value as _ztkio_get_sled reads it
    void setLed(int raw);  // e.g. 0x102 to show that readers keep 8 bits

    // --- watchdog ------------------------------------------------------------
    // A running watchdog that runs out resets the board: the LED, the
    // outputs, the case latch and the watchdog itself return to their
    // power-on values (LED 0, outputs 0, latch clear, stopped with count 0),
    // and every file in runFolder() is emptied, as the reboot clears /run.
    // Programs on the board keep running and see that state.  The reset is
    // applied under the board's lock by the first driver call or Board
    // access after the deadline, so nothing runs in the background.
    WatchdogState watchdog() const;

    // --- clock ---------------------------------------------------------------
    // Moves the board's clock forward: running watchdog and bypass timers
    // count down by that much, as if the time had passed.
    void advanceClock(double seconds);

    // --- SMBus: bypass controllers and EEPROMs --------------------------------
    // Slot 0 is the mainboard; 1..8 are expansion slots.
    void setController(int slot, const BypassController& c);  // installs (or replaces) a controller
    void removeController(int slot);                          // empty slot: nothing answers
    bool hasController(int slot) const;
    void setRegister(int slot, int reg, uint8_t value, bool valid = true);
    uint8_t registerValue(int slot, int reg) const;
    bool registerValid(int slot, int reg) const;
    // Value that register 0x0B saved (what factory reset and power-on use).
    uint8_t savedRegisterValue(int slot, int reg) const;
    BypassController controller(int slot) const;          // as installed
    int muxSlot() const;                                  // slot the multiplexer connects, 0 for none
    void setEeprom(int slot, int offset, uint8_t value);  // slot 0: 0xAE; slots: 0xAC
    uint8_t eeprom(int slot, int offset) const;
    bool hasEeprom(int slot) const;
    // How a slot's EEPROM behaves on the bus (each throws for a slot
    // without one).  Write-protected, it acknowledges byte writes and keeps
    // its contents, without a write cycle.  Silent, it acknowledges no
    // transfer at all.  After each byte it stores it acknowledges nothing
    // for its write-cycle time (default 0; common parts take 5 ms), so a
    // writer must poll until it answers again.
    void setEepromWriteProtect(int slot, bool on);
    void setEepromSilent(int slot, bool silent);
    void setEepromWriteCycle(int slot, int microseconds);  // 0..1000000
    EepromSettings eepromSettings(int slot) const;

    // --- power supplies 1 and 2 (sensors 44..52 and 53..61) --------------------
    // A supply's status sensor carries its PMBus STATUS_WORD as decimal text.
    void setPsuPresent(int psu, bool present);  // all nine sensors of the supply
    bool psuPresent(int psu) const;             // its status sensor can be read
    // Sets or clears the STATUS_WORD summary bit of a fault named in
    // psuFaultNames(): input (bit 13), temperature (2), output-voltage (15),
    // output-current (14, current or power), fan (10).  Throws
    // std::invalid_argument for another name.
    void setPsuFault(int psu, const std::string& fault, bool on = true);
    void setPsuStatus(int psu, uint16_t statusWord);
    uint16_t psuStatus(int psu) const;  // 0 when the text is no number
    static std::vector<std::string> psuFaultNames();

    // --- firmware (seen through the stand-in libztkfw.so) ----------------------
    void setBiosId(const std::string& id, FirmwareLayout layout = FirmwareLayout::Tagged);
    // The whole 64 KiB F-segment (physical 0xF0000..0xFFFFF), for cases the
    // layouts above do not cover.  Must be exactly 65536 bytes.
    void setFirmwareImage(const std::vector<uint8_t>& fseg);
    std::vector<uint8_t> firmwareImage() const;
    void setDevMemAccess(bool allowed);  // false: opening "/dev/mem" fails with EACCES
    void setReleaseFile(ReleaseFile f);
    // Raw bytes that the UEFI command prints; std::nullopt: no variable.
    // setBiosId also rewrites an existing UEFI variable to the
    // attributes 07 00 00 00 followed by "*PFID " and the ID, as the
    // firmware would; call setUefiVariable afterwards for other content.
    void setUefiVariable(const std::optional<std::string>& raw);
    std::string biosId() const;
    FirmwareLayout firmwareLayout() const;
    bool devMemAccess() const;
    ReleaseFile releaseFile() const;
    std::optional<std::string> uefiVariable() const;

    // --- front-panel LCD module (on the board's LCD serial port) -------------
    // The module answers the front-panel packet protocol behind a
    // pseudo-terminal, which the firmware stand-in hands out in place of the
    // port; the first process on the board to open the port serves it (see
    // docs/simulator.md).  Keys: lcmKeyNames(); a press holds the key for
    // `holdMs` from now.  Throws std::invalid_argument for an unknown key or
    // a hold outside 1..60000 ms.
    LcmState lcm() const;
    void setLcmPresent(bool present);
    void pressLcmKey(const std::string& name, int holdMs = 100);
    static std::vector<std::string> lcmKeyNames();
    void setLcmFaults(const LcmFaults& f);
    LcmFaults lcmFaults() const;

    // --- fault injection --------------------------------------------------------
    // The next `times` calls (-1: every call) of the driver function named
    // (e.g. "_ztkio_get_sled") return `result` and have no effect.
    void failDriver(const std::string& function, int result, int times = -1);
    // The next `times` transfers (-1: all) to device `addr` in `slot`, on
    // register `reg` (-1: any), fail with `result`.
    void failTransfers(int slot, int addr, int times, int result = -1, int reg = -1);
    // Switching the multiplexer to `slot` fails with `result` until cleared.
    void failSwitch(int slot, int result);
    void clearFaults();  // the LCD module's faults too

    // --- logs -------------------------------------------------------------------
    // The logs keep the last 4096 entries each, oldest first.  The counts
    // are the number of calls or transfers since the board was made (logs
    // cleared or not), taken under the board's lock: concurrent callers
    // lose no update.
    std::vector<DriverCall> calls() const;
    void clearCalls();
    std::vector<BusTransfer> transfers() const;
    void clearTransfers();
    uint64_t callCount() const;
    uint64_t transferCount() const;

    // Whole board as one JSON scenario (the format of ztksim save / load).
    // fromJson throws std::invalid_argument for anything but a valid
    // scenario and then leaves the board unchanged.
    std::string toJson() const;
    void fromJson(const std::string& json);

  private:
    friend class SimBoard;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Builder of a fresh board for one test.
class ZTKSIM_API SimBoard {
  public:
    SimBoard();
    SimBoard& biosId(const std::string& id, FirmwareLayout layout = FirmwareLayout::Tagged);
    SimBoard& release(ReleaseFile f);
    SimBoard& uefi(const std::optional<std::string>& raw);
    SimBoard& noDevMem();
    SimBoard& noPsu();
    // Expansion card in slot 1..8.  Without any card() call the board has
    // the default card in slot 1; with card() calls exactly the slots named.
    SimBoard& card(int slot, const BypassController& c = {});
    SimBoard& noCards();  // every expansion slot empty
    SimBoard& noMainboardBypass();
    SimBoard& loopback(bool on = true);
    // Creates the state file in a new temporary folder and sets ZTKSIM_STATE
    // of this process to it.
    Board build();

  private:
    struct Settings;
    std::shared_ptr<Settings> s_;
};

}  // namespace ztksim

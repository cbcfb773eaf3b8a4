// board.cpp - ztksim::Board and ztksim::SimBoard: the test-side control of
// the simulated board.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "lcm.hpp"
#include "model.hpp"
#include "scenario.hpp"
#include "store.hpp"
#include "ztksim/board.hpp"

namespace ztksim {

using namespace detail;

// Gives tests a handle on a simulated board whose whole state lives in a state file, not in the
// object. Board methods that touch the model check their arguments, then pass a lambda to
// withBoard, which opens the file under the lock, settles the model and hands it over. Failed
// checks leave as standard exceptions, and trouble with the file itself as StateError. SimBoard
// gathers wishes in a Settings record, and build() applies them through the public Board setters
// to a fresh board in a temporary folder. Ownership of that folder sits in the shared Impl, so it
// goes away with the last holder.
struct Board::Impl {
    std::string path;
    std::string tempDir;  // made by SimBoard::build, removed with the last Board

    ~Impl()
    {
        // A board opened by path has no tempDir and leaves its state file in place for later use.
        if (tempDir.empty()) return;
        retireBoard(path);
        // The folder leaves its name in one step before it is emptied: a
        // driver call that finds the board retired and the file gone must
        // not make a fresh default board in a folder on its way out.  An
        // empty folder made for the purpose is what rename replaces.
        std::string gone = tempDir + "-gone-XXXXXX";
        // mkdtemp writes the unique name into the string itself, so gone holds the real folder
        // name afterwards.
        const bool made = mkdtemp(gone.data()) != nullptr;
        const bool moved = made && rename(tempDir.c_str(), gone.c_str()) == 0;
        if (made && !moved) rmdir(gone.c_str());
        // With an error_code, remove_all reports file errors there instead of throwing
        // filesystem_error, which would end the program if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(moved ? gone : tempDir, ec);
    }
};

namespace {

// Empties the board's /run when the watchdog reset the board meanwhile,
// however the access ends.
struct ResetFollowUp {
    // Only a reference, so the path must outlive the access; callers pass a string that does.
    const std::string& path;
    bool wasReset = false;
    ~ResetFollowUp()
    {
        if (wasReset) emptyRunFolder(path);
    }
};

// Common entry to the board. The result of f comes back by value, because plain auto drops
// references, so nothing returned here can alias the state file. Setters with nothing to report
// return a dummy 0.
template <class F>
auto withBoard(const std::string& path, F f)
{
    // Declared before the access starts, so its destructor runs after underLock has returned or
    // thrown, and the run folder is emptied in both cases.
    ResetFollowUp followUp{path};
    return underLock([&] { return openBoard(path); },
                     [&](StateFile& file) {
                         // Settling comes before f, so f reads and changes a model in which a
                         // watchdog reset that fell due has already taken place.
                         followUp.wasReset |= settle(file.model);
                         return f(file);
                     });
}

// Unix time of an entry's monotonic time stamp.
double unixTime(double monotonic, double monoNow, double unixNow)
{
    // The age of the entry on the monotonic clock is taken off the present wall time: a stamp of
    // 95 read at monotonic 100 and Unix time 1000 gives 995.
    return unixNow - (monoNow - monotonic);
}

// Wall-clock seconds since 1970 with the nanoseconds as a fraction, so 5 s and 250000000 ns give
// 5.25.
double unixNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Both bounds are inclusive. A number outside them throws out_of_range, while the checks of texts
// and counts below throw invalid_argument.
void checkRange(int v, int lo, int hi, const char* what)
{
    if (v < lo || v > hi)
        throw std::out_of_range(std::string(what) + " " + std::to_string(v) + " outside " +
                                std::to_string(lo) + ".." + std::to_string(hi));
}

void checkSensor(int id)
{
    checkRange(id, 0, kSensorCount - 1, "sensor ID");
}
void checkSlot(int slot)
{
    // Slot 0 is valid here and stands for the mainboard; expansion cards start at slot 1.
    checkRange(slot, 0, kSlotCount - 1, "slot");
}
// Serves registers, EEPROM offsets and device addresses alike, each an index of one byte.
void checkByteIndex(int v, const char* what)
{
    checkRange(v, 0, 0xFF, what);
}

void checkText(const std::string& t, const char* what)
{
    // One byte of the field is kept for the terminator. A NUL inside the std::string is refused
    // because the text is passed on through c_str(), where it would end early.
    if (t.size() > kTextSize - 1 || t.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string(what) + " \"" + t +
                                    "\" longer than 29 characters or holds a NUL");
}

void checkTimes(int times)
{
    // -1, 1 and 2 pass; 0 and -2 throw.
    if (times == 0 || times < -1)
        throw std::invalid_argument("times must be -1 (always) or a positive count");
}

void checkPsu(int psu)
{
    // Power supplies are numbered from 1, unlike sensors and slots, which start at 0.
    checkRange(psu, 1, kPsuCount, "power supply");
}

// f(slot) on a slot that holds an EEPROM.
template <class F>
auto withEeprom(const std::string& path, int slot, F f)
{
    // Must come before the access, as the slot indexes the array inside the lambda without another
    // check.
    checkSlot(slot);
    return withBoard(path, [&](StateFile& file) {
        Slot& s = file.model.slots[slot];
        // Presence is part of the model, so it can only be tested inside the access; the exception
        // then leaves through withBoard.
        if (!s.eepromPresent) throw std::invalid_argument("slot " + std::to_string(slot) + " has no EEPROM");
        return f(s);
    });
}

// The reference points into the opened state, so it may be used only inside the lambda that
// received f. The slot is not checked here; callers run checkSlot first.
Controller& controllerIn(StateFile& f, int slot)
{
    Controller& c = f.model.slots[slot].ctl;
    if (!c.present)
        throw std::invalid_argument("slot " + std::to_string(slot) + " holds no bypass controller");
    return c;
}

}  // namespace

Board::Board(const std::string& statePath) : impl_(std::make_shared<Impl>())
{
    impl_->path = statePath;
    // An access that does nothing itself: it makes an unusable state file show up as an exception
    // at construction, which recreate relies on.
    withBoard(statePath, [](StateFile&) { return 0; });
}

Board::~Board() = default;
// A moved-from Board has a null impl_, so it may only be destroyed or assigned to; its other state
// methods would dereference null.
Board::Board(Board&&) noexcept = default;
// Assignment lets go of the board held before, and if this was its last holder a temporary folder
// of that board is deleted at once.
Board& Board::operator=(Board&&) noexcept = default;

// Yields a board in its initial state at the path whatever was there: a readable file is reset in
// place, a corrupt one is replaced and opened again.
Board Board::recreate(const std::string& statePath)
{
    try {
        Board b(statePath);
        b.reset();
        return b;
    } catch (const StateError& e) {
        // Only corruption is cured by replacing the file; other state errors go on to the caller.
        if (!e.corrupt()) throw;
    }
    replaceBoard(statePath);
    return Board(statePath);
}

std::string Board::defaultPath()
{
    return statePath();
}

const std::string& Board::path() const
{
    return impl_->path;
}

std::string Board::runFolder() const
{
    // Qualified because the member function of the same name would otherwise be found first.
    return detail::runFolder(impl_->path);
}

void Board::reset()
{
    try {
        withBoard(impl_->path, [](StateFile& f) {
            initModel(f.model);
            // Clears the running totals along with the entries, so callCount() and transferCount()
            // start from 0 again, unlike after clearCalls() or clearTransfers().
            std::memset(&f.logs, 0, sizeof f.logs);
            return 0;
        });
        // Runs after the access has ended, and is skipped if the access threw.
        clearRunFolder(impl_->path);
    } catch (const StateError& e) {
        // A corrupt file cannot be opened to be initialised, so the whole file is replaced
        // instead.
        if (!e.corrupt()) throw;
        replaceBoard(impl_->path);
    }
}

// --- hardware monitor -------------------------------------------------------

void Board::setSensor(int id, const std::string& text)
{
    checkSensor(id);
    checkText(text, "sensor text");
    withBoard(impl_->path, [&](StateFile& f) {
        copyText(f.model.sensors[id].text, text.c_str());
        return 0;
    });
}

void Board::setSensorPresent(int id, bool present)
{
    checkSensor(id);
    // The assignment doubles as the lambda's result, which the setter then drops; many setters
    // below do the same.
    withBoard(impl_->path, [&](StateFile& f) { return f.model.sensors[id].present = present; });
}

std::string Board::sensorText(int id) const
{
    checkSensor(id);
    return withBoard(impl_->path, [&](StateFile& f) {
        // The text is copied out while the state is still open, and the returned string owns its
        // characters.
        char t[kTextSize];
        copyText(t, f.model.sensors[id].text);
        return std::string(t);
    });
}

std::string Board::sensorName(int id) const
{
    checkSensor(id);
    return withBoard(impl_->path, [&](StateFile& f) {
        char t[kTextSize];
        copyText(t, f.model.sensors[id].name);
        return std::string(t);
    });
}

void Board::setSensorName(int id, const std::string& name)
{
    checkSensor(id);
    checkText(name, "sensor name");
    withBoard(impl_->path, [&](StateFile& f) {
        copyText(f.model.sensors[id].name, name.c_str());
        return 0;
    });
}

bool Board::sensorPresent(int id) const
{
    checkSensor(id);
    return withBoard(impl_->path, [&](StateFile& f) { return f.model.sensors[id].present != 0; });
}

void Board::setPsusPresent(bool present)
{
    withBoard(impl_->path, [&](StateFile& f) {
        // Relies on the power-supply sensors filling the table from kPsuFirstSensor to its end; a
        // sensor added behind them would be switched too.
        for (int id = kPsuFirstSensor; id < kSensorCount; ++id) f.model.sensors[id].present = present;
        return 0;
    });
}

// --- case, reset button, GPIO, LED -------------------------------------------

void Board::setCaseOpen(bool open)
{
    withBoard(impl_->path, [&](StateFile& f) {
        f.model.caseOpen = open;
        // Opening sets the latch and closing leaves it alone: after setCaseOpen(true) and
        // setCaseOpen(false), caseOpen() is false while caseLatched() is still true.
        if (open) f.model.caseLatched = 1;
        return 0;
    });
}

bool Board::caseOpen() const
{
    return withBoard(impl_->path, [](StateFile& f) { return f.model.caseOpen != 0; });
}

bool Board::caseLatched() const
{
    // An open case counts as latched even when the latch itself has been cleared in the meantime.
    return withBoard(impl_->path, [](StateFile& f) { return f.model.caseLatched || f.model.caseOpen; });
}

void Board::pressResetButton(int value)
{
    // The value is stored without a range check and stays readable through pendingResetButton()
    // while it is pending.
    withBoard(impl_->path, [&](StateFile& f) { return f.model.swrPending = value; });
}

int Board::pendingResetButton() const
{
    return withBoard(impl_->path, [](StateFile& f) { return static_cast<int>(f.model.swrPending); });
}

void Board::setGpi(uint32_t bits)
{
    withBoard(impl_->path, [&](StateFile& f) { return f.model.gpi = bits; });
}

uint32_t Board::gpi() const
{
    // Returns the levels gpiLevels works out from the model rather than the word stored by
    // setGpi(), so the two need not be equal.
    return withBoard(impl_->path, [](StateFile& f) { return gpiLevels(f.model); });
}

uint32_t Board::gpo() const
{
    return withBoard(impl_->path, [](StateFile& f) { return f.model.gpo; });
}

void Board::setLoopback(bool on)
{
    withBoard(impl_->path, [&](StateFile& f) { return f.model.loopback = on; });
}

bool Board::loopback() const
{
    return withBoard(impl_->path, [](StateFile& f) { return f.model.loopback != 0; });
}

int Board::led() const
{
    return withBoard(impl_->path, [](StateFile& f) { return static_cast<int>(f.model.led); });
}

void Board::setLed(int raw)
{
    // Stored unchecked, so a test can also set values that are no regular LED mode.
    withBoard(impl_->path, [&](StateFile& f) { return f.model.led = raw; });
}

// --- watchdog and clock ---------------------------------------------------------

WatchdogState Board::watchdog() const
{
    return withBoard(impl_->path, [](StateFile& f) {
        const Watchdog& w = f.model.wdt;
        WatchdogState s;
        s.timeBase = w.timeBase;
        s.count = w.count;
        s.running = w.running != 0;
        // Time left on the board's own clock, not below 0: a deadline of 130 at board time 100
        // gives 30. A stopped watchdog reports 0, as its deadline means nothing.
        s.remaining = w.running ? std::max(0.0, w.deadline - boardNow(f.model)) : 0.0;
        s.resets = w.resets;
        s.lastResetTime = w.lastResetTime;
        s.lastResetTimeout = w.lastResetTimeout;
        return s;
    });
}

void Board::advanceClock(double seconds)
{
    // Written as a negated comparison so that NaN is refused along with negative numbers.
    if (!(seconds >= 0)) throw std::invalid_argument("the clock only moves forward");
    // A follow-up of its own is needed because the one in withBoard covers only the settling done
    // before the clock moves.
    ResetFollowUp followUp{impl_->path};
    withBoard(impl_->path, [&](StateFile& f) {
        // Advances add up: 5 and then 10 seconds put the board's clock 15 seconds ahead.
        f.model.clockOffset += seconds;
        // Settled a second time, so a watchdog whose deadline the jump has passed resets the board
        // within this call and not at the next access.
        followUp.wasReset |= settle(f.model);
        return 0;
    });
}

// --- SMBus ----------------------------------------------------------------------

void Board::setController(int slot, const BypassController& c)
{
    checkSlot(slot);
    withBoard(impl_->path, [&](StateFile& f) {
        installController(f.model, slot, toDef(c));
        return 0;
    });
}

void Board::removeController(int slot)
{
    checkSlot(slot);
    withBoard(impl_->path, [&](StateFile& f) {
        // The qualifier picks the model function; the bare name would find this member, which
        // takes only a slot.
        detail::removeController(f.model, slot);
        return 0;
    });
}

bool Board::hasController(int slot) const
{
    checkSlot(slot);
    return withBoard(impl_->path, [&](StateFile& f) { return f.model.slots[slot].ctl.present != 0; });
}

void Board::setRegister(int slot, int reg, uint8_t value, bool valid)
{
    checkSlot(slot);
    checkByteIndex(reg, "register");
    withBoard(impl_->path, [&](StateFile& f) {
        // Writes the value and its valid flag together and passes the board's clock, not the wall
        // clock. An empty slot throws in controllerIn.
        forceRegister(controllerIn(f, slot), reg, value, valid, boardNow(f.model));
        return 0;
    });
}

uint8_t Board::registerValue(int slot, int reg) const
{
    checkSlot(slot);
    checkByteIndex(reg, "register");
    // Returns the stored byte even when the register is marked invalid; registerValid() tells the
    // two cases apart.
    return withBoard(impl_->path, [&](StateFile& f) { return controllerIn(f, slot).value[reg]; });
}

bool Board::registerValid(int slot, int reg) const
{
    checkSlot(slot);
    checkByteIndex(reg, "register");
    return withBoard(impl_->path, [&](StateFile& f) { return controllerIn(f, slot).valid[reg] != 0; });
}

uint8_t Board::savedRegisterValue(int slot, int reg) const
{
    checkSlot(slot);
    checkByteIndex(reg, "register");
    // Reads the saved copy, which is kept apart from the live values that registerValue() returns.
    return withBoard(impl_->path, [&](StateFile& f) { return controllerIn(f, slot).saved[reg]; });
}

BypassController Board::controller(int slot) const
{
    checkSlot(slot);
    // Converted back from the definition the controller was installed with, so values forced by
    // setRegister() are to be read through registerValue().
    return withBoard(impl_->path, [&](StateFile& f) { return fromDef(controllerIn(f, slot).def); });
}

int Board::muxSlot() const
{
    return withBoard(impl_->path, [](StateFile& f) { return static_cast<int>(f.model.muxSlot); });
}

void Board::setEeprom(int slot, int offset, uint8_t value)
{
    checkByteIndex(offset, "EEPROM offset");
    // withEeprom checks the slot and that an EEPROM is there, so only the offset is checked here.
    withEeprom(impl_->path, slot, [&](Slot& s) { return s.eeprom[offset] = value; });
}

uint8_t Board::eeprom(int slot, int offset) const
{
    checkByteIndex(offset, "EEPROM offset");
    return withEeprom(impl_->path, slot, [&](Slot& s) { return s.eeprom[offset]; });
}

bool Board::hasEeprom(int slot) const
{
    checkSlot(slot);
    return withBoard(impl_->path, [&](StateFile& f) { return f.model.slots[slot].eepromPresent != 0; });
}

void Board::setEepromWriteProtect(int slot, bool on)
{
    withEeprom(impl_->path, slot, [&](Slot& s) { return s.eepromProtected = on; });
}

void Board::setEepromSilent(int slot, bool silent)
{
    withEeprom(impl_->path, slot, [&](Slot& s) { return s.eepromSilent = silent; });
}

void Board::setEepromWriteCycle(int slot, int microseconds)
{
    // The range check has to precede the cast to unsigned, which would turn -1 into a huge delay.
    checkRange(microseconds, 0, kEepromMaxWriteUs, "write-cycle time in microseconds");
    withEeprom(impl_->path, slot,
               [&](Slot& s) { return s.eepromWriteUs = static_cast<uint32_t>(microseconds); });
}

EepromSettings Board::eepromSettings(int slot) const
{
    return withEeprom(impl_->path, slot, [](Slot& s) {
        return EepromSettings{s.eepromProtected != 0, s.eepromSilent != 0, static_cast<int>(s.eepromWriteUs)};
    });
}

// --- power supplies -------------------------------------------------------------

void Board::setPsuPresent(int psu, bool present)
{
    checkPsu(psu);
    withBoard(impl_->path, [&](StateFile& f) {
        // The sensors of one supply lie next to each other, kPsuSensors of them from its status
        // sensor on.
        for (int i = 0; i < kPsuSensors; ++i) f.model.sensors[psuStatusSensor(psu) + i].present = present;
        return 0;
    });
}

bool Board::psuPresent(int psu) const
{
    checkPsu(psu);
    // The status sensor alone decides, so hiding another sensor of the supply with
    // setSensorPresent() does not make it absent.
    return withBoard(impl_->path,
                     [&](StateFile& f) { return f.model.sensors[psuStatusSensor(psu)].present != 0; });
}

void Board::setPsuFault(int psu, const std::string& fault, bool on)
{
    checkPsu(psu);
    const PsuFaultBit* named = nullptr;
    for (const PsuFaultBit& b : kPsuFaults)
        if (fault == b.name) named = &b;
    // Thrown before the access, so an unknown name leaves the board as it was; psuFaultNames()
    // lists the accepted ones.
    if (!named) throw std::invalid_argument("no power-supply fault \"" + fault + "\"");
    withBoard(impl_->path, [&](StateFile& f) {
        const uint16_t word = psuStatusWord(f.model, psu);
        // Only the named bit changes. With word 0x0810 and bit 0x0010, on keeps 0x0810 and off
        // gives 0x0800. The cast undoes the promotion to int that | and ~ bring.
        setPsuStatusWord(f.model, psu, static_cast<uint16_t>(on ? word | named->bit : word & ~named->bit));
        return 0;
    });
}

void Board::setPsuStatus(int psu, uint16_t statusWord)
{
    checkPsu(psu);
    withBoard(impl_->path, [&](StateFile& f) {
        setPsuStatusWord(f.model, psu, statusWord);
        return 0;
    });
}

uint16_t Board::psuStatus(int psu) const
{
    checkPsu(psu);
    return withBoard(impl_->path, [&](StateFile& f) { return psuStatusWord(f.model, psu); });
}

std::vector<std::string> Board::psuFaultNames()
{
    std::vector<std::string> names;
    for (const PsuFaultBit& b : kPsuFaults) names.push_back(b.name);
    return names;
}

// --- firmware ---------------------------------------------------------------------

void Board::setBiosId(const std::string& id, FirmwareLayout layout)
{
    // The comparison is >= because the field also holds the terminator.
    if (id.size() >= kBiosIdMax || id.find('\0') != std::string::npos)
        throw std::invalid_argument("BIOS ID longer than 63 characters or holds a NUL");
    withBoard(impl_->path, [&](StateFile& f) {
        buildFirmware(f.model, id, layout);
        return 0;
    });
}

void Board::setFirmwareImage(const std::vector<uint8_t>& fseg)
{
    // The size must match exactly, since the copy below takes kFsegSize bytes whatever the vector
    // holds.
    if (fseg.size() != kFsegSize) throw std::invalid_argument("an F-segment image is exactly 65536 bytes");
    withBoard(impl_->path, [&](StateFile& f) {
        std::memcpy(f.model.fseg, fseg.data(), kFsegSize);
        // Has to follow the copy, as it works on the image now in the model.
        adoptFirmwareImage(f.model);
        return 0;
    });
}

std::vector<uint8_t> Board::firmwareImage() const
{
    return withBoard(impl_->path, [](StateFile& f) {
        return std::vector<uint8_t>(f.model.fseg, f.model.fseg + kFsegSize);
    });
}

void Board::setDevMemAccess(bool allowed)
{
    withBoard(impl_->path, [&](StateFile& f) { return f.model.devMem = allowed; });
}

void Board::setReleaseFile(ReleaseFile r)
{
    withBoard(impl_->path, [&](StateFile& f) { return f.model.release = static_cast<int32_t>(r); });
}

void Board::setUefiVariable(const std::optional<std::string>& raw)
{
    if (raw && raw->size() > kUefiMax) throw std::invalid_argument("UEFI variable longer than 1024 bytes");
    withBoard(impl_->path, [&](StateFile& f) {
        // No value and an empty string differ: the first makes the variable absent, the second
        // present with length 0.
        f.model.uefiPresent = raw.has_value();
        f.model.uefiLen = raw ? static_cast<uint32_t>(raw->size()) : 0;
        // Zeroed first, so that a shorter value leaves no tail of a longer one behind it.
        std::memset(f.model.uefi, 0, sizeof f.model.uefi);
        if (raw) std::memcpy(f.model.uefi, raw->data(), raw->size());
        return 0;
    });
}

std::string Board::biosId() const
{
    return withBoard(impl_->path, [](StateFile& f) {
        // The length is bounded by the field, so an ID without a terminator cannot make the read
        // run on.
        return std::string(f.model.biosId, strnlen(f.model.biosId, kBiosIdMax));
    });
}

FirmwareLayout Board::firmwareLayout() const
{
    return withBoard(impl_->path, [](StateFile& f) { return static_cast<FirmwareLayout>(f.model.layout); });
}

bool Board::devMemAccess() const
{
    return withBoard(impl_->path, [](StateFile& f) { return f.model.devMem != 0; });
}

ReleaseFile Board::releaseFile() const
{
    return withBoard(impl_->path, [](StateFile& f) { return static_cast<ReleaseFile>(f.model.release); });
}

std::optional<std::string> Board::uefiVariable() const
{
    return withBoard(impl_->path, [](StateFile& f) -> std::optional<std::string> {
        if (!f.model.uefiPresent) return std::nullopt;
        // Built from the stored length because raw data may hold NULs; the minimum keeps a length
        // beyond the buffer from reading past it.
        return std::string(reinterpret_cast<const char*>(f.model.uefi),
                           std::min<size_t>(f.model.uefiLen, kUefiMax));
    });
}

// --- faults -------------------------------------------------------------------------

void Board::failDriver(const std::string& function, int result, int times)
{
    const int fn = functionIndex(function);
    if (fn < 0) throw std::invalid_argument("unknown driver function \"" + function + "\"");
    // 0 is the success code, so injecting it would be no failure.
    if (result == 0) throw std::invalid_argument("an injected failure needs a non-zero result");
    checkTimes(times);
    withBoard(impl_->path, [&](StateFile& f) {
        // A new fault of a function replaces its old one.
        DriverFault* free = nullptr;
        // An entry for the same function wins over a free one, which keeps one fault per function
        // and lets a fault be replaced even when the table is full.
        DriverFault* same = nullptr;
        for (DriverFault& d : f.model.driverFaults) {
            if (d.function == fn) same = &d;
            // A negative function marks a free entry, since 0 is a valid index; the first free one
            // is taken.
            if (d.function < 0 && !free) free = &d;
        }
        DriverFault* use = same ? same : free;
        if (!use) throw std::length_error("too many driver faults at once");
        *use = DriverFault{fn, result, times};
        // Needed after each change to the driver-fault table; clearFaults() does the same.
        noteDriverFaults(f.model);
        return 0;
    });
}

void Board::failTransfers(int slot, int addr, int times, int result, int reg)
{
    checkSlot(slot);
    checkByteIndex(addr, "device address");
    // -1 is accepted besides the register numbers and is compared like them: a fault with reg -1
    // and one with reg 16 for the same device are two entries.
    checkRange(reg, -1, 0xFF, "register");
    checkTimes(times);
    if (result >= 0) throw std::invalid_argument("the SMBus library fails with negative values");
    withBoard(impl_->path, [&](StateFile& f) {
        TransferFault* free = nullptr;
        TransferFault* same = nullptr;
        for (TransferFault& t : f.model.transferFaults) {
            // The used flag has to be tested as well, because a zeroed free entry would otherwise
            // match slot 0, address 0, register 0.
            if (t.used && t.slot == slot && t.addr == addr && t.reg == reg) same = &t;
            if (!t.used && !free) free = &t;
        }
        TransferFault* use = same ? same : free;
        if (!use) throw std::length_error("too many transfer faults at once");
        *use = TransferFault{1, slot, addr, reg, times, result};
        return 0;
    });
}

void Board::failSwitch(int slot, int result)
{
    checkSlot(slot);
    if (result >= 0) throw std::invalid_argument("the SMBus library fails with negative values");
    // One result per slot and no count of times, so a later call simply overwrites the earlier
    // one.
    withBoard(impl_->path, [&](StateFile& f) { return f.model.switchFault[slot] = result; });
}

void Board::clearFaults()
{
    withBoard(impl_->path, [](StateFile& f) {
        f.model.lcm.silent = f.model.lcm.badCrc = 0;
        f.model.lcm.slowMs = 0;
        // Freed with -1 and not by zeroing, which would name the function with index 0. The
        // transfer faults below can be zeroed, as their free mark is used == 0.
        for (DriverFault& d : f.model.driverFaults) d = DriverFault{-1, 0, 0};
        noteDriverFaults(f.model);
        std::memset(f.model.transferFaults, 0, sizeof f.model.transferFaults);
        std::memset(f.model.switchFault, 0, sizeof f.model.switchFault);
        return 0;
    });
}

// --- logs -------------------------------------------------------------------------

namespace {

// Ring positions still held: the last kLogSize entries since the last clear.
std::pair<uint64_t, uint64_t> held(uint64_t total, uint64_t cleared)
{
    // If the ring held 100 entries, a total of 250 would leave 150 to 249; a clear at 180 narrows
    // that to 180 to 249, and one at 120 changes nothing.
    uint64_t first = total > kLogSize ? total - kLogSize : 0;
    return {std::max(first, cleared), total};
}

}  // namespace

std::vector<DriverCall> Board::calls() const
{
    // Both clocks are read once, before the access, so every entry is converted with the same
    // offset and the spacing between calls is kept.
    const double monoNow = monotonicNow(), wallNow = unixNow();
    return withBoard(impl_->path, [&](StateFile& f) {
        std::vector<DriverCall> out;
        auto [first, end] = held(f.logs.callTotal, f.logs.callCleared);
        for (uint64_t i = first; i < end; ++i) {
            // Positions count on without wrapping; the remainder finds the place in the ring.
            const CallEntry& e = f.logs.calls[i % kLogSize];
            DriverCall c;
            // An index outside the name table shows as "?" instead of reading past the table.
            c.function = e.function >= 0 && e.function < FunctionCount ? kFunctionNames[e.function] : "?";
            // Clamped to the two arguments looked at here, so an odd count in the log cannot reach
            // beyond them.
            c.args.assign(e.args, e.args + std::clamp<int>(e.nargs, 0, 2));
            c.result = e.result;
            c.time = unixTime(fromLogTime(e.timeMs, monoNow), monoNow, wallNow);
            if (e.readKind == ReadValue) c.value = e.read.value;
            if (e.readKind == ReadText || e.readKind == ReadTextCut) {
                // Bounded, because a text that fills the log field has no terminator.
                c.text = std::string(e.read.text, strnlen(e.read.text, kLogTextSize));
                c.textCut = e.readKind == ReadTextCut;
            }
            out.push_back(std::move(c));
        }
        return out;
    });
}

void Board::clearCalls()
{
    // Only moves the mark from which calls() reads; the total runs on, so callCount() does not
    // drop.
    withBoard(impl_->path, [](StateFile& f) { return f.logs.callCleared = f.logs.callTotal; });
}

std::vector<BusTransfer> Board::transfers() const
{
    const double monoNow = monotonicNow(), wallNow = unixNow();
    return withBoard(impl_->path, [&](StateFile& f) {
        std::vector<BusTransfer> out;
        auto [first, end] = held(f.logs.transferTotal, f.logs.transferCleared);
        for (uint64_t i = first; i < end; ++i) {
            const TransferEntry& e = f.logs.transfers[i % kLogSize];
            // The operation is forced into 0 to 3 before the cast, so a damaged entry still gives
            // a listed kind.
            BusTransfer t{static_cast<BusOp>(std::clamp<int>(e.op, 0, 3)),
                          e.addr,
                          e.reg,
                          e.data,
                          e.slot,
                          e.result,
                          0,
                          {}};
            t.time = unixTime(fromLogTime(e.timeMs, monoNow), monoNow, wallNow);
            t.read.assign(e.read, e.read + std::min<int>(e.readCount, 2));
            out.push_back(std::move(t));
        }
        return out;
    });
}

void Board::clearTransfers()
{
    withBoard(impl_->path, [](StateFile& f) { return f.logs.transferCleared = f.logs.transferTotal; });
}

uint64_t Board::callCount() const
{
    // Counts calls already cleared or pushed out of the ring too, so it can exceed the size of
    // calls().
    return withBoard(impl_->path, [](StateFile& f) { return f.logs.callTotal; });
}

uint64_t Board::transferCount() const
{
    return withBoard(impl_->path, [](StateFile& f) { return f.logs.transferTotal; });
}

// --- scenarios ------------------------------------------------------------------------

std::string Board::toJson() const
{
    // On the heap because a Model holds a whole firmware segment and more, which is a lot for a
    // stack frame.
    auto copy = std::make_unique<Model>();
    double now = withBoard(impl_->path, [&](StateFile& f) {
        *copy = f.model;
        // The board's time is taken in the same access as the copy, so times in the copy and now
        // belong together; the JSON is then built after the access has ended.
        return boardNow(f.model);
    });
    return scenarioToJson(*copy, now);
}

void Board::fromJson(const std::string& json)
{
    auto loaded = std::make_unique<Model>();
    scenarioFromJson(json, *loaded);  // throws before anything changes
    withBoard(impl_->path, [&](StateFile& f) {
        placeScenario(*loaded, f.model);
        return 0;
    });
}

// --- SimBoard -------------------------------------------------------------------------

struct SimBoard::Settings {
    std::optional<std::pair<std::string, FirmwareLayout>> biosId;
    std::optional<ReleaseFile> release;
    // The outer optional tells whether uefi() was called at all, the inner one whether the
    // variable exists: uefi(std::nullopt) asks for a board without it.
    std::optional<std::optional<std::string>> uefi;
    bool noDevMem = false;
    bool noPsu = false;
    // Separates "cards not mentioned", which keeps the fresh board's own, from an explicitly empty
    // set.
    bool cardsGiven = false;
    std::map<int, BypassController> cards;
    bool noMainboardBypass = false;
    std::optional<bool> loopback;
};

SimBoard::SimBoard() : s_(std::make_shared<Settings>()) {}

SimBoard& SimBoard::biosId(const std::string& id, FirmwareLayout layout)
{
    s_->biosId = std::make_pair(id, layout);
    return *this;
}

SimBoard& SimBoard::release(ReleaseFile f)
{
    s_->release = f;
    return *this;
}

SimBoard& SimBoard::uefi(const std::optional<std::string>& raw)
{
    s_->uefi = raw;
    return *this;
}

SimBoard& SimBoard::noDevMem()
{
    s_->noDevMem = true;
    return *this;
}

SimBoard& SimBoard::noPsu()
{
    s_->noPsu = true;
    return *this;
}

SimBoard& SimBoard::card(int slot, const BypassController& c)
{
    // Slot 0 is refused, as it is the mainboard's and has noMainboardBypass() for it.
    checkRange(slot, 1, kSlotCount - 1, "expansion slot");
    s_->cardsGiven = true;
    s_->cards[slot] = c;
    return *this;
}

SimBoard& SimBoard::noCards()
{
    s_->cardsGiven = true;
    // Drops cards named earlier in the chain; a card() after this adds to the empty set.
    s_->cards.clear();
    return *this;
}

SimBoard& SimBoard::noMainboardBypass()
{
    s_->noMainboardBypass = true;
    return *this;
}

SimBoard& SimBoard::loopback(bool on)
{
    s_->loopback = on;
    return *this;
}

Board SimBoard::build()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ztksim-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a folder for the board in " + tmpl);
    const std::string path = tmpl + "/board.state";
    Board b(path);
    // From here on the folder belongs to the board and is removed with its last holder, also when
    // one of the settings below throws.
    b.impl_->tempDir = tmpl;
    const Settings& s = *s_;
    if (s.biosId) b.setBiosId(s.biosId->first, s.biosId->second);
    if (s.uefi) b.setUefiVariable(*s.uefi);
    if (s.release) b.setReleaseFile(*s.release);
    if (s.noDevMem) b.setDevMemAccess(false);
    if (s.noPsu) b.setPsusPresent(false);
    if (s.cardsGiven) {
        // The given cards replace the fresh board's whole set: card(2, c) alone leaves a card in
        // slot 2 and the other expansion slots empty.
        for (int slot = 1; slot < kSlotCount; ++slot) b.removeController(slot);
        for (const auto& [slot, c] : s.cards) b.setController(slot, c);
    }
    if (s.noMainboardBypass) b.removeController(0);
    if (s.loopback) b.setLoopback(*s.loopback);
    // Set last, once the board is fully configured. The variable is process-wide and overwritten,
    // so after a second build() it names the newer board.
    setenv("ZTKSIM_STATE", path.c_str(), 1);
    return b;
}

// --- front-panel LCD module --------------------------------------------------

LcmState Board::lcm() const
{
    return withBoard(impl_->path, [](StateFile& f) {
        const LcmModule& m = f.model.lcm;
        LcmState s;
        s.present = m.present != 0;
        s.version = std::string(m.version, strnlen(m.version, kLcmVersionSize));
        s.lines = lcmScreen(m, LcmScreen::Now);
        s.bootLines = lcmScreen(m, LcmScreen::Boot);
        s.cursorColumn = m.cursorColumn;
        s.cursorRow = m.cursorRow;
        s.cursorStyle = m.cursorStyle;
        s.backlight = m.backlight;
        s.contrast = m.contrast;
        s.baud = m.baud;
        // Key presses are timed on the monotonic clock, as in pressLcmKey(), so advanceClock()
        // does not release a held key.
        s.keysHeld = lcmKeysHeld(m, monotonicNow());
        s.commands = m.commands;
        s.damagedBytes = m.damagedBytes;
        return s;
    });
}

void Board::setLcmPresent(bool present)
{
    withBoard(impl_->path, [&](StateFile& f) { return f.model.lcm.present = present; });
}

void Board::pressLcmKey(const std::string& name, int holdMs)
{
    const int key = lcmKeyIndex(name);
    if (key < 0) {
        std::string list;
        // Joins the names with bars, so the message lists the accepted keys.
        for (const std::string& k : lcmKeyNames()) list += (list.empty() ? "" : "|") + k;
        throw std::invalid_argument("LCD key \"" + name + "\": expected " + list);
    }
    if (holdMs < 1 || holdMs > 60000) throw std::invalid_argument("a key is held 1 to 60000 ms");
    withBoard(impl_->path, [&](StateFile& f) {
        const double now = monotonicNow();
        f.model.lcm.keyFrom[key] = now;
        // 250 ms ends the press 0.25 s from now. The call does not wait, and pressing the same key
        // again replaces its interval while other keys keep theirs.
        f.model.lcm.keyUntil[key] = now + holdMs / 1000.0;
        return 0;
    });
}

std::vector<std::string> Board::lcmKeyNames()
{
    std::vector<std::string> names;
    for (const ztklcm::Key& k : ztklcm::kKeys) names.emplace_back(k.name);
    return names;
}

void Board::setLcmFaults(const LcmFaults& faults)
{
    // Checked before the cast to unsigned below, where a negative delay would become a huge one.
    if (faults.slowMs < 0 || faults.slowMs > static_cast<int>(kLcmMaxSlowMs))
        throw std::invalid_argument("slow answers come 0 to 10000 ms late");
    withBoard(impl_->path, [&](StateFile& f) {
        // All three LCD faults are set together, so a field left at its default switches off what
        // an earlier call had set.
        f.model.lcm.silent = faults.silent;
        f.model.lcm.badCrc = faults.badCrc;
        f.model.lcm.slowMs = static_cast<uint32_t>(faults.slowMs);
        return 0;
    });
}

LcmFaults Board::lcmFaults() const
{
    return withBoard(impl_->path, [](StateFile& f) {
        return LcmFaults{f.model.lcm.silent != 0, f.model.lcm.badCrc != 0,
                         static_cast<int>(f.model.lcm.slowMs)};
    });
}

}  // namespace ztksim

// driver.cpp - the simulated driver functions of libztkio.so and
// libztksmb.so.  Each call takes the board's lock, lets time pass, applies
// an injected fault of its function name first, and is logged with its
// time and what it read.  The board comes from the calling thread's own
// cache (store.hpp): no system call and no lock but the board's own on the
// way.  Only the call that finds the watchdog run out does more: after the
// lock it empties the board's /run, as the reset's reboot would.
#include "driver.hpp"

#include "model.hpp"
#include "store.hpp"

namespace ztksim::driver {
namespace {

using namespace ztksim::detail;

// Runs `call(StateFile&, double now)` under the lock of this thread's board
// once time has passed on it; `now` is the call's time stamp for the log.
// The precise clock is read only while something counts down: it is the
// larger part of a call's cost, and with nothing counting there is nothing
// for time to change.
template <class Call>
ZTKSIM_CALL_PATH int onBoard(Call call)
{
    Mapping* board = nullptr;
    bool wasReset = false;
    const int result = underLock(
        [&]() -> Mapping& {
            board = &driverBoard();
            return *board;
        },
        [&](StateFile& f) {
            wasReset = counting(f.model) && settleAt(f.model, monotonicNow());
            return call(f, monotonicCoarseNow());
        });
    if (wasReset) emptyRunFolder(board->path());
    return result;
}

// `body(Model&, Readback&)` gives the result and, through the Readback,
// what it wrote through the caller's pointer.
template <class Body>
ZTKSIM_CALL_PATH int ioCall(Function fn, std::initializer_list<int> args, Body body) noexcept
{
    try {
        return onBoard([&](StateFile& f, double now) {
            Readback read;
            int result;
            if (!takeDriverFault(f.model, fn, result)) result = body(f.model, read);
            logCall(f.logs, now, fn, args, result, read);
            return result;
        });
    } catch (...) {
        return kNoBoard;
    }
}

// Where a transfer to `addr` lands with the multiplexer as it is.
struct Device {
    Controller* controller = nullptr;
    uint8_t* eeprom = nullptr;
    int slot = 0;  // slot of the device, for faults
};

ZTKSIM_CALL_PATH Device route(Model& m, int addr)
{
    Device d;
    const int mux = m.muxSlot >= 1 && m.muxSlot < kSlotCount ? m.muxSlot : 0;
    Slot& board = m.slots[0];
    Slot& connected = m.slots[mux];
    switch (addr) {
        case kMainboardController:  // on the board's own segment, whatever the multiplexer says
            if (board.ctl.present) d.controller = &board.ctl;
            return d;
        case kBoardEeprom:
            if (eepromAnswers(board, boardNow(m))) d.eeprom = board.eeprom;
            return d;
        case kSlotController:
            d.slot = mux;
            if (mux && connected.ctl.present) d.controller = &connected.ctl;
            return d;
        case kSlotEeprom:
            d.slot = mux;
            if (mux && eepromAnswers(connected, boardNow(m))) d.eeprom = connected.eeprom;
            return d;
        default:
            d.slot = mux;
            return d;
    }
}

// One transfer: argument range, name fault, device fault, then the device.
// `body(Model&, const Device&, int (&read)[2])` leaves the bytes it read.
template <class Body>
ZTKSIM_CALL_PATH int busCall(Function fn, BusOp op, int addr, int reg, int data, Body body) noexcept
{
    try {
        return onBoard([&](StateFile& f, double now) {
            Model& model = f.model;
            const int slotNow = op == BusOp::Switch ? reg : model.muxSlot;
            int read[2] = {-1, -1};
            int result;
            if (!takeDriverFault(model, fn, result)) {
                if (op != BusOp::Switch &&
                    (reg < 0 || reg > 0xFF || (op == BusOp::WriteByte && (data < 0 || data > 0xFF)))) {
                    result = kBadArgument;
                } else if (op == BusOp::Switch) {
                    result = body(model, Device{}, read);
                } else {
                    Device d = route(model, addr);
                    if (!takeTransferFault(model, d.slot, addr, reg, result))
                        result = d.controller || d.eeprom ? body(model, d, read) : kNoDevice;
                }
            }
            logTransfer(f.logs, now, op, addr, reg, op == BusOp::WriteByte ? data : -1, slotNow, result,
                        read[0], read[1]);
            return result;
        });
    } catch (...) {
        return kNoBoard;
    }
}

ZTKSIM_CALL_PATH uint8_t flagsOf(const Controller& c, int reg)
{
    return c.valid[reg] ? kValidFlag : 0;
}

}  // namespace

int hwmSensor(int id, char* text) noexcept
{
    return ioCall(HwmSensor, {id}, [&](Model& m, Readback& read) {
        if (id < 0 || id >= kSensorCount || !m.sensors[id].present) return kRefused;
        copyText(text, m.sensors[id].text);
        read = {ReadText, 0, m.sensors[id].text};
        return 0;
    });
}

int hwmName(int id, char* text) noexcept
{
    return ioCall(HwmName, {id}, [&](Model& m, Readback& read) {
        if (id < 0 || id >= kSensorCount || !m.sensors[id].present) return kRefused;
        copyText(text, m.sensors[id].name);
        read = {ReadText, 0, m.sensors[id].name};
        return 0;
    });
}

int getCaseOpen(int* status) noexcept
{
    return ioCall(GetCaseopen, {}, [&](Model& m, Readback& read) {
        // The latch follows the switch: it sets whenever the case is open.
        if (m.caseOpen) m.caseLatched = 1;
        *status = m.caseLatched;
        read = {ReadValue, *status, nullptr};
        return 0;
    });
}

int clearCaseOpen() noexcept
{
    return ioCall(ClearCaseopen, {}, [](Model& m, Readback&) {
        m.caseLatched = 0;
        return 0;
    });
}

int wdtConfig(int timeBase, int count) noexcept
{
    return ioCall(WdtConfig, {timeBase, count}, [&](Model& m, Readback&) {
        if (timeBase != 1 || count < 0 || count > 0xFFFF) return kRefused;
        // A running countdown keeps its course; the new time-out applies
        // from the next start or reload.
        m.wdt.timeBase = timeBase;
        m.wdt.count = count;
        return 0;
    });
}

int wdtStart() noexcept
{
    return ioCall(WdtStart, {}, [](Model& m, Readback&) {
        if (m.wdt.count > 0) {
            m.wdt.running = 1;
            m.wdt.deadline = boardNow(m) + m.wdt.count;
        }
        return 0;
    });
}

int wdtStop() noexcept
{
    return ioCall(WdtStop, {}, [](Model& m, Readback&) {
        m.wdt.running = 0;
        return 0;
    });
}

int wdtReload() noexcept
{
    return ioCall(WdtReload, {}, [](Model& m, Readback&) {
        if (m.wdt.running) m.wdt.deadline = boardNow(m) + m.wdt.count;
        return 0;
    });
}

int setSled(int mode) noexcept
{
    return ioCall(SetSled, {mode}, [&](Model& m, Readback&) {
        m.led = mode;
        return 0;
    });
}

int getSled(int* mode) noexcept
{
    return ioCall(GetSled, {}, [&](Model& m, Readback& read) {
        *mode = m.led;
        read = {ReadValue, *mode, nullptr};
        return 0;
    });
}

int getSwr(int* status) noexcept
{
    return ioCall(GetSwr, {}, [&](Model& m, Readback& read) {
        // A press is reported once, to the first read after it.
        *status = m.swrPending;
        m.swrPending = 0;
        read = {ReadValue, *status, nullptr};
        return 0;
    });
}

int readGpi(int* value) noexcept
{
    return ioCall(ReadGpi, {}, [&](Model& m, Readback& read) {
        *value = static_cast<int>(gpiLevels(m));
        read = {ReadValue, *value, nullptr};
        return 0;
    });
}

int writeGpo(int value) noexcept
{
    return ioCall(WriteGpo, {value}, [&](Model& m, Readback&) {
        m.gpo = static_cast<uint32_t>(value);
        return 0;
    });
}

int switchSlot(int muxAddr, int slot) noexcept
{
    return busCall(SwitchSlot, BusOp::Switch, muxAddr, slot, -1, [&](Model& m, const Device&, int(&)[2]) {
        if (muxAddr != kMuxAddr) return kNoDevice;
        if (slot < 0 || slot >= kSlotCount) return kBadArgument;
        // The multiplexer stays where it was when the switch fails.
        if (m.switchFault[slot]) return static_cast<int>(m.switchFault[slot]);
        m.muxSlot = slot;  // 0 disconnects every slot
        return 0;
    });
}

int readWord(int addr, int reg, unsigned char* word) noexcept
{
    return busCall(ReadWord, BusOp::ReadWord, addr, reg, -1, [&](Model&, const Device& d, int(&read)[2]) {
        if (d.controller) {
            word[0] = flagsOf(*d.controller, reg);
            word[1] = d.controller->value[reg];
        } else {
            word[0] = d.eeprom[reg];
            word[1] = d.eeprom[(reg + 1) & 0xFF];
        }
        read[0] = word[0];
        read[1] = word[1];
        return 0;
    });
}

int writeByte(int addr, int reg, int data) noexcept
{
    return busCall(WriteByte, BusOp::WriteByte, addr, reg, data, [&](Model& m, const Device& d, int(&)[2]) {
        if (d.controller)
            controllerWrite(*d.controller, reg, static_cast<uint8_t>(data), boardNow(m));
        else
            eepromWrite(m.slots[d.slot], reg, static_cast<uint8_t>(data), boardNow(m));
        return 0;
    });
}

int readByte(int addr, int reg, unsigned char* data) noexcept
{
    return busCall(ReadByte, BusOp::ReadByte, addr, reg, -1, [&](Model&, const Device& d, int(&read)[2]) {
        *data = d.controller ? flagsOf(*d.controller, reg) : d.eeprom[reg];
        read[0] = *data;
        return 0;
    });
}

}  // namespace ztksim::driver

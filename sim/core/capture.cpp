// capture.cpp - reads a board through its own driver libraries into a
// scenario.  The dlopen calls sit in this library, which has no RUNPATH, so
// "libztkio.so" and "libztksmb.so" come from LD_LIBRARY_PATH or the system's
// library folders, never from the simulator's folder by accident.
#include "capture.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "biosidtable.h"
#include "iolib.h"
#include "model.hpp"
#include "scenario.hpp"
#include "smblib.h"

namespace ztksim {
namespace {

using namespace detail;

class Library {
  public:
    explicit Library(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_) throw std::runtime_error(std::string("cannot load ") + name + ": " + dlerror());
    }
    ~Library() { dlclose(handle_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Typed lookup: the type comes from the interface's declaration.
    template <class F>
    F* get(F* /*declared*/, const char* name) const
    {
        void* p = dlsym(handle_, name);
        if (!p) throw std::runtime_error(std::string("driver library lacks ") + name);
        return reinterpret_cast<F*>(p);
    }

  private:
    void* handle_;
};

#define ZTKSIM_LOOKUP(lib, fn) lib.get(&fn, #fn)

void captureIo(Model& m)
{
    Library io("libztkio.so");
    auto sensor = ZTKSIM_LOOKUP(io, _ztkio_hwm_sensor);
    auto name = ZTKSIM_LOOKUP(io, _ztkio_hwm_name);
    auto caseopen = ZTKSIM_LOOKUP(io, _ztkio_get_caseopen);
    auto sled = ZTKSIM_LOOKUP(io, _ztkio_get_sled);
    auto gpi = ZTKSIM_LOOKUP(io, _ztkio_read_gpi);
    for (int id = 0; id < kSensorCount; ++id) {
        // Larger buffers than the driver's 30 bytes: a foreign library that
        // writes more does not overrun them.
        char text[256] = {};
        char label[256] = {};
        Sensor& s = m.sensors[id];
        s.present = sensor(id, text) == 0;
        if (s.present) copyText(s.text, text);
        if (name(id, label) == 0) copyText(s.name, label);
    }
    int v = 0;
    if (caseopen(&v) == 0) m.caseLatched = v != 0;
    v = 0;
    if (sled(&v) == 0) m.led = v;
    v = 0;
    if (gpi(&v) == 0) m.gpi = static_cast<uint32_t>(v);
}

// Reads registers 0x00..0x4F of the controller at `addr`; false when it
// does not answer register 0x01.
bool captureController(int (*readWord)(int, int, unsigned char*), int addr, Controller& c)
{
    unsigned char w[2] = {};
    if (readWord(addr, 0x01, w) != 0) return false;
    std::memset(&c, 0, sizeof c);
    c.present = 1;
    for (int r = 0; r <= 0x4F; ++r) {
        w[0] = w[1] = 0;
        if (readWord(addr, r, w) != 0) continue;
        c.valid[r] = (w[0] & kValidFlag) != 0;
        c.value[r] = w[1];
    }
    ControllerDef& d = c.def;
    d.version[0] = c.value[0x01];
    d.version[1] = c.value[0x02];
    d.modules = c.value[0x03];
    d.systemOffPairs = c.value[0x04];
    d.justOnPairs = c.value[0x05];
    d.runtimePairs = c.value[0x06];
    d.timer1Max = c.value[0x07];
    d.timer2Max = c.value[0x08];
    d.timer3Max = c.value[0x09];
    d.portDisconnect = c.valid[kRuntimeDisconnectReg];
    std::memcpy(c.saved, c.value, sizeof c.saved);
    // A running timer's time left is not readable; it runs from its count
    // (without end for count 0, as a started timer would).
    for (int n = 1; n <= 3; ++n) c.timerDeadline[n] = timerSpan(c, n);
    return true;
}

// Reads all 256 bytes; a device that fails any of them counts as absent.
void captureEeprom(int (*readByte)(int, int, unsigned char*), int addr, Slot& s)
{
    s.eepromPresent = 1;
    for (int i = 0; i < kEepromSize && s.eepromPresent; ++i)
        if (readByte(addr, i, &s.eeprom[i]) != 0) s.eepromPresent = 0;
    if (!s.eepromPresent) std::memset(s.eeprom, 0, sizeof s.eeprom);
}

void captureBus(Model& m, std::vector<std::string>& notes)
{
    Library smb("libztksmb.so");
    auto switchSlot = ZTKSIM_LOOKUP(smb, _ztksmb_switch_slot);
    auto readWord = ZTKSIM_LOOKUP(smb, _ztksmb_i2c_read_word);
    auto readByte = ZTKSIM_LOOKUP(smb, _ztksmb_i2c_read_byte);
    for (Slot& s : m.slots) std::memset(&s, 0, sizeof s);
    // The mainboard's devices sit on the board's own segment.
    captureController(readWord, kMainboardController, m.slots[0].ctl);
    captureEeprom(readByte, kBoardEeprom, m.slots[0]);
    for (int slot = 1; slot < kSlotCount; ++slot) {
        if (int rc = switchSlot(kMuxAddr, slot); rc != 0) {
            notes.push_back("slot " + std::to_string(slot) + ": multiplexer switch failed (" +
                            std::to_string(rc) + "); left empty");
            continue;
        }
        captureController(readWord, kSlotController, m.slots[slot].ctl);
        captureEeprom(readByte, kSlotEeprom, m.slots[slot]);
    }
    m.muxSlot = kSlotCount - 1;  // where the capture left the multiplexer
}

void captureFirmware(Model& m, std::vector<std::string>& notes)
{
    int fd = open("/dev/mem", O_RDONLY | O_CLOEXEC);
    void* p = fd >= 0 ? mmap(nullptr, kFsegSize, PROT_READ, MAP_SHARED, fd, 0xF0000) : MAP_FAILED;
    if (p == MAP_FAILED) {
        notes.push_back(std::string("firmware: cannot read /dev/mem (") + std::strerror(errno) +
                        "); the default firmware stays");
    } else {
        std::memcpy(m.fseg, p, kFsegSize);
        munmap(p, kFsegSize);
        adoptFirmwareImage(m);
    }
    if (fd >= 0) close(fd);

    auto exists = [](const char* path) {
        FILE* f = std::fopen(path, "r");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    m.release = static_cast<int32_t>(exists("/etc/centos-release") ? ReleaseFile::Centos
                                     : exists("/etc/lsb-release")  ? ReleaseFile::Lsb
                                                                   : ReleaseFile::None);
    // The same fixed command the kit runs; nothing of it comes from outside.
    FILE* var = popen(UEFI_VARIABLE, "r");
    m.uefiPresent = 0;
    m.uefiLen = 0;
    std::memset(m.uefi, 0, sizeof m.uefi);
    if (!var) {
        notes.push_back("firmware: cannot start the UEFI variable command");
        return;
    }
    size_t n = std::fread(m.uefi, 1, kUefiMax, var);
    pclose(var);
    m.uefiPresent = n > 0;
    m.uefiLen = static_cast<uint32_t>(n);
}

}  // namespace

std::string captureScenario(std::vector<std::string>& notes)
{
    auto m = std::make_unique<Model>();
    initModel(*m);
    captureIo(*m);
    captureBus(*m, notes);
    captureFirmware(*m, notes);
    return scenarioToJson(*m, 0.0);
}

}  // namespace ztksim

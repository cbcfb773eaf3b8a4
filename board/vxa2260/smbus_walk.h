// smbus_walk.h - finds the SMBus host controller through PCI configuration
// mechanism #1.
//
// The walk is written against a small port interface so that it runs on the
// board with real port I/O and in tests against a fake configuration space.
// `Ports` provides:
//   void grant(unsigned short first, unsigned long count, bool on);  // ioperm
//   void write32(unsigned int value, unsigned short port);            // outl
//   unsigned int read32(unsigned short port);                         // inl
//   void write8(unsigned char value, unsigned short port);            // outb
#pragma once

namespace vxa2260::smbus {

constexpr unsigned short kConfigAddressPort = 0xCF8;
constexpr unsigned short kConfigDataPort = 0xCFC;
constexpr unsigned long kConfigPortCount = 8;  // 0xCF8..0xCFF

// Buses 0..128 are walked, both ends included.
constexpr unsigned kLastBus = 128;
constexpr unsigned kDevicesPerBus = 32;
constexpr unsigned kFunctionsPerDevice = 8;

constexpr unsigned char kRegId = 0x00;        // device ID (high half), vendor ID (low half)
constexpr unsigned char kRegCommand = 0x04;   // bit 0: I/O-space decoding
constexpr unsigned char kRegClass = 0x08;     // base class and sub-class in the high half
constexpr unsigned int kClassSmbus = 0x0C05;  // serial-bus controller, SMBus
constexpr unsigned int kCommandIoDecode = 0x1;

// Controllers whose device-ID field reads 0x1002 decode their SMBus block
// through register 0x90 (16-byte aligned); all others through the I/O BAR
// at register 0x20 (32-byte aligned).
constexpr unsigned int kIdAltBase = 0x1002;
constexpr unsigned char kRegAltBase = 0x90;
constexpr unsigned int kAltBaseMask = 0xFFFFFFF0u;
constexpr unsigned char kRegIoBar = 0x20;
constexpr unsigned int kIoBarMask = 0xFFFFFFE0u;

// The controller's register block, and the host-status byte at its start.
constexpr unsigned long kSmbusPortCount = 32;
constexpr unsigned char kClearHostStatus = 0xFF;

constexpr unsigned int config_address(unsigned bus, unsigned dev, unsigned fn, unsigned char reg)
{
    return 0x80000000u | bus << 16 | dev << 11 | fn << 8 | reg;
}

template <class Ports>
unsigned int read_config(Ports& io, unsigned bus, unsigned dev, unsigned fn, unsigned char reg)
{
    io.write32(config_address(bus, dev, fn, reg), kConfigAddressPort);
    return io.read32(kConfigDataPort);
}

// Walks bus, device and function (bus outermost) for the first SMBus-class
// function with I/O decoding enabled and stores the low 16 bits of its base
// in *psmbbase.  Returns false, leaving *psmbbase alone, when none exists.
// The caller holds the PCI configuration lock.
template <class Ports>
bool find_controller(Ports& io, unsigned short* psmbbase)
{
    io.grant(kConfigAddressPort, kConfigPortCount, true);
    bool found = false;
    for (unsigned bus = 0; bus <= kLastBus && !found; ++bus) {
        for (unsigned dev = 0; dev < kDevicesPerBus && !found; ++dev) {
            for (unsigned fn = 0; fn < kFunctionsPerDevice && !found; ++fn) {
                if (read_config(io, bus, dev, fn, kRegClass) >> 16 != kClassSmbus) continue;
                if (!(read_config(io, bus, dev, fn, kRegCommand) & kCommandIoDecode)) continue;
                const bool altBase = read_config(io, bus, dev, fn, kRegId) >> 16 == kIdAltBase;
                const unsigned int base = altBase ? read_config(io, bus, dev, fn, kRegAltBase) & kAltBaseMask
                                                  : read_config(io, bus, dev, fn, kRegIoBar) & kIoBarMask;
                *psmbbase = static_cast<unsigned short>(base & 0xFFFFu);
                found = true;
            }
        }
    }
    io.grant(kConfigAddressPort, kConfigPortCount, false);
    return found;
}

// Clears the host-status register at the start of the controller's block,
// so that the first transfer does not see a stale completion or error.
template <class Ports>
void clear_host_status(Ports& io, unsigned short smbbase)
{
    io.grant(smbbase, kSmbusPortCount, true);
    io.write8(kClearHostStatus, smbbase);
    io.grant(smbbase, kSmbusPortCount, false);
}

}  // namespace vxa2260::smbus

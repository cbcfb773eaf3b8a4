// eeplib.cpp - EEPROM plug-in "vxa2260eep.so": the 256-byte serial EEPROMs
// of the mainboard and of the expansion cards, over the SMBus driver
// library.
//
// Device 0 is the mainboard's EEPROM, wired to the board's own segment at
// 0xAE.  Devices 1..maxslots are the cards' EEPROMs; every card answers at
// 0xAC once the slot multiplexer has connected its slot.  An EEPROM offset
// is the SMBus command byte: read-byte returns the byte there, write-byte
// stores one byte and starts the part's internal write cycle, during which
// it acknowledges nothing.
//
// The multiplexer stays on the slot switched last until the next switch,
// and the LAN-bypass plug-in, eepcheck and bypasscheck switch it too: every
// entry point therefore holds the board-wide bus lock from its first switch
// to its last transfer.  Nothing else is kept between calls.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "buslock.h"
#include "plugin_entries.h"
#include "smblib.h"
#include "ztkexport.h"

namespace {

constexpr int kMuxAddr = 0xE6;
constexpr int kBoardEeprom = 0xAE;
constexpr int kCardEeprom = 0xAC;

constexpr unsigned kEepromSize = 256;
constexpr unsigned char kErased = 0xFF;
// Offset read to see whether a device answers.
constexpr int kProbeOffset = 0;

// The rule of the LAN-bypass plug-in: a transfer is tried up to three times
// in a row before it counts as failed.
constexpr int kAttempts = 3;

// Common parts finish a byte write within 5 ms, slow ones within 10 ms; a
// device still silent after 25 ms has failed.  Between acknowledge polls the
// bus is left alone for a moment.
constexpr std::chrono::milliseconds kWriteCycleLimit{25};
constexpr std::chrono::microseconds kPollPause{100};

// The device mask of QueryDevices is 16 bits wide.
constexpr int kLastMaskDevice = 15;

template <typename Transfer>
bool retried(Transfer transfer)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (transfer() == 0) return true;
    }
    return false;
}

// Connects device `ubDeviceNo` and returns its bus address.  A multiplexer
// that cannot be switched is a bus failure.
int reach(unsigned ubDeviceNo)
{
    if (ubDeviceNo == 0) return kBoardEeprom;
    if (_ztksmb_switch_slot(kMuxAddr, static_cast<int>(ubDeviceNo)) != 0) throw ZTK_ERR_FAILURE;
    return kCardEeprom;
}

// Whether the device acknowledges at once, by the retry rule: the quick
// look of the discovery.
bool answers(int addr)
{
    unsigned char ignored = 0;
    return retried([&] { return _ztksmb_i2c_read_byte(addr, kProbeOffset, &ignored); });
}

// Acknowledge polling: a device in its write cycle acknowledges nothing
// until the cycle is over.  Reads the byte at `offset` into `value` as soon
// as the device answers; false when it is still silent at the limit.
bool awaitAnswer(int addr, unsigned offset, unsigned char& value)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kWriteCycleLimit;
    for (;;) {
        if (_ztksmb_i2c_read_byte(addr, static_cast<int>(offset), &value) == 0) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollPause);
    }
}

// Connects the device of an operation.  It may still be writing a byte that
// another program stored without waiting (eepcheck does so), so it is given
// the write-cycle limit to answer; one that stays silent is -5.
int answeringDevice(unsigned char ubDeviceNo)
{
    const int addr = reach(ubDeviceNo);
    unsigned char ignored = 0;
    if (!awaitAnswer(addr, kProbeOffset, ignored)) throw ZTK_ERR_NOTSUPP;
    return addr;
}

unsigned char readByte(int addr, unsigned offset)
{
    unsigned char value = 0;
    if (!retried([&] { return _ztksmb_i2c_read_byte(addr, static_cast<int>(offset), &value); }))
        throw ZTK_ERR_FAILURE;
    return value;
}

// Stores one byte and waits for it to be written.  A byte that reads back
// otherwise (a write-protected device acknowledges and keeps its contents)
// is a failure, as is a device that stays silent.
void writeByte(int addr, unsigned offset, unsigned char value)
{
    if (!retried([&] { return _ztksmb_i2c_write_byte(addr, static_cast<int>(offset), value); }))
        throw ZTK_ERR_FAILURE;
    // The poll reads the byte just written, so it is the read-back too.
    unsigned char readBack = 0;
    if (!awaitAnswer(addr, offset, readBack) || readBack != value) throw ZTK_ERR_FAILURE;
}

using ztkplugin::serialised;

// Every read and write: a device number above the board's slots is -5, an
// offset or an end past the device -4, all before the bus is used; an empty
// span then transfers nothing.  `transfer` receives the device's address.
template <typename Transfer>
int access(unsigned char ubDeviceNo, unsigned udwAddr, unsigned length, unsigned short maxslots,
           Transfer transfer) noexcept
{
    if (ubDeviceNo > maxslots) return ZTK_ERR_NOTSUPP;
    if (udwAddr >= kEepromSize) return ZTK_ERR_PARAM;
    if (length == 0) return ZTK_OK;
    if (length > kEepromSize - udwAddr) return ZTK_ERR_PARAM;
    return serialised([&] { transfer(answeringDevice(ubDeviceNo)); });
}

// Bytes of a value, lowest first, and back.
template <typename T>
void toBytes(T value, unsigned char (&bytes)[sizeof(T)])
{
    for (unsigned i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <typename T>
T fromBytes(const unsigned char (&bytes)[sizeof(T)])
{
    T value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | T(bytes[i]) << (8 * i));
    return value;
}

// Writes `length` bytes from `data` at `udwAddr`.  A failure part-way is the
// result; the bytes before it stay written.
int writeSpan(unsigned char ubDeviceNo, unsigned udwAddr, unsigned length, const unsigned char* data,
              unsigned short maxslots) noexcept
{
    return access(ubDeviceNo, udwAddr, length, maxslots, [&](int addr) {
        for (unsigned i = 0; i < length; ++i) writeByte(addr, udwAddr + i, data[i]);
    });
}

// Reads `length` bytes at `udwAddr` into `out`, which is written only when
// every byte has been read.
int readSpan(unsigned char ubDeviceNo, unsigned udwAddr, unsigned length, unsigned char* out,
             unsigned short maxslots) noexcept
{
    return access(ubDeviceNo, udwAddr, length, maxslots, [&](int addr) {
        unsigned char bytes[kEepromSize];
        for (unsigned i = 0; i < length; ++i) bytes[i] = readByte(addr, udwAddr + i);
        std::memcpy(out, bytes, length);
    });
}

template <typename T>
int writeValue(unsigned char ubDeviceNo, unsigned udwAddr, T value, unsigned short maxslots) noexcept
{
    unsigned char bytes[sizeof(T)];
    toBytes(value, bytes);
    return writeSpan(ubDeviceNo, udwAddr, sizeof(T), bytes, maxslots);
}

template <typename T>
int readValue(unsigned char ubDeviceNo, unsigned udwAddr, T* out, unsigned short maxslots) noexcept
{
    unsigned char bytes[sizeof(T)];
    const int rc = readSpan(ubDeviceNo, udwAddr, sizeof(T), bytes, maxslots);
    if (rc == ZTK_OK) *out = fromBytes<T>(bytes);
    return rc;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _brdZTK_EEP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) noexcept
{
    return serialised([&] {
        *puwSlotsDev = 0;
        // Devices past bit 15 could not be reported, so they are not probed.
        const int last = std::min<int>(maxslots, kLastMaskDevice);
        for (int device = 0; device <= last; ++device) {
            // A failed switch ends the discovery; the bits found so far stay.
            if (answers(reach(static_cast<unsigned>(device))))
                *puwSlotsDev = static_cast<unsigned short>(*puwSlotsDev | (1u << device));
        }
    });
}

ZTK_EXPORT int _brdZTK_EEP_WriteByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char ubData,
                                     unsigned short maxslots) noexcept
{
    return writeValue(ubDeviceNo, udwAddr, ubData, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_WriteWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwData,
                                     unsigned short maxslots) noexcept
{
    return writeValue(ubDeviceNo, udwAddr, uwData, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_WriteDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int udwData,
                                      unsigned short maxslots) noexcept
{
    return writeValue(ubDeviceNo, udwAddr, udwData, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_WriteBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                                      unsigned char* pubBlock, unsigned short maxslots) noexcept
{
    return writeSpan(ubDeviceNo, udwAddr, uwLength, pubBlock, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_ReadByte(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned char* pubData,
                                    unsigned short maxslots) noexcept
{
    return readValue(ubDeviceNo, udwAddr, pubData, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_ReadWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short* puwData,
                                    unsigned short maxslots) noexcept
{
    return readValue(ubDeviceNo, udwAddr, puwData, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_ReadDWord(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned int* pudwData,
                                     unsigned short maxslots) noexcept
{
    return readValue(ubDeviceNo, udwAddr, pudwData, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_ReadBlock(unsigned char ubDeviceNo, unsigned int udwAddr, unsigned short uwLength,
                                     unsigned char* pubBlock, unsigned short maxslots) noexcept
{
    return readSpan(ubDeviceNo, udwAddr, uwLength, pubBlock, maxslots);
}

ZTK_EXPORT int _brdZTK_EEP_Erase(unsigned char ubDeviceNo, unsigned short maxslots) noexcept
{
    unsigned char erased[kEepromSize];
    std::memset(erased, kErased, sizeof erased);
    return writeSpan(ubDeviceNo, 0, kEepromSize, erased, maxslots);
}

}  // extern "C"

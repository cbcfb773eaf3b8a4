// gpiolib.cpp - GPIO plug-in "vxa2260gpio.so".
//
// Group 0 is the board's only GPIO group: four inputs and four outputs,
// pin n being bit n-1.  Any other group, a pin outside 1..4, an output
// level above 1 or a register value with bits beyond the four outputs is
// -4 before the driver is asked; a failed driver call is -1.
//
// Inputs are read from the driver on every call.  The driver can drive the
// outputs but cannot read them back, so the plug-in keeps an output record:
// the value last written, in the private file "/run/ztk/vxa2260gpo" as text
// ("0x05\n").  /run is cleared at boot, when the outputs come up low, and a
// missing or empty record reads as all outputs low.  Every process that
// drives the outputs through this plug-in shares the record, and each
// read-modify-write runs under an exclusive flock(2) on it, so concurrent
// pin writes of different processes each change only their own pin.  The
// record follows a write only once the driver has accepted it.
//
// The record is the only way to know the other pins' levels, so a call that
// cannot use it (no usable private file under /run/ztk, /run read-only or
// full, another holder past the wait) is -1 and drives nothing: a pin
// write from a private guess would turn other processes' pins off.  Writes
// to the outputs that bypass this plug-in (a driver-level tool) are not
// seen; a register write through GpoWrite brings the record back in step.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "iolib.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

constexpr unsigned char kGroup = 0;
constexpr unsigned kPins = 4;
constexpr unsigned kPinMask = (1u << kPins) - 1;

constexpr char kRecordName[] = "vxa2260gpo";
// Every record is written at this length, so that a rewrite replaces bytes
// the file already holds and needs no new space on a full /run.
constexpr int kRecordLength = 5;  // "0x0F\n"

// flock(2) orders open file descriptions, not threads: the threads of this
// process are ordered by this lock first.
struct RecordTag : ztkplugin::NoForkState {};
using RecordThreads = ztkplugin::ProcessMutex<RecordTag>;

using ztkplugin::ioResult;

// Bit of output or input pin ubPinNo (1..4), 0 for any other number.
constexpr unsigned pinBit(unsigned char ubPinNo) noexcept
{
    return (ubPinNo >= 1 && ubPinNo <= kPins) ? 1u << (ubPinNo - 1) : 0;
}

// The shared output record, opened and exclusively locked (threads and
// file) for the lifetime of the object; closing the descriptor releases the
// file lock.
class RecordFile {
  public:
    RecordFile() noexcept
    {
        const ztkplugin::Deadline until = ztkplugin::lockDeadline();
        if (!RecordThreads::lockUntil(until)) return;
        threads_ = true;
        fd_ = ztkplugin::openRunFile(kRecordName);
        if (fd_ >= 0 && !ztkplugin::lockFileUntil(fd_, until)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RecordFile()
    {
        if (fd_ >= 0) close(fd_);
        if (threads_) RecordThreads::unlock();
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }

    // The recorded outputs; all low for an empty (new) or unreadable record.
    unsigned read() const noexcept
    {
        char text[16] = {};
        const ssize_t got = pread(fd_, text, sizeof text - 1, 0);
        if (got <= 0) return 0;
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 16);
        if (end == text || (*end != '\n' && *end != '\0') || value > kPinMask) return 0;
        return static_cast<unsigned>(value);
    }

    // Whether the file holds a whole record's bytes, which a rewrite reuses.
    bool fullLength() const noexcept
    {
        struct stat st;
        return fstat(fd_, &st) == 0 && st.st_size == kRecordLength;
    }

    bool write(unsigned udwOutputs) const noexcept
    {
        char text[16];
        const int len = std::snprintf(text, sizeof text, "0x%02X\n", udwOutputs);
        return len == kRecordLength && pwrite(fd_, text, kRecordLength, 0) == kRecordLength &&
               ftruncate(fd_, kRecordLength) == 0;
    }

  private:
    bool threads_ = false;
    int fd_ = -1;
};

// Runs `step(current, &next)` on the recorded outputs while holding the
// record.  `step` returns a result code; on 0 the record becomes `next`.
// A new (or short) record is first written out at its full length, so a
// record that cannot be written (/run full) fails the call before anything
// reaches the outputs.  Should the write after the step still fail, the
// outputs are driven back to the recorded levels and the call fails.
template <typename Step>
int withOutputs(Step step) noexcept
{
    RecordFile file;
    if (!file.isOpen()) return ZTK_ERR_FAILURE;
    const unsigned current = file.read();
    if (!file.fullLength() && !file.write(current)) return ZTK_ERR_FAILURE;
    unsigned next = current;
    const int iResult = step(current, &next);
    if (iResult != ZTK_OK) return iResult;
    if (next != current && !file.write(next)) {
        (void)_ztkio_write_gpo(static_cast<int>(current));
        return ZTK_ERR_FAILURE;
    }
    return ZTK_OK;
}

// Drives the outputs to `udwOutputs` and, once the driver accepts, records it.
int driveOutputs(unsigned udwOutputs, unsigned* pudwNext) noexcept
{
    const int iResult = ioResult(_ztkio_write_gpo(static_cast<int>(udwOutputs)));
    if (iResult == ZTK_OK) *pudwNext = udwOutputs;
    return iResult;
}

int readInputs(unsigned* pudwInputs) noexcept
{
    int dwValue = 0;
    const int iResult = ioResult(_ztkio_read_gpi(&dwValue));
    if (iResult == ZTK_OK) *pudwInputs = static_cast<unsigned>(dwValue) & kPinMask;
    return iResult;
}

}  // namespace

extern "C" {

ZTK_EXPORT int _brdZTK_GPIO_GpoWrite(unsigned char ubGroup, unsigned int udwValue) noexcept
{
    if (ubGroup != kGroup || (udwValue & ~kPinMask) != 0) return ZTK_ERR_PARAM;
    return withOutputs([udwValue](unsigned, unsigned* pudwNext) { return driveOutputs(udwValue, pudwNext); });
}

// Changes only pin ubPinNo; the other outputs are driven at their recorded
// levels.
ZTK_EXPORT int _brdZTK_GPIO_GpoPinWrite(unsigned char ubGroup, unsigned char ubPinNo,
                                        unsigned char ubValue) noexcept
{
    const unsigned udwBit = pinBit(ubPinNo);
    if (ubGroup != kGroup || udwBit == 0 || ubValue > 1) return ZTK_ERR_PARAM;
    return withOutputs([udwBit, ubValue](unsigned udwCurrent, unsigned* pudwNext) {
        return driveOutputs(ubValue ? (udwCurrent | udwBit) : (udwCurrent & ~udwBit), pudwNext);
    });
}

ZTK_EXPORT int _brdZTK_GPIO_GpoRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    if (ubGroup != kGroup) return ZTK_ERR_PARAM;
    return withOutputs([pdwValue](unsigned udwCurrent, unsigned*) {
        *pdwValue = udwCurrent;
        return ZTK_OK;
    });
}

ZTK_EXPORT int _brdZTK_GPIO_GpoPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                       unsigned char* pubValue) noexcept
{
    const unsigned udwBit = pinBit(ubPinNo);
    if (ubGroup != kGroup || udwBit == 0) return ZTK_ERR_PARAM;
    return withOutputs([udwBit, pubValue](unsigned udwCurrent, unsigned*) {
        *pubValue = (udwCurrent & udwBit) != 0 ? 1 : 0;
        return ZTK_OK;
    });
}

ZTK_EXPORT int _brdZTK_GPIO_GpiRead(unsigned char ubGroup, unsigned int* pdwValue) noexcept
{
    if (ubGroup != kGroup) return ZTK_ERR_PARAM;
    return readInputs(pdwValue);
}

ZTK_EXPORT int _brdZTK_GPIO_GpiPinRead(unsigned char ubGroup, unsigned char ubPinNo,
                                       unsigned char* pubValue) noexcept
{
    const unsigned udwBit = pinBit(ubPinNo);
    if (ubGroup != kGroup || udwBit == 0) return ZTK_ERR_PARAM;
    unsigned udwInputs = 0;
    const int iResult = readInputs(&udwInputs);
    if (iResult == ZTK_OK) *pubValue = (udwInputs & udwBit) != 0 ? 1 : 0;
    return iResult;
}

}  // extern "C"

// gpiolib.cpp - GPIO plug-in "vxa2260gpio.so".
//
// Group 0 is the board's only GPIO group: four inputs and four outputs,
// pin n being bit n-1.  Any other group, a pin outside 1..4, an output
// level above 1 or a register value with bits beyond the four outputs is
// -4 before the driver is asked; a failed driver call is -1.
//
// Inputs are read from the driver on every call.  The driver can drive the
// outputs but cannot read them back, so the plug-in keeps an output record:
// the value last written, in the shared record "/run/ztk/vxa2260gpo.map"
// (sharedrecord.h), which every process that drives the outputs through
// this plug-in maps.  Each read-modify-write runs under the record's lock,
// so concurrent pin writes of different processes each change only their
// own pin; a write costs the one check that the path still names the
// mapped record, besides the driver.  The record follows a write only once
// the driver has accepted it.  /run is cleared at boot, when the outputs
// come up low: a new record starts all low, or at the value that the text
// record "/run/ztk/vxa2260gpo" of an older kit ("0x05\n") holds, read once
// when the record is made.
//
// The record is the only way to know the other pins' levels, so a call that
// cannot use it (no usable private file under /run/ztk, /run read-only or
// full, another holder past the wait, a record or older text that does not
// read as four outputs) is -1 and drives nothing: a pin write from a guess
// would turn other processes' pins off.  A holder that died between driving
// the outputs and recording them leaves the record marked, and the next
// user first drives the recorded levels again.  Writes to the outputs that
// bypass this plug-in (a driver-level tool) are not seen; a register write
// through GpoWrite brings the record back in step.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "biosidtable.h"
#include "gporecord.h"
#include "iolib.h"
#include "plugin_entries.h"
#include "pluginutil.h"
#include "sharedrecord.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

constexpr unsigned char kGroup = 0;
// The pins of the capability rows the board library checks a request
// against: the most inputs or outputs of any variant (four on every one).
constexpr unsigned kPins = [] {
    unsigned pins = 0;
    for (const PLATFORM_SCHEME& row : _hw_scheme) {
        pins = row.pl_gpis > pins ? row.pl_gpis : pins;
        pins = row.pl_gpos > pins ? row.pl_gpos : pins;
    }
    return pins;
}();
constexpr unsigned kPinMask = (1u << kPins) - 1;

// Text record of an older kit, taken over when the shared record is made.
constexpr char kTextRecordName[] = "vxa2260gpo";

// The recorded outputs in an older kit's text record; false when its text
// does not read as four outputs.  A missing or empty record is all low.
bool readTextRecord(int dir, unsigned* pudwOutputs) noexcept
{
    *pudwOutputs = 0;
    const int fd = openat(dir, kTextRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    char text[16] = {};
    const ssize_t got = ztkplugin::privateObject(fd, S_IFREG) ? pread(fd, text, sizeof text - 1, 0) : -1;
    close(fd);
    if (got == 0) return true;
    if (got < 0) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (end == text || (*end != '\n' && *end != '\0') || value > kPinMask) return false;
    *pudwOutputs = static_cast<unsigned>(value);
    return true;
}

struct OutputRecord : ztkplugin::GpoRecordFile {
    static bool start(int dir, Body& body) noexcept
    {
        unsigned udwOutputs = 0;
        if (!readTextRecord(dir, &udwOutputs)) return false;
        body.outputs = udwOutputs;
        return true;
    }
    // A holder that died while driving may have left the outputs anywhere:
    // they are driven at the recorded levels before anything else.  Until
    // that works, every use fails.
    static bool settle(Body& body, bool) noexcept
    {
        if (body.outputs > kPinMask) return false;
        if (body.driving != 0) {
            if (_ztkio_write_gpo(static_cast<int>(body.outputs)) != 0) return false;
            body.driving = 0;
        }
        return true;
    }
};

using ztkplugin::ioResult;

// Bit of output or input pin ubPinNo (1..4), 0 for any other number.
constexpr unsigned pinBit(unsigned char ubPinNo) noexcept
{
    return (ubPinNo >= 1 && ubPinNo <= kPins) ? 1u << (ubPinNo - 1) : 0;
}

// Runs `step(current, &next)` on the recorded outputs while holding the
// record.  `step` returns a result code; on 0 the record becomes `next`.
template <typename Step>
int withOutputs(Step step) noexcept
{
    ztkplugin::SharedRecord<OutputRecord>::Hold hold;
    OutputRecord::Body* record = hold.body();
    if (!record) return ZTK_ERR_FAILURE;
    const unsigned current = record->outputs;
    unsigned next = current;
    record->driving = 1;
    const int iResult = step(current, &next);
    if (iResult == ZTK_OK) record->outputs = next;
    record->driving = 0;
    return iResult;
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

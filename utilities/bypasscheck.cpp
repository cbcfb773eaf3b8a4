// bypasscheck - reads or writes one register of the mainboard's LAN-bypass
// controller straight through the SMBus driver library, without the API
// library or the bypass plug-in.
//
//   bypasscheck -r TARGET COMMAND         read register COMMAND (hexadecimal)
//   bypasscheck -w TARGET COMMAND DATA    write DATA (hexadecimal, 0..3) there
//
// Only the mainboard's controller (TARGET 0, device 0x6E, reached without
// the slot multiplexer) is served; any other target is result -5.  Each
// access is a single bus transfer, without retries, so a flaky bus shows as
// it is.  TARGET, COMMAND and DATA keep their low 8 bits (slot numbers and
// the controller's registers are bytes); numbers are decoded with strtoul,
// which is defined for any text (junk decodes as 0).  An access failure is
// printed and still ends with exit status 0; only a command-line fault ends
// with -1.
//
// The controller and the bus are shared with the kit's LAN-bypass plug-in
// and with eepcheck, so every access holds the board-wide bus lock.  When
// the lock cannot be had (another holder past the wait, or no usable lock
// file under /run/ztk) the access is result -1, printed in the " ret  =>"
// line like any other failure, with a note on standard error, and nothing
// is put on the bus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "buslock.h"
#include "smblib.h"

namespace {

constexpr int kBoardController = 0x6E;  // the mainboard's bypass controller, 8-bit address form
constexpr uint8_t kMaxData = 3;         // a pair mask: bit 0 pair 1, bit 1 pair 2
constexpr uint8_t kValueMask = 0x03;

// Command registers the controller only accepts writes on; reading them
// returns nothing meaningful.
constexpr uint8_t kWriteOnly[] = {0x0A, 0x0B, 0x0D, 0x0E, 0x24, 0x25, 0x34, 0x35, 0x45};
// Identification, capability and timer-state registers, which the
// controller does not let a write change.
constexpr uint8_t kReadOnly[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                 0x09, 0x20, 0x23, 0x30, 0x33, 0x40, 0x43};

const char* const kUsageLines[] = {
    "       [OPTION]",
    "              -w , write data to target",
    "              -r , read data from target",
    "       [Target]",
    "              0 , it means target is on board",
    "              1~2 , it means target is on slot",
};

template <size_t N>
bool listed(const uint8_t (&registers)[N], uint8_t reg)
{
    return std::find(std::begin(registers), std::end(registers), reg) != std::end(registers);
}

void __printf_usage(const char* name)
{
    printf("\nUsage: %s [OPTION][Target][command][data] ===> assign a value for LAN bypass testing\n", name);
    for (const char* line : kUsageLines) puts(line);
    printf("        ex. %s -r 0 0x12 , its meaning read run-time bypass setting value from board\n", name);
}

// Result of an access when the bus lock cannot be had.
int busLockFailure()
{
    fprintf(stderr, "cannot hold the SMBus bus lock %s\n", ztkplugin::kBusLockPath);
    return -1;
}

int _lanbypass_raw_read(uint8_t target, uint8_t command, uint16_t* value)
{
    if (target != 0) return -5;
    if (listed(kWriteOnly, command)) return -5;
    ztkplugin::BusLock bus;
    if (!bus.held()) return busLockFailure();
    // Byte 0 of the word carries the flags (bit 7 valid), byte 1 the value.
    unsigned char word[2] = {0, 0};
    int rc = _ztksmb_i2c_read_word(kBoardController, command, word);
    if (rc < 0) return rc;
    *value = word[1] & kValueMask;
    return 0;
}

int _lanbypass_raw_write(uint8_t target, uint8_t command, uint8_t data)
{
    if (target != 0) return -5;
    if (listed(kReadOnly, command)) return -5;
    if (data > kMaxData) return -4;
    ztkplugin::BusLock bus;
    if (!bus.held()) return busLockFailure();
    int rc = _ztksmb_i2c_write_byte(kBoardController, command, data);
    return rc < 0 ? rc : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const char* name = argc > 0 ? argv[0] : "bypasscheck";
    printf("=== Korvel platform miscellaneous utility -- Gen3 Lan Bypass ===\n");
    if (argc < 4) {
        __printf_usage(name);
        return -1;
    }
    uint8_t target = static_cast<uint8_t>(strtoul(argv[2], nullptr, 10));
    uint8_t command = static_cast<uint8_t>(strtoul(argv[3], nullptr, 16));
    if (strcmp(argv[1], "-r") == 0) {
        uint16_t value = 0;
        int rc = _lanbypass_raw_read(target, command, &value);
        if (rc < 0)
            printf(" ret  => %d \n", rc);
        else
            printf("%x \n", value);
    } else if (strcmp(argv[1], "-w") == 0 && argc >= 5) {
        uint8_t data = static_cast<uint8_t>(strtoul(argv[4], nullptr, 16));
        int rc = _lanbypass_raw_write(target, command, data);
        if (rc < 0) printf(" ret  => %d \n", rc);
    } else {
        puts("\033[1;31m<Error> Input parameter invaild\033[0m");
        __printf_usage(name);
        return -1;
    }
    return 0;
}

// eepcheck - reads or writes one byte of an EEPROM straight through the
// SMBus driver library, without the API library or any plug-in.
//
//   eepcheck -r TARGET ADDRESS          read the byte at ADDRESS
//   eepcheck -w TARGET ADDRESS VALUE    write VALUE (hexadecimal) there
//
// TARGET 0 is the EEPROM on the board (device 0xAE); any other TARGET names
// an expansion card's EEPROM (0xAC), which this utility does not serve: a
// write still switches the slot multiplexer before it refuses, a read does
// not touch the bus at all.
//
// Numbers are decoded with strtoul, which is defined for any text: junk
// decodes as 0, a negative or too-large number as a huge value.  ADDRESS is
// range-checked before it is narrowed, so "-1" or "4294967296" is the
// out-of-range result -4 and never wraps round into a valid offset; a VALUE
// above FF gives the usage text.  An access failure is printed and still
// ends with exit status 0; only a command-line fault ends with -1.
//
// The multiplexer and the bus are shared with the kit's plug-ins and with
// bypasscheck, so every access holds the board-wide bus lock from the switch
// to the last transfer.  When the lock cannot be had (another holder past
// the wait, or no usable lock file under /run/ztk) the access is result -1,
// printed in the access's error line like any other failure, with a note on
// standard error, and nothing is put on the bus.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buslock.h"
#include "smblib.h"

namespace {

constexpr int kBoardEeprom = 0xAE;  // the board's own EEPROM, 8-bit address form
constexpr int kSlotEeprom = 0xAC;   // an expansion card's EEPROM, behind the multiplexer
constexpr int kSlotMux = 0xE6;      // I2C multiplexer in front of the expansion slots
constexpr unsigned long kLastOffset = 255;
constexpr unsigned long kMaxValue = 0xFF;

const char* const kUsageLines[] = {
    "       [OPTION]",
    "              -w , write data to target",
    "              -r , read data from target",
    "       [Target]",
    "              0 , it means target is on board",
    "              1~2 , it means target is on slot",
    "       [Address]",
    "              0~255 , the eeprom size is 255 bytes",
    "       [value]",
    "              0~FF",
};

void __printf_usage(const char* name)
{
    printf("\nUsage: %s [OPTION][Target][Address][value] ===> assign a value for eep read/write testing\n",
           name);
    for (const char* line : kUsageLines) puts(line);
}

// Result of an access when the bus lock cannot be had.
int busLockFailure()
{
    fprintf(stderr, "cannot hold the SMBus bus lock %s\n", ztkplugin::kBusLockPath);
    return -1;
}

int _eeprom_write_byte_data(int device, uint8_t target, unsigned long address, uint8_t value)
{
    if (address > kLastOffset) return -4;
    ztkplugin::BusLock bus;
    if (!bus.held()) return busLockFailure();
    // The multiplexer is switched for every target, the board's included; a
    // failed switch is only reported, since the board's EEPROM does not sit
    // behind the multiplexer.
    int rc = _ztksmb_switch_slot(kSlotMux, target);
    if (rc < 0) printf("_raw_switch_slot error, %d\n", rc);
    if (device != kBoardEeprom) return -5;
    return _ztksmb_i2c_write_byte(device, static_cast<int>(address), value) < 0 ? -1 : 0;
}

int _eeprom_read_byte_data(int device, unsigned long target, unsigned long address, uint8_t* value)
{
    (void)target;  // only the board's EEPROM is read, so the multiplexer stays as it is
    if (address > kLastOffset) return -4;
    if (device != kBoardEeprom) return -5;
    ztkplugin::BusLock bus;
    if (!bus.held()) return busLockFailure();
    int rc = _ztksmb_i2c_read_byte(device, static_cast<int>(address), value);
    if (rc < 0) printf("\033[1;31m i2c_smbus_read_byte_data return error %d\033[0m\n", rc);
    return rc;
}

}  // namespace

int main(int argc, char* argv[])
{
    const char* name = argc > 0 ? argv[0] : "eepcheck";
    if (argc < 4) {
        __printf_usage(name);
        return -1;
    }
    bool write = false;
    unsigned long value = 0;
    if (strcmp(argv[1], "-w") == 0) {
        if (argc < 5) {
            __printf_usage(name);
            return -1;
        }
        value = strtoul(argv[4], nullptr, 16);
        if (value > kMaxValue) {
            __printf_usage(name);
            return -1;
        }
        write = true;
    } else if (strcmp(argv[1], "-r") != 0) {
        puts("\033[1;31m<Error> Input parameter invaild\033[0m");
        __printf_usage(name);
        return -1;
    }

    unsigned long target = strtoul(argv[2], nullptr, 10);
    unsigned long address = strtoul(argv[3], nullptr, 10);
    int device = target == 0 ? kBoardEeprom : kSlotEeprom;

    printf("=== Korvel platform miscellaneous utility -- EEPROM ===\n");
    if (write) {
        uint8_t byte = static_cast<uint8_t>(value);
        int rc = _eeprom_write_byte_data(device, static_cast<uint8_t>(target), address, byte);
        if (rc != 0)
            printf("_eeprom_write_byte_data error , %d \n", rc);
        else
            printf("0x%x \n", byte);
    } else {
        uint8_t byte = 0;
        int rc = _eeprom_read_byte_data(device, target, address, &byte);
        if (rc != 0)
            printf("_eeprom_read_byte_data error , %d \n", rc);
        else
            printf("0x%x \n", byte);
    }
    return 0;
}

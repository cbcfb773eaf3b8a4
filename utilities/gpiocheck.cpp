// gpiocheck - reads the general-purpose inputs or drives the outputs
// straight through the I/O driver library, without the API library.
//
//   gpiocheck -gpo -r               read (the input register, see below)
//   gpiocheck -gpo -w -data HEX     drive the outputs with HEX
//   gpiocheck -gpi -r               read the inputs
//
// Options are taken left to right; a later one of the same kind wins and
// anything unknown is skipped.  The board has one readable GPIO register,
// the inputs, so a read shows the input bits whichever direction is given.
//
// Choices of this program:
// - "-data" given as the last argument has no value to take; the program
//   says so ("<Warning> not input data value"), prints the usage text and
//   ends with exit status -1 at that point, like wdtcheck's "-config".
// - HEX is decoded by str_to_hex: hex digits only, no "0x" prefix; any other
//   character makes the value -1, which is shown and written as it is.
//
// A command-line fault ends with exit status -1 (255 to the shell); a
// completed read or write ends with 0, also when the driver failed.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "iolib.h"

namespace {

enum Direction { kNoDirection, kGpo, kGpi };
enum Operation { kNoOperation, kRead, kWrite };

struct Option {
    const char* text;
    int value;
};
constexpr Option kDirections[] = {{"-gpo", kGpo}, {"-gpi", kGpi}};
constexpr Option kOperations[] = {{"-r", kRead}, {"-w", kWrite}};

const char* const kUsageLines[] = {
    "please setting the LD_LIBRARY_PATH for loarding library",
    "Please uses super-user account then runnning",
    "Usage: ./gpiocheck -gpo -r  \t \t--> read GPO data",
    "       ./gpiocheck -gpo -w  -data hex\t--> write GPO data",
    "       ./gpiocheck -gpi -r  \t \t--> read GPI data",
};

void __printf_usage()
{
    for (const char* line : kUsageLines) puts(line);
}

// Value of `arg` in `table`, 0 when it is none of its options.
template <size_t N>
int match(const Option (&table)[N], const char* arg)
{
    for (const Option& o : table)
        if (strcmp(arg, o.text) == 0) return o.value;
    return 0;
}

// Hex digits only, most significant first, wrapping at 32 bits; any other
// character (a "0x" prefix included) makes the whole value -1.
int str_to_hex(const char* text)
{
    uint32_t value = 0;
    for (const char* c = text; *c; ++c) {
        uint32_t digit;
        if (*c >= '0' && *c <= '9')
            digit = static_cast<uint32_t>(*c - '0');
        else if (*c >= 'a' && *c <= 'f')
            digit = static_cast<uint32_t>(*c - 'a' + 10);
        else if (*c >= 'A' && *c <= 'F')
            digit = static_cast<uint32_t>(*c - 'A' + 10);
        else
            return -1;
        value = value * 16 + digit;
    }
    return static_cast<int>(value);
}

int fault(const char* warning)
{
    puts(warning);
    __printf_usage();
    return -1;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        __printf_usage();
        return -1;
    }
    int direction = kNoDirection;
    int operation = kNoOperation;
    bool haveData = false;
    int data = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (int d = match(kDirections, arg)) {
            direction = d;
        } else if (int o = match(kOperations, arg)) {
            operation = o;
        } else if (strcmp(arg, "-data") == 0) {
            if (i + 1 >= argc) return fault("<Warning> not input data value");
            data = str_to_hex(argv[++i]);
            haveData = true;
            printf("Write Data=%d, 0x%02X\n", data, static_cast<unsigned>(data));
        }
    }

    if (direction == kNoDirection) return fault("<Warning> !!! please uses -gpo or -gpi ");
    if (operation == kNoOperation) return fault("<Warning> !!! please uses -r or -w ");
    if (operation == kWrite && !haveData) return fault("<Warning> !!! please uses -data hex");

    if (operation == kRead) {
        int value = 0;
        int rc = _ztkio_read_gpi(&value);
        if (rc != 0)
            printf("return error %d\n", rc);
        else
            printf("==> GPI read = 0x%02X\n", static_cast<unsigned>(value));
        return 0;
    }
    if (direction == kGpi) {
        puts("<Error> GPI not support write function");
        return -1;
    }
    if (_ztkio_write_gpo(data) == 0) puts("===> GPO wtite OK");
    return 0;
}

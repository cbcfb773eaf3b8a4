// program_harness.cpp - one kit program's command-line handling under
// libFuzzer.
//
// The program's own source is compiled into the harness with its main
// renamed to ztk_fuzzed_main (see CMakeLists.txt).  Each input is split on
// NUL bytes into the arguments after the program name; every argument and
// the argument vector itself are heap blocks of exactly their size, with the
// terminating null pointer, so AddressSanitizer catches any read past the
// list or past the end of an argument.  The program runs on a simulated
// board made once for the whole run (sleep and usleep return at once,
// instant_sleep.c), with its standard output going to /dev/null; the
// firmware stand-in gives that board its own /run/ztk.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ztksim/board.hpp"

int ztk_fuzzed_main(int argc, char* argv[]);

namespace {

ztksim::Board* gBoard;

// A copy of `text` in a block of exactly its length plus the terminator.
char* exactCopy(const std::uint8_t* text, std::size_t length)
{
    char* s = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(s, text, length);
    s[length] = '\0';
    return s;
}

#ifdef ZTK_FUZZ_LONG_WAIT_OPTION
// A program that waits as long as its command line asks (apiled -test N
// counts N seconds down, one line per second) is not fuzzed with a wait of
// more than this many seconds: the count-down itself is the program's
// documented behaviour, and printing a billion lines is no finding.
constexpr long kMaxWaitSeconds = 100;

bool asksLongWait(int argc, char* argv[])
{
    return argc > 2 && std::strcmp(argv[1], ZTK_FUZZ_LONG_WAIT_OPTION) == 0 &&
           static_cast<int>(std::strtol(argv[2], nullptr, 10)) > kMaxWaitSeconds;
}
#else
bool asksLongWait(int, char*[])
{
    return false;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gBoard = new ztksim::Board(ztksim::SimBoard().loopback().build());
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0) std::abort();
    close(devnull);
    std::atexit([] { delete gBoard; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char*> args{
        exactCopy(reinterpret_cast<const std::uint8_t*>(ZTK_FUZZ_PROGRAM), std::strlen(ZTK_FUZZ_PROGRAM))};
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        // A NUL at the very end closes the last argument; it opens no new one.
        if (i < size ? data[i] != 0 : begin == size) continue;
        args.push_back(exactCopy(data + begin, i - begin));
        begin = i + 1;
    }
    const int argc = static_cast<int>(args.size());
    char** argv = static_cast<char**>(std::malloc(sizeof(char*) * (args.size() + 1)));
    std::memcpy(argv, args.data(), sizeof(char*) * args.size());
    argv[argc] = nullptr;

    if (!asksLongWait(argc, argv)) ztk_fuzzed_main(argc, argv);
    std::fflush(stdout);

    for (char* a : args) std::free(a);
    std::free(argv);
    return 0;
}

// main.cpp - ztk, the field tool of the ZTK kit: reads and drives the
// board's management hardware through the public API, for people and for
// scripts (-j/--json).
//
//   ztk [--version] COMMAND [ARGS...]      ztk COMMAND --help for each
//
// Exit status: 0 success, 1 a device or API error, 2 a usage error.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "boardtables.hpp"
#include "ztk.hpp"
#include "ztkinc.h"

namespace ztk {

void addGuardCommands(CLI::App& app, Action& action);  // guard status (cmd_guard.cpp)

void check(int rc, const std::string& what)
{
    if (rc != ZTK_OK) throw ApiFailure{what, rc};
}

std::string failureText(int code)
{
    if (code == ZTK_ERR_NOTSUPP) return "not present on this board";
    return ztktools::resultText(code) + " (" + std::to_string(code) + ")";
}

void report(const ApiFailure& failure)
{
    std::fprintf(stderr, "ztk: %s: %s\n", failure.what.c_str(), failureText(failure.code).c_str());
}

Session::Session() { check(ZTK_DLL_Init(), "library initialisation"); }

Session::~Session() { ZTK_DLL_DeInit(); }

void printJson(const json& doc) { std::cout << doc.dump(2) << std::endl; }

StopSignals::StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (fd_ < 0) throw ApiFailure{"signal descriptor", ZTK_ERR_FAILURE};
}

StopSignals::~StopSignals() { close(fd_); }

bool StopSignals::wait(int timeoutMs, int otherFd, bool* otherReady)
{
    pollfd fds[2] = {{fd_, POLLIN, 0}, {otherFd, POLLIN, 0}};
    const nfds_t n = otherFd >= 0 ? 2 : 1;
    if (otherReady) *otherReady = false;
    int got;
    while ((got = poll(fds, n, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return false;
    if (n == 2 && otherReady && (fds[1].revents & (POLLIN | POLLHUP))) *otherReady = true;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        const ssize_t ignored = read(fd_, &info, sizeof info);  // consumed; which signal does not matter
        (void)ignored;
        return true;
    }
    return false;
}

CLI::Option* addJsonFlag(CLI::App* cmd, bool& jsonOut)
{
    return cmd->add_flag("-j,--json", jsonOut, "Print JSON instead of text");
}

unsigned parseNumber(const std::string& text, unsigned max, const std::string& what)
{
    // Decimal, or hexadecimal after 0x; a leading 0 is no octal here.
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hexadecimal ? text.substr(2) : text;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))
                                         ? 0
                                         : std::strtoull(digits.c_str(), &end, hexadecimal ? 16 : 10);
    if (!end || *end != '\0' || errno != 0 || value > max)
        throw UsageError{what + ": " + text + " is not a number from 0 to " + std::to_string(max)};
    return static_cast<unsigned>(value);
}

CLI::Validator numberText()
{
    return CLI::Validator(
        [](std::string& text) {
            try {
                text = std::to_string(parseNumber(text, 0xFFFFFFFFu, "number"));
                return std::string();
            } catch (const UsageError&) {
                return text + " is not a decimal or 0x-hexadecimal number";
            }
        },
        "NUMBER");
}

std::vector<unsigned> members(unsigned mask, unsigned first)
{
    std::vector<unsigned> numbers;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (mask & (1u << bit)) numbers.push_back(first + bit);
    }
    return numbers;
}

std::string listText(const std::vector<unsigned>& numbers, const char* separator)
{
    std::string text;
    for (unsigned n : numbers) text += (text.empty() ? "" : separator) + std::to_string(n);
    return text.empty() ? "none" : text;
}

std::string valueText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string hex(unsigned value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", width, value);
    return text;
}

std::string eventTime(const INTRUSION_TIME& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.uwYear, t.ubMonth, t.ubDay, t.ubHour,
                  t.ubMinute, t.ubSecond);
    return text;
}

namespace {

std::string versionText(const DLL_VERSION& v)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "ztk %s\nAPI library libztkapi %u.%u.%u\nboard library vxa%u %u.%u.%u (VXA-%u)\n", ZTK_VERSION,
                  v.uwDllMajor, v.uwDllMinor, v.uwDllBuild, v.udwBoardProduct, v.uwBoardMajor, v.uwBoardMinor,
                  v.uwBoardBuild, v.udwBoardProduct);
    return text;
}

int printVersion()
{
    Session session;
    DLL_VERSION v{};
    check(ZTK_DLL_Version(&v), "library versions");
    std::cout << versionText(v);
    return kExitOk;
}

}  // namespace
}  // namespace ztk

int main(int argc, char** argv)
{
    using namespace ztk;
    CLI::App app{"ztk - the board's sensors, inputs and outputs, LED, watchdog and expansion devices"};
    app.require_subcommand(0, 1);
    app.fallthrough(false);
    bool version = false;
    app.add_flag("--version", version, "Print the versions of ztk, the API library and the board library");
    Action action;
    addBoardCommands(app, action);
    addGpioCommands(app, action);
    addExpansionCommands(app, action);
    addGuardCommands(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::fprintf(stderr, "ztk: %s\nRun 'ztk --help' for the commands.\n", e.what());
        return kExitUsage;
    }
    if (!version && !action) {
        std::fprintf(stderr, "ztk: a command is required\nRun 'ztk --help' for the commands.\n");
        return kExitUsage;
    }
    try {
        return version ? printVersion() : action();
    } catch (const ApiFailure& f) {
        report(f);
        return kExitFailure;
    } catch (const UsageError& u) {
        std::fprintf(stderr, "ztk: %s\n", u.message.c_str());
        return kExitUsage;
    }
}

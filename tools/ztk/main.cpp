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
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <utility>

#include "boardtables.hpp"
#include "ztk.hpp"
#include "ztkinc.h"

namespace ztk {

// Positive results count as failures too, not just negative ones.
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

// If initialisation fails the constructor throws, so the destructor does not run and
// ZTK_DLL_DeInit is not called for a library that never started.
Session::Session()
{
    check(ZTK_DLL_Init(), "library initialisation");
}

Session::~Session()
{
    ZTK_DLL_DeInit();
}

void printJson(const json& doc)
{
    std::cout << doc.dump(2) << std::endl;
}

StopSignals::StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking comes first: a blocked signal stays pending until it is read from the descriptor,
    // where an unblocked one would take its default action and end the process. Threads started
    // later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (fd_ < 0) throw ApiFailure{"signal descriptor", ZTK_ERR_FAILURE};
}

StopSignals::~StopSignals()
{
    // Only the descriptor goes; the two signals stay blocked.
    close(fd_);
}

// False covers a timeout, a poll error and a ready otherFd alike, so a caller that passes otherFd
// must look at otherReady to tell them apart. Both can be reported by one call: true, with
// otherReady set.
bool StopSignals::wait(int timeoutMs, int otherFd, bool* otherReady)
{
    pollfd fds[2] = {{fd_, POLLIN, 0}, {otherFd, POLLIN, 0}};
    const nfds_t n = otherFd >= 0 ? 2 : 1;
    if (otherReady) *otherReady = false;
    int got;
    // An interrupted poll is started again with the full timeoutMs.
    while ((got = poll(fds, n, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return false;
    // A hang-up counts as ready too, so the caller gets to read and find the end of the input.
    if (n == 2 && otherReady && (fds[1].revents & (POLLIN | POLLHUP))) *otherReady = true;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        // Without this read the descriptor would stay readable and every later wait would return
        // true at once. One signal is taken per call, so if SIGINT and SIGTERM are both pending,
        // the next wait reports the second.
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

unsigned parseNumber(const std::string& text, const std::string& what, unsigned lo, unsigned hi)
{
    // Decimal, or hexadecimal after 0x; a leading 0 is no octal here.
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // "0x1F" leaves "1F", read in base 16 as 31, and "010" is read in base 10 as 10. A bare "0x"
    // is too short to count as hexadecimal and fails below at the x.
    const std::string digits = hexadecimal ? text.substr(2) : text;
    char* end = nullptr;
    errno = 0;
    // strtoull would skip leading blanks and accept a sign, wrapping "-1" to a huge value. Such
    // text is never handed to it; end then stays null, which the next test rejects. "ff" without
    // 0x gets past this line but stops at its first character in base 10.
    const unsigned long long value = digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))
                                         ? 0
                                         : std::strtoull(digits.c_str(), &end, hexadecimal ? 16 : 10);
    // errno catches numbers too large for the type, and *end catches trailing text such as "12V".
    if (!end || *end != '\0' || errno != 0 || value < lo || value > hi)
        throw UsageError{what + ": " + text + " is not a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi)};
    return static_cast<unsigned>(value);
}

unsigned parseLevel(const std::string& text, const std::string& what)
{
    static const struct {
        const char* name;
        unsigned level;
    } kLevels[] = {{"0", 0}, {"1", 1}, {"off", 0}, {"on", 1}, {"low", 0}, {"high", 1}};
    // The match is exact and case-sensitive, so "On" and "01" are refused.
    for (const auto& l : kLevels) {
        if (text == l.name) return l.level;
    }
    throw UsageError{what + ": " + text + " is not a level (0, 1, off, on, low or high)"};
}

void requireAnswering(unsigned slot, unsigned answering, const std::string& device)
{
    // The range test must come first, since shifting a 32-bit value by 32 or more is undefined.
    // With answering 0x05, slots 0 and 2 pass and slot 1 throws.
    if (slot >= 32 || !(answering & (1u << slot)))
        throw DeviceAbsent{"no " + device + " answers in slot " + std::to_string(slot)};
}

Confirmation::Confirmation(bool yes, std::string command, std::string change)
    : yes_(yes), command_(std::move(command)), change_(std::move(change))
{
    // Without a terminal on stdin nobody could answer, so the refusal comes here and not at the
    // prompt.
    if (!yes_ && !isatty(STDIN_FILENO))
        throw UsageError{command_ + ": " + change_ + "; add --yes to go ahead"};
}

void Confirmation::obtain() const
{
    if (yes_) return;
    // The question goes to stderr, which keeps stdout for the command's own output.
    std::fprintf(stderr, "ztk: %s: %s; go ahead? [y/N] ", command_.c_str(), change_.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input counts as a no, and so does anything but exactly "y" or "yes", an empty line
    // included.
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "yes"))
        throw UsageError{command_ + ": not confirmed, nothing changed"};
}

CLI::Validator numberIn(unsigned lo, unsigned hi)
{
    return CLI::Validator(
        [lo, hi](std::string& text) {
            try {
                // The text is rewritten in decimal because CLI11 converts it after the check:
                // "0x10" is passed on as "16", and "010" as "10", with no leading zero left to be
                // taken for octal.
                text = std::to_string(parseNumber(text, "", lo, hi));
                return std::string();
            } catch (const UsageError& e) {
                // CLI11 takes a returned string as the error text and an empty one as success.
                // With an empty what the message starts with ": ", the two characters cut here.
                return e.message.substr(2);  // without the empty "<what>: "
            }
        },
        "");
}

std::vector<unsigned> members(unsigned mask, unsigned first)
{
    std::vector<unsigned> numbers;
    // Mask 0x05 with first 1 gives 1 and 3; the result is in ascending order.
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

std::string valueText(double value, const char* unit)
{
    // One format per unit, so the same quantity reads the same everywhere.
    static const struct {
        const char* unit;
        int decimals;
    } kDecimals[] = {{"°C", 1}, {"V", 3}, {"A", 3}, {"W", 1}, {"rpm", 0}};
    // A unit that is not in the table gets three decimals.
    int decimals = 3;
    for (const auto& d : kDecimals) {
        if (std::strcmp(d.unit, unit) == 0) decimals = d.decimals;
    }
    char text[48];
    // Rounding can leave a sign on zero: -0.04 °C prints as "-0.0", which consists only of the
    // characters "-0." and so loses its first one. "-0.5" keeps its sign. The move covers
    // strlen(text) bytes from the second character on, which includes the terminator.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // "-0.0" is no reading anyone means.
    if (std::strspn(text, "-0.") == std::strlen(text) && text[0] == '-')
        std::memmove(text, text + 1, std::strlen(text));
    return text;
}

std::string hex(unsigned value, int width)
{
    char text[16];
    // The width is a minimum: 0x1ff at width 2 still prints in full.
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

std::string eventTimeIso(const INTRUSION_TIME& t)
{
    // The poller stamps events in local time; the zone is the one in force
    // at that moment.
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
    fields.tm_year = t.uwYear - 1900;
    fields.tm_mon = t.ubMonth - 1;
    fields.tm_mday = t.ubDay;
    fields.tm_hour = t.ubHour;
    fields.tm_min = t.ubMinute;
    fields.tm_sec = t.ubSecond;
    // A negative value has mktime work out whether daylight saving time applies on that date.
    fields.tm_isdst = -1;
    std::tm copy = fields;
    // mktime fills in tm_gmtoff and may normalise the other fields, so it works on a copy. If it
    // fails, the offset is written as +00:00.
    const long offset = mktime(&copy) == static_cast<time_t>(-1) ? 0 : copy.tm_gmtoff;
    // The sign is printed separately, so hours and minutes come from the absolute value: -12600
    // seconds gives 210 minutes, printed as "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02ld:%02ld", t.uwYear, t.ubMonth,
                  t.ubDay, t.ubHour, t.ubMinute, t.ubSecond, offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

namespace {

// Help as people read it: the option's value named after the option
// ("--interval INTERVAL"), never the parser's type and check strings.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        std::string out;
        if (opt->get_items_expected_max() != 0) {  // not a flag
            if (opt->nonpositional()) {
                // The long name is preferred and carries no dashes here, so --column is shown with
                // COLUMN; a dash inside a name becomes an underscore.
                std::string name =
                    opt->get_lnames().empty() ? opt->get_snames().front() : opt->get_lnames().front();
                for (char& c : name)
                    c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out += " " + name;
            }
            if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
            if (opt->get_required()) out += " (required)";
        }
        for (const CLI::Option* other : opt->get_excludes()) out += " (not with " + other->get_name() + ")";
        return out;
    }
};

std::string versionText(const DLL_VERSION& v)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "ztk %s\nAPI library libztkapi %u.%u.%u\nboard library vxa%u %u.%u.%u (VXA-%u)\n",
                  ZTK_VERSION, v.uwDllMajor, v.uwDllMinor, v.uwDllBuild, v.udwBoardProduct, v.uwBoardMajor,
                  v.uwBoardMinor, v.uwBoardBuild, v.udwBoardProduct);
    return text;
}

// The tool's own version always; the libraries' when the library attaches
// to the board.  Off the board that is said, and is no failure.
int printVersion()
{
    // If the version call fails, the session is already closed when the handler runs. Both
    // outcomes print to stdout and return success.
    try {
        Session session;
        DLL_VERSION v{};
        check(ZTK_DLL_Version(&v), "library versions");
        std::cout << versionText(v);
    } catch (const ApiFailure& f) {
        std::cout << "ztk " << ZTK_VERSION << "\nAPI library: could not attach to the board (" << f.what
                  << ": " << failureText(f.code) << ")\n";
    }
    return kExitOk;
}

}  // namespace
}  // namespace ztk

int main(int argc, char** argv)
{
    using namespace ztk;
    // Named, so help says "ztk" however the program was started.
    CLI::App app{"ztk - the board's sensors, inputs and outputs, LED, watchdog and expansion devices", "ztk"};
    // Set before the commands are added, because CLI11 subcommands take over the parent's
    // formatter when they are created.
    app.formatter(std::make_shared<HelpFormatter>());
    // Zero commands must parse, or --version alone would be refused; a missing command is caught
    // after parsing.
    app.require_subcommand(0, 1);
    app.fallthrough(false);
    bool version = false;
    app.add_flag("--version", version, "Print the versions of ztk, the API library and the board library");
    // The command callbacks hold a reference to this object, so it has to outlive the parse.
    Action action;
    addBoardCommands(app, action);
    addGpioCommands(app, action);
    addExpansionCommands(app, action);
    addLcmCommands(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::fprintf(stderr, "ztk: %s\nRun 'ztk --help' for the commands.\n", e.what());
        // CLI11 has its own exit codes for parse errors; they are all folded into the tool's usage
        // status.
        return kExitUsage;
    }
    if (!version && !action) {
        std::fprintf(stderr, "ztk: a command is required\nRun 'ztk --help' for the commands.\n");
        return kExitUsage;
    }
    try {
        // --version wins over a command given with it, which is then not run.
        return version ? printVersion() : action();
    } catch (const ApiFailure& f) {
        // By the time a handler runs, unwinding has destroyed the action's local objects, so a
        // session held there is closed before the message is printed.
        report(f);
        return kExitFailure;
    } catch (const DeviceAbsent& a) {
        std::fprintf(stderr, "ztk: %s\n", a.message.c_str());
        return kExitFailure;
    } catch (const UsageError& u) {
        std::fprintf(stderr, "ztk: %s\n", u.message.c_str());
        return kExitUsage;
    }
}

// commands.cpp - the commands of ztksim.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "capture.hpp"
#include "layout.hpp"
#include "model.hpp"
#include "tool.hpp"
#include "ztksim/board.hpp"

namespace ztksimtool {
namespace {

using ztksim::Board;
using ztksim::BypassController;
using ztksim::FirmwareLayout;
using ztksim::ReleaseFile;

// --- argument helpers --------------------------------------------------------

void expectCount(const Args& a, size_t lo, size_t hi, const char* usage)
{
    // Both bounds are inclusive. `usage` is the command line without the program name, because
    // "usage: ztksim " is put in front here. The handlers that use this call it before they open
    // the board, so a wrong number of words touches no state file.
    if (a.size() < lo || a.size() > hi) throw UsageError(std::string("usage: ztksim ") + usage);
}

// Looks up one word and returns the value it stands for. T is deduced from the map, so a caller
// that passes braces has to name the map type itself. std::map sorts its keys, so the refusal
// lists the words alphabetically: a wrong layout is told "expected fixed-offset|none|tagged".
template <class T>
T pick(const std::string& text, const std::string& what, const std::map<std::string, T>& choices)
{
    auto it = choices.find(text);
    if (it != choices.end()) return it->second;
    std::string list;
    for (const auto& [k, v] : choices) list += (list.empty() ? "" : "|") + k;
    throw UsageError(what + " \"" + text + "\": expected " + list);
}

// The words for a layout are shared by "create --layout" and "set bios-id", so a word added here
// is accepted by both. The usage texts spell the choices out separately and have to be changed
// along with the map.
const std::map<std::string, FirmwareLayout> kLayouts = {{"tagged", FirmwareLayout::Tagged},
                                                        {"fixed-offset", FirmwareLayout::FixedOffset},
                                                        {"none", FirmwareLayout::None}};
const std::map<std::string, ReleaseFile> kReleases = {
    {"lsb", ReleaseFile::Lsb}, {"centos", ReleaseFile::Centos}, {"none", ReleaseFile::None}};

// "no-disconnect", "disconnect", "X.Y" (version bytes), comma-separated.
BypassController parseVariant(const std::string& variant)
{
    // Starts from the default controller (version 1.8 with port disconnect) and applies the items
    // from left to right, so a later item overrides an earlier one. "no-disconnect,2.1" gives
    // version {2, 1} without disconnect; "no-disconnect" alone keeps version 1.8.
    BypassController c;
    std::stringstream ss(variant);
    std::string item;
    bool any = false;
    while (std::getline(ss, item, ',')) {
        any = true;
        if (item == "no-disconnect") {
            c.portDisconnect = false;
        } else if (item == "disconnect") {
            c.portDisconnect = true;
        } else if (size_t dot = item.find('.'); dot != std::string::npos) {
            // A leading v is optional, so "v1.8" and "1.8" mean the same. Dropping it moves the
            // dot one place to the left, which is why the dot is searched again before the text is
            // split.
            std::string v = item[0] == 'v' ? item.substr(1) : item;
            dot = v.find('.');
            // The split is at the first dot. "1.2.3" therefore leaves "2.3" for the second byte,
            // and parseNumber refuses that because of the character after the 2; "1." fails too,
            // since its second part is empty.
            c.version[0] = static_cast<uint8_t>(parseNumber(v.substr(0, dot), "version byte", 0, 255));
            c.version[1] = static_cast<uint8_t>(parseNumber(v.substr(dot + 1), "version byte", 0, 255));
        } else {
            throw UsageError("card variant \"" + item +
                             "\": expected no-disconnect, disconnect or a version X.Y");
        }
    }
    // Only an empty argument gets here without an item, because getline then yields nothing. An
    // empty item between two commas is refused in the loop, as it matches none of the forms.
    if (!any) throw UsageError("card variant is empty");
    return c;
}

std::vector<int> parseSlots(const std::string& list)
{
    // An empty result means "no cards" and comes only from the word none; an empty argument is
    // refused at the end. cmdCreate relies on this to tell "--cards none" from a missing --cards,
    // which gives the default card. A slot named twice stays in the list twice and is simply
    // installed again.
    std::vector<int> slots;
    if (list == "none") return slots;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
        slots.push_back(static_cast<int>(parseNumber(item, "card slot", 1, 8)));
    if (slots.empty()) throw UsageError("--cards needs slot numbers 1..8 such as 1,3, or none");
    return slots;
}

std::string checkedText(const std::string& t, const char* what, size_t max)
{
    // The limit counts bytes, not displayed characters, so UTF-8 text reaches it sooner. The text
    // is returned unchanged, which lets callers wrap the check around an argument.
    if (t.size() > max)
        throw UsageError(std::string(what) + " longer than " + std::to_string(max) + " characters");
    return t;
}

// Longest BIOS ID the firmware holds, and longest ID in a UEFI variable of
// at most 1024 bytes behind its attributes and tag.
constexpr size_t kBiosIdMax = ztksim::detail::kBiosIdMax - 1;
// The 4 attribute bytes and the 6 of "*PFID " bring an ID of 1000 characters to 1010 bytes, which
// stays below the 1024 named above.
constexpr size_t kUefiIdMax = 1000;

// Reads the whole file into memory in binary mode, so no byte is translated. An empty file gives
// an empty string: inserting an empty buffer only sets failbit on ss, which str() ignores. Judging
// the content is left to the caller.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whether `path` holds a board's state file (its magic), without following
// a symbolic link there.
bool holdsBoardState(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO. O_NOFOLLOW
    // makes it fail on a symbolic link, which fits writeFile: its rename replaces the link itself
    // and leaves the link's target alone.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[sizeof ztksim::detail::kMagic] = {};
    // The length is compared first, so a file shorter than the magic, or one that cannot be read
    // at an offset such as a FIFO, counts as no board. The magic is compared as raw bytes over its
    // full array size.
    const bool is = pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                    std::memcmp(magic, ztksim::detail::kMagic, sizeof magic) == 0;
    close(fd);
    return is;
}

// Writes `data` to `path` through a new file in the same folder, made with
// O_EXCL | O_NOFOLLOW (so a name planted there, a symbolic link above all,
// is never opened but skipped) and private to the user, then renamed over
// `path`.  A symbolic link at `path` is replaced, not followed, and a
// failed write leaves the old file whole.  Errors name `path`.
void writeFile(const std::string& path, const std::string& data)
{
    // Does not return: it throws, so the code after a call to it can rely on the condition just
    // tested.
    auto fail = [&](const std::string& why) -> void {
        throw std::runtime_error("cannot write " + path + ": " + why);
    };
    // The rename below would put a new inode at the path. Programs that have the board mapped
    // would go on with the old inode, while a program started later would find the written data
    // there instead of a board.
    if (holdsBoardState(path))
        fail("it is a board's state file, which programs on that board have mapped; name another file");
    const std::filesystem::path target(path);
    // The temporary file has to lie in the target's own folder, because rename works only within
    // one file system. A bare file name has no parent path and so means the current folder.
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string base = target.filename().string();
    // A path that ends in a slash has an empty file name, so "out/" is refused here and not turned
    // into a temporary file inside that folder.
    if (base.empty() || base == "." || base == "..") fail("that is a folder, not a file name");
    std::string tmp;
    int fd = -1;
    uint64_t salt = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The first attempt uses the plain name with the process ID; only when that is taken do
        // later attempts add a number. The number is the upper 31 bits of the salt, because the
        // low bits of such a multiply-and-add generator repeat after short periods.
        tmp = dir + "/." + base + ".tmp" + std::to_string(getpid());
        if (attempt) {
            salt = salt * 6364136223846793005ULL + 1442695040888963407ULL;
            tmp += "." + std::to_string(salt >> 33);
        }
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name that is already taken is worth another attempt. Other errors, such as a
        // missing folder or no permission, would come back for each name, so they end the write at
        // once.
        if (fd < 0 && errno != EEXIST) fail(std::strerror(errno));
    }
    if (fd < 0) fail("no free name for a temporary file beside it");
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take only part of the data, so the loop moves on by what was accepted. An
        // interrupted call is repeated; a result of 0 or another error ends the loop with `left`
        // above 0, which is what marks the failure afterwards.
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    bool ok = left == 0;
    // The error number is saved now because close and unlink below may change errno. A write that
    // returned 0 need not have set errno, so EIO is used when errno is 0.
    int why = ok ? 0 : errno ? errno : EIO;
    // The data is forced to disk before the rename. In the other order, a system crash could leave
    // `path` naming a file whose content had not been written yet.
    if (ok && fsync(fd) != 0) ok = false, why = errno;
    close(fd);
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false, why = errno;
    // Reached with the old file still in place, since the rename either did not run or failed.
    // Only the temporary file has to go before the error is reported.
    if (!ok) {
        unlink(tmp.c_str());
        fail(std::strerror(why));
    }
}

// --- create / reset -------------------------------------------------------------

int cmdCreate(Context& ctx, const Args& a)
{
    // The options are first gathered in these variables and applied only after the last one has
    // parsed. The optionals tell "not given" from a given value, so an option left out keeps what
    // the fresh board has. An option given twice takes its last value.
    std::optional<std::string> biosId;
    FirmwareLayout layout = FirmwareLayout::Tagged;
    std::optional<std::vector<int>> cards;
    BypassController variant;
    bool noPsu = false, noDevMem = false, noMainboard = false;
    std::optional<bool> loopback;
    std::optional<ReleaseFile> release;
    // Two levels are needed: the outer one says whether --uefi was given, the inner one whether
    // there is a variable. "--uefi none" makes the outer hold an empty inner, which removes the
    // variable; without the option the outer is empty and the variable is left alone.
    std::optional<std::optional<std::string>> uefi;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& o = a[i];
        // Takes the word after the option and moves `i` onto it, so the loop's own increment then
        // steps past both. It must be called once per option, since a second call would take the
        // next option as a value. The reference points into `a` and stays valid for the whole
        // function.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= a.size()) throw UsageError(o + " needs a value");
            return a[++i];
        };
        if (o == "--bios-id")
            biosId = value();
        else if (o == "--layout")
            layout = pick(value(), "layout", kLayouts);
        else if (o == "--cards")
            cards = parseSlots(value());
        else if (o == "--card-variant")
            variant = parseVariant(value());
        else if (o == "--no-psu")
            noPsu = true;
        else if (o == "--loopback")
            loopback = parseOnOff(value(), "--loopback");
        else if (o == "--release")
            release = pick(value(), "release file", kReleases);
        else if (o == "--no-devmem")
            noDevMem = true;
        else if (o == "--no-mainboard-bypass")
            noMainboard = true;
        else if (o == "--uefi") {
            const std::string& v = value();
            // The variable as the firmware writes it, as "set uefi" makes it.
            uefi = v == "none" ? std::optional<std::string>()
                               : std::optional<std::string>(
                                     ztksim::detail::uefiContent(checkedText(v, "UEFI ID", kUefiIdMax)));
        } else
            throw UsageError("create: unknown option \"" + o + "\"; 'ztksim create --help' lists them");
    }
    // Every value is checked above: the board is replaced only now.
    if (biosId) checkedText(*biosId, "BIOS ID", kBiosIdMax);
    // From here on the old board is gone. The changes that follow are separate steps on the new
    // board, so an exception in one of them leaves the earlier ones in place.
    Board b = Board::recreate(ctx.statePath);
    // setBiosId takes ID and layout together, so "--layout none" alone needs an ID to go with it
    // and uses this default. With neither option the call is skipped. It has to come before
    // setUefiVariable: it rewrites an existing UEFI variable and would overwrite what --uefi asked
    // for.
    if (biosId || layout != FirmwareLayout::Tagged) b.setBiosId(biosId.value_or("VXA-2260A"), layout);
    if (uefi) b.setUefiVariable(*uefi);
    if (release) b.setReleaseFile(*release);
    if (noDevMem) b.setDevMemAccess(false);
    if (noPsu) b.setPsusPresent(false);
    // Without --cards the list is slot 1, so "--card-variant no-disconnect" alone changes the card
    // there. The expansion slots are emptied first, so "--cards 2,3" does not leave the default
    // card in slot 1. The variant goes to the cards only; the mainboard's controller in slot 0
    // keeps its settings.
    std::vector<int> slots = cards.value_or(std::vector<int>{1});
    for (int s = 1; s <= 8; ++s) b.removeController(s);
    for (int s : slots) b.setController(s, variant);
    if (noMainboard) b.removeController(0);
    if (loopback) b.setLoopback(*loopback);
    std::printf("fresh board in %s\n", ctx.statePath.c_str());
    return 0;
}

// --- show and friends ------------------------------------------------------------

int cmdShow(Context& ctx, const Args& a)
{
    expectCount(a, 0, 1, "show [--json]");
    if (a.size() == 1 && a[0] != "--json") throw UsageError("show: unknown option \"" + a[0] + "\"");
    // Opening the board makes a default one when the file is missing, so "show" works before any
    // "create". Table and JSON are both made from toJson(), so they draw on the same data, and the
    // JSON form is what "load" reads.
    Board b(ctx.statePath);
    if (a.empty())
        printBoard(b.toJson(), ctx.statePath);
    else
        std::fputs(b.toJson().c_str(), stdout);
    return 0;
}

// Looking at the board counts as an access: when the watchdog's deadline has passed, the reset is
// applied by this access if no driver call came first. The table can therefore report a reset that
// had not been carried out until the command ran.
int cmdWatchdog(Context& ctx, const Args& a)
{
    expectCount(a, 0, 0, "watchdog");
    printWatchdog(Board(ctx.statePath).toJson());
    return 0;
}

// Indexed by the numeric value of BusOp, so the order must follow the enum: Switch, ReadWord,
// WriteByte, ReadByte. A new operation needs its name here at the same position, or both log
// formats name the wrong one or read past the end.
const char* const kOpNames[] = {"switch", "read-word", "write-byte", "read-byte"};

// One driver call: what it was given, what it returned and what it read.
std::string callLine(const ztksim::DriverCall& c)
{
    // Builds lines such as "_ztkio_wdt_config(1, 30) = 0" behind the time. Pointer arguments are
    // not in the log, so what came back through one is added after the result as "read".
    std::string args;
    for (int v : c.args) args += (args.empty() ? "" : ", ") + std::to_string(v);
    std::string line =
        timeText(c.time, true) + "  " + c.function + "(" + args + ") = " + std::to_string(c.result);
    // The dots stand outside the closing quote: "ABC"... says that the log cut the text, while
    // dots inside the quotes belong to the text itself.
    if (c.text) line += "  read \"" + *c.text + (c.textCut ? "\"..." : "\"");
    if (c.value) {
        // The longest output is 31 characters (7 for "  read ", 11 for the decimal number, 4 for "
        // (0x", 8 hex digits and the bracket), so 48 bytes hold it. The cast shows a negative
        // value by its bits: -1 appears as 0xFFFFFFFF.
        char b[48];
        std::snprintf(b, sizeof b, "  read %d (0x%02X)", *c.value, static_cast<unsigned>(*c.value));
        line += b;
    }
    return line;
}

std::string transferLine(const ztksim::BusTransfer& t)
{
    char b[160];
    const char* op = kOpNames[static_cast<int>(t.op)];
    // A switch has no register of its own: `reg` and `slot` both hold the slot asked for, so one
    // is printed. In the other two forms `slot` is the one that was connected at the time, and the
    // data byte appears for a write only, as it is -1 elsewhere.
    if (t.op == ztksim::BusOp::Switch)
        std::snprintf(b, sizeof b, "switch 0x%02x to slot %d = %d", t.addr, t.slot, t.result);
    else if (t.op == ztksim::BusOp::WriteByte)
        std::snprintf(b, sizeof b, "%s 0x%02x reg 0x%02x data 0x%02x (slot %d) = %d", op, t.addr, t.reg,
                      t.data, t.slot, t.result);
    else
        std::snprintf(b, sizeof b, "%s 0x%02x reg 0x%02x (slot %d) = %d", op, t.addr, t.reg, t.slot,
                      t.result);
    std::string line = timeText(t.time, true) + "  " + b;
    // `read` is filled for successful reads only, so a failed one ends with its result. The buffer
    // can be used again for the single bytes because `line` already holds a copy of the first
    // part.
    if (!t.read.empty()) {
        line += "  read";
        for (int v : t.read) {
            std::snprintf(b, sizeof b, " %02X", v);
            line += b;
        }
    }
    return line;
}

// Both logs as one JSON document, for scripts.
std::string logJson(const Board& b)
{
    using json = nlohmann::ordered_json;
    // The ordered JSON type keeps the keys in the order they are added, so the entries read the
    // same way from run to run. Optional members are left out when they have no value, not written
    // as null, so a script has to test for the key.
    json calls = json::array();
    for (const ztksim::DriverCall& c : b.calls()) {
        json e = {{"time", c.time}, {"function", c.function}, {"args", c.args}, {"result", c.result}};
        if (c.value) e["value"] = *c.value;
        if (c.text) e["text"] = *c.text;
        if (c.textCut) e["textCut"] = true;
        calls.push_back(e);
    }
    json transfers = json::array();
    for (const ztksim::BusTransfer& t : b.transfers()) {
        json e = {
            {"time", t.time}, {"op", kOpNames[static_cast<int>(t.op)]}, {"addr", t.addr}, {"reg", t.reg}};
        if (t.op == ztksim::BusOp::WriteByte) e["data"] = t.data;
        e["slot"] = t.slot;
        e["result"] = t.result;
        if (!t.read.empty()) e["read"] = t.read;
        transfers.push_back(e);
    }
    // The counts go on past what the log keeps: after 5000 calls without a clear, callCount is
    // 5000 and "calls" holds the last 4096. They are read after the lists, so calls that another
    // process makes in between can raise a count above what the entries show.
    const json j = {{"callCount", b.callCount()},
                    {"calls", calls},
                    {"transferCount", b.transferCount()},
                    {"transfers", transfers}};
    // Sensor texts may hold any bytes; the document stays valid JSON.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int cmdLog(Context& ctx, const Args& a)
{
    expectCount(a, 0, 1, "log [--clear | --json]");
    if (a.size() == 1 && a[0] != "--clear" && a[0] != "--json")
        throw UsageError("log: unknown option \"" + a[0] + "\"");
    Board b(ctx.statePath);
    // Clearing removes the entries but not the counts, so the next listing can say "0 kept" beside
    // a large total.
    if (!a.empty() && a[0] == "--clear") {
        b.clearCalls();
        b.clearTransfers();
        std::printf("logs cleared\n");
        return 0;
    }
    if (!a.empty()) {
        std::fputs(logJson(b).c_str(), stdout);
        return 0;
    }
    // The log is copied once, so the number "kept" in the heading matches the lines printed below
    // it even while other programs go on using the board.
    const std::vector<ztksim::DriverCall> calls = b.calls();
    std::printf("driver calls (%zu kept, %llu in all):\n", calls.size(),
                static_cast<unsigned long long>(b.callCount()));
    for (const ztksim::DriverCall& c : calls) std::printf("  %s\n", callLine(c).c_str());
    const std::vector<ztksim::BusTransfer> transfers = b.transfers();
    std::printf("bus transfers (%zu kept, %llu in all):\n", transfers.size(),
                static_cast<unsigned long long>(b.transferCount()));
    for (const ztksim::BusTransfer& t : transfers) std::printf("  %s\n", transferLine(t).c_str());
    return 0;
}

// --- changing the board -------------------------------------------------------------

bool parseCase(const std::string& v)
{
    // "close" and "closed" mean the same; both are listed when another word is refused. The map
    // type is written out because pick cannot deduce its T from braces.
    return pick(v, "case", std::map<std::string, bool>{{"open", true}, {"close", false}, {"closed", false}});
}

// A board's state that keeps a command from doing what it asks: one line,
// exit status 1, nothing changed.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The driver text of a sensor: a whole number in the sensor's unit, as the
// driver reports it (so "61C" or "61.5" is refused, not stored to be
// misread by whoever reads the sensor).
std::string sensorValue(int id, const std::string& text)
{
    // One leading minus is skipped and the rest must be digits up to the end: "-12" passes, while
    // "+5", "-" and "" are refused. An empty string is no special case, since its text[0] is the
    // terminator. The length limit of 29 counts the minus, and the text is stored as typed,
    // leading zeros included.
    const char* s = text.c_str() + (text[0] == '-' ? 1 : 0);
    if (!*s || std::strspn(s, "0123456789") != std::strlen(s) || text.size() > 29) {
        const SensorKind& k = sensorKind(id);
        throw UsageError("sensor " + std::to_string(id) + " value \"" + text +
                         "\": expected a whole number of " + k.driverUnit + ", such as " + k.example);
    }
    return text;
}

// LED modes: 0 off, 1 green, 2 red/amber.
int parseLed(const std::string& text)
{
    // Several words share a number, "red" and "amber" both being 2. Only these three modes can be
    // set from the command line; raw values such as 0x102 are left to Board::setLed.
    static const std::map<std::string, int> kModes = {{"0", 0},     {"1", 1},   {"2", 2},    {"off", 0},
                                                      {"green", 1}, {"red", 2}, {"amber", 2}};
    auto it = kModes.find(text);
    if (it == kModes.end())
        throw UsageError("LED mode \"" + text + "\": expected 0 (off), 1 (green) or 2 (red/amber)");
    return it->second;
}

// Upper-case digits without a prefix, so 10 gives "A". The result goes into the command that
// setInputs suggests.
std::string hexDigits(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// Input levels for gpi and set gpi.  With loopback on, inputs 1..4 read
// outputs 1..4 whatever is set, so a change there would do nothing.
void setInputs(const std::string& path, const std::string& text)
{
    // The text is parsed before the board is opened, so a bad number neither changes a board nor
    // creates one.
    const uint32_t bits = parseHex(text, "input bits");
    Board b(path);
    constexpr uint32_t kWired = 0x0F;
    // Only a difference in the four wired bits is refused. With the inputs at 5, "7" differs in
    // bit 1 and is turned down, while "15" (hex) leaves the low four bits at 5 and is accepted, as
    // it changes bit 4 only.
    if (b.loopback() && ((b.gpi() ^ bits) & kWired))
        throw Refused("loopback is on: inputs 1..4 read outputs 1..4, so gpi " + text +
                      " would not change them; 'ztksim loopback off' first, or drive the outputs "
                      "(ztksim run -- gpiocheck -gpo -w -data " +
                      hexDigits(bits & kWired) + ")");
    b.setGpi(bits);
}

// One part of the board that "set" changes.  Each entry parses all of its
// arguments (a[1..]) before it opens the board, so a bad value changes
// nothing.
struct SetItem {
    // The word compared with a[0]; cmdSet stops at the first entry that matches, so each word may
    // appear once in the table.
    const char* what;
    const char* usage;
    // These limits are what allows `apply` to index `a` without checking its size. An entry that
    // reads a[3] needs a minArgs of at least 4, or has to test the size itself as the optional
    // last words do.
    size_t minArgs, maxArgs;  // including `what`
    void (*apply)(const std::string& path, const Args& a);
};

// The functions here are lambdas without captures, which is what lets them convert to plain
// function pointers; whatever they need has to come through `path` and `a`.
const SetItem kSetItems[] = {
    {"sensor", "sensor ID VALUE|absent|present", 3, 3,
     [](const std::string& path, const Args& a) {
         // The words absent and present are tested before the value, so they never reach
         // sensorValue, which would refuse them as no number.
         const int id = static_cast<int>(parseNumber(a[1], "sensor ID", 0, 61));
         if (a[2] == "absent" || a[2] == "present")
             Board(path).setSensorPresent(id, a[2] == "present");
         else
             Board(path).setSensor(id, sensorValue(id, a[2]));
     }},
    {"sensor-name", "sensor-name ID NAME", 3, 3,
     [](const std::string& path, const Args& a) {
         const int id = static_cast<int>(parseNumber(a[1], "sensor ID", 0, 61));
         Board(path).setSensorName(id, checkedText(a[2], "sensor name", 29));
     }},
    {"psu", "psu present|absent", 2, 2,
     [](const std::string& path, const Args& a) {
         Board(path).setPsusPresent(
             pick(a[1], "psu", std::map<std::string, bool>{{"present", true}, {"absent", false}}));
     }},
    {"case", "case open|close", 2, 2,
     [](const std::string& path, const Args& a) { Board(path).setCaseOpen(parseCase(a[1])); }},
    {"gpi", "gpi HEX", 2, 2, [](const std::string& path, const Args& a) { setInputs(path, a[1]); }},
    {"loopback", "loopback on|off", 2, 2,
     [](const std::string& path, const Args& a) { Board(path).setLoopback(parseOnOff(a[1], "loopback")); }},
    {"led", "led 0|1|2|off|green|red", 2, 2,
     [](const std::string& path, const Args& a) { Board(path).setLed(parseLed(a[1])); }},
    {"bios-id", "bios-id ID [tagged|fixed-offset|none]", 2, 3,
     [](const std::string& path, const Args& a) {
         // A missing layout means tagged, not "as before": "set bios-id X" on a board with the
         // fixed-offset layout turns it back to tagged. The call also rewrites a UEFI variable the
         // board already has, so "set uefi" belongs after it.
         FirmwareLayout l = a.size() == 3 ? pick(a[2], "layout", kLayouts) : FirmwareLayout::Tagged;
         Board(path).setBiosId(checkedText(a[1], "BIOS ID", kBiosIdMax), l);
     }},
    {"devmem", "devmem allow|deny", 2, 2,
     [](const std::string& path, const Args& a) {
         Board(path).setDevMemAccess(
             pick(a[1], "devmem", std::map<std::string, bool>{{"allow", true}, {"deny", false}}));
     }},
    {"release", "release lsb|centos|none", 2, 2,
     [](const std::string& path, const Args& a) {
         Board(path).setReleaseFile(pick(a[1], "release file", kReleases));
     }},
    {"uefi", "uefi ID|none  (the variable becomes 07 00 00 00 \"*PFID \" ID)", 2, 2,
     [](const std::string& path, const Args& a) {
         // Left empty for "none", which removes the variable. An ID that is literally "none"
         // therefore cannot be given here, and "create --uefi" reads the word the same way.
         std::optional<std::string> raw;
         if (a[1] != "none") raw = ztksim::detail::uefiContent(checkedText(a[1], "UEFI ID", kUefiIdMax));
         Board(path).setUefiVariable(raw);
     }},
    {"register", "register SLOT REG VALUE [invalid]", 4, 5,
     [](const std::string& path, const Args& a) {
         const int slot = static_cast<int>(parseNumber(a[1], "slot", 0, 8));
         const int reg = static_cast<int>(parseNumber(a[2], "register", 0, 255));
         const int v = static_cast<int>(parseNumber(a[3], "register value", 0, 255));
         // Once the fifth word has been checked, the number of arguments alone decides validity:
         // "register 1 0x14 0 invalid" has five, so the value is stored without the valid flag,
         // and with four it is stored as valid.
         if (a.size() == 5 && a[4] != "invalid")
             throw UsageError("register: the last word can only be invalid");
         Board b(path);
         // Asked before the write, so an empty slot is reported as a mistake in the command, with
         // the slot as the user typed it.
         if (!b.hasController(slot)) throw UsageError("slot " + a[1] + " holds no bypass controller");
         b.setRegister(slot, reg, static_cast<uint8_t>(v), a.size() == 4);
     }},
    {"eeprom", "eeprom SLOT OFFSET VALUE | eeprom SLOT protect|silent on|off | eeprom SLOT write-time MS", 4,
     4,
     [](const std::string& path, const Args& a) {
         const int slot = static_cast<int>(parseNumber(a[1], "slot", 0, 8));
         // The third word decides what the fourth means, so the change is first built as a
         // function and run only once the board is open. The lambdas capture by value because
         // `on`, `ms`, `off` and `v` are gone by then.
         std::function<void(Board&)> change;
         if (a[2] == "protect" || a[2] == "silent") {
             const bool on = parseOnOff(a[3], a[2]);
             if (a[2] == "protect")
                 change = [=](Board& b) { b.setEepromWriteProtect(slot, on); };
             else
                 change = [=](Board& b) { b.setEepromSilent(slot, on); };
         } else if (a[2] == "write-time") {
             // Given in milliseconds and stored in microseconds: 5 becomes 5000, and the upper
             // limit of 1000 becomes 1000000, the largest value the setter takes.
             const int ms = static_cast<int>(parseNumber(a[3], "write-cycle time in ms", 0, 1000));
             change = [=](Board& b) { b.setEepromWriteCycle(slot, ms * 1000); };
         } else {
             const int off = static_cast<int>(parseNumber(a[2], "EEPROM offset", 0, 255));
             const int v = static_cast<int>(parseNumber(a[3], "EEPROM byte", 0, 255));
             change = [=](Board& b) { b.setEeprom(slot, off, static_cast<uint8_t>(v)); };
         }
         Board b(path);
         // The setters throw std::invalid_argument for a slot without an EEPROM. It is turned into
         // a UsageError so that it is reported like any other bad argument.
         try {
             change(b);
         } catch (const std::invalid_argument& e) {
             throw UsageError(e.what());
         }
     }},
    {"card", "card SLOT [VARIANT|none]", 2, 3,
     [](const std::string& path, const Args& a) {
         // Slot 0 is accepted as well, so this command can also replace or remove the mainboard's
         // own controller.
         const int slot = static_cast<int>(parseNumber(a[1], "slot", 0, 8));
         // Must come before parseVariant, which does not know "none" and would refuse it.
         if (a.size() == 3 && a[2] == "none") {
             Board(path).removeController(slot);
             return;
         }
         const BypassController c = a.size() == 3 ? parseVariant(a[2]) : BypassController{};
         Board(path).setController(slot, c);
     }},
};

int cmdSet(Context& ctx, const Args& a)
{
    if (a.empty()) throw UsageError("usage: ztksim set WHAT ...; 'ztksim set --help' lists what");
    for (const SetItem& item : kSetItems) {
        if (a[0] != item.what) continue;
        // Checked before `apply` runs, since the entries rely on it when they index their
        // arguments. Only the matching entry's usage is shown, not the whole list.
        if (a.size() < item.minArgs || a.size() > item.maxArgs)
            throw UsageError(std::string("usage: ztksim set ") + item.usage);
        item.apply(ctx.statePath, a);
        return 0;
    }
    throw UsageError("set: nothing called \"" + a[0] + "\"; 'ztksim set --help' lists what can be set");
}

// psu: both supplies as a table; psu N fail|ok [FAULT...]; psu N present|absent.
int cmdPsu(Context& ctx, const Args& a)
{
    const char* usage = "psu [N fail FAULT... | N ok [FAULT...] | N present|absent]";
    if (a.empty()) {
        printPsus(Board(ctx.statePath).toJson());
        return 0;
    }
    if (a.size() < 2) throw UsageError(std::string("usage: ztksim ") + usage);
    const int psu = static_cast<int>(parseNumber(a[0], "power supply", 1, 2));
    const std::string& verb = a[1];
    const std::vector<std::string> known = Board::psuFaultNames();
    std::string list;
    for (const std::string& n : known) list += (list.empty() ? "" : "|") + n;
    // The two words before the faults are known to exist, because fewer than two arguments were
    // refused above; the range may be empty.
    const Args faults(a.begin() + 2, a.end());
    // The names are checked together before the first change, so "psu 1 fail fan bogus" sets no
    // fault at all. A check inside the loops below would leave the fan fault behind.
    for (const std::string& f : faults)
        if (std::find(known.begin(), known.end(), f) == known.end())
            throw UsageError("power-supply fault \"" + f + "\": expected " + list);
    if (verb == "present" || verb == "absent") {
        expectCount(a, 2, 2, usage);
        Board(ctx.statePath).setPsuPresent(psu, verb == "present");
    } else if (verb == "fail") {
        // Without a name there would be nothing to set and the command would succeed without
        // effect, so it is refused. "ok" without names does have a meaning, which is to clear the
        // lot.
        if (faults.empty()) throw UsageError("psu " + a[0] + " fail: name the faults, " + list);
        Board b(ctx.statePath);
        for (const std::string& f : faults) b.setPsuFault(psu, f, true);
    } else if (verb == "ok") {
        Board b(ctx.statePath);
        // Without names the whole status word becomes 0, including bits that have no fault name.
        // With names only their bits are cleared: "psu 1 ok fan" turns 0x2400 (input and fan) into
        // 0x2000.
        if (faults.empty()) b.setPsuStatus(psu, 0);
        for (const std::string& f : faults) b.setPsuFault(psu, f, false);
    } else {
        throw UsageError(std::string("usage: ztksim ") + usage);
    }
    return 0;
}

// ztksim lcm: the front-panel module's screen, its keys, presence and faults.
int cmdLcm(Context& ctx, const Args& a)
{
    const char* usage =
        "lcm [key NAME [--hold MS] | present|absent | fault silent|bad-crc|none | fault slow MS]";
    if (a.empty()) {
        printLcm(Board(ctx.statePath).toJson());
        return 0;
    }
    if (a[0] == "key") {
        // Two words press the key for the default time, four give the time with --hold. Three
        // words, such as a --hold without its number, end in the usage message.
        if (a.size() != 2 && !(a.size() == 4 && a[2] == "--hold"))
            throw UsageError(std::string("usage: ztksim ") + usage);
        const int hold =
            a.size() == 4 ? static_cast<int>(parseNumber(a[3], "hold time in ms", 1, 60000)) : 100;
        try {
            Board(ctx.statePath).pressLcmKey(a[1], hold);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    } else if (a[0] == "present" || a[0] == "absent") {
        expectCount(a, 1, 1, usage);
        Board(ctx.statePath).setLcmPresent(a[0] == "present");
    } else if (a[0] == "fault") {
        // Starts with no fault set and is handed over as a whole, so each command replaces the
        // previous fault: "fault slow 200" after "fault silent" leaves the module slow but
        // answering. "none" passes the empty settings on.
        ztksim::LcmFaults f;
        if (a.size() == 2 && a[1] == "silent")
            f.silent = true;
        else if (a.size() == 2 && a[1] == "bad-crc")
            f.badCrc = true;
        else if (a.size() == 3 && a[1] == "slow")
            f.slowMs = static_cast<int>(parseNumber(a[2], "delay in ms", 1, 10000));
        else if (!(a.size() == 2 && a[1] == "none"))
            throw UsageError(std::string("usage: ztksim ") + usage);
        Board(ctx.statePath).setLcmFaults(f);
    } else {
        throw UsageError(std::string("usage: ztksim ") + usage);
    }
    return 0;
}

int cmdCase(Context& ctx, const Args& a)
{
    expectCount(a, 1, 1, "case open|close");
    Board(ctx.statePath).setCaseOpen(parseCase(a[0]));
    return 0;
}

int cmdPressReset(Context& ctx, const Args& a)
{
    expectCount(a, 0, 1, "press-reset [VALUE]");
    // The range is that of int, because the value is handed on as the int that the driver's read
    // function returns; the cast therefore loses nothing.
    int v = a.empty() ? 1 : static_cast<int>(parseNumber(a[0], "button value", INT_MIN, INT_MAX));
    Board(ctx.statePath).pressResetButton(v);
    return 0;
}

int cmdGpi(Context& ctx, const Args& a)
{
    expectCount(a, 1, 1, "gpi HEX");
    // Shares setInputs with "set gpi", so both commands refuse a change that loopback would hide.
    setInputs(ctx.statePath, a[0]);
    return 0;
}

int cmdLoopback(Context& ctx, const Args& a)
{
    expectCount(a, 1, 1, "loopback on|off");
    bool on = parseOnOff(a[0], "loopback");
    Board(ctx.statePath).setLoopback(on);
    return 0;
}

int cmdAdvance(Context& ctx, const Args& a)
{
    expectCount(a, 1, 1, "advance SECONDS");
    char* end = nullptr;
    errno = 0;
    double s = std::strtod(a[0].c_str(), &end);
    // `*end` refuses trailing text such as "5s", and errno a number out of double's range. The
    // comparison is written as !(s >= 0) because that is also true for NaN, which s < 0 would let
    // through; infinity fails the upper limit. Fractions such as 0.5 are accepted.
    if (a[0].empty() || *end || errno || !(s >= 0) || s > 1e9)
        throw UsageError("seconds \"" + a[0] + "\": expected a number 0 or more");
    Board(ctx.statePath).advanceClock(s);
    return 0;
}

// --- faults -------------------------------------------------------------------------

int cmdFault(Context& ctx, const Args& a)
{
    const char* usage =
        "fault add driver FUNCTION RESULT [TIMES] | fault add transfer SLOT ADDR [--reg R] [--times N] "
        "[--result R] | fault add switch SLOT RESULT | fault clear | fault list";
    if (a.empty()) throw UsageError(std::string("usage: ztksim ") + usage);
    if (a[0] == "list") {
        expectCount(a, 1, 1, "fault list");
        printFaults(Board(ctx.statePath).toJson());
        return 0;
    }
    if (a[0] == "clear") {
        expectCount(a, 1, 1, "fault clear");
        Board(ctx.statePath).clearFaults();
        return 0;
    }
    if (a[0] != "add" || a.size() < 2) throw UsageError(std::string("usage: ztksim ") + usage);
    const std::string& kind = a[1];
    if (kind == "driver") {
        expectCount(a, 4, 5, "fault add driver FUNCTION RESULT [TIMES]");
        int result = static_cast<int>(parseNumber(a[3], "result", INT_MIN, INT_MAX));
        int times = a.size() == 5 ? static_cast<int>(parseNumber(a[4], "times", -1, INT_MAX)) : -1;
        // Zero is what a successful driver call returns, so a fault with result 0 would look like
        // success while the call had no effect. Positive results are allowed here, unlike for
        // transfers and switches.
        if (result == 0) throw UsageError("an injected failure needs a non-zero result");
        // The range given to parseNumber starts at -1 and so lets 0 through; it needs this test of
        // its own, as a fault for no calls would do nothing.
        if (times == 0) throw UsageError("times is -1 (always) or a positive count");
        Board b(ctx.statePath);
        try {
            b.failDriver(a[2], result, times);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
        return 0;
    }
    if (kind == "transfer") {
        if (a.size() < 4)
            throw UsageError("usage: ztksim fault add transfer SLOT ADDR [--reg R] [--times N] [--result R]");
        int slot = static_cast<int>(parseNumber(a[2], "slot", 0, 8));
        int addr = static_cast<int>(parseNumber(a[3], "device address", 0, 255));
        // Without options the fault covers any register, lasts until it is cleared and makes the
        // transfer return -1.
        int reg = -1, times = -1, result = -1;
        // The options come in pairs of name and value, hence the step of 2, and may stand in any
        // order. An option name without a value is caught before a[i + 1] is read.
        for (size_t i = 4; i < a.size(); i += 2) {
            if (i + 1 >= a.size()) throw UsageError(a[i] + " needs a value");
            if (a[i] == "--reg")
                reg = static_cast<int>(parseNumber(a[i + 1], "register", -1, 255));
            else if (a[i] == "--times")
                times = static_cast<int>(parseNumber(a[i + 1], "times", -1, INT_MAX));
            else if (a[i] == "--result")
                result = static_cast<int>(parseNumber(a[i + 1], "result", INT_MIN, -1));
            else
                throw UsageError("fault add transfer: unknown option \"" + a[i] + "\"");
        }
        if (times == 0) throw UsageError("times is -1 (always) or a positive count");
        Board(ctx.statePath).failTransfers(slot, addr, times, result, reg);
        return 0;
    }
    if (kind == "switch") {
        expectCount(a, 4, 4, "fault add switch SLOT RESULT");
        int slot = static_cast<int>(parseNumber(a[2], "slot", 0, 8));
        // The upper limit of -1 keeps 0 and positive numbers out, so an injected result cannot be
        // taken for a success.
        int result = static_cast<int>(parseNumber(a[3], "result", INT_MIN, -1));
        Board(ctx.statePath).failSwitch(slot, result);
        return 0;
    }
    throw UsageError("fault add: expected driver, transfer or switch, not \"" + kind + "\"");
}

// --- scenarios ----------------------------------------------------------------------

int cmdSave(Context& ctx, const Args& a)
{
    expectCount(a, 1, 1, "save FILE");
    // toJson() is finished before writeFile starts, so a board that cannot be opened leaves the
    // existing file as it was.
    writeFile(a[0], Board(ctx.statePath).toJson());
    return 0;
}

int cmdLoad(Context& ctx, const Args& a)
{
    expectCount(a, 1, 1, "load FILE");
    // The file is read before the board is opened: a missing file is reported without creating a
    // board. The content is judged by fromJson, which changes nothing unless the scenario is
    // valid.
    const std::string json = readFile(a[0]);
    Board b(ctx.statePath);
    b.fromJson(json);
    return 0;
}

int cmdCapture(Context&, const Args& a)
{
    expectCount(a, 1, 1, "capture FILE");
    std::vector<std::string> notes;
    std::string json;
    // The hint is added because the capture reads whatever board the driver libraries of this
    // process reach, and that is the simulated one only under "ztksim run". Nothing has been
    // written at this point, so a failed capture leaves FILE as it was.
    try {
        json = ztksim::captureScenario(notes);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) +
                                 " (for the simulated board: ztksim run -- ztksim capture FILE)");
    }
    for (const std::string& n : notes) std::fprintf(stderr, "ztksim: capture: %s\n", n.c_str());
    writeFile(a[0], json);
    return 0;
}

// --- run ----------------------------------------------------------------------------

std::string selfDir()
{
    char buf[PATH_MAX];
    // readlink adds no terminator, so one byte of the buffer is kept back for the one written
    // below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) throw std::runtime_error("cannot find the ztksim executable");
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path().string();
}

bool isFile(const std::string& p)
{
    // stat follows symbolic links, so a link to a regular file counts as one, while a folder or a
    // device does not.
    struct stat sb;
    return stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

void prependPath(const char* name, const std::string& dirs)
{
    // An empty variable is treated like a missing one. Appending it would leave a colon at the
    // end, and an empty entry in these search paths stands for the current folder.
    const char* old = std::getenv(name);
    std::string v = old && *old ? dirs + ":" + old : dirs;
    setenv(name, v.c_str(), 1);
}

int cmdRun(Context& ctx, const Args& a)
{
    // Options are read only up to the program's name; from there on the words belong to the
    // program. The "--" may be left out, and only the first is taken, so a later one reaches the
    // program.
    size_t i = 0;
    std::string state = ctx.statePath;
    if (i < a.size() && a[i] == "--state") {
        if (i + 1 >= a.size()) throw UsageError("--state needs a file name");
        state = a[i + 1];
        i += 2;
    }
    if (i < a.size() && a[i] == "--") ++i;
    if (i >= a.size()) throw UsageError("usage: ztksim run [--state FILE] -- PROGRAM [ARGS...]");

    // The sim libraries sit in <bin>/../<libdir>/ztksim installed and in
    // <bin>/../lib/ztksim in the build tree; the kit's in the folder above.
    const std::string bin = selfDir();
    std::string simLib;
    for (const std::string& libdir : {std::string(ZTKSIM_LIBDIR), std::string("lib")}) {
        std::string d = bin + "/../" + libdir + "/ztksim";
        // The library itself is the sign of the right folder, as a folder of that name without it
        // would be of no use. The installed place is tried first, and the path is resolved so that
        // no ".." ends up in the environment.
        if (isFile(d + "/libztkfw.so")) {
            simLib = std::filesystem::weakly_canonical(d).string();
            break;
        }
    }
    if (simLib.empty())
        throw std::runtime_error("cannot find libztkfw.so in " + bin + "/../" + ZTKSIM_LIBDIR +
                                 "/ztksim or " + bin + "/../lib/ztksim");
    const std::string kitLib = std::filesystem::path(simLib).parent_path().string();
    // A board the program could not use is reported as "show" reports it,
    // before the program starts (a missing one is made here, as any first
    // driver call would).
    Board{state};

    // Made absolute because the program, or one it starts, may change its working folder and would
    // then look for a relative name in the wrong place.
    setenv("ZTKSIM_STATE", std::filesystem::absolute(state).c_str(), 1);
    // Goes in front of what the user has set, so the simulated driver libraries are found before
    // others of the same name. The kit's own folder is searched ahead of the simulator's.
    prependPath("LD_LIBRARY_PATH", kitLib + ":" + simLib);
    // An installed kit's field tools live in sbin, off an ordinary user's
    // PATH; on the simulated board they are found, also by the scripts the
    // program starts.  (In the build tree they sit beside ztksim.)
    const std::string sbin = bin + "/../" + ZTKSIM_SBINDIR;
    // execvp below searches the PATH of this process, so the change also decides where the program
    // itself is found, not only what it starts later.
    if (std::filesystem::is_directory(sbin))
        prependPath("PATH", std::filesystem::weakly_canonical(sbin).string());
    const char* preload = std::getenv("LD_PRELOAD");
    std::string fw = simLib + "/libztkfw.so";
    setenv("LD_PRELOAD", (preload && *preload ? std::string(preload) + ":" + fw : fw).c_str(), 1);
    // A sanitized program would refuse a preload ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A user's own choice for this option is kept. Otherwise it is appended to the options already
    // there: "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
    if (!asan || !std::strstr(asan, "verify_asan_link_order"))
        setenv("ASAN_OPTIONS",
               (asan && *asan ? std::string(asan) + ":verify_asan_link_order=0" : "verify_asan_link_order=0")
                   .c_str(),
               1);

    std::vector<char*> argv;
    // The pointers refer to the strings in `a`, which outlive the call. exec takes char* without
    // const for historical reasons but does not change the text, so the const_cast is harmless;
    // the null pointer at the end is required.
    for (size_t k = i; k < a.size(); ++k) argv.push_back(const_cast<char*>(a[k].c_str()));
    argv.push_back(nullptr);
    const std::string& program = a[i];
    const std::string own = bin + "/" + program;
    const bool bare = program.find('/') == std::string::npos;
    // A bare name is looked for beside ztksim first, so the tools of the same build win over
    // others on PATH. isFile is needed as well because a folder also passes the X_OK test. A name
    // with a slash goes to execvp, which then does no PATH search.
    if (bare && access(own.c_str(), X_OK) == 0 && isFile(own))
        execv(own.c_str(), argv.data());
    else
        execvp(program.c_str(), argv.data());
    // exec returns only when it fails. The error is saved at once, because the calls made for the
    // message may change errno.
    const int e = errno;
    if (bare && e == ENOENT) {
        const char* path = std::getenv("PATH");
        std::fprintf(stderr, "ztksim: cannot run %s: not in %s (ztksim's folder) nor on PATH (%s)\n",
                     program.c_str(), bin.c_str(), path && *path ? path : "empty");
    } else {
        std::fprintf(stderr, "ztksim: cannot run %s (%s): %s\n", program.c_str(),
                     std::filesystem::absolute(program).lexically_normal().c_str(), std::strerror(e));
    }
    // 127 is what shells return for a command that could not be found, so scripts can treat ztksim
    // run the same way.
    return 127;
}

}  // namespace

// --- shared parsing ---------------------------------------------------------------------

long long parseNumber(const std::string& text, const std::string& what, long long lo, long long hi)
{
    // The sign and the 0x prefix are taken off by hand and the digits converted without a sign:
    // "-0x10" gives 16 in base 16 and then -16. Without the prefix the base is 10, so "010" is ten
    // and not octal eight.
    const char* s = text.c_str();
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    char* end = nullptr;
    errno = 0;
    // strtoull itself would skip blanks and accept another sign, so "--5" or "- 5" would pass.
    // Testing the first character prevents that; when it fails, `end` stays null and the next
    // check refuses the text, as it does for an empty one.
    unsigned long long v =
        *s && std::isxdigit(static_cast<unsigned char>(*s)) ? std::strtoull(s, &end, base) : 0;
    // Keeping the magnitude within LLONG_MAX means that neither the cast nor the negation below
    // can overflow. The price is that the smallest long long cannot be entered.
    if (!end || *end || errno == ERANGE || v > static_cast<unsigned long long>(LLONG_MAX))
        throw UsageError(what + " \"" + text + "\": expected a number");
    long long n = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    if (n < lo || n > hi)
        throw UsageError(what + " \"" + text + "\": expected " + std::to_string(lo) + ".." +
                         std::to_string(hi));
    return n;
}

uint32_t parseHex(const std::string& text, const std::string& what)
{
    // The prefix is cut only when something follows it, so "0x" alone stays whole and is refused
    // for its x. Digits are hex even without the prefix: "10" means 16.
    std::string t =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text.substr(2) : text;
    // Eight hex digits are exactly 32 bits, so the conversion below cannot overflow. Signs and
    // blanks, which strtoul would accept, are refused by the character test.
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError(what + " \"" + text + "\": expected a hex number");
    return static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
}

bool parseOnOff(const std::string& text, const std::string& what)
{
    if (text == "on") return true;
    if (text == "off") return false;
    throw UsageError(what + " \"" + text + "\": expected on or off");
}

const std::vector<Command>& commands()
{
    // Built at the first call and kept, so references into the list stay valid. "reset" runs the
    // same function as "create", which is why its errors name create. The usage texts here are
    // repeated in the handlers' own messages, so a change to a command's arguments has to be made
    // in both.
    static const std::vector<Command> list = {
        {"create",
         "create [--bios-id ID] [--layout tagged|fixed-offset|none] [--cards 1,3|none] "
         "[--card-variant no-disconnect,X.Y] [--no-psu] [--loopback on|off] [--release lsb|centos|none] "
         "[--no-devmem] [--no-mainboard-bypass] [--uefi ID|none]",
         "Make a fresh board (replacing any state file, a corrupt one too).", cmdCreate},
        {"reset", "reset [create's options]", "Same as create: back to the default board.", cmdCreate},
        {"show", "show [--json]", "Show the whole board as a table, or as a JSON scenario.", cmdShow},
        {"set",
         "set sensor ID VALUE|absent|present | sensor-name ID NAME | psu present|absent | case open|close | "
         "gpi HEX | loopback on|off | led 0|1|2|off|green|red | bios-id ID [LAYOUT] | devmem allow|deny | "
         "release lsb|centos|none | uefi ID|none | register SLOT REG VALUE [invalid] | "
         "eeprom SLOT OFFSET VALUE | eeprom SLOT protect|silent on|off | eeprom SLOT write-time MS | "
         "card SLOT [VARIANT|none]",
         "Change one part of the board.", cmdSet},
        {"psu", "psu [N fail FAULT... | N ok [FAULT...] | N present|absent]",
         "Show the power supplies, or set supply N's faults (input, temperature, output-voltage, "
         "output-current, fan) or presence.",
         cmdPsu},
        {"case", "case open|close", "Open or close the case (the latch sets while it is open).", cmdCase},
        {"lcm", "lcm [key NAME [--hold MS] | present|absent | fault silent|bad-crc|none | fault slow MS]",
         "Show the LCD module's screen, press one of its keys (up, down, left, right, enter, exit; held "
         "100 ms unless told), fit or remove it, or make it answer nothing, damaged or late.",
         cmdLcm},
        {"press-reset", "press-reset [VALUE]",
         "Press the software-reset button (the next read sees VALUE, 1).", cmdPressReset},
        {"gpi", "gpi HEX",
         "Set the input levels (bit n-1 = input n); refused while loopback decides inputs 1..4.", cmdGpi},
        {"loopback", "loopback on|off", "Wire output n to input n, or not.", cmdLoopback},
        {"advance", "advance SECONDS", "Move the board's clock forward (watchdog and bypass timers).",
         cmdAdvance},
        {"watchdog", "watchdog", "Show the watchdog and the board resets it caused.", cmdWatchdog},
        {"fault",
         "fault add driver FUNCTION RESULT [TIMES] | fault add transfer SLOT ADDR [--reg R] [--times N] "
         "[--result R] | fault add switch SLOT RESULT | fault clear | fault list",
         "Inject, list or clear faults.", cmdFault},
        {"log", "log [--clear | --json]",
         "Show the logs of driver calls and bus transfers (time, arguments, result, what was read), as text "
         "or "
         "JSON, or clear them.",
         cmdLog},
        {"save", "save FILE", "Write the whole board to FILE as a JSON scenario.", cmdSave},
        {"load", "load FILE", "Make the board what the scenario FILE describes.", cmdLoad},
        {"capture", "capture FILE",
         "Read the board the driver libraries reach (read-only) into the scenario FILE.", cmdCapture},
        {"run", "run [--state FILE] -- PROGRAM [ARGS...]",
         "Run a program of the kit (or any program) on the simulated board.", cmdRun},
    };
    return list;
}

}  // namespace ztksimtool

// config.cpp - the configuration file through toml++: every key checked
// against the tables' key lists and every value against the controller's
// ranges, each fault with its place in the file.
#include "config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "boardtables.hpp"

namespace ztkguard {

ConfigError::ConfigError(std::string file_, unsigned line_, unsigned column_, std::string fault_)
    : std::runtime_error(file_ + (line_ ? ":" + std::to_string(line_) + ":" + std::to_string(column_) : "") +
                         ": " + fault_),
      file(std::move(file_)),
      line(line_),
      column(column_),
      fault(std::move(fault_))
{
}

// These are the same spellings readBypass accepts for on-stop, and planText prints them back, so a
// new value has to be added in all three places. The final return serves a value outside the
// enumerators.
const char* onStopName(OnStop s)
{
    switch (s) {
        case OnStop::Bypass:
            return "bypass";
        case OnStop::Normal:
            return "normal";
        case OnStop::Disconnect:
            return "disconnect";
        case OnStop::Keep:
            return "keep";
    }
    return "?";
}

// Each name is also the key that selects the kind in a [[check]] table. readCheck puts the file
// and pidfile names into its fault messages and planText prints whichever applies, so they must
// stay equal to the keys.
const char* checkKindName(CheckKind k)
{
    switch (k) {
        case CheckKind::File:
            return "file";
        case CheckKind::Pidfile:
            return "pidfile";
        case CheckKind::Command:
            return "command";
        case CheckKind::Load:
            return "load";
        case CheckKind::Memory:
            return "memory";
    }
    return "?";
}

namespace {

// The controller's limits: timers 1 and 2 count whole seconds in one byte.
// Timer 3 has no start or reload register a program can reach, so it
// cannot be supervised.
constexpr unsigned kTimerMaxSeconds = 255;
// The largest number a pairs or ports list may hold. Reader::mask counts from 1, so with 2 here
// the possible masks are 1, 2 and 3.
constexpr unsigned kPairs = 2, kPorts = 2;
constexpr unsigned kWatchdogMaxCount = 65535;
// Seconds. This is the lower bound for tick and check intervals, time-outs and max-age. With the
// shortest time-out of 1 s, checkInterval leaves a tick interval from 0.05 up to just under 0.5.
constexpr double kShortestInterval = 0.05;
// One day in seconds; also the upper bound for hold.
constexpr double kLongestInterval = 86400;

// Turns TOML nodes into plain values. Each accessor checks type and range first and throws through
// fail() with the node's own position, so the read functions below can use what they get back
// without testing it again. The only state is the file name for those messages.
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // Being noreturn lets callers write the check on one line and dereference on the next, as
    // table() does, with no else branch.
    [[noreturn]] void fail(const toml::source_region& at, const std::string& fault) const
    {
        throw ConfigError(file_, at.begin.line, at.begin.column, fault);
    }

    // Every key of `t` must be one of `allowed`.
    void onlyKeys(const toml::table& t, std::initializer_list<const char*> allowed,
                  const std::string& where) const
    {
        // Looks at this one level only. The tables inside it are checked when their own read
        // function passes its own key list.
        for (const auto& [key, node] : t) {
            bool known = false;
            for (const char* a : allowed) known = known || key.str() == a;
            if (!known) fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in " + where);
        }
    }

    // The reference points into the parsed tree, so it is good only while the root table in
    // loadConfig lives.
    const toml::table& table(const toml::node& n, const std::string& what) const
    {
        if (!n.is_table()) fail(n.source(), what + " must be a table");
        return *n.as_table();
    }

    double number(const toml::node& n, const std::string& key, double lo, double hi) const
    {
        // An integer is accepted as well as a float, so "interval = 1" and "interval = 1.0" mean
        // the same. TOML can also write nan, which compares false against both bounds and would
        // pass them; isfinite is what stops it. Both bounds are inclusive.
        std::optional<double> v;
        if (n.is_integer()) v = static_cast<double>(n.as_integer()->get());
        if (n.is_floating_point()) v = n.as_floating_point()->get();
        if (!v || !std::isfinite(*v) || *v < lo || *v > hi) {
            std::ostringstream range;
            range << key << " must be a number from " << lo << " to " << hi;
            fail(n.source(), range.str());
        }
        return *v;
    }

    unsigned whole(const toml::node& n, const std::string& key, unsigned lo, unsigned hi) const
    {
        // get() yields a signed 64-bit value, so the bounds are widened to it: -1 compares as
        // below lo, and a huge number is refused before the cast below could cut it down. A float
        // such as 2.0 is refused too.
        if (!n.is_integer() || n.as_integer()->get() < lo || n.as_integer()->get() > hi)
            fail(n.source(),
                 key + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return static_cast<unsigned>(n.as_integer()->get());
    }

    bool boolean(const toml::node& n, const std::string& key) const
    {
        if (!n.is_boolean()) fail(n.source(), key + " must be true or false");
        return n.as_boolean()->get();
    }

    // Refusing the empty string is a guarantee callers rely on: readCheck looks at the first
    // character of paths and commands without a length test.
    std::string text(const toml::node& n, const std::string& key) const
    {
        if (!n.is_string() || n.as_string()->get().empty())
            fail(n.source(), key + " must be a non-empty string");
        return n.as_string()->get();
    }

    std::string name(const toml::node& n, const std::string& key) const
    {
        const std::string s = text(n, key);
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
                fail(n.source(), key + " may hold letters, digits, '-', '_' and '.' only");
        return s;
    }

    // The result has at least one entry and no entry is empty, so callers may read out[0][0]
    // directly.
    std::vector<std::string> texts(const toml::node& n, const std::string& key) const
    {
        if (!n.is_array() || n.as_array()->empty())
            fail(n.source(), key + " must be a non-empty list of strings");
        std::vector<std::string> out;
        for (const toml::node& e : *n.as_array()) out.push_back(text(e, key + " entry"));
        return out;
    }

    // A list of distinct numbers 1..max as a mask, bit n-1 = n.
    unsigned mask(const toml::node& n, const std::string& key, unsigned max) const
    {
        if (!n.is_array() || n.as_array()->empty()) fail(n.source(), key + " must be a non-empty list");
        unsigned m = 0;
        for (const toml::node& e : *n.as_array()) {
            // whole() keeps v within 1..max before it is used as a shift count, so v - 1 cannot
            // wrap around. For [1, 2] the mask grows from 0 to 1 to 3; for [2, 2] the second entry
            // finds bit 1 already set and is reported at its own position.
            const unsigned v = whole(e, key + " entry", 1, max);
            if (m & (1u << (v - 1))) fail(e.source(), key + " names " + std::to_string(v) + " twice");
            m |= 1u << (v - 1);
        }
        return m;
    }

    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

// A program runs what this file names, as root: only root (or the user
// running the daemon, for a test) may be able to change it.
std::string readPrivateFile(const std::string& path)
{
    // The file is opened first and then examined through the descriptor, so the owner and mode
    // checked below belong to the very file that is read, even if the path is renamed meanwhile.
    // O_CLOEXEC keeps the descriptor out of any program executed by this process.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw ConfigError(path, 0, 0, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Past the open, every failure leaves through this lambda, which closes the descriptor before
    // throwing. Callers that report errno build their text as the argument, so close() cannot
    // overwrite it first.
    auto fault = [&](const std::string& f) {
        close(fd);
        throw ConfigError(path, 0, 0, f);
    };
    auto trusted = [](const struct stat& s) { return s.st_uid == 0 || s.st_uid == geteuid(); };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fault("not a regular file");
    if (!trusted(st)) fault("refused: owned by uid " + std::to_string(st.st_uid) + ", not by root");
    // Mode 0644 passes, since it has neither write bit; 0664 and 0646 are refused.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) fault("refused: group or others may write it");
    // "guard.toml" gives ".", "/guard.toml" gives "/", and "/etc/x/guard.toml" gives "/etc/x". The
    // folder matters because whoever may write it can replace the file without being able to write
    // the file itself.
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0) fault("cannot read its folder " + folder);
    if (!trusted(dir)) fault("refused: its folder " + folder + " is not owned by root");
    if (dir.st_mode & (S_IWGRP | S_IWOTH)) fault("refused: group or others may write its folder " + folder);
    std::string content;
    char buf[4096];
    // Reading ends at a return of 0. A read interrupted by a signal is simply repeated. The size
    // is tested after each append, so exactly 1 MiB is accepted and memory use goes at most one
    // buffer beyond it.
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            fault(std::string("cannot read: ") + std::strerror(errno));
        }
        content.append(buf, static_cast<size_t>(got));
        if (content.size() > (1u << 20)) fault("larger than 1 MiB");
    }
    close(fd);
    return content;
}

// The tick interval must leave room for a late tick: under half the
// time-out it restarts.
void checkInterval(const Reader& r, const toml::node& n, double interval, double timeout)
{
    // The comparison is strict: for a time-out of 10 s, an interval of 5 is refused and 4.9
    // passes. At 4.9, a tick that is missed altogether is followed by one at 9.8 s, still inside
    // the time-out.
    if (!(interval < timeout / 2)) {
        std::ostringstream s;
        s << "interval " << interval << " s is not under half the time-out of " << timeout << " s";
        r.fail(n.source(), s.str());
    }
}

WatchdogTarget readWatchdog(const Reader& r, const toml::table& t)
{
    r.onlyKeys(t, {"timeout", "interval", "hold", "keep-watchdog"}, "[watchdog]");
    WatchdogTarget w;
    // get() returns null for an absent key, so both keys must be known to exist before they are
    // dereferenced below.
    if (!t.contains("timeout") || !t.contains("interval"))
        r.fail(t.source(), "[watchdog] needs timeout and interval");
    w.timeout = r.whole(*t.get("timeout"), "timeout", 1, kWatchdogMaxCount);
    w.interval = r.number(*t.get("interval"), "interval", kShortestInterval, kLongestInterval);
    checkInterval(r, *t.get("interval"), w.interval, w.timeout);
    // The optional keys are assigned only when present; otherwise the defaults of WatchdogTarget
    // stand, no hold and stopped at a clean stop. A hold of 0 is allowed, unlike an interval of 0.
    if (auto n = t.get("hold")) w.hold = r.number(*n, "hold", 0, kLongestInterval);
    if (auto n = t.get("keep-watchdog")) w.keep = r.boolean(*n, "keep-watchdog");
    return w;
}

BypassTarget readBypass(const Reader& r, const toml::table& t)
{
    r.onlyKeys(t,
               {"name", "slot", "timer", "seconds", "effect", "pairs", "ports", "interval", "hold", "on-stop",
                "on-fail"},
               "[[bypass]]");
    // These keys are dereferenced below without a test. pairs and ports are missing here because
    // which of them is needed depends on effect, and that is settled further down.
    for (const char* k : {"name", "timer", "seconds", "effect", "interval"})
        if (!t.contains(k)) r.fail(t.source(), std::string("[[bypass]] needs ") + k);
    BypassTarget b;
    b.name = r.name(*t.get("name"), "name");
    // Checks refer to targets by name alone, so a bypass target with this name could not be told
    // apart from the [watchdog] table. It is refused even when the file has no [watchdog].
    if (b.name == kWatchdogName) r.fail(t.get("name")->source(), "the name \"watchdog\" is the watchdog's");
    if (auto n = t.get("slot")) b.slot = r.whole(*n, "slot", 0, ztktools::kLastSlot);
    const toml::node& timer = *t.get("timer");
    // The range admits 3 so that timer 3 gets its own explanation on the next lines rather than a
    // plain range message.
    b.timer = r.whole(timer, "timer", 1, 3);
    if (b.timer == 3)
        r.fail(timer.source(), "timer 3 cannot be started or reloaded by a program; use timer 1 or 2");
    b.seconds = r.whole(*t.get("seconds"), "seconds", 1, kTimerMaxSeconds);
    const std::string effect = r.text(*t.get("effect"), "effect");
    if (effect != "bypass" && effect != "disconnect")
        r.fail(t.get("effect")->source(), "effect must be \"bypass\" or \"disconnect\"");
    b.disconnect = effect == "disconnect";
    // The effect decides which list fills the single mask field: "bypass" takes pairs,
    // "disconnect" takes ports. b.disconnect then tells later readers how to interpret the mask.
    const char* maskKey = b.disconnect ? "ports" : "pairs";
    const char* otherKey = b.disconnect ? "pairs" : "ports";
    // Tested before the missing-key check, so a table that has only the wrong list is told which
    // key to use, not merely that one is absent.
    if (auto n = t.get(otherKey))
        r.fail(n->source(),
               std::string(otherKey) + " does not go with effect \"" + effect + "\"; use " + maskKey);
    if (!t.contains(maskKey)) r.fail(t.source(), std::string("effect \"") + effect + "\" needs " + maskKey);
    b.mask = r.mask(*t.get(maskKey), maskKey, b.disconnect ? kPorts : kPairs);
    b.interval = r.number(*t.get("interval"), "interval", kShortestInterval, kLongestInterval);
    checkInterval(r, *t.get("interval"), b.interval, b.seconds);
    if (auto n = t.get("hold")) b.hold = r.number(*n, "hold", 0, kLongestInterval);
    // The default follows the effect, since the struct's own default, Bypass, does not suit a
    // target that holds ports. An on-stop key replaces it below; "normal" and "keep" go with
    // either effect.
    b.onStop = b.disconnect ? OnStop::Disconnect : OnStop::Bypass;
    if (auto n = t.get("on-stop")) {
        const std::string s = r.text(*n, "on-stop");
        if (s == "bypass")
            b.onStop = OnStop::Bypass;
        else if (s == "normal")
            b.onStop = OnStop::Normal;
        else if (s == "disconnect")
            b.onStop = OnStop::Disconnect;
        else if (s == "keep")
            b.onStop = OnStop::Keep;
        else
            r.fail(n->source(), "on-stop must be \"bypass\", \"normal\", \"disconnect\" or \"keep\"");
        // The stop action acts on the target's own pairs or ports.
        if ((b.onStop == OnStop::Bypass && b.disconnect) || (b.onStop == OnStop::Disconnect && !b.disconnect))
            r.fail(n->source(), "on-stop \"" + s + "\" does not go with effect \"" + effect + "\"");
    }
    // Without on-fail, failNow stays false, which is the same as writing "timer".
    if (auto n = t.get("on-fail")) {
        const std::string s = r.text(*n, "on-fail");
        if (s != "now" && s != "timer") r.fail(n->source(), "on-fail must be \"now\" or \"timer\"");
        b.failNow = s == "now";
    }
    return b;
}

// The key that selects the kind also carries its value: a path, an argument list or a limit. The
// function finds that key first, reads its value by kind, then reads the settings all kinds share.
// Names in guards are only collected here; loadConfig resolves them once all targets are known.
Check readCheck(const Reader& r, const toml::table& t)
{
    r.onlyKeys(t,
               {"name", "file", "max-age", "pidfile", "command", "load", "memory", "interval", "timeout",
                "failures", "guards", "repair", "repair-timeout"},
               "[[check]]");
    if (!t.contains("name")) r.fail(t.source(), "[[check]] needs name");
    Check c;
    c.name = r.name(*t.get("name"), "name");
    int kinds = 0;
    const toml::node* kindNode = nullptr;
    // Keys are tried in this order, not in file order. The first one found sets the kind, and a
    // second finds kinds already at 1 and is reported at its own position: a check with both file
    // and load is faulted at load.
    for (auto [key, kind] : {std::pair{"file", CheckKind::File}, std::pair{"pidfile", CheckKind::Pidfile},
                             std::pair{"command", CheckKind::Command}, std::pair{"load", CheckKind::Load},
                             std::pair{"memory", CheckKind::Memory}}) {
        if (const toml::node* n = t.get(key)) {
            if (kinds++) r.fail(n->source(), "a check has one kind: file, pidfile, command, load or memory");
            c.kind = kind;
            kindNode = n;
        }
    }
    if (!kindNode) r.fail(t.source(), "[[check]] needs one of file, pidfile, command, load or memory");
    switch (c.kind) {
        case CheckKind::File:
        case CheckKind::Pidfile:
            c.path = r.text(*kindNode, checkKindName(c.kind));
            if (c.path[0] != '/')
                r.fail(kindNode->source(), std::string(checkKindName(c.kind)) + " must be an absolute path");
            break;
        case CheckKind::Command:
            c.argv = r.texts(*kindNode, "command");
            if (c.argv[0][0] != '/')
                r.fail(kindNode->source(), "command must start with an absolute path (no shell, no search)");
            break;
        case CheckKind::Load:
            c.limit = r.number(*kindNode, "load", 0, 1e6);
            break;
        case CheckKind::Memory:
            c.limit = r.number(*kindNode, "memory", 0, 1e9);
            break;
    }
    // Looked up ahead of the test because both outcomes need it: a file check must have max-age,
    // and any other kind must not, so a misplaced one is reported instead of being ignored.
    const toml::node* maxAge = t.get("max-age");
    if (c.kind == CheckKind::File) {
        if (!maxAge) r.fail(t.source(), "a file check needs max-age");
        c.maxAge = r.number(*maxAge, "max-age", kShortestInterval, kLongestInterval);
    } else if (maxAge) {
        r.fail(maxAge->source(), "max-age goes with a file check only");
    }
    if (auto n = t.get("interval"))
        c.interval = r.number(*n, "interval", kShortestInterval, kLongestInterval);
    // Must follow the reading of interval, whose final value is the default. With interval 5 and
    // no timeout the result is 5; with neither key it is 1, from the struct. A Check returned from
    // here therefore never has a time-out of 0.
    c.timeout = c.interval;
    if (auto n = t.get("timeout")) c.timeout = r.number(*n, "timeout", kShortestInterval, kLongestInterval);
    if (auto n = t.get("failures")) c.failures = r.whole(*n, "failures", 1, 1000);
    if (!t.contains("guards")) r.fail(t.source(), "[[check]] needs guards");
    c.guards = r.texts(*t.get("guards"), "guards");
    // An absent repair leaves the list empty, which is how planText recognises that there is none.
    if (auto n = t.get("repair")) {
        c.repair = r.texts(*n, "repair");
        if (c.repair[0][0] != '/')
            r.fail(n->source(), "repair must start with an absolute path (no shell, no search)");
    }
    if (auto n = t.get("repair-timeout"))
        c.repairTimeout = r.number(*n, "repair-timeout", kShortestInterval, 3600);
    return c;
}

// Each array of tables: its entries in order, each a table.
template <typename F>
void eachEntry(const Reader& r, const toml::table& root, const char* key, F read)
{
    // An absent key means no entries and is not a fault here; loadConfig decides afterwards
    // whether that leaves anything to supervise. A table written with single brackets, [bypass],
    // is refused.
    const toml::node* n = root.get(key);
    if (!n) return;
    if (!n->is_array_of_tables()) r.fail(n->source(), std::string(key) + " must be written [[" + key + "]]");
    for (const toml::node& e : *n->as_array()) read(r.table(e, key));
}

}  // namespace

// Works in a fixed order: file, syntax, top-level keys, targets, then checks. The first fault
// throws, so a caller gets either a complete Config or one ConfigError. Targets come before checks
// so that guards can be resolved wherever the tables stand in the file.
Config loadConfig(const std::string& path)
{
    const std::string content = readPrivateFile(path);
    toml::table root;
    try {
        root = toml::parse(content, path);
    } catch (const toml::parse_error& e) {
        // The parser's exception is translated so that syntax faults, duplicate keys among them,
        // reach the caller as the same type as every other fault.
        throw ConfigError(path, e.source().begin.line, e.source().begin.column, std::string(e.description()));
    }
    Reader r(path);
    r.onlyKeys(root, {"realtime", "watchdog", "bypass", "check"}, "the file");
    Config c;
    c.file = path;
    if (auto n = root.get("realtime")) c.realtime = r.boolean(*n, "realtime");
    if (auto n = root.get("watchdog")) c.watchdog = readWatchdog(r, r.table(*n, "[watchdog]"));

    // All target names, the watchdog's included. Since the watchdog's name enters only when its
    // table exists, a check that guards "watchdog" without a [watchdog] table fails to resolve
    // below.
    std::set<std::string> targets;
    if (c.watchdog) targets.insert(kWatchdogName);
    // Two targets on one timer would each take the other's ticks for health.
    std::set<std::pair<unsigned, unsigned>> timers;
    eachEntry(r, root, "bypass", [&](const toml::table& t) {
        BypassTarget b = readBypass(r, t);
        // insert() reports false in second when the name was already there, so one call both tests
        // and records it.
        if (!targets.insert(b.name).second)
            r.fail(t.get("name")->source(), "a second target named \"" + b.name + "\"");
        // The key is the pair of slot and timer: timer 1 of slot 0 and timer 1 of slot 1 can
        // coexist, but a second target on slot 0 timer 1 is refused.
        if (!timers.insert({b.slot, b.timer}).second)
            r.fail(t.get("timer")->source(), "slot " + std::to_string(b.slot) + " timer " +
                                                 std::to_string(b.timer) + " is another target's already");
        // The move comes last because the messages above still need b.name.
        c.bypass.push_back(std::move(b));
    });
    // Placed before the checks are read, so a file holding only checks gets this message and not a
    // complaint about the first name in guards.
    if (targets.empty()) r.fail(root.source(), "nothing to supervise: no [watchdog] and no [[bypass]]");

    // Kept apart from targets, so a check may carry the same name as a target.
    std::set<std::string> checks;
    eachEntry(r, root, "check", [&](const toml::table& t) {
        Check k = readCheck(r, t);
        if (!checks.insert(k.name).second)
            r.fail(t.get("name")->source(), "a second check named \"" + k.name + "\"");
        // k.guards holds bare strings without positions. texts() adds one string per array entry
        // in order, so index i here names the same entry and gives the place to report.
        const toml::array& guards = *t.get("guards")->as_array();
        for (size_t i = 0; i < k.guards.size(); ++i) {
            if (!targets.count(k.guards[i]))
                r.fail(guards[i].source(), "guards names no target \"" + k.guards[i] + "\"");
            // Compares with the earlier entries only, so the repeat is what gets reported: in
            // ["a", "b", "a"] the fault is at the third entry.
            for (size_t j = 0; j < i; ++j)
                if (k.guards[j] == k.guards[i])
                    r.fail(guards[i].source(), "guards names \"" + k.guards[i] + "\" twice");
        }
        c.checks.push_back(std::move(k));
    });
    return c;
}

std::string planText(const Config& c)
{
    std::ostringstream s;
    // A target does not record its checks, so the relation is turned round by searching every
    // check's guards. loadConfig refuses repeats within one guards list, so each check is listed
    // once per target. A target with no check gets the fallback text.
    auto guardsOf = [&](const std::string& target) {
        std::string names;
        for (const Check& k : c.checks)
            for (const std::string& g : k.guards)
                if (g == target) names += (names.empty() ? "" : ", ") + k.name;
        return names.empty() ? std::string("nothing (ticked while the daemon runs)") : names;
    };
    // The reverse of Reader::mask: bit b prints as b + 1, so 3 becomes "1,2" and 2 becomes "2".
    auto maskText = [](unsigned mask) {
        std::string t;
        for (unsigned b = 0; b < 8; ++b)
            if (mask & (1u << b)) t += (t.empty() ? "" : ",") + std::to_string(b + 1);
        return t;
    };
    s << c.file << ": configuration valid" << (c.realtime ? "; realtime ticks" : "") << "\n";
    if (c.watchdog) {
        const WatchdogTarget& w = *c.watchdog;
        s << "target watchdog: time-out " << w.timeout << " s, tick every " << w.interval << " s, hold "
          << w.hold << " s, " << (w.keep ? "left running" : "stopped") << " at stop; guarded by "
          << guardsOf(kWatchdogName) << "\n";
    }
    for (const BypassTarget& b : c.bypass) {
        s << "target " << b.name << ": slot " << b.slot << " timer " << b.timer << ", " << b.seconds << " s, "
          << (b.disconnect ? "disconnect ports " : "bypass pairs ") << maskText(b.mask)
          << (b.failNow ? " at once" : "") << " when unhealthy, tick every " << b.interval << " s, hold "
          << b.hold << " s, on stop " << onStopName(b.onStop) << "; guarded by " << guardsOf(b.name) << "\n";
    }
    for (const Check& k : c.checks) {
        s << "check " << k.name << ": " << checkKindName(k.kind) << " ";
        // limit is shared by two kinds with opposite senses: for load it is the most allowed, for
        // memory the least required. The wording of each case is what tells them apart.
        switch (k.kind) {
            case CheckKind::File:
                s << k.path << " changed within " << k.maxAge << " s";
                break;
            case CheckKind::Pidfile:
                s << k.path << " names a live process";
                break;
            case CheckKind::Command:
                for (size_t i = 0; i < k.argv.size(); ++i) s << (i ? " " : "") << k.argv[i];
                s << " exits 0";
                break;
            case CheckKind::Load:
                s << "1-minute load at most " << k.limit;
                break;
            case CheckKind::Memory:
                s << "at least " << k.limit << " MiB available";
                break;
        }
        s << ", every " << k.interval << " s, time-out " << k.timeout << " s, unhealthy after " << k.failures
          << " failure" << (k.failures == 1 ? "" : "s");
        // Only the program is printed; its arguments are left out, unlike those of a command
        // check.
        if (!k.repair.empty()) s << ", repair " << k.repair[0];
        s << "\n";
    }
    return s.str();
}

}  // namespace ztkguard

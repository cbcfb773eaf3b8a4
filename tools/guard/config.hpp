// config.hpp - what ztk-guardd supervises, as read from its TOML file: the
// targets it ticks (the board's watchdog and bypass-controller timers) and
// the checks whose health decides whether they are ticked.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ztkguard {

// A fault of the file: where it is and what is wrong.  line and column are
// 1-based; 0 when the fault is of the file as a whole (owner, mode).
struct ConfigError : std::runtime_error {
    std::string file;
    unsigned line = 0, column = 0;
    std::string fault;
    ConfigError(std::string file_, unsigned line_, unsigned column_, std::string fault_);
};

// What a bypass target leaves behind on a clean stop.
enum class OnStop { Bypass, Normal, Disconnect, Keep };
const char* onStopName(OnStop s);

// The name that names the watchdog target in a check's `guards`.
inline constexpr const char* kWatchdogName = "watchdog";

struct WatchdogTarget {
    unsigned timeout = 0;  // seconds
    double interval = 0;   // tick interval, seconds
    double hold = 0;       // seconds of health before ticking again
    bool keep = false;     // leave it running at a clean stop
};

struct BypassTarget {
    std::string name;
    unsigned slot = 0;
    unsigned timer = 1;
    unsigned seconds = 0;
    bool disconnect = false;  // effect "disconnect": mask is a port mask
    unsigned mask = 0;        // pair mask (bit 0 = pair 1) or port mask
    double interval = 0;
    double hold = 10;
    OnStop onStop = OnStop::Bypass;
    bool failNow = false;  // on-fail = "now": engage at once instead of at the timer's end
};

enum class CheckKind { File, Pidfile, Command, Load, Memory };
const char* checkKindName(CheckKind k);

struct Check {
    std::string name;
    CheckKind kind = CheckKind::File;
    std::string path;               // file, pidfile
    double maxAge = 0;              // file: seconds
    std::vector<std::string> argv;  // command
    double limit = 0;               // load: largest 1-minute load; memory: least MiB available
    double interval = 1;
    double timeout = 0;     // seconds a run may take (command; 0: the interval)
    unsigned failures = 1;  // failed runs in a row before it counts as unhealthy
    std::vector<std::string> guards;
    std::vector<std::string> repair;  // argv run once when a guarded target turns unhealthy
    double repairTimeout = 30;
};

struct Config {
    std::string file;
    bool realtime = false;
    std::optional<WatchdogTarget> watchdog;
    std::vector<BypassTarget> bypass;
    std::vector<Check> checks;
};

// Reads and checks the file.  Throws ConfigError for every fault: the file
// not owned by root (or by the user running the daemon) or writable by
// group or others, or its folder so; TOML syntax; unknown or duplicate keys;
// values outside the controller's ranges; names that do not resolve.
Config loadConfig(const std::string& path);

// The plan in lines people read: targets, their timers and what guards them.
std::string planText(const Config& c);

}  // namespace ztkguard

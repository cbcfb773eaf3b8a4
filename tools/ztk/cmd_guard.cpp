// cmd_guard.cpp - ztk guard status: what ztk-guardd supervises and how it
// stands, from the status file the daemon writes (no call to the board).
#include <time.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "guard_status.hpp"
#include "ztk.hpp"

namespace ztk {

namespace {

// Prints the supervisor's state as text or JSON from a status file and reports through the exit
// code whether the daemon is alive. The file is read once into a GuardStatus, and both forms are
// built from that snapshot together with one liveness test. Times in it are seconds since the Unix
// epoch; they are shown as local time or as an age, and zero or less stands for something that has
// not happened.
std::string localTime(double unix)
{
    if (unix <= 0) return "never";
    const time_t t = static_cast<time_t>(unix);
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// With now 100.0 and unix 97.5 the text is "2.5 s ago". A time ahead of now, as after the clock
// was set back, is shown as 0.0 rather than as a negative age.
std::string ago(double unix, double now)
{
    if (unix <= 0) return "never";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f s ago", std::max(0.0, now - unix));
    return text;
}

int runGuardStatus(const std::string& file, bool asJson)
{
    std::string error;
    const std::optional<ztkguard::GuardStatus> s = ztkguard::readStatusFile(file, error);
    if (!s) {
        std::fprintf(stderr, "ztk: guard status: %s\n", error.c_str());
        return kExitFailure;
    }
    // Tested apart from reading the file, because the file can outlast the daemon that wrote it.
    const bool running = ztkguard::daemonAlive(*s);
    if (asJson) {
        json doc = ztkguard::toJson(*s);
        // Added here because it is found at the time of the query and is not taken from the file's
        // own data.
        doc["running"] = running;
        printJson(doc);
        return running ? kExitOk : kExitFailure;
    }
    // The realtime clock matches the epoch times in the file. It is read once, so all ages in the
    // report refer to the same moment.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double t = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
    std::printf("ztk-guardd PID %ld %s, %s; configuration %s; status of %s\n", s->pid,
                running ? "running" : "gone (the status is its last)", s->ready ? "ready" : "starting",
                s->config.c_str(), ago(s->updated, t).c_str());
    for (const ztkguard::TargetStatus& target : s->targets) {
        std::string what = target.kind;
        // Other kinds are printed by name alone. For a bypass target the effect picks the wording:
        // "disconnect" speaks of ports, anything else of pairs in bypass.
        if (target.kind == "bypass")
            what += " slot " + std::to_string(target.slot) + " timer " + std::to_string(target.timer) + ", " +
                    (target.effect == "disconnect" ? "ports " : "pairs ") + listText(target.mask) + "; " +
                    (target.effect == "disconnect" ? "disconnected: " : "in bypass: ") +
                    listText(target.engaged);
        // The strings built in these arguments, the lambda's result included, live until the whole
        // call ends, so their c_str() pointers hold while printf runs. Two checks a and b are
        // joined as "a, b".
        std::printf("target %s (%s): %s since %s; last tick %s, %llu ticks; guarded by %s\n", target.name.c_str(),
                    what.c_str(), target.state.c_str(), localTime(target.since).c_str(),
                    ago(target.lastTick, t).c_str(), target.ticks,
                    target.checks.empty() ? "nothing" : [&] {
                        std::string names;
                        for (const std::string& c : target.checks) names += (names.empty() ? "" : ", ") + c;
                        return names;
                    }().c_str());
    }
    for (const ztkguard::CheckStatus& c : s->checks)
        std::printf("check %s (%s): %s, %u failure%s in a row, last run %s: %s\n", c.name.c_str(),
                    c.kind.c_str(), c.ok ? "ok" : "failing", c.failures, c.failures == 1 ? "" : "s",
                    ago(c.lastRun, t).c_str(), c.detail.c_str());
    // The exit code tells just whether the daemon runs; a failing check or an engaged bypass does
    // not change it, in text or in JSON.
    return running ? kExitOk : kExitFailure;
}

}  // namespace

void addGuardCommands(CLI::App& app, Action& action)
{
    static bool asJson = false;
    // Holds the default path until --status-file overwrites it; static, so that it is still there
    // when the stored action runs.
    static std::string file = std::string(ztkguard::kDefaultRunDir) + "/" + ztkguard::kStatusFile;
    CLI::App* guard = app.add_subcommand("guard", "The watchdog and LAN-bypass supervisor ztk-guardd");
    guard->require_subcommand(1);
    CLI::App* status =
        guard->add_subcommand("status", "Targets, their checks, last ticks and pairs in bypass");
    addJsonFlag(status, asJson);
    status->add_option("--status-file", file,
                       "The daemon's status file (default /run/ztk-guard/status.json)");
    status->callback([&action] { action = [] { return runGuardStatus(file, asJson); }; });
}

}  // namespace ztk

// guard_status.hpp - the status file of ztk-guardd, the one definition of
// its schema: the daemon writes it, `ztk guard status` and ztk-exporter
// read it.  Times are Unix seconds (0: never).
//
//   {"format": "ztk-guard-status", "version": 1, "pid", "config", "updated", "ready",
//    "targets": [{"name", "kind": "watchdog"|"bypass", "state": "starting"|"healthy"|"unhealthy",
//                 "healthy", "since", "last_tick", "ticks", "slot", "timer",
//                 "effect": "bypass"|"disconnect", "mask": [pairs or ports], "engaged": [those in bypass
//                 or disconnected at the last read], "checks": [names]}],
//    "checks": [{"name", "kind", "ok", "failures", "last_run", "detail"}]}
//
// slot, timer, effect, mask and engaged are there for bypass targets only.
#pragma once

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ztkguard {

inline constexpr const char* kStatusFormat = "ztk-guard-status";
inline constexpr int kStatusVersion = 1;
inline constexpr const char* kDefaultRunDir = "/run/ztk-guard";
inline constexpr const char* kStatusFile = "status.json";
// The daemon rewrites the status at least this often (seconds), so the last
// ticks in it are at most this old.
inline constexpr double kStatusRefreshSec = 2;

struct TargetStatus {
    std::string name;
    std::string kind;   // "watchdog" or "bypass"
    std::string state;  // "starting", "healthy" or "unhealthy"
    bool healthy = false;
    double since = 0;
    double lastTick = 0;
    unsigned long long ticks = 0;
    unsigned slot = 0, timer = 0;
    std::string effect;
    std::vector<unsigned> mask, engaged;
    std::vector<std::string> checks;
};

struct CheckStatus {
    std::string name;
    std::string kind;
    bool ok = false;
    unsigned failures = 0;  // failed runs in a row
    double lastRun = 0;
    std::string detail;
};

struct GuardStatus {
    long pid = 0;
    std::string config;
    double updated = 0;
    bool ready = false;
    std::vector<TargetStatus> targets;
    std::vector<CheckStatus> checks;
};

inline nlohmann::json toJson(const GuardStatus& s)
{
    nlohmann::json targets = nlohmann::json::array();
    for (const TargetStatus& t : s.targets) {
        nlohmann::json j = {{"name", t.name},       {"kind", t.kind},    {"state", t.state},
                            {"healthy", t.healthy}, {"since", t.since},  {"last_tick", t.lastTick},
                            {"ticks", t.ticks},     {"checks", t.checks}};
        if (t.kind == "bypass") {
            j["slot"] = t.slot;
            j["timer"] = t.timer;
            j["effect"] = t.effect;
            j["mask"] = t.mask;
            j["engaged"] = t.engaged;
        }
        targets.push_back(j);
    }
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckStatus& c : s.checks)
        checks.push_back({{"name", c.name},
                          {"kind", c.kind},
                          {"ok", c.ok},
                          {"failures", c.failures},
                          {"last_run", c.lastRun},
                          {"detail", c.detail}});
    return {{"format", kStatusFormat}, {"version", kStatusVersion}, {"pid", s.pid},
            {"config", s.config},      {"updated", s.updated},      {"ready", s.ready},
            {"targets", targets},      {"checks", checks}};
}

// The status in a document, or nullopt with `error` set when it is not one.
inline std::optional<GuardStatus> fromJson(const nlohmann::json& j, std::string& error)
{
    try {
        if (j.at("format") != kStatusFormat || j.at("version") != kStatusVersion) {
            error = "not a version " + std::to_string(kStatusVersion) + " guard status";
            return std::nullopt;
        }
        GuardStatus s;
        s.pid = j.at("pid");
        s.config = j.at("config");
        s.updated = j.at("updated");
        s.ready = j.at("ready");
        for (const nlohmann::json& t : j.at("targets")) {
            TargetStatus ts;
            ts.name = t.at("name");
            ts.kind = t.at("kind");
            ts.state = t.at("state");
            ts.healthy = t.at("healthy");
            ts.since = t.at("since");
            ts.lastTick = t.at("last_tick");
            ts.ticks = t.at("ticks");
            ts.checks = t.at("checks").get<std::vector<std::string>>();
            if (ts.kind == "bypass") {
                ts.slot = t.at("slot");
                ts.timer = t.at("timer");
                ts.effect = t.at("effect");
                ts.mask = t.at("mask").get<std::vector<unsigned>>();
                ts.engaged = t.at("engaged").get<std::vector<unsigned>>();
            }
            s.targets.push_back(std::move(ts));
        }
        for (const nlohmann::json& c : j.at("checks")) {
            CheckStatus cs;
            cs.name = c.at("name");
            cs.kind = c.at("kind");
            cs.ok = c.at("ok");
            cs.failures = c.at("failures");
            cs.lastRun = c.at("last_run");
            cs.detail = c.at("detail");
            s.checks.push_back(std::move(cs));
        }
        return s;
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

// Reads the file the daemon writes.
inline std::optional<GuardStatus> readStatusFile(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + " (is ztk-guardd running?)";
        return std::nullopt;
    }
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) {
        error = path + " is not JSON";
        return std::nullopt;
    }
    std::optional<GuardStatus> s = fromJson(j, error);
    if (!s) error = path + ": " + error;
    return s;
}

// The daemon runs and does its work: its PID lives and it rewrote the status
// lately.  A daemon that is frozen (stopped, or hung) keeps its PID but no
// longer ticks, and the hardware is about to act on its own.
inline bool daemonAlive(const GuardStatus& s)
{
    if (s.pid <= 0) return false;
    if (kill(static_cast<pid_t>(s.pid), 0) != 0 && errno != EPERM) return false;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now - s.updated <= 3 * kStatusRefreshSec;
}

}  // namespace ztkguard

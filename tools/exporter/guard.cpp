// guard.cpp - the guard daemon's status file as two gauge families.
#include "guard.hpp"

#include "guard_status.hpp"

namespace ztkexporter {

// Turns one status file into two gauges with one sample per target in each, reading the file
// afresh on every call and keeping nothing between calls.
std::vector<prometheus::MetricFamily> guardFamilies(const std::string& statusFile)
{
    std::string error;
    const std::optional<ztkguard::GuardStatus> s = ztkguard::readStatusFile(statusFile, error);
    if (!s) return {};
    const bool running = ztkguard::daemonAlive(*s);
    prometheus::MetricFamily healthy{
        "ztk_guard_healthy",
        "1 while ztk-guardd ticks a target (its checks pass), 0 once it stopped ticking it.",
        prometheus::MetricType::Gauge,
        {}};
    prometheus::MetricFamily lastTick{"ztk_guard_last_tick_timestamp_seconds",
                                      "Unix time of ztk-guardd's last tick of a target; 0 before the first.",
                                      prometheus::MetricType::Gauge,
                                      {}};
    for (const ztkguard::TargetStatus& t : s->targets) {
        prometheus::ClientMetric h, l;
        h.label = l.label = {{"target", t.name}};
        // The && binds before the ?:, so a target the file still records as healthy gives 0 once
        // running is false.
        h.gauge.value = running && t.healthy ? 1 : 0;
        l.gauge.value = t.lastTick;
        healthy.metric.push_back(h);
        lastTick.metric.push_back(l);
    }
    // With no targets in the file both families are still returned, just without samples, unlike
    // the empty vector after a failed read.
    return {healthy, lastTick};
}

}  // namespace ztkexporter

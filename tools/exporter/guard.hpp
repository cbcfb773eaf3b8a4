// guard.hpp - ztk-guardd's health as Prometheus metrics, read from the
// daemon's status file at each scrape: ztk_guard_healthy{target} and
// ztk_guard_last_tick_timestamp_seconds{target}.
#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <string>
#include <vector>

namespace ztkexporter {

// The families for one status file; none when the file is missing (no
// daemon configured).  A daemon whose PID is gone is unhealthy on every
// target: nothing ticks them any more.
std::vector<prometheus::MetricFamily> guardFamilies(const std::string& statusFile);

class GuardCollector : public prometheus::Collectable {
  public:
    explicit GuardCollector(std::string statusFile) : statusFile_(std::move(statusFile)) {}
    std::vector<prometheus::MetricFamily> Collect() const override { return guardFamilies(statusFile_); }

  private:
    const std::string statusFile_;
};

}  // namespace ztkexporter

// collector.hpp - the board as Prometheus metrics: the library session and
// the event callbacks (BoardLink), and a Collectable that reads the board
// when it is scraped, at most once per minimum interval (BoardCollector).
#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace ztkexporter {

// The event sources whose callbacks ztk_events_total counts, by the value
// of its "source" label.
enum class Source { Gpi, CaseOpen, ResetButton, Psu, Ignition };
constexpr int kSources = 5;
const char* sourceName(Source s);

// Events counted so far, per source.
std::vector<long long> eventCounts();

// ZTK_DLL_Init and the event callbacks.  attach() may be called again
// while not attached (a board that could not be identified at start is
// tried again at the next read); close() unregisters every callback before
// ZTK_DLL_DeInit.  Not thread-safe: the collector calls it under its lock,
// main only once nothing else runs.
class BoardLink {
  public:
    // events false: attach without registering any callback.
    explicit BoardLink(unsigned short pollMs, bool events = true) : pollMs_(pollMs), events_(events) {}
    ~BoardLink() { close(); }
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // 0 when attached (already or now), else the initialisation's result.
    int attach();
    bool attached() const { return attached_; }
    bool registered(Source s) const { return registered_[static_cast<int>(s)]; }
    void close();

  private:
    void registerSources();

    unsigned short pollMs_;
    bool events_;
    bool attached_ = false;
    bool registered_[kSources] = {};
};

// One read of the whole board.
struct BoardReading {
    std::vector<prometheus::MetricFamily> families;  // the board's samples; failed reads left out
    bool up = false;       // attached, and at least one hardware read answered
    double seconds = 0;    // how long the read took
    unsigned apiCalls = 0;  // API calls the read made
};

// Reads every sensor and state the board has, through the API.
BoardReading readBoard();

// What a scrape serves: the reading's families, then ztk_up,
// ztk_scrape_duration_seconds and the counters of the sources `link` has
// registered.
std::vector<prometheus::MetricFamily> servedFamilies(const BoardReading& reading, const BoardLink& link);

class BoardCollector : public prometheus::Collectable {
  public:
    BoardCollector(BoardLink& link, double minIntervalSec) : link_(link), minInterval_(minIntervalSec) {}

    // The cached reading when it is younger than the minimum interval,
    // else a new one; then ztk_up, ztk_scrape_duration_seconds and the
    // event counters.  Scrapes that arrive together wait for one read.
    std::vector<prometheus::MetricFamily> Collect() const override;

  private:
    BoardLink& link_;
    const std::chrono::duration<double> minInterval_;
    mutable std::mutex mutex_;
    mutable BoardReading cached_;
    mutable std::chrono::steady_clock::time_point readAt_{};
    mutable bool read_ = false;
    mutable int lastAttach_ = 0;
};

}  // namespace ztkexporter

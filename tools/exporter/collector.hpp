// collector.hpp - the board as Prometheus metrics: the library session and
// the event callbacks (BoardLink), and a Collectable that reads the board
// when it is scraped, at most once per minimum interval (BoardCollector).
#pragma once

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <array>
#include <chrono>
#include <map>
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

// What the exporter learns of the board once per attach: the versions
// for ztk_exporter_build_info, the GPIO pin counts and the driver's sensor
// names, which do not change while it is attached.
struct BoardFacts {
    std::string kitVersion;  // the API library's, "0.1.32"
    std::string board;       // "VXA-2260"
    unsigned inputs = 0, outputs = 0;
    std::map<int, std::string> sensorNames;  // by driver sensor ID
};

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
    const BoardFacts& facts() const { return facts_; }
    void close();

  private:
    void registerSources();
    void learnFacts();

    unsigned short pollMs_;
    bool events_;
    bool attached_ = false;
    bool registered_[kSources] = {};
    BoardFacts facts_;
};

// The board's metric families, by index into the reading's error counts.
enum Family {
    Temperature,
    Voltage,
    Fan,
    CaseOpen,
    PsuPresent,
    PsuFault,
    PsuStatusRaw,
    PsuPower,
    GpioInput,
    GpioOutput,
    LedState,
    BypassEngaged,
    kFamilies
};
// The family's metric name, "ztk_temperature_celsius".
const char* familyName(Family f);

// One read of the whole board.
struct BoardReading {
    std::vector<prometheus::MetricFamily> families;  // the board's samples; failed reads left out
    bool up = false;                                 // attached, and at least one hardware read answered
    double seconds = 0;                              // how long the read took
    unsigned apiCalls = 0;                           // API calls the read made
    // Reads of each family that failed (a feature the board lacks is no
    // failure).
    std::array<unsigned, kFamilies> errors{};
};

// Reads every sensor and state the board has, through the API.
BoardReading readBoard(const BoardFacts& facts);

// Failed reads so far, by family.
using ErrorTotals = std::array<unsigned long long, kFamilies>;

// What a scrape serves: the reading's families, then ztk_up,
// ztk_scrape_duration_seconds, ztk_read_errors_total, the counters of the
// sources `link` has registered and ztk_exporter_build_info.
std::vector<prometheus::MetricFamily> servedFamilies(const BoardReading& reading, const ErrorTotals& errors,
                                                     const BoardLink& link);

class BoardCollector : public prometheus::Collectable {
  public:
    BoardCollector(BoardLink& link, double minIntervalSec) : link_(link), minInterval_(minIntervalSec) {}

    // The cached reading when it completed less than the minimum interval
    // before this scrape arrived, or while this scrape waited for it; else
    // a new one.  Then the families servedFamilies adds.
    std::vector<prometheus::MetricFamily> Collect() const override;

    // Ends reading: the read in progress, if any, completes first; later
    // scrapes get no families at all.  Called before the link is closed.
    void stop();

  private:
    BoardLink& link_;
    const std::chrono::duration<double> minInterval_;
    mutable std::mutex mutex_;
    mutable BoardReading cached_;
    mutable ErrorTotals errors_{};
    mutable std::chrono::steady_clock::time_point readAt_{};  // when the cached read completed
    mutable bool read_ = false;
    mutable int lastAttach_ = 0;
    bool stopped_ = false;
};

}  // namespace ztkexporter

// collector.cpp - reading the board into metric families, the event
// counters and the scrape-time cache.
#include "collector.hpp"

#include <atomic>
#include <cstdio>

#include "boardtables.hpp"
#include "ztkinc.h"

namespace ztkexporter {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// --- events ------------------------------------------------------------------

// The kit's pollers start from a fixed previous status (the inputs from
// 0x0F, the others from 0), so their first message may report a "change"
// that is only the state the board was already in.  Each source keeps the
// status last seen here, starting from a read made just before it was
// registered, and counts a message only when its status differs from it.
// Callbacks of one source never overlap, so one atomic per source is enough.
std::atomic<long long> g_events[kSources];
std::atomic<unsigned> g_lastStatus[kSources];

void countChange(Source s, unsigned status)
{
    const int i = static_cast<int>(s);
    if (g_lastStatus[i].exchange(status) != status) g_events[i].fetch_add(1);
}

extern "C" void onGpi(GPI_MSG msg) { countChange(Source::Gpi, msg.udwStatus); }
extern "C" void onCaseOpen(INTRUSION_MSG msg) { countChange(Source::CaseOpen, msg.udwStatus); }
extern "C" void onResetButton(INTRUSION_MSG msg) { countChange(Source::ResetButton, msg.udwStatus); }
extern "C" void onPsu(INTRUSION_MSG msg) { countChange(Source::Psu, msg.udwStatus); }
extern "C" void onIgnition(INTRUSION_MSG msg) { countChange(Source::Ignition, msg.udwStatus); }

const char* const kSourceNames[kSources] = {"gpi", "case_open", "reset_button", "psu", "ignition"};

// Registers (on) or unregisters the callback of each source, by Source.
int (*const kRegistrations[kSources])(bool on, unsigned short ms) = {
    [](bool on, unsigned short ms) { return ZTK_GPIO_GpiCallback(on ? onGpi : nullptr, ms); },
    [](bool on, unsigned short ms) { return ZTK_HWM_IntrCallback(on ? onCaseOpen : nullptr, ms); },
    [](bool on, unsigned short ms) { return ZTK_SWR_IntrCallback(on ? onResetButton : nullptr, ms); },
    [](bool on, unsigned short ms) { return ZTK_PSU_IntrCallback(on ? onPsu : nullptr, ms); },
    [](bool on, unsigned short ms) { return ZTK_IGN_IntrCallback(on ? onIgnition : nullptr, ms); },
};

// --- metric families -----------------------------------------------------------

struct FamilyDef {
    const char* name;
    const char* help;
    MetricType type;
};

// The board's families, in the order they are served; ztk_up, the scrape
// duration and the events come after them.
enum Family { Temperature, Voltage, Fan, CaseOpen, PsuStatus, PsuPower, GpioInputs, LedMode, PairBypass, kFamilies };
const FamilyDef kFamilyDefs[kFamilies] = {
    {"ztk_temperature_celsius", "Temperature of a board sensor, degrees Celsius.", MetricType::Gauge},
    {"ztk_voltage_volts", "Voltage of a rail or of a power supply's input, volts.", MetricType::Gauge},
    {"ztk_fan_rpm", "Fan speed, revolutions per minute.", MetricType::Gauge},
    {"ztk_case_open", "1 while the case-open latch is set.", MetricType::Gauge},
    {"ztk_psu_status_word", "PMBus STATUS_WORD of a power supply.", MetricType::Gauge},
    {"ztk_psu_power_watts", "Power of a power supply's input or output side, watts.", MetricType::Gauge},
    {"ztk_gpio_inputs", "Levels of the general-purpose inputs, bit n-1 for input n.", MetricType::Gauge},
    {"ztk_led_mode", "System LED mode: 0 off, 1 green, 2 red/amber.", MetricType::Gauge},
    {"ztk_lbp_pair_bypass", "1 while a LAN-bypass pair is bypassed at run time.", MetricType::Gauge},
};

MetricFamily family(const char* name, const char* help, MetricType type)
{
    MetricFamily f;
    f.name = name;
    f.help = help;
    f.type = type;
    return f;
}

void addSample(MetricFamily& f, std::vector<ClientMetric::Label> labels, double value)
{
    ClientMetric m;
    m.label = std::move(labels);
    if (f.type == MetricType::Counter)
        m.counter.value = value;
    else
        m.gauge.value = value;
    f.metric.push_back(std::move(m));
}

// Counts every API call of a read and whether the hardware answered any.
struct ReadState {
    BoardReading& r;
    std::vector<MetricFamily>& f;
    int call(int rc)
    {
        ++r.apiCalls;
        return rc;
    }
    bool read(int rc)
    {
        call(rc);
        if (rc == ZTK_OK) r.up = true;
        return rc == ZTK_OK;
    }
};

Family familyOf(ztktools::Quantity q)
{
    switch (q) {
        case ztktools::Quantity::Temperature: return Temperature;
        case ztktools::Quantity::Voltage: return Voltage;
        default: return Fan;
    }
}

// PSU_WATTS.ubInOut: 0 the input side, 1 the output side.
const char* const kPsuSides[] = {"input", "output"};
constexpr unsigned kPairs = 2;

}  // namespace

const char* sourceName(Source s) { return kSourceNames[static_cast<int>(s)]; }

// --- BoardLink -------------------------------------------------------------------

int BoardLink::attach()
{
    if (attached_) return ZTK_OK;
    // After a failed attach the library stays initialised without a board,
    // and a further ZTK_DLL_Init would not try again: start afresh.
    ZTK_DLL_DeInit();
    int rc = ZTK_DLL_Init();
    DLL_VERSION v{};
    if (rc == ZTK_OK && ZTK_DLL_Version(&v) == ZTK_ERR_NOTOPEN) rc = ZTK_ERR_NOTOPEN;
    if (rc != ZTK_OK) return rc;
    attached_ = true;
    if (events_) registerSources();
    return ZTK_OK;
}

void BoardLink::registerSources()
{
    unsigned char gpis = 0, gpos = 0;
    unsigned inputs = 0;
    unsigned char latched = 0, pressed = 0;
    unsigned short psus = 0, functions = 0;
    struct Candidate {
        Source source;
        bool present;
        unsigned status;  // the status counting starts from
    };
    // Each source is probed by its ordinary read first: a source that
    // answers -5 is one the board lacks, and gets no poller.
    const bool gpio = ZTK_GPIO_GetInfo(0, &gpis, &gpos) == ZTK_OK && gpis > 0 &&
                      ZTK_GPIO_GpiRead(0, &inputs) == ZTK_OK;
    const bool caseOpen = ZTK_HWM_CaseOpenStatus(&latched) != ZTK_ERR_NOTSUPP;
    // A read of the button takes a pending press; counted as the press and
    // the release the poller would have reported.
    const bool resetButton = ZTK_SWR_GetStatus(&pressed) != ZTK_ERR_NOTSUPP;
    if (resetButton && pressed) g_events[static_cast<int>(Source::ResetButton)].fetch_add(2);
    const bool psu = ZTK_PSU_QueryDevices(&psus) == ZTK_OK && psus != 0;
    const bool ignition = ZTK_IGN_FuncSupport(&functions) == ZTK_OK;
    // The supplies' and the ignition's status is the poller's own
    // combination; it is counted from 0, as the poller starts.
    const Candidate candidates[] = {
        {Source::Gpi, gpio, inputs},
        {Source::CaseOpen, caseOpen, latched},
        {Source::ResetButton, resetButton, 0},
        {Source::Psu, psu, 0},
        {Source::Ignition, ignition, 0},
    };
    for (const Candidate& c : candidates) {
        const int i = static_cast<int>(c.source);
        if (!c.present) continue;
        g_lastStatus[i] = c.status;
        const int rc = kRegistrations[i](true, pollMs_);
        if (rc != ZTK_OK) {
            std::fprintf(stderr, "ztk-exporter: %s events: %s (%d); not counted\n", sourceName(c.source),
                         ztktools::resultText(rc).c_str(), rc);
            continue;
        }
        registered_[i] = true;
    }
}

void BoardLink::close()
{
    // Each unregistration waits for its poller to end; only then may the
    // library go.
    for (int i = 0; i < kSources; ++i) {
        if (registered_[i]) kRegistrations[i](false, pollMs_);
        registered_[i] = false;
    }
    if (attached_) ZTK_DLL_DeInit();
    attached_ = false;
}

std::vector<long long> eventCounts()
{
    std::vector<long long> counts(kSources);
    for (int i = 0; i < kSources; ++i) counts[i] = g_events[i].load();
    return counts;
}

// --- reading -----------------------------------------------------------------------

BoardReading readBoard()
{
    const auto start = std::chrono::steady_clock::now();
    BoardReading r;
    std::vector<MetricFamily> f;
    for (const FamilyDef& d : kFamilyDefs) f.push_back(family(d.name, d.help, d.type));
    ReadState s{r, f};

    unsigned mask = 0;
    if (s.call(ZTK_HWM_DevInfo(&mask)) == ZTK_OK) {
        for (const ztktools::SensorDef* sensor : ztktools::presentSensors(mask)) {
            double value = 0;
            if (s.read(ztktools::readSensor(*sensor, &value)))
                addSample(f[familyOf(sensor->quantity)], {{"sensor", sensor->key}}, value);
        }
    }
    // The case-open read never reports a failure (a failed driver read
    // reads as a clear latch), so it cannot show that the board answers.
    unsigned char latched = 0;
    if (s.call(ZTK_HWM_CaseOpenStatus(&latched)) == ZTK_OK) addSample(f[CaseOpen], {}, latched ? 1 : 0);
    unsigned inputs = 0;
    if (s.read(ZTK_GPIO_GpiRead(0, &inputs))) addSample(f[GpioInputs], {}, inputs);
    unsigned char led = 0;
    if (s.read(ZTK_SLED_GetSystemLED(&led))) addSample(f[LedMode], {}, led);

    unsigned short psus = 0;
    if (s.call(ZTK_PSU_QueryDevices(&psus)) == ZTK_OK) {
        for (unsigned n = 1; n <= 16; ++n) {
            if (!(psus & (1u << (n - 1)))) continue;
            const std::string psu = std::to_string(n);
            const unsigned char no = static_cast<unsigned char>(n);
            unsigned short word = 0;
            if (s.read(ZTK_PSU_Status(no, &word))) addSample(f[PsuStatus], {{"psu", psu}}, word);
            for (unsigned char side = 0; side < 2; ++side) {
                PSU_WATTS w{};
                w.ubPsuNo = no;
                w.ubInOut = side;
                if (s.read(ZTK_PSU_WattsInfo(&w)))
                    addSample(f[PsuPower], {{"psu", psu}, {"side", kPsuSides[side]}}, ztktools::decimalOf(w.fWatts));
            }
            PSU_SENSORS t{};
            t.ubPsuNo = no;
            if (s.read(ZTK_PSU_SensorInfo(&t))) {
                addSample(f[Temperature], {{"sensor", "psu" + psu + "_temp1"}}, ztktools::decimalOf(t.fTemp_1));
                addSample(f[Temperature], {{"sensor", "psu" + psu + "_temp2"}}, ztktools::decimalOf(t.fTemp_2));
                addSample(f[Fan], {{"sensor", "psu" + psu}}, t.uwFanRpm);
            }
        }
    }

    unsigned short slots = 0;
    if (s.call(ZTK_LBP_QueryDevices(&slots)) == ZTK_OK) {
        for (unsigned slot = 0; slot < 16; ++slot) {
            if (!(slots & (1u << slot))) continue;
            PAIRS_STATUS p{};
            if (!s.read(ZTK_LBP_GetPairsStatus(static_cast<unsigned char>(slot), &p))) continue;
            for (unsigned pair = 1; pair <= kPairs; ++pair)
                addSample(f[PairBypass], {{"slot", std::to_string(slot)}, {"pair", std::to_string(pair)}},
                          (p.ubRuntime_PairsBypass >> (pair - 1)) & 1u);
        }
    }

    for (MetricFamily& family : f) {
        if (!family.metric.empty()) r.families.push_back(std::move(family));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// --- BoardCollector ---------------------------------------------------------------

std::vector<MetricFamily> BoardCollector::Collect() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!read_ || now - readAt_ >= minInterval_) {
        const int rc = link_.attach();
        if (rc != lastAttach_) {
            if (rc != ZTK_OK)
                std::fprintf(stderr, "ztk-exporter: library initialisation: %s (%d); ztk_up 0, tried again at "
                             "the next read\n", ztktools::resultText(rc).c_str(), rc);
            else
                std::fprintf(stderr, "ztk-exporter: board attached\n");
            lastAttach_ = rc;
        }
        cached_ = rc == ZTK_OK ? readBoard() : BoardReading{};
        readAt_ = now;
        read_ = true;
    }
    return servedFamilies(cached_, link_);
}

std::vector<MetricFamily> servedFamilies(const BoardReading& reading, const BoardLink& link)
{
    std::vector<MetricFamily> families = reading.families;
    MetricFamily up = family("ztk_up", "1 when the board answers, 0 when it cannot be reached at all.",
                             MetricType::Gauge);
    addSample(up, {}, reading.up ? 1 : 0);
    families.push_back(std::move(up));
    MetricFamily duration = family("ztk_scrape_duration_seconds", "Time the latest read of the board took.",
                                   MetricType::Gauge);
    addSample(duration, {}, reading.seconds);
    families.push_back(std::move(duration));
    MetricFamily events = family("ztk_events_total", "Changes reported by the kit's event pollers, by source.",
                                 MetricType::Counter);
    const std::vector<long long> counts = eventCounts();
    for (int i = 0; i < kSources; ++i) {
        if (link.registered(static_cast<Source>(i)))
            addSample(events, {{"source", kSourceNames[i]}}, static_cast<double>(counts[i]));
    }
    if (!events.metric.empty()) families.push_back(std::move(events));
    return families;
}

}  // namespace ztkexporter

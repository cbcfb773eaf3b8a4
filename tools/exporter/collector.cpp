// collector.cpp - reading the board into metric families, the event
// counters and the scrape-time cache.
#include "collector.hpp"

#include <atomic>
#include <cstdio>
#include <initializer_list>

#include "boardtables.hpp"
#include "supplies.hpp"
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

extern "C" void onGpi(GPI_MSG msg)
{
    countChange(Source::Gpi, msg.udwStatus);
}
extern "C" void onCaseOpen(INTRUSION_MSG msg)
{
    countChange(Source::CaseOpen, msg.udwStatus);
}
extern "C" void onResetButton(INTRUSION_MSG msg)
{
    countChange(Source::ResetButton, msg.udwStatus);
}
extern "C" void onPsu(INTRUSION_MSG msg)
{
    countChange(Source::Psu, msg.udwStatus);
}
extern "C" void onIgnition(INTRUSION_MSG msg)
{
    countChange(Source::Ignition, msg.udwStatus);
}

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

// The board's families, by Family, in the order they are served.
const FamilyDef kFamilyDefs[kFamilies] = {
    {"ztk_temperature_celsius", "Temperature of a board sensor, degrees Celsius.", MetricType::Gauge},
    {"ztk_voltage_volts", "Voltage of a rail or of a power supply's input, volts.", MetricType::Gauge},
    {"ztk_fan_rpm", "Fan speed, revolutions per minute.", MetricType::Gauge},
    {"ztk_case_open", "1 while the case-open latch is set.", MetricType::Gauge},
    {"ztk_psu_present",
     "1 when the power supply's status can be read, 0 when it cannot (absent or unpowered).",
     MetricType::Gauge},
    {"ztk_psu_fault", "1 while the power supply's PMBus STATUS_WORD reports the fault.", MetricType::Gauge},
    {"ztk_psu_status_word_raw", "PMBus STATUS_WORD of a power supply, all 16 bits as read.",
     MetricType::Gauge},
    {"ztk_psu_power_watts", "Power of a power supply's input or output side, watts.", MetricType::Gauge},
    {"ztk_gpio_input", "Level of a general-purpose input, 1 high.", MetricType::Gauge},
    {"ztk_gpio_output", "Level a general-purpose output is driven to, 1 high.", MetricType::Gauge},
    {"ztk_led_state", "1 for the mode the system LED is in, 0 for the others.", MetricType::Gauge},
    {"ztk_bypass_engaged", "1 while a LAN-bypass pair is bypassed at run time.", MetricType::Gauge},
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

// Counts every API call of a read, whether the hardware answered any, and
// the families a failed call leaves without their samples.
struct ReadState {
    BoardReading& r;
    std::vector<MetricFamily>& f;
    int call(int rc)
    {
        ++r.apiCalls;
        return rc;
    }
    // A call whose success shows that the board answers (`answers`) and
    // whose failure loses samples of `lost`; -5, a feature the board lacks,
    // loses nothing.
    bool read(int rc, std::initializer_list<Family> lost, bool answers = true)
    {
        call(rc);
        if (rc == ZTK_OK) {
            r.up = r.up || answers;
            return true;
        }
        if (rc != ZTK_ERR_NOTSUPP) {
            for (Family x : lost) ++r.errors[x];
        }
        return false;
    }
    void add(Family x, std::vector<ClientMetric::Label> labels, double value)
    {
        addSample(f[x], std::move(labels), value);
    }
};

Family familyOf(ztktools::Quantity q)
{
    switch (q) {
        case ztktools::Quantity::Temperature:
            return Temperature;
        case ztktools::Quantity::Voltage:
            return Voltage;
        default:
            return Fan;
    }
}

// The supplies the PSU records can name, 1 and 2.
constexpr unsigned kSupplies = 2;
constexpr unsigned kPairs = 2;
constexpr unsigned kSlots = 16;

// The name an operator reads on the box for a driver sensor; the kit's own
// text when the driver gives none.
std::string sensorLabel(const BoardFacts& facts, int id, const std::string& fallback)
{
    const auto it = facts.sensorNames.find(id);
    return it != facts.sensorNames.end() ? it->second : fallback;
}

void readSensors(ReadState& s, const BoardFacts& facts)
{
    unsigned mask = 0;
    if (!s.read(ZTK_HWM_DevInfo(&mask), {Temperature, Voltage, Fan}, false)) return;
    for (const ztktools::SensorDef* sensor : ztktools::presentSensors(mask)) {
        const Family x = familyOf(sensor->quantity);
        double value = 0;
        if (s.read(ztktools::readSensor(*sensor, &value), {x}))
            s.add(x,
                  {{"sensor", sensor->key}, {"label", sensorLabel(facts, sensor->driverId, sensor->label)}},
                  value);
    }
}

void readGpio(ReadState& s)
{
    unsigned char gpis = 0, gpos = 0;
    if (!s.read(ZTK_GPIO_GetInfo(0, &gpis, &gpos), {GpioInput, GpioOutput}, false)) return;
    // The outputs come from the kit's record of what was written, not from
    // the hardware: reading them shows nothing of whether the board answers.
    const struct {
        Family family;
        unsigned pins;
        int (*read)(unsigned char, unsigned*);
        bool answers;
    } sides[] = {{GpioInput, gpis, ZTK_GPIO_GpiRead, true}, {GpioOutput, gpos, ZTK_GPIO_GpoRead, false}};
    for (const auto& side : sides) {
        unsigned levels = 0;
        if (side.pins == 0 || !s.read(side.read(0, &levels), {side.family}, side.answers)) continue;
        for (unsigned pin = 1; pin <= side.pins; ++pin)
            s.add(side.family, {{"pin", std::to_string(pin)}}, (levels >> (pin - 1)) & 1u);
    }
}

void readLed(ReadState& s)
{
    unsigned char led = 0;
    if (!s.read(ZTK_SLED_GetSystemLED(&led), {LedState})) return;
    for (unsigned mode = 0; ztktools::ledModeName(mode); ++mode)
        s.add(LedState, {{"state", ztktools::ledModeName(mode)}}, led == mode ? 1 : 0);
}

void readSupply(ReadState& s, const BoardFacts& facts, unsigned n)
{
    const std::string psu = std::to_string(n);
    const ztktools::SupplyRecords r = ztktools::readSupply(n);
    if (s.read(r.statusRc, {PsuFault, PsuStatusRaw})) {
        for (const ztktools::StatusBit& b : ztktools::kStatusWord)
            if (b.served) s.add(PsuFault, {{"psu", psu}, {"fault", b.name}}, (r.status >> b.bit) & 1u);
        s.add(PsuStatusRaw, {{"psu", psu}}, r.status);
    }
    for (unsigned char side = 0; side < ztktools::kSupplySides; ++side) {
        if (s.read(r.sidesRc[side], {PsuPower}))
            s.add(PsuPower, {{"psu", psu}, {"side", ztktools::kSupplySideNames[side]}},
                  ztktools::decimalOf(r.sides[side].fWatts));
    }
    if (!s.read(r.sensorsRc, {Temperature, Fan})) return;
    const PSU_SENSORS& t = r.sensors;
    using ztktools::PsuReading;
    const auto label = [&](PsuReading reading, const char* fallback) {
        return sensorLabel(facts, ztktools::psuSensorId(n, reading), "PSU" + psu + " " + fallback);
    };
    s.add(Temperature, {{"sensor", "psu" + psu + "_temp1"}, {"label", label(PsuReading::Temp1, "Temp1")}},
          ztktools::decimalOf(t.fTemp_1));
    s.add(Temperature, {{"sensor", "psu" + psu + "_temp2"}, {"label", label(PsuReading::Temp2, "Temp2")}},
          ztktools::decimalOf(t.fTemp_2));
    s.add(Fan, {{"sensor", "psu" + psu}, {"label", label(PsuReading::Fan, "Fan")}}, t.uwFanRpm);
}

void readSupplies(ReadState& s, const BoardFacts& facts)
{
    unsigned short psus = 0;
    if (!s.read(ZTK_PSU_QueryDevices(&psus), {PsuPresent}, false)) return;
    for (unsigned n = 1; n <= kSupplies; ++n) {
        const bool present = psus & (1u << (n - 1));
        s.add(PsuPresent, {{"psu", std::to_string(n)}}, present ? 1 : 0);
        if (present) readSupply(s, facts, n);
    }
}

void readBypass(ReadState& s)
{
    unsigned short slots = 0;
    if (!s.read(ZTK_LBP_QueryDevices(&slots), {BypassEngaged}, false)) return;
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if (!(slots & (1u << slot))) continue;
        PAIRS_STATUS p{};
        if (!s.read(ZTK_LBP_GetPairsStatus(static_cast<unsigned char>(slot), &p), {BypassEngaged})) continue;
        for (unsigned pair = 1; pair <= kPairs; ++pair)
            s.add(BypassEngaged, {{"slot", std::to_string(slot)}, {"pair", std::to_string(pair)}},
                  (p.ubRuntime_PairsBypass >> (pair - 1)) & 1u);
    }
}

}  // namespace

const char* sourceName(Source s)
{
    return kSourceNames[static_cast<int>(s)];
}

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
    learnFacts();
    if (events_) registerSources();
    return ZTK_OK;
}

void BoardLink::learnFacts()
{
    facts_ = BoardFacts{};
    DLL_VERSION v{};
    if (ZTK_DLL_Version(&v) == ZTK_OK) {
        facts_.kitVersion = std::to_string(v.uwDllMajor) + "." + std::to_string(v.uwDllMinor) + "." +
                            std::to_string(v.uwDllBuild);
        facts_.board = "VXA-" + std::to_string(v.udwBoardProduct);
    }
    std::vector<int> ids;
    for (const ztktools::SensorDef& s : ztktools::sensorTable()) ids.push_back(s.driverId);
    for (unsigned n = 1; n <= kSupplies; ++n) {
        for (ztktools::PsuReading r :
             {ztktools::PsuReading::Fan, ztktools::PsuReading::Temp1, ztktools::PsuReading::Temp2})
            ids.push_back(ztktools::psuSensorId(n, r));
    }
    for (int id : ids) {
        char name[64] = {};
        if (ZTK_HWM_GetSensorName(id, name) == ZTK_OK && name[0]) facts_.sensorNames[id] = name;
    }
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
    const bool gpio =
        ZTK_GPIO_GetInfo(0, &gpis, &gpos) == ZTK_OK && gpis > 0 && ZTK_GPIO_GpiRead(0, &inputs) == ZTK_OK;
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
        {Source::Gpi, gpio, inputs},           {Source::CaseOpen, caseOpen, latched},
        {Source::ResetButton, resetButton, 0}, {Source::Psu, psu, 0},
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

const char* familyName(Family f)
{
    return kFamilyDefs[f].name;
}

BoardReading readBoard(const BoardFacts& facts)
{
    const auto start = std::chrono::steady_clock::now();
    BoardReading r;
    std::vector<MetricFamily> f;
    for (const FamilyDef& d : kFamilyDefs) f.push_back(family(d.name, d.help, d.type));
    ReadState s{r, f};

    readSensors(s, facts);
    // The case-open read never reports a failure (a failed driver read
    // reads as a clear latch), so it cannot show that the board answers.
    unsigned char latched = 0;
    if (s.read(ZTK_HWM_CaseOpenStatus(&latched), {CaseOpen}, false)) s.add(CaseOpen, {}, latched ? 1 : 0);
    readGpio(s);
    readLed(s);
    readSupplies(s, facts);
    readBypass(s);

    for (MetricFamily& family : f) {
        if (!family.metric.empty()) r.families.push_back(std::move(family));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// --- BoardCollector ---------------------------------------------------------------

std::vector<MetricFamily> BoardCollector::Collect() const
{
    const auto arrived = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return {};
    // A read that completed while this scrape waited for the lock is as
    // fresh as it asked for: scrapes queued behind a slow read take it.
    if (!read_ || readAt_ + minInterval_ <= arrived) {
        const int rc = link_.attach();
        if (rc != lastAttach_) {
            if (rc != ZTK_OK)
                std::fprintf(stderr,
                             "ztk-exporter: library initialisation: %s (%d); ztk_up 0, tried again at "
                             "the next read\n",
                             ztktools::resultText(rc).c_str(), rc);
            else
                std::fprintf(stderr, "ztk-exporter: board attached\n");
            lastAttach_ = rc;
        }
        cached_ = rc == ZTK_OK ? readBoard(link_.facts()) : BoardReading{};
        for (int i = 0; i < kFamilies; ++i) errors_[i] += cached_.errors[i];
        readAt_ = std::chrono::steady_clock::now();
        read_ = true;
    }
    return servedFamilies(cached_, errors_, link_);
}

void BoardCollector::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
}

std::vector<MetricFamily> servedFamilies(const BoardReading& reading, const ErrorTotals& errorTotals,
                                         const BoardLink& link)
{
    std::vector<MetricFamily> families = reading.families;
    MetricFamily up =
        family("ztk_up", "1 when the board answers, 0 when it cannot be reached at all.", MetricType::Gauge);
    addSample(up, {}, reading.up ? 1 : 0);
    families.push_back(std::move(up));
    MetricFamily duration =
        family("ztk_scrape_duration_seconds", "Time the latest read of the board took.", MetricType::Gauge);
    addSample(duration, {}, reading.seconds);
    families.push_back(std::move(duration));
    MetricFamily errors =
        family("ztk_read_errors_total",
               "Reads of the board that failed, by the family whose samples they would have given.",
               MetricType::Counter);
    for (int i = 0; i < kFamilies; ++i)
        addSample(errors, {{"family", kFamilyDefs[i].name}}, static_cast<double>(errorTotals[i]));
    families.push_back(std::move(errors));
    MetricFamily events = family(
        "ztk_events_total", "Changes reported by the kit's event pollers, by source.", MetricType::Counter);
    const std::vector<long long> counts = eventCounts();
    for (int i = 0; i < kSources; ++i) {
        if (link.registered(static_cast<Source>(i)))
            addSample(events, {{"source", kSourceNames[i]}}, static_cast<double>(counts[i]));
    }
    if (!events.metric.empty()) families.push_back(std::move(events));
    MetricFamily info =
        family("ztk_exporter_build_info",
               "1, labelled with the exporter's version and, once attached, the API library's "
               "version and the board.",
               MetricType::Gauge);
    addSample(
        info,
        {{"version", ZTK_VERSION}, {"kit_version", link.facts().kitVersion}, {"board", link.facts().board}},
        1);
    families.push_back(std::move(info));
    return families;
}

}  // namespace ztkexporter

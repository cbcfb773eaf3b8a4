// entities.cpp - discovery of the board's parts and their readings.
#include "entities.hpp"

#include <algorithm>
#include <cmath>

#include "boardtables.hpp"
#include "supplies.hpp"

namespace ztksnmp {

namespace {

using ztktools::Quantity;

// Each kind of part has its own index range, and the position within it comes from the hardware:
// sensor bit, supply number or card slot. An index therefore stays the same whichever other parts
// are present. Supply sensors take ten indexes per supply, so the fan speed (k = 8) of supply 2 is
// 2000 + 20 + 8 = 2028.
constexpr int kChassis = 1;
constexpr int kMainboard = 2;
constexpr int kCardBase = 100;
constexpr int kSupplyBase = 200;
constexpr int kFanBase = 300;
constexpr int kSupplyFanBase = 400;
constexpr int kSensorBase = 1000;
constexpr int kSupplySensorBase = 2000;

// The entity-state alarm of the STATUS_WORD bits set in `word`, and
// whether any bit the agent alarms on is set.
uint8_t alarmOf(unsigned word)
{
    // Bits whose alarm is neither Critical nor Major add nothing, so a word can have bits set and
    // still give 0, which the callers take as no alarm. Both flags can be set at once.
    uint8_t alarm = 0;
    for (const ztktools::StatusBit& b : ztktools::kStatusWord) {
        if (!((word >> b.bit) & 1u)) continue;
        if (b.alarm == ztktools::SupplyAlarm::Critical) alarm |= kAlarmCritical;
        if (b.alarm == ztktools::SupplyAlarm::Major) alarm |= kAlarmMajor;
    }
    return alarm;
}

// How the kit gives each quantity, and how the sensor row shows it.  The
// API answers temperatures and voltages to the thousandth (the drivers read
// milli-degrees and millivolts), fans in whole rpm.
struct Unit {
    SensorType type;
    int precision;
    const char* units;
};
constexpr Unit kCelsius{SensorType::Celsius, 3, "degrees Celsius"};
constexpr Unit kVolts{SensorType::VoltsDC, 3, "volts"};
constexpr Unit kAmperes{SensorType::Amperes, 3, "amperes"};
constexpr Unit kWatts{SensorType::Watts, 3, "watts"};
constexpr Unit kRpm{SensorType::Rpm, 0, "rpm"};

// Scales to an integer with `precision` implied decimals, rounded to the nearest: 12.345 at
// precision 3 becomes 12345, and 1200 at precision 0 stays 1200.
Reading fixedPoint(double value, int precision)
{
    return {true, std::llround(value * std::pow(10.0, precision))};
}

// A supply's sensors, k = 0..8 by their place in this table.
struct SupplySensorDef {
    const char* name;
    Unit unit;
};
// The order is fixed by the reader in discoverSupply, which works out the record field from k: 0
// to 2 are the input side, 3 to 5 the output side, then two temperatures and the fan. The place
// also goes into the entity index, where a supply has room for ten sensors.
const SupplySensorDef kSupplySensors[] = {
    {"input voltage", kVolts},   {"input current", kAmperes},  {"input power", kWatts},
    {"output voltage", kVolts},  {"output current", kAmperes}, {"output power", kWatts},
    {"temperature 1", kCelsius}, {"temperature 2", kCelsius},  {"fan speed", kRpm},
};
constexpr int kSupplyFanSensor = 8;

std::string supplyName(int n)
{
    return "Power supply " + std::to_string(n);
}

}  // namespace

// Discovery runs once, here; refresh() later reads only what was found. The sensor readers capture
// `this`, so they are good only for the object at this address.
Board::Board(const std::string& kitVersion)
{
    DLL_VERSION v{};
    std::string model = "unknown";
    if (call(ZTK_DLL_Version(&v)) == ZTK_OK) model = "VXA-" + std::to_string(v.udwBoardProduct);
    addEntity(
        {kChassis, PhysClass::Chassis, 0, -1, "chassis", model + " network appliance", false, model, ""});
    addEntity({kMainboard, PhysClass::Module, kChassis, 0, "mainboard", model + " mainboard", false, model,
               kitVersion});

    // Supplies come first because discoverHwm leaves out the input voltages of those listed here.
    // If the query fails the list is empty and the hardware monitor's input voltages are kept.
    std::vector<int> supplies;
    unsigned short psus = 0;
    if (call(ZTK_PSU_QueryDevices(&psus)) == ZTK_OK) {
        for (unsigned n : ztktools::suppliesIn(psus)) supplies.push_back(static_cast<int>(n));
    }
    for (int n : supplies) discoverSupply(n);
    unsigned mask = 0;
    if (call(ZTK_HWM_DevInfo(&mask)) == ZTK_OK) discoverHwm(mask, supplies);
    discoverCards();

    // Only the entities are sorted. sensors_ must keep its order, since the state rows refer to
    // fan speed sensors by position.
    std::sort(entities_.begin(), entities_.end(),
              [](const Entity& a, const Entity& b) { return a.index < b.index; });
    const auto now = std::chrono::system_clock::now();
    for (StateRow& s : states_) s.lastChanged = now;
    // The returned changes are dropped: the first reading only sets the starting point for later
    // refreshes.
    refresh();
}

// The sensor takes the index of its entity, so callers leave it 0. It is copied before the entity
// is moved away.
void Board::addSensor(Entity e, Sensor s)
{
    s.index = e.index;
    addEntity(std::move(e));
    sensors_.push_back(std::move(s));
}

void Board::discoverHwm(unsigned mask, const std::vector<int>& supplies)
{
    for (const ztktools::SensorDef* def : ztktools::presentSensors(mask)) {
        const int bit = static_cast<int>(def->bit);
        const bool supplyInput = def->reader == ztktools::Reader::PowerSupplyInput;
        // A supply the PSU family answers for reads its input to the
        // millivolt among its own sensors; the whole volts of the hardware
        // monitor would only repeat it.
        if (supplyInput && std::count(supplies.begin(), supplies.end(), def->number)) continue;
        const Unit unit = def->quantity == Quantity::Temperature ? kCelsius
                          : def->quantity == Quantity::Fan       ? kRpm
                                                                 : kVolts;
        int parent = kMainboard;
        int relPos = bit + 1;
        std::string name = def->label;
        if (def->quantity == Quantity::Fan) {
            // The fan is a part of its own; its speed sensor sits in it.
            parent = kFanBase + bit;
            relPos = 1;
            addEntity({parent, PhysClass::Fan, kMainboard, bit + 1, def->label,
                       std::string(def->label) + " of the mainboard", false, "", ""});
            // The speed sensor is appended by addSensor below, so the present size is the position
            // it will get: with 5 sensors so far, it lands at 5. No other sensor may be added in
            // between. The 0 means that no supply belongs to this fan.
            states_.emplace_back(parent, 0, static_cast<int>(sensors_.size()));
            name += " speed";
        } else {
            name += def->quantity == Quantity::Temperature ? " temperature" : " voltage";
        }
        // The same precision goes to the sensor row and to its reader, so the scaled value and the
        // stated decimals agree.
        const int precision = ztktools::decimalPlaces(*def);
        // The reader keeps the pointer `def` and uses it at each refresh, so the definition has to
        // outlive the board.
        addSensor(
            {kSensorBase + bit, PhysClass::Sensor, parent, relPos, name, name + " sensor", false, "", ""},
            {0, unit.type, precision, unit.units, [def, precision, this] {
                 double value = 0;
                 if (call(ztktools::readSensor(*def, &value)) != ZTK_OK) return Reading{};
                 return fixedPoint(value, precision);
             }});
    }
}

void Board::discoverSupply(int n)
{
    const int supply = kSupplyBase + n;
    const std::string name = supplyName(n);
    addEntity({supply, PhysClass::PowerSupply, kChassis, n, name, name, true, "", ""});
    states_.emplace_back(supply, n, -1);
    // The readers keep this position rather than a pointer, which would not survive supplies_
    // moving its records as more are added.
    const size_t at = supplies_.size();
    supplies_.emplace_back();
    supplies_.back().n = static_cast<unsigned>(n);

    const int fan = kSupplyFanBase + n;
    addEntity({fan, PhysClass::Fan, supply, 1, name + " fan", name + " fan", false, "", ""});
    // The loop below appends one sensor per table entry, in order, so the fan speed lands 8 places
    // after the present end: at 12 when there are 4 sensors now.
    states_.emplace_back(fan, n, static_cast<int>(sensors_.size()) + kSupplyFanSensor);

    for (int k = 0; k < static_cast<int>(std::size(kSupplySensors)); ++k) {
        const SupplySensorDef& def = kSupplySensors[k];
        const int precision = def.unit.precision;
        // Each reader takes its value from the records the refresh read.
        std::function<Reading()> read = [this, at, k, precision]() -> Reading {
            const ztktools::SupplyRecords& r = supplies_[at];
            if (k < 6) {
                // For k = 4, side is 1 (output) and k % 3 is 1 (amperes), the output current. Each
                // side has its own result code, so one can fail while the other still reads.
                const int side = k / 3;
                if (r.sidesRc[side] != ZTK_OK) return {};
                const PSU_WATTS& w = r.sides[side];
                const float f = k % 3 == 0 ? w.fVolts : k % 3 == 1 ? w.fAmperes : w.fWatts;
                return fixedPoint(ztktools::decimalOf(f), precision);
            }
            if (r.sensorsRc != ZTK_OK) return {};
            if (k == kSupplyFanSensor) return {true, r.sensors.uwFanRpm};
            return fixedPoint(ztktools::decimalOf(k == 6 ? r.sensors.fTemp_1 : r.sensors.fTemp_2), precision);
        };
        const std::string sensorName = name + " " + def.name;
        const int parent = k == kSupplyFanSensor ? fan : supply;
        Sensor s{0, def.unit.type, precision, def.unit.units, std::move(read)};
        // Ties the sensor to its supply, so that refresh() can mark it Nonoperational while the
        // supply reports an alarm.
        s.supply = n;
        addSensor({kSupplySensorBase + 10 * n + k, PhysClass::Sensor, parent,
                   k == kSupplyFanSensor ? 1 : k + 1, sensorName, sensorName + " sensor", false, "", ""},
                  std::move(s));
    }
}

void Board::discoverCards()
{
    // A card shows itself by a bypass controller or an EEPROM in its slot;
    // bit 0 of either answer is the mainboard.
    unsigned short lbp = 0, eep = 0;
    // A failed query counts as no device found, so the other query alone can still show a card.
    if (call(ZTK_LBP_QueryDevices(&lbp)) != ZTK_OK) lbp = 0;
    if (call(ZTK_EEP_QueryDevices(&eep)) != ZTK_OK) eep = 0;
    const unsigned slots = lbp | eep;
    for (unsigned slot = 1; slot <= ztktools::kLastSlot; ++slot) {
        if (!(slots & (1u << slot))) continue;
        const std::string name = "Expansion card in slot " + std::to_string(slot);
        std::string descr = name + ":";
        if (lbp & (1u << slot)) descr += " LAN bypass";
        if (eep & (1u << slot)) descr += (lbp & (1u << slot)) ? ", EEPROM" : " EEPROM";
        addEntity({kCardBase + static_cast<int>(slot), PhysClass::Module, kChassis, static_cast<int>(slot),
                   name, descr, true, "", ""});
    }
}

// The search is by supply number, not by position. Null means no such supply, and callers have to
// test for it.
const ztktools::SupplyRecords* Board::supplyReading(int n) const
{
    for (const ztktools::SupplyRecords& r : supplies_)
        if (static_cast<int>(r.n) == n) return &r;
    return nullptr;
}

void Board::readSupplies()
{
    // Each record is replaced whole, its number included, so readSupply must return the number it
    // was given or supplyReading would no longer find it. Its four result codes are passed to
    // call() afterwards.
    for (ztktools::SupplyRecords& r : supplies_) {
        r = ztktools::readSupply(r.n);
        for (int rc : {r.statusRc, r.sensorsRc, r.sidesRc[0], r.sidesRc[1]}) call(rc);
    }
}

// Needs the sensors and supply records of the same refresh, as a fan is judged by the speed
// already stored in its sensor.
void Board::readStates()
{
    for (StateRow& row : states_) {
        OperState oper = OperState::Unknown;
        uint8_t alarm = 0;
        const ztktools::SupplyRecords* supply = supplyReading(row.supply);
        if (row.fanSensor >= 0) {
            // A fan that stands still cools nothing; its supply may also
            // flag its fan as failing.
            const Sensor& speed = sensors_[static_cast<size_t>(row.fanSensor)];
            // An unreadable speed is stored as 0 too, so the status is tested first; without that,
            // a failed read would pass for a stopped fan. Such a fan stays Unknown with no alarm.
            if (speed.status != SensorStatus::Unavailable) {
                const bool failing = speed.value == 0 || (supply && supply->statusOk() &&
                                                          ((supply->status >> ztktools::kStatusFans) & 1u));
                oper = failing ? OperState::Disabled : OperState::Enabled;
                if (failing) alarm = kAlarmCritical;
            }
        } else if (supply && supply->statusOk()) {
            alarm = alarmOf(supply->status);
            oper = alarm ? OperState::Disabled : OperState::Enabled;
        }
        // A change of alarm alone, say from Major to Critical, also moves the time, though
        // refresh() reports only changes of the operational state.
        if (oper != row.oper || alarm != row.alarm) row.lastChanged = std::chrono::system_clock::now();
        row.oper = oper;
        row.alarm = alarm;
    }
}

// The order matters: supply records first, since the supply sensors take their values from them,
// then the sensors, then the states that judge both. The old states are saved by position, which
// holds because no row is added or moved meanwhile.
std::vector<OperChange> Board::refresh()
{
    apiCalls_ = 0;
    std::vector<OperState> before;
    for (const StateRow& s : states_) before.push_back(s.oper);

    readSupplies();
    for (Sensor& s : sensors_) {
        const Reading r = s.read();
        s.value = r.ok ? r.value : 0;
        s.status = SensorStatus::Unavailable;
        if (r.ok) s.status = SensorStatus::Ok;
        if (r.ok && s.supply) {
            // The readings of a supply that reports a fault are not those of
            // a working one.
            const ztktools::SupplyRecords* sr = supplyReading(s.supply);
            if (sr && sr->statusOk() && alarmOf(sr->status)) s.status = SensorStatus::Nonoperational;
        }
    }
    readStates();
    refreshedAt_ = std::chrono::steady_clock::now();

    std::vector<OperChange> changes;
    for (size_t i = 0; i < states_.size(); ++i) {
        const OperState now = states_[i].oper;
        // Only a step between two known states is reported. Enabled, Unknown, Disabled over three
        // refreshes gives no change at either step, while Enabled straight to Disabled gives one.
        const bool known = before[i] != OperState::Unknown && now != OperState::Unknown;
        if (known && before[i] != now) changes.push_back({states_[i].index, now, states_[i].alarm});
    }
    return changes;
}

}  // namespace ztksnmp

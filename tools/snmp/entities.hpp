// entities.hpp - the board as the rows of the standard entity, entity-sensor
// and entity-state tables, read through the public API only.  Knows nothing
// of SNMP transport: the MIB handlers (mib.cpp) serve what this holds.
//
// Indexes are made from what the board's capability row, its slots and its
// sensor numbers say, never from the order things were found in, so that a
// management station's stored rows keep meaning the same part across
// restarts of the agent:
//
//     1                    the chassis
//     2                    the mainboard in it
//     100 + slot           the expansion card in slot 1..kLastSlot (8)
//     200 + n              power supply n
//     300 + bit            a mainboard fan, by its capability bit
//     400 + n              power supply n's fan
//     1000 + bit           a mainboard sensor, by its capability bit
//     2000 + 10 n + k      sensor k (0..8) of power supply n
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "supplies.hpp"
#include "ztkinc.h"

namespace ztksnmp {

// Values of the MIBs' enumerations that the agent serves.
enum class PhysClass { Chassis = 3, PowerSupply = 6, Fan = 7, Sensor = 8, Module = 9 };
enum class SensorType { VoltsDC = 4, Amperes = 5, Watts = 6, Celsius = 8, Rpm = 10 };
enum class SensorStatus { Ok = 1, Unavailable = 2, Nonoperational = 3 };
enum class OperState { Unknown = 1, Disabled = 2, Enabled = 3 };
constexpr int kScaleUnits = 9;

// EntityAlarmStatus is a BITS value: bit n is the n-th bit from the top of
// the first octet.
constexpr uint8_t kAlarmCritical = 0x80 >> 2;
constexpr uint8_t kAlarmMajor = 0x80 >> 3;

struct Entity {
    int index;
    PhysClass cls;
    int containedIn;  // 0 for the chassis
    int relPos;       // position among the siblings
    std::string name;
    std::string descr;
    bool fru;
    std::string model;     // the board's model, on the chassis and the mainboard
    std::string software;  // the kit's version, on the mainboard
};

// One reading: the value in the sensor's fixed-point units, or none.
struct Reading {
    bool ok = false;
    long long value = 0;
};

struct Sensor {
    int index;  // the entity this is the sensor row of
    SensorType type;
    int precision;  // decimal places of the value
    std::string units;
    std::function<Reading()> read;
    int supply = 0;  // 1.. for a power supply's sensor
    // As of the last refresh:
    SensorStatus status = SensorStatus::Unavailable;
    long long value = 0;
};

// A row of the entity-state table: each supply and each fan.
struct StateRow {
    StateRow(int index_, int supply_, int fanSensor_) : index(index_), supply(supply_), fanSensor(fanSensor_)
    {
    }
    int index;
    int supply;     // 1.. for a supply or a supply's fan
    int fanSensor;  // for a fan: its speed sensor, by position in sensors(); else -1
    OperState oper = OperState::Unknown;
    uint8_t alarm = 0;
    std::chrono::system_clock::time_point lastChanged;
};

// A state row whose operational state went from enabled to disabled or
// back, for the notification that reports it.
struct OperChange {
    int index;
    OperState now;
    uint8_t alarm;
};

class Board {
  public:
    // Finds what the attached board has.  kitVersion goes into the
    // mainboard's software revision.
    explicit Board(const std::string& kitVersion);
    Board(const Board&) = delete;  // the readers point into it
    Board& operator=(const Board&) = delete;

    const std::vector<Entity>& entities() const { return entities_; }
    const std::vector<Sensor>& sensors() const { return sensors_; }
    const std::vector<StateRow>& states() const { return states_; }

    // Reads every sensor and state anew.  Returns the state rows whose
    // operational state went between enabled and disabled; a change to or
    // from unknown (a failed read) is none.
    std::vector<OperChange> refresh();
    std::chrono::steady_clock::time_point refreshedAt() const { return refreshedAt_; }
    // API calls the last refresh made.
    unsigned apiCalls() const { return apiCalls_; }

  private:
    void addEntity(Entity e) { entities_.push_back(std::move(e)); }
    void discoverHwm(unsigned mask, const std::vector<int>& supplies);
    void discoverSupply(int n);
    void discoverCards();
    void addSensor(Entity e, Sensor s);
    const ztktools::SupplyRecords* supplyReading(int n) const;  // nullptr for 0 or an unknown supply
    void readSupplies();
    void readStates();
    int call(int rc)
    {
        ++apiCalls_;
        return rc;
    }

    std::vector<Entity> entities_;
    std::vector<Sensor> sensors_;
    std::vector<StateRow> states_;
    std::vector<ztktools::SupplyRecords> supplies_;  // each supply's records as of the last refresh
    std::chrono::steady_clock::time_point refreshedAt_{};
    unsigned apiCalls_ = 0;
};

}  // namespace ztksnmp

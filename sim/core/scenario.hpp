// scenario.hpp - the board as a versioned JSON scenario (ztksim save/load,
// capture).
#pragma once

#include <string>

#include "layout.hpp"

namespace ztksim::detail {

// The scenario format this simulator writes and reads.
constexpr int kScenarioVersion = 1;

// `now` is the board clock of `m`, for the time left on running timers.
std::string scenarioToJson(const Model& m, double now);

// Parses a whole scenario into `out`; throws std::invalid_argument naming
// the first fault.  Running timers hold their time left in their deadline
// fields until placeScenario puts them on the live board's clock.
void scenarioFromJson(const std::string& json, Model& out);
void placeScenario(Model& loaded, Model& live);

}  // namespace ztksim::detail

// mib.hpp - the board's rows registered with the net-snmp agent library:
// entPhysicalTable (ENTITY-MIB), entPhySensorTable (ENTITY-SENSOR-MIB) and
// entStateTable (ENTITY-STATE-MIB), read-only, refreshed at most once per
// minimum interval, and the entStateOperEnabled/entStateOperDisabled
// notifications sent through the master agent.
#pragma once

#include "entities.hpp"

namespace ztksnmp {

// Registers the three tables over `board` (which must outlive the agent
// session) and a timer that refreshes the board every `minIntervalSec`, so
// that state changes are noticed without a request.  Call between
// init_agent and init_snmp.  False when the library refused a table.
bool registerTables(Board& board, double minIntervalSec);

}  // namespace ztksnmp

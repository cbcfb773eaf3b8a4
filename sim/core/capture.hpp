// capture.hpp - a scenario read from whatever board the process runs on.
#pragma once

#include <string>
#include <vector>

#include "ztksim/board.hpp"

namespace ztksim {

// Reads, without changing anything but the slot multiplexer, everything the
// board's driver libraries can read: sensor texts and names, input bits,
// LED, case-open latch, the registers 0x00..0x4F of every slot's bypass
// controller, the EEPROM bytes, and the firmware (F-segment through
// "/dev/mem", release files, UEFI variable) where the process may read it.
// The libraries are "libztkio.so" and "libztksmb.so" as the dynamic
// loader's ordinary search path finds them.  Returns the scenario; `notes`
// receives one line for each part that could not be read.  Throws
// std::runtime_error when a driver library cannot be loaded.
ZTKSIM_API std::string captureScenario(std::vector<std::string>& notes);

}  // namespace ztksim

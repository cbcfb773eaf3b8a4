// lcm.hpp - the front-panel LCD module on the board's serial port.
//
// The module answers the front-panel packet protocol (lcmpacket.h) behind a
// pseudo-terminal: the firmware stand-in hands out its terminal side when a
// program opens the board's LCD port.  Its screen, settings and keys live in
// the board's state file, so every process on the board sees one module;
// the terminal is served by a thread of the first process on the board that
// opens the port (firmware::openLcmPort), and taken over by the next one
// when that process ends (a fork of it serves nothing: it leaves the
// serving to its parent).  The thread sleeps until bytes come on the line,
// and looks at the keys every few milliseconds only while a program has
// the terminal open.
//
// Model choices: the module answers only at the speed it is set to (bytes
// at another speed are noise to it and are dropped); a reboot answers, then
// nothing for kLcmRebootSeconds, and comes back with its boot screen; the
// speed change is answered at the old speed.
#pragma once

#include <string>
#include <vector>

#include "layout.hpp"
#include "lcmpacket.h"

namespace ztksim::detail {

constexpr double kLcmRebootSeconds = 0.1;
constexpr uint32_t kLcmMaxSlowMs = 10000;

// The module every fresh board carries: four lines of twenty characters.
void initLcm(LcmModule& m);

// Index of the key `name` in ztklcm::kKeys, -1 for an unknown name.
int lcmKeyIndex(const std::string& name);
// Keys held at `now`, one bit per key as the keypad reports them.
uint8_t lcmKeysHeld(const LcmModule& m, double now);

// What the module does with the command `in` at `now`: its answer or
// refusal in `answer`.  False for a packet that is no command (a module
// answers nothing to those).
bool lcmCommand(LcmModule& m, const ztklcm::Packet& in, ztklcm::Packet& answer, double now);

// The screen's lines, or those of the boot screen, each as many characters
// as the module has columns.
enum class LcmScreen { Now, Boot };
std::vector<std::string> lcmScreen(const LcmModule& m, LcmScreen which);

}  // namespace ztksim::detail

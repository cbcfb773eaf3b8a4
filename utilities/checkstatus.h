// checkstatus.h - exit statuses of the I/O checks that judge the hardware
// (ledcheck, resetcheck, hwmcheck), so that a script can tell a passed
// check from a failed one and from a driver that answered nothing at all.
// casecheck keeps exit status 0 whatever its verdict.
#pragma once

namespace checkstatus {

constexpr int kPassed = 0;       // every verdict line says OK
constexpr int kAlarm = 1;        // at least one ALARM line
constexpr int kNothingRead = 2;  // the driver failed every read: no verdict could be reached

}  // namespace checkstatus

// driver.hpp - what libztksimcore.so offers the simulated driver libraries
// and the firmware stand-in.  All of them act on the board named by
// ZTKSIM_STATE (or the per-user default) at the time of the call.
#pragma once

#include <cstddef>

#include "callpath.hpp"
#include "ztksim/board.hpp"

namespace ztksim::driver {

// The thirteen functions of libztkio.so.
ZTKSIM_CALL_PATH ZTKSIM_API int hwmSensor(int id, char* text) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int hwmName(int id, char* text) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int getCaseOpen(int* status) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int clearCaseOpen() noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int wdtConfig(int timeBase, int count) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int wdtStart() noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int wdtStop() noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int wdtReload() noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int setSled(int mode) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int getSled(int* mode) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int getSwr(int* status) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int readGpi(int* value) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int writeGpo(int value) noexcept;

// The four functions of libztksmb.so.
ZTKSIM_CALL_PATH ZTKSIM_API int switchSlot(int muxAddr, int slot) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int readWord(int addr, int reg, unsigned char* word) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int writeByte(int addr, int reg, int data) noexcept;
ZTKSIM_CALL_PATH ZTKSIM_API int readByte(int addr, int reg, unsigned char* data) noexcept;

}  // namespace ztksim::driver

namespace ztksim::firmware {

// Each returns 0 or an errno value (EACCES: "/dev/mem" denied; ENOENT: no
// such release file; EIO: the board cannot be read or the path does not
// fit).

// A fresh image of physical memory whose F-segment is the board's, opened
// read-write; *fd receives the descriptor.
ZTKSIM_API int openDevMem(bool closeOnExec, int* fd) noexcept;
// Path of a file standing in for the release file `which` (Centos or Lsb).
ZTKSIM_API int releasePath(ReleaseFile which, char* path, size_t size) noexcept;
// Path of a file holding what the UEFI variable command prints (empty for
// a missing variable).
ZTKSIM_API int uefiOutputPath(char* path, size_t size) noexcept;
// The terminal of the board's LCD module (lcm.hpp), opened with `flags`;
// ENOENT when no module can be served.
ZTKSIM_API int openLcmPort(int flags, int* fd) noexcept;
// Path of the board's own /run ("<state file>.run"), made when missing.
ZTKSIM_API int runFolder(char* path, size_t size) noexcept;

}  // namespace ztksim::firmware

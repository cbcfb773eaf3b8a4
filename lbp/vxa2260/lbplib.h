/*
 * lbplib.h - entry points of the LAN-bypass plug-in "vxa2260lbp.so".
 *
 * The board library looks these up by name and calls them with the board's
 * slot count appended as `maxslots`.  Slot 0 is the mainboard's controller,
 * slots 1..maxslots the expansion cards' controllers behind the slot
 * multiplexer.  Every entry point returns 0 or a result code of ztkinc.h:
 * -5 for a slot above maxslots (or a missing feature), -4 for an argument out
 * of range, -1 for an empty slot or a transfer that failed three times, and
 * the SMBus library's own value when the multiplexer switch fails.
 *
 * The entry points serialise among themselves within the process: an
 * expansion-slot operation switches the multiplexer and then relies on it
 * for every following transfer.
 */
#ifndef ZTK_LBPLIB_H
#define ZTK_LBPLIB_H

#include "ztkinc.h"

#ifdef __cplusplus
extern "C" {
#endif

int _brdZTK_LBP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo,
                           unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_FactoryReset(unsigned char ubSlot, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SaveConfig(unsigned char ubSlot, unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus,
                               unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo, unsigned char ubEnable,
                              unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus,
                            unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus,
                               unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus,
                                  unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo, unsigned char ubEnable,
                                  unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus,
                                      unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg,
                            unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo,
                           unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo,
                          unsigned short maxslots) ZTK_NOEXCEPT;
int _brdZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo, unsigned char* pubStatus,
                            unsigned short maxslots) ZTK_NOEXCEPT;

/* Selects the way to the controller of ubSlot (switching the multiplexer for
 * an expansion slot) and stores its bus address. */
int _get_path_addr(unsigned char ubSlot, unsigned char* pubAddr) ZTK_NOEXCEPT;
/* 0 when a controller answers in ubSlot, -1 when none does, or the
 * multiplexer's failure value. */
int _check_slot_exist(unsigned char ubSlot) ZTK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZTK_LBPLIB_H */

// lbp.cpp - recording double of the LAN-bypass plug-in "vxa2260lbp.so".
#include "double.hpp"

extern "C" {

// Logs LAN-bypass calls and answers the programmed result, keeping no pair, port or timer state of
// its own. Where a slot is given it is logged first, and maxslots is last throughout, so a test
// can read from the log which slot limit its caller passed down.
DOUBLE_EXPORT int _brdZTK_LBP_QueryDevices(unsigned short* puwSlotsDev, unsigned short maxslots) noexcept
{
    return RECORD(puwSlotsDev, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_DeviceInfo(unsigned char ubSlot, LBPDEV_INFO* pstuDevInfo,
                                         unsigned short maxslots) noexcept
{
    // The structure is not filled in; a test can check only that its address came through.
    return RECORD(ubSlot, pstuDevInfo, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_FactoryReset(unsigned char ubSlot, unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SaveConfig(unsigned char ubSlot, unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_GetPairsStatus(unsigned char ubSlot, PAIRS_STATUS* pstuPairsStatus,
                                             unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, pstuPairsStatus, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SetPairBypass(unsigned char ubSlot, unsigned char ubPairNo,
                                            unsigned char ubEnable, unsigned short maxslots) noexcept
{
    // Slot 0, pair 1, enable 1 and a limit of 8 are logged as {0, 1, 1, 8}.
    return RECORD(ubSlot, ubPairNo, ubEnable, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SetAllPairs(unsigned char ubSlot, unsigned char ubStatus,
                                          unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, ubStatus, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SetJustOnPairs(unsigned char ubSlot, unsigned char ubStatus,
                                             unsigned short maxslots) noexcept
{
    // maxslots is unsigned, so a caller that passes 0xFFFF is logged as 65535 and not as -1.
    return RECORD(ubSlot, ubStatus, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SetSystemOffPairs(unsigned char ubSlot, unsigned char ubStatus,
                                                unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, ubStatus, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SetPortDisconnect(unsigned char ubSlot, unsigned char ubPortNo,
                                                unsigned char ubEnable, unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, ubPortNo, ubEnable, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_SetAllPortsDisconnect(unsigned char ubSlot, unsigned char ubStatus,
                                                    unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, ubStatus, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_TimerConfig(unsigned char ubSlot, LBP_TIMERCFG stuLbpTimerCfg,
                                          unsigned short maxslots) noexcept
{
    // The record matches the non-template add, which is preferred over the template and pushes the
    // four fields. Slot 0, the record {1, 10, 1, 1} and a limit of 8 become six values, {0, 1, 10,
    // 1, 1, 8}. Args has room for eight and push does not check, so a longer record would need a
    // larger BRDREC_MAX_ARGS.
    return RECORD(ubSlot, stuLbpTimerCfg, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_TimerStart(unsigned char ubSlot, unsigned char ubTimerNo,
                                         unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, ubTimerNo, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_TimerStop(unsigned char ubSlot, unsigned char ubTimerNo,
                                        unsigned short maxslots) noexcept
{
    // A stop is logged the same way with or without an earlier start. The recorder counts per
    // symbol, so the order of calls to different functions cannot be read back.
    return RECORD(ubSlot, ubTimerNo, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_TimerTick(unsigned char ubSlot, unsigned char ubTimerNo,
                                        unsigned short maxslots) noexcept
{
    return RECORD(ubSlot, ubTimerNo, maxslots);
}

DOUBLE_EXPORT int _brdZTK_LBP_TimerStatus(unsigned char ubSlot, unsigned char ubTimerNo,
                                          unsigned char* pubStatus, unsigned short maxslots) noexcept
{
    // *pubStatus is left as the caller set it.
    return RECORD(ubSlot, ubTimerNo, pubStatus, maxslots);
}

}  // extern "C"

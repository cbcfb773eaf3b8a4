// state.h - the state of the API library libztkapi.so: whether it is
// initialised and attached, the handles it holds, the lifecycle of
// ZTK_DLL_Init and ZTK_DLL_DeInit, and the bounded waits and the result
// frame that every part of the library uses.
//
// Internal.  The library is one translation unit: ztkapi.cpp includes the
// headers of this folder and then the family files (*_lvl1.cpp), each of
// which includes the headers it uses, so that every family file also reads
// and compiles on its own.  Everything here has internal linkage and belongs
// to that one translation unit; no other may include it.
#ifndef ZTK_SYSAPI_STATE_H
#define ZTK_SYSAPI_STATE_H

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "monotonic.h"
#include "ztkexport.h"
#include "ztkinc.h"

namespace {

// --- library state ------------------------------------------------------------

// Set at the start of ZTK_DLL_Init; cleared when identification fails and
// by ZTK_DLL_DeInit.
std::atomic<bool> fDllReady{false};
// A board library is loaded and has accepted the board.
std::atomic<bool> fBoardReady{false};
// The board library; null when none is loaded.
std::atomic<void*> pLibHandle{nullptr};
// This library's own handle of the hardware-monitor plug-in, for the two
// sensor-text calls.  Opened on first use, never closed.
std::atomic<void*> pHwmHandle{nullptr};
// The LCD module has been opened by the application.
std::atomic<bool> fLcmOpened{false};

constexpr char kHwmPlugin[] = "vxa2260hwm.so";

// ZTK_DLL_Init and ZTK_DLL_DeInit run one at a time (ztkapi.cpp): the step
// that runs and the thread that runs it.
struct Lifecycle {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    enum Step { kIdle, kInit, kDeInit };
    // Guarded by `lock`.
    Step step = kIdle;
    pthread_t runner{};  // the thread running `step`
    unsigned long udwInitsDone = 0;
    int iInitResult = 0;  // of the latest Init that ran
};
Lifecycle gLifecycle;

// Registers the fork handlers of this library; once, from the first
// ZTK_DLL_Init or the first call of any thread (see "fork" below).
inline void watchForks() noexcept;

// A failure inside a frame is raised as its result code and becomes the
// result here; nothing ever leaves the library as an exception.
template <class Body>
int guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (int iCode) {
        return iCode;
    } catch (...) {
        return ZTK_ERR_FAILURE;
    }
}

using ztkclock::deadlineAfter;

// Waits on `cv` until `done()` or the deadline; false on time-out.
template <class Done>
bool waitUntil(pthread_cond_t& cv, pthread_mutex_t& m, const timespec& deadline, Done done)
{
    while (!done())
        if (pthread_cond_clockwait(&cv, &m, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) return done();
    return true;
}

}  // namespace

#endif  // ZTK_SYSAPI_STATE_H

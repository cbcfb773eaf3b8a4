// boardlib.cpp - the board library "vxa2260.so": attach and release, the
// board's state, the hardware-lock registry and the SMBus discovery.  The
// families' entry points (the *_lvl2.cpp files included at the end, one
// translation unit) reach their feature plug-ins through the dispatch frame
// of boardframe.h.

#include <ctype.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boardframe.h"
#include "smbus_walk.h"

// ---------------------------------------------------------------------------
// Board state: file-scope data exported under its plain names, so that a
// diagnostic tool can read it with dlsym.  Each object has the size and
// representation of its plain C type (unsigned char, bool, int, void*,
// pthread_mutex_t).  Attach and release run alone, but dispatch reads the
// row index and fills the handle slots from any thread, so everything but
// the locks themselves is a lock-free std::atomic of that C type; the checks
// below hold the compiler to the same layout.
// ---------------------------------------------------------------------------

namespace {

template <class T>
constexpr bool kSameAsCType = sizeof(std::atomic<T>) == sizeof(T) &&
                              alignof(std::atomic<T>) == alignof(T) && std::atomic<T>::is_always_lock_free;
static_assert(kSameAsCType<unsigned char> && kSameAsCType<bool> && kSameAsCType<int> && kSameAsCType<void*>,
              "the exported board state must keep the layout of its C types");

constexpr std::size_t kMemioWindow = 0x1000000;  // the memory-mapped I/O window pMemioPtr would hold

}  // namespace

extern "C" {

ZTK_EXPORT std::atomic<unsigned char> ubSystemPlatformIndex{0};
ZTK_EXPORT std::atomic<bool> fBoardMatch{false};
ZTK_EXPORT std::atomic<int> hDevMem{-1};
// A 16 MiB memory-mapped I/O window; no feature of this board maps it.
ZTK_EXPORT std::atomic<void*> pMemioPtr{nullptr};

// One slot per feature family.  A filled slot is never closed: the plug-in
// stays loaded for the life of the process.
ZTK_EXPORT std::atomic<void*> pHwmHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pGpioHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pWdtHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pLcmHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pLbpHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pEepHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pPsuHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pSledHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pSwrHandle{nullptr};
// Families for which this board has no plug-in; their slots stay empty.
ZTK_EXPORT std::atomic<void*> pMiscHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pPoeHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pBcmHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pIgnHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pGpsHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pGsrHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pCanHandle{nullptr};
ZTK_EXPORT std::atomic<void*> pTssHandle{nullptr};

// Lock registry.  On this board only pci_mutex is ever initialised: it
// serialises the configuration-space ports 0xCF8/0xCFC.
ZTK_EXPORT pthread_mutex_t hwm_mutex, sio_mutex, gpio_mutex, pci_mutex, smb_mutex, mmio_mutex, tco_mutex,
    kcs_mutex, ast1400_mutex;
ZTK_EXPORT std::atomic<bool> flag_hwm_mutex{false}, flag_sio_mutex{false}, flag_gpio_mutex{false},
    flag_pci_mutex{false}, flag_smb_mutex{false}, flag_mmio_mutex{false}, flag_tco_mutex{false},
    flag_kcs_mutex{false}, flag_ast1400_mutex{false};

}  // extern "C"

std::atomic<const PLATFORM_SCHEME*> vxa2260::pPlatformRows{_hw_scheme};

namespace {

struct HardwareLock {
    pthread_mutex_t* mutex;
    std::atomic<bool>* initialised;
};
// The order in which release tears the locks down.
constexpr HardwareLock kLocksInClearOrder[] = {
    {&ast1400_mutex, &flag_ast1400_mutex}, {&gpio_mutex, &flag_gpio_mutex}, {&kcs_mutex, &flag_kcs_mutex},
    {&pci_mutex, &flag_pci_mutex},         {&tco_mutex, &flag_tco_mutex},   {&smb_mutex, &flag_smb_mutex},
    {&sio_mutex, &flag_sio_mutex},         {&hwm_mutex, &flag_hwm_mutex},   {&mmio_mutex, &flag_mmio_mutex},
};

constexpr char kBoardModel[] = "vxa2260";
constexpr unsigned short kBoardMajor = 0, kBoardMinor = 1, kBoardBuild = 40;

// Closes "/dev/mem" if the board holds it open, and marks it not open.
void close_dev_mem() noexcept
{
    const int fd = hDevMem.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0) close(fd);
}

// Port access of the SMBus discovery on the board itself.
struct SystemPorts {
    void grant(unsigned short first, unsigned long count, bool on) { (void)ioperm(first, count, on ? 1 : 0); }
    void write32(unsigned int value, unsigned short port) { outl(value, port); }
    unsigned int read32(unsigned short port) { return inl(port); }
    void write8(unsigned char value, unsigned short port) { outb(value, port); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Attach, release, locks
// ---------------------------------------------------------------------------

// Selects the capability row of the identified board.  A BIOS ID that names
// no row leaves row 0 selected; the first equal row wins, so a repeated ID
// further down is never chosen.
bool _inner_check_board(BIOSID_LIB stuBiosLib) noexcept
{
    fBoardMatch.store(true, std::memory_order_release);
    unsigned char ubIndex = 0;
    const PLATFORM_SCHEME* rows = pPlatformRows.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < kPlatformRows; ++i) {
        if (std::strncmp(stuBiosLib.biosid, rows[i].biosid, sizeof stuBiosLib.biosid) == 0) {
            ubIndex = static_cast<unsigned char>(i);
            break;
        }
    }
    ubSystemPlatformIndex.store(ubIndex, std::memory_order_release);
    return true;
}

void __clear_all_mutex() noexcept
{
    for (const HardwareLock& lock : kLocksInClearOrder) {
        if (lock.initialised->exchange(false, std::memory_order_acq_rel)) pthread_mutex_destroy(lock.mutex);
    }
}

extern "C" {

ZTK_EXPORT int _subCheckBiosID(BIOSID_LIB stuBiosLib) noexcept
{
    if (fBoardMatch.load(std::memory_order_acquire)) return ZTK_OK;
    if (hDevMem.load(std::memory_order_acquire) < 0) {
        // Kept open until release, so it must not reach programs the
        // application starts.
        const int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
        if (fd < 0) return ZTK_ERR_MISMATCH;  // no raw-memory privilege: not this board's process
        hDevMem.store(fd, std::memory_order_release);
    }
    _inner_check_board(stuBiosLib);
    if (pthread_mutex_init(&pci_mutex, nullptr) != 0) {
        // Not attached after all: without the PCI lock a later attach must
        // try again rather than answer 0 at once, and "/dev/mem" is not kept
        // for a board that is not in use.
        __clear_all_mutex();
        close_dev_mem();
        fBoardMatch.store(false, std::memory_order_release);
        return ZTK_ERR_FAILURE;
    }
    flag_pci_mutex.store(true, std::memory_order_release);
    return ZTK_OK;
}

ZTK_EXPORT void _subReleaseMutex(void) noexcept
{
    // The LCD module keeps showing and scanning until it is told to close;
    // close it whenever its plug-in was opened, whether or not the module was.
    if (pLcmHandle.load(std::memory_order_acquire)) (void)_subZTK_LCM_DeviceClose();
    if (void* window = pMemioPtr.exchange(nullptr, std::memory_order_acq_rel)) munmap(window, kMemioWindow);
    close_dev_mem();
    fBoardMatch.store(false, std::memory_order_release);
    __clear_all_mutex();
}

ZTK_EXPORT int _subZTK_DLL_Version(DLL_VERSION* pstuDllVersion) noexcept
{
    // The product number is the first run of digits in the model name.
    char prodname[10];
    std::snprintf(prodname, sizeof prodname, "%s", kBoardModel);
    int dwData = 0;
    for (std::size_t i = 0; i < std::strlen(prodname); ++i) {
        if (isdigit(static_cast<unsigned char>(prodname[i]))) {
            dwData = std::atoi(prodname + i);
            break;
        }
    }
    pstuDllVersion->uwDllMajor = 0;
    pstuDllVersion->uwDllMinor = 0;
    pstuDllVersion->uwDllBuild = 0;
    pstuDllVersion->udwBoardProduct = static_cast<unsigned int>(dwData);
    pstuDllVersion->uwBoardMajor = kBoardMajor;
    pstuDllVersion->uwBoardMinor = kBoardMinor;
    pstuDllVersion->uwBoardBuild = kBoardBuild;
    return ZTK_OK;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// SMBus host-controller discovery
// ---------------------------------------------------------------------------

bool _search_SMBus_device(unsigned short* psmbbase) noexcept
{
    // The configuration ports are serialised by pci_mutex, which exists only
    // between attach and release; without it there is no safe walk.
    if (!flag_pci_mutex.load(std::memory_order_acquire)) return false;
    pthread_mutex_lock(&pci_mutex);
    SystemPorts ports;
    const bool found = vxa2260::smbus::find_controller(ports, psmbbase);
    pthread_mutex_unlock(&pci_mutex);
    return found;
}

bool _first_uses_SMBus(unsigned short* psmbbase) noexcept
{
    if (!_search_SMBus_device(psmbbase)) return false;
    SystemPorts ports;
    vxa2260::smbus::clear_host_status(ports, *psmbbase);
    return true;
}

// ---------------------------------------------------------------------------
// The families
// ---------------------------------------------------------------------------

#include "eep_lvl2.cpp"
#include "gpio_lvl2.cpp"
#include "hwm_lvl2.cpp"
#include "lbp_lvl2.cpp"
#include "lcm_lvl2.cpp"
#include "poe_lvl2.cpp"
#include "psu_lvl2.cpp"
#include "sled_lvl2.cpp"
#include "swr_lvl2.cpp"
#include "wdt_lvl2.cpp"

/*
 * symlookup.h - the one way the kit finds a library's entry point by name
 * and opens a library on its first use.  The API library (board library,
 * hardware-monitor plug-in), the board library (feature plug-ins) and the
 * tests' open-by-name helpers all go through it, so the rules are the same
 * at every level:
 *
 * - An entry point is missing when the loader reports an error for it, and
 *   also when it resolves to null without one (an IFUNC resolver that finds
 *   no implementation, an absolute symbol at 0): calling it would jump to 0.
 *   The library frames answer a missing entry point with -5.
 * - A library slot is opened at most once into its handle slot.  Threads
 *   that race on the first call each get a reference from the loader; the
 *   one whose store loses gives its extra reference back, so the slot holds
 *   exactly one reference however many threads raced.  A failed open leaves
 *   the slot empty and the next call tries again.
 *
 * Internal and header-only: nothing here is exported.
 */
#ifndef ZTK_SYMLOOKUP_H
#define ZTK_SYMLOOKUP_H

#include <dlfcn.h>

#include <atomic>

#include "ztkinc.h"

namespace ztkdl {

// Entry-point type of a declaration: the same result and parameters.  The
// libraries behind a lookup are plain C functions, so the noexcept of the
// declaration is dropped.
template <class Fn>
struct EntryPoint;
template <class R, class... A>
struct EntryPoint<R (*)(A...)> {
    using type = R (*)(A...);
};
template <class R, class... A>
struct EntryPoint<R (*)(A...) noexcept> {
    using type = R (*)(A...);
};
template <class Fn>
using EntryPointT = typename EntryPoint<Fn>::type;

// Entry point `name` of `handle` as the function-pointer type Fn; null when
// it is missing.  The loader's error state is per thread, so clearing it
// before and asking after the lookup tells a missing symbol apart even while
// other threads look up theirs.
template <class Fn>
Fn find(void* handle, const char* name) noexcept
{
    dlerror();
    void* symbol = dlsym(handle, name);
    if (dlerror() != nullptr) return nullptr;
    return reinterpret_cast<Fn>(symbol);
}

// As find, for the library frames, typed like the declaration Fn without its
// noexcept (what another library defines is a plain C function): a missing
// entry point is raised as -5.
template <class Fn>
EntryPointT<Fn> lookup(void* handle, const char* name)
{
    const EntryPointT<Fn> entry = find<EntryPointT<Fn>>(handle, name);
    if (entry == nullptr) throw ZTK_ERR_NOTSUPP;
    return entry;
}

// The library in `slot`, opened from `file` with `flags` on the first call
// that finds the slot empty; null when it cannot be opened.  The bare file
// name lets the loader's search path decide where it is found.
inline void* openOnce(std::atomic<void*>& slot, const char* file, int flags) noexcept
{
    if (void* handle = slot.load(std::memory_order_acquire)) return handle;
    void* opened = dlopen(file, flags);
    if (opened == nullptr) return nullptr;
    void* expected = nullptr;
    if (slot.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) return opened;
    dlclose(opened);  // another thread stored its reference first
    return expected;
}

}  // namespace ztkdl

#endif /* ZTK_SYMLOOKUP_H */

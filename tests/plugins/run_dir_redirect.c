/*
 * run_dir_redirect.c - test stand-in for the machine's /run/ztk.
 *
 * The GPIO plug-in keeps its output record in /run/ztk, one record per
 * machine.  Tests run many simulated boards side by side, each with its
 * own outputs, so each test gives its board its own folder: with
 * ZTKTEST_RUN_DIR set, open() and mkdir() of "/run/ztk" and of anything
 * below it go to that folder instead.  Linked into a test executable it
 * applies in-process; LD_PRELOAD carries it into programs the test runs.
 * Without ZTKTEST_RUN_DIR every path passes unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Kit targets build with hidden visibility; these must interpose. */
#define STANDIN __attribute__((visibility("default")))

static const char kRunDir[] = "/run/ztk";

static const char* redirect(const char* path, char* buf, size_t size)
{
    const char* dir = getenv("ZTKTEST_RUN_DIR");
    const size_t len = sizeof kRunDir - 1;
    if (dir == NULL || path == NULL || strncmp(path, kRunDir, len) != 0 ||
        (path[len] != '\0' && path[len] != '/'))
        return path;
    if ((size_t)snprintf(buf, size, "%s%s", dir, path + len) >= size) return path;
    return buf;
}

/* The next definition in the loader's order: another stand-in or libc. */
static void* next(_Atomic(void*)* slot, const char* name)
{
    void* fn = atomic_load_explicit(slot, memory_order_acquire);
    if (fn == NULL) {
        fn = dlsym(RTLD_NEXT, name);
        atomic_store_explicit(slot, fn, memory_order_release);
    }
    return fn;
}

#define OPEN_STANDIN(NAME)                                                                     \
    STANDIN int NAME(const char* path, int flags, ...)                                         \
    {                                                                                          \
        static _Atomic(void*) real;                                                            \
        mode_t mode = 0;                                                                       \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                   \
            va_list ap;                                                                        \
            va_start(ap, flags);                                                               \
            mode = (mode_t)va_arg(ap, int);                                                    \
            va_end(ap);                                                                        \
        }                                                                                      \
        char buf[4096];                                                                        \
        int (*fn)(const char*, int, ...) = (int (*)(const char*, int, ...))next(&real, #NAME); \
        return fn(redirect(path, buf, sizeof buf), flags, mode);                               \
    }

OPEN_STANDIN(open)
OPEN_STANDIN(open64)

STANDIN int mkdir(const char* path, mode_t mode)
{
    static _Atomic(void*) real;
    char buf[4096];
    int (*fn)(const char*, mode_t) = (int (*)(const char*, mode_t))next(&real, "mkdir");
    return fn(redirect(path, buf, sizeof buf), mode);
}

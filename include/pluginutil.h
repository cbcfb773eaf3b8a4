/*
 * pluginutil.h - small pieces the feature plug-ins share.  Header-only and
 * internal: each plug-in compiles its own copy, nothing is exported.
 */
#ifndef ZTK_PLUGINUTIL_H
#define ZTK_PLUGINUTIL_H

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "ztkinc.h"

#ifdef __cplusplus

namespace ztkplugin {

// The platform-I/O plug-ins report any driver failure as "Function
// Failure"; the driver's own value is not passed on.
constexpr int ioResult(int dwDriver) noexcept
{
    return dwDriver == 0 ? ZTK_OK : ZTK_ERR_FAILURE;
}

// Folder of the files a plug-in shares with the other processes on the
// board (records and locks).  /run is emptied at boot, which is what those
// files want: they describe the running system only.
constexpr char kRunDir[] = "/run/ztk";

// Opens (creating it, and the folder, as needed) the shared file at `path`
// below kRunDir for reading and writing; -1 with errno set when it cannot
// be had, e.g. for a user other than root.  A folder made by another
// process at the same moment is no failure.
inline int openRunFile(const char* path) noexcept
{
    constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(path, kFlags, 0644);
    if (fd < 0 && errno == ENOENT && (mkdir(kRunDir, 0755) == 0 || errno == EEXIST))
        fd = open(path, kFlags, 0644);
    return fd;
}

}  // namespace ztkplugin

#endif /* __cplusplus */

#endif /* ZTK_PLUGINUTIL_H */

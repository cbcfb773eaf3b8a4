// firmware.cpp - the files the firmware stand-in hands out in place of
// "/dev/mem", the release files and the UEFI variable command.  They live
// beside the state file and are rewritten from the board at every open, so
// a process sees the firmware as the board holds it at that moment.  Beside
// them is the board's own /run, where the stand-in sends "/run/ztk".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver.hpp"
#include "model.hpp"
#include "store.hpp"

namespace ztksim::firmware {
namespace {

using namespace ztksim::detail;

constexpr off_t kPhysicalSize = 0x100000;  // the first MiB of physical memory
constexpr off_t kFsegBase = 0xF0000;

bool writeAll(int fd, const void* data, size_t size, off_t at)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// Writes `data` to a new file and renames it to `path`, so a concurrent
// reader sees the old or the new content, never a mix.  Returns the open
// descriptor of the new file when `keep` is set, else closes it.
int publish(const std::string& path, const void* data, size_t size, off_t at, off_t length, bool keep,
            bool closeOnExec)
{
    std::string tmp = path + ".XXXXXX";
    int fd = mkostemp(tmp.data(), closeOnExec ? O_CLOEXEC : 0);
    if (fd < 0) return -1;
    bool ok =
        ftruncate(fd, length) == 0 && writeAll(fd, data, size, at) && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    if (keep) return fd;
    close(fd);
    return 0;
}

int copyPath(const std::string& p, char* out, size_t size)
{
    if (p.size() + 1 > size) return EIO;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return 0;
}

const char* const kReleaseSuffix[] = {".centos-release", ".lsb-release"};
const char* const kReleaseText[] = {
    "CentOS Linux release 7.9.2009 (Core)\n",
    "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04\nDISTRIB_CODENAME=jammy\nDISTRIB_DESCRIPTION=\"Ubuntu 22.04.4 "
    "LTS\"\n",
};

}  // namespace

int openDevMem(bool closeOnExec, int* fd) noexcept
{
    try {
        const std::string path = statePath();
        std::shared_ptr<Mapping> m = openBoard(path);
        std::vector<uint8_t> fseg(kFsegSize);
        {
            Locked lock(*m);
            if (!m->file().model.devMem) return EACCES;
            std::memcpy(fseg.data(), m->file().model.fseg, kFsegSize);
        }
        int d =
            publish(path + ".devmem", fseg.data(), fseg.size(), kFsegBase, kPhysicalSize, true, closeOnExec);
        if (d < 0) return EIO;
        *fd = d;
        return 0;
    } catch (...) {
        return EIO;
    }
}

int releasePath(ReleaseFile which, char* out, size_t size) noexcept
{
    if (which != ReleaseFile::Centos && which != ReleaseFile::Lsb) return ENOENT;
    try {
        const std::string path = statePath();
        std::shared_ptr<Mapping> m = openBoard(path);
        {
            Locked lock(*m);
            if (m->file().model.release != static_cast<int32_t>(which)) return ENOENT;
        }
        const int i = which == ReleaseFile::Centos ? 0 : 1;
        const std::string file = path + kReleaseSuffix[i];
        if (publish(file, kReleaseText[i], std::strlen(kReleaseText[i]), 0, 0, false, true) != 0) return EIO;
        return copyPath(file, out, size);
    } catch (...) {
        return EIO;
    }
}

int uefiOutputPath(char* out, size_t size) noexcept
{
    try {
        const std::string path = statePath();
        std::shared_ptr<Mapping> m = openBoard(path);
        std::string bytes;
        {
            Locked lock(*m);
            const Model& model = m->file().model;
            // A missing variable: cat prints nothing (its error goes to /dev/null).
            if (model.uefiPresent)
                bytes.assign(reinterpret_cast<const char*>(model.uefi),
                             std::min<size_t>(model.uefiLen, kUefiMax));
        }
        const std::string file = path + ".efivar";
        if (publish(file, bytes.data(), bytes.size(), 0, 0, false, true) != 0) return EIO;
        return copyPath(file, out, size);
    } catch (...) {
        return EIO;
    }
}

int runFolder(char* out, size_t size) noexcept
{
    try {
        const std::string dir = detail::runFolder(statePath());
        // A name already there is taken as it is: if it is no folder, the
        // opens below it fail with ENOTDIR, as on a machine without a usable
        // /run.
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        return copyPath(dir, out, size);
    } catch (...) {
        return EIO;
    }
}

}  // namespace ztksim::firmware

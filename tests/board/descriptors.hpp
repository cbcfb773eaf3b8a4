// descriptors.hpp - what a process's open descriptors lead to, read from
// /proc, for tests that a descriptor is closed or not inherited.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace boardtest {

// Targets of the open descriptors of process `pid` ("self" for this one)
// whose path contains `part`.
inline std::vector<std::string> descriptorsTo(const std::string& pid, const std::string& part)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.find(part) != std::string::npos) found.push_back(target);
    }
    return found;
}

}  // namespace boardtest

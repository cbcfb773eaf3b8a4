// tempdir.hpp - a private folder of the test's own under the system's
// temporary folder (mkdtemp: mode 0700, a fresh name), removed with all it
// holds at the end of its scope.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ztktest {

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& prefix = "ztktest")
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace ztktest

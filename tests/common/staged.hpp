// staged.hpp - an installation of the kit that lacks some of its plug-ins.
// The staging folder ZTK_STAGED_DIR (set by the test registration; the only
// folder the loader searches besides the simulated drivers) holds links to
// the kit's built libraries but the plug-ins left out, and a test installs
// one of those while the application runs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/process.hpp"

namespace ztktest {

class StagedKit {
  public:
    explicit StagedKit(std::vector<std::string> absent) : absent_(std::move(absent)) {}

    // Empties the staging folder and links every library of the kit into it
    // but the absent plug-ins.
    void stage() const
    {
        empty();
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(kitLib())) {
            const std::string name = e.path().filename().string();
            if (e.is_directory() || e.path().extension() != ".so") continue;
            if (std::find(absent_.begin(), absent_.end(), name) != absent_.end()) continue;
            std::filesystem::create_symlink(e.path(), staged() / name);
        }
    }
    static void empty()
    {
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(staged()))
            std::filesystem::remove(e.path());
    }
    // Installs one of the kit's plug-ins into the staged installation.
    static void install(const std::string& plugin)
    {
        std::filesystem::create_symlink(kitLib() / plugin, staged() / plugin);
    }

  private:
    static std::filesystem::path staged()
    {
        const char* d = std::getenv("ZTK_STAGED_DIR");
        if (!d) throw std::runtime_error("ZTK_STAGED_DIR is not set; run the tests through ctest");
        return d;
    }
    static std::filesystem::path kitLib() { return std::filesystem::path(buildDir()) / "lib"; }

    std::vector<std::string> absent_;
};

}  // namespace ztktest

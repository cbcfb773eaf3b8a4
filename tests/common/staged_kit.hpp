// staged_kit.hpp - the kit installed without some of its plug-ins.  The
// staging folder (ZTK_STAGED_DIR, set by CTest), the only folder the loader
// searches besides the simulated drivers, holds links to every library of
// the build but the plug-ins left out; install() adds one while the
// application runs, as a package installed later would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/process.hpp"
#include "ztkinc.h"
#include "ztksim/board.hpp"

namespace ztktest {

class StagedKit : public ::testing::Test {
  protected:
    explicit StagedKit(std::set<std::string> leftOut) : leftOut_(std::move(leftOut)) {}

    ztksim::Board board = ztksim::SimBoard().build();

    static std::filesystem::path staged()
    {
        const char* d = std::getenv("ZTK_STAGED_DIR");
        if (!d) throw std::runtime_error("ZTK_STAGED_DIR is not set; run the tests through ctest");
        return d;
    }
    static std::filesystem::path kitLib() { return std::filesystem::path(buildDir()) / "lib"; }
    static void install(const std::string& plugin)
    {
        std::filesystem::create_symlink(kitLib() / plugin, staged() / plugin);
    }

    void SetUp() override
    {
        empty();
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(kitLib())) {
            const std::string name = e.path().filename().string();
            if (e.is_directory() || e.path().extension() != ".so" || leftOut_.count(name)) continue;
            std::filesystem::create_symlink(e.path(), staged() / name);
        }
        ASSERT_EQ(ZTK_DLL_Init(), ZTK_OK);
    }
    void TearDown() override
    {
        ZTK_DLL_DeInit();
        empty();
    }

  private:
    static void empty()
    {
        for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(staged()))
            std::filesystem::remove(e.path());
    }
    const std::set<std::string> leftOut_;
};

}  // namespace ztktest

// The kit installed with "cmake --install" into a fresh prefix, as an
// application developer gets it: where each file lands, what its dynamic
// section says, the API library's second file name, and an application
// built against a moved copy of the tree with pkg-config and with the
// CMake package, run on the simulated board.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "common/tempdir.hpp"
#include "ztksim/board.hpp"

namespace fs = std::filesystem;

namespace {

// Every file of the install tree outside the documentation folder, relative
// to the prefix.
const std::set<std::string> kInstalledFiles = {
#if ZTK_HAVE_ZTK_TOOL
    "sbin/ztk",
    "share/man/man8/ztk.8",
#endif
#if ZTK_HAVE_EXPORTER
    "lib/systemd/system/ztk-exporter.service",
    "sbin/ztk-exporter",
    "share/man/man8/ztk-exporter.8",
#endif
#if ZTK_HAVE_SNMP_AGENT
    "lib/systemd/system/ztk-snmp-agent.service",
    "sbin/ztk-snmp-agent",
    "share/man/man8/ztk-snmp-agent.8",
#endif
#if ZTK_HAVE_GUARD
    "lib/systemd/system/ztk-guardd.service",
    "sbin/ztk-guardd",
    "share/doc/ztk-tools/examples/guard.toml",
    "share/man/man5/ztk-guard.toml.5",
    "share/man/man8/ztk-guardd.8",
#endif
    "bin/apigpio",
    "bin/apiled",
    "bin/bypasscheck",
    "bin/casecheck",
    "bin/eepcheck",
    "bin/gpiocheck",
    "bin/hwmcheck",
    "bin/ledcheck",
    "bin/resetcheck",
    "bin/wdtcheck",
    "bin/ztksim",
    "include/ztkinc.h",
    "lib/cmake/ztkapi/ztkapiConfig.cmake",
    "lib/cmake/ztkapi/ztkapiConfigVersion.cmake",
    "lib/libztkapi.so",
    "lib/pkgconfig/ztkapi.pc",
    "lib/python3/dist-packages/ztk/__init__.py",
    "lib/python3/dist-packages/ztk/_c.py",
    "lib/python3/dist-packages/ztk/_catalogue.py",
    "lib/python3/dist-packages/ztk/_prototypes.py",
    "lib/python3/dist-packages/ztk/board.py",
    "lib/python3/dist-packages/ztk/errors.py",
    "lib/python3/dist-packages/ztk/events.py",
    "lib/python3/dist-packages/ztk/lcm.py",
    "lib/python3/dist-packages/ztk/library.py",
    "lib/python3/dist-packages/ztk/py.typed",
    "lib/python3/dist-packages/ztk/records.py",
    "lib/python3/dist-packages/ztk/sensors.py",
    "lib/sdk-ztkapi-0.1.32.so",
    "lib/ztk/vxa2260.so",
    "lib/ztk/vxa2260eep.so",
    "lib/ztk/vxa2260gpio.so",
    "lib/ztk/vxa2260hwm.so",
    "lib/ztk/vxa2260lbp.so",
    "lib/ztk/vxa2260lcm.so",
    "lib/ztk/vxa2260psu.so",
    "lib/ztk/vxa2260sled.so",
    "lib/ztk/vxa2260swr.so",
    "lib/ztk/vxa2260wdt.so",
    "lib/ztksim/libztkfw.so",
    "lib/ztksim/libztkio.so",
    "lib/ztksim/libztksimcore.so",
    "lib/ztksim/libztksmb.so",
    "share/man/man1/ztksim.1",
    "share/man/man8/apigpio.8",
    "share/man/man8/apiled.8",
    "share/man/man8/bypasscheck.8",
    "share/man/man8/casecheck.8",
    "share/man/man8/eepcheck.8",
    "share/man/man8/gpiocheck.8",
    "share/man/man8/hwmcheck.8",
    "share/man/man8/ledcheck.8",
    "share/man/man8/resetcheck.8",
    "share/man/man8/wdtcheck.8",
    "share/ztk/alertmanager/alertmanager.yml",
    "share/ztk/prometheus/ztk-rules.test.yml",
    "share/ztk/prometheus/ztk-rules.yml",
};

// The documentation folder of the install tree.
constexpr const char* kDocDir = "share/doc/ztk";

// A temporary folder named after these tests.
struct TempDir : ztktest::TempDir {
    TempDir() : ztktest::TempDir("ztkpkg") {}
};

ztktest::ProcessResult shell(const std::string& command, double timeoutSec = 180)
{
    return ztktest::runProcess({"/bin/sh", "-c", command}, {}, timeoutSec);
}

::testing::AssertionResult succeeds(const std::string& command)
{
    ztktest::ProcessResult r = shell(command);
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << "\nexit " << r.status << "\n" << r.out << r.err;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t from = 0, to; from < text.size(); from = to + 1) {
        to = std::min(text.find('\n', from), text.size());
        lines.push_back(text.substr(from, to - from));
    }
    return lines;
}

// The environment of an instrumented program run on the installed kit at
// `prefix`, with `front` (if any) on LD_LIBRARY_PATH.  The sanitizers'
// runtime intercepts dlopen and calls the loader itself, which then reads
// the runtime's RUNPATH instead of the API library's: an instrumented
// program finds the private folder only at the end of LD_LIBRARY_PATH,
// where the library's RUNPATH would have put it.
std::vector<std::string> kitEnv(const fs::path& prefix, const std::string& front = "")
{
    std::string path = front;
#if ZTK_SANITIZED
    path += (path.empty() ? "" : ":") + (prefix / "lib/ztk").string();
#else
    (void)prefix;
#endif
    if (path.empty()) return {};
    return {"LD_LIBRARY_PATH=" + path};
}

// The entries of an ELF file's dynamic section that decide how the loader
// finds it and its libraries.
struct Dynamic {
    std::vector<std::string> needed;
    std::string soname;
    std::vector<std::string> searchPaths;  // the folders of RUNPATH and RPATH
};

Dynamic readDynamic(const fs::path& file)
{
    ztktest::ProcessResult r = ztktest::runProcess({ZTK_READELF, "-dW", file.string()});
    if (r.status != 0) throw std::runtime_error("readelf failed on " + file.string() + ": " + r.err);
    // Lines such as " 0x0000000000000001 (NEEDED)  Shared library: [libztkio.so]".
    Dynamic d;
    for (const std::string& line : linesOf(r.out)) {
        const size_t open = line.find('['), close = line.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string value = line.substr(open + 1, close - open - 1);
        const auto has = [&line](const char* tag) { return line.find(tag) != std::string::npos; };
        if (has("(NEEDED)")) d.needed.push_back(value);
        if (has("(SONAME)")) d.soname = value;
        if (has("(RUNPATH)") || has("(RPATH)")) {
            for (size_t from = 0, to; from <= value.size(); from = to + 1) {
                to = std::min(value.find(':', from), value.size());
                d.searchPaths.push_back(value.substr(from, to - from));
            }
        }
    }
    return d;
}

bool isElf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == std::string(
                                                             "\x7f"
                                                             "ELF");
}

// The C and C++ runtime and the sanitizer runtimes; everything else a file
// needs is a library of the kit or of the board.
bool isSystemRuntime(const std::string& lib)
{
    static const char* const kRuntimes[] = {
        "libc.so.",      "libm.so.",    "libdl.so.",    "libpthread.so.", "libgcc_s.so.",
        "libstdc++.so.", "libasan.so.", "libubsan.so.", "libtsan.so.",    "ld-linux",
    };
    for (const char* prefix : kRuntimes) {
        if (lib.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The line of `lines` that starts with `prefix`, runs of blanks squeezed to
// one; "" when there is none.
std::string squeezedLine(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string out;
        for (char c : line) {
            if (c != ' ' || out.empty() || out.back() != ' ') out += c;
        }
        return out;
    }
    return "";
}

class InstalledKit : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Programs started from here find libraries only where the
        // installed tree (through ztksim run) points, not in the build tree.
        unsetenv("LD_LIBRARY_PATH");
        prefix = tmp.path / "kit";
        ASSERT_TRUE(succeeds(std::string(ZTK_CMAKE_COMMAND) + " --install '" + ztktest::buildDir() +
                             "' --prefix '" + prefix.string() + "' >/dev/null"));
    }

    TempDir tmp;
    fs::path prefix;
};

TEST_F(InstalledKit, PutsEveryFileInItsFolderAndNothingElse)
{
    std::set<std::string> found;
    std::set<std::string> docs;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(prefix)) {
        if (e.is_directory()) continue;
        const fs::path rel = e.path().lexically_relative(prefix);
        const fs::path inDocs = rel.lexically_relative(kDocDir);
        if (!inDocs.empty() && *inDocs.begin() != "..")
            docs.insert(inDocs.string());
        else
            found.insert(rel.string());
    }
    EXPECT_EQ(found, kInstalledFiles);

    // The documentation keeps the folders of the source tree, so that its
    // relative links resolve: the README, the licence, all of docs/ and
    // examples/.
    const fs::path source = std::getenv("ZTK_SOURCE_DIR");
    std::set<std::string> expectedDocs = {"README.md", "LICENSE"};
    for (const char* folder : {"docs", "examples"}) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(source / folder)) {
            const fs::path rel = e.path().lexically_relative(source);
            // The guard daemon's example is the tools' (kInstalledFiles).
            if (!e.is_directory() && rel.parent_path() != "examples/guard") expectedDocs.insert(rel.string());
        }
    }
    EXPECT_EQ(docs, expectedDocs);
    EXPECT_EQ(docs.count("docs/api.md"), 1u);
    EXPECT_EQ(docs.count("docs/field-guide.md"), 1u);
}

// On a board the loader's search path alone decides which driver libraries
// serve the kit, so no file of the kit carries a search path of its own but
// the two that open the board library and the plug-ins by bare name: each
// names the private folder, relative to itself so that the tree can move.
// The simulated board's files find each other inside their own folder.
TEST_F(InstalledKit, OnlyTheLoadingLibrariesCarryASearchPath)
{
    // Every program and library of the table, the second name of the API
    // library aside (a link to the first).
    const auto kElfFiles =
        std::count_if(kInstalledFiles.begin(), kInstalledFiles.end(), [](const std::string& f) {
            return (f.rfind("bin/", 0) == 0 || f.rfind("sbin/", 0) == 0 ||
                    fs::path(f).extension() == ".so") &&
                   f != "lib/sdk-ztkapi-0.1.32.so";
        });
    const fs::path simFolder = fs::canonical(prefix / "lib/ztksim");
    const fs::path privateFolder = fs::canonical(prefix / "lib/ztk");
    const std::map<std::string, fs::path> kSearches = {
        {"lib/libztkapi.so", privateFolder},
        {"lib/ztk/vxa2260.so", privateFolder},
        {"bin/ztksim", simFolder},
        {"lib/ztksim/libztkio.so", simFolder},
        {"lib/ztksim/libztksmb.so", simFolder},
        {"lib/ztksim/libztkfw.so", simFolder},
    };
    int elfFiles = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(prefix)) {
        if (e.is_symlink() || !e.is_regular_file() || !isElf(e.path())) continue;
        ++elfFiles;
        const std::string file = e.path().lexically_relative(prefix).string();
        const std::vector<std::string> paths = readDynamic(e.path()).searchPaths;
        const auto searched = kSearches.find(file);
        if (searched == kSearches.end()) {
            EXPECT_EQ(paths, std::vector<std::string>{}) << file;
            continue;
        }
        ASSERT_EQ(paths.size(), 1u) << file;
        ASSERT_EQ(paths[0].rfind("$ORIGIN", 0), 0u) << file << ": " << paths[0];
        const std::string folder = e.path().parent_path().string() + paths[0].substr(std::strlen("$ORIGIN"));
        EXPECT_EQ(fs::weakly_canonical(folder), searched->second) << file << ": " << paths[0];
    }
    EXPECT_EQ(elfFiles, kElfFiles);
}

// The installed API library finds the board library and the LED plug-in in
// the private folder with nothing on LD_LIBRARY_PATH but what ztksim run
// puts there (the public library folder and the simulated drivers; in a
// sanitized build also the private folder, see kitEnv); and a
// folder on LD_LIBRARY_PATH still comes first, so a plug-in put there
// answers in place of the installed one.  The stand-in is the installed
// reset-button plug-in under the LED plug-in's name: it lacks the LED entry
// points, so apiled's first call fails with -5.
TEST_F(InstalledKit, PluginsComeFromThePrivateFolderAfterTheLoaderPath)
{
    const fs::path front = tmp.path / "front";
    fs::create_directories(front);
    fs::copy_file(prefix / "lib/ztk/vxa2260swr.so", front / "vxa2260sled.so");

    struct Case {
        const char* front;  // folder before the private one, "" for none
        bool ledSet;
    };
    const Case kCases[] = {{"", true}, {"/nonexistent", true}, {"FRONT", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.front);
        const std::vector<std::string> env =
            kitEnv(prefix, std::string(c.front) == "FRONT" ? front.string() : c.front);
        ztksim::Board board = ztksim::SimBoard().build();
        ztktest::ProcessResult r =
            ztktest::runProcess({(prefix / "bin/ztksim").string(), "run", "--", "apiled", "-green"}, env);
        EXPECT_EQ(r.out.find("Status LED setting OK") != std::string::npos, c.ledSet) << r.out << r.err;
        EXPECT_EQ(r.out.find("error code = FFFFFFFB") != std::string::npos, !c.ledSet) << r.out << r.err;
        EXPECT_EQ(board.led(), c.ledSet ? 1 : 0);
    }
}

// What each file needs beyond the C/C++ runtime: exactly the bare names
// the loader resolves through its search path on a board, never a path
// into the build tree or the simulated board's folder.
TEST_F(InstalledKit, EachFileNeedsItsLibrariesByBareName)
{
    const std::map<std::string, std::set<std::string>> kNeeds = {
        {"lib/libztkapi.so", {}},
        {"lib/ztk/vxa2260.so", {}},
        {"lib/ztk/vxa2260hwm.so", {"libztkio.so"}},
        {"lib/ztk/vxa2260wdt.so", {"libztkio.so"}},
        {"lib/ztk/vxa2260sled.so", {"libztkio.so"}},
        {"lib/ztk/vxa2260swr.so", {"libztkio.so"}},
        {"lib/ztk/vxa2260gpio.so", {"libztkio.so"}},
        {"lib/ztk/vxa2260lbp.so", {"libztksmb.so"}},
        {"lib/ztk/vxa2260eep.so", {"libztksmb.so"}},
        {"lib/ztk/vxa2260psu.so", {"libztkio.so"}},
        {"lib/ztk/vxa2260lcm.so", {}},
        {"bin/apigpio", {"libztkapi.so"}},
        {"bin/apiled", {"libztkapi.so"}},
        {"bin/eepcheck", {"libztksmb.so"}},
        {"bin/bypasscheck", {"libztksmb.so"}},
        {"bin/gpiocheck", {"libztkio.so"}},
        {"bin/wdtcheck", {"libztkio.so"}},
        {"bin/casecheck", {"libztkio.so"}},
        {"bin/ledcheck", {"libztkio.so"}},
        {"bin/resetcheck", {"libztkio.so"}},
        {"bin/hwmcheck", {"libztkio.so"}},
    };
    // The field tools are applications of the API library; the exporter
    // also takes Debian's prometheus-cpp and its web server, civetweb.
    std::map<std::string, std::set<std::string>> toolNeeds;
#if ZTK_HAVE_ZTK_TOOL
    toolNeeds["sbin/ztk"] = {"libztkapi.so"};
#endif
#if ZTK_HAVE_EXPORTER
    toolNeeds["sbin/ztk-exporter"] = {"libztkapi.so"};
    const std::vector<std::string> exporterNeeds = readDynamic(prefix / "sbin/ztk-exporter").needed;
    EXPECT_NE(std::find(exporterNeeds.begin(), exporterNeeds.end(), "libprometheus-cpp-core.so.1.0"),
              exporterNeeds.end());
    EXPECT_NE(std::find(exporterNeeds.begin(), exporterNeeds.end(), "libcivetweb.so.1"), exporterNeeds.end());
#endif
#if ZTK_HAVE_SNMP_AGENT
    // The SNMP subagent takes net-snmp's agent library and its base, not
    // snmpd's own MIB modules.
    toolNeeds["sbin/ztk-snmp-agent"] = {"libztkapi.so"};
    std::set<std::string> snmpNeeds;
    for (const std::string& lib : readDynamic(prefix / "sbin/ztk-snmp-agent").needed)
        if (lib.rfind("libnetsnmp", 0) == 0) snmpNeeds.insert(lib.substr(0, lib.find('.')));
    EXPECT_EQ(snmpNeeds, (std::set<std::string>{"libnetsnmp", "libnetsnmpagent"}));
#endif
#if ZTK_HAVE_GUARD
    toolNeeds["sbin/ztk-guardd"] = {"libztkapi.so"};
#endif
    std::map<std::string, std::set<std::string>> allNeeds = kNeeds;
    allNeeds.insert(toolNeeds.begin(), toolNeeds.end());
    for (const auto& [file, needs] : allNeeds) {
        std::set<std::string> kitNeeds;
        for (const std::string& lib : readDynamic(prefix / file).needed) {
            // Which of prometheus-cpp's libraries the exporter names
            // depends on the build (the sanitizers keep more of them).
            const bool debian = file == "sbin/ztk-exporter" &&
                                (lib.rfind("libprometheus-cpp-", 0) == 0 || lib == "libcivetweb.so.1");
            const bool netsnmp = file == "sbin/ztk-snmp-agent" && lib.rfind("libnetsnmp", 0) == 0;
            // The guard daemon's TOML reader and sd_notify are Debian's.
            const bool guardLibs = file == "sbin/ztk-guardd" && (lib.rfind("libtomlplusplus.so.", 0) == 0 ||
                                                                 lib.rfind("libsystemd.so.", 0) == 0);
            if (!isSystemRuntime(lib) && !debian && !netsnmp && !guardLibs) kitNeeds.insert(lib);
        }
        EXPECT_EQ(kitNeeds, needs) << file;
    }
    // The names the others record come from these libraries' SONAMEs.
    const std::map<std::string, std::string> kSonames = {
        {"lib/libztkapi.so", "libztkapi.so"},
        {"lib/ztksim/libztkio.so", "libztkio.so"},
        {"lib/ztksim/libztksmb.so", "libztksmb.so"},
    };
    for (const auto& [file, soname] : kSonames) EXPECT_EQ(readDynamic(prefix / file).soname, soname) << file;
}

// Programs built against a library called "sdk-ztkapi-0.1.32.so" and
// programs linked with that file of the kit both get the one API library
// of the install tree.
TEST_F(InstalledKit, ApiLibraryAnswersUnderItsSdkFileName)
{
    const fs::path sdk = prefix / "lib/sdk-ztkapi-0.1.32.so";
    ASSERT_TRUE(fs::is_symlink(sdk));
    EXPECT_EQ(fs::read_symlink(sdk), "libztkapi.so");  // relative: the tree can move

    struct Way {
        const char* probe;
        const char* recordedName;
    };
    const Way kWays[] = {
        {ZTK_PROBE_SDKNAME, "sdk-ztkapi-0.1.32.so"},
        {ZTK_PROBE_LINKEDNAME, "libztkapi.so"},
    };
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.probe);
        const std::vector<std::string> needed = readDynamic(way.probe).needed;
        EXPECT_NE(std::find(needed.begin(), needed.end(), way.recordedName), needed.end());

        ztksim::Board board = ztksim::SimBoard().build();
        ztktest::ProcessResult r =
            ztktest::runProcess({(prefix / "bin/ztksim").string(), "run", "--", way.probe}, kitEnv(prefix));
        EXPECT_EQ(r.out, "init 0 version 0 0.1.32 board 2260\n") << r.err;
        EXPECT_EQ(r.status, 0);
    }
}

// The field tools live in sbin; under ztksim run an ordinary user's PATH
// finds them, for the program named and for the scripts it starts.
TEST_F(InstalledKit, ZtksimRunFindsTheFieldToolsInSbin)
{
    if (!fs::exists(prefix / "sbin/ztk")) GTEST_SKIP() << "ztk is not part of this build";
    ztksim::Board board = ztksim::SimBoard().build();
    for (const std::vector<std::string>& program :
         {std::vector<std::string>{"ztk", "info"}, std::vector<std::string>{"/bin/sh", "-c", "ztk info"}}) {
        SCOPED_TRACE(program.back());
        std::vector<std::string> argv = {(prefix / "bin/ztksim").string(), "run", "--state", board.path(),
                                         "--"};
        argv.insert(argv.end(), program.begin(), program.end());
        std::vector<std::string> env = kitEnv(prefix);
        env.push_back("PATH=/usr/bin:/bin");
        const ztktest::ProcessResult r = ztktest::runProcess(argv, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("board            VXA-2260 (product 2260)\n", 0), 0u) << r.out;
    }
}

// The example application, built with its Makefile (pkg-config) and with
// its CMakeLists.txt (the CMake package) against a tree that was moved
// after installation, then run on the simulated board while an input
// changes.
TEST_F(InstalledKit, ApplicationBuildsAgainstAMovedTreeAndRunsOnTheBoard)
{
    const fs::path moved = tmp.path / "moved" / "ztk";
    fs::create_directories(moved.parent_path());
    fs::rename(prefix, moved);

    const fs::path examples = fs::path(std::getenv("ZTK_SOURCE_DIR")) / "examples";
    const std::string flags = ZTK_APP_CXXFLAGS;

    const fs::path viaPkgConfig = tmp.path / "pkgconfig";
    fs::create_directories(viaPkgConfig);
    fs::copy(examples / "boardwatch.cpp", viaPkgConfig);
    fs::copy(examples / "Makefile", viaPkgConfig);
    ASSERT_TRUE(succeeds("PKG_CONFIG_PATH='" + (moved / "lib/pkgconfig").string() +
                         "' PKG_CONFIG='" ZTK_PKG_CONFIG "' " ZTK_MAKE " -s -C '" + viaPkgConfig.string() +
                         "' CXX='" ZTK_CXX "' CXXFLAGS='-O2 " + flags + "' LDFLAGS='" + flags + "'"));

    const fs::path viaCMake = tmp.path / "cmake";
    std::string configure = std::string(ZTK_CMAKE_COMMAND) + " -S '" + examples.string() + "' -B '" +
                            viaCMake.string() + "' -DCMAKE_PREFIX_PATH='" + moved.string() +
                            "' -DCMAKE_CXX_COMPILER='" ZTK_CXX "' -DCMAKE_CXX_FLAGS='" + flags +
                            "' -DCMAKE_EXE_LINKER_FLAGS='" + flags + "'";
    if (std::string(ZTK_TOOLCHAIN_FILE) != "")
        configure += " -DCMAKE_TOOLCHAIN_FILE='" ZTK_TOOLCHAIN_FILE "'";
    ASSERT_TRUE(succeeds(configure + " >/dev/null"));
    ASSERT_TRUE(succeeds(std::string(ZTK_CMAKE_COMMAND) + " --build '" + viaCMake.string() + "' >/dev/null"));

    for (const fs::path& program : {viaPkgConfig / "boardwatch", viaCMake / "boardwatch"}) {
        SCOPED_TRACE(program);
        ztksim::Board board = ztksim::SimBoard().build();
        board.setSensor(0, "45250");
        board.setGpi(0x0F);
        // One change of inputs 1 and 3 while the program watches (or
        // before it registers, which the first poll reports the same way).
        std::thread change([&board] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            board.setGpi(0x0A);
        });
        ztktest::ProcessResult r = ztktest::runProcess(
            {(moved / "bin/ztksim").string(), "run", "--", program.string(), "1"}, kitEnv(moved));
        change.join();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty()) << r.err;
        EXPECT_EQ(lines.front(), "ZTK kit 0.1.32, board 2260 library 0.1.40");
        EXPECT_EQ(squeezedLine(lines, "CPU 1 temperature"), "CPU 1 temperature 45.25 C") << r.out;
        const auto events = std::count_if(
            lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("GPI event: ", 0) == 0; });
        EXPECT_EQ(events, 1) << r.out;
        EXPECT_EQ(squeezedLine(lines, "GPI event: ").substr(0, 40),
                  "GPI event: changed 0x05, levels 0x0a at ");
        EXPECT_EQ(lines.back(), "GPI events seen: 1") << r.out;
    }
}

}  // namespace

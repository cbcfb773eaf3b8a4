// main.cpp - ztk-snmp-agent: the board's chassis, mainboard, supplies, fans,
// sensors and expansion cards in the standard entity, entity-sensor and
// entity-state tables, served through snmpd as an AgentX subagent.
//
//   ztk-snmp-agent [-x ADDRESS] [--min-interval SECONDS] [--ping-interval SECONDS] [-f] [--version]
//
// Runs until SIGTERM or SIGINT, then unregisters from the master agent and
// releases the library.  Exit status: 0 after a signal, 1 when the board
// cannot be attached, the tables cannot be registered or the signals cannot
// be caught, 2 for a bad command line.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "boardtables.hpp"
#include "mib.hpp"
#include "ztkinc.h"

namespace {

constexpr int kExitUsage = 2;
constexpr const char* kName = "ztk-snmp-agent";

// The signal handler only writes a byte; the agent's loop sees the pipe
// readable and ends in order on its own thread.
int g_stopPipe[2] = {-1, -1};
volatile sig_atomic_t g_stop = 0;

extern "C" void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    ssize_t ignored = write(g_stopPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void onStopPipe(int fd, void*)
{
    char buf[16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    g_stop = 1;
}

int printVersion()
{
    std::printf("%s %s\n", kName, ZTK_VERSION);
    DLL_VERSION v{};
    int rc = ZTK_DLL_Init();
    if (rc == ZTK_OK) rc = ZTK_DLL_Version(&v);
    ZTK_DLL_DeInit();
    if (rc != ZTK_OK) {
        std::fprintf(stderr, "%s: library versions: %s (%d)\n", kName, ztktools::resultText(rc).c_str(), rc);
        return 1;
    }
    std::printf("API library libztkapi %u.%u.%u\nboard library vxa%u %u.%u.%u (VXA-%u)\nnet-snmp %s\n",
                v.uwDllMajor, v.uwDllMinor, v.uwDllBuild, v.udwBoardProduct, v.uwBoardMajor, v.uwBoardMinor,
                v.uwBoardBuild, v.udwBoardProduct, netsnmp_get_version());
    return 0;
}

// The library's own settings, before it initialises: a subagent, no
// configuration or persistent files of its own (everything comes from the
// command line), timers run from the loop rather than SIGALRM.
void configureLibrary(const std::string& address)
{
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    if (!address.empty())
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, address.c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    // Every object is known by number: reading MIB files would only cost
    // start-up time and warnings.
    setenv("MIBS", "", 1);
    setenv("MIBDIRS", "", 1);
}

bool installSignals()
{
    if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    signal(SIGPIPE, SIG_IGN);
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0 &&
           register_readfd(g_stopPipe[0], onStopPipe, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"ztk-snmp-agent - the board in the standard entity and sensor MIBs, as an AgentX subagent"};
    std::string address;
    double minInterval = 5.0;
    int pingSec = 15;
    bool foreground = false;
    bool version = false;
    app.add_option("-x", address,
                   "Master agent's AgentX socket, e.g. /var/agentx/master or tcp:localhost:705 "
                   "(default the library's)");
    app.add_option("--min-interval", minInterval,
                   "Seconds a reading of the board is served before the next (default 5)")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option(
           "--ping-interval", pingSec,
           "Seconds between checks that the master agent is there, and between reconnections (default 15)")
        ->check(CLI::Range(1, 3600));
    app.add_flag("-f", foreground, "Stay in the foreground");
    app.add_flag("--version", version, "Print the versions of the agent, the kit's libraries and net-snmp");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", kName, e.what(), kName);
        return kExitUsage;
    }
    if (version) return printVersion();

    snmp_enable_stderrlog();
    configureLibrary(address);
    // Into the background before the library is attached: its port grants
    // and its threads would not pass into the forked child.
    if (!foreground && netsnmp_daemonize(1, 1) != 0) {
        std::fprintf(stderr, "%s: cannot go to the background\n", kName);
        return 1;
    }
    const int rc = ZTK_DLL_Init();
    if (rc != ZTK_OK) {
        std::fprintf(stderr, "%s: library initialisation: %s (%d)\n", kName, ztktools::resultText(rc).c_str(),
                     rc);
        ZTK_DLL_DeInit();
        return 1;
    }
    auto board = std::make_unique<ztksnmp::Board>(ZTK_VERSION);
    // Every exit from here on releases the library, after the board.
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s: %s\n", kName, what);
        board.reset();
        ZTK_DLL_DeInit();
        return 1;
    };

    init_agent(kName);
    // While the master is away the subagent tries again every ping
    // interval, and registers its tables anew once it is back.  Set after
    // init_agent, which puts the library's default there.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, pingSec);
    if (!ztksnmp::registerTables(*board, minInterval)) return fail("cannot register the tables");
    if (!installSignals()) return fail("cannot install the signal handlers");
    init_snmp(kName);
    std::fprintf(stderr, "%s: serving %zu entities, %zu sensors, %zu state rows\n", kName,
                 board->entities().size(), board->sensors().size(), board->states().size());

    while (!g_stop) agent_check_and_process(1);
    std::fprintf(stderr, "%s: stopping\n", kName);
    // Closes the AgentX session, which unregisters the tables.
    snmp_shutdown(kName);
    board.reset();
    ZTK_DLL_DeInit();
    return 0;
}

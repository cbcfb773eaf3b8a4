// main.cpp - ztk-exporter: the board's sensors, states and events in the
// Prometheus text exposition format, read when scraped.
//
//   ztk-exporter [--listen ADDR:PORT] [--min-interval SECONDS] [--poll-interval MS]
//                [--guard-status FILE]
//
// Runs until SIGTERM or SIGINT, then stops reading the board, unregisters
// the kit's event callbacks, releases the library and ends.  Exit
// status: 0 after a signal, 1 when it cannot listen, 2 for a bad command
// line.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "collector.hpp"
#include "guard.hpp"
#include "http.hpp"
#include "ztkinc.h"

namespace {

constexpr int kExitUsage = 2;

// Versions of the exporter, the API library and the board library.
int printVersion()
{
    std::printf("ztk-exporter %s\n", ZTK_VERSION);
    DLL_VERSION v{};
    int rc = ZTK_DLL_Init();
    if (rc == ZTK_OK) rc = ZTK_DLL_Version(&v);
    ZTK_DLL_DeInit();
    if (rc != ZTK_OK) {
        std::fprintf(stderr, "ztk-exporter: library versions: %s (%d)\n", ZTK_ResultMessage(rc), rc);
        return 1;
    }
    std::printf("API library libztkapi %u.%u.%u\nboard library vxa%u %u.%u.%u (VXA-%u)\n", v.uwDllMajor,
                v.uwDllMinor, v.uwDllBuild, v.udwBoardProduct, v.uwBoardMajor, v.uwBoardMinor, v.uwBoardBuild,
                v.udwBoardProduct);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"ztk-exporter - the board's sensors, states and events for Prometheus"};
    std::string listen = "127.0.0.1:9797";
    double minInterval = 1.0;
    unsigned pollMs = 150;
    bool version = false;
    std::string guardStatus = "/run/ztk-guard/status.json";
    app.add_option("-l,--listen", listen, "Address and port to serve /metrics on (default 127.0.0.1:9797)");
    app.add_option("--min-interval", minInterval,
                   "Seconds a reading of the board is served again before the next read (default 1)")
        ->check(CLI::Range(0.0, 3600.0));
    app.add_option("--poll-interval", pollMs,
                   "Milliseconds between polls of each event source, 10..999 (default 150)")
        ->check(CLI::Range(10u, 999u));
    app.add_option("--guard-status", guardStatus, "ztk-guardd's status file (default /run/ztk-guard/status.json)");
    app.add_flag("--version", version,
                 "Print the versions of the exporter, the API library and the board library");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "ztk-exporter: %s\nRun 'ztk-exporter --help' for the options.\n", e.what());
        return kExitUsage;
    }
    if (version) return printVersion();
    const std::optional<std::string> port = ztkexporter::listeningPort(listen);
    if (!port) {
        std::fprintf(stderr,
                     "ztk-exporter: --listen: \"%s\" is not ADDRESS:PORT, an IPv4 address such as 127.0.0.1 "
                     "and a port from 0 to 65535\n",
                     listen.c_str());
        return kExitUsage;
    }

    // Every thread started from here on (the HTTP server's and the kit's
    // pollers) inherits the blocked mask: the signals reach only the wait
    // below, and the shutdown runs in order on this thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    ztkexporter::BoardLink link(static_cast<unsigned short>(pollMs));
    auto collector = std::make_shared<ztkexporter::BoardCollector>(link, minInterval);
    // The first read attaches the board and registers the event callbacks,
    // so events are counted from the start, not from the first scrape.
    collector->Collect();

    // The guard daemon's health beside the board's readings, from its
    // status file at each scrape.
    auto guard = std::make_shared<ztkexporter::GuardCollector>(guardStatus);
    ztkexporter::HttpServer server(*port, {collector, guard});
    if (!server.running()) {
        std::fprintf(stderr,
                     "ztk-exporter: cannot listen on %s: the port is in use or the address is not one of "
                     "this machine's (%s)\n",
                     listen.c_str(), server.error().c_str());
        return 1;
    }
    const std::string host = listen.substr(0, listen.rfind(':'));
    std::fprintf(stderr, "ztk-exporter: serving http://%s:%d/metrics\n", host.c_str(), server.port());

    int signal = 0;
    while (sigwait(&stop, &signal) != 0) {
    }
    std::fprintf(stderr, "ztk-exporter: %s, stopping\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // A read in progress ends first; no read starts after it, so the
    // callbacks may go and the library be released.
    collector->stop();
    link.close();
    // Nothing of the board is left to release.  The web server's own stop
    // waits for each worker's next poll of its socket, up to two seconds
    // with a client connected: the end of the process closes the
    // connections at once instead.
    std::fflush(nullptr);
    _exit(0);
}

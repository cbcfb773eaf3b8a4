// main.cpp - ztk-exporter: the board's sensors, states and events in the
// Prometheus text exposition format, read when scraped.
//
//   ztk-exporter [--listen ADDR:PORT] [--min-interval SECONDS] [--poll-interval MS]
//
// Runs until SIGTERM or SIGINT, then stops serving, unregisters the kit's
// event callbacks and releases the library.  Exit status: 0 after a signal,
// 1 when it cannot listen, 2 for a bad command line.
#include <prometheus/exposer.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "collector.hpp"
#include "guard.hpp"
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
    app.add_option("--poll-interval", pollMs, "Milliseconds between polls of each event source, 10..999 (default 150)")
        ->check(CLI::Range(10u, 999u));
    app.add_option("--guard-status", guardStatus, "ztk-guardd's status file (default /run/ztk-guard/status.json)");
    app.add_flag("--version", version, "Print the versions of the exporter, the API library and the board library");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "ztk-exporter: %s\nRun 'ztk-exporter --help' for the options.\n", e.what());
        return kExitUsage;
    }
    if (version) return printVersion();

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

    std::unique_ptr<prometheus::Exposer> exposer;
    try {
        exposer = std::make_unique<prometheus::Exposer>(listen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ztk-exporter: cannot listen on %s: %s\n", listen.c_str(), e.what());
        return 1;
    }
    exposer->RegisterCollectable(collector);
    // The exposer keeps a weak reference: the collector lives here.
    auto guard = std::make_shared<ztkexporter::GuardCollector>(guardStatus);
    exposer->RegisterCollectable(guard);
    const std::vector<int> ports = exposer->GetListeningPorts();
    const std::string host = listen.substr(0, listen.rfind(':'));
    std::fprintf(stderr, "ztk-exporter: serving http://%s:%d/metrics\n", host.c_str(), ports.empty() ? 0 : ports[0]);

    int signal = 0;
    while (sigwait(&stop, &signal) != 0) {
    }
    std::fprintf(stderr, "ztk-exporter: %s, stopping\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // No scrape may run while the callbacks go and the library is released.
    exposer.reset();
    link.close();
    return 0;
}

// ztk-exporter on the simulated board, scraped over HTTP as Prometheus
// scrapes it, and by a real Prometheus server: the metric families and
// their values, failed reads and their counters, ztk_up, the read cache
// and its sharing, the event counters and the shutdown on a signal.

#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

#include "buslock.h"
#include "common/simlog.hpp"
#include "iolib.h"
#include "tools_run.hpp"

namespace {

using toolstest::Exporter;
using toolstest::Exposition;

const char* const kBoardFamilies[] = {"ztk_temperature_celsius", "ztk_voltage_volts", "ztk_fan_rpm",
                                      "ztk_case_open",           "ztk_gpio_input",    "ztk_gpio_output",
                                      "ztk_led_state",           "ztk_bypass_engaged"};

std::string readErrors(const char* family)
{
    return std::string("ztk_read_errors_total{family=\"") + family + "\"}";
}

// Driver reads of CPU 1's temperature: one per read of the whole board
// (the pollers never read a temperature).
int cpu1Reads(const ztksim::Board& board)
{
    int n = 0;
    for (const ztksim::DriverCall& c : board.calls())
        n += c.function == "_ztkio_hwm_sensor" && !c.args.empty() && c.args[0] == HWMID_TEMP_CPU1;
    return n;
}

TEST(ExporterScrape, ServesEveryFamilyWithTheBoardsValues)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setSensor(HWMID_TEMP_CPU1, "52125");
    board.setSensor(HWMID_VOLT_VBAT, "2950");
    board.setSensor(HWMID_RPM_Fan3A, "7001");
    board.setGpi(0x9);
    board.setLed(1);
    board.setCaseOpen(true);
    board.setRegister(1, 0x12, 0x2);
    // The label is the driver's name for the sensor, whatever it is.
    board.setSensorName(HWMID_TEMP_SYS2, "Inlet Temp");
    ASSERT_EQ(toolstest::runZtk(board, {"gpio", "set", "2=1"}).status, 0);
    Exporter exporter(board, {"--min-interval", "0"});
    const Exposition e = exporter.scrape();

    for (const char* family : kBoardFamilies) EXPECT_EQ(e.types.at(family), "gauge") << family;
    EXPECT_EQ(e.types.at("ztk_up"), "gauge");
    EXPECT_EQ(e.types.at("ztk_scrape_duration_seconds"), "gauge");
    EXPECT_EQ(e.types.at("ztk_events_total"), "counter");
    EXPECT_EQ(e.types.at("ztk_read_errors_total"), "counter");
    const struct {
        std::string sample;
        double value;
    } samples[] = {
        {"ztk_up", 1},
        {"ztk_temperature_celsius{sensor=\"cpu1\",label=\"CPU1 Temp\"}", 52.125},
        {"ztk_temperature_celsius{sensor=\"sys2\",label=\"Inlet Temp\"}", 34.75},
        {"ztk_voltage_volts{sensor=\"vbat\",label=\"Vbat\"}", 2.95},
        {"ztk_voltage_volts{sensor=\"12v\",label=\"+12V\"}", 12.18},
        {"ztk_voltage_volts{sensor=\"psu2_input\",label=\"PSU2 Vin\"}", 229},
        {"ztk_fan_rpm{sensor=\"fan3\",label=\"FAN3A\"}", 7001},
        {"ztk_case_open", 1},
        {"ztk_gpio_input{pin=\"1\"}", 1},
        {"ztk_gpio_input{pin=\"2\"}", 0},
        {"ztk_gpio_input{pin=\"4\"}", 1},
        {"ztk_gpio_output{pin=\"1\"}", 0},
        {"ztk_gpio_output{pin=\"2\"}", 1},
        {"ztk_led_state{state=\"off\"}", 0},
        {"ztk_led_state{state=\"green\"}", 1},
        {"ztk_led_state{state=\"red\"}", 0},
        {"ztk_bypass_engaged{slot=\"0\",pair=\"1\"}", 0},
        {"ztk_bypass_engaged{slot=\"1\",pair=\"2\"}", 1},
        {"ztk_bypass_engaged{slot=\"1\",pair=\"1\"}", 0},
        {readErrors("ztk_temperature_celsius"), 0},
        {readErrors("ztk_bypass_engaged"), 0},
        {"ztk_exporter_build_info{version=\"0.1.32\",kit_version=\"0.1.32\",board=\"VXA-2260\"}", 1},
        {"ztk_events_total{source=\"gpi\"}", 0},
        {"ztk_events_total{source=\"case_open\"}", 0},
        {"ztk_events_total{source=\"reset_button\"}", 0},
    };
    for (const auto& s : samples) EXPECT_EQ(e.at(s.sample), s.value) << s.sample;
    // Sensors the board lacks, and the slots without a controller, have no sample.
    EXPECT_FALSE(e.has("ztk_fan_rpm{sensor=\"fan5\",label=\"FAN5A\"}"));
    EXPECT_FALSE(e.has("ztk_bypass_engaged{slot=\"2\",pair=\"1\"}"));
    EXPECT_EQ(e.types.at("ztk_gpio_input"), "gauge");
    const auto count = [&e](const std::string& family) {
        return std::count_if(e.samples.begin(), e.samples.end(),
                             [&](const auto& s) { return s.first.rfind(family + "{", 0) == 0; });
    };
    EXPECT_EQ(count("ztk_temperature_celsius"), toolstest::pluginBuilt("vxa2260psu.so") ? 8 : 4);
    EXPECT_EQ(count("ztk_voltage_volts"), 10);
    EXPECT_EQ(count("ztk_gpio_input"), 4);
    EXPECT_EQ(count("ztk_gpio_output"), 4);
    EXPECT_GT(e.at("ztk_scrape_duration_seconds"), 0);
    EXPECT_LT(e.at("ztk_scrape_duration_seconds"), 5);
    if (!toolstest::pluginBuilt("vxa2260psu.so")) {
        EXPECT_EQ(e.types.count("ztk_psu_present"), 0u);
        EXPECT_EQ(e.types.count("ztk_psu_fault"), 0u);
        EXPECT_EQ(e.types.count("ztk_psu_power_watts"), 0u);
        EXPECT_FALSE(e.has("ztk_events_total{source=\"psu\"}"));
    }
    // No ignition on this board: no poller, no counter.
    EXPECT_FALSE(e.has("ztk_events_total{source=\"ignition\"}"));
}

// A failed read drops its samples and is counted against the family it
// would have given, once per read; a feature the board lacks is no error.
TEST(ExporterScrape, AFailedReadDropsItsSamplesAndCountsAnErrorOfItsFamily)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setSensorPresent(HWMID_TEMP_CPU2, false);
    board.failDriver("_ztkio_get_sled", -1);
    Exporter exporter(board, {"--min-interval", "0"});
    Exposition e = exporter.scrape();
    EXPECT_FALSE(e.has("ztk_temperature_celsius{sensor=\"cpu2\",label=\"CPU2 Temp\"}"));
    EXPECT_EQ(e.types.count("ztk_led_state"), 0u);
    EXPECT_EQ(e.at("ztk_temperature_celsius{sensor=\"cpu1\",label=\"CPU1 Temp\"}"), 45.25);
    EXPECT_EQ(e.at("ztk_up"), 1);
    // The read at start and this scrape's read.
    EXPECT_EQ(e.at(readErrors("ztk_temperature_celsius")), 2);
    EXPECT_EQ(e.at(readErrors("ztk_led_state")), 2);
    EXPECT_EQ(e.at(readErrors("ztk_voltage_volts")), 0);
    EXPECT_EQ(e.at(readErrors("ztk_gpio_input")), 0);

    // Every reading device fails: the board is there but does not answer.
    for (const char* f :
         {"_ztkio_hwm_sensor", "_ztkio_read_gpi", "_ztksmb_i2c_read_word", "_ztksmb_switch_slot"})
        board.failDriver(f, -1);
    e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_up"), 0);
    EXPECT_EQ(e.types.count("ztk_temperature_celsius"), 0u);
    EXPECT_EQ(e.types.count("ztk_bypass_engaged"), 0u);
    EXPECT_EQ(e.at(readErrors("ztk_gpio_input")), 1);
    EXPECT_GE(e.at(readErrors("ztk_bypass_engaged")), 1);
    EXPECT_EQ(e.at(readErrors("ztk_led_state")), 3);
    board.clearFaults();
    e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_up"), 1);
    EXPECT_FALSE(e.has("ztk_temperature_celsius{sensor=\"cpu2\",label=\"CPU2 Temp\"}"));  // still absent
    EXPECT_EQ(e.at("ztk_led_state{state=\"off\"}"), 1);
    EXPECT_EQ(e.at(readErrors("ztk_led_state")), 3);  // counters keep their count
}

// A board that cannot be identified serves ztk_up 0 and nothing else of the
// board; the exporter tries again at the next read and, once the board is
// there, registers its event sources.
TEST(ExporterScrape, UnreachableBoardIsUpZeroUntilItCanBeAttached)
{
    ztksim::Board board = ztksim::SimBoard().noDevMem().build();
    Exporter exporter(board, {"--min-interval", "0"});
    Exposition e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_up"), 0);
    for (const char* family : kBoardFamilies) EXPECT_EQ(e.types.count(family), 0u) << family;
    EXPECT_EQ(e.types.count("ztk_events_total"), 0u);
    EXPECT_EQ(e.at("ztk_exporter_build_info{version=\"0.1.32\",kit_version=\"\",board=\"\"}"), 1);
    EXPECT_NE(exporter.process().err().find(
                  "ztk-exporter: library initialisation: the API library is not matched this platform (-7)"),
              std::string::npos)
        << exporter.process().err();

    board.setDevMemAccess(true);
    e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_up"), 1);
    EXPECT_EQ(e.at("ztk_temperature_celsius{sensor=\"cpu1\",label=\"CPU1 Temp\"}"), 45.25);
    EXPECT_EQ(e.at("ztk_events_total{source=\"gpi\"}"), 0);
    EXPECT_EQ(e.at("ztk_exporter_build_info{version=\"0.1.32\",kit_version=\"0.1.32\",board=\"VXA-2260\"}"),
              1);
    EXPECT_NE(exporter.process().err().find("ztk-exporter: board attached\n"), std::string::npos);
}

// However many scrapers come at once, the board is read once per
// --min-interval, and they all get that one reading.
TEST(ExporterScrape, ReadsTheBoardAtMostOncePerMinimumInterval)
{
    constexpr double kInterval = 1.5;
    ztksim::Board board = ztksim::SimBoard().build();
    Exporter exporter(board, {"--min-interval", "1.5", "--poll-interval", "500"});
    const auto burst = [&](int scrapers) {
        std::vector<std::string> bodies(static_cast<size_t>(scrapers));
        std::vector<std::thread> threads;
        for (int i = 0; i < scrapers; ++i)
            threads.emplace_back([&, i] {
                bodies[static_cast<size_t>(i)] = toolstest::httpGet(exporter.port(), "/metrics").body;
            });
        for (std::thread& t : threads) t.join();
        return bodies;
    };
    // A burst that takes longer than the interval (a very slow machine)
    // may read once more per interval it spans.
    const auto timedBurst = [&](int* reads, std::set<double>* temperatures) {
        board.clearCalls();
        const auto start = toolstest::Clock::now();
        const std::vector<std::string> bodies = burst(8);
        const double took = std::chrono::duration<double>(toolstest::Clock::now() - start).count();
        *reads = cpu1Reads(board);
        for (const std::string& body : bodies)
            temperatures->insert(toolstest::parseExposition(body).at(
                "ztk_temperature_celsius{sensor=\"cpu1\",label=\"CPU1 Temp\"}"));
        return static_cast<int>(took / kInterval);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Within the interval of the reading made at start or in the
        // round before, or just after it.
        int reads = 0;
        std::set<double> temperatures;
        int spans = timedBurst(&reads, &temperatures);
        EXPECT_LE(reads, 1 + spans);
        if (spans == 0) {
            EXPECT_EQ(temperatures.size(), 1u);
        }
        // Once the cached reading has expired: exactly one read.
        std::this_thread::sleep_for(std::chrono::duration<double>(kInterval + 0.1));
        temperatures.clear();
        spans = timedBurst(&reads, &temperatures);
        EXPECT_GE(reads, 1);
        EXPECT_LE(reads, 1 + spans);
    }
}

// With the bus lock held by another process every bypass read waits its
// bounded time and fails.  Scrapes that arrive while that slow read runs
// take it when it completes: they end together, with one read of the
// board, and the failed family is counted, not silently missing.
TEST(ExporterScrape, ScrapesWaitingOnAHeldBusLockShareOneRead)
{
    constexpr int kScrapers = 4;
    ztksim::Board board = ztksim::SimBoard().build();
    Exporter exporter(board, {"--min-interval", "0", "--poll-interval", "500"});
    // The board's lock as the kit takes it, held by this process.
    std::optional<ztkplugin::BusLock> lock(std::in_place);
    ASSERT_TRUE(lock->held());
    board.clearCalls();
    const auto start = toolstest::Clock::now();
    std::vector<double> ends(kScrapers);
    std::vector<toolstest::HttpReply> replies(kScrapers);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kScrapers; ++i)
        threads.emplace_back([&, i] {
            replies[i] = toolstest::httpGet(exporter.port(), "/metrics", 60);
            ends[i] = std::chrono::duration<double>(toolstest::Clock::now() - start).count();
        });
    for (std::thread& t : threads) t.join();
    lock.reset();

    EXPECT_EQ(cpu1Reads(board), 1);
    const auto [first, last] = std::minmax_element(ends.begin(), ends.end());
    EXPECT_GT(*first, 1.0) << "the lock was not waited for";
    EXPECT_LT(*last - *first, 1.0) << "the scrapes ended one read apart";
    for (const toolstest::HttpReply& r : replies) {
        ASSERT_EQ(r.status, 200);
        const Exposition e = toolstest::parseExposition(r.body);
        EXPECT_EQ(e.types.count("ztk_bypass_engaged"), 0u);
        EXPECT_GE(e.at(readErrors("ztk_bypass_engaged")), 1);
        EXPECT_EQ(e.at("ztk_temperature_celsius{sensor=\"cpu1\",label=\"CPU1 Temp\"}"), 45.25);
    }
    // The lock free again: the pairs are back and the count stays.
    const Exposition after = exporter.scrape();
    EXPECT_TRUE(after.has("ztk_bypass_engaged{slot=\"0\",pair=\"1\"}"));
    EXPECT_EQ(after.at(readErrors("ztk_bypass_engaged")),
              toolstest::parseExposition(replies[0].body).at(readErrors("ztk_bypass_engaged")));
}

// What a scrape serves passes Prometheus's own linter, on a board with
// every feature and on one that cannot be reached.
TEST(ExporterScrape, ExpositionPassesPromtoolCheckMetrics)
{
    ASSERT_STRNE(ZTK_PROMTOOL, "")
        << "promtool is not installed (scripts/install-deps.sh installs prometheus)";
    ztksim::Board board = ztksim::SimBoard().build();
    ztksim::Board unreachable = ztksim::SimBoard().noDevMem().build();
    for (const ztksim::Board* b : {&board, &unreachable}) {
        Exporter exporter(*b, {"--min-interval", "0"});
        const toolstest::HttpReply r = toolstest::httpGet(exporter.port(), "/metrics");
        ASSERT_EQ(r.status, 200);
        const ztktest::ProcessResult check =
            ztktest::runProcess({ZTK_PROMTOOL, "check", "metrics"}, {}, 60, r.body);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_EQ(check.out + check.err, "");
    }
}

// The callbacks count changes of the board from the state it was in when
// the exporter started: the pollers' own starting levels are no event.
TEST(ExporterEvents, CallbacksCountEachChangeOfEachSource)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setGpi(0x5);        // the GPI poller starts from 0x0F
    board.setCaseOpen(true);  // the latch sets at the first read
    Exporter exporter(board, {"--min-interval", "0", "--poll-interval", "20"});
    const auto events = [&](const char* source) {
        return exporter.scrape().at(std::string("ztk_events_total{source=\"") + source + "\"}");
    };
    // Let every poller take its first readings.
    board.clearCalls();
    ASSERT_TRUE(toolstest::waitUntil([&] { return ztktest::callsTo(board, "_ztkio_get_swr") >= 3; }, 30));
    EXPECT_EQ(events("gpi"), 0);
    EXPECT_EQ(events("case_open"), 0);

    board.setGpi(0x4);
    EXPECT_TRUE(toolstest::waitUntil([&] { return events("gpi") == 1; }, 30));
    board.setGpi(0x5);
    EXPECT_TRUE(toolstest::waitUntil([&] { return events("gpi") == 2; }, 30));
    // A press reads 1 once: the press and its release.
    board.pressResetButton();
    EXPECT_TRUE(toolstest::waitUntil([&] { return events("reset_button") == 2; }, 30));
    board.setCaseOpen(false);
    ASSERT_EQ(toolstest::runZtk(board, {"case", "--clear"}).status, 0);
    EXPECT_TRUE(toolstest::waitUntil([&] { return events("case_open") == 1; }, 30));
    EXPECT_EQ(events("gpi"), 2);
}

TEST(ExporterLifecycle, SignalEndsItCleanlyWhileScrapesRun)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ztksim::Board board = ztksim::SimBoard().build();
        Exporter exporter(board, {"--min-interval", "0", "--poll-interval", "10"});
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::thread scraper([&] {
            while (!stop) answered += toolstest::httpGet(exporter.port(), "/metrics", 2).status == 200;
        });
        ASSERT_TRUE(toolstest::waitUntil([&] { return answered >= 3; }, 30));
        const std::optional<int> status = exporter.process().stop(signal, 30);
        stop = true;
        scraper.join();
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        EXPECT_EQ(*status, 0) << exporter.process().err();
        const std::string err = exporter.process().err();
        EXPECT_NE(err.find(signal == SIGTERM ? "ztk-exporter: SIGTERM, stopping\n"
                                             : "ztk-exporter: SIGINT, stopping\n"),
                  std::string::npos)
            << err;
        // Nothing of the board is used once it has gone.
        board.clearCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(ztktest::callLog(board), "");
    }
}

TEST(ExporterLifecycle, CommandLineAndListenFailures)
{
    ztksim::Board board = ztksim::SimBoard().build();
    // A port someone else listens on.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 1), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string busy = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    const struct {
        std::vector<std::string> args;
        std::string err;  // start of stderr
        int status;
    } rows[] = {
        {{"--listen", busy}, "ztk-exporter: cannot listen on " + busy + ": the port is in use", 1},
        {{"--listen", "9797"}, "ztk-exporter: --listen: \"9797\" is not ADDRESS:PORT, an IPv4 address", 2},
        {{"--listen", "localhost:9797"}, "ztk-exporter: --listen: \"localhost:9797\" is not ADDRESS:PORT", 2},
        {{"--listen", "127.0.0.1:65536"},
         "ztk-exporter: --listen: \"127.0.0.1:65536\" is not ADDRESS:PORT",
         2},
        {{"--listen", "127.0.0.1:"}, "ztk-exporter: --listen: \"127.0.0.1:\" is not ADDRESS:PORT", 2},
        {{"--listen", "[::1]:9797"}, "ztk-exporter: --listen: \"[::1]:9797\" is not ADDRESS:PORT", 2},
        {{"--listen", "127.0.0.1:+80"}, "ztk-exporter: --listen: \"127.0.0.1:+80\" is not ADDRESS:PORT", 2},
        {{"--poll-interval", "5"}, "ztk-exporter: --poll-interval: Value 5 not in range 10 to 999\n", 2},
        {{"--min-interval", "-1"}, "ztk-exporter: --min-interval: Value -1 not in range", 2},
        {{"--bogus"}, "ztk-exporter: The following argument was not expected: --bogus\n", 2},
        {{"--version"}, "", 0},
    };
    for (const auto& row : rows) {
        std::vector<std::string> argv = {
            ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", "ztk-exporter"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args.back());
        const ztktest::ProcessResult r = ztktest::runProcess(argv, {}, 60);
        EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
        EXPECT_EQ(r.status, row.status);
    }
    close(s);
    const ztktest::ProcessResult v = ztktest::runProcess(
        {ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", "ztk-exporter", "--version"}, {},
        60);
    EXPECT_EQ(v.out,
              "ztk-exporter 0.1.32\nAPI library libztkapi 0.1.32\nboard library vxa2260 0.1.40 (VXA-2260)\n");
}

// The exporter as a Prometheus server sees it: CPU 1's temperature, queried
// through the server's HTTP API, is what "ztksim set" put there, and
// follows a change.
TEST(ExporterPrometheus, ServerSeesTheTemperatureZtksimSetAndFollowsAChange)
{
    ASSERT_STRNE(ZTK_PROMETHEUS, "") << "prometheus is not installed (scripts/install-deps.sh installs it)";
    ztksim::Board board = ztksim::SimBoard().build();
    const auto ztksimSet = [&](const char* thousandths) {
        const ztktest::ProcessResult r = ztktest::runProcess(
            {ztktest::binPath("ztksim"), "--state", board.path(), "set", "sensor", "0", thousandths});
        ASSERT_EQ(r.status, 0) << r.err;
    };
    ztksimSet("61000");
    Exporter exporter(board, {"--min-interval", "0.1"});
    toolstest::PrometheusServer prometheus(ZTK_PROMETHEUS, exporter.port());

    const std::string cpu1 = "ztk_temperature_celsius{sensor=\"cpu1\"}";  // a selector, whatever the label
    std::optional<double> seen;
    EXPECT_TRUE(toolstest::waitUntil([&] { return (seen = prometheus.query(cpu1)) == 61.0; }, 60))
        << (seen ? std::to_string(*seen) : "no sample");
    EXPECT_EQ(prometheus.query("ztk_up"), 1.0);

    ztksimSet("47125");
    EXPECT_TRUE(toolstest::waitUntil([&] { return (seen = prometheus.query(cpu1)) == 47.125; }, 60))
        << (seen ? std::to_string(*seen) : "no sample");
    EXPECT_EQ(prometheus.query("up{job=\"ztk\"}"), 1.0);
}

TEST(ExporterPsu, SupplyMetricsAndEventsOnceThePlugInIsBuilt)
{
    if (!toolstest::pluginBuilt("vxa2260psu.so"))
        GTEST_SKIP() << "vxa2260psu.so is not in this build's lib folder";
    ztksim::Board board = ztksim::SimBoard().build();
    Exporter exporter(board, {"--min-interval", "0", "--poll-interval", "20"});
    Exposition e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_psu_present{psu=\"1\"}"), 1);
    EXPECT_EQ(e.at("ztk_psu_present{psu=\"2\"}"), 1);
    EXPECT_EQ(e.at("ztk_psu_status_word_raw{psu=\"1\"}"), 0);
    EXPECT_NEAR(e.at("ztk_psu_power_watts{psu=\"1\",side=\"input\"}"), 118, 1e-3);
    EXPECT_NEAR(e.at("ztk_psu_power_watts{psu=\"2\",side=\"output\"}"), 12.04 * 8.1, 1e-3);
    EXPECT_EQ(e.at("ztk_temperature_celsius{sensor=\"psu1_temp2\",label=\"PSU1 Temp2\"}"), 38.5);
    EXPECT_EQ(e.at("ztk_fan_rpm{sensor=\"psu2\",label=\"PSU2 Fan\"}"), 5360);
    EXPECT_EQ(e.at("ztk_events_total{source=\"psu\"}"), 0);

    // One series per status bit: input (13), temperature (2), output
    // voltage (15), output current or power (14), fans (10), off (6),
    // power not good (11).  0x2044 sets input, off and temperature.
    board.setSensor(HWMID_PSU1_STATUS, std::to_string(0x2044));
    EXPECT_TRUE(toolstest::waitUntil(
        [&] { return exporter.scrape().at("ztk_events_total{source=\"psu\"}") == 1; }, 30));
    e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_psu_status_word_raw{psu=\"1\"}"), 0x2044);
    const struct {
        const char* fault;
        double value;
    } faults[] = {{"input", 1}, {"temperature", 1}, {"vout", 0},          {"iout-pout", 0},
                  {"fans", 0},  {"off", 1},         {"power-not-good", 0}};
    for (const auto& f : faults) {
        EXPECT_EQ(e.at(std::string("ztk_psu_fault{psu=\"1\",fault=\"") + f.fault + "\"}"), f.value)
            << f.fault;
        EXPECT_EQ(e.at(std::string("ztk_psu_fault{psu=\"2\",fault=\"") + f.fault + "\"}"), 0) << f.fault;
    }
    board.setSensor(HWMID_PSU1_STATUS, "0");
    EXPECT_TRUE(toolstest::waitUntil(
        [&] { return exporter.scrape().at("ztk_events_total{source=\"psu\"}") == 2; }, 30));

    // A supply taken out is present 0 and has no other series; no error.
    board.setPsuPresent(2, false);
    e = exporter.scrape();
    EXPECT_EQ(e.at("ztk_psu_present{psu=\"2\"}"), 0);
    EXPECT_FALSE(e.has("ztk_psu_fault{psu=\"2\",fault=\"input\"}"));
    EXPECT_FALSE(e.has("ztk_psu_power_watts{psu=\"2\",side=\"input\"}"));
    EXPECT_EQ(e.at(readErrors("ztk_psu_fault")), 0);
}

}  // namespace

// ztk-snmp-agent on the simulated board, behind a real snmpd (Debian's) as
// AgentX master on a Unix socket in a temporary folder, asked by Debian's
// snmpget/snmpbulkwalk with numeric OIDs, its notifications received by a
// real snmptrapd.  Every daemon is started here on free loopback ports and
// stopped by its PID.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "iolib.h"
#include "tools/tools_run.hpp"

namespace {

namespace fs = std::filesystem;
using toolstest::Background;
using toolstest::waitUntil;

const std::string kEntPhysical = "1.3.6.1.2.1.47.1.1.1.1";
const std::string kEntSensor = "1.3.6.1.2.1.99.1.1.1";
const std::string kEntState = "1.3.6.1.2.1.131.1.1.1";
const std::string kOperDisabled = ".1.3.6.1.2.1.131.0.2";
const std::string kOperEnabled = ".1.3.6.1.2.1.131.0.1";
const char* const kReadCommunity = "ztkro";
const char* const kWriteCommunity = "ztkrw";
const char* const kTrapCommunity = "ztktrap";

std::string column(const std::string& entry, int col, int index)
{
    return entry + "." + std::to_string(col) + "." + std::to_string(index);
}

// A free UDP port on 127.0.0.1 at the moment of asking.
int freeUdpPort()
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    close(s);
    if (!ok) throw std::runtime_error("no free UDP port");
    return ntohs(a.sin_port);
}

// One variable as the net-snmp tools print it: "INTEGER", "STRING",
// "Hex-STRING", "Timeticks" (in hundredths), "Gauge32", "OID", or
// "noSuchInstance" / "noSuchObject"; strings without their quotes.
struct Var {
    std::string type;
    std::string value;
    long long number() const { return std::stoll(value); }
};
using Vars = std::map<std::string, Var>;  // by numeric OID, without the leading dot

Vars parseVars(const std::string& out)
{
    Vars vars;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find(" = ");
        if (line.empty() || line[0] != '.' || eq == std::string::npos) continue;
        const std::string oid = line.substr(1, eq - 1);
        std::string rest = line.substr(eq + 3);
        Var v;
        if (rest.rfind("No Such Instance", 0) == 0) {
            v.type = "noSuchInstance";
        } else if (rest.rfind("No Such Object", 0) == 0) {
            v.type = "noSuchObject";
        } else if (rest == "\"\"") {
            v.type = "STRING";
        } else {
            const size_t colon = rest.find(": ");
            v.type = rest.substr(0, colon);
            v.value = colon == std::string::npos ? "" : rest.substr(colon + 2);
            if (v.value.size() >= 2 && v.value.front() == '"' && v.value.back() == '"')
                v.value = v.value.substr(1, v.value.size() - 2);
            while (!v.value.empty() && v.value.back() == ' ') v.value.pop_back();
            // "(3769) 0:00:37.69": the hundredths in brackets.
            if (v.type == "Timeticks" && !v.value.empty() && v.value[0] == '(')
                v.value = v.value.substr(1, v.value.find(')') - 1);
        }
        vars[oid] = v;
    }
    return vars;
}

// The columns of a walk, by row index: rows[index][column].
std::map<int, std::map<int, Var>> rowsOf(const Vars& vars, const std::string& entry)
{
    std::map<int, std::map<int, Var>> rows;
    for (const auto& [oid, v] : vars) {
        if (oid.rfind(entry + ".", 0) != 0) continue;
        const std::string tail = oid.substr(entry.size() + 1);
        const size_t dot = tail.find('.');
        rows[std::stoi(tail.substr(dot + 1))][std::stoi(tail.substr(0, dot))] = v;
    }
    return rows;
}

// snmpd as AgentX master on a Unix socket in its own folder, answering on
// a free UDP port; snmptrapd on another, as snmpd's notification target.
class Snmp {
  public:
    Snmp() : socket_((dir_.path / "agentx.sock").string()), port_(freeUdpPort()), trapPort_(freeUdpPort())
    {
        // The tools and daemons keep their state here, and read no MIBs.
        setenv("SNMP_PERSISTENT_DIR", (dir_.path / "persist").c_str(), 1);
        setenv("MIBS", "", 1);
        std::ofstream(dir_.path / "snmpd.conf")
            << "master agentx\nagentXSocket unix:" << socket_ << "\nagentXPerms 0600 0700\n"
            << "rocommunity " << kReadCommunity
            << " 127.0.0.1\n"
            // Only so that a SET reaches the subagent, which must refuse it.
            << "rwcommunity " << kWriteCommunity << " 127.0.0.1\n"
            << "trap2sink 127.0.0.1:" << trapPort_ << " " << kTrapCommunity << "\n";
        std::ofstream(dir_.path / "snmptrapd.conf") << "authCommunity log " << kTrapCommunity << "\n";
        startSnmpd();
    }

    const std::string& socket() const { return socket_; }

    void startSnmpd()
    {
        snmpd_.emplace(std::vector<std::string>{"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c",
                                                (dir_.path / "snmpd.conf").string(), "-m", "",
                                                "udp:127.0.0.1:" + std::to_string(port_)});
        const auto up = [&] {
            return getOne("1.3.6.1.2.1.1.3.0", {"-t", "0.3", "-r", "0"}).type == "Timeticks";
        };
        if (!waitUntil(up, toolstest::kStartSec))
            throw std::runtime_error("snmpd did not answer: " + snmpd_->out() + snmpd_->err());
    }
    void killSnmpd()
    {
        snmpd_->stop(SIGKILL, 10);
        snmpd_.reset();
    }

    void startTrapd()
    {
        traps_ = dir_.path / "traps.log";
        trapd_.emplace(std::vector<std::string>{
            "/usr/sbin/snmptrapd", "-f", "-C", "-c", (dir_.path / "snmptrapd.conf").string(), "-m", "", "-On",
            "-Lf", traps_.string(), "udp:127.0.0.1:" + std::to_string(trapPort_)});
        if (!waitUntil([&] { return toolstest::slurp(traps_).find("NET-SNMP version") != std::string::npos; },
                       toolstest::kStartSec))
            throw std::runtime_error("snmptrapd did not start: " + trapd_->err());
    }
    // The notifications received so far, one a line: their variables
    // tab-separated as snmptrapd logs them.
    std::vector<std::string> notifications() const
    {
        std::vector<std::string> found;
        std::istringstream lines(toolstest::slurp(traps_));
        for (std::string line; std::getline(lines, line);)
            if (line.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: ") != std::string::npos) found.push_back(line);
        return found;
    }

    Vars get(const std::vector<std::string>& oids, const std::vector<std::string>& options = {}) const
    {
        return parseVars(run("/usr/bin/snmpget", oids, options).out);
    }
    // One variable; type "none" when nothing answered.
    Var getOne(const std::string& oid, const std::vector<std::string>& options = {}) const
    {
        const Vars v = get({oid}, options);
        const auto it = v.find(oid);
        return it == v.end() ? Var{"none", ""} : it->second;
    }
    Vars walk(const std::string& oid) const { return parseVars(run("/usr/bin/snmpbulkwalk", {oid}, {}).out); }
    ztktest::ProcessResult run(const std::string& tool, const std::vector<std::string>& oids,
                               const std::vector<std::string>& options,
                               const std::string& community = kReadCommunity) const
    {
        std::vector<std::string> argv = {tool, "-v2c", "-c", community, "-On", "-m",
                                         "",   "-t",   "2",  "-r",      "1"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("127.0.0.1:" + std::to_string(port_));
        argv.insert(argv.end(), oids.begin(), oids.end());
        return ztktest::runProcess(argv, {}, 30);
    }

  private:
    toolstest::TempDir dir_;
    std::string socket_;
    int port_, trapPort_;
    fs::path traps_;
    std::optional<Background> snmpd_, trapd_;
};

// The agent on the board, connected to `snmp`'s master; ready once the
// chassis row is served.
class Agent {
  public:
    Agent(const ztksim::Board& board, const Snmp& snmp, const std::vector<std::string>& options)
        : snmp_(snmp), process_(argvFor(board, snmp, options))
    {
        if (!waitUntil([&] { return served() || process_.poll().has_value(); }, toolstest::kStartSec) ||
            process_.poll().has_value())
            throw std::runtime_error("the agent did not register: " + process_.err());
    }
    bool served() const { return snmp_.getOne(column(kEntPhysical, 7, 1)).value == "chassis"; }
    Background& process() { return process_; }

  private:
    static std::vector<std::string> argvFor(const ztksim::Board& board, const Snmp& snmp,
                                            const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {ztktest::binPath("ztksim"), "run", "--state", board.path(), "--",
                                         "ztk-snmp-agent",           "-f",  "-x",      snmp.socket()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    const Snmp& snmp_;
    Background process_;
};

long long valueOf(const Snmp& snmp, const std::string& oid)
{
    const Var v = snmp.getOne(oid);
    return v.type == "INTEGER" ? v.number() : -1000000;
}

// --- what a walk shows -------------------------------------------------------

TEST(SnmpAgentWalk, EveryPartOfTheBoardWithEachSensorsReading)
{
    ztksim::Board board = ztksim::SimBoard().build();
    board.setSensor(HWMID_TEMP_CPU1, "52125");
    board.setSensor(HWMID_VOLT_VBAT, "2950");
    board.setSensor(HWMID_RPM_Fan3A, "7001");
    board.setSensor(HWMID_PSU1_TEMP1, "41500");
    board.setSensor(HWMID_PSU2_VOLTIN, "228250");
    board.setSensor(HWMID_PSU2_CURRENTOUT, "9125");
    Snmp snmp;
    Agent agent(board, snmp, {});
    const auto entities = rowsOf(snmp.walk(kEntPhysical), kEntPhysical);
    const auto sensors = rowsOf(snmp.walk(kEntSensor), kEntSensor);
    const auto states = rowsOf(snmp.walk(kEntState), kEntState);

    // The VXA-2260A: 4 temperatures (bits 0-3), fans 1-4 (bits 8-11),
    // 8 voltages (bits 12-19), two supplies of nine sensors and a fan each
    // (their input voltage read by the supply, not again by the monitor),
    // the default card in slot 1.
    std::set<int> expected = {1, 2, 101, 201, 202, 401, 402};
    for (int bit : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) expected.insert(1000 + bit);
    for (int bit = 8; bit <= 11; ++bit) expected.insert(300 + bit);
    for (int k = 0; k < 9; ++k) expected.insert({2010 + k, 2020 + k});
    std::set<int> got;
    for (const auto& row : entities) got.insert(row.first);
    EXPECT_EQ(got, expected);

    const struct {
        int index;
        int cls;
        int containedIn;
        const char* name;
        int fru;  // TruthValue: 1 true, 2 false
    } parts[] = {
        {1, 3, 0, "chassis", 2},
        {2, 9, 1, "mainboard", 2},
        {101, 9, 1, "Expansion card in slot 1", 1},
        {201, 6, 1, "Power supply 1", 1},
        {310, 7, 2, "Fan 3", 2},
        {1010, 8, 310, "Fan 3 speed", 2},
        {1000, 8, 2, "CPU 1 temperature", 2},
        {402, 7, 202, "Power supply 2 fan", 2},
        {2028, 8, 402, "Power supply 2 fan speed", 2},
        {2016, 8, 201, "Power supply 1 temperature 1", 2},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p.index);
        const auto& row = entities.at(p.index);
        EXPECT_EQ(row.at(5).number(), p.cls);
        EXPECT_EQ(row.at(4).number(), p.containedIn);
        EXPECT_EQ(row.at(7).value, p.name);
        EXPECT_EQ(row.at(16).number(), p.fru);
        EXPECT_EQ(row.at(3).value, ".0.0");  // entPhysicalVendorType: none
    }
    EXPECT_EQ(entities.at(1).at(13).value, "VXA-2260");
    EXPECT_EQ(entities.at(2).at(13).value, "VXA-2260");
    EXPECT_EQ(entities.at(2).at(10).value, ZTK_VERSION);

    // Type (celsius 8, voltsDC 4, amperes 5, watts 6, rpm 10), precision
    // and value; scale is units (9) for all.
    const struct {
        int index;
        int type;
        int precision;
        long long value;
        const char* units;
    } readings[] = {
        {1000, 8, 3, 52125, "degrees Celsius"},  // set
        {1003, 8, 3, 34750, "degrees Celsius"},  // the board's default
        {1019, 4, 3, 2950, "volts"},             // Vbat, set
        {1014, 4, 3, 12180, "volts"},            // +12V
        {1010, 10, 0, 7001, "rpm"},              // fan 3
        {2016, 8, 3, 41500, "degrees Celsius"},  // supply 1's first temperature
        {2020, 4, 3, 228250, "volts"},           // supply 2's input
        {2024, 5, 3, 9125, "amperes"},           // supply 2's output current
        {2012, 6, 3, 118000, "watts"},           // supply 1's input power
        {2018, 10, 0, 5400, "rpm"},              // supply 1's fan
    };
    for (const auto& r : readings) {
        SCOPED_TRACE(r.index);
        const auto& row = sensors.at(r.index);
        EXPECT_EQ(row.at(1).number(), r.type);
        EXPECT_EQ(row.at(2).number(), 9);
        EXPECT_EQ(row.at(3).number(), r.precision);
        EXPECT_EQ(row.at(4).number(), r.value);
        EXPECT_EQ(row.at(5).number(), 1);  // ok
        EXPECT_EQ(row.at(6).value, r.units);
        EXPECT_EQ(row.at(8).number(), 5000);  // the default --min-interval, ms
    }
    EXPECT_EQ(sensors.size(), 34u);

    // Supplies and fans, all working: enabled, no alarm.
    std::set<int> stateRows;
    for (const auto& [index, row] : states) {
        stateRows.insert(index);
        EXPECT_EQ(row.at(3).number(), 3) << index;
        EXPECT_EQ(row.at(5).value, "00") << index;
    }
    EXPECT_EQ(stateRows, (std::set<int>{201, 202, 308, 309, 310, 311, 401, 402}));
}

TEST(SnmpAgentWalk, UnknownRowsAndColumnsAndSetsAreRefused)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Snmp snmp;
    Agent agent(board, snmp, {});
    const Vars v =
        snmp.get({column(kEntSensor, 4, 5), column(kEntSensor, 4, 999999), column(kEntSensor, 99, 1000),
                  column(kEntPhysical, 1, 1), column(kEntState, 7, 201)});
    EXPECT_EQ(v.at(column(kEntSensor, 4, 5)).type, "noSuchInstance");
    EXPECT_EQ(v.at(column(kEntSensor, 4, 999999)).type, "noSuchInstance");
    EXPECT_EQ(v.at(column(kEntSensor, 99, 1000)).type, "noSuchObject");
    EXPECT_EQ(v.at(column(kEntPhysical, 1, 1)).type, "noSuchObject");  // the index is not readable
    EXPECT_EQ(v.at(column(kEntState, 7, 201)).type, "noSuchObject");

    // Even with a community that may write, the master passes the SET on
    // and the agent refuses it.
    const ztktest::ProcessResult set =
        snmp.run("/usr/bin/snmpset", {column(kEntState, 2, 201), "i", "2"}, {}, kWriteCommunity);
    EXPECT_NE(set.status, 0);
    EXPECT_NE(set.err.find("notWritable"), std::string::npos) << set.out << set.err;
    const ztktest::ProcessResult alias =
        snmp.run("/usr/bin/snmpset", {column(kEntPhysical, 14, 1), "s", "rack 4"}, {}, kWriteCommunity);
    EXPECT_NE(alias.err.find("notWritable"), std::string::npos) << alias.out << alias.err;
    EXPECT_EQ(snmp.getOne(column(kEntPhysical, 14, 1)).value, "");
    EXPECT_FALSE(agent.process().poll().has_value());
    EXPECT_TRUE(agent.served());
}

// --- the reading cache ---------------------------------------------------------

// A walk of every sensor reads the board once; a change shows in the walk
// after the minimum interval.
TEST(SnmpAgentCache, AWalkReadsTheBoardOnceAndAChangeShowsAfterTheInterval)
{
    constexpr double kInterval = 2;
    ztksim::Board board = ztksim::SimBoard().build();
    Snmp snmp;
    Agent agent(board, snmp, {"--min-interval", "2"});
    const auto cpu1Reads = [&] {
        int n = 0;
        for (const ztksim::DriverCall& c : board.calls())
            n += c.function == "_ztkio_hwm_sensor" && !c.args.empty() && c.args[0] == HWMID_TEMP_CPU1;
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        board.clearCalls();
        const auto start = toolstest::Clock::now();
        const Vars walk = snmp.walk(kEntSensor);
        const double took = std::chrono::duration<double>(toolstest::Clock::now() - start).count();
        EXPECT_EQ(rowsOf(walk, kEntSensor).size(), 34u);
        // Once per interval the walk spans, and once more for the timer.
        EXPECT_LE(cpu1Reads(), 2 + static_cast<int>(took / kInterval));
    }

    const std::string cpu1 = column(kEntSensor, 4, 1000);
    const long long stamp = std::stoll(snmp.getOne(column(kEntSensor, 7, 1000)).value);
    board.setSensor(HWMID_TEMP_CPU1, "61500");
    EXPECT_TRUE(waitUntil([&] { return valueOf(snmp, cpu1) == 61500; }, 3 * kInterval + 10));
    EXPECT_GT(std::stoll(snmp.getOne(column(kEntSensor, 7, 1000)).value), stamp);
}

// A driver that fails makes its sensors unavailable, with no old value;
// the agent keeps serving, and the readings come back with the driver.
TEST(SnmpAgentCache, AFailingDriverMakesSensorsUnavailableAndTheAgentRuns)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Snmp snmp;
    Agent agent(board, snmp, {"--min-interval", "0.2"});
    board.failDriver("_ztkio_hwm_sensor", -1);
    const std::string status = column(kEntSensor, 5, 1000);
    ASSERT_TRUE(waitUntil([&] { return valueOf(snmp, status) == 2; }, 20));
    const Vars v =
        snmp.get({column(kEntSensor, 4, 1000), column(kEntSensor, 5, 2010), column(kEntSensor, 5, 1010),
                  column(kEntState, 3, 308), column(kEntState, 3, 201)});
    EXPECT_EQ(v.at(column(kEntSensor, 4, 1000)).number(), 0);
    EXPECT_EQ(v.at(column(kEntSensor, 5, 2010)).number(), 2);  // the supplies read through it too
    EXPECT_EQ(v.at(column(kEntSensor, 5, 1010)).number(), 2);
    EXPECT_EQ(v.at(column(kEntState, 3, 308)).number(), 1);  // unknown, not disabled
    EXPECT_EQ(v.at(column(kEntState, 3, 201)).number(), 1);
    EXPECT_FALSE(agent.process().poll().has_value());

    board.clearFaults();
    EXPECT_TRUE(waitUntil([&] { return valueOf(snmp, status) == 1; }, 20));
    EXPECT_EQ(valueOf(snmp, column(kEntSensor, 4, 1000)), 45250);
    EXPECT_EQ(valueOf(snmp, column(kEntState, 3, 308)), 3);
}

// --- states and notifications ----------------------------------------------------

TEST(SnmpAgentNotify, ASupplyLosingItsInputIsDisabledAndNotifiedAndSoIsItsReturn)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Snmp snmp;
    snmp.startTrapd();
    Agent agent(board, snmp, {"--min-interval", "0.2"});
    const auto ztksim = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {ztktest::binPath("ztksim"), "--state", board.path()});
        const ztktest::ProcessResult r = ztktest::runProcess(args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    const auto notified = [&](const std::string& trap, int index) {
        int n = 0;
        for (const std::string& line : snmp.notifications())
            n += line.find("OID: " + trap) != std::string::npos &&
                 line.find("." + column(kEntState, 5, index) + " = ") != std::string::npos;
        return n;
    };
    const std::string oper = column(kEntState, 3, 201);
    const std::string alarm = column(kEntState, 5, 201);

    ztksim({"psu", "1", "fail", "input"});
    ASSERT_TRUE(waitUntil([&] { return valueOf(snmp, oper) == 2; }, 20));
    Vars v =
        snmp.get({alarm, column(kEntSensor, 5, 2010), column(kEntSensor, 5, 2020), column(kEntState, 3, 202)},
                 {"-Ox"});
    EXPECT_EQ(v.at(alarm).value, "20");                        // critical
    EXPECT_EQ(v.at(column(kEntSensor, 5, 2010)).number(), 3);  // nonoperational
    EXPECT_EQ(v.at(column(kEntSensor, 5, 2020)).number(), 1);  // the other supply works
    EXPECT_EQ(v.at(column(kEntState, 3, 202)).number(), 3);
    EXPECT_TRUE(waitUntil([&] { return notified(kOperDisabled, 201) == 1; }, 20));

    ztksim({"psu", "1", "ok"});
    ASSERT_TRUE(waitUntil([&] { return valueOf(snmp, oper) == 3; }, 20));
    EXPECT_EQ(snmp.get({alarm}, {"-Ox"}).at(alarm).value, "00");
    EXPECT_EQ(valueOf(snmp, column(kEntSensor, 5, 2010)), 1);
    EXPECT_TRUE(waitUntil([&] { return notified(kOperEnabled, 201) == 1; }, 20));
    // One notification per change, and none for what did not change.
    EXPECT_EQ(notified(kOperDisabled, 201), 1);
    EXPECT_EQ(notified(kOperDisabled, 202) + notified(kOperEnabled, 202), 0);
}

// With nobody asking, the timer alone reads the board each interval: a
// supply losing its input is notified within about one interval.
TEST(SnmpAgentNotify, AFailureIsNotifiedWithinAnIntervalWithoutAnyRequest)
{
    constexpr double kInterval = 2;
    ztksim::Board board = ztksim::SimBoard().build();
    Snmp snmp;
    snmp.startTrapd();
    Agent agent(board, snmp, {"--min-interval", "2"});
    // Let the readings the start-up requests caused age past an interval,
    // then fail the supply just after the timer's own reading.
    std::this_thread::sleep_for(std::chrono::duration<double>(kInterval));
    board.clearCalls();
    ASSERT_TRUE(waitUntil([&] { return !board.calls().empty(); }, 2 * kInterval));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto disabled = [&] {
        for (const std::string& line : snmp.notifications())
            if (line.find("OID: " + kOperDisabled) != std::string::npos &&
                line.find("." + column(kEntState, 5, 201) + " = ") != std::string::npos)
                return true;
        return false;
    };
    const ztktest::ProcessResult r = ztktest::runProcess(
        {ztktest::binPath("ztksim"), "--state", board.path(), "psu", "1", "fail", "input"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto start = toolstest::Clock::now();
    EXPECT_TRUE(waitUntil(disabled, 1.5 * kInterval));
    EXPECT_LE(std::chrono::duration<double>(toolstest::Clock::now() - start).count(), 1.5 * kInterval);
}

// --- lifecycle ---------------------------------------------------------------------

TEST(SnmpAgentLifecycle, RowsComeBackAfterSnmpdRestarts)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Snmp snmp;
    Agent agent(board, snmp, {"--ping-interval", "1"});
    snmp.killSnmpd();
    snmp.startSnmpd();
    const auto restarted = toolstest::Clock::now();
    EXPECT_TRUE(waitUntil([&] { return agent.served(); }, 15)) << agent.process().err();
    // Within a few ping intervals, not the library's default of 15 s.
    EXPECT_LT(std::chrono::duration<double>(toolstest::Clock::now() - restarted).count(), 8);
    EXPECT_EQ(valueOf(snmp, column(kEntSensor, 4, 1000)), 45250);
    EXPECT_FALSE(agent.process().poll().has_value());
}

// Indexes follow the board's numbering, not the order of discovery: a
// board without supply 1 and with its card in slot 3 instead of 1 serves
// every other part at the same index, and a second run on the same board
// serves the same rows.
// SIGTERM unregisters and ends the agent within a second.
TEST(SnmpAgentLifecycle, IndexesAreStableAcrossRunsAndSigtermEndsTheAgent)
{
    Snmp snmp;
    const auto names = [&](const ztksim::Board& board) {
        Agent agent(board, snmp, {});
        std::map<int, std::string> rows;
        for (const auto& [index, row] : rowsOf(snmp.walk(kEntPhysical + ".7"), kEntPhysical))
            rows[index] = row.at(7).value;
        const auto start = toolstest::Clock::now();
        const std::optional<int> status = agent.process().stop(SIGTERM, 10);
        const double took = std::chrono::duration<double>(toolstest::Clock::now() - start).count();
        EXPECT_EQ(status, 0) << agent.process().err();
        EXPECT_LT(took, 1.0);
        EXPECT_NE(agent.process().err().find("ztk-snmp-agent: stopping\n"), std::string::npos);
        EXPECT_EQ(snmp.getOne(column(kEntPhysical, 7, 1)).type, "noSuchObject");
        return rows;
    };
    ztksim::Board full = ztksim::SimBoard().build();
    const std::map<int, std::string> first = names(full);
    ASSERT_EQ(first.size(), 45u);
    EXPECT_EQ(names(full), first);

    ztksim::Board fewer = ztksim::SimBoard().card(3).build();
    fewer.setPsuPresent(1, false);
    const std::map<int, std::string> smaller = names(fewer);
    EXPECT_EQ(smaller.count(201), 0u);
    EXPECT_EQ(smaller.count(101), 0u);
    EXPECT_EQ(smaller.at(103), "Expansion card in slot 3");
    EXPECT_EQ(smaller.at(202), "Power supply 2");
    // Supply 1's input is read by the monitor alone now, on the mainboard.
    EXPECT_EQ(smaller.at(1020), "PSU 1 input voltage");
    for (const auto& [index, name] : smaller)
        if (index != 1020 && index != 103) {
            EXPECT_EQ(first.at(index), name) << index;
        }
}

TEST(SnmpAgentLifecycle, CommandLine)
{
    ztksim::Board board = ztksim::SimBoard().build();
    const struct {
        std::vector<std::string> args;
        std::string err;  // start of stderr
        int status;
    } rows[] = {
        {{"--min-interval", "-1"}, "ztk-snmp-agent: --min-interval: Value -1 not in range", 2},
        {{"--ping-interval", "0"}, "ztk-snmp-agent: --ping-interval: Value 0 not in range", 2},
        {{"-x"}, "ztk-snmp-agent: -x: 1 required", 2},
        {{"--bogus"}, "ztk-snmp-agent: The following argument was not expected: --bogus\n", 2},
    };
    for (const auto& row : rows) {
        std::vector<std::string> argv = {
            ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", "ztk-snmp-agent"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args[0]);
        const ztktest::ProcessResult r = ztktest::runProcess(argv, {}, 30);
        EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
        EXPECT_EQ(r.status, row.status);
    }
    const ztktest::ProcessResult v = ztktest::runProcess(
        {ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", "ztk-snmp-agent", "--version"}, {},
        30);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.substr(0, v.out.find("net-snmp")), std::string("ztk-snmp-agent ") + ZTK_VERSION +
                                                           "\nAPI library libztkapi " + ZTK_VERSION +
                                                           "\nboard library vxa2260 0.1.40 (VXA-2260)\n");
}

}  // namespace

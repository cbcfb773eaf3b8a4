// ztk-exporter as a network service, through real loopback sockets: the
// landing page, HEAD and the methods it refuses, keep-alive, a scrape
// answered while idle, slow and kept-alive clients hold connections, the
// server dropping them, SIGTERM with connections open, and the systemd
// unit's exposure.

#include <gtest/gtest.h>
#include <poll.h>

#include "tools_run.hpp"

namespace {

using toolstest::Clock;
using toolstest::Exporter;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One client connection on the loopback, with bounded reads.
class Connection {
  public:
    explicit Connection(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to the exporter");
    }
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool send(const std::string& text) const
    {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    struct Response {
        int status = 0;  // 0: none within the time
        std::string header, body;
    };
    // One response: its header, and as much body as Content-Length says
    // (none for a HEAD request).
    Response read(bool head = false, double seconds = 10)
    {
        Response r;
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        while (true) {
            if (headerEnd == std::string::npos &&
                (headerEnd = buffer_.find("\r\n\r\n")) != std::string::npos) {
                r.header = buffer_.substr(0, headerEnd + 2);
                const size_t at = r.header.find("Content-Length: ");
                if (!head && at != std::string::npos) length = std::stoul(r.header.substr(at + 16));
            }
            if (headerEnd != std::string::npos && buffer_.size() >= headerEnd + 4 + length) {
                r.body = buffer_.substr(headerEnd + 4, length);
                buffer_.erase(0, headerEnd + 4 + length);
                r.status = std::atoi(r.header.c_str() + r.header.find(' ') + 1);
                return r;
            }
            if (!receive(end)) return Response{};
        }
    }
    // Whether the server closes the connection within `seconds`.
    bool closedWithin(double seconds)
    {
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        while (receive(end)) {
        }
        return closed_;
    }

  private:
    // Appends what arrives before `end`; false at the end, on close or on
    // an error.
    bool receive(Clock::time_point end)
    {
        const int ms =
            static_cast<int>(std::chrono::duration<double, std::milli>(end - Clock::now()).count());
        pollfd p{fd_, POLLIN, 0};
        if (ms <= 0 || poll(&p, 1, ms) != 1) return false;
        char buf[16384];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

std::string request(const char* method, const std::string& path)
{
    return std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Every answer on one kept-alive connection, in turn: the landing page, a
// HEAD of each page with the GET's length and no body, the paths and
// methods it does not serve.
TEST(ExporterHttp, LandingPageHeadAndRefusalsOnOneKeptAliveConnection)
{
    ztksim::Board board = ztksim::SimBoard().build();
    Exporter exporter(board, {"--min-interval", "0"});
    Connection c(exporter.port());
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* type;  // Content-Type
        const char* body;  // a part of the body
    } rows[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", "<a href=\"/metrics\">/metrics</a>"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "\nztk_up 1\n"},
        {"GET", "/metrics/", 404, "text/plain; charset=utf-8", "Not found"},
        {"GET", "/index.html", 404, "text/plain; charset=utf-8", "Not found"},
        {"POST", "/metrics", 405, "text/plain; charset=utf-8", "GET and HEAD"},
        {"DELETE", "/", 405, "text/plain; charset=utf-8", "GET and HEAD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        ASSERT_TRUE(c.send(request(row.method, row.path)));
        const Connection::Response r = c.read();
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.header.find(std::string("Content-Type: ") + row.type + "\r\n"), std::string::npos)
            << r.header;
        EXPECT_NE(r.header.find("Connection: keep-alive\r\n"), std::string::npos) << r.header;
        EXPECT_NE(r.body.find(row.body), std::string::npos) << r.body;
        if (row.status == 405) {
            EXPECT_NE(r.header.find("Allow: GET, HEAD\r\n"), std::string::npos) << r.header;
        }
        if (std::string(row.method) != "GET") continue;
        // The same header without the body; a scrape's length changes
        // with its values, the other pages' does not.
        ASSERT_TRUE(c.send(request("HEAD", row.path)));
        const Connection::Response h = c.read(true);
        EXPECT_EQ(h.status, row.status);
        const std::string length =
            std::string(row.path) == "/metrics" ? "" : std::to_string(r.body.size()) + "\r\n";
        EXPECT_NE(h.header.find("Content-Length: " + length), std::string::npos) << h.header;
    }
    // HEAD sent no body: the next answer on the connection starts cleanly.
    ASSERT_TRUE(c.send(request("GET", "/")));
    EXPECT_EQ(c.read().status, 200);
    // None of the web server's own series.
    EXPECT_EQ(toolstest::httpGet(exporter.port(), "/metrics").body.find("exposer_"), std::string::npos);
}

// Clients that hold connections: some send nothing, some a header line
// every 300 ms, some keep their connection after one answer.  A scrape is
// still answered within a second, and the server drops each kind once its
// time-out ends (request 5 s, keep-alive 2 s).
TEST(ExporterHttp, ScrapeAnsweredWhileIdleSlowAndKeptAliveClientsHoldConnections)
{
    constexpr int kEach = 8;
    ztksim::Board board = ztksim::SimBoard().build();
    Exporter exporter(board, {"--min-interval", "0"});
    std::vector<std::unique_ptr<Connection>> idle, slow, kept;
    for (int i = 0; i < kEach; ++i) {
        idle.push_back(std::make_unique<Connection>(exporter.port()));
        slow.push_back(std::make_unique<Connection>(exporter.port()));
        ASSERT_TRUE(slow.back()->send("GET /metrics HTTP/1.1\r\n"));
        kept.push_back(std::make_unique<Connection>(exporter.port()));
        ASSERT_TRUE(kept.back()->send(request("GET", "/")));
        ASSERT_EQ(kept.back()->read().status, 200);
    }
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        for (int n = 0; dripping && n < 60; ++n) {
            for (auto& c : slow) c->send("X-Slow: " + std::to_string(n) + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    const Clock::time_point held = Clock::now();
    for (int round = 0; round < 3; ++round) {
        const Clock::time_point t = Clock::now();
        const toolstest::HttpReply r = toolstest::httpGet(exporter.port(), "/metrics", 5);
        EXPECT_EQ(r.status, 200);
        EXPECT_LT(secondsSince(t), 1.0) << "round " << round;
    }
    // Generous bounds past each time-out: the sanitizer builds are slower.
    EXPECT_TRUE(kept[0]->closedWithin(6));
    const double keptFor = secondsSince(held);
    EXPECT_TRUE(idle[0]->closedWithin(10));
    EXPECT_TRUE(slow[0]->closedWithin(10));
    const double slowFor = secondsSince(held);
    dripping = false;
    drip.join();
    EXPECT_GT(keptFor, 1.5);
    EXPECT_GT(slowFor, 4.5);  // the slow client was dropped by the request time-out, not by chance
    for (int i = 1; i < kEach; ++i) {
        EXPECT_TRUE(idle[static_cast<size_t>(i)]->closedWithin(2));
        EXPECT_TRUE(kept[static_cast<size_t>(i)]->closedWithin(2));
    }
}

// SIGTERM ends the exporter within a second, exit status 0, while
// connections of every kind are open.
TEST(ExporterHttp, SigtermEndsItWithinASecondWithConnectionsOpen)
{
    // A ThreadSanitizer build sleeps a second at exit unless told not to:
    // the sanitizer's time, not the exporter's.
    if (const char* tsan = std::getenv("TSAN_OPTIONS"))
        setenv("TSAN_OPTIONS", (std::string(tsan) + ":atexit_sleep_ms=0").c_str(), 1);
    ztksim::Board board = ztksim::SimBoard().build();
    Exporter exporter(board, {"--min-interval", "0"});
    std::vector<std::unique_ptr<Connection>> open;
    for (int i = 0; i < 20; ++i) {
        open.push_back(std::make_unique<Connection>(exporter.port()));
        if (i % 2) {
            ASSERT_TRUE(open.back()->send("GET /metrics HTTP/1.1\r\n"));
        }
    }
    ASSERT_EQ(toolstest::httpGet(exporter.port(), "/metrics").status, 200);
    const Clock::time_point t = Clock::now();
    const std::optional<int> status = exporter.process().stop(SIGTERM, 10);
    const double took = secondsSince(t);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << exporter.process().err();
    EXPECT_LT(took, 1.0);
    EXPECT_TRUE(open[0]->closedWithin(1));
}

// The systemd unit keeps the exporter to what its hardware access needs.
// Every daemon's unit keeps only what its hardware access needs.
TEST(ServiceUnits, SystemdRatesEachExposureAtMostThree)
{
    constexpr double kMaxExposure = 3.0;
    if (std::string(ZTK_SYSTEMD_ANALYZE).empty()) {
        GTEST_SKIP() << "systemd-analyze is not installed (scripts/install-deps.sh installs systemd)";
    }
    for (const char* unit : {"ztk-exporter.service", "ztk-guardd.service", "ztk-snmp-agent.service"}) {
        SCOPED_TRACE(unit);
        const ztktest::ProcessResult r =
            ztktest::runProcess({ZTK_SYSTEMD_ANALYZE, "security", "--offline=true",
                                 std::string(ZTK_SOURCE_DIR) + "/packaging/" + unit},
                                {}, 60);
        const std::string overall = std::string("Overall exposure level for ") + unit + ": ";
        const size_t at = r.out.find(overall);
        ASSERT_NE(at, std::string::npos) << r.out << r.err;
        EXPECT_LE(std::stod(r.out.substr(at + overall.size())), kMaxExposure) << r.out;
    }
}

}  // namespace

// tools_run.hpp - the field tools as processes on the simulated board:
// ztk through "ztksim run", programs that keep running (the exporter, a
// monitor, a Prometheus server) in the background with bounded waits, a
// plain HTTP GET on the loopback, and the text exposition format parsed
// into samples.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "common/tempdir.hpp"
#include "ztksim/board.hpp"

namespace toolstest {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Generous bounds: the sanitizer builds run several times slower, and the
// machine is shared.
constexpr double kStartSec = 60;

inline ztktest::ProcessResult runZtk(const ztksim::Board& board, const std::vector<std::string>& args,
                                     double timeoutSec = 60)
{
    std::vector<std::string> argv = {ztktest::binPath("ztksim"), "run", "--state", board.path(), "--", "ztk"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ztktest::runProcess(argv, {}, timeoutSec);
}

// Polls `done` every 20 ms until it holds or `seconds` pass.
inline bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A temporary folder named after these tests.
struct TempDir : ztktest::TempDir {
    TempDir() : ztktest::TempDir("ztktools") {}
};

inline std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program left running, its output in files; killed at the end of the
// test if still alive.
class Background {
  public:
    explicit Background(const std::vector<std::string>& argv)
    {
        out_ = dir_.path / "out";
        err_ = dir_.path / "err";
        // Everything the child needs is made before the fork: the test
        // runs threads, and a forked child may only make plain system calls.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Background()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

    // The exit status (128 + signal when killed), or nullopt while running.
    std::optional<int> poll()
    {
        if (exited_) return status_;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return std::nullopt;
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }
    // Waits up to `seconds` for the program to end; kills it after that.
    std::optional<int> wait(double seconds)
    {
        if (waitUntil([this] { return poll().has_value(); }, seconds)) return status_;
        kill(pid_, SIGKILL);
        return std::nullopt;
    }
    std::optional<int> stop(int signal, double seconds)
    {
        if (!exited_) kill(pid_, signal);
        return wait(seconds);
    }

  private:
    TempDir dir_;
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
inline int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        throw std::runtime_error("no free port");
    }
    close(s);
    return ntohs(a.sin_port);
}

struct HttpReply {
    int status = 0;  // 0: no answer
    std::string body;
};

// GET http://127.0.0.1:port/path, HTTP/1.0 so the server closes when done.
inline HttpReply httpGet(int port, const std::string& path, double timeoutSec = 10)
{
    HttpReply reply;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{static_cast<time_t>(timeoutSec), 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return reply;
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(s);
        return reply;
    }
    std::string raw;
    char buf[8192];
    for (ssize_t got; (got = recv(s, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(got));
    close(s);
    const size_t headerEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/", 0) != 0 || headerEnd == std::string::npos) return reply;
    reply.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    reply.body = raw.substr(headerEnd + 4);
    return reply;
}

// Samples of a text exposition, keyed as written: "ztk_up",
// "ztk_fan_rpm{sensor=\"fan1\"}".  Types from the "# TYPE" lines.
struct Exposition {
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    bool has(const std::string& key) const { return samples.count(key) != 0; }
    double at(const std::string& key) const
    {
        auto it = samples.find(key);
        if (it == samples.end()) throw std::runtime_error("no sample " + key);
        return it->second;
    }
};

inline Exposition parseExposition(const std::string& text)
{
    Exposition e;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string name, type;
            words >> name >> type;
            e.types[name] = type;
        } else if (!line.empty() && line[0] != '#') {
            const size_t space = line.rfind(' ');
            e.samples[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
        }
    }
    return e;
}

// The exporter on the board, listening on a port of its own choosing.
class Exporter {
  public:
    Exporter(const ztksim::Board& board, const std::vector<std::string>& options)
        : process_(argvFor(board, options))
    {
        const std::string marker = "serving http://127.0.0.1:";
        waitUntil(
            [&] {
                const std::string err = process_.err();
                const size_t at = err.find(marker);
                if (at != std::string::npos) port_ = std::atoi(err.c_str() + at + marker.size());
                return port_ > 0 || process_.poll().has_value();
            },
            kStartSec);
        if (port_ <= 0) throw std::runtime_error("the exporter did not start: " + process_.err());
    }
    int port() const { return port_; }
    Background& process() { return process_; }
    Exposition scrape() const
    {
        const HttpReply r = httpGet(port_, "/metrics");
        if (r.status != 200) throw std::runtime_error("scrape answered " + std::to_string(r.status));
        return parseExposition(r.body);
    }

  private:
    static std::vector<std::string> argvFor(const ztksim::Board& board, const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = {ztktest::binPath("ztksim"), "run", "--state", board.path(), "--",
                                         "ztk-exporter", "--listen", "127.0.0.1:0"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    Background process_;
    int port_ = 0;
};

// A real Prometheus server on 127.0.0.1, with its own configuration and
// data folder, scraping one target every 200 ms.
class PrometheusServer {
  public:
    PrometheusServer(const std::string& binary, int targetPort)
    {
        port_ = freePort();
        std::ofstream(dir_.path / "prometheus.yml")
            << "global:\n  scrape_interval: 200ms\n  scrape_timeout: 150ms\n"
               "scrape_configs:\n  - job_name: ztk\n    static_configs:\n      - targets: ['127.0.0.1:"
            << targetPort << "']\n";
        process_.emplace(std::vector<std::string>{
            binary, "--config.file=" + (dir_.path / "prometheus.yml").string(),
            "--storage.tsdb.path=" + (dir_.path / "data").string(),
            "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"});
        if (!waitUntil([&] { return httpGet(port_, "/-/ready", 2).status == 200 || process_->poll().has_value(); },
                       kStartSec))
            throw std::runtime_error("prometheus did not become ready: " + process_->err());
        if (process_->poll().has_value()) throw std::runtime_error("prometheus ended: " + process_->err());
    }
    ~PrometheusServer()
    {
        if (process_) process_->stop(SIGTERM, 20);
    }

    // The value of an instant query that yields one sample, if it does.
    std::optional<double> query(const std::string& expr) const
    {
        std::string encoded;
        for (unsigned char c : expr) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += std::isalnum(c) || c == '_' ? std::string(1, static_cast<char>(c)) : std::string(hex);
        }
        const HttpReply r = httpGet(port_, "/api/v1/query?query=" + encoded);
        if (r.status != 200) return std::nullopt;
        const json doc = json::parse(r.body, nullptr, false);
        if (doc.is_discarded() || doc.value("status", "") != "success") return std::nullopt;
        const json& result = doc["data"]["result"];
        if (!result.is_array() || result.size() != 1) return std::nullopt;
        return std::stod(result[0]["value"][1].get<std::string>());
    }

  private:
    TempDir dir_;
    int port_ = 0;
    std::optional<Background> process_;
};

// A plug-in that another part of the kit builds; its tests run once it is
// in the build's lib folder.
inline bool pluginBuilt(const std::string& file)
{
    return fs::exists(fs::path(ztktest::buildDir()) / "lib" / file);
}

}  // namespace toolstest

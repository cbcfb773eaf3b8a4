// process.hpp - runs a program of the kit as a child process and captures
// what it prints, for tests that compare output byte for byte.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace ztktest {

struct ProcessResult {
    std::string out;   // standard output
    std::string err;   // standard error
    int status = -1;   // exit status as the shell sees it (0..255); 128 + signal when killed
    bool timedOut = false;
};

// Folder of the build tree the tests run from (set by CTest).
inline std::string buildDir()
{
    const char* d = std::getenv("ZTK_BUILD_DIR");
    if (!d) throw std::runtime_error("ZTK_BUILD_DIR is not set; run the tests through ctest");
    return d;
}

inline std::string binPath(const std::string& program) { return buildDir() + "/bin/" + program; }

// Runs argv[0] (a path) with argv, the current environment plus `env`
// ("NAME=value" entries, which override), and `input` on standard input.
// Kills the child after timeoutSec.
inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                                double timeoutSec = 60, const std::string& input = "")
{
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    if (!input.empty()) {
        ssize_t ignored = write(inPipe[1], input.data(), input.size());
        (void)ignored;
    }
    close(inPipe[1]);

    ProcessResult r;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double elapsed = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed > timeoutSec) {
            kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        int n = poll(fds, 2, 100);
        if (n < 0 && errno != EINTR) break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = read(p.fd, buf, sizeof buf);
            if (got <= 0) {
                close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            (p.fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

}  // namespace ztktest

/*
 * Runs one external program per call and measures it from outside: RunChild forks, sends the
 * child's output to files, execs it, then reaps it with wait4 to read wall time, CPU time and peak
 * memory. Once InstallStopHandlers has run, SIGINT and SIGTERM only raise a shared atomic flag.
 * RunChild checks that flag before starting a child. It sends SIGTERM to the child when the flag
 * interrupts a wait, and it raises Interrupted after reaping, so callers unwind and clean up
 * instead of ending mid-run.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

// Lock-free, so safe to write from a signal handler.
std::atomic<int> g_stop{0};

extern "C" void OnStop(int) {
    g_stop.store(1);
}

}  // namespace

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting wait4 returns EINTR
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() {
    return g_stop.load() != 0;
}

const std::atomic<int>& StopFlag() {
    return g_stop;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath,
                     const std::string& stderrPath) {
    // A stop that arrived between runs starts no new child.
    if (g_stop.load())
        throw Interrupted{};
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Opened before the fork so that a bad path is reported here, not lost in the child.
    const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        throw std::runtime_error(stdoutPath + ": cannot open: " + std::strerror(errno));
    int err = -1;
    if (!stderrPath.empty()) {
        err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0) {
            const int error = errno;
            ::close(out);
            throw std::runtime_error(stderrPath + ": cannot open: " + std::strerror(error));
        }
    }
    const auto closeOutputs = [&] {
        ::close(out);
        if (err >= 0)
            ::close(err);
    };

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        closeOutputs();
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(error));
    }
    // In the child, default signal handling is restored so that a stop signal ends it. The dup2
    // copies lack O_CLOEXEC, so they survive execvp while the original descriptors close.
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::dup2(out, STDOUT_FILENO);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        ::execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the parent's atexit handlers and stdio
        // flushes, and status 127 shows the waiting parent a failure.
        std::fprintf(stderr, "dbfbench: cannot run %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    // The child holds its own copies, so the parent closes its descriptors at once.
    closeOutputs();

    ChildResult result;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t r = ::wait4(pid, &status, 0, &usage);
        if (r == pid)
            break;
        if (r < 0 && errno == EINTR) {
            // The signal interrupted wait4; the child is sent SIGTERM and the loop waits again to
            // reap it.
            if (g_stop.load())
                ::kill(pid, SIGTERM);  // reaped on the next turn
            continue;
        }
        throw std::runtime_error(std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno));
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.maxRssKiB = usage.ru_maxrss;
    // Microseconds are summed before scaling: 700000 user plus 600000 system gives 1.3 s, which is
    // added to the whole seconds.
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // Raised even when the child ended normally, so a stop always ends the caller's run.
    if (g_stop.load())
        throw Interrupted{};
    return result;
}

}  // namespace bench

// Runs one program to completion and measures it from outside: wall time and
// the peak resident memory the kernel recorded for it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    int exitCode = -1;      // -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, if any
    double seconds = 0;     // wall time from start to reaped
    double cpuSeconds = 0;  // user and system time of the child
    long maxRssKiB = 0;     // ru_maxrss of the child
    bool Succeeded() const { return exitCode == 0; }
};

// Runs argv[0] (looked up on PATH) with its standard output sent to
// stdoutPath (e.g. /dev/null) and its standard error sent to stderrPath, or
// left as ours when that is empty. Raises std::runtime_error when it cannot be
// started; a stop request (SIGINT or SIGTERM to this process) ends the child
// and raises Interrupted.
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& stdoutPath,
                     const std::string& stderrPath = std::string());

struct Interrupted {};

// Makes SIGINT and SIGTERM interrupt a running child instead of ending this
// process at once, so that its temporary files can be removed.
void InstallStopHandlers();
bool StopRequested();
// Non-zero once a stop was requested; for loops that run in this process.
const std::atomic<int>& StopFlag();

}  // namespace bench

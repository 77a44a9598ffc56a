// dbfrepair run in-process with its output caught in temporary streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

// processRunning 0: the run is asked to stop before it starts.
CliRun RunCli(const std::vector<std::string>& args, int processRunning = 1);

std::string ReadAll(std::FILE* stream);
std::string FileText(const std::string& path);

}  // namespace testing_support

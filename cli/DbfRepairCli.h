// The dbfrepair command line: analyze a damaged table, export its records.
#pragma once

#include <cstdio>

#include "Dbf_Connection.h"

namespace cli {

enum ExitCode { kExitOk = 0, kExitNothingRecovered = 1, kExitUsage = 2, kExitInterrupted = 130 };

struct Streams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Runs one command line. Writing 0 to processRunning ends it early.
int RunDbfRepair(int argc, const char* const* argv, Streams streams, dbf::ProcessRunningFlag& processRunning);

}  // namespace cli

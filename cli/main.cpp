#include "DbfRepairCli.h"

#include <csignal>

namespace {
dbf::StopFlag g_processRunning{1};

extern "C" void RequestStop(int) { g_processRunning.store(0); }
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    return cli::RunDbfRepair(argc, argv, cli::Streams{}, g_processRunning);
}

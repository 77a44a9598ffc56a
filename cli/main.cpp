#include <csignal>

#include "DbfRepairCli.h"

namespace {
dbf::ProcessRunningFlag g_processRunning{1};

extern "C" void RequestStop(int) {
    g_processRunning.store(0);
}

// Without SA_RESTART: a call that waits (a pipe that nobody opens, a slow
// disk) returns early, so Ctrl-C ends every wait and not only the loops.
void StopOn(int signal) {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
    StopOn(SIGINT);
    StopOn(SIGTERM);
    return cli::RunDbfRepair(argc, argv, cli::Streams{}, g_processRunning);
}

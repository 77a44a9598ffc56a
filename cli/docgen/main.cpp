// Writes dbfrepair's man page and bash completion from its command line; run
// by the build, not installed.
#include <fstream>
#include <iostream>

#include "CommandDocs.h"
#include "CommandLine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dbfrepair-docgen MAN_PAGE BASH_COMPLETION\n";
        return 2;
    }
    cli::CommandLineOptions options;
    const cli::CommandLine line = cli::MakeCommandLine(options);
    const std::pair<const char*, std::string> outputs[] = {
        {argv[1], cli::docs::ManPage(*line.app, cli::VersionText())},
        {argv[2], cli::docs::BashCompletion(*line.app)}};
    for (const auto& [path, text] : outputs) {
        std::ofstream file(path, std::ios::binary);
        file << text;
        if (!file.flush()) {
            std::cerr << "dbfrepair-docgen: " << path << ": cannot write\n";
            return 1;
        }
    }
    return 0;
}

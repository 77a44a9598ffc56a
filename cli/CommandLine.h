// dbfrepair's commands and options, in one place: the tool parses with it,
// and its man page and shell completion are written from it.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "TableCommands.h"

namespace cli {

// How a command that takes several tables goes through them.
struct BatchOptions {
    std::vector<std::string> inputs;  // tables and folders of tables
    bool recursive = false;           // folders: their subfolders' tables too
    unsigned jobs = 0;                // tables at once; 0: one per core
    std::string summaryPath;          // empty: no summary file
};

// Where the parsed command line goes.
struct CommandLineOptions {
    SourceOptions analyze;
    bool asJson = false;

    SourceOptions exportSource;  // every field but table
    BatchOptions exportBatch;
    std::string outputPath;

    SourceOptions recoverSource;  // every field but table
    BatchOptions recoverBatch;
    RecoverOptions recover;
};

struct CommandLine {
    std::unique_ptr<CLI::App> app;
    CLI::App* analyze = nullptr;
    CLI::App* exportCommand = nullptr;
    CLI::App* recover = nullptr;
};

// The parser, bound to options.
CommandLine MakeCommandLine(CommandLineOptions& options);

// "dbfrepair 2.0".
std::string VersionText();

}  // namespace cli

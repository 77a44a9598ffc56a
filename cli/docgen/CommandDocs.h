// dbfrepair's man page and bash completion, written from its command line
// so that neither can drift from the options the tool takes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace cli::docs {

// The man page dbfrepair(1) in troff.
std::string ManPage(const CLI::App& app, const std::string& version);
// A bash completion script for the tool.
std::string BashCompletion(const CLI::App& app);

}  // namespace cli::docs

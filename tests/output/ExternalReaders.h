// Independent readers of the files we write, run as separate programs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Runs a shell command and returns its standard output, or nothing when it
// failed to start or exited non-zero.
std::optional<std::string> RunCommand(const std::string& command);

bool HaveProgram(const std::string& name);
bool HaveDbfread();

std::string ShellQuote(const std::string& text);

// The table as Debian's python3-dbfread reads it (see tests/readers/dbfread_dump.py).
std::optional<nlohmann::json> DumpWithDbfread(const std::string& path,
                                              const std::string& encoding = "cp1252");

// The table as GDAL reads it: a header row and one row per feature.
std::optional<std::vector<std::vector<std::string>>> DumpWithGdal(const std::string& path,
                                                                  const std::string& encoding = "CP1252");

std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

}  // namespace testing_support

// Independent readers of the Access databases we write: Debian's mdbtools and
// npm's mdb-reader (tests/readers/mdb_dump.mjs), run as separate programs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct CommandOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool Clean() const { return exitCode == 0 && err.empty(); }
};

// Runs a shell command, keeping its standard output and error apart.
CommandOutput RunCapturing(const std::string& command);

bool HaveMdbTools();
// Node and the mdb-reader package installed by scripts/bootstrap.
bool HaveMdbReader();

// A table as mdbtools shows it. Each tool must exit 0 and print nothing on
// its standard error; every complaint is kept in problems.
struct MdbToolsView {
    std::string version;                         // mdb-ver
    std::vector<std::string> tables;             // mdb-tables -1
    std::vector<std::string> systemTables;       // mdb-tables -S -1
    std::string schema;                          // mdb-schema ... access
    int64_t count = -1;                          // mdb-count
    std::vector<std::vector<std::string>> rows;  // mdb-export -b hex, header first
    std::vector<std::string> problems;
};
MdbToolsView ReadWithMdbTools(const std::string& path, const std::string& table);

// {"tables", "systemTables", "table": {"name", "rowCount", "columns", "rows"}}
// (see mdb_dump.mjs), or the error mdb-reader raised.
struct MdbReaderView {
    std::optional<nlohmann::json> dump;
    std::string error;
};
MdbReaderView ReadWithMdbReader(const std::string& path, const std::string& table);

// Column name -> declared type, as mdb-schema prints the CREATE TABLE.
std::vector<std::pair<std::string, std::string>> SchemaColumns(const std::string& schema);

std::string HexUpper(const std::string& bytes);
std::string Base64(const std::string& bytes);

}  // namespace testing_support

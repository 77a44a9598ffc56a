// Independent readers of the Access databases we write: Debian's mdbtools and
// npm's mdb-reader (tests/readers/mdb_dump.mjs), run as separate programs;
// and the comparison of what they show with the preview's cells.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "RecoveredTableSaver.h"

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

// ---------------------------------------------------------------------------
// A saved database compared, cell by cell, with what the preview showed.

struct SavedDatabase {
    output::SaveResult result;
    std::string path;
    std::vector<std::string> readerTypes;  // mdb-reader's column types
    std::vector<std::string> readerNames;
    std::vector<std::string> schemaTypes;  // as mdb-schema declares them, "Text (23)"
};

// Saves the table as MDB and checks that both readers show every cell of
// the preview, in the type mdb-reader reports for its column: the reader's
// value put in the preview's presentation must equal the preview's cell, and
// a cell whose NULL flag is set must be NULL. Where a reader has a known
// limit, the comparison names it at the place it applies. Skips the test
// when a reader is missing.
SavedDatabase SaveAndCompare(const std::string& table, const std::string& donor,
                             const std::string& codePageName, const std::string& expectedTableName);

// An ISO date as mdb-reader gives it ("1850-07-03T12:00:00.000Z"), read back
// as the OLE date it came from and shown as "1850-07-04 12:00:00.000":
// mdb-reader 3.2.0 adds the time of day to a day before 1899-12-30 where
// the format subtracts it, so 1899-12-29 06:00 comes out as 1899-12-28
// 18:00 (known limit); whole days are right.
std::string ReaderDateAsShown(const std::string& iso);

}  // namespace testing_support

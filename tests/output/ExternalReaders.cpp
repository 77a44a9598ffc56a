/*
 * Runs outside readers as shell commands and returns what they print: dbfread through a helper
 * Python script, parsed as JSON, and GDAL's ogr2ogr as CSV, split by ParseCsv into rows of cells.
 * Each command string wraps every variable argument in ShellQuote. RunCommand turns a failed
 * launch or a non-zero exit into an empty optional, so HaveProgram and HaveDbfread serve as
 * availability checks before a dump is tried, and a dump that fails comes back empty rather than
 * partial.
 */
#include "ExternalReaders.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#ifndef DBF_TEST_READERS_DIR
#error "DBF_TEST_READERS_DIR must name tests/readers"
#endif

namespace testing_support {

std::optional<std::string> RunCommand(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 65536> buffer;
    size_t n;
    // Reads in 64 KiB chunks until fread returns 0, at end of output or on a read error; the whole
    // output is kept in memory.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // pclose gives the wait status, so a command killed by a signal or exiting non-zero yields
    // nullopt even when it printed output.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// Single quotes stop the shell from interpreting anything; each embedded quote becomes '\''
// (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool HaveProgram(const std::string& name) {
    // command -v exits 0 only when the name resolves; its output is discarded, so only the exit
    // status counts.
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").has_value();
}

bool HaveDbfread() {
    return RunCommand("/usr/bin/python3 -c 'import dbfread' 2>/dev/null").has_value();
}

std::optional<nlohmann::json> DumpWithDbfread(const std::string& path, const std::string& encoding) {
    auto out =
        RunCommand("/usr/bin/python3 " + ShellQuote(std::string(DBF_TEST_READERS_DIR) + "/dbfread_dump.py") +
                   " --encoding " + ShellQuote(encoding) + " " + ShellQuote(path) + " 2>/dev/null");
    if (!out)
        return std::nullopt;
    // A run that succeeds but prints malformed JSON makes nlohmann::json::parse throw instead of
    // returning nullopt.
    return nlohmann::json::parse(*out);
}

std::optional<std::vector<std::vector<std::string>>> DumpWithGdal(const std::string& path,
                                                                  const std::string& encoding) {
    // /vsistdout/ makes ogr2ogr write the CSV to standard output, where RunCommand captures it.
    auto out = RunCommand("ogr2ogr -q -f CSV /vsistdout/ -oo ENCODING=" + ShellQuote(encoding) + " " +
                          ShellQuote(path) + " 2>/dev/null");
    if (!out)
        return std::nullopt;
    return ParseCsv(*out);
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote; a single quote only ends quoted
            // mode, so text after it still joins the same cell.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            // Marks the line as having content, so a line holding only "" still becomes a row with
            // one empty cell.
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
        } else if (c == '\n' || c == '\r') {
            // CRLF counts as one line break; a lone CR also ends the row.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row.push_back(cell);
            rows.push_back(row);
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // A last line without a newline still becomes a row: "a," at the end gives ["a", ""]. A
    // trailing newline adds no empty row, because any is false and row is empty; a blank line in
    // the middle does give the row [""].
    if (any || !row.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace testing_support

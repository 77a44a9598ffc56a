#include "MdbReaders.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ExternalReaders.h"

namespace testing_support {
namespace {

const std::string kReadersDir = DBF_TEST_READERS_DIR;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

CommandOutput RunCapturing(const std::string& command) {
    char errPath[] = "/tmp/mdbreaders.XXXXXX";
    const int fd = ::mkstemp(errPath);
    CommandOutput result;
    if (fd < 0)
        return result;
    ::close(fd);
    std::FILE* pipe = ::popen((command + " 2>" + ShellQuote(errPath)).c_str(), "r");
    if (pipe) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = ::pclose(pipe);
        result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream err(errPath, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    ::unlink(errPath);
    return result;
}

bool HaveMdbTools() {
    for (const char* tool : {"mdb-ver", "mdb-tables", "mdb-schema", "mdb-count", "mdb-export"})
        if (!HaveProgram(tool))
            return false;
    return true;
}

bool HaveMdbReader() {
    return HaveProgram("node") &&
           std::filesystem::exists(kReadersDir + "/node_modules/mdb-reader/package.json");
}

MdbToolsView ReadWithMdbTools(const std::string& path, const std::string& table) {
    MdbToolsView view;
    const std::string file = ShellQuote(path);
    auto run = [&](const std::string& what, const std::string& command) {
        CommandOutput r = RunCapturing(command);
        if (!r.Clean())
            view.problems.push_back(what + " exited " + std::to_string(r.exitCode) + ": " + r.err);
        return r.out;
    };
    view.version = run("mdb-ver", "mdb-ver " + file);
    while (!view.version.empty() && view.version.back() == '\n')
        view.version.pop_back();
    view.tables = Lines(run("mdb-tables", "mdb-tables -1 " + file));
    view.systemTables = Lines(run("mdb-tables -S", "mdb-tables -S -1 " + file));
    view.schema = run("mdb-schema", "mdb-schema -T " + ShellQuote(table) + " " + file + " access");
    const std::string count = run("mdb-count", "mdb-count " + file + " " + ShellQuote(table));
    view.count = count.empty() ? -1 : std::atoll(count.c_str());
    view.rows = ParseCsv(run("mdb-export", "mdb-export -b hex -D '%Y-%m-%d' -T '%Y-%m-%d %H:%M:%S' " + file +
                                               " " + ShellQuote(table)));
    return view;
}

MdbReaderView ReadWithMdbReader(const std::string& path, const std::string& table) {
    MdbReaderView view;
    CommandOutput r = RunCapturing("TZ=UTC node " + ShellQuote(kReadersDir + "/mdb_dump.mjs") + " " +
                                   ShellQuote(path) + " " + ShellQuote(table));
    if (!r.Clean()) {
        view.error = "mdb-reader exited " + std::to_string(r.exitCode) + ": " + r.err;
        return view;
    }
    view.dump = nlohmann::json::parse(r.out);
    return view;
}

std::vector<std::pair<std::string, std::string>> SchemaColumns(const std::string& schema) {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const std::string& line : Lines(schema)) {
        const size_t open = line.find('[');
        const size_t close = line.find(']', open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos ||
            line.find("CREATE TABLE") != std::string::npos)
            continue;
        std::string type = line.substr(close + 1);
        const size_t begin = type.find_first_not_of(" \t");
        type = begin == std::string::npos ? "" : type.substr(begin);
        while (!type.empty() && (type.back() == ',' || type.back() == ' ' || type.back() == '\t'))
            type.pop_back();
        columns.emplace_back(line.substr(open + 1, close - open - 1), type);
    }
    return columns;
}

std::string HexUpper(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string Base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[(v >> s) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace testing_support

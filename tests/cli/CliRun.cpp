/*
 * Runs the dbfrepair entry point inside the test process, with stdout and stderr sent to anonymous
 * temporary files. Both streams are read back into a CliRun once the run returns. FileText reads
 * any file whole for comparisons.
 */
#include "CliRun.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DbfRepairCli.h"

namespace testing_support {

std::string ReadAll(std::FILE* stream) {
    // Flushing before the rewind makes sure buffered output reaches the file, so the read from the
    // start sees all of it.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

CliRun RunCli(const std::vector<std::string>& args, int processRunning) {
    // argv[0] is the program name, as a real main receives it. The other pointers borrow from
    // args, which outlives the call.
    std::vector<const char*> argv = {"dbfrepair"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("cannot create temporary streams");
    dbf::ProcessRunningFlag flag{processRunning};
    CliRun run{};
    run.exitCode = cli::RunDbfRepair(int(argv.size()), argv.data(), cli::Streams{out, err}, flag);
    // The streams are read only after RunDbfRepair returns, so both hold everything the run wrote.
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

std::string FileText(const std::string& path) {
    // A file that cannot be opened yields an empty string rather than an error, which lets tests
    // compare missing and empty files alike.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testing_support

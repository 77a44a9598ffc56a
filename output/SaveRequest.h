// What the save step is asked to do and what it reports back. Shared by the
// save page and the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace output {

enum class OutputKind { Dbf, Mdb };

struct SaveRequest {
    std::string sourcePath;   // the damaged table
    std::string schemaPath;   // the donor table; empty when none
    std::string destination;  // folder, as the user gave it
    OutputKind kind = OutputKind::Dbf;
};

struct SaveCallbacks {
    // Asked with the output files that exist already; true replaces them.
    // Without it existing files are never replaced.
    std::function<bool(const std::vector<std::string>& existing)> confirmReplace;
    // Steps done and steps to do: one per record, two for an Access database
    // (it reads every record twice). Called often, so keep it cheap.
    std::function<void(int64_t written, int64_t total)> progress;
};

enum class SaveStatus {
    Saved,
    Stopped,   // Stop before the end: nothing was written
    Declined,  // the user kept the existing files: nothing was written
    Failed,
};

struct SaveResult {
    SaveStatus status = SaveStatus::Failed;
    std::string message;             // for the user, names the files and the problem
    int64_t records = 0;             // records saved
    std::vector<std::string> files;  // files written (on success)
};

}  // namespace output

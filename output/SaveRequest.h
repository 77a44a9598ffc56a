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

// "1 record was" or "1,234,567 records were": the start of a save's message,
// the count grouped by thousands so that a large one reads at a glance.
inline std::string SavedRecordsPhrase(uint64_t records) {
    std::string digits = std::to_string(records);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits + (records == 1 ? " record was" : " records were");
}

}  // namespace output

// What the save step is asked to do and what it reports back. Shared by the
// save page and the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"

namespace output {

enum class OutputKind { Dbf, Mdb };

struct SaveRequest {
    std::string sourcePath;   // the damaged table
    std::string schemaPath;   // the donor table; empty when none
    std::string destination;  // folder, as the user gave it
    OutputKind kind = OutputKind::Dbf;
    // Records flagged deleted are not copied; by default they are, flagged as such.
    bool leaveDeletedOut = false;
    // The deep scan judges the layout, as the preview did when it was asked to.
    bool deep = false;
};

// How far a save has come. An Access database is written in two passes over
// the records (the first settles its columns and size); a dBASE table in one.
struct SaveProgress {
    int64_t records = 0;  // records done in this pass
    int64_t total = 0;    // records in the table
    int pass = 1;         // from 1
    int passes = 1;

    // The part of the whole save done, from 0 to 1.
    double Fraction() const {
        if (total <= 0 || passes <= 0)
            return 0;
        return (double(pass - 1) + double(records) / double(total)) / double(passes);
    }
};

struct SaveCallbacks {
    // Asked with the output files that exist already; true replaces them.
    // Without it existing files are never replaced.
    std::function<bool(const std::vector<std::string>& existing)> confirmReplace;
    // Called after each record of each pass; called often, so keep it cheap.
    std::function<void(const SaveProgress& progress)> progress;
    // Called once the files are complete, right before they are moved into
    // place, the last moment a stop can keep the existing files; it may wait
    // (while the user is asked whether to stop). A stop asked for by then
    // ends the save with nothing changed.
    std::function<void()> beforeCommit;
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
    // On success: what was lost or looks wrong in the source (the repair
    // report's warnings), for the command line to print apart.
    std::vector<std::string> warnings;
    // The source's repair report with what the save's reading found; its
    // failure says why nothing was saved when no layout could be settled.
    dbf::Dbf_RepairReport report;
    int64_t deletedLeftOut = 0;  // records flagged deleted that were not copied
    // Earlier copies of the output files that saves stopped mid-way left
    // beside them (OutputFile.h), found whatever came of this save: kept, and
    // to be named to the user (EarlierCopyKeptPhrase).
    std::vector<std::string> earlierCopiesKept;
    // Why no layout could be settled, when that is why the save failed.
    dbf::RecoveryOutcome layout = dbf::RecoveryOutcome::Ready;
};

inline SaveResult FailedSave(std::string message) {
    SaveResult result;
    result.status = SaveStatus::Failed;
    result.message = std::move(message);
    return result;
}

inline SaveResult StoppedSave() {
    SaveResult result;
    result.status = SaveStatus::Stopped;
    result.message = "Saving was stopped; nothing was written and existing files were left as they were.";
    return result;
}

// An error's text that names the file: what as it is when it starts with
// the path already, otherwise "path: what".
inline std::string NamingFile(const std::string& path, const std::string& what) {
    if (what.compare(0, path.size() + 1, path + ":") == 0)
        return what;
    return path + ": " + what;
}

// The sentence that names an earlier copy a stopped save left.
inline std::string EarlierCopyKeptPhrase(const std::string& copy) {
    return "A save that was stopped left the earlier file as " + copy +
           "; it was kept. Rename it back or remove it once it is no longer needed.";
}

// The source table's file name without its folder and its extension.
inline std::string SourceStem(const std::string& sourcePath) {
    const size_t slash = sourcePath.rfind('/');
    std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// The output files' names for a source table, without folder and extension.
inline std::string OutputStem(const std::string& sourcePath) {
    return SourceStem(sourcePath) + "_recovered";
}

// "1,234,567": a count grouped by thousands so that a large one reads at a glance.
inline std::string GroupedCount(uint64_t count) {
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

// "1 record was" or "1,234,567 records were": the start of a save's message.
inline std::string SavedRecordsPhrase(uint64_t records) {
    return GroupedCount(records) + (records == 1 ? " record was" : " records were");
}

// The sentence of a save of a table that holds no record.
inline std::string EmptyTableNote() {
    return " The table holds no record; the copy holds its structure only.";
}

// The sentence of a save that left the records flagged deleted out.
inline std::string LeftOutPhrase(uint64_t records) {
    return GroupedCount(records) + (records == 1 ? " record flagged deleted was left out."
                                                 : " records flagged deleted were left out.");
}

}  // namespace output

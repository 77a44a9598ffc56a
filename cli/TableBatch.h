// Several tables through one command: the folders named are searched for
// tables, each table is run as the single-table command runs it, several at
// once, and every table gets a line of the summary. One table's failure never
// stops the others.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace cli {

// One table of a batch and the folder below the output folder its files go
// into: empty for a table named on the command line, the table's folder
// relative to the named folder for one found in it.
struct BatchTable {
    std::string path;
    std::string subfolder;
};

struct BatchPlan {
    std::vector<BatchTable> tables;           // in the order named, a folder's sorted by path
    bool several = false;                     // more than one table named, or a folder
    std::vector<std::string> notes;           // folders that hold no table, second names of a table
    std::vector<std::string> foldersNotRead;  // "folder: why" for each folder whose tables are left out
};

// The tables the inputs name; a path that does not exist stays a table, to
// fail as the single command fails on it. A table named twice, or under two
// names of one file, is taken once. In a folder, files of the names this
// program gives its copies and helper files are left out, and so is the
// destination folder (the run's output, compared by device and inode).
BatchPlan PlanBatch(const std::vector<std::string>& inputs, bool recursive,
                    const std::string& destination = std::string());

enum class BatchCommand { Export, Recover };

// What a run of one table came to, as the summary holds it.
struct BatchEntry {
    std::string table;
    std::string status;  // "recovered", "failed", "interrupted" or "not started"
    TableOutcome outcome;
};

struct BatchRun {
    BatchCommand command = BatchCommand::Recover;
    SourceOptions source;    // every field but table
    std::string outputRoot;  // export: the folder of the CSV files
    RecoverOptions recover;  // recover: destination is the root folder
    unsigned jobs = 1;
    // The file system the tables are read through; null: the disk, each
    // folder listed once.
    std::shared_ptr<const dbf::Dbf_FileSystem> files;
};

// Runs every table of the plan; returns the batch's exit status: 0 when every
// table was recovered, 1 when some failed or a folder could not be read, 130
// when interrupted.
int RunBatch(const BatchRun& run, const BatchPlan& plan, std::vector<BatchEntry>& entries, Streams streams,
             dbf::ProcessRunningFlag& processRunning);

// The summary lines, one per table, and a closing count, with the folders
// whose tables were left out as they could not be read.
void PrintSummary(std::FILE* out, const std::vector<BatchEntry>& entries, size_t foldersNotRead);
// The summary as JSON to path, written whole or not at all; false after an
// error, which is said on err.
bool WriteSummary(const std::string& path, BatchCommand command, const std::vector<BatchEntry>& entries,
                  size_t foldersNotRead, std::FILE* err);

// The summary's entry for a table's run.
BatchEntry EntryOf(const std::string& table, const TableOutcome& outcome);

}  // namespace cli

// The Access side of the save step: reads the opened source table twice
// (first to settle the columns and bound the file's size, then to write) and
// writes <stem>_recovered.mdb through a temporary file moved into place only
// when complete. Called by SaveRecoveredTable once the destination checks,
// name checks and replace confirmation are done.
#pragma once

#include <cstdint>
#include <string>

#include "Dbf_Connection.h"
#include "SaveRequest.h"
#include "mdb/JetFormat.h"

namespace output {

// The largest database written: Access cannot open one of 2 GB or more.
constexpr uint64_t kMaxMdbBytes = mdb::kMaxFileBytes;

struct MdbSaveOptions {
    uint64_t maxFileBytes = kMaxMdbBytes;
    bool leaveDeletedOut = false;  // else the records flagged deleted are kept and marked
    bool keepExisting = false;     // nothing was to be replaced (OutputFile::KeepExisting)
};

// connection holds the source table, opened as the preview opens it, with
// fieldCount fields and records records. Polls processRunning between records.
// The first pass reads every record for the repair report: once it is done,
// result.report.reading holds what it found (the rest of result.report is
// left to the caller), whether or not the save goes on. Never throws.
SaveResult SaveMdbTable(dbf::Dbf_Connection& connection, int fieldCount, int64_t records,
                        const std::string& sourcePath, const std::string& outputPath,
                        dbf::ProcessRunningFlag& processRunning, const SaveCallbacks& callbacks,
                        const MdbSaveOptions& options = {});

}  // namespace output

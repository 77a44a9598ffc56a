// Reads a whole table the way the bulk readers do and checks that the
// engine's reading paths agree on every cell. The fuzz target runs it on
// arbitrary bytes, the corpus test on every real table.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "Dbf_Recovery.h"

namespace dbf_check {

struct WalkLimits {
    int64_t maxRecords = std::numeric_limits<int64_t>::max();
    int64_t maxCells = std::numeric_limits<int64_t>::max();
    bool deep = false;  // the deep scan's layout (Dbf_Connection::AnalyzeDeep)
};

struct WalkResult {
    dbf::RecoveryOutcome outcome = dbf::RecoveryOutcome::NoSchema;
    int64_t recordCount = 0;  // as the recovery run counts them
    int64_t recordsRead = 0;
    int64_t cellsRead = 0;
    std::string problem;  // the first check that failed; empty when all held
};

// Settles the layout through Dbf_Recovery (the donor only when the table's own
// analysis fails; an empty donorPath names none), then reads every record up
// to the limits with ReadRecordText, every cell with ReadFieldValue, the raw
// record bytes and the raw memo bytes, and compares them. An exception from
// the engine is reported as a problem too. The paths are opened in files.
WalkResult WalkTable(const std::string& tablePath, const std::string& donorPath,
                     const dbf::Dbf_CodePage& codePage, const WalkLimits& limits = WalkLimits(),
                     const std::shared_ptr<const dbf::Dbf_FileSystem>& files = dbf::DiskFileSystem());
// As above; without a code page (nullptr) in the one the table declares, or
// the engine guesses, as the recovery run does when the user names none.
WalkResult WalkTable(const std::string& tablePath, const std::string& donorPath,
                     const dbf::Dbf_CodePage* codePage, const WalkLimits& limits = WalkLimits(),
                     const std::shared_ptr<const dbf::Dbf_FileSystem>& files = dbf::DiskFileSystem());

}  // namespace dbf_check

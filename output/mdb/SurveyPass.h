// The first pass of the Access writer: surveys every record of the source
// table before anything is written.
//
// A large table is surveyed in two halves at once, the second half through a
// second reader of the same open files on a thread of its own; each thread
// reads its own records, so no record crosses between them. The two surveys
// are then merged as if the records had been surveyed in one run.
//
// The pass is also the save's one reading of every record for the repair
// report: each record is handed to a Dbf_ReadAudit (one per thread, their
// findings joined in record order), deleted ones too.
#pragma once

#include <functional>

#include "Dbf_Connection.h"
#include "Dbf_ReadAudit.h"
#include "SourceRecords.h"
#include "TablePlan.h"

namespace output::mdb {

// Tables with fewer records are surveyed on the calling thread alone.
constexpr int64_t kMinRecordsForTwoThreads = 100000;

struct SurveyReading {
    bool leaveDeletedOut = false;    // records flagged deleted are audited but not surveyed
    dbf::Dbf_ReadFindings findings;  // filled in by a pass that ran to the end
};

// Surveys records 0 .. records - 1 of the connection's table into survey;
// source reads through connection. progress(done) is called on the calling
// thread. False when a stop ended the pass; read errors are raised.
bool SurveyTable(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
                 const dbf::ProcessRunningFlag& processRunning,
                 const std::function<void(int64_t done)>& progress, TableSurvey& survey,
                 int64_t minRecordsForTwoThreads = kMinRecordsForTwoThreads);
// As above, auditing every record into reading.findings.
bool SurveyTable(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
                 const dbf::ProcessRunningFlag& processRunning,
                 const std::function<void(int64_t done)>& progress, TableSurvey& survey,
                 SurveyReading& reading, int64_t minRecordsForTwoThreads = kMinRecordsForTwoThreads);

// Joins the findings of the records that follow earlier's into it, as if
// one audit had taken them all; but for the shared memos, which the audits
// join before their findings are taken (Dbf_ReadAudit::JoinMemoSharing).
void JoinFindings(dbf::Dbf_ReadFindings& earlier, const dbf::Dbf_ReadFindings& later);

}  // namespace output::mdb

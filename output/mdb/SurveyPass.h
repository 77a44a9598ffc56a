// The first pass of the Access writer: surveys every record of the source
// table before anything is written.
//
// A large table is surveyed in two halves at once, the second half through a
// second reader of the same open files on a thread of its own; each thread
// reads its own records, so no record crosses between them. The two surveys
// are then merged as if the records had been surveyed in one run.
#pragma once

#include <functional>

#include "Dbf_Connection.h"
#include "SourceRecords.h"
#include "TablePlan.h"

namespace output::mdb {

// Tables with fewer records are surveyed on the calling thread alone.
constexpr int64_t kMinRecordsForTwoThreads = 100000;

// Surveys records 0 .. records - 1 of the connection's table into survey;
// source reads through connection. progress(done) is called on the calling
// thread. False when a stop ended the pass; read errors are raised.
bool SurveyTable(dbf::Dbf_Connection& connection, SourceRecords& source, int64_t records,
                 const dbf::ProcessRunningFlag& processRunning,
                 const std::function<void(int64_t done)>& progress, TableSurvey& survey,
                 int64_t minRecordsForTwoThreads = kMinRecordsForTwoThreads);

}  // namespace output::mdb

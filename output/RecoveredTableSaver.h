// Saves the records of a damaged table, read again exactly as the preview
// read them, into the destination folder:
//   <source stem>_recovered.dbf in the source's dialect (DbfCopyLayout.h),
//   with <source stem>_recovered.fpt or .dbt for memos, or
//   <source stem>_recovered.mdb for an Access database (MdbTableSaver.h).
// The destination is checked before anything is written; the files are
// written under temporary names and moved into place only when complete, so a
// Stop or an error leaves any existing file untouched. The source files are
// never written, whatever path leads to them.
//
// Records flagged deleted are copied with their flag (an Access table gets a
// Yes/No column "Deleted" for it), or left out when the request says so.
// The save reads every record once for the repair report: a saved result
// carries the source's report with what that reading found, and its
// warnings; any other result a report whose failure is its message.
#pragma once

#include <string>

#include "Dbf_Connection.h"
#include "SaveRequest.h"

namespace output {

// An empty string when the folder can take the output; otherwise the message.
std::string CheckDestination(const std::string& folder);

// Reads through connection (unopened; closed again before returning). Polls
// processRunning between records: 0 stops the save. Never throws.
SaveResult SaveRecoveredTable(dbf::Dbf_Connection& connection, const SaveRequest& request,
                              dbf::ProcessRunningFlag& processRunning, const SaveCallbacks& callbacks);

}  // namespace output

/*
 * Saves a recovered table by checking the destination, opening the source through Dbf_Recovery,
 * settling the output names and refusing any that are source files, then asking before replacing
 * existing ones. An Access output goes to SaveMdbTable; a dBASE table and memo file are written
 * through DbfTableWriter into OutputFile temporaries, in a pass that starts over from scratch when
 * a memo needs length prefixes. The finished files go into place together through CommitTogether,
 * the memo first and the table last. SaveRecoveredTable wraps the inner Save so that the
 * connection is closed on every return and a result that saved nothing carries a failure report
 * and no warnings.
 */
#include "RecoveredTableSaver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "DbfCopyLayout.h"
#include "DbfTableWriter.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "MdbTableSaver.h"
#include "OutputFile.h"

namespace output {
namespace {

// lstat does not follow links, so a symbolic link whose target is missing still counts as an
// existing output, and the user is asked before it is replaced.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Avoids a doubled slash: "/out/" and "/out" both give "/out/t.dbf" for "t.dbf".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

}  // namespace

// The checks run in order: empty, missing, not a folder, then no write or search permission, since
// creating files in a folder needs both. stat follows links, so a link to a folder passes.
std::string CheckDestination(const std::string& folder) {
    if (folder.empty())
        return "Please select the destination folder.";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "The destination folder \"" + folder + "\" does not exist.";
    if (!S_ISDIR(st.st_mode))
        return "The destination \"" + folder + "\" is a file, not a folder. Please select a folder.";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "The destination folder \"" + folder + "\" cannot be written to.";
    return std::string();
}

namespace {

// The save; its result's report is complete when it saved, and holds what
// was read when it failed after reading. earlierCopies gets the copies that
// stopped saves left beside the output files, once their names are known.
SaveResult Save(dbf::Dbf_Connection& connection, const SaveRequest& request,
                dbf::ProcessRunningFlag& processRunning, const SaveCallbacks& callbacks,
                std::vector<std::string>& earlierCopies) {
    // The folder is checked before the source is opened, so a bad destination fails without
    // reading anything.
    if (std::string problem = CheckDestination(request.destination); !problem.empty())
        return FailedSave(problem);

    try {
        dbf::Dbf_Recovery recovery(connection);
        const dbf::RecoveryOutcome outcome =
            recovery.Open(request.sourcePath, request.schemaPath, request.deep);
        if (outcome == dbf::RecoveryOutcome::Stopped)
            return StoppedSave();
        // A table with fields and no record is saved as an empty copy of its structure.
        const bool empty = outcome == dbf::RecoveryOutcome::NoRecords && recovery.HoldsNoRecordBytes();
        if (outcome != dbf::RecoveryOutcome::Ready && !empty) {
            SaveResult result = FailedSave(request.sourcePath + ": " + dbf::Explain(outcome));
            result.layout = outcome;
            return result;
        }

        // A memo file that cannot be read stops the save before any output file is created.
        if (std::string problem = connection.MemoFileProblem(); !problem.empty())
            return FailedSave(dbf::ExplainMemoFileProblem(problem) +
                              " Nothing was saved; please try again once it can be read.");

        const int fieldCount = recovery.FieldCount();
        const int64_t total = recovery.RecordCount();
        dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
        const bool accessDatabase = request.kind == OutputKind::Mdb;
        DbfCopyLayout layout;
        // An Access save keeps the default layout, so withMemo is false and outputs holds only the
        // .mdb name.
        if (!accessDatabase)
            layout = PlanDbfCopy(connection, fieldCount);
        const bool withMemo = layout.memo != MemoFileKind::None;
        const std::string stem = OutputStem(request.sourcePath);
        // outputs[0] is the table and outputs[1] the memo file; for "/in/T.DBF" and "/out" the
        // table is "/out/T_recovered.dbf".
        std::vector<std::string> outputs{
            JoinPath(request.destination, stem + (accessDatabase ? ".mdb" : ".dbf"))};
        if (withMemo)
            outputs.push_back(JoinPath(request.destination, stem + layout.MemoExtension()));
        // Filled before any later return, so a failed or declined save still reports the copies
        // that stopped saves left.
        earlierCopies = EarlierCopiesLeftBeside(outputs);

        // As the engine found it, through its file system (a batch's lists each folder once).
        const std::string sourceMemo = connection.MemoFilePath();
        std::vector<std::string> existing;
        // Identity is checked before existence, so a destination that reaches a source file
        // through a link is refused instead of being offered for replacement.
        for (const std::string& path : outputs) {
            for (const std::string& source : {request.sourcePath, sourceMemo, request.schemaPath})
                if (IsSameFile(path, source))
                    return FailedSave(path +
                                      " is one of the source files, which are never written. "
                                      "Please choose another destination folder.");
            if (Exists(path))
                existing.push_back(path);
        }
        // Without a confirmReplace callback, any existing output declines the save.
        if (!existing.empty() && !(callbacks.confirmReplace && callbacks.confirmReplace(existing))) {
            SaveResult result;
            result.status = SaveStatus::Declined;
            result.message = "Nothing was saved; the existing files were kept.";
            return result;
        }
        if (!accessDatabase && connection.FieldSpan() > DbfTableWriter::kMaxRecordLength)
            return FailedSave(
                outputs[0] + ": the records are " + std::to_string(connection.FieldSpan()) +
                " bytes long, and a dBASE table holds at most 32,767 bytes per record. Nothing was "
                "saved; please save the table as an Access database (MDB) instead.");
        if (accessDatabase) {
            MdbSaveOptions options;
            options.leaveDeletedOut = request.leaveDeletedOut;
            // Nothing existed when checked, so a file that appears before the commit is kept and
            // the commit raises.
            options.keepExisting = existing.empty();
            SaveResult result = SaveMdbTable(connection, fieldCount, total, request.sourcePath, outputs[0],
                                             processRunning, callbacks, options);
            // When the Access save read records, its findings and memo cuts are merged into the
            // source's layout report; otherwise its own report, such as a failure, stands.
            if (result.report.reading) {
                report.reading = result.report.reading;
                report.accessMemosCut = result.report.accessMemosCut;
                result.report = report;
            }
            if (result.status == SaveStatus::Saved)
                result.warnings = result.report.Warnings();
            return result;
        }

        // A dBASE III memo file first; a memo that holds its end mark makes
        // the whole table go again with length-prefixed memos. The audit reads
        // through the writer's own views of the files; it counts the pass that
        // completes.
        std::unique_ptr<OutputFile> table, memo;
        std::unique_ptr<DbfTableWriter> writer;
        std::optional<dbf::Dbf_ReadAudit> audit;
        int64_t leftOut = 0;
        const size_t span = connection.FieldSpan();
        for (bool again = true; again;) {
            again = false;
            // Each pass makes new OutputFile objects; the ones they replace were never committed,
            // so their temporary files are removed.
            memo.reset();
            table = std::make_unique<OutputFile>(outputs[0]);
            memo = withMemo ? std::make_unique<OutputFile>(outputs[1]) : nullptr;
            if (existing.empty()) {
                table->KeepExisting();
                if (memo)
                    memo->KeepExisting();
            }
            writer = std::make_unique<DbfTableWriter>(connection, layout, table->Stream(),
                                                      memo ? memo->Stream() : nullptr);
            // Recreated each pass, so the audit counts only the pass that completes.
            audit.emplace(connection);
            leftOut = 0;
            try {
                writer->Begin();
                for (int64_t r = 0; r < total; ++r) {
                    // Returning here destroys the uncommitted files, which removes their temporary
                    // names.
                    if (processRunning.load() == 0)
                        return StoppedSave();  // the temporary files go with the OutputFile objects
                    const uint8_t* stored = connection.ReadRecordBytes(r, span);
                    audit->Take(r, stored);
                    // The first byte of a stored record is its deletion flag. A record that is
                    // left out is still audited and counted in leftOut.
                    if (request.leaveDeletedOut && stored[0] == '*')
                        ++leftOut;
                    else
                        writer->WriteRecord(stored);
                    if (callbacks.progress)
                        callbacks.progress(SaveProgress{r + 1, total, 1, 1});
                }
                writer->Finish();
                table->Finish();
                if (memo)
                    memo->Finish();
            } catch (const MemoNeedsLengthPrefix&) {
                // The layout switches to length-prefixed memos and the loop starts over with fresh
                // files, writer and audit.
                UseLengthPrefixedMemos(layout);
                again = true;
            } catch (const std::runtime_error& e) {
                // NamingFile puts the table path in front unless the error already starts with it.
                return FailedSave(NamingFile(outputs[0], e.what()) + ". Nothing was saved.");
            }
        }
        if (callbacks.beforeCommit)
            callbacks.beforeCommit();
        // Checked after beforeCommit, which may wait for the user, so a stop chosen there still
        // leaves every existing file as it was.
        if (processRunning.load() == 0)
            return StoppedSave();
        // The table and its memo file go into place together or not at all,
        // the table last.
        std::vector<OutputFile*> files;
        if (memo)
            files.push_back(memo.get());
        files.push_back(table.get());
        // A failure here raises std::runtime_error, which the outer catch turns into a failed
        // save.
        CommitTogether(files);

        report.reading = audit->Findings();  // once the memos are read: it counts those cut

        SaveResult result;
        result.status = SaveStatus::Saved;
        // Counts only the records written, not those left out.
        result.records = writer->RecordsWritten();
        result.files = outputs;
        result.report = report;
        result.warnings = report.Warnings();
        result.deletedLeftOut = leftOut;
        result.message = SavedRecordsPhrase(result.records) + " saved to " + outputs[0] +
                         (withMemo ? " (memo file " + outputs[1] + ")" : "") + ".";
        if (total == 0)
            result.message += EmptyTableNote();
        if (leftOut > 0)
            result.message += " " + LeftOutPhrase(uint64_t(leftOut));
        // Reports a damaged header whose record length differed from the span of the fields.
        if (writer->RecordLengthRebuilt())
            result.message += " The damaged header gave records of " +
                              std::to_string(connection.m_nRecordLength) + " bytes while the fields take " +
                              std::to_string(connection.FieldSpan()) +
                              "; the copy holds the fields as the preview showed them.";
        if (std::string note = dbf::ExplainMemoCuts(connection.MemosCut()); !note.empty())
            result.message += " " + note;
        for (const std::string& change : layout.changes)
            result.message += " " + change;
        if (writer->UnlinkedMemos() > 0)
            result.message +=
                " " + std::to_string(writer->UnlinkedMemos()) +
                " memo(s) could not be linked because their field is too short for the block number.";
        return result;
    } catch (const std::exception& e) {
        return FailedSave(std::string(e.what()) + ". Nothing was saved.");
    }
}

}  // namespace

SaveResult SaveRecoveredTable(dbf::Dbf_Connection& connection, const SaveRequest& request,
                              dbf::ProcessRunningFlag& processRunning, const SaveCallbacks& callbacks) {
    // Its destructor closes the table on every return path from this function, including early
    // failures.
    struct CloseOnExit {
        dbf::Dbf_Connection& connection;
        ~CloseOnExit() { connection.CloseTable(); }
    } closeOnExit{connection};

    std::vector<std::string> earlierCopies;
    SaveResult result = Save(connection, request, processRunning, callbacks, earlierCopies);
    // Copied whatever the status, since earlier copies are found before most failures.
    result.earlierCopiesKept = earlierCopies;
    // A result that saved nothing puts its message into the report as the failure: into the
    // reading report when there is one, otherwise into a report built from the message alone.
    // Warnings are kept only for a save that completed.
    if (result.status != SaveStatus::Saved) {
        // The report of a run that saved nothing says why, first of all.
        if (result.report.reading)
            result.report.failure = result.message;
        else
            result.report = dbf::ReportFailure(result.message);
        result.warnings.clear();
    }
    return result;
}

}  // namespace output

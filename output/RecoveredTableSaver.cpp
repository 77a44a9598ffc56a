#include "RecoveredTableSaver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "DbfTableWriter.h"
#include "Dbf_Recovery.h"
#include "MdbTableSaver.h"
#include "OutputFile.h"

namespace output {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

SaveResult Failure(std::string message) {
    SaveResult result;
    result.status = SaveStatus::Failed;
    result.message = std::move(message);
    return result;
}

}  // namespace

std::string CheckDestination(const std::string& folder) {
    if (folder.empty())
        return "Please select the destination folder.";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "The destination folder \"" + folder + "\" does not exist.";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "The destination folder \"" + folder + "\" cannot be written to.";
    return std::string();
}

std::string OutputStem(const std::string& sourcePath) {
    const size_t slash = sourcePath.rfind('/');
    std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name + "_recovered";
}

SaveResult SaveRecoveredTable(dbf::Dbf_Connection& connection, const SaveRequest& request,
                              dbf::StopFlag& running, const SaveCallbacks& callbacks) {
    struct CloseOnExit {
        dbf::Dbf_Connection& connection;
        ~CloseOnExit() { connection.CloseTable(); }
    } closeOnExit{connection};

    if (std::string problem = CheckDestination(request.destination); !problem.empty())
        return Failure(problem);

    try {
        dbf::Dbf_Recovery recovery(connection);
        const dbf::RecoveryOutcome outcome = recovery.Open(request.sourcePath, request.schemaPath);
        if (outcome != dbf::RecoveryOutcome::Ready)
            return Failure(request.sourcePath + ": " + dbf::Explain(outcome));

        const int fieldCount = recovery.FieldCount();
        const int64_t total = recovery.RecordCount();
        const bool accessDatabase = request.kind == OutputKind::Mdb;
        const bool withMemo = !accessDatabase && DbfTableWriter::NeedsMemoFile(connection, fieldCount);
        const std::string stem = OutputStem(request.sourcePath);
        std::vector<std::string> outputs{
            JoinPath(request.destination, stem + (accessDatabase ? ".mdb" : ".dbf"))};
        if (withMemo)
            outputs.push_back(JoinPath(request.destination, stem + ".DBT"));

        const std::string sourceMemo = dbf::Dbf_Connection::FindMemoFile(request.sourcePath);
        std::vector<std::string> existing;
        for (const std::string& path : outputs) {
            for (const std::string& source : {request.sourcePath, sourceMemo, request.schemaPath})
                if (IsSameFile(path, source))
                    return Failure(path +
                                   " is one of the source files, which are never written. "
                                   "Please choose another destination folder.");
            if (Exists(path))
                existing.push_back(path);
        }
        if (!existing.empty() && !(callbacks.confirmReplace && callbacks.confirmReplace(existing))) {
            SaveResult result;
            result.status = SaveStatus::Declined;
            result.message = "Nothing was saved; the existing files were kept.";
            return result;
        }
        if (accessDatabase)
            return SaveMdbTable(connection, fieldCount, total, request.sourcePath, outputs[0], running,
                                callbacks);

        // Plain memos first; a memo that holds the plain end mark makes the
        // whole table go again in the length-prefixed layout.
        std::unique_ptr<OutputFile> table, memo;
        std::unique_ptr<DbfTableWriter> writer;
        for (MemoLayout layout : {MemoLayout::Plain, MemoLayout::LengthPrefixed}) {
            memo.reset();
            table = std::make_unique<OutputFile>(outputs[0]);
            memo = withMemo ? std::make_unique<OutputFile>(outputs[1]) : nullptr;
            writer = std::make_unique<DbfTableWriter>(connection, fieldCount, table->Stream(),
                                                      memo ? memo->Stream() : nullptr, layout);
            try {
                writer->Begin();
                for (int64_t r = 0; r < total; ++r) {
                    if (running.load() == 0) {
                        SaveResult result;
                        result.status = SaveStatus::Stopped;
                        result.message =
                            "Saving was stopped; nothing was written and existing files were left as they "
                            "were.";
                        return result;  // the temporary files go with the OutputFile objects
                    }
                    writer->WriteRecord(r);
                    if (callbacks.progress)
                        callbacks.progress(r + 1, total);
                }
                writer->Finish();
                table->Finish();
                if (memo)
                    memo->Finish();
                break;
            } catch (const MemoNeedsLengthPrefix&) {
                continue;
            } catch (const std::runtime_error& e) {
                return Failure(outputs[0] + ": " + e.what() + ". Nothing was saved.");
            }
        }
        // The table and its memo file go into place together or not at all.
        std::vector<OutputFile*> files{table.get()};
        if (memo)
            files.push_back(memo.get());
        CommitTogether(files);

        SaveResult result;
        result.status = SaveStatus::Saved;
        result.records = writer->RecordsWritten();
        result.files = outputs;
        result.message = SavedRecordsPhrase(result.records) + " saved to " + outputs[0] +
                         (withMemo ? " (memo file " + outputs[1] + ")" : "") + ".";
        if (writer->RecordLengthRebuilt())
            result.message += " The damaged header gave records of " +
                              std::to_string(connection.m_nRecordLength) + " bytes while the fields take " +
                              std::to_string(connection.FieldSpan()) +
                              "; the copy holds the fields as the preview showed them.";
        if (writer->UnlinkedMemos() > 0)
            result.message +=
                " " + std::to_string(writer->UnlinkedMemos()) +
                " memo(s) could not be linked because their field is too short for the block number.";
        return result;
    } catch (const std::exception& e) {
        return Failure(std::string(e.what()) + ". Nothing was saved.");
    }
}

}  // namespace output

#include "MdbTableSaver.h"

#include <optional>
#include <stdexcept>

#include "Dbf_Recovery.h"
#include "OutputFile.h"
#include "mdb/JetText.h"
#include "mdb/LongValue.h"
#include "mdb/MdbTableWriter.h"
#include "mdb/ObjectNames.h"
#include "mdb/SurveyPass.h"
#include "mdb/TablePlan.h"
#include "mdb/ValueConversion.h"

namespace output {

// A memo of text whose characters lie in U+0001..U+00FF is stored as FF FE
// and a byte per character, so one the reader cut at its limit still fits
// into an Access value whole. Wider text may not (MemoText.h): it is cut to
// fit, and the report says so.
static_assert(uint64_t(dbf::kMemoLimit) + 2 <= mdb::kMaxLongValueBytes,
              "a memo the reader cut at its limit must still fit into an Access value");

namespace {

std::string Megabytes(uint64_t bytes) {
    return std::to_string((bytes + 999999) / 1000000) + " MB";
}

std::string Quoted(const std::u16string& name) {
    return "\"" + mdb::ToUtf8(name) + "\"";
}

// What became of the records flagged deleted, or nothing when there are none.
std::string DeletedRecordsNote(const mdb::TablePlan& plan, int64_t leftOut) {
    if (leftOut > 0)
        return " " + LeftOutPhrase(leftOut);
    if (plan.deletedRecords == 0)
        return std::string();
    for (const mdb::PlannedColumn& c : plan.columns)
        if (c.deletionFlag)
            return " " + SavedRecordsPhrase(uint64_t(plan.deletedRecords)) +
                   " flagged deleted in the table; the column " + mdb::ToUtf8(c.name) + " marks " +
                   (plan.deletedRecords == 1 ? "it." : "them.");
    return std::string();
}

}  // namespace

SaveResult SaveMdbTable(dbf::Dbf_Connection& connection, int fieldCount, int64_t records,
                        const std::string& sourcePath, const std::string& outputPath,
                        dbf::ProcessRunningFlag& processRunning, const SaveCallbacks& callbacks,
                        const MdbSaveOptions& options) {
    const uint64_t maxFileBytes = options.maxFileBytes;
    std::optional<dbf::Dbf_ReadFindings> findings;  // once the first pass is done
    // Every result past the first pass carries its findings.
    const auto failed = [&findings](std::string message) {
        SaveResult result = FailedSave(std::move(message));
        result.report.reading = findings;
        return result;
    };
    try {
        mdb::SourceRecords source(connection, fieldCount);
        // First pass: the columns and the file's size.
        mdb::TableSurvey survey(source.Fields());
        const auto surveyed = [&](int64_t done) {
            if (callbacks.progress)
                callbacks.progress(SaveProgress{done, records, 1, 2});
        };
        mdb::SurveyReading reading;
        reading.leaveDeletedOut = options.leaveDeletedOut;
        if (!mdb::SurveyTable(connection, source, records, processRunning, surveyed, survey, reading))
            return StoppedSave();
        findings = reading.findings;
        const mdb::TablePlan plan = survey.Plan(mdb::TableNameFromStem(SourceStem(sourcePath)));
        if (plan.fileBytesBound >= maxFileBytes)
            return failed(outputPath + ": the records would make an Access database of up to " +
                          Megabytes(plan.fileBytesBound) + ", and an Access database must stay below " +
                          Megabytes(maxFileBytes) +
                          ". Nothing was saved; please save the table as DBF instead.");

        // Second pass: the database. Columns that keep the preview's text
        // need it for their binary values too.
        for (const mdb::PlannedColumn& c : plan.columns)
            if (c.kind == mdb::ColumnKind::Text || c.kind == mdb::ColumnKind::Memo)
                source.ShowText(c.field);
        OutputFile file(outputPath);
        if (options.keepExisting)
            file.KeepExisting();
        mdb::MdbTableWriter writer(plan, file.Stream(), mdb::OleDateNow());
        int64_t leftOut = 0;
        // The copy holds what this pass reads: its own count of repeated memo bytes.
        connection.RestartMemoExpansion();
        try {
            source.Start(0, records);
            for (int64_t r = 0; r < records; ++r) {
                if (!source.NextBytes())
                    throw std::logic_error("the records ended before the record count");
                const bool leave = options.leaveDeletedOut && source.Deleted();
                if (!leave)
                    source.ReadCells();
                if (processRunning.load() == 0)
                    return StoppedSave();  // the temporary file goes with the OutputFile
                if (leave)
                    ++leftOut;
                else
                    writer.WriteRecord(source);
                if (callbacks.progress)
                    callbacks.progress(SaveProgress{r + 1, records, 2, 2});
            }
            writer.Finish();
            if (callbacks.beforeCommit)
                callbacks.beforeCommit();
            if (processRunning.load() == 0)
                return StoppedSave();  // the temporary file goes with the OutputFile
            file.Commit();
        } catch (const std::runtime_error& e) {
            return failed(NamingFile(outputPath, e.what()) + ". Nothing was saved.");
        }

        findings->repeatedMemosLeftEmpty = connection.MemoExpansion().Refused();
        SaveResult result;
        result.status = SaveStatus::Saved;
        result.records = writer.RowsWritten();
        result.files = {outputPath};
        result.report.reading = findings;
        result.report.accessMemosCut = writer.MemosCut();
        result.deletedLeftOut = leftOut;
        result.message = SavedRecordsPhrase(result.records) + " saved to " + outputPath + " (table " +
                         Quoted(plan.tableName) + ")." + DeletedRecordsNote(plan, leftOut);
        if (records == 0)
            result.message += EmptyTableNote();
        std::string moved;
        int movedCount = 0;
        for (const mdb::PlannedColumn& c : plan.columns)
            if (c.movedToMemo) {
                moved += (movedCount++ ? ", " : "") + Quoted(c.name);
            }
        if (movedCount > 0)
            result.message +=
                std::string(movedCount == 1 ? " The column " : " The columns ") + moved +
                (movedCount == 1 ? " was" : " were") +
                " saved as Memo, because an Access record holds at most 4,000 bytes besides its "
                "Memo and OLE columns.";
        if (std::string note = dbf::ExplainMemoCuts(connection.MemosCut()); !note.empty())
            result.message += " " + note;
        return result;
    } catch (const std::exception& e) {
        return failed(NamingFile(outputPath, e.what()) + ". Nothing was saved.");
    }
}

}  // namespace output

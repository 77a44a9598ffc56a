/*
 * Runs one table through analyze, export or recover. Each public command clears the outcome, then
 * stores the exit code of its Run method in it. Every run builds an engine through MakeEngine, for
 * the code page and file system, and opens the table with its donor and the deep flag through
 * Dbf_Recovery. From there it audits every record, streams the records as CSV, or hands the table
 * to SaveRecoveredTable. Messages go to the error stream, and only the first error is kept in the
 * outcome; progress goes either to a listener a batch shares or to a bar of the run's own.
 */
#include "TableCommands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "AnalysisPrinter.h"
#include "CsvWriter.h"
#include "Dbf_CodePageChoice.h"
#include "Dbf_Presentation.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "NameText.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "RecoveredTableSaver.h"

namespace cli {

// For each of table and donor that is not empty, pushes the table and what the engine's lookups
// give for its .DBT memo, its .FPT memo and its code page file; nothing they return is filtered
// out.
std::vector<std::string> FilesRead(const std::string& table, const std::string& donor,
                                   const dbf::Dbf_FileSystem& files) {
    std::vector<std::string> read;
    for (const std::string& source : {table, donor}) {
        if (source.empty())
            continue;
        read.push_back(source);
        read.push_back(dbf::Dbf_Connection::FindMemoFile(source, files, ".DBT"));
        read.push_back(dbf::Dbf_Connection::FindMemoFile(source, files, ".FPT"));
        read.push_back(dbf::FindCpgFile(source, files));
    }
    return read;
}

// Seven names, one per extension in the list, each built from the stem OutputStem gives the table,
// inside folder.
std::vector<std::string> CopyNames(const std::string& table, const std::string& folder) {
    std::vector<std::string> names;
    for (const char* extension : {".dbf", ".DBF", ".dbt", ".DBT", ".fpt", ".FPT", ".mdb"})
        names.push_back((std::filesystem::path(folder) / (output::OutputStem(table) + extension)).string());
    return names;
}

// False for an empty list; otherwise true once IsSameFile matches path against any entry.
bool NamesAnyOf(const std::string& path, const std::vector<std::string>& files) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& file) { return output::IsSameFile(path, file); });
}

TableCommands::TableCommands(Streams streams, dbf::ProcessRunningFlag& processRunning,
                             ProgressListener* progress, std::shared_ptr<const dbf::Dbf_FileSystem> files)
    : m_streams(streams), m_processRunning(processRunning), m_progress(progress), m_files(std::move(files)) {}

int TableCommands::Analyze(const SourceOptions& options, bool asJson) {
    // Cleared on every call, since Error keeps only the first message and a reused object would
    // otherwise carry the previous run's records, warnings and error.
    m_outcome = TableOutcome{};
    return m_outcome.exitCode = RunAnalyze(options, asJson);
}

int TableCommands::Export(const SourceOptions& options, const std::string& outputPath) {
    m_outcome = TableOutcome{};
    return m_outcome.exitCode = RunExport(options, outputPath);
}

int TableCommands::Recover(const SourceOptions& options, const RecoverOptions& recover) {
    m_outcome = TableOutcome{};
    return m_outcome.exitCode = RunRecover(options, recover);
}

int TableCommands::RunAnalyze(const SourceOptions& options, bool asJson) {
    std::unique_ptr<dbf::Dbf_Connection> reader = MakeEngine(options.codePage);
    // MakeEngine has already reported the unknown code page name.
    if (!reader)
        return kExitUsage;
    dbf::Dbf_Recovery recovery(*reader);
    dbf::RecoveryOutcome outcome = recovery.Open(options.table, options.donor, options.deep);
    // A stop is checked first, so an interrupted open is never reported as a table without a
    // layout.
    if (outcome == dbf::RecoveryOutcome::Stopped) {
        Error(options.table + ": interrupted: " + Reason(outcome));
        return kExitInterrupted;
    }
    dbf::Dbf_Connection& engine = recovery.Connection();
    // Without a settled layout the report keeps only the failure sentence, and no record is read.
    const bool settled = engine.GetLayoutSource() != dbf::LayoutSource::None;
    dbf::Dbf_RepairReport report = dbf::ReportFailure(FailureSentence(options.table, outcome, options.deep));
    if (settled) {
        report = dbf::ReportLayout(engine);
        dbf::Dbf_ReadAudit audit(engine);
        const int64_t records = recovery.RecordCount();
        const int64_t read = ReadEveryRecord(records, audit);
        // Fewer records than counted means the stop flag dropped during reading; nothing is
        // printed, since the findings would be incomplete.
        if (read < records) {
            Error(options.table + ": interrupted after reading " + std::to_string(read) + " of " +
                  std::to_string(records) + " records");
            return kExitInterrupted;
        }
        report.reading = audit.Findings();
    }
    // JSON is printed even without a layout, because its report carries the failure; the text form
    // is printed only for a settled layout, and the run still ends with kExitNothingRecovered.
    if (asJson)
        PrintAnalysisJson(m_streams.out, options.table, recovery, outcome, report);
    else if (settled)
        PrintAnalysis(m_streams.out, options.table, recovery, report);
    if (!settled) {
        Error(options.table + ": no layout could be settled: " + Reason(outcome, options.deep));
        return kExitNothingRecovered;
    }
    return kExitOk;
}

int TableCommands::RunExport(const SourceOptions& options, const std::string& outputPath) {
    std::unique_ptr<dbf::Dbf_Connection> reader = MakeEngine(options.codePage);
    if (!reader)
        return kExitUsage;
    dbf::Dbf_Recovery recovery(*reader);
    dbf::RecoveryOutcome outcome = recovery.Open(options.table, options.donor, options.deep);
    // A table with fields and no record is exported as its header row: a
    // user repairing a folder needs every table back, empty ones too.
    const bool empty = outcome == dbf::RecoveryOutcome::NoRecords && recovery.HoldsNoRecordBytes();
    // Any outcome but Ready, other than the empty case above, ends the run before an output file
    // is created.
    if (outcome != dbf::RecoveryOutcome::Ready && !empty) {
        Error(options.table + ": " + (outcome == dbf::RecoveryOutcome::Stopped ? "interrupted: " : "") +
              Reason(outcome, options.deep));
        return outcome == dbf::RecoveryOutcome::Stopped ? kExitInterrupted : kExitNothingRecovered;
    }
    dbf::Dbf_Connection& engine = recovery.Connection();
    // Checked before the output is opened, so a memo file that cannot be read leaves nothing
    // behind.
    if (std::string problem = engine.MemoFileProblem(); !problem.empty()) {
        Error(dbf::ExplainMemoFileProblem(problem) + " Nothing was written; try again once it can be read.");
        return kExitNothingRecovered;
    }
    // Only a named file is checked; the table, the donor and their memo and code page files are
    // found through the run's own file system.
    if (!outputPath.empty() && NamesAnyOf(outputPath, FilesRead(options.table, options.donor, Files()))) {
        Error(outputPath + ": is one of the source files, which are never written");
        return kExitUsage;
    }

    // Created only after every check has passed; without a path the CSV goes to streams.out and no
    // file is made.
    std::unique_ptr<output::OutputFile> file;
    if (!outputPath.empty())
        file = std::make_unique<output::OutputFile>(outputPath);
    std::FILE* sink = file ? file->Stream() : m_streams.out;

    const int fields = recovery.FieldCount();
    const int64_t records = recovery.RecordCount();
    CsvWriter csv(sink);
    // Header names are taken by 1-based number, while the cells below use 0-based Field(i).
    for (int i = 1; i <= fields; ++i)
        csv.Cell(engine.GetFieldName(i));
    csv.EndRecord();

    // The bar writes to streams.err only when no listener was given; otherwise ShowProgress feeds
    // the listener.
    ProgressBar progress(m_progress ? nullptr : m_streams.err, "Exporting", records);
    dbf::Dbf_ReadAudit audit(engine);
    dbf::Dbf_RecordText record;
    int64_t written = 0;
    // written is raised only after a record's row has been emitted, so a break leaves it at the
    // number of complete rows.
    for (; written < records && m_processRunning.load() != 0; ++written) {
        engine.ReadRecordText(written, record);
        // A short record means the read was stopped part way; leaving written below records
        // reports the run as interrupted.
        if (record.CellCount() < size_t(fields))
            break;  // stopped in the middle of the record
        audit.Take(written);
        for (int i = 0; i < fields; ++i)
            csv.Cell(dbf::PresentCell(engine.Field(i), record.Cell(size_t(i))));
        csv.EndRecord();
        // A write error stops the loop; the Flush below reports it ahead of the interruption
        // check.
        if (csv.Failed())
            break;
        ShowProgress(progress, written, records);
    }
    progress.Finish();
    // A write failure takes precedence over an interruption, because the output cannot be trusted
    // either way.
    if (!csv.Flush()) {
        Error((outputPath.empty() ? std::string("standard output") : outputPath) +
              ": cannot write: " + std::strerror(csv.Error()) + (file ? "; nothing was written" : ""));
        return kExitNothingRecovered;
    }
    if (written < records) {
        Error(options.table + ": interrupted after " + std::to_string(written) + " of " +
              std::to_string(records) + " records" + (file ? "; nothing was written" : ""));
        return kExitInterrupted;
    }
    // Commit is reached only after a full, flushed export; before it, the messages above tell the
    // user nothing was written. Standard output is never listed among the outputs.
    if (file) {
        file->Commit();
        m_outcome.outputs.push_back(outputPath);
    }
    m_outcome.records = written;
    dbf::Dbf_RepairReport report = dbf::ReportLayout(engine);
    report.reading = audit.Findings();
    std::vector<std::string> warnings = report.Warnings();
    // The memo-cut note is added unless the report's warnings already hold the same text, so it is
    // not shown twice.
    if (std::string note = dbf::ExplainMemoCuts(engine.MemosCut());
        !note.empty() && std::find(warnings.begin(), warnings.end(), note) == warnings.end())
        warnings.push_back(note);
    for (const std::string& warning : warnings)
        Warning(options.table + ": " + warning);
    m_outcome.warnings = warnings;
    // Set only for a table with fields and no record bytes, whose export is the header row alone.
    if (empty)
        Note(options.table + ": the table holds no record; only its header row was written");
    return kExitOk;
}

int TableCommands::RunRecover(const SourceOptions& options, const RecoverOptions& recover) {
    const std::string& destination = recover.destination;
    const std::string& reportPath = recover.reportPath;
    std::unique_ptr<dbf::Dbf_Connection> engine = MakeEngine(options.codePage);
    if (!engine)
        return kExitUsage;
    // Checked after the engine is made, so an unknown code page is reported before an empty folder
    // name.
    if (destination.empty()) {
        Error("--to: the folder name is empty; name the folder to write the repaired table into");
        return kExitUsage;
    }
    // Any format other than "mdb" gives a DBF copy.
    const output::OutputKind kind =
        recover.format == "mdb" ? output::OutputKind::Mdb : output::OutputKind::Dbf;
    std::unique_ptr<output::OutputFile> reportFile;
    if (!reportPath.empty()) {
        // The report path is refused or opened before the save, so a bad report path stops the run
        // before any copy is written.
        if (int refused = CheckReportPath(options, destination, reportPath); refused != kExitOk)
            return refused;
        try {
            reportFile = std::make_unique<output::OutputFile>(reportPath);
        } catch (const std::runtime_error& e) {
            Error(std::string("--report: ") + e.what());
            return kExitUsage;
        }
    }
    dbf::Dbf_Connection& connection = *engine;
    output::SaveRequest request{options.table, options.donor, destination, kind};
    request.leaveDeletedOut = recover.leaveDeletedOut;
    request.deep = options.deep;
    // Starts with a total of 0; the save callback supplies the real totals.
    ProgressBar progress(m_progress ? nullptr : m_streams.err, "Saving", 0);
    output::SaveCallbacks callbacks;
    // Ignores the list of files: existing files are replaced only when --force was given,
    // otherwise the save is Declined.
    callbacks.confirmReplace = [force = recover.force](const std::vector<std::string>&) { return force; };
    callbacks.progress = [this, &progress](const output::SaveProgress& p) {
        // Passes are laid end to end on one scale: with 3 passes of 1000 records, 250 records into
        // pass 2 shows 1250 of 3000.
        ShowProgress(progress, p.records + (p.pass - 1) * p.total, p.passes * p.total);
    };
    output::SaveResult result = output::SaveRecoveredTable(connection, request, m_processRunning, callbacks);
    progress.Finish();
    for (const std::string& copy : result.earlierCopiesKept)
        Warning(output::EarlierCopyKeptPhrase(copy));
    // For a table without a schema, the report gets the same failure sentence the command line
    // gives.
    if (result.layout == dbf::RecoveryOutcome::NoSchema)
        result.report.failure = FailureSentence(options.table, result.layout, options.deep);
    // The outcome is filled only for a save that succeeded; kept earlier copies are added to its
    // warnings as well, though on screen they are printed without the table's name.
    if (result.status == output::SaveStatus::Saved) {
        m_outcome.records = result.records;
        m_outcome.warnings = result.warnings;
        for (const std::string& copy : result.earlierCopiesKept)
            m_outcome.warnings.push_back(output::EarlierCopyKeptPhrase(copy));
        m_outcome.outputs = result.files;
    }

    int exitCode = kExitNothingRecovered;
    switch (result.status) {
        case output::SaveStatus::Saved:
            for (const std::string& warning : result.warnings)
                Warning(options.table + ": " + warning);
            std::fprintf(m_streams.out, "%s\n", TerminalText(result.message).c_str());
            exitCode = kExitOk;
            break;
        case output::SaveStatus::Declined:
            Error("the output files exist already; use --force to replace them. Nothing was written.");
            break;
        case output::SaveStatus::Stopped:
            Error(result.message);
            exitCode = kExitInterrupted;
            break;
        case output::SaveStatus::Failed:
            // The message is chosen in order: the missing schema, then a problem with the
            // destination folder, then the save's own message.
            if (result.layout == dbf::RecoveryOutcome::NoSchema)
                Error(options.table + ": " + Reason(result.layout, options.deep));
            else if (std::string problem = output::CheckDestination(destination); !problem.empty())
                Error("--to " + destination + ": " + problem);
            else
                Error(result.message);
            break;
    }
    // The report is written whatever the save came to; failing to write it turns a success into
    // kExitNothingRecovered but leaves other exit codes as they are.
    if (reportFile && !WriteReport(*reportFile, options.table, result) && exitCode == kExitOk)
        exitCode = kExitNothingRecovered;
    return exitCode;
}

// Hands records 0 .. records - 1 to the audit, with a progress bar;
// returns how many it took before the end or a stop.
int64_t TableCommands::ReadEveryRecord(int64_t records, dbf::Dbf_ReadAudit& audit) {
    // Same bar-or-listener choice as in RunExport.
    ProgressBar progress(m_progress ? nullptr : m_streams.err, "Reading", records);
    int64_t read = 0;
    for (; read < records && m_processRunning.load() != 0; ++read) {
        audit.Take(read);
        ShowProgress(progress, read, records);
    }
    progress.Finish();
    return read;
}

// kExitOk when the report may be written to path; otherwise says why.
int TableCommands::CheckReportPath(const SourceOptions& options, const std::string& destination,
                                   const std::string& path) {
    // Source files exist, so they are compared as files; the copy's names are compared as paths
    // below.
    if (NamesAnyOf(path, FilesRead(options.table, options.donor, Files()))) {
        Error(path + ": is one of the source files, which are never written");
        return kExitUsage;
    }
    // The copy's own files may not exist yet: compared by name.
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overloads do not throw; a path that cannot be resolved comes out empty and is
    // let through by the !report.empty() test instead of matching.
    const fs::path report = fs::weakly_canonical(fs::absolute(path, error), error);
    for (const std::string& name : CopyNames(options.table, destination)) {
        const fs::path copy = fs::weakly_canonical(fs::absolute(name, error), error);
        if (!report.empty() && report == copy) {
            Error(path + ": is the name of the repaired copy; name another file for the report");
            return kExitUsage;
        }
    }
    return kExitOk;
}

// The save's report, and what the save did, as JSON; false after an error.
bool TableCommands::WriteReport(output::OutputFile& file, const std::string& table,
                                const output::SaveResult& result) {
    nlohmann::ordered_json json;
    PutPath(json, "table", table);
    const nlohmann::ordered_json report = ReportJson(result.report);
    // The report's keys are merged in at the top level, after "table".
    for (const auto& [key, value] : report.items())
        json[key] = value;
    json["save"] = {{"status", StatusText(result.status)},
                    {"message", result.message},
                    {"records", result.records},
                    {"deletedLeftOut", result.deletedLeftOut},
                    {"files", result.files}};
    PutPaths(json["save"], "files", result.files);
    if (!result.earlierCopiesKept.empty())
        json["save"]["earlierCopiesKept"] = result.earlierCopiesKept;
    try {
        const std::string text = JsonText(json) + "\n";
        // A short write is thrown as runtime_error so that it shares the catch with Finish and
        // Commit failures.
        if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size())
            throw std::runtime_error(file.Path() + ": cannot write: " + std::strerror(errno));
        file.Finish();
        file.Commit();
    } catch (const std::runtime_error& e) {
        Error(std::string("--report: ") + e.what() + "; the report was not written");
        return false;
    }
    return true;
}

// An engine that reads in the named code page, or in the table's own
// when none is named; null after an error for an unknown name.
std::unique_ptr<dbf::Dbf_Connection> TableCommands::MakeEngine(const std::string& codePage) {
    std::unique_ptr<dbf::Dbf_Connection> engine;
    // With no name given, the engine reads in the code page the table declares.
    if (codePage.empty()) {
        engine = std::make_unique<dbf::Dbf_Connection>(m_processRunning);
    } else {
        try {
            engine = std::make_unique<dbf::Dbf_Connection>(m_processRunning, dbf::Dbf_CodePage(codePage));
        } catch (const std::invalid_argument& e) {
            Error(std::string("--codepage: ") + e.what());
            return nullptr;
        }
    }
    // The file system is set only when one was given; otherwise the engine keeps its default.
    if (m_files)
        engine->UseFileSystem(m_files);
    return engine;
}

void TableCommands::ShowProgress(ProgressBar& bar, int64_t done, int64_t total) {
    if (m_progress)
        m_progress->Update(done, total);
    else
        bar.Update(done, total);
}

void TableCommands::Error(const std::string& message) {
    // Only the first error is kept for the summary; later ones are printed but not stored.
    if (m_outcome.error.empty())
        m_outcome.error = message;
    std::fprintf(m_streams.err, "dbfrepair: %s\n", TerminalText(message).c_str());
}
void TableCommands::Note(const std::string& message) {
    std::fprintf(m_streams.err, "dbfrepair: note: %s\n", TerminalText(message).c_str());
}
void TableCommands::Warning(const std::string& message) {
    std::fprintf(m_streams.err, "dbfrepair: warning: %s\n", TerminalText(message).c_str());
}
}  // namespace cli

/*
 * Parses one dbfrepair command line and runs it. Analyze goes straight to TableCommands. Export
 * and recover go through RunTables, which plans the tables named, checks the summary path and the
 * options a batch shares, and then runs either one table with its messages as they come or a batch
 * on several threads followed by a printed summary. Every message to stderr passes through
 * TerminalText, so a name read from disk cannot drive the terminal. Exceptions that escape a
 * command become exit codes here, and the processRunning flag set to 0 tells an interruption apart
 * from a failure.
 */
#include "DbfRepairCli.h"

#include <filesystem>
#include <sstream>
#include <thread>

#include "CommandLine.h"
#include "Dbf_ListingCache.h"
#include "NameText.h"
#include "OutputFile.h"
#include "RecoveredTableSaver.h"
#include "TableBatch.h"
#include "TableCommands.h"

namespace cli {
namespace {

// Every usage or failure message gets the same "dbfrepair: " prefix, and its text is escaped
// first.
void Error(Streams streams, const std::string& message) {
    std::fprintf(streams.err, "dbfrepair: %s\n", TerminalText(message).c_str());
}

// kExitOk when the options that hold for every table of a batch do; said once
// here rather than once per table.
int CheckBatchOptions(BatchCommand command, const CommandLineOptions& options, const SourceOptions& source,
                      const BatchOptions& batch, const BatchPlan& plan, Streams streams) {
    if (!source.codePage.empty()) {
        // The code page is built only to see whether it throws and is then discarded, so a bad
        // --codepage is reported once rather than by every table.
        try {
            dbf::Dbf_CodePage check(source.codePage);
        } catch (const std::invalid_argument& e) {
            Error(streams, std::string("--codepage: ") + e.what());
            return kExitUsage;
        }
    }
    if (command == BatchCommand::Export) {
        std::error_code error;
        // A batch export writes one <table>.csv per table into this path, so it must already be a
        // folder; with an error_code, is_directory returns false instead of throwing when the path
        // cannot be examined.
        if (options.outputPath.empty() || !std::filesystem::is_directory(options.outputPath, error)) {
            Error(streams,
                  "-o: with several tables, name an existing folder for the files <table>.csv" +
                      (options.outputPath.empty() ? std::string() : " (" + options.outputPath + " is none)"));
            return kExitUsage;
        }
    } else {
        // A report is a single file, so a batch refuses it and points to --summary.
        if (!options.recover.reportPath.empty()) {
            Error(streams, "--report takes one table; --summary FILE.json sums up a batch");
            return kExitUsage;
        }
        // An empty problem string means the destination is accepted.
        if (std::string problem = output::CheckDestination(options.recover.destination); !problem.empty()) {
            Error(streams, "--to " + options.recover.destination + ": " + problem);
            return kExitUsage;
        }
    }
    return kExitOk;
}

// kExitOk when the summary may be written to its path: never over a file the
// run reads (a table, its memo file, its code page file, the donor and its
// memo file), compared by device and inode, nor over a file the run writes
// (a copy, a CSV file, the report), compared by name, as those may not exist yet.
int CheckSummaryPath(BatchCommand command, const CommandLineOptions& options, const SourceOptions& source,
                     const BatchOptions& batch, const BatchPlan& plan, const dbf::Dbf_FileSystem& files,
                     Streams streams) {
    namespace fs = std::filesystem;
    const std::string& summary = batch.summaryPath;
    if (summary.empty())
        return kExitOk;
    // The summary is refused when it names any file read for any table or for the donor.
    for (const BatchTable& table : plan.tables)
        if (NamesAnyOf(summary, FilesRead(table.path, source.donor, files))) {
            Error(streams, summary + ": is one of the source files, which are never written");
            return kExitUsage;
        }

    const bool exporting = command == BatchCommand::Export;
    const std::string& root = exporting ? options.outputPath : options.recover.destination;
    std::vector<fs::path> written;
    for (const BatchTable& table : plan.tables) {
        const fs::path folder = fs::path(root) / table.subfolder;
        // A single export with -o writes that one path, a batch export writes folder/<stem>.csv,
        // and a recover writes each name from CopyNames; a single export without -o adds nothing
        // here.
        if (exporting && !plan.several && !options.outputPath.empty())
            written.push_back(options.outputPath);
        else if (exporting && plan.several)
            written.push_back(folder / (output::SourceStem(table.path) + ".csv"));
        else if (!exporting)
            for (const std::string& name : CopyNames(table.path, folder.string()))
                written.push_back(name);
    }
    if (!exporting && !options.recover.reportPath.empty())
        written.push_back(options.recover.reportPath);
    std::error_code error;
    // Making the path absolute and then weakly canonical lets "s.json" and "./s.json" compare
    // equal even before either file exists; on an error the result may be empty.
    const auto byName = [&error](const fs::path& path) {
        return fs::weakly_canonical(fs::absolute(path, error), error);
    };
    const fs::path summaryName = byName(summary);
    for (const fs::path& path : written)
        if (output::IsSameFile(summary, path.string()) ||
            (!summaryName.empty() && byName(path) == summaryName)) {
            Error(streams, summary + ": is a file this run writes; name another file for the summary");
            return kExitUsage;
        }
    return kExitOk;
}

// export or recover of the tables and folders named.
int RunTables(BatchCommand command, const CommandLineOptions& options, Streams streams,
              dbf::ProcessRunningFlag& processRunning) {
    const bool exporting = command == BatchCommand::Export;
    const BatchOptions& batch = exporting ? options.exportBatch : options.recoverBatch;
    const SourceOptions& common = exporting ? options.exportSource : options.recoverSource;
    // The destination is passed in so that the folder search can skip the folder the copies go
    // into.
    const BatchPlan plan = PlanBatch(batch.inputs, batch.recursive,
                                     exporting ? options.outputPath : options.recover.destination);
    for (const std::string& note : plan.notes)
        std::fprintf(streams.err, "dbfrepair: warning: %s\n", TerminalText(note).c_str());
    for (const std::string& folder : plan.foldersNotRead)
        Error(streams, folder + "; the tables in it are left out");
    if (plan.tables.empty()) {
        Error(streams, "no table to repair was found");
        return kExitUsage;
    }

    // Each folder listed once for the run, however many tables it holds.
    const auto files = std::make_shared<dbf::Dbf_ListingCache>(dbf::DiskFileSystem());
    // The summary path is checked before any table is touched, whether one table runs or a batch
    // does.
    if (int refused = CheckSummaryPath(command, options, common, batch, plan, *files, streams);
        refused != kExitOk)
        return refused;
    std::vector<BatchEntry> entries;
    int exitCode = kExitOk;
    // plan.several is true when more than one input was named or any input was a folder.
    if (!plan.several) {
        // One table: as it has always run, its messages as they come.
        TableCommands commands(streams, processRunning);
        SourceOptions source = common;
        source.table = plan.tables.front().path;
        exitCode = exporting ? commands.Export(source, options.outputPath)
                             : commands.Recover(source, options.recover);
        // Without a summary, the single table's exit code is returned unchanged.
        if (batch.summaryPath.empty())
            return exitCode;
        entries.push_back(EntryOf(source.table, commands.Outcome()));
    } else {
        // Only a batch checks these options up front; a single table reports them through its own
        // command.
        if (int refused = CheckBatchOptions(command, options, common, batch, plan, streams);
            refused != kExitOk)
            return refused;
        BatchRun run;
        run.command = command;
        run.source = common;
        run.outputRoot = options.outputPath;
        run.recover = options.recover;
        // jobs 0 means one table per core; hardware_concurrency may return 0, so at least one job
        // runs. With 8 cores and jobs 0, run.jobs is 8.
        run.jobs = batch.jobs > 0 ? batch.jobs : std::max(1u, std::thread::hardware_concurrency());
        run.files = files;
        exitCode = RunBatch(run, plan, entries, streams, processRunning);
        PrintSummary(streams.out, entries, plan.foldersNotRead.size());
    }
    // A summary that cannot be written turns only a successful run into kExitNothingRecovered; a
    // code for a failure or an interruption is kept.
    if (!batch.summaryPath.empty() &&
        !WriteSummary(batch.summaryPath, command, entries, plan.foldersNotRead.size(), streams.err) &&
        exitCode == kExitOk)
        exitCode = kExitNothingRecovered;
    return exitCode;
}

}  // namespace

int RunDbfRepair(int argc, const char* const* argv, Streams streams,
                 dbf::ProcessRunningFlag& processRunning) {
    CommandLineOptions options;
    CommandLine line = MakeCommandLine(options);
    try {
        // CLI11 also throws for --help and --version; app->exit prints their text and returns 0,
        // which becomes kExitOk, while every other parse error becomes kExitUsage.
        line.app->parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        int code = line.app->exit(e, out, err);
        std::fputs(out.str().c_str(), streams.out);
        std::fputs(err.str().c_str(), streams.err);
        return code == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (line.analyze->parsed())
            return TableCommands(streams, processRunning).Analyze(options.analyze, options.asJson);
        // Any parsed command other than analyze or recover runs as an export.
        return RunTables(line.recover->parsed() ? BatchCommand::Recover : BatchCommand::Export, options,
                         streams, processRunning);
    } catch (const std::exception& e) {
        // A wait that Ctrl-C cut short fails as a system call; say what it was.
        if (processRunning.load() == 0) {
            std::fprintf(streams.err, "dbfrepair: interrupted: %s\n", TerminalText(e.what()).c_str());
            return kExitInterrupted;
        }
        // Any other exception ends the run with exit code 1.
        std::fprintf(streams.err, "dbfrepair: %s\n", TerminalText(e.what()).c_str());
        return kExitNothingRecovered;
    }
}

}  // namespace cli

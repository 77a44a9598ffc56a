#include "DbfRepairCli.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "CsvWriter.h"
#include "Dbf_DeepScan.h"
#include "Dbf_Presentation.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "RecoveredTableSaver.h"

namespace cli {
namespace {

struct SourceOptions {
    std::string table;
    std::string donor;
    std::string codePage;  // empty: the one the table declares
    bool deep = false;     // the deep scan judges and may rebuild the layout
};

void AddSourceOptions(CLI::App& command, SourceOptions& options) {
    command.add_option("TABLE", options.table, "The damaged table (.dbf)")->required();
    command.add_option("--schema", options.donor,
                       "A healthy table whose layout is borrowed when the table's own fails");
    command.add_option(
        "--codepage", options.codePage,
        "Code page of the table's text (e.g. cp1251, cp866, 1250, cp936, UTF-8); by default the one the "
        "table declares, or a guess from its text");
    command.add_flag(
        "--deep", options.deep,
        "Let the records judge the layout, and rebuild it from what survives where the header lies "
        "(deep scan); a sound table reads as without it");
}

// Why no records can be read, in the command line's words: it names the
// option that helps where there is one.
std::string Reason(dbf::RecoveryOutcome outcome) {
    if (outcome == dbf::RecoveryOutcome::NoSchema)
        return "the table's own layout cannot be used; name a healthy table of the same structure with "
               "--schema DONOR to borrow its layout, or try --deep to rebuild one from the records";
    return dbf::Explain(outcome);
}

// The reason as a report's failure: a sentence that names the table.
std::string FailureSentence(const std::string& table, dbf::RecoveryOutcome outcome) {
    std::string reason = Reason(outcome);
    if (!reason.empty()) {
        reason[0] = char(std::toupper(static_cast<unsigned char>(reason[0])));
        if (reason.back() != '.')
            reason += '.';
    }
    return table + ": " + reason;
}

std::string TypeText(char type) {
    unsigned char c = static_cast<unsigned char>(type);
    if (c >= 0x20 && c < 0x7F)
        return std::string(1, type);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", c);
    return hex;
}

// The code page and where it came from, e.g. "cp866 (the table's language driver byte 0x26)".
std::string CodePageText(const dbf::Dbf_Connection& engine) {
    std::string text = engine.CodePage().Name() + " (" + dbf::Describe(engine.GetCodePageSource());
    if (!engine.CodePageDetail().empty())
        text += ": " + engine.CodePageDetail();
    return text + ")";
}

const char* MemoFileText(dbf::MemoFileState state) {
    switch (state) {
        case dbf::MemoFileState::NotNeeded:
            return "not needed";
        case dbf::MemoFileState::Found:
            return "found";
        case dbf::MemoFileState::FoundOtherCase:
            return "found under another name";
        case dbf::MemoFileState::Missing:
            return "missing";
        case dbf::MemoFileState::Unreadable:
            return "unreadable";
    }
    return "";
}

void PrintAnalysis(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                   const dbf::Dbf_RepairReport& report) {
    dbf::Dbf_Connection& engine = recovery.Connection();
    std::fprintf(out, "Table:           %s\n", table.c_str());
    std::fprintf(out, "Dialect:         %s\n", dbf::DialectName(engine.GetDialect()));
    std::fprintf(out, "Code page:       %s\n", CodePageText(engine).c_str());
    std::fprintf(out, "Layout:          %s\n", dbf::Describe(engine.GetLayoutSource()));
    if (engine.DeepMethodUsed())
        std::fprintf(out, "Deep scan:       %s\n", dbf::Describe(*engine.DeepMethodUsed()));
    std::fprintf(out, "Header size:     %d\n", engine.m_nHeaderSize);
    std::fprintf(out, "Field count:     %d\n", engine.m_nFieldCount);
    std::fprintf(out, "Record length:   %d\n", engine.m_nRecordLength);
    std::fprintf(out, "Record count:    %lld\n", static_cast<long long>(recovery.RecordCount()));
    std::fprintf(out, "Remainder bytes: %lld\n", static_cast<long long>(engine.m_nRemainderBytes));
    if (report.reading) {
        std::fprintf(out, "Deleted:         %lld\n", static_cast<long long>(report.reading->deletedRecords));
        if (report.reading->memoFile != dbf::MemoFileState::NotNeeded) {
            std::string memo = MemoFileText(report.reading->memoFile);
            if (!report.reading->memoFilePath.empty())
                memo += " (" + report.reading->memoFilePath + ")";
            std::fprintf(out, "Memo file:       %s\n", memo.c_str());
        }
    }
    std::fprintf(out, "\n%5s  %-32s %-5s %6s %8s\n", "#", "Name", "Type", "Length", "Decimals");
    for (int i = 0; i < engine.ColumnCount(); ++i) {
        const dbf::Dbf_Field& field = engine.Field(i);
        std::fprintf(out, "%5d  %-32s %-5s %6d %8d%s\n", i + 1, engine.GetFieldName(i + 1).c_str(),
                     TypeText(field.Type()).c_str(), field.Length(), field.DecimalCount(),
                     engine.IsGuessedColumn(i) ? "  (guessed)" : "");
    }
    const std::pair<const char*, std::vector<std::string>> sections[] = {
        {"Repairs", report.Repairs()}, {"Losses", report.Losses()}, {"Notes", report.Notes()}};
    for (const auto& [title, sentences] : sections) {
        if (sentences.empty())
            continue;
        std::fprintf(out, "\n%s:\n", title);
        for (const std::string& sentence : sentences)
            std::fprintf(out, "  - %s\n", sentence.c_str());
    }
}

nlohmann::ordered_json SettledJson(const dbf::Dbf_SettledNumber& n) {
    return {{"stored", n.stored}, {"used", n.used}, {"rule", n.rule}};
}

nlohmann::ordered_json RecordListJson(const dbf::Dbf_RecordList& list) {
    return {{"count", list.count}, {"first", list.first}};
}

nlohmann::ordered_json ReadingJson(const dbf::Dbf_ReadFindings& reading) {
    nlohmann::ordered_json json;
    json["recordsRead"] = reading.recordsRead;
    json["deletedRecords"] = reading.deletedRecords;
    json["memoFile"] = MemoFileText(reading.memoFile);
    json["memoFilePath"] = reading.memoFilePath;
    json["memoFileProblem"] = reading.memoFileProblem;
    json["memoPastEnd"] = RecordListJson(reading.memoPastEnd);
    json["memoMalformed"] = RecordListJson(reading.memoMalformed);
    nlohmann::ordered_json unparsable = nlohmann::ordered_json::array();
    for (const dbf::Dbf_FieldFinding& field : reading.unparsable)
        unparsable.push_back({{"field", field.field},
                              {"name", field.name},
                              {"type", TypeText(field.type)},
                              {"count", field.records.count},
                              {"first", field.records.first}});
    json["unparsable"] = unparsable;
    json["memosCut"] = reading.memosCut;
    return json;
}

nlohmann::ordered_json DonorJson(const dbf::Dbf_DonorFit& donor) {
    return {{"path", donor.path},
            {"recordLength", donor.recordLength},
            {"dataArea", donor.dataArea},
            {"wholeRecords", donor.WholeRecords()},
            {"typedCellShare", donor.typedCellShare},
            {"deletionFlagShare", donor.deletionFlagShare},
            {"fits", donor.Fits()}};
}

// Every field of the report and its sentences. A report of a run that
// settled no layout holds its failure and the sentences alone.
nlohmann::ordered_json ReportJson(const dbf::Dbf_RepairReport& report) {
    nlohmann::ordered_json json;
    if (report.layout != dbf::LayoutSource::None) {
        char version[8];
        std::snprintf(version, sizeof version, "0x%02X", report.version);
        json["version"] = version;
        json["dialect"] = dbf::DialectName(report.dialect);
        json["layout"] = dbf::Describe(report.layout);
        json["headerSize"] = SettledJson(report.headerSize);
        json["recordLength"] = SettledJson(report.recordLength);
        json["recordCount"] = SettledJson(report.recordCount);
        json["fieldCount"] = SettledJson(report.fieldCount);
        json["endOfFileMark"] = report.endOfFileMark;
        json["trailingBytes"] = report.trailingBytes;
        json["codePage"] = report.codePage;
        json["codePageSource"] = dbf::Describe(report.codePageSource);
        json["codePageDetail"] = report.codePageDetail;
        json["deletionFlagShare"] = report.deletionFlagShare;
        json["typedCellShare"] = report.typedCellShare;
        json["donor"] = report.donor ? DonorJson(*report.donor) : nlohmann::ordered_json();
        json["deepMethod"] = report.deepMethod ? nlohmann::ordered_json(dbf::Describe(*report.deepMethod))
                                               : nlohmann::ordered_json();
        json["guessedColumns"] = report.guessedColumns;
        nlohmann::ordered_json resyncs = nlohmann::ordered_json::array();
        for (const dbf::Dbf_Resync& resync : report.resyncs)
            resyncs.push_back(
                {{"record", resync.record + 1}, {"offset", resync.offset}, {"skipped", resync.skipped}});
        json["resyncs"] = resyncs;
        json["partialRecordBytes"] = report.partialRecordBytes;
        json["junkAfterEnd"] = report.junkAfterEnd;
        json["memoGuarded"] = RecordListJson(report.memoGuarded);
        json["reading"] = report.reading ? ReadingJson(*report.reading) : nlohmann::ordered_json();
    }
    json["failure"] = report.failure;
    json["repairs"] = report.Repairs();
    json["losses"] = report.Losses();
    json["notes"] = report.Notes();
    json["warnings"] = report.Warnings();
    return json;
}

const char* StatusText(output::SaveStatus status) {
    switch (status) {
        case output::SaveStatus::Saved:
            return "saved";
        case output::SaveStatus::Stopped:
            return "stopped";
        case output::SaveStatus::Declined:
            return "declined";
        case output::SaveStatus::Failed:
            break;
    }
    return "failed";
}

// Names from a damaged file may not be valid UTF-8 in every code page; replace rather than fail.
std::string JsonText(const nlohmann::ordered_json& json) {
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void PrintAnalysisJson(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                       dbf::RecoveryOutcome outcome, const dbf::Dbf_RepairReport& report) {
    dbf::Dbf_Connection& engine = recovery.Connection();
    nlohmann::ordered_json json;
    json["table"] = table;
    const bool settled = engine.GetLayoutSource() != dbf::LayoutSource::None;
    json["settled"] = settled;
    json["layout"] = dbf::Describe(engine.GetLayoutSource());
    if (!settled) {
        json["reason"] = Reason(outcome);
    } else {
        json["dialect"] = dbf::DialectName(engine.GetDialect());
        json["codePage"] = engine.CodePage().Name();
        json["codePageSource"] = dbf::Describe(engine.GetCodePageSource());
        if (!engine.CodePageDetail().empty())
            json["codePageDetail"] = engine.CodePageDetail();
        json["headerSize"] = engine.m_nHeaderSize;
        json["fieldCount"] = engine.m_nFieldCount;
        json["recordLength"] = engine.m_nRecordLength;
        json["recordCount"] = recovery.RecordCount();
        json["remainderBytes"] = engine.m_nRemainderBytes;
        nlohmann::ordered_json fields = nlohmann::ordered_json::array();
        for (int i = 0; i < engine.ColumnCount(); ++i) {
            const dbf::Dbf_Field& field = engine.Field(i);
            nlohmann::ordered_json entry = {{"number", i + 1},
                                            {"name", engine.GetFieldName(i + 1)},
                                            {"type", TypeText(field.Type())},
                                            {"length", field.Length()},
                                            {"decimals", field.DecimalCount()},
                                            {"offset", field.offset}};
            if (field.nullBit >= 0)
                entry["nullable"] = true;
            if (engine.IsGuessedColumn(i))
                entry["guessed"] = true;
            fields.push_back(entry);
        }
        json["fields"] = fields;
    }
    json["report"] = ReportJson(report);
    std::fprintf(out, "%s\n", JsonText(json).c_str());
}

class Commands {
public:
    Commands(Streams streams, dbf::ProcessRunningFlag& processRunning)
        : m_streams(streams), m_processRunning(processRunning) {}

    int Analyze(const SourceOptions& options, bool asJson) {
        std::unique_ptr<dbf::Dbf_Connection> reader = MakeEngine(options.codePage);
        if (!reader)
            return kExitUsage;
        dbf::Dbf_Recovery recovery(*reader);
        dbf::RecoveryOutcome outcome = recovery.Open(options.table, options.donor, options.deep);
        if (outcome == dbf::RecoveryOutcome::Stopped) {
            Error(options.table + ": interrupted: " + Reason(outcome));
            return kExitInterrupted;
        }
        dbf::Dbf_Connection& engine = recovery.Connection();
        const bool settled = engine.GetLayoutSource() != dbf::LayoutSource::None;
        dbf::Dbf_RepairReport report = dbf::ReportFailure(FailureSentence(options.table, outcome));
        if (settled) {
            report = dbf::ReportLayout(engine);
            dbf::Dbf_ReadAudit audit(engine);
            const int64_t records = recovery.RecordCount();
            const int64_t read = ReadEveryRecord(records, audit);
            if (read < records) {
                Error(options.table + ": interrupted after reading " + std::to_string(read) + " of " +
                      std::to_string(records) + " records");
                return kExitInterrupted;
            }
            report.reading = audit.Findings();
        }
        if (asJson)
            PrintAnalysisJson(m_streams.out, options.table, recovery, outcome, report);
        else if (settled)
            PrintAnalysis(m_streams.out, options.table, recovery, report);
        if (!settled) {
            Error(options.table + ": no layout could be settled: " + Reason(outcome));
            return kExitNothingRecovered;
        }
        return kExitOk;
    }

    int Export(const SourceOptions& options, const std::string& outputPath) {
        std::unique_ptr<dbf::Dbf_Connection> reader = MakeEngine(options.codePage);
        if (!reader)
            return kExitUsage;
        dbf::Dbf_Recovery recovery(*reader);
        dbf::RecoveryOutcome outcome = recovery.Open(options.table, options.donor, options.deep);
        if (outcome != dbf::RecoveryOutcome::Ready) {
            Error(options.table + ": " + (outcome == dbf::RecoveryOutcome::Stopped ? "interrupted: " : "") +
                  Reason(outcome));
            return outcome == dbf::RecoveryOutcome::Stopped ? kExitInterrupted : kExitNothingRecovered;
        }
        dbf::Dbf_Connection& engine = recovery.Connection();
        if (std::string problem = engine.MemoFileProblem(); !problem.empty()) {
            Error(dbf::ExplainMemoFileProblem(problem) +
                  " Nothing was written; try again once it can be read.");
            return kExitNothingRecovered;
        }
        if (!outputPath.empty()) {
            const std::string memo = dbf::Dbf_Connection::FindMemoFile(
                options.table, *dbf::DiskFileSystem(), dbf::MemoExtension(engine.GetDialect()));
            for (const std::string& source : {options.table, options.donor, memo})
                if (output::IsSameFile(outputPath, source)) {
                    Error(outputPath + ": is one of the source files, which are never written");
                    return kExitUsage;
                }
        }

        std::unique_ptr<output::OutputFile> file;
        if (!outputPath.empty())
            file = std::make_unique<output::OutputFile>(outputPath);
        std::FILE* sink = file ? file->Stream() : m_streams.out;

        const int fields = recovery.FieldCount();
        const int64_t records = recovery.RecordCount();
        CsvWriter csv(sink);
        for (int i = 1; i <= fields; ++i)
            csv.Cell(engine.GetFieldName(i));
        csv.EndRecord();

        ProgressBar progress(m_streams.err, "Exporting", records);
        dbf::Dbf_ReadAudit audit(engine);
        dbf::Dbf_RecordText record;
        int64_t written = 0;
        for (; written < records && m_processRunning.load() != 0; ++written) {
            engine.ReadRecordText(written, record);
            if (record.CellCount() < size_t(fields))
                break;  // stopped in the middle of the record
            audit.Take(written);
            for (int i = 0; i < fields; ++i)
                csv.Cell(dbf::PresentCell(engine.Field(i), record.Cell(size_t(i))));
            csv.EndRecord();
            if (csv.Failed())
                break;
            progress.Update(written);
        }
        progress.Finish();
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
        if (file)
            file->Commit();
        dbf::Dbf_RepairReport report = dbf::ReportLayout(engine);
        report.reading = audit.Findings();
        const std::vector<std::string> warnings = report.Warnings();
        for (const std::string& warning : warnings)
            Warning(options.table + ": " + warning);
        if (std::string note = dbf::ExplainMemoCuts(engine.MemosCut());
            !note.empty() && std::find(warnings.begin(), warnings.end(), note) == warnings.end())
            Warning(options.table + ": " + note);
        return kExitOk;
    }

    int Recover(const SourceOptions& options, const std::string& destination, const std::string& format,
                bool force, bool leaveDeletedOut, const std::string& reportPath) {
        std::unique_ptr<dbf::Dbf_Connection> engine = MakeEngine(options.codePage);
        if (!engine)
            return kExitUsage;
        if (destination.empty()) {
            Error("--to: the folder name is empty; name the folder to write the repaired table into");
            return kExitUsage;
        }
        const output::OutputKind kind = format == "mdb" ? output::OutputKind::Mdb : output::OutputKind::Dbf;
        std::unique_ptr<output::OutputFile> reportFile;
        if (!reportPath.empty()) {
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
        request.leaveDeletedOut = leaveDeletedOut;
        request.deep = options.deep;
        ProgressBar progress(m_streams.err, "Saving", 0);
        output::SaveCallbacks callbacks;
        callbacks.confirmReplace = [force](const std::vector<std::string>&) { return force; };
        callbacks.progress = [&progress](const output::SaveProgress& p) {
            progress.Update(p.records + (p.pass - 1) * p.total, p.passes * p.total);
        };
        output::SaveResult result =
            output::SaveRecoveredTable(connection, request, m_processRunning, callbacks);
        progress.Finish();
        if (result.layout == dbf::RecoveryOutcome::NoSchema)
            result.report.failure = FailureSentence(options.table, result.layout);

        int exitCode = kExitNothingRecovered;
        switch (result.status) {
            case output::SaveStatus::Saved:
                for (const std::string& warning : result.warnings)
                    Warning(options.table + ": " + warning);
                std::fprintf(m_streams.out, "%s\n", result.message.c_str());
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
                if (result.layout == dbf::RecoveryOutcome::NoSchema)
                    Error(options.table + ": " + Reason(result.layout));
                else if (std::string problem = output::CheckDestination(destination); !problem.empty())
                    Error("--to " + destination + ": " + problem);
                else
                    Error(result.message);
                break;
        }
        if (reportFile && !WriteReport(*reportFile, options.table, result) && exitCode == kExitOk)
            exitCode = kExitNothingRecovered;
        return exitCode;
    }

private:
    // Hands records 0 .. records - 1 to the audit, with a progress bar;
    // returns how many it took before the end or a stop.
    int64_t ReadEveryRecord(int64_t records, dbf::Dbf_ReadAudit& audit) {
        ProgressBar progress(m_streams.err, "Reading", records);
        int64_t read = 0;
        for (; read < records && m_processRunning.load() != 0; ++read) {
            audit.Take(read);
            progress.Update(read);
        }
        progress.Finish();
        return read;
    }

    // kExitOk when the report may be written to path; otherwise says why.
    int CheckReportPath(const SourceOptions& options, const std::string& destination,
                        const std::string& path) {
        const dbf::Dbf_FileSystem& files = *dbf::DiskFileSystem();
        for (const std::string& source :
             {options.table, options.donor, dbf::Dbf_Connection::FindMemoFile(options.table, files, ".DBT"),
              dbf::Dbf_Connection::FindMemoFile(options.table, files, ".FPT")})
            if (output::IsSameFile(path, source)) {
                Error(path + ": is one of the source files, which are never written");
                return kExitUsage;
            }
        // The copy's own files may not exist yet: compared by name.
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path report = fs::weakly_canonical(fs::absolute(path, error), error);
        const std::string stem = output::OutputStem(options.table);
        for (const char* extension : {".dbf", ".DBT", ".FPT", ".mdb"}) {
            const fs::path copy =
                fs::weakly_canonical(fs::absolute(fs::path(destination) / (stem + extension), error), error);
            if (!report.empty() && report == copy) {
                Error(path + ": is the name of the repaired copy; name another file for the report");
                return kExitUsage;
            }
        }
        return kExitOk;
    }

    // The save's report, and what the save did, as JSON; false after an error.
    bool WriteReport(output::OutputFile& file, const std::string& table, const output::SaveResult& result) {
        nlohmann::ordered_json json;
        json["table"] = table;
        const nlohmann::ordered_json report = ReportJson(result.report);
        for (const auto& [key, value] : report.items())
            json[key] = value;
        json["save"] = {{"status", StatusText(result.status)},
                        {"message", result.message},
                        {"records", result.records},
                        {"deletedLeftOut", result.deletedLeftOut},
                        {"files", result.files}};
        try {
            const std::string text = JsonText(json) + "\n";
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
    std::unique_ptr<dbf::Dbf_Connection> MakeEngine(const std::string& codePage) {
        if (codePage.empty())
            return std::make_unique<dbf::Dbf_Connection>(m_processRunning);
        try {
            return std::make_unique<dbf::Dbf_Connection>(m_processRunning, dbf::Dbf_CodePage(codePage));
        } catch (const std::invalid_argument& e) {
            Error(std::string("--codepage: ") + e.what());
            return nullptr;
        }
    }

    void Error(const std::string& message) {
        std::fprintf(m_streams.err, "dbfrepair: %s\n", message.c_str());
    }
    void Warning(const std::string& message) {
        std::fprintf(m_streams.err, "dbfrepair: warning: %s\n", message.c_str());
    }

    Streams m_streams;
    dbf::ProcessRunningFlag& m_processRunning;
};

}  // namespace

int RunDbfRepair(int argc, const char* const* argv, Streams streams,
                 dbf::ProcessRunningFlag& processRunning) {
    CLI::App app("Salvages the records of a damaged dBASE table. The source files are only read.",
                 "dbfrepair");
    app.require_subcommand(1);

    SourceOptions analyzeOptions;
    bool asJson = false;
    CLI::App* analyze = app.add_subcommand("analyze", "Show how the table's layout was settled");
    AddSourceOptions(*analyze, analyzeOptions);
    analyze->add_flag("--json", asJson, "Print the analysis as JSON");

    SourceOptions exportOptions;
    std::string outputPath;
    CLI::App* exportCommand = app.add_subcommand("export", "Write every record that can be reached as CSV");
    AddSourceOptions(*exportCommand, exportOptions);
    exportCommand->add_option("-o,--output", outputPath, "CSV file to write (default: standard output)");

    SourceOptions recoverOptions;
    std::string destination;
    std::string format = "dbf";
    bool force = false;
    bool leaveDeletedOut = false;
    std::string reportPath;
    CLI::App* recover =
        app.add_subcommand("recover", "Save every record that can be reached as a repaired table");
    AddSourceOptions(*recover, recoverOptions);
    recover->add_option("--to", destination, "Folder to write <table>_recovered.dbf into")->required();
    recover->add_option("--format", format, "Output kind")->check(CLI::IsMember({"dbf", "mdb"}));
    recover->add_flag("--force", force, "Replace output files that exist already");
    recover->add_flag("--leave-deleted-out", leaveDeletedOut,
                      "Leave records flagged deleted out of the copy");
    recover->add_option("--report", reportPath,
                        "Write the repair report as JSON to this file, also when nothing could be recovered");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        int code = app.exit(e, out, err);
        std::fputs(out.str().c_str(), streams.out);
        std::fputs(err.str().c_str(), streams.err);
        return code == 0 ? kExitOk : kExitUsage;
    }

    Commands commands(streams, processRunning);
    try {
        if (analyze->parsed())
            return commands.Analyze(analyzeOptions, asJson);
        if (recover->parsed())
            return commands.Recover(recoverOptions, destination, format, force, leaveDeletedOut, reportPath);
        return commands.Export(exportOptions, outputPath);
    } catch (const std::exception& e) {
        // A wait that Ctrl-C cut short fails as a system call; say what it was.
        if (processRunning.load() == 0) {
            std::fprintf(streams.err, "dbfrepair: interrupted: %s\n", e.what());
            return kExitInterrupted;
        }
        std::fprintf(streams.err, "dbfrepair: %s\n", e.what());
        return kExitNothingRecovered;
    }
}

}  // namespace cli

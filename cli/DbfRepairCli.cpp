#include "DbfRepairCli.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "CsvWriter.h"
#include "Dbf_Presentation.h"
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
};

void AddSourceOptions(CLI::App& command, SourceOptions& options) {
    command.add_option("TABLE", options.table, "The damaged table (.dbf)")->required();
    command.add_option("--schema", options.donor,
                       "A healthy table whose layout is borrowed when the table's own fails");
    command.add_option(
        "--codepage", options.codePage,
        "Code page of the table's text (e.g. cp1251, cp866, 1250, cp936, UTF-8); by default the one the "
        "table declares, or a guess from its text");
}

// Why no records can be read, in the command line's words: it names the
// option that helps where there is one.
std::string Reason(dbf::RecoveryOutcome outcome) {
    if (outcome == dbf::RecoveryOutcome::NoSchema)
        return "the table's own layout cannot be used; name a healthy table of the same structure with "
               "--schema DONOR to borrow its layout";
    return dbf::Explain(outcome);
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

void PrintAnalysis(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery) {
    dbf::Dbf_Connection& engine = recovery.Connection();
    std::fprintf(out, "Table:           %s\n", table.c_str());
    std::fprintf(out, "Dialect:         %s\n", dbf::DialectName(engine.GetDialect()));
    std::fprintf(out, "Code page:       %s\n", CodePageText(engine).c_str());
    std::fprintf(out, "Layout:          %s\n", dbf::Describe(engine.GetLayoutSource()));
    std::fprintf(out, "Header size:     %d\n", engine.m_nHeaderSize);
    std::fprintf(out, "Field count:     %d\n", engine.m_nFieldCount);
    std::fprintf(out, "Record length:   %d\n", engine.m_nRecordLength);
    std::fprintf(out, "Record count:    %lld\n", static_cast<long long>(recovery.RecordCount()));
    std::fprintf(out, "Remainder bytes: %lld\n", static_cast<long long>(engine.m_nRemainderBytes));
    std::fprintf(out, "\n%5s  %-32s %-5s %6s %8s\n", "#", "Name", "Type", "Length", "Decimals");
    for (int i = 0; i < engine.ColumnCount(); ++i) {
        const dbf::Dbf_Field& field = engine.Field(i);
        std::fprintf(out, "%5d  %-32s %-5s %6d %8d\n", i + 1, engine.GetFieldName(i + 1).c_str(),
                     TypeText(field.Type()).c_str(), field.Length(), field.DecimalCount());
    }
    const dbf::Dbf_RepairReport report = dbf::ReportLayout(engine);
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

nlohmann::ordered_json ReportJson(const dbf::Dbf_RepairReport& report) {
    nlohmann::ordered_json json;
    char version[8];
    std::snprintf(version, sizeof version, "0x%02X", report.version);
    json["version"] = version;
    json["headerSize"] = SettledJson(report.headerSize);
    json["recordLength"] = SettledJson(report.recordLength);
    json["recordCount"] = SettledJson(report.recordCount);
    json["fieldCount"] = SettledJson(report.fieldCount);
    json["endOfFileMark"] = report.endOfFileMark;
    json["trailingBytes"] = report.trailingBytes;
    json["deletionFlagShare"] = report.deletionFlagShare;
    json["repairs"] = report.Repairs();
    json["losses"] = report.Losses();
    json["notes"] = report.Notes();
    return json;
}

void PrintAnalysisJson(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                       dbf::RecoveryOutcome outcome) {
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
            fields.push_back(entry);
        }
        json["fields"] = fields;
        json["report"] = ReportJson(dbf::ReportLayout(engine));
    }
    // Names from a damaged file may not be valid UTF-8 in every code page; replace rather than fail.
    std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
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
        dbf::RecoveryOutcome outcome = recovery.Open(options.table, options.donor);
        if (outcome == dbf::RecoveryOutcome::Stopped) {
            Error(options.table + ": interrupted: " + Reason(outcome));
            return kExitInterrupted;
        }
        const bool settled = recovery.Connection().GetLayoutSource() != dbf::LayoutSource::None;
        if (asJson)
            PrintAnalysisJson(m_streams.out, options.table, recovery, outcome);
        else if (settled)
            PrintAnalysis(m_streams.out, options.table, recovery);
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
        dbf::RecoveryOutcome outcome = recovery.Open(options.table, options.donor);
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
        dbf::Dbf_RecordText record;
        int64_t written = 0;
        for (; written < records && m_processRunning.load() != 0; ++written) {
            engine.ReadRecordText(written, record);
            if (record.CellCount() < size_t(fields))
                break;  // stopped in the middle of the record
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
        for (const std::string& warning : dbf::ReportLayout(engine).Warnings())
            Warning(options.table + ": " + warning);
        if (std::string note = dbf::ExplainMemoCuts(engine.MemosCut()); !note.empty())
            Warning(options.table + ": " + note);
        return kExitOk;
    }

    int Recover(const SourceOptions& options, const std::string& destination, const std::string& format,
                bool force) {
        std::unique_ptr<dbf::Dbf_Connection> engine = MakeEngine(options.codePage);
        if (!engine)
            return kExitUsage;
        if (destination.empty()) {
            Error("--to: the folder name is empty; name the folder to write the repaired table into");
            return kExitUsage;
        }
        dbf::Dbf_Connection& connection = *engine;
        output::SaveRequest request{options.table, options.donor, destination,
                                    format == "mdb" ? output::OutputKind::Mdb : output::OutputKind::Dbf};
        ProgressBar progress(m_streams.err, "Saving", 0);
        output::SaveCallbacks callbacks;
        callbacks.confirmReplace = [force](const std::vector<std::string>&) { return force; };
        callbacks.progress = [&progress](const output::SaveProgress& p) {
            progress.Update(p.records + (p.pass - 1) * p.total, p.passes * p.total);
        };
        const output::SaveResult result =
            output::SaveRecoveredTable(connection, request, m_processRunning, callbacks);
        progress.Finish();
        switch (result.status) {
            case output::SaveStatus::Saved:
                for (const std::string& warning : result.warnings)
                    Warning(options.table + ": " + warning);
                std::fprintf(m_streams.out, "%s\n", result.message.c_str());
                return kExitOk;
            case output::SaveStatus::Declined:
                Error("the output files exist already; use --force to replace them. Nothing was written.");
                return kExitNothingRecovered;
            case output::SaveStatus::Stopped:
                Error(result.message);
                return kExitInterrupted;
            case output::SaveStatus::Failed:
                break;
        }
        if (result.layout == dbf::RecoveryOutcome::NoSchema)
            Error(options.table + ": " + Reason(result.layout));
        else if (std::string problem = output::CheckDestination(destination); !problem.empty())
            Error("--to " + destination + ": " + problem);
        else
            Error(result.message);
        return kExitNothingRecovered;
    }

private:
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
    CLI::App* recover =
        app.add_subcommand("recover", "Save every record that can be reached as a repaired table");
    AddSourceOptions(*recover, recoverOptions);
    recover->add_option("--to", destination, "Folder to write <table>_recovered.dbf into")->required();
    recover->add_option("--format", format, "Output kind")->check(CLI::IsMember({"dbf", "mdb"}));
    recover->add_flag("--force", force, "Replace output files that exist already");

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
            return commands.Recover(recoverOptions, destination, format, force);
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

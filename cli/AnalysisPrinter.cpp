/*
 * Turns a recovery's settled state and its repair report into the command line's output: a
 * fixed-width text block for a person, or one ordered JSON object for a program. PrintAnalysis and
 * PrintAnalysisJson read the layout from the recovery's connection (header size, field count,
 * record length, fields) and the record count from the recovery itself, then add the report.
 * ReportJson serializes the report, building the reading findings and the donor fit through the
 * helpers in the anonymous namespace. Reason and FailureSentence turn an outcome into words that
 * point at --schema or --deep. Text for a terminal passes through TerminalText, and JSON is dumped
 * through JsonText.
 */
#include "AnalysisPrinter.h"

#include <cctype>

#include "Dbf_DeepScan.h"
#include "Dbf_Presentation.h"
#include "Dbf_ReadAudit.h"
#include "NameText.h"

namespace cli {
namespace {

// Printable ASCII (0x20 through 0x7E) shows as the character itself; any other byte, such as a
// damaged type byte 0xC3, shows as "0xC3", so neither the text table nor the JSON carries a
// control byte.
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
    // The detail is added only when present, so a source with no detail reads "cp866 (source)"
    // with no stray colon.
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
    // Reached only by a value outside the listed enumerators.
    return "";
}

// Keeps the header's stored value beside the value actually used and the rule that chose it, so a
// reader can see where the two differ.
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
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    // Each zero-filled run becomes a two-element array [from, to]; the "runs" count is taken from
    // runCount, a separate field from this list of runs.
    for (const auto& [from, to] : reading.zeroFilled.first)
        runs.push_back({from, to});
    json["zeroFilled"] = {
        {"records", reading.zeroFilled.records}, {"runs", reading.zeroFilled.runCount}, {"first", runs}};
    json["memoFile"] = MemoFileText(reading.memoFile);
    PutPath(json, "memoFilePath", reading.memoFilePath);
    json["memoFileProblem"] = reading.memoFileProblem;
    json["memoPastEnd"] = RecordListJson(reading.memoPastEnd);
    json["memoMalformed"] = RecordListJson(reading.memoMalformed);
    nlohmann::ordered_json unparsable = nlohmann::ordered_json::array();
    // Each unparsable field keeps its type through TypeText, so a damaged type byte appears as hex
    // rather than as a raw byte.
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

// WholeRecords() and Fits() are the donor fit's own verdicts; the raw record length, data area and
// shares are written beside them so the verdict can be checked.
nlohmann::ordered_json DonorJson(const dbf::Dbf_DonorFit& donor) {
    nlohmann::ordered_json json;
    PutPath(json, "path", donor.path);
    json["recordLength"] = donor.recordLength;
    json["dataArea"] = donor.dataArea;
    json["wholeRecords"] = donor.WholeRecords();
    json["typedCellShare"] = donor.typedCellShare;
    json["deletionFlagShare"] = donor.deletionFlagShare;
    json["fits"] = donor.Fits();
    return json;
}

}  // namespace

// NoSchema is the one outcome the options can help: once the deep scan has been tried only
// --schema is left to suggest, otherwise both are named. Every other outcome takes dbf::Explain's
// wording unchanged.
std::string Reason(dbf::RecoveryOutcome outcome, bool deep) {
    if (outcome == dbf::RecoveryOutcome::NoSchema && deep)
        return "neither the table's own layout nor the deep scan's search of its records gave a usable "
               "layout; "
               "name a healthy table of the same structure with --schema DONOR to borrow its layout";
    if (outcome == dbf::RecoveryOutcome::NoSchema)
        return "the table's own layout cannot be used; name a healthy table of the same structure with "
               "--schema DONOR to borrow its layout, or try --deep to rebuild one from the records";
    return dbf::Explain(outcome);
}

// Capitalizes the reason and ends it with a period, e.g. for "a.dbf" and NoSchema: "a.dbf: The
// table's own layout cannot be used; ... from the records."; an empty reason gives just "a.dbf: ".
std::string FailureSentence(const std::string& table, dbf::RecoveryOutcome outcome, bool deep) {
    std::string reason = Reason(outcome, deep);
    if (!reason.empty()) {
        // The cast to unsigned char keeps a byte above 0x7F from reaching toupper as a negative
        // value, which is undefined.
        reason[0] = char(std::toupper(static_cast<unsigned char>(reason[0])));
        if (reason.back() != '.')
            reason += '.';
    }
    return table + ": " + reason;
}

void PrintAnalysis(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                   const dbf::Dbf_RepairReport& report) {
    dbf::Dbf_Connection& engine = recovery.Connection();
    std::fprintf(out, "Table:           %s\n", TerminalText(table).c_str());
    std::fprintf(out, "Dialect:         %s\n", dbf::DialectName(engine.GetDialect()));
    std::fprintf(out, "Code page:       %s\n", CodePageText(engine).c_str());
    std::fprintf(out, "Layout:          %s\n", dbf::Describe(engine.GetLayoutSource()));
    // The deep scan line appears only when a deep method was actually used.
    if (engine.DeepMethodUsed())
        std::fprintf(out, "Deep scan:       %s\n", dbf::Describe(*engine.DeepMethodUsed()));
    std::fprintf(out, "Header size:     %d\n", engine.m_nHeaderSize);
    std::fprintf(out, "Field count:     %d\n", engine.m_nFieldCount);
    std::fprintf(out, "Record length:   %d\n", engine.m_nRecordLength);
    std::fprintf(out, "Record count:    %lld\n", static_cast<long long>(recovery.RecordCount()));
    std::fprintf(out, "Remainder bytes: %lld\n", static_cast<long long>(engine.m_nRemainderBytes));
    // The deleted count and memo line need the reading findings; the memo line is also left out
    // when the table needs no memo file.
    if (report.reading) {
        std::fprintf(out, "Deleted:         %lld\n", static_cast<long long>(report.reading->deletedRecords));
        if (report.reading->memoFile != dbf::MemoFileState::NotNeeded) {
            std::string memo = MemoFileText(report.reading->memoFile);
            if (!report.reading->memoFilePath.empty())
                memo += " (" + report.reading->memoFilePath + ")";
            std::fprintf(out, "Memo file:       %s\n", TerminalText(memo).c_str());
        }
    }
    std::fprintf(out, "\n%5s  %-32s %-5s %6s %8s\n", "#", "Name", "Type", "Length", "Decimals");
    // GetFieldName takes the 1-based field number while Field and IsGuessedColumn take the 0-based
    // index, hence i + 1 in one place and i in the others.
    for (int i = 0; i < engine.ColumnCount(); ++i) {
        const dbf::Dbf_Field& field = engine.Field(i);
        std::fprintf(out, "%5d  %-32s %-5s %6d %8d%s\n", i + 1,
                     TerminalText(engine.GetFieldName(i + 1)).c_str(), TypeText(field.Type()).c_str(),
                     field.Length(), field.DecimalCount(), engine.IsGuessedColumn(i) ? "  (guessed)" : "");
    }
    // Sections print in this order, each skipped with its heading when it has no sentences;
    // warnings are not printed here, only in the JSON.
    const std::pair<const char*, std::vector<std::string>> sections[] = {
        {"Repairs", report.Repairs()}, {"Losses", report.Losses()}, {"Notes", report.Notes()}};
    for (const auto& [title, sentences] : sections) {
        if (sentences.empty())
            continue;
        std::fprintf(out, "\n%s:\n", title);
        for (const std::string& sentence : sentences)
            std::fprintf(out, "  - %s\n", TerminalText(sentence).c_str());
    }
}

nlohmann::ordered_json ReportJson(const dbf::Dbf_RepairReport& report) {
    nlohmann::ordered_json json;
    // Everything that depends on a settled layout is written only when a layout was settled; a
    // failed run keeps just the failure and the sentence lists below.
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
        // An absent donor or deep method becomes JSON null, so the key is present in every settled
        // report.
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
            // Failed falls through to the shared return, so it and any value outside the listed
            // ones read "failed".
            break;
    }
    return "failed";
}

std::string JsonText(const nlohmann::ordered_json& json) {
    // Two-space indent, and ensure_ascii false so non-ASCII text stays as UTF-8; invalid sequences
    // become U+FFFD instead of throwing.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void PrintAnalysisJson(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                       dbf::RecoveryOutcome outcome, const dbf::Dbf_RepairReport& report) {
    dbf::Dbf_Connection& engine = recovery.Connection();
    nlohmann::ordered_json json;
    PutPath(json, "table", table);
    // Whether a layout was settled decides between writing only the reason and writing the full
    // layout with its fields.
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
            // A non-negative nullBit marks the field as nullable; the key is left out otherwise,
            // and "guessed" works the same way.
            if (field.nullBit >= 0)
                entry["nullable"] = true;
            if (engine.IsGuessedColumn(i))
                entry["guessed"] = true;
            fields.push_back(entry);
        }
        json["fields"] = fields;
    }
    // The report is appended in both branches, so an unsettled run still carries its failure and
    // sentences.
    json["report"] = ReportJson(report);
    std::fprintf(out, "%s\n", JsonText(json).c_str());
}

}  // namespace cli

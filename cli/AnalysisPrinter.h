// How the command line shows a table's analysis and its repair report:
// as text for a person, as JSON for a program.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "RecoveredTableSaver.h"

namespace cli {

// Why no records can be read, in the command line's words: it names the
// option that helps where there is one.
std::string Reason(dbf::RecoveryOutcome outcome, bool deep = false);
// The reason as a report's failure: a sentence that names the table.
std::string FailureSentence(const std::string& table, dbf::RecoveryOutcome outcome, bool deep = false);

void PrintAnalysis(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                   const dbf::Dbf_RepairReport& report);
void PrintAnalysisJson(std::FILE* out, const std::string& table, dbf::Dbf_Recovery& recovery,
                       dbf::RecoveryOutcome outcome, const dbf::Dbf_RepairReport& report);

// Every field of the report and its sentences. A report of a run that
// settled no layout holds its failure and the sentences alone.
nlohmann::ordered_json ReportJson(const dbf::Dbf_RepairReport& report);
const char* StatusText(output::SaveStatus status);
// Names from a damaged file may not be valid UTF-8 in every code page; replace rather than fail.
std::string JsonText(const nlohmann::ordered_json& json);

}  // namespace cli

// What a repair changed and what it could not save: the table's stored
// header set against what the file proves, in numbers and in plain words.
// Built once a layout is settled, from the engine's own analysis; nothing
// here reads the records' values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dbf_CodePageChoice.h"
#include "Dbf_Connection.h"

namespace dbf {

// One number of the header: as stored, as used, and how the used one was settled.
struct Dbf_SettledNumber {
    int64_t stored = 0;
    int64_t used = 0;
    std::string rule;
    bool Changed() const { return stored != used; }
};

struct Dbf_RepairReport {
    uint8_t version = 0;  // byte 0 as stored
    Dialect dialect = Dialect::DBase3;
    LayoutSource layout = LayoutSource::None;
    Dbf_SettledNumber headerSize;
    Dbf_SettledNumber recordLength;
    Dbf_SettledNumber recordCount;
    Dbf_SettledNumber fieldCount;  // stored: the descriptors the stored header size has room for
    bool endOfFileMark = false;    // the file ends with 0x1A
    int64_t trailingBytes = 0;     // after the last whole record, the end-of-file mark not counted
    std::string codePage;
    CodePageSource codePageSource = CodePageSource::Default;
    std::string codePageDetail;
    // The share of sampled records that start with a deletion flag (blank or
    // '*'); a layout a byte off, or with a wrong record length, shows here.
    double deletionFlagShare = 0;

    // Sentences for the user, each ending with a full stop: what was put
    // right, what could not be saved, and what is worth knowing.
    std::vector<std::string> Repairs() const;
    std::vector<std::string> Losses() const;
    std::vector<std::string> Notes() const;
    // What a user must hear even when only the records are asked for: the
    // losses, and a layout whose records rarely start with a deletion flag.
    std::vector<std::string> Warnings() const;

private:
    std::string OutOfStepWarning() const;  // empty when the layout looks right
};

// Below this share of records starting with a deletion flag, the layout is
// likely wrong, however plausible the header looks.
constexpr double kPlausibleFlagShare = 0.9;

// The report of the layout the connection settled (AnalyzeTable or a donor).
Dbf_RepairReport ReportLayout(Dbf_Connection& connection);

}  // namespace dbf

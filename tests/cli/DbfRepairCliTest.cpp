// dbfrepair, run in-process with its output caught in temporary streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "DbfRepairCli.h"
#include "HeldFile.h"
#include "ItemTable.h"
#include "TableBuilder.h"
#include "TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Quoted verbatim on stderr and as the JSON "reason". The report's "failure" form prefixes the
// table path, capitalises the first word and adds a final period (see the analyze and recover
// report tests).
const std::string kNoSchemaReason =
    "the table's own layout cannot be used; name a healthy table of the same structure with --schema DONOR "
    "to borrow its layout, or try --deep to rebuild one from the records";

// The field table of the text analysis: one line per field, split into words.
std::vector<std::vector<std::string>> FieldRows(const std::string& out) {
    // Rows start after the header line whose first word is "#" and stop at the first blank line.
    // For example, "1 NAME C 8 0" becomes {"1","NAME","C","8","0"}. Output with no "#" line gives
    // no rows.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        if (!row.empty() && row[0] == "#") {
            inTable = true;
            continue;
        }
        if (inTable && row.empty())
            break;  // the report follows the fields
        if (inTable)
            rows.push_back(row);
    }
    return rows;
}

// Every test gets its own TempDir, so tables written under fixed names like "items.dbf" never meet
// across tests.
class DbfRepairCliTest : public ::testing::Test {
protected:
    TempDir dir;
};

// ---------------------------------------------------------------------------
// analyze

TEST_F(DbfRepairCliTest, AnalyzeSoundTable) {
    std::string table = dir.Write("items.dbf", ItemTable(3).Build());
    CliRun run = RunCli({"analyze", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Layout:          stored header accepted\n"), std::string::npos) << run.out;
    // 97 is the 32-byte fixed header, 32 bytes for each of the two field descriptors, and one
    // terminator byte.
    EXPECT_NE(run.out.find("Header size:     97\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Field count:     2\n"), std::string::npos) << run.out;
    // 13 is one deletion-flag byte plus NAME's 8 and QTY's 4. That is why the JSON offsets below
    // are 1 and 9.
    EXPECT_NE(run.out.find("Record length:   13\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Record count:    3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Remainder bytes: 0\n"), std::string::npos) << run.out;
    const std::vector<std::vector<std::string>> expected = {{"1", "NAME", "C", "8", "0"},
                                                            {"2", "QTY", "N", "4", "0"}};
    EXPECT_EQ(FieldRows(run.out), expected) << run.out;
}

TEST_F(DbfRepairCliTest, AnalyzeDamagedTableShowsTheRebuiltLayout) {
    // With no end mark and a stored count of 7 against 3 real records, the stored header is
    // rejected. The rebuilt layout counts only the 3 records present.
    Bytes bytes = ItemTable(3).WithoutEndOfFile().Build();
    PutInt32(bytes, 4, 7);  // claims more records than it holds
    std::string table = dir.Write("damaged.dbf", bytes);
    CliRun run = RunCli({"analyze", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Layout:          rebuilt by the terminator scan\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Record count:    3\n"), std::string::npos) << run.out;
    EXPECT_EQ(FieldRows(run.out).size(), 2u) << run.out;
}

TEST_F(DbfRepairCliTest, AnalyzeAsJson) {
    std::string sound = dir.Write("items.dbf", ItemTable(3).Build());
    Bytes bytes = ItemTable(3).Build();
    // The stored record count is set to 0. The final byte is then swapped for an 'x', so one byte
    // follows the last whole record.
    PutInt32(bytes, 4, 0);
    bytes.pop_back();
    bytes.push_back('x');  // a stray byte after the last record
    std::string damaged = dir.Write("damaged.dbf", bytes);

    CliRun run = RunCli({"analyze", sound, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["table"], sound);
    EXPECT_EQ(json["settled"], true);
    EXPECT_EQ(json["layout"], "stored header accepted");
    EXPECT_EQ(json["dialect"], "dBASE III");
    EXPECT_EQ(json["codePage"], "cp1252");
    // No code page is asked for and none is declared, so the analysis reports cp1252 as the
    // default.
    EXPECT_EQ(json["codePageSource"], "the default");
    EXPECT_EQ(json["headerSize"], 97);
    EXPECT_EQ(json["fieldCount"], 2);
    EXPECT_EQ(json["recordLength"], 13);
    EXPECT_EQ(json["recordCount"], 3);
    EXPECT_EQ(json["remainderBytes"], 0);
    const nlohmann::json fields = nlohmann::json::parse(R"([
        {"number": 1, "name": "NAME", "type": "C", "length": 8, "decimals": 0, "offset": 1},
        {"number": 2, "name": "QTY", "type": "N", "length": 4, "decimals": 0, "offset": 9}])");
    EXPECT_EQ(json["fields"], fields);

    run = RunCli({"analyze", "--json", damaged});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["layout"], "rebuilt by the terminator scan");
    EXPECT_EQ(json["recordCount"], 3);
    EXPECT_EQ(json["remainderBytes"], 1);
    EXPECT_EQ(json["fields"], fields);
    // The report sets the stored header against what was used.
    const nlohmann::json& report = json["report"];
    EXPECT_EQ(report["trailingBytes"], 1);
    // "used" is what the records gave (3), while "stored" is the header's own value (0, set
    // above).
    EXPECT_EQ(report["recordCount"]["used"], 3);
    EXPECT_EQ(report["recordCount"]["stored"], 0);
    EXPECT_EQ(report["recordCount"]["rule"], "the whole records the file holds");
    EXPECT_EQ(report["losses"].size(), 1u);
    EXPECT_EQ(report["repairs"].size(), 1u);

    run = RunCli({"analyze", damaged});
    EXPECT_NE(run.out.find("\nRepairs:\n  - The header gave 0 records; the file holds 3 whole records"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nLosses:\n  - The last byte after record 3 is the start of a record 4"),
              std::string::npos)
        << run.out;
}

TEST_F(DbfRepairCliTest, AnalyzeWithoutASettledLayoutExitsWithTheReason) {
    std::string table = dir.Write("destroyed.dbf", DestroyedItemTable(3));
    CliRun run = RunCli({"analyze", table});
    // A text analysis with no settled layout prints nothing on stdout; the reason goes to stderr
    // only.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no layout could be settled"), std::string::npos) << run.err;
    // The command line names its own option, not the wizard's file choice.
    EXPECT_NE(run.err.find(kNoSchemaReason), std::string::npos) << run.err;

    run = RunCli({"analyze", table, "--json"});
    EXPECT_EQ(run.exitCode, 1);
    // In JSON mode stdout still carries one object, with settled false, the reason, and no
    // "fields" key.
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["settled"], false);
    EXPECT_EQ(json["reason"], kNoSchemaReason);
    EXPECT_FALSE(json.contains("fields"));

    // A donor that cannot be settled either.
    std::string donor = dir.Write("donor.dbf", DestroyedItemTable(1));
    // A donor that is itself destroyed gives no layout to borrow, so the run still fails.
    run = RunCli({"analyze", table, "--schema", donor});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no layout could be settled"), std::string::npos) << run.err;
}

TEST_F(DbfRepairCliTest, AnalyzeWithADonorShowsTheBorrowedLayout) {
    std::string table = dir.Write("destroyed.dbf", DestroyedItemTable(3));
    // The donor has the same structure under other field names. The field table showing N2 and Q2
    // proves the layout came from the donor.
    std::string donor = dir.Write("donor.dbf", ItemTable(1, {"N2", "Q2"}).Build());
    CliRun run = RunCli({"analyze", table, "--schema", donor});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Layout:          borrowed from the donor table\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Record count:    3\n"), std::string::npos) << run.out;
    const std::vector<std::vector<std::string>> expected = {{"1", "N2", "C", "8", "0"},
                                                            {"2", "Q2", "N", "4", "0"}};
    EXPECT_EQ(FieldRows(run.out), expected) << run.out;
}

// A table whose records hold what only reading them finds: a memo pointer
// past the end of the memo file (record 2), a number that is none (record 3)
// and a deleted record (4).
std::string WriteFlawedTable(const TempDir& dir) {
    // Only record 1 points at a real memo block. Block 999 in record 2 lies past the end of the
    // one-memo file. Record 3's " x y" is not a number, and record 4 carries the '*' deletion
    // flag.
    MemoBuilder memo;
    const int block = memo.AddPlain("fine");
    TableBuilder table;
    table.Field("NAME", 'C', 8).Field("NOTE", 'M', 10).Field("QTY", 'N', 4);
    table.Record({"a", RightAligned(std::to_string(block), 10), "   1"});
    table.Record({"b", RightAligned("999", 10), "   2"});
    table.Record({"c", "", " x y"});
    table.Record({"d", "", "   4"}, '*');
    dir.Write("flawed.dbt", memo.Build());
    return dir.Write("flawed.dbf", table.Build());
}

TEST_F(DbfRepairCliTest, AnalyzeReadsEveryRecordAndSaysWhatItFound) {
    const std::string table = WriteFlawedTable(dir);
    CliRun run = RunCli({"analyze", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each line is checked on its own, so the order of the loss lines is not fixed by this test
    // beyond the Losses heading.
    for (const std::string& line : {
             std::string("Deleted:         1\n"),
             "Memo file:       found (" + (dir.Path() / "flawed.dbt").string() + ")\n",
             std::string(
                 "\nLosses:\n  - 1 memo pointer leads past the end of the memo file (record 2); those "
                 "memos are empty.\n"),
             std::string("  - 1 record is flagged deleted; they are read like the others and marked as "
                         "deleted.\n"),
             std::string("  - Field 3 (QTY): 1 value does not read as numbers (record 3); they are shown as "
                         "stored.\n"),
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
    // Three fields (NAME, NOTE, QTY) give three rows.
    EXPECT_EQ(FieldRows(run.out).size(), 3u) << run.out;

    run = RunCli({"analyze", table, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out)["report"];
    const nlohmann::json reading = report["reading"];
    EXPECT_EQ(reading["recordsRead"], 4);
    EXPECT_EQ(reading["deletedRecords"], 1);
    EXPECT_EQ(reading["memoFile"], "found");
    EXPECT_EQ(reading["memoPastEnd"], nlohmann::json::parse(R"({"count": 1, "first": [2]})"));
    EXPECT_EQ(
        reading["unparsable"],
        nlohmann::json::parse(R"([{"field": 3, "name": "QTY", "type": "N", "count": 1, "first": [3]}])"));
    EXPECT_EQ(report["failure"], "");
    // The deleted record is a loss but not a warning. Hence three loss lines in the text and only
    // two warnings, the same two the export prints on stderr.
    EXPECT_EQ(report["warnings"].size(), 2u) << report.dump(2);

    // Nothing settled: the report holds the failure alone.
    const std::string destroyed = dir.Write("destroyed.dbf", DestroyedItemTable(3));
    run = RunCli({"analyze", destroyed, "--json"});
    EXPECT_EQ(run.exitCode, 1);
    const nlohmann::json failed = nlohmann::json::parse(run.out)["report"];
    const std::string failure =
        destroyed +
        ": The table's own layout cannot be used; name a healthy table of the same "
        "structure with --schema DONOR to borrow its layout, or try --deep to rebuild one from the records.";
    // The failure string is the table path followed by the capitalised, period-ended form of
    // kNoSchemaReason.
    EXPECT_EQ(failed["failure"], failure);
    EXPECT_EQ(failed["losses"], nlohmann::json::array({failure}));
    // A failed analysis has no reading section and no record count, since no record was read.
    EXPECT_FALSE(failed.contains("reading"));
    EXPECT_FALSE(failed.contains("recordCount"));
}

// ---------------------------------------------------------------------------
// export

class ExportTest : public DbfRepairCliTest {
protected:
    // Text, memo (both layouts, with a line break and a comma), OLE (a binary
    // pointer), numeric and logical fields; a deleted record among them.
    std::string WriteMixedTable() {
        // The memos cover both memo layouts: a plain one with a CR LF inside, and prefixed ones
        // holding a comma and the OLE bytes.
        MemoBuilder memo;
        const int lines = memo.AddPlain("line1\r\nline2");
        const int commas = memo.AddPrefixed("x,y");
        const int picture = memo.AddPrefixed("abcd");
        // An all-zero OLE pointer. The CSV still shows "OLE" for it, as for the real one in record
        // 1.
        const std::string noPicture(4, '\0');
        TableBuilder table;
        table.Field("NAME", 'C', 10).Field("NOTE", 'M', 10).Field("PIC", 'G', 4).Field("QTY", 'N', 6, 2);
        table.Field("OK", 'L', 1);
        // The G field stores its block number as 4 little-endian binary bytes, not as digits like
        // the memo field.
        table.Record({"Smith, J", RightAligned(std::to_string(lines), 10), LittleEndian(uint64_t(picture), 4),
                      "  1.50", "T"});
        // Record 2 is flagged deleted, and the CSV still holds it.
        table.Record({"say \"hi\"", "", noPicture, " -2.00", "F"}, '*');
        table.Record({"plain\xE9", RightAligned(std::to_string(commas), 10), noPicture, "", "?"});
        dir.Write("mixed.DBT", memo.Build());
        return dir.Write("mixed.dbf", table.Build());
    }

    // Cells keep their padding to the field width: "Smith, J" is 8 characters in a 10-wide field,
    // so two spaces follow. Cells with a comma, a quote or a line break are quoted, and quotes are
    // doubled. The empty QTY shows as six spaces, its full width.
    static constexpr const char* kMixedCsv =
        "NAME,NOTE,PIC,QTY,OK\r\n"
        "\"Smith, J  \",\"line1\r\nline2\",OLE,  1.50,T\r\n"
        "\"say \"\"hi\"\"  \",,OLE, -2.00,F\r\n"
        "plain\u00E9    ,\"x,y\",OLE,      ,?\r\n";
};

TEST_F(ExportTest, CsvHoldsEveryRecordAsThePreviewShowsIt) {
    std::string table = WriteMixedTable();
    CliRun run = RunCli({"export", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kMixedCsv);
}

TEST_F(ExportTest, EmptyCellAloneInItsRecordIsNotAnEmptyLine) {
    // CSV readers skip an empty line: the record it stood for would be lost.
    TableBuilder table;
    // The middle cell is all NUL bytes and exports as empty. It must be written as "" so the line
    // holds a value and is not skipped.
    table.Field("N", 'C', 3).Record({"abc"}).Record({std::string(3, '\0')}).Record({"xyz"});
    CliRun run = RunCli({"export", dir.Write("single.dbf", table.Build())});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "N\r\nabc\r\n\"\"\r\nxyz\r\n");
}

TEST_F(ExportTest, OutputFileIsWrittenAndSourcesAreRefused) {
    std::string table = WriteMixedTable();
    const std::string csv = (dir.Path() / "out.csv").string();
    CliRun run = RunCli({"export", table, "-o", csv});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FileText(csv), kMixedCsv);

    // An existing file is replaced.
    run = RunCli({"export", table, "--output", csv});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FileText(csv), kMixedCsv);

    const std::string memo = (dir.Path() / "mixed.DBT").string();
    std::string donor = dir.Write("donor.dbf", ItemTable(1).Build());
    // Each file the run reads (the table, its memo and the donor) is refused as the output with
    // exit 2 and stays byte for byte unchanged.
    for (const std::string& source : {table, memo, donor}) {
        SCOPED_TRACE(source);
        const std::string before = FileText(source);
        run = RunCli({"export", table, "--schema", donor, "-o", source});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("source"), std::string::npos) << run.err;
        EXPECT_EQ(FileText(source), before);
    }
    // The same file under another spelling of its path.
    const std::string before = FileText(table);
    // "dir/./mixed.dbf" names the table by another path, so the check must compare the files
    // themselves, not the strings.
    run = RunCli({"export", table, "-o", (dir.Path() / "." / "mixed.dbf").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(FileText(table), before);

    // No temporary file is left behind.
    std::vector<std::string> names;
    // Only the files the test made remain, so a refused or finished export leaves no temporary
    // file beside them.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"donor.dbf", "mixed.DBT", "mixed.dbf", "out.csv"}));
}

// A table named through a link: its memo text and code page file beside
// the file the link leads to are read, and never written over.
TEST_F(ExportTest, ATableReachedThroughALinkKeepsItsMemoTextAndItsFiles) {
    const std::string table = WriteMixedTable();
    // The code page file sits beside the link's target, not beside the link. It counts as a source
    // only when reached through that target.
    const std::string cpg = dir.Write("mixed.cpg", Bytes{'1', '2', '5', '2'});
    fs::create_directories(dir.Path() / "links");
    const std::string view = (dir.Path() / "links/view.dbf").string();
    fs::create_symlink(table, view);
    CliRun run = RunCli({"export", view});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kMixedCsv);
    for (const std::string& source : {(dir.Path() / "mixed.DBT").string(), cpg}) {
        SCOPED_TRACE(source);
        const std::string before = FileText(source);
        run = RunCli({"export", view, "-o", source});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("is one of the source files"), std::string::npos) << run.err;
        EXPECT_EQ(FileText(source), before);
    }
}

TEST_F(ExportTest, OutputThatIsAPipeOrAFolderIsNeverReplaced) {
    std::string table = WriteMixedTable();
    // A pipe (as a device would be) is written as it stands: the path stays a pipe.
    const std::string pipe = (dir.Path() / "out.pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets the read end open at once with no writer. Once it is open, the export's open
    // for writing has a reader and does not wait.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CliRun run = RunCli({"export", table, "-o", pipe});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced by a file";
    std::string received(4096, '\0');
    // One read of up to 4096 bytes is enough because the short CSV fits in the pipe's buffer
    // whole. A failed read (-1) is clamped to an empty comparison.
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    EXPECT_EQ(received.substr(0, size_t(std::max<ssize_t>(got, 0))), kMixedCsv);

    // A folder is refused, by name, before anything is written.
    const fs::path folder = dir.Path() / "out.csv";
    // The folder is named out.csv, like an ordinary output file, so it is refused for what it is,
    // not for its name.
    fs::create_directory(folder);
    run = RunCli({"export", table, "-o", folder.string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(folder.string() + ": is a folder"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mixed.DBT", "mixed.dbf", "out.csv", "out.pipe"}));
}

TEST_F(ExportTest, AFullDiskIsReportedWithItsReason) {
    // Writes to /dev/full fail with "No space left on device". That gives a real write error
    // without filling a disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    const std::string table = WriteMixedTable();
    CliRun run = RunCli({"export", table, "-o", "/dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    // A write failure is a runtime failure (exit 1), not a usage error (2), and the message gives
    // the system's reason.
    EXPECT_EQ(run.err, "dbfrepair: /dev/full: cannot write: No space left on device; nothing was written\n");
}

TEST_F(ExportTest, WhatReadingFindsIsWarnedOnceEach) {
    const std::string table = WriteFlawedTable(dir);
    CliRun run = RunCli({"export", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string prefix = "dbfrepair: warning: " + table + ": ";
    // Each distinct finding is warned exactly once, memo first, then the field. The deleted record
    // gets no warning.
    EXPECT_EQ(run.err, prefix +
                           "1 memo pointer leads past the end of the memo file (record 2); those memos are "
                           "empty.\n" +
                           prefix +
                           "Field 3 (QTY): 1 value does not read as numbers (record 3); they are shown as "
                           "stored.\n");
}

TEST_F(ExportTest, TableWithoutASchemaAndNoDonor) {
    std::string table = dir.Write("destroyed.dbf", DestroyedItemTable(3));
    for (const char* command : {"export", "recover"}) {
        // recover requires --to, so only that command is given the folder. Both must then fail
        // with the same reason.
        CliRun run = command == std::string("export") ? RunCli({command, table})
                                                      : RunCli({command, table, "--to", dir.Path().string()});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(run.err, "dbfrepair: " + table + ": " + kNoSchemaReason + "\n") << command;
    }
}

TEST_F(ExportTest, DonorIsUsedOnlyWhenTheTablesOwnAnalysisFails) {
    std::string donor = dir.Write("donor.dbf", ItemTable(1, {"N2", "Q2"}).Build());
    std::string sound = dir.Write("sound.dbf", ItemTable(2).Build());
    std::string destroyed = dir.Write("destroyed.dbf", DestroyedItemTable(2));
    // Both exports produce these same value rows, whichever names head them. "item0" is padded to
    // NAME's 8 and 0 is right-aligned in QTY's 4.
    const std::string rows = "item0   ,   0\r\nitem1   ,   1\r\n";

    // A sound table keeps its own layout even when a donor is named, so its own field names head
    // the CSV.
    CliRun run = RunCli({"export", sound, "--schema", donor});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "NAME,QTY\r\n" + rows);

    run = RunCli({"export", destroyed, "--schema", donor});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "N2,Q2\r\n" + rows);
}

TEST_F(ExportTest, ATableWhoseRecordsCannotBeReadIsAFailure) {
    // A borrowed layout larger than the table leaves no record: the bytes
    // there are not an empty table.
    TableBuilder wide;
    // 20 one-byte fields plus the deletion flag make 21-byte records under the borrowed layout.
    for (int i = 1; i <= 20; ++i)
        wide.Field("F" + std::to_string(i), 'C', 1);
    std::string donor = dir.Write("wide.dbf", wide.Record({}).Build());
    std::string destroyed = dir.Write("destroyed.dbf", DestroyedItemTable(2));
    CliRun run = RunCli({"export", destroyed, "--schema", donor});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(destroyed), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no whole record"), std::string::npos) << run.err;
}

TEST_F(ExportTest, TextIsConvertedFromTheChosenCodePage) {
    TableBuilder table;
    // Both the field name and the value are given as raw single-byte text, so the output depends
    // only on the chosen code page.
    table.Field("\xC8\xCC\xDF", 'C', 6).Record({"\xCF\xF0\xE8\xE2\xE5\xF2"});
    std::string path = dir.Write("cyr.dbf", table.Build());
    CliRun run = RunCli({"export", path, "--codepage", "cp1251"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "\u0418\u041C\u042F\r\n\u041F\u0440\u0438\u0432\u0435\u0442\r\n");
    // The same bytes read as code page 1252 give other text. A bare number is accepted as a code
    // page name.
    run = RunCli({"export", path, "--codepage", "1252"});
    EXPECT_EQ(run.out, "\u00C8\u00CC\u00DF\r\n\u00CF\u00F0\u00E8\u00E2\u00E5\u00F2\r\n");
}

TEST_F(ExportTest, WithoutAChoiceTheTablesOwnCodePageIsUsedAndAnalyzeSaysWhichAndWhy) {
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";  // Привет мир in cp1251
    // Each case pairs a language driver byte with the code page and source wording that analyze
    // must report for the same text.
    struct Case {
        uint8_t languageDriver;
        const char* codePage;
        const char* source;
    } cases[] = {{0xC9, "cp1251", "declared by the table's language driver byte"},
                 {0x00, "cp1251", "guessed from the table's text"}};
    for (const Case& c : cases) {
        TableBuilder table;
        // A driver byte of 0 declares nothing, so the code page must come from guessing at the
        // Cyrillic text. The first case declares it instead.
        table.LanguageDriver(c.languageDriver).Field("WORDS", 'C', 10).Record({cyrillic});
        const std::string path = dir.Write("words.dbf", table.Build());
        CliRun run = RunCli({"export", path});
        EXPECT_EQ(run.out, "WORDS\r\n\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440\r\n");
        run = RunCli({"analyze", path, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["codePage"], c.codePage);
        EXPECT_EQ(json["codePageSource"], c.source);
        run = RunCli({"analyze", path});
        EXPECT_NE(run.out.find(std::string("Code page:       ") + c.codePage + " (" + c.source),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(DbfRepairCliTest, AnalysisStoppedBeforeItEndsSaysSoAndPrintsNoLayout) {
    const std::string table = dir.Write("items.dbf", ItemTable(3).Build());
    for (bool asJson : {false, true}) {
        // processRunning 0 makes the run see a stop request from the start. Both forms must exit
        // 130 with nothing on stdout, not even a JSON object.
        CliRun run = asJson ? RunCli({"analyze", table, "--json"}, 0) : RunCli({"analyze", table}, 0);
        EXPECT_EQ(run.exitCode, 130);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "dbfrepair: " + table + ": interrupted: The analysis of the table was stopped.\n");
    }
}

TEST_F(ExportTest, StopBeforeTheFirstRecordWritesNoFile) {
    std::string table = dir.Write("items.dbf", ItemTable(3).Build());
    const std::string csv = (dir.Path() / "out.csv").string();
    CliRun run = RunCli({"export", table, "-o", csv}, 0);
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    // A stop before any record is written must leave no output file at all, not an empty or
    // partial one.
    EXPECT_FALSE(fs::exists(csv));
}

TEST_F(DbfRepairCliTest, UnreadableTableIsAFailureNamingIt) {
    const std::string missing = (dir.Path() / "missing.dbf").string();
    for (const char* command : {"analyze", "export"}) {
        SCOPED_TRACE(command);
        CliRun run = RunCli({command, missing});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    }
}

// ---------------------------------------------------------------------------
// usage

TEST_F(DbfRepairCliTest, UsageErrorsExitWith2) {
    std::string table = dir.Write("items.dbf", ItemTable(1).Build());
    // In order: no command, an unknown command, each command without a table, an unknown option,
    // -o with no value, a stray argument, and two commands in one line. Each must exit 2 with a
    // message.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"repair", table},
        {"analyze"},
        {"export"},
        {"analyze", table, "--bogus"},
        {"export", table, "-o"},
        {"analyze", table, "extra"},
        {"analyze", table, "export", table},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(run.err.empty());
    }
}

TEST_F(DbfRepairCliTest, HelpExitsWith0) {
    CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("analyze"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("export"), std::string::npos) << run.out;
}

TEST_F(DbfRepairCliTest, UnknownCodePageIsAUsageError) {
    std::string table = dir.Write("items.dbf", ItemTable(1).Build());
    for (const char* command : {"analyze", "export"}) {
        // A made-up name and "UTF-16" are both refused. The message must echo the name that was
        // given.
        for (const char* codePage : {"no-such-code-page", "UTF-16"}) {
            SCOPED_TRACE(std::string(command) + " " + codePage);
            CliRun run = RunCli({command, table, "--codepage", codePage});
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(codePage), std::string::npos) << run.err;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// recover

namespace {

// Inherits WriteMixedTable and kMixedCsv from ExportTest.
class RecoverTest : public ExportTest {};

TEST_F(RecoverTest, WritesEachKindAndReplacesOnlyWithForce) {
    const std::string table = WriteMixedTable();
    TempDir out;
    struct Case {
        const char* format;
        std::vector<std::string> files;
    } cases[] = {
        {"dbf", {"mixed_recovered.dbf", "mixed_recovered.dbt"}},
        {"mdb", {"mixed_recovered.mdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The dbf format writes a memo file beside the copy, named in lower case even though the
        // source's is .DBT. The mdb format writes one database file.
        CliRun run = RunCli({"recover", table, "--to", out.Path().string(), "--format", c.format});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("3 records were saved"), std::string::npos) << run.out;
        for (const std::string& name : c.files)
            EXPECT_TRUE(fs::is_regular_file(out.Path() / name)) << name;

        // A second run over existing copies without --force must fail (exit 1) and point to
        // --force. The run after it with --force replaces them.
        run = RunCli({"recover", table, "--to", out.Path().string(), "--format", c.format});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;

        run = RunCli({"recover", table, "--to", out.Path().string(), "--format", c.format, "--force"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    // The dBASE copy exports exactly as the source does.
    CliRun source = RunCli({"export", table});
    // The recovered dBASE copy must export exactly as its source, so the copy keeps memos, padding
    // and the deleted record.
    CliRun copy = RunCli({"export", (out.Path() / "mixed_recovered.dbf").string()});
    EXPECT_EQ(copy.out, source.out);
}

// A memo file that another program holds cannot be read now; the copy would
// lose every memo, so nothing is written and the message says why.
// A cut-off last record is a loss: said on stderr by every command that
// reads the records, while the recovery still succeeds.
TEST_F(RecoverTest, LossesAreWarnedOnStderrAndTheRecoverySucceeds) {
    Bytes bytes = ItemTable(3).Build();
    // The end byte is dropped and " Fo" added, leaving 3 bytes after record 3. That is where the
    // warning's "last 3 bytes" comes from.
    bytes.pop_back();
    for (char c : std::string(" Fo"))
        bytes.push_back(uint8_t(c));
    const std::string table = dir.Write("cut.dbf", bytes);
    const std::string warning =
        "dbfrepair: warning: " + table +
        ": The last 3 bytes after record 3 are the start of a record 4 that was cut off; "
        "they are not shown.\n";
    TempDir out;
    // The same single warning is expected from export and from recovery into both formats, and
    // each still exits 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", table},
          std::vector<std::string>{"recover", table, "--to", out.Path().string(), "--force"},
          std::vector<std::string>{"recover", table, "--to", out.Path().string(), "--format", "mdb"}}) {
        CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << "\n" << run.err;
        EXPECT_EQ(run.err, warning) << args[0];
    }
}

TEST_F(RecoverTest, AMemoFileHeldElsewhereIsReportedAndNothingIsWritten) {
    const std::string table = WriteMixedTable();
    const std::string memo = (dir.Path() / "mixed.DBT").string();
    // While the holder keeps the memo file, opening it reports "in use by another program".
    // Release below lets the final export succeed.
    HeldFile holder(memo);
    ASSERT_TRUE(holder.Held());
    const std::string why = memo +
                            ": cannot open: the file is in use by another program. The table's memo text "
                            "cannot be read while it is so.";
    TempDir out;
    const std::string csv = (out.Path() / "out.csv").string();
    CliRun run = RunCli({"export", table, "-o", csv});
    EXPECT_EQ(run.exitCode, 1);
    // Export ends its message with "Nothing was written", while recovery ends with "Nothing was
    // saved" plus "please".
    EXPECT_EQ(run.err, "dbfrepair: " + why + " Nothing was written; try again once it can be read.\n");
    for (const char* format : {"dbf", "mdb"}) {
        run = RunCli({"recover", table, "--to", out.Path().string(), "--format", format});
        EXPECT_EQ(run.exitCode, 1) << format;
        EXPECT_EQ(run.err,
                  "dbfrepair: " + why + " Nothing was saved; please try again once it can be read.\n");
    }
    // Neither the CSV nor any copy may exist after the three refused runs.
    EXPECT_TRUE(fs::is_empty(out.Path()));

    holder.Release();
    EXPECT_EQ(RunCli({"export", table, "-o", csv}).exitCode, 0);
}

// A table with a memo field and no memo file, a deleted record, and the
// start of a record cut off at its end.
std::string WriteDamagedTable(const TempDir& dir) {
    TableBuilder builder;
    // The NOTE field points at memos, but no memo file is written, so every memo is reported
    // missing. With no end mark, the " Fo" added below gives 3 trailing bytes.
    builder.Field("NAME", 'C', 8).Field("NOTE", 'M', 10).Field("QTY", 'N', 4).WithoutEndOfFile();
    builder.Record({"a", RightAligned("1", 10), "   1"});
    builder.Record({"b", "", "   2"}, '*');
    builder.Record({"c", RightAligned("2", 10), "   3"});
    Bytes bytes = builder.Build();
    for (char c : std::string(" Fo"))
        bytes.push_back(uint8_t(c));
    return dir.Write("damaged.dbf", bytes);
}

nlohmann::json ReadJson(const std::string& path) {
    return nlohmann::json::parse(FileText(path));
}

TEST_F(RecoverTest, ReportFileHoldsTheWholeReport) {
    const std::string table = WriteDamagedTable(dir);
    TempDir out;
    const std::string reportPath = (out.Path() / "report.json").string();
    CliRun run = RunCli({"recover", table, "--to", out.Path().string(), "--report", reportPath});
    EXPECT_EQ(run.exitCode, 0) << "a recovery with warnings succeeds\n" << run.err;
    const std::string memoMissing =
        "The memo file (.DBT) was not found beside the table; the memo fields are empty.";
    const std::string cut =
        "The last 3 bytes after record 3 are the start of a record 4 that was cut off; they are not shown.";
    // The warnings come in a fixed order: the cut-off record first, then the missing memo file.
    EXPECT_EQ(run.err, "dbfrepair: warning: " + table + ": " + cut + "\ndbfrepair: warning: " + table + ": " +
                           memoMissing + "\n");

    const nlohmann::json report = ReadJson(reportPath);
    EXPECT_EQ(report["table"], table);
    EXPECT_EQ(report["version"], "0x03");
    EXPECT_EQ(report["dialect"], "dBASE III");
    EXPECT_EQ(report["recordCount"]["used"], 3);
    EXPECT_EQ(report["trailingBytes"], 3);
    EXPECT_EQ(report["endOfFileMark"], false);
    EXPECT_EQ(report["typedCellShare"], 1.0);
    EXPECT_TRUE(report["donor"].is_null());
    const nlohmann::json expectedReading = nlohmann::json::parse(R"({
        "recordsRead": 3, "deletedRecords": 1, "zeroFilled": {"records": 0, "runs": 0, "first": []},
        "memoFile": "missing", "memoFilePath": "",
        "memoFileProblem": "", "memoPastEnd": {"count": 0, "first": []},
        "memoMalformed": {"count": 0, "first": []}, "unparsable": [], "memosCut": 0})");
    EXPECT_EQ(report["reading"], expectedReading);
    EXPECT_EQ(report["failure"], "");
    EXPECT_EQ(report["losses"], nlohmann::json::array({cut, memoMissing}));
    EXPECT_EQ(report["warnings"], report["losses"]);
    EXPECT_EQ(report["save"]["status"], "saved");
    EXPECT_EQ(report["save"]["records"], 3);
    EXPECT_EQ(report["save"]["deletedLeftOut"], 0);

    // Deleted records left out, into an Access database.
    run = RunCli({"recover", table, "--to", out.Path().string(), "--format", "mdb", "--leave-deleted-out",
                  "--report", reportPath});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2 records were saved"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 record flagged deleted was left out."), std::string::npos) << run.out;
    const nlohmann::json leftOut = ReadJson(reportPath);
    EXPECT_EQ(leftOut["reading"], expectedReading) << "every record is read, the deleted one too";
    EXPECT_EQ(leftOut["save"]["records"], 2);
    EXPECT_EQ(leftOut["save"]["deletedLeftOut"], 1);
    EXPECT_EQ(leftOut["save"]["files"],
              nlohmann::json::array({(out.Path() / "damaged_recovered.mdb").string()}));

    run = RunCli({"recover", "--help"});
    EXPECT_NE(run.out.find("--leave-deleted-out"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Leave records flagged deleted out of the copy"), std::string::npos) << run.out;
}

TEST_F(RecoverTest, ReportOfARecoveryThatSavedNothingHoldsTheFailure) {
    const std::string destroyed = dir.Write("destroyed.dbf", DestroyedItemTable(3));
    const std::string table = WriteDamagedTable(dir);
    TempDir out;
    const std::string reportPath = (out.Path() / "report.json").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int processRunning;
        int exitCode;
        std::string status;
        // Holds an empty string when any non-empty failure text is accepted.
        std::string failure;  // empty: any
    } cases[] = {
        {"no layout",
         {"recover", destroyed, "--to", out.Path().string(), "--report", reportPath},
         1,
         1,
         "failed",
         destroyed +
             ": The table's own layout cannot be used; name a healthy table of the same structure with "
             "--schema DONOR to borrow its layout, or try --deep to rebuild one from the records."},
        {"stopped",
         {"recover", table, "--to", out.Path().string(), "--report", reportPath},
         0,
         130,
         "stopped",
         ""},
        {"saved", {"recover", table, "--to", out.Path().string(), "--report", reportPath}, 1, 0, "saved", ""},
        {"existing files kept",
         {"recover", table, "--to", out.Path().string(), "--report", reportPath},
         1,
         1,
         "declined",
         "Nothing was saved; the existing files were kept."},
    };
    // All cases write the same report path, and their order matters. "stopped" must leave nothing,
    // so "saved" can save. "existing files kept" runs without --force over the copies "saved" left
    // behind, so it is declined.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun run = RunCli(c.args, c.processRunning);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const nlohmann::json report = ReadJson(reportPath);
        EXPECT_EQ(report["save"]["status"], c.status);
        // A saved report carries the full reading, which another test checks, so only failed
        // reports are examined further.
        if (c.status == "saved")
            continue;
        EXPECT_NE(report["failure"], "");
        if (!c.failure.empty()) {
            EXPECT_EQ(report["failure"], c.failure);
        }
        // A report that saved nothing lists its failure as its one loss and holds no reading
        // section.
        EXPECT_EQ(report["losses"], nlohmann::json::array({report["failure"]}));
        EXPECT_FALSE(report.contains("reading"));
    }
}

TEST_F(RecoverTest, ReportFileThatIsASourceOrTheCopyIsRefused) {
    const std::string table = WriteMixedTable();
    const std::string donor = dir.Write("donor.dbf", ItemTable(1).Build());
    TempDir out;
    // Paths that are sources or planned copies: the table, its memo file, the donor, the table
    // under a dotted spelling, and the two copy names that do not exist yet.
    for (const std::string& path :
         {table, (dir.Path() / "mixed.DBT").string(), donor, (dir.Path() / "." / "mixed.dbf").string(),
          (out.Path() / "mixed_recovered.dbf").string(), (out.Path() / "mixed_recovered.dbt").string()}) {
        SCOPED_TRACE(path);
        // Paths that do not exist give an empty string here, so the check after the run also
        // proves no file was created there.
        const std::string before = fs::exists(path) ? FileText(path) : "";
        CliRun run =
            RunCli({"recover", table, "--schema", donor, "--to", out.Path().string(), "--report", path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(path + ": is "), std::string::npos) << run.err;
        EXPECT_EQ(fs::exists(path) ? FileText(path) : "", before);
        EXPECT_TRUE(fs::is_empty(out.Path())) << "nothing is saved";
    }
    // A report path in a folder that does not exist is a usage error, caught before anything is
    // saved.
    CliRun run = RunCli({"recover", table, "--to", out.Path().string(), "--report",
                         (dir.Path() / "missing" / "report.json").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--report: "), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(out.Path()));
}

// A summary is never written over a file the run reads or writes, with one
// table as with several: the run refuses before it reads anything.
TEST_F(RecoverTest, SummaryFileThatIsASourceOrAnOutputIsRefused) {
    const std::string table = WriteMixedTable();
    const std::string donor = dir.Write("donor.dbf", ItemTable(1).Build());
    const std::string cpg = dir.Write("mixed.cpg", ToBytes("1252"));
    TempDir out;
    const std::string report = (dir.Path() / "report.json").string();
    // The same kinds of paths as for --report, plus the code page file and the run's own report
    // path, which the summary must not share either.
    for (const std::string& path :
         {table, (dir.Path() / "mixed.DBT").string(), donor, cpg, (dir.Path() / "." / "mixed.dbf").string(),
          (out.Path() / "mixed_recovered.dbf").string(), (out.Path() / "mixed_recovered.dbt").string(),
          report}) {
        SCOPED_TRACE(path);
        const std::string before = fs::exists(path) ? FileText(path) : "";
        CliRun run = RunCli({"recover", table, "--schema", donor, "--to", out.Path().string(), "--report",
                             report, "--summary", path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(path + ": is "), std::string::npos) << run.err;
        EXPECT_EQ(fs::exists(path) ? FileText(path) : "", before);
        EXPECT_TRUE(fs::is_empty(out.Path())) << "nothing is saved";
    }
    // The CSV file an export writes, with one table and with several.
    const std::string csv = (out.Path() / "mixed.csv").string();
    // The summary and the CSV share one name. With one table or with two, the run refuses before
    // writing either file.
    CliRun run = RunCli({"export", table, "-o", csv, "--summary", csv});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_FALSE(fs::exists(csv));
    const std::string other = dir.Write("other.dbf", ItemTable(2).Build());
    run = RunCli({"export", table, other, "-o", out.Path().string(), "--summary", csv});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_FALSE(fs::exists(csv));
}

// The donor's memo file and the table's code page file are read too: no
// output of any kind is written over them.
TEST_F(RecoverTest, NoOutputReplacesTheDonorsMemoFileOrTheCodePageFile) {
    const std::string table = WriteMixedTable();
    const std::string cpg = dir.Write("mixed.cpg", ToBytes("1252"));
    // The donor lives in a folder of its own, so its memo file is a separate source from the
    // table's.
    TempDir donorDir;
    donorDir.Write("donor.dbt", MemoBuilder().Build());
    const std::string donor = donorDir.Write("donor.dbf", ItemTable(1).Build());
    const std::string donorMemo = (donorDir.Path() / "donor.dbt").string();
    TempDir out;
    for (const std::string& path : {cpg, donorMemo}) {
        const std::string before = FileText(path);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"export", table, "--schema", donor, "-o", path},
              {"recover", table, "--schema", donor, "--to", out.Path().string(), "--report", path},
              {"recover", table, "--schema", donor, "--to", out.Path().string(), "--summary", path}}) {
            SCOPED_TRACE(args[0] + " " + args[5] + " " + path);
            CliRun run = RunCli(args);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(path + ": is one of the source files"), std::string::npos) << run.err;
            EXPECT_EQ(FileText(path), before);
        }
    }
}

TEST_F(RecoverTest, OutputNamesThatArePipesOrFoldersAreNeverReplaced) {
    const std::string table = WriteMixedTable();
    struct Case {
        const char* format;
        const char* name;
    } cases[] = {
        {"dbf", "mixed_recovered.dbf"}, {"dbf", "mixed_recovered.dbt"}, {"mdb", "mixed_recovered.mdb"}};
    for (const Case& c : cases) {
        for (bool folder : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (folder ? " as a folder" : " as a pipe"));
            // Each case gets a new output folder, so one case's pipe or folder never affects
            // another.
            TempDir out;
            const fs::path taken = out.Path() / c.name;
            int reader = -1;
            if (folder) {
                fs::create_directory(taken);
            } else {
                ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0);
                // Without a reader, opening the pipe for writing could wait forever. The reader is
                // closed right after the run.
                reader = ::open(taken.c_str(), O_RDONLY | O_NONBLOCK);  // a pipe with a reader takes writes
            }
            // Whatever the outcome, the name keeps what it was: never a file renamed over it.
            RunCli({"recover", table, "--to", out.Path().string(), "--format", c.format, "--force"});
            if (reader >= 0)
                ::close(reader);
            struct stat info {};
            ASSERT_EQ(::lstat(taken.c_str(), &info), 0);
            EXPECT_TRUE(folder ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode));
            // No temporary file is left behind.
            for (const auto& entry : fs::directory_iterator(out.Path())) {
                const std::string name = entry.path().filename().string();
                // Only the final copy names may appear. Any other name would be a partial or
                // set-aside file left behind.
                EXPECT_TRUE(name == "mixed_recovered.dbf" || name == "mixed_recovered.dbt" ||
                            name == "mixed_recovered.mdb")
                    << name;
            }
        }
    }
}

TEST_F(RecoverTest, DestinationProblemsAndStopWriteNothing) {
    const std::string table = WriteMixedTable();
    const std::string missing = (dir.Path() / "missing").string();
    struct Case {
        std::string to;
        int exitCode;
        // A missing folder and a file given as the folder are runtime failures (exit 1). An empty
        // name is a usage error (exit 2).
        std::string err;
    } cases[] = {
        {missing, 1,
         "dbfrepair: --to " + missing + ": The destination folder \"" + missing + "\" does not exist.\n"},
        {table, 1,
         "dbfrepair: --to " + table + ": The destination \"" + table +
             "\" is a file, not a folder. Please select a folder.\n"},
        {"", 2,
         "dbfrepair: --to: the folder name is empty; name the folder to write the repaired table into\n"},
    };
    for (const Case& c : cases) {
        CliRun run = RunCli({"recover", table, "--to", c.to});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.to;
        EXPECT_EQ(run.err, c.err);
    }
    CliRun run{};

    run = RunCli({"recover", table});
    EXPECT_EQ(run.exitCode, 2) << "--to is required";

    TempDir out;
    // A run stopped from the start exits 130 and leaves the destination empty.
    run = RunCli({"recover", table, "--to", out.Path().string()}, 0);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(fs::is_empty(out.Path()));
}

}  // namespace

// ---------------------------------------------------------------------------
// signals, in the real executable

namespace {

TEST(Interrupt, CtrlCEndsAWaitForAPipeNobodyReads) {
    TempDir dir;
    const std::string table = dir.Write("items.dbf", ItemTable(3).Build());
    const std::string pipe = (dir.Path() / "out.csv").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child execs the built executable, so the real signal handling is tested rather than the
    // in-process entry point.
    if (child == 0) {
        ::execl(DBFREPAIR_EXECUTABLE, "dbfrepair", "export", table.c_str(), "-o", pipe.c_str(), nullptr);
        ::_exit(127);
    }
    // Once it waits for a reader of the pipe (which never comes), Ctrl-C until it ends.
    const std::string waitChannel = "/proc/" + std::to_string(child) + "/wchan";
    bool waiting = false;
    // Polls every 10 ms, up to 1000 times (about 10 s), until the kernel's wait channel shows the
    // process blocked opening a FIFO with no other end. waiting records whether that was ever
    // seen.
    for (int poll = 0; poll < 1000 && !(waiting = FileText(waitChannel) == "wait_for_partner"); ++poll)
        ::usleep(10000);
    int status = 0;
    bool ended = false;
    // Sends up to 100 SIGINTs, each followed by up to 10 checks 10 ms apart, so the child gets
    // about 10 s in all to end.
    for (int attempt = 0; attempt < 100 && !ended; ++attempt) {
        ::kill(child, SIGINT);
        for (int poll = 0; poll < 10 && !ended; ++poll) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                ::usleep(10000);
        }
    }
    // SIGKILL and a blocking wait make sure the child is reaped even when Ctrl-C failed.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "Ctrl-C did not end the wait";
    // If the wait was never seen, the signal may have come before the handler was set, so the exit
    // code is not checked.
    if (waiting)  // the handler was in place: the program ended on its own, as interrupted
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the table and the untouched pipe remain; no partial file was left beside the pipe.
    EXPECT_EQ(names, (std::vector<std::string>{"items.dbf", "out.csv"}));
}

}  // namespace

namespace {

// A table whose whole header is gone: the rules give up, the deep scan
// rebuilds a layout from the records and says that it guessed.
TEST_F(RecoverTest, DeepRebuildsALostLayoutAndSaysSo) {
    // Twelve records give the deep scan a repeated pattern to infer the layout from.
    const std::string table = dir.Write("destroyed.dbf", DestroyedItemTable(12));
    CliRun run = RunCli({"analyze", "--deep", table});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Layout:          inferred by the deep scan\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Deep scan:       the records' own pattern"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(guessed)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("are guessed"), std::string::npos) << run.out;

    run = RunCli({"analyze", "--deep", "--json", table});
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["fields"][0]["guessed"], true);
    // The JSON names the method with the library's own description of the blind deep method, so
    // the two wordings cannot drift apart.
    EXPECT_EQ(json["report"]["deepMethod"], dbf::Describe(dbf::DeepMethod::Blind));

    run = RunCli({"export", "--deep", table});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Guessed fields carry generated names starting at FIELD1.
    EXPECT_EQ(run.out.substr(0, 6), "FIELD1") << run.out;
    // 13 line breaks: one header row and one line for each of the 12 records.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 13) << run.out;

    const std::string folder = (dir.Path() / "out").string();
    std::filesystem::create_directory(folder);
    run = RunCli({"recover", "--deep", table, "--to", folder});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "destroyed_recovered.dbf"));

    // Without --deep the rules give up and name both ways out.
    run = RunCli({"analyze", table});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("--deep"), std::string::npos) << run.err;
    // The guess is a warning, whatever else the records hold.
    run = RunCli({"export", "--deep", table, "-o", (dir.Path() / "guess.csv").string()});
    EXPECT_NE(run.err.find("The layout is a guess from the records' pattern"), std::string::npos) << run.err;
}

TEST_F(RecoverTest, DeepScanThatFindsNothingDoesNotOfferItself) {
    // Zero bytes: no descriptor, no flag, no period.
    const std::string table = dir.Write("zeros.dbf", Bytes(64 * 1024, 0));
    CliRun run = RunCli({"analyze", "--deep", table});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("nor the deep scan's search of its records gave a usable layout"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("try --deep"), std::string::npos) << run.err;
}

}  // namespace

// A name from old DOS or Windows media (not UTF-8) with a control byte in it:
// the JSON keeps an exact form beside the readable one, and the terminal never
// gets the control byte as it stands.
TEST_F(RecoverTest, NamesThatAreNotUtf8StayExactInJsonAndHarmlessOnTheTerminal) {
    // The name holds a byte that is not valid UTF-8 and an escape control byte. Both must reach
    // the terminal only in the escaped \xNN form.
    const std::string odd = "caf\xE9\x1B[2J";
    const std::string table = (dir.Path() / (odd + ".dbf")).string();
    fs::copy_file(WriteDamagedTable(dir), table);
    TempDir out;
    const std::string reportPath = (out.Path() / "report.json").string();
    CliRun run = RunCli({"recover", table, "--to", out.Path().string(), "--report", reportPath});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string* text : {&run.out, &run.err}) {
        EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
        EXPECT_NE(text->find("caf\\xE9\\x1B[2J"), std::string::npos) << *text;
    }

    // Turns each "%" and the two hex digits after it into one byte, so "%E9" becomes 0xE9. A "%"
    // with fewer than two characters after it is kept as it stands.
    const auto unescaped = [](const std::string& text) {
        std::string bytes;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '%' && i + 2 < text.size()) {
                bytes += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                bytes += text[i];
            }
        return bytes;
    };
    const nlohmann::json report = ReadJson(reportPath);
    ASSERT_TRUE(report.contains("tableEscaped")) << report.dump();
    EXPECT_EQ(unescaped(report["tableEscaped"]), table);
    // The copy keeps the exact odd bytes of the name, with "_recovered.dbf" added.
    const std::string copy = (out.Path() / (odd + "_recovered.dbf")).string();
    ASSERT_TRUE(fs::is_regular_file(copy));
    const nlohmann::json files = report["save"]["filesEscaped"];
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const nlohmann::json& f) {
        return unescaped(f.get<std::string>()) == copy;
    })) << files.dump();

    run = RunCli({"analyze", table, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(unescaped(nlohmann::json::parse(run.out)["tableEscaped"]), table);

    // A batch over the folder: its lines and its summary alike.
    TempDir batchOut;
    const std::string summaryPath = (out.Path() / "summary.json").string();
    const CliRun batch =
        RunCli({"recover", dir.Path().string(), "--to", batchOut.Path().string(), "--summary", summaryPath});
    EXPECT_EQ(batch.out.find('\x1B'), std::string::npos) << batch.out;
    EXPECT_EQ(batch.err.find('\x1B'), std::string::npos) << batch.err;
    const nlohmann::json summary = ReadJson(summaryPath);
    const nlohmann::json tables = summary["tables"];
    EXPECT_TRUE(std::any_of(tables.begin(), tables.end(), [&](const nlohmann::json& t) {
        return t.contains("tableEscaped") && unescaped(t["tableEscaped"].get<std::string>()) == table &&
               t.contains("outputsEscaped");
    })) << summary.dump();
    // The readable "table" field must be the same in analyze's JSON and in the report. Only the
    // escaped form restores the exact bytes.
    EXPECT_EQ(nlohmann::json::parse(run.out)["table"], nlohmann::json::parse(report.dump())["table"])
        << "the readable form is the same in both";
}

// A sound table made empty (a template, an application's unused table) is a
// table like any other: its header row, its empty copy, exit 0 with a note.
// A table with no field at all is told so, not sent to look for a donor.
TEST_F(RecoverTest, AnEmptyTableIsExportedAndSavedAndATableWithNoFieldsIsToldSo) {
    // A sound table with zero records, not a damaged one.
    const std::string table = dir.Write("empty.dbf", ItemTable(0).Build());
    CliRun run = RunCli({"export", table});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "NAME,QTY\r") << run.out;
    // A single line break: the header row alone, with no record lines.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_NE(run.err.find("note: " + table + ": the table holds no record"), std::string::npos) << run.err;

    for (const char* format : {"dbf", "mdb"}) {
        SCOPED_TRACE(format);
        TempDir out;
        run = RunCli({"recover", table, "--to", out.Path().string(), "--format", format});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("0 records were saved"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("the copy holds its structure only"), std::string::npos) << run.out;
    }
    TempDir out;
    ASSERT_EQ(RunCli({"recover", table, "--to", out.Path().string()}).exitCode, 0);
    run = RunCli({"export", (out.Path() / "empty_recovered.dbf").string()});
    EXPECT_EQ(run.out, "NAME,QTY\r\n") << "the copy has the table's fields and no record";

    // A minimal header with no field descriptor at all.
    Bytes noFields(34, 0);
    noFields[0] = 0x03;
    PutInt16(noFields, 8, 33);
    PutInt16(noFields, 10, 1);
    noFields[32] = 0x0D;
    noFields[33] = 0x1A;
    run = RunCli({"export", dir.Write("nofields.dbf", noFields)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("The table has no fields."), std::string::npos) << run.err;
    // A table with no fields is not a lost layout, so the message must not send the user to
    // --schema.
    EXPECT_EQ(run.err.find("--schema"), std::string::npos) << run.err;
}

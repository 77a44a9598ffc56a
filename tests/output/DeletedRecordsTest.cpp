// Records flagged deleted in a saved copy, and the repair report a save
// brings back. Deleted records are kept and marked (the dBASE flag, an Access
// Yes/No column "Deleted") or left out on request, memos and all; the save
// reads every record once for its report, whatever the kind, the threads of
// the Access writer's first pass or the dBASE writer's second start. Copies
// are read back by our engine, python3-dbfread, mdbtools and mdb-reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include "Dbf_Recovery.h"
#include "ExternalReaders.h"
#include "ItemTable.h"
#include "MdbReaders.h"
#include "MdbTableSaver.h"
#include "PreviewReader.h"
#include "SaveCopy.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "mdb/SourceRecords.h"
#include "mdb/SurveyPass.h"
#include "mdb/TablePlan.h"

using namespace testing_support;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads the whole file as raw bytes; binary mode keeps every byte as stored, so header fields and
// memo text can be checked directly.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dBASE III table with a memo per record: NAME C 10, NOTE M 10, QTY N 5.
// Record i (1-based) holds "name<i>", the memo "note of <i>" (or, when it is
// deleted, "gone <i>") and i; extra names more fields (C 1, blank).
struct StockTable {
    // Path of the written .dbf; its memo file is written beside it in the same folder as
    // stock.dbt.
    std::string path;
    // One flag per record, in record order; it decides both the record's deletion mark and which
    // memo text the record gets.
    std::vector<bool> deleted;

    // Writes the memo file first because each record's NOTE cell needs the block number the memo
    // builder hands back. For example, deleted {false, true} gives record 1 the memo "note of 1"
    // and record 2 the memo "gone 2", with record 2 marked '*'.
    static StockTable Write(const TempDir& dir, const std::vector<bool>& deleted,
                            const std::vector<std::string>& extraFields = {}) {
        MemoBuilder memo;
        TableBuilder table;
        table.Field("NAME", 'C', 10).Field("NOTE", 'M', 10).Field("QTY", 'N', 5);
        for (const std::string& name : extraFields)
            table.Field(name, 'C', 1);
        for (size_t r = 0; r < deleted.size(); ++r) {
            const std::string n = std::to_string(r + 1);
            // Deleted records get different memo text, so a test can search the copy's memo bytes
            // for "gone" to see whether a left-out record's memo was still written.
            const int block = memo.AddPlain(deleted[r] ? "gone " + n : "note of " + n);
            // The memo cell holds the block number right-aligned in 10 characters, and QTY holds
            // the record number right-aligned in 5; record 3, for example, stores "    3".
            table.Record({"name" + n, RightAligned(std::to_string(block), 10), RightAligned(n, 5)},
                         deleted[r] ? '*' : ' ');
        }
        dir.Write("stock.dbt", memo.Build());
        return StockTable{dir.Write("stock.dbf", table.Build()), deleted};
    }

    // Counts the true flags; {false, true, false, false, true, false} gives 2.
    int64_t Deleted() const { return std::count(deleted.begin(), deleted.end(), true); }
};

output::SaveResult Save(const std::string& table, const TempDir& destination, output::OutputKind kind,
                        bool leaveDeletedOut) {
    // The destination is the temporary folder itself; leaveDeletedOut is set after construction
    // because it is not among the four members given in braces.
    output::SaveRequest request{table, "", destination.Path().string(), kind};
    request.leaveDeletedOut = leaveDeletedOut;
    return SaveCopy(request);
}

// Tests match fragments of report messages rather than whole messages.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// The Access copy's Deleted column.

TEST(DeletedRecords, AccessColumnMarksThemForBothReaders) {
    // Every case is checked through both external readers, so the test skips unless both are
    // present.
    if (!HaveMdbReader() || !HaveMdbTools())
        GTEST_SKIP() << "mdb-reader or mdbtools is not installed; run scripts/bootstrap";
    // message is a fragment the save message must contain; an empty message means "flagged
    // deleted" must not appear at all. The column name steps past source fields of the same name
    // whatever their case: "DELETED" gives Deleted_2, and "deleted" together with "DELETED_2"
    // gives Deleted_3.
    struct Case {
        const char* what;
        std::vector<bool> deleted;
        std::vector<std::string> extraFields;
        std::string column;  // empty: no such column
        std::string message;
    } cases[] = {
        {"some deleted",
         {false, true, false, false, true, false},
         {},
         "Deleted",
         " 2 records were flagged deleted in the table; the column Deleted marks them."},
        {"none deleted", {false, false, false}, {}, "", ""},
        {"all deleted",
         {true},
         {},
         "Deleted",
         " 1 record was flagged deleted in the table; the column Deleted marks it."},
        {"a field of that name", {true, false}, {"DELETED"}, "Deleted_2", "the column Deleted_2 marks it."},
        {"fields of both names", {false, true}, {"deleted", "DELETED_2"}, "Deleted_3", "column Deleted_3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir source, destination;
        const StockTable table = StockTable::Write(source, c.deleted, c.extraFields);
        const output::SaveResult result = Save(table.path, destination, output::OutputKind::Mdb, false);
        ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
        // Nothing is left out here, so the record count includes deleted and kept records alike.
        EXPECT_EQ(result.records, int64_t(c.deleted.size()));
        EXPECT_EQ(result.deletedLeftOut, 0);
        if (c.message.empty())
            EXPECT_FALSE(Contains(result.message, "flagged deleted")) << result.message;
        else
            EXPECT_TRUE(Contains(result.message, c.message)) << result.message;
        // There are three stock fields plus any extras, and one more column only when a record is
        // deleted; "fields of both names" has 5 fields and 6 columns.
        const size_t fields = 3 + c.extraFields.size();
        const size_t columns = fields + (c.column.empty() ? 0 : 1);

        // The first returned file is the Access database, whose table takes the source file's base
        // name "stock".
        const MdbReaderView reader = ReadWithMdbReader(result.files.at(0), "stock");
        ASSERT_TRUE(reader.dump) << reader.error;
        const json& t = (*reader.dump)["table"];
        ASSERT_EQ(t["columns"].size(), columns);
        if (!c.column.empty()) {
            // The flag column is appended after every source field.
            EXPECT_EQ(t["columns"].back()["name"], c.column);
            EXPECT_EQ(t["columns"].back()["type"], "boolean");
        }
        ASSERT_EQ(t["rows"].size(), c.deleted.size());
        for (size_t r = 0; r < c.deleted.size(); ++r) {
            EXPECT_EQ(t["rows"][r][0], "name" + std::to_string(r + 1)) << "row " << r;
            if (!c.column.empty()) {
                // The flag sits at index fields, just past the source fields, and mdb-reader gives
                // it as a JSON boolean that must match the source mark.
                EXPECT_EQ(t["rows"][r][fields], json(bool(c.deleted[r]))) << "row " << r;
            }
        }

        const MdbToolsView tools = ReadWithMdbTools(result.files.at(0), "stock");
        EXPECT_EQ(tools.problems, std::vector<std::string>());
        const auto schema = SchemaColumns(tools.schema);
        ASSERT_EQ(schema.size(), columns);
        if (!c.column.empty()) {
            // mdbtools must report the flag column as Boolean NOT NULL.
            EXPECT_EQ(schema.back(), std::make_pair(c.column, std::string("Boolean NOT NULL")));
        }
        // mdbtools rows begin with a header line, hence the extra row and the r + 1 index.
        ASSERT_EQ(tools.rows.size(), c.deleted.size() + 1);
        for (size_t r = 0; r < c.deleted.size(); ++r) {
            ASSERT_EQ(tools.rows[r + 1].size(), columns) << "row " << r;
            if (!c.column.empty()) {
                // mdbtools prints the boolean as "1" or "0".
                EXPECT_EQ(tools.rows[r + 1].back(), c.deleted[r] ? "1" : "0") << "row " << r;
            }
        }
    }
}

// The first pass settles the column, over both halves of a large table: a
// deleted record in the second half alone is enough.
TEST(DeletedRecords, EitherHalfOfTheFirstPassGivesTheColumn) {
    // Record 1 or record 8 of eight is deleted, one at each end of the table, so each half gets
    // its turn to hold the only deleted record.
    for (size_t at : {size_t(0), size_t(7)}) {
        std::vector<bool> deleted(8, false);
        deleted[at] = true;
        TempDir dir;
        const StockTable table = StockTable::Write(dir, deleted);
        // INT64_MAX is never reached by a record count, so the survey reads in one piece; 2 makes
        // this eight-record table read in two halves, as the trace label says.
        for (int64_t twoThreadsFrom : {INT64_MAX, int64_t(2)}) {
            SCOPED_TRACE("deleted record " + std::to_string(at + 1) +
                         (twoThreadsFrom == 2 ? ", in two halves" : ""));
            dbf::ProcessRunningFlag running{1};
            dbf::Dbf_CodePage codePage;
            dbf::Dbf_Recovery recovery(running, codePage);
            ASSERT_EQ(recovery.Open(table.path, ""), dbf::RecoveryOutcome::Ready);
            // The survey is built over the field list of the same source records it will read.
            output::mdb::SourceRecords records(recovery.Connection(), recovery.FieldCount());
            output::mdb::TableSurvey survey(records.Fields());
            output::mdb::SurveyReading reading;
            ASSERT_TRUE(output::mdb::SurveyTable(
                recovery.Connection(), records, recovery.RecordCount(), running, [](int64_t) {}, survey,
                reading, twoThreadsFrom));
            // One deleted record must make the plan add a fourth column, and that column must be
            // the deletion flag.
            const output::mdb::TablePlan plan = survey.Plan(u"stock");
            EXPECT_EQ(plan.deletedRecords, 1);
            ASSERT_EQ(plan.columns.size(), 4u);
            EXPECT_TRUE(plan.columns.back().deletionFlag);
            EXPECT_EQ(reading.findings.deletedRecords, 1);
            // The table is closed before the next pass opens the same file again.
            recovery.Connection().CloseTable();
        }
    }
}

// ---------------------------------------------------------------------------
// Leaving deleted records out.

TEST(DeletedRecords, LeftOutOfTheDbaseCopyWithTheirMemos) {
    TempDir source, destination;
    const StockTable table = StockTable::Write(source, {false, true, false, false, true, false});
    // The dBASE copy is asked to drop the two deleted records.
    const output::SaveResult result = Save(table.path, destination, output::OutputKind::Dbf, true);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    // Only the four kept records are written, 6 - 2.
    EXPECT_EQ(result.records, 4);
    EXPECT_EQ(result.deletedLeftOut, 2);
    EXPECT_TRUE(Contains(result.message, ". 2 records flagged deleted were left out.")) << result.message;

    const std::string copy = result.files.at(0);
    const std::string bytes = FileBytes(copy);
    ASSERT_GE(bytes.size(), 8u);
    // In a dBASE header, bytes 4 to 7 hold the record count as a little-endian 32-bit number, so
    // the header must say 4 as well.
    EXPECT_EQ(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8 | uint8_t(bytes[6]) << 16 | uint8_t(bytes[7]) << 24,
              4);
    // The second returned file is the memo file; the memos of dropped records must not be in it.
    const std::string memo = FileBytes(result.files.at(1));
    EXPECT_FALSE(Contains(memo, "gone")) << "a left-out record's memo was written";

    // Our preview gives character cells padded to the field width and numbers as stored,
    // right-aligned. Records 2 and 5 are gone.
    const std::vector<std::vector<std::string>> kept = {{"name1     ", "note of 1", "    1"},
                                                        {"name3     ", "note of 3", "    3"},
                                                        {"name4     ", "note of 4", "    4"},
                                                        {"name6     ", "note of 6", "    6"}};
    const PreviewTable preview = ReadAsPreview(copy, "", "cp1252");
    EXPECT_EQ(preview.rows, kept);

    // The skip comes after our own reader's checks, so the copy is still verified when dbfread is
    // missing.
    if (!HaveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed; only our own reader checked the copy";
    const auto dump = DumpWithDbfread(copy);
    ASSERT_TRUE(dump.has_value());
    const json& records = (*dump)["records"];
    ASSERT_EQ(records.size(), kept.size());
    for (size_t r = 0; r < kept.size(); ++r) {
        // No record left in the copy may still carry a deletion mark.
        EXPECT_EQ(records[r]["deleted"], false) << "row " << r;
        EXPECT_EQ(records[r]["cells"], json(kept[r])) << "row " << r;
    }
}

TEST(DeletedRecords, KeptInTheDbaseCopyByDefault) {
    TempDir source, destination;
    const StockTable table = StockTable::Write(source, {true, false, true});
    const output::SaveResult result = Save(table.path, destination, output::OutputKind::Dbf, false);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_EQ(result.records, 3);
    EXPECT_EQ(result.deletedLeftOut, 0);
    // With nothing left out, the message must not speak of leaving records out.
    EXPECT_FALSE(Contains(result.message, "left out")) << result.message;
    // The deleted third record's memo is still written by default.
    EXPECT_TRUE(Contains(FileBytes(result.files.at(1)), "gone 3"));
    if (!HaveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed";
    const auto dump = DumpWithDbfread(result.files.at(0));
    ASSERT_TRUE(dump.has_value());
    const json& records = (*dump)["records"];
    ASSERT_EQ(records.size(), 3u);
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(records[r]["deleted"], bool(table.deleted[r])) << "row " << r;
    // Cell 1 is NOTE, so the deleted record keeps its memo text as well as its mark.
    EXPECT_EQ(records[2]["cells"][1], "gone 3");
}

TEST(DeletedRecords, LeftOutOfTheAccessCopy) {
    if (!HaveMdbReader() || !HaveMdbTools())
        GTEST_SKIP() << "mdb-reader or mdbtools is not installed; run scripts/bootstrap";
    TempDir source, destination;
    const StockTable table = StockTable::Write(source, {true, false, true, false});
    const output::SaveResult result = Save(table.path, destination, output::OutputKind::Mdb, true);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    // Records 1 and 3 are deleted and dropped, which leaves 2 records.
    EXPECT_EQ(result.records, 2);
    EXPECT_EQ(result.deletedLeftOut, 2);
    EXPECT_TRUE(Contains(result.message, "). 2 records flagged deleted were left out.")) << result.message;
    // With no deleted record in the copy, there is no Deleted column for the message to mention.
    EXPECT_FALSE(Contains(result.message, "column Deleted")) << result.message;

    const MdbReaderView reader = ReadWithMdbReader(result.files.at(0), "stock");
    ASSERT_TRUE(reader.dump) << reader.error;
    const json& t = (*reader.dump)["table"];
    // With no deleted record left in the copy, the flag column is not added, so only the three
    // source columns remain.
    EXPECT_EQ(t["columns"].size(), 3u) << "no Deleted column without deleted records in the copy";
    EXPECT_EQ(t["rows"], json::parse(R"([["name2", "note of 2", 2], ["name4", "note of 4", 4]])"));

    const MdbToolsView tools = ReadWithMdbTools(result.files.at(0), "stock");
    EXPECT_EQ(tools.problems, std::vector<std::string>());
    EXPECT_EQ(tools.count, 2);
    // Three rows: the header line and the two kept records.
    ASSERT_EQ(tools.rows.size(), 3u);
    EXPECT_EQ(tools.rows[2], (std::vector<std::string>{"name4", "note of 4", "4"}));
}

// ---------------------------------------------------------------------------
// The report a save brings back.

// Three findings to read: a memo pointer past the end of the memo file, a
// number that is none, a deleted record.
StockTable WriteFlawedTable(const TempDir& dir, const std::string& memoText = "plain") {
    MemoBuilder memo;
    TableBuilder table;
    table.Field("NAME", 'C', 10).Field("NOTE", 'M', 10).Field("QTY", 'N', 5);
    // Record 1 uses a real prefixed memo block, and record 4 shares it.
    const int block = memo.AddPrefixed(memoText);
    table.Record({"a", RightAligned(std::to_string(block), 10), "    1"});
    // Block 999 lies past the end of the memo file, giving the past-the-end finding for record 2.
    table.Record({"b", RightAligned("999", 10), "    2"});
    // Record 3 has an empty memo cell and a QTY of "  x y", which is not a number.
    table.Record({"c", "", "  x y"});
    // Record 4 is the deleted one, so recordsRead still counts it when it is left out of the copy.
    table.Record({"d", RightAligned(std::to_string(block), 10), "    4"}, '*');
    dir.Write("flawed.dbt", memo.Build());
    // The deletion flags must match the '*' given to record 4 alone.
    return StockTable{dir.Write("flawed.dbf", table.Build()), {false, false, false, true}};
}

void ExpectFlawedFindings(const dbf::Dbf_RepairReport& report) {
    ASSERT_TRUE(report.reading.has_value());
    const dbf::Dbf_ReadFindings& r = *report.reading;
    // Record numbers in findings are 1-based: the memo past the end is record 2, and the bad QTY
    // is record 3.
    EXPECT_EQ(r.recordsRead, 4) << "every record once";
    EXPECT_EQ(r.deletedRecords, 1);
    EXPECT_EQ(r.memoFile, dbf::MemoFileState::Found);
    EXPECT_EQ(r.memoPastEnd.count, 1);
    EXPECT_EQ(r.memoPastEnd.first, std::vector<int64_t>{2});
    ASSERT_EQ(r.unparsable.size(), 1u);
    EXPECT_EQ(r.unparsable[0].name, "QTY");
    EXPECT_EQ(r.unparsable[0].records.first, std::vector<int64_t>{3});
    // The report's record count must agree with the four records read.
    EXPECT_EQ(report.recordCount.used, 4);
    EXPECT_TRUE(report.failure.empty());
}

TEST(SaveReport, EachKindReadsEveryRecordOnce) {
    struct Case {
        const char* what;
        output::OutputKind kind;
        bool leaveDeletedOut;
        std::string memoText;
        // Only the case whose memo the plain layout cannot keep is marked as written twice.
        bool writtenTwice = false;
    } cases[] = {
        {"dBASE", output::OutputKind::Dbf, false, "plain"},
        {"dBASE, deleted left out", output::OutputKind::Dbf, true, "plain"},
        // The plain memo layout cannot keep this memo: the table is written again.
        {"dBASE, written twice", output::OutputKind::Dbf, false,
         std::string("a\x1A"
                     "b"),
         true},
        {"Access", output::OutputKind::Mdb, false, "plain"},
        {"Access, deleted left out", output::OutputKind::Mdb, true, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir source, destination;
        const StockTable table = WriteFlawedTable(source, c.memoText);
        const output::SaveResult result = Save(table.path, destination, c.kind, c.leaveDeletedOut);
        ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
        ExpectFlawedFindings(result.report);
        // The save's warnings must be exactly those the report gives.
        EXPECT_EQ(result.warnings, result.report.Warnings());
        EXPECT_TRUE(std::any_of(result.warnings.begin(), result.warnings.end(),
                                [](const std::string& w) { return Contains(w, "past the end"); }));
        // Only the single deleted record, record 4, is dropped, and only when that is asked for.
        EXPECT_EQ(result.deletedLeftOut, c.leaveDeletedOut ? 1 : 0);
        if (c.kind == output::OutputKind::Dbf) {
            // The copy's first byte must be 0x8B in the written-twice case and something else in
            // the others.
            EXPECT_EQ(FileBytes(result.files.at(0)).at(0) == char(0x8B), c.writtenTwice);
        }
    }
}

// Findings of many records, spread over both halves of the first pass, are
// those one reader finds.
TEST(SaveReport, TwoHalvesOfTheFirstPassFindWhatOneFinds) {
    MemoBuilder memo;
    const int block = memo.AddPlain("memo");
    TableBuilder builder;
    builder.Field("NOTE", 'M', 10).Field("QTY", 'N', 5).Field("DAY", 'D', 8);
    const int records = 40;
    for (int r = 1; r <= records; ++r) {
        // Records 2 to 4 and 21 to 24 point to block 9999, past the memo's end: seven in all,
        // split between both halves. Only the first five, 2, 3, 4, 21 and 22, are listed.
        const bool pastEnd = (r >= 2 && r <= 4) || (r >= 21 && r <= 24);
        // The bad QTY falls in record 3 and record 30, one in each half.
        const std::string qty = r == 3 || r == 30 ? "  abc" : RightAligned(std::to_string(r), 5);
        // Month 13 makes the date in record 35 unparsable.
        const std::string day = r == 35 ? "20241399" : "20240101";
        builder.Record({RightAligned(std::to_string(pastEnd ? 9999 : block), 10), qty, day},
                       r == 7 || r == 33 ? '*' : ' ');
    }
    TempDir dir;
    dir.Write("halves.dbt", memo.Build());
    const std::string path = dir.Write("halves.dbf", builder.Build());

    // Each call opens the file afresh, so the one-piece run and the two-half run read from the
    // same start.
    auto findingsOf = [&](int64_t twoThreadsFrom) {
        dbf::ProcessRunningFlag running{1};
        dbf::Dbf_CodePage codePage;
        dbf::Dbf_Recovery recovery(running, codePage);
        EXPECT_EQ(recovery.Open(path, ""), dbf::RecoveryOutcome::Ready);
        output::mdb::SourceRecords source(recovery.Connection(), recovery.FieldCount());
        output::mdb::TableSurvey survey(source.Fields());
        output::mdb::SurveyReading reading;
        EXPECT_TRUE(output::mdb::SurveyTable(
            recovery.Connection(), source, recovery.RecordCount(), running, [](int64_t) {}, survey, reading,
            twoThreadsFrom));
        recovery.Connection().CloseTable();
        return reading.findings;
    };
    // INT64_MAX reads the table in one piece, which gives the reference findings.
    const dbf::Dbf_ReadFindings one = findingsOf(INT64_MAX);
    EXPECT_EQ(one.recordsRead, records);
    EXPECT_EQ(one.deletedRecords, 2);
    EXPECT_EQ(one.memoPastEnd.count, 7);
    EXPECT_EQ(one.memoPastEnd.first, (std::vector<int64_t>{2, 3, 4, 21, 22}));
    ASSERT_EQ(one.unparsable.size(), 2u);
    EXPECT_EQ(one.unparsable[0].name, "QTY");
    EXPECT_EQ(one.unparsable[0].records.first, (std::vector<int64_t>{3, 30}));
    EXPECT_EQ(one.unparsable[1].name, "DAY");
    EXPECT_EQ(one.unparsable[1].records.first, std::vector<int64_t>{35});

    // The merged findings of the two halves must equal those of one reader, including the order of
    // the first record numbers.
    const dbf::Dbf_ReadFindings two = findingsOf(2);
    EXPECT_EQ(two.recordsRead, one.recordsRead);
    EXPECT_EQ(two.deletedRecords, one.deletedRecords);
    EXPECT_EQ(two.memoFile, one.memoFile);
    EXPECT_EQ(two.memoFilePath, one.memoFilePath);
    EXPECT_EQ(two.memoPastEnd.count, one.memoPastEnd.count);
    EXPECT_EQ(two.memoPastEnd.first, one.memoPastEnd.first);
    EXPECT_EQ(two.memoMalformed.count, one.memoMalformed.count);
    ASSERT_EQ(two.unparsable.size(), one.unparsable.size());
    for (size_t i = 0; i < one.unparsable.size(); ++i) {
        EXPECT_EQ(two.unparsable[i].field, one.unparsable[i].field);
        EXPECT_EQ(two.unparsable[i].records.count, one.unparsable[i].records.count);
        EXPECT_EQ(two.unparsable[i].records.first, one.unparsable[i].records.first);
    }
}

// A save that writes nothing brings back a report whose failure is its
// message; one that failed after reading keeps what it read.
TEST(SaveReport, ASaveThatWritesNothingSaysWhy) {
    TempDir source, destination;
    // A table whose layout cannot be read, giving the "no layout" failure.
    const std::string destroyed = source.Write("destroyed.dbf", DestroyedItemTable(3));
    const StockTable table = WriteFlawedTable(source);
    // A folder that does not exist.
    const std::string missing = (destination.Path() / "missing").string();
    fs::create_directory(destination.Path() / "taken");
    const std::string taken = (destination.Path() / "taken").string();
    // A file already sits under the copy's name, so the save is declined instead of overwriting
    // it.
    std::ofstream(destination.Path() / "taken" / "flawed_recovered.dbf") << "keep me";

    struct Case {
        const char* what;
        std::string table;
        std::string folder;
        output::SaveStatus status;
    } cases[] = {
        {"no layout", destroyed, destination.Path().string(), output::SaveStatus::Failed},
        {"no destination", table.path, missing, output::SaveStatus::Failed},
        {"existing files kept", table.path, taken, output::SaveStatus::Declined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output kind is left at its default; each case fails before any record is read.
        const output::SaveResult result = SaveCopy({c.table, "", c.folder});
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(result.report.failure, result.message);
        EXPECT_FALSE(result.report.reading.has_value());
        // With nothing read, the report's failure is the message and the only loss it lists.
        EXPECT_EQ(result.report.Losses(), std::vector<std::string>{result.message});
        EXPECT_TRUE(result.warnings.empty());
    }

    // An Access database too large for its limit is refused after the first pass.
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    // The connection is built separately and the recovery opens over it, because SaveMdbTable
    // takes the connection itself.
    dbf::Dbf_Connection connection(running, codePage);
    dbf::Dbf_Recovery recovery(connection);
    ASSERT_EQ(recovery.Open(table.path, ""), dbf::RecoveryOutcome::Ready);
    // The braced 4096 sets the limit the database must fit. The first pass still reads all four
    // records before the copy is refused.
    const output::SaveResult refused =
        output::SaveMdbTable(connection, recovery.FieldCount(), recovery.RecordCount(), table.path,
                             (destination.Path() / "out.mdb").string(), running, {}, {4096});
    // The table is closed before the result is checked, so the open file is released whatever the
    // assertions find.
    connection.CloseTable();
    EXPECT_EQ(refused.status, output::SaveStatus::Failed);
    ASSERT_TRUE(refused.report.reading.has_value());
    EXPECT_EQ(refused.report.reading->recordsRead, 4);
}

}  // namespace

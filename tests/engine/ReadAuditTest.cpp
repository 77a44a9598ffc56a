// What reading the records finds, as the repair report tells it: one damaged
// table (and memo file) per case, read through as every whole-table reader
// reads it.
#include <functional>

#include "Dbf_ReadAudit.h"
#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

// Reads every record of a damaged table through a read audit and checks the findings and sentences
// that the repair report gives for each kind of damage. ReadAndReport is the path for all of it:
// Dbf_Recovery opens the table, optionally with a donor; each record is read as text and then
// handed to the audit by number; and the layout report gets the audit's findings attached before
// the table is closed. The parameterised cases pair a function that writes files into a temporary
// folder with the expected counts, the first bad records and sentence fragments. The separate
// tests cover the listing limit, donor fit, the typed-cell share of a shifted layout and runs of
// zero-filled records.
bool Contains(const std::vector<std::string>& sentences, const std::string& part) {
    for (const std::string& s : sentences)
        if (s.find(part) != std::string::npos)
            return true;
    return false;
}

// Opens the table (with a donor when named), reads every record through an
// audit, and reports.
dbf::Dbf_RepairReport ReadAndReport(const std::string& table, const std::string& donor = "",
                                    dbf::RecoveryOutcome expected = dbf::RecoveryOutcome::Ready) {
    // A non-zero flag lets the connection's reads run; RecordTextTest shows a zero flag cutting a
    // record off after its first cell.
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    const dbf::RecoveryOutcome outcome = recovery.Open(table, donor);
    EXPECT_EQ(outcome, expected);
    // Any outcome other than Ready gives a report made only of the explained failure, with no
    // reading findings. The donor-rejection test relies on this when it expects Losses to equal
    // Explain(outcome) and Repairs and Notes to be empty.
    if (outcome != dbf::RecoveryOutcome::Ready)
        return dbf::ReportFailure(dbf::Explain(outcome));
    dbf::Dbf_ReadAudit audit(connection);
    dbf::Dbf_RecordText text;
    // The text is never passed to the audit; the audit was built over the same connection and is
    // given record r only after that record has been read.
    for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
        connection.ReadRecordText(r, text);
        audit.Take(r);
    }
    // The report is built while the table is still open, and the findings are attached before the
    // table is closed.
    dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    report.reading = audit.Findings();
    connection.CloseTable();
    return report;
}

// Three records with a memo each: blocks 1, 2 and 3 of a dBASE III memo file.
TableBuilder WithMemos(const std::vector<std::string>& pointers, const std::vector<char>& flags = {}) {
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 5).Field("NOTE", 'M', 10);
    // Each pointer is right-aligned into the 10-byte memo field. A missing flag defaults to a
    // blank, meaning not deleted, so {'*', ' ', '*'} flags records 1 and 3 of three.
    for (size_t i = 0; i < pointers.size(); ++i)
        t.Record({"Row" + std::to_string(i + 1), RightAligned(pointers[i], 10)},
                 i < flags.size() ? flags[i] : ' ');
    return t;
}

// Only blocks 1 to 3 exist, so a pointer such as 40, 77 or 99 leads past the end of the memo file.
Bytes ThreeMemos() {
    MemoBuilder m;
    m.AddPlain("first");
    m.AddPlain("second");
    m.AddPlain("third");
    return m.Build();
}

// One parameterised case: how to lay out the files, and the counts and sentences that reading them
// must produce.
struct AuditCase {
    const char* name;
    // Writes the table (t.dbf) and whatever lies beside it into the folder.
    std::function<void(TempDir&)> write;
    dbf::MemoFileState memoFile;
    int64_t deleted;
    int64_t pastEnd;
    int64_t malformed;
    std::vector<int64_t> firstBadMemoRecords;    // of past-end or malformed, whichever is set
    std::vector<std::string> expectedSentences;  // parts of sentences in the report
    // Whether the report must carry at least one warning.
    bool warns;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const AuditCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadAuditTest : public ::testing::TestWithParam<AuditCase> {};

TEST_P(ReadAuditTest, ReportsWhatReadingFound) {
    const AuditCase& c = GetParam();
    TempDir dir;
    c.write(dir);
    const dbf::Dbf_RepairReport report = ReadAndReport((dir.Path() / "t.dbf").string());
    ASSERT_TRUE(report.reading);
    const dbf::Dbf_ReadFindings& found = *report.reading;
    EXPECT_EQ(found.memoFile, c.memoFile);
    EXPECT_EQ(found.deletedRecords, c.deleted);
    EXPECT_EQ(found.memoPastEnd.count, c.pastEnd);
    EXPECT_EQ(found.memoMalformed.count, c.malformed);
    // The expected first records are compared only with whichever count is non-zero; no case sets
    // both counts.
    if (c.pastEnd > 0)
        EXPECT_EQ(found.memoPastEnd.first, c.firstBadMemoRecords);
    if (c.malformed > 0)
        EXPECT_EQ(found.memoMalformed.first, c.firstBadMemoRecords);

    // Sentences are looked for in Repairs, Losses and Notes; Warnings is checked only for being
    // empty or not.
    std::vector<std::string> all = report.Repairs();
    for (const auto& part : {report.Losses(), report.Notes()})
        all.insert(all.end(), part.begin(), part.end());
    for (const std::string& sentence : c.expectedSentences)
        EXPECT_TRUE(Contains(all, sentence)) << "missing: " << sentence;
    EXPECT_EQ(!report.Warnings().empty(), c.warns);
}

INSTANTIATE_TEST_SUITE_P(
    Findings, ReadAuditTest,
    ::testing::Values(
        AuditCase{"SoundWithMemos",
                  [](TempDir& d) {
                      d.Write("t.dbf", WithMemos({"1", "2", "3"}).Build());
                      d.Write("t.dbt", ThreeMemos());
                  },
                  dbf::MemoFileState::Found,
                  0,
                  0,
                  0,
                  {},
                  {},
                  false},
        AuditCase{"MemoFileMissing",
                  [](TempDir& d) {
                      // With no memo file beside the table, the state is Missing and the case
                      // expects a warning.
                      d.Write("t.dbf", WithMemos({"1", "2", "3"}).Build());
                  },
                  dbf::MemoFileState::Missing,
                  0,
                  0,
                  0,
                  {},
                  {"The memo file (.DBT) was not found beside the table; the memo fields are empty."},
                  true},
        AuditCase{"MemoFileUnderAnotherCase",
                  [](TempDir& d) {
                      d.Write("t.dbf", WithMemos({"1", "2", "3"}).Build());
                      // The memo file's name differs from the table's only in letter case, which
                      // counts as found under another case and gives no warning.
                      d.Write("T.DBT", ThreeMemos());
                  },
                  dbf::MemoFileState::FoundOtherCase,
                  0,
                  0,
                  0,
                  {},
                  {"The memo file was found as T.DBT"},
                  false},
        AuditCase{
            "MemoPointersPastTheEnd",
            [](TempDir& d) {
                // Four records over three blocks: pointers 40 and 99 (records 2 and 4, counted
                // from 1) lead past the end, giving a count of 2 and first records {2, 4}.
                d.Write("t.dbf", WithMemos({"1", "40", "2", "99"}).Build());
                d.Write("t.dbt", ThreeMemos());
            },
            dbf::MemoFileState::Found,
            0,
            2,
            0,
            {2, 4},
            {"2 memo pointers lead past the end of the memo file (records 2, 4); those memos are empty."},
            true},
        AuditCase{"MemoPointerMalformed",
                  [](TempDir& d) {
                      // "2x" is no number at all, so record 2 counts as malformed rather than past
                      // the end.
                      d.Write("t.dbf", WithMemos({"1", "2x", "3"}).Build());
                      d.Write("t.dbt", ThreeMemos());
                  },
                  dbf::MemoFileState::Found,
                  0,
                  0,
                  1,
                  {2},
                  {"1 memo pointer leads to no sound memo"},
                  true},
        AuditCase{"DeletedRecords",
                  [](TempDir& d) {
                      d.Write("t.dbf", WithMemos({"1", "2", "3"}, {'*', ' ', '*'}).Build());
                      d.Write("t.dbt", ThreeMemos());
                  },
                  dbf::MemoFileState::Found,
                  2,
                  0,
                  0,
                  {},
                  {"2 records are flagged deleted"},
                  false},
        AuditCase{"ValuesThatAreNotTheirType",
                  [](TempDir& d) {
                      TableBuilder t;
                      // The table has no memo field, so no memo file is needed. Record 3's blank
                      // values and its '?' are expected not to be counted as bad, while records 2
                      // and 4 hold values that the sentences expect to be named.
                      t.Field("QTY", 'N', 5).Field("WHEN", 'D', 8).Field("OK", 'L', 1);
                      t.Record({"   12", "20240229", "T"})
                          .Record({"  1x3", "20241340", "T"})
                          .Record({"    ", "        ", "?"})
                          .Record({"-4.50", "2024ab01", "Q"});
                      d.Write("t.dbf", t.Build());
                  },
                  dbf::MemoFileState::NotNeeded,
                  0,
                  0,
                  0,
                  {},
                  {"Field 1 (QTY): 1 value does not read as numbers (record 2); they are shown as stored.",
                   "Field 2 (WHEN): 2 values do not read as dates (records 2, 4)",
                   "Field 3 (OK): 1 value does not read as logical values (record 4)"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadAudit, ListsTheFirstFewRecordsAndCountsTheRest) {
    TempDir dir;
    // Twelve records all point at block 77, past the three blocks. The sentence lists the first
    // five records and counts the other 12 - 5 = 7.
    std::vector<std::string> pointers(12, "77");
    dir.Write("t.dbf", WithMemos(pointers).Build());
    dir.Write("t.dbt", ThreeMemos());
    const dbf::Dbf_RepairReport report = ReadAndReport((dir.Path() / "t.dbf").string());
    EXPECT_TRUE(Contains(report.Losses(), "(records 1, 2, 3, 4, 5 and 7 more)"));
}

// The item table's layout borrowed for a table whose descriptors are gone.
Bytes Items(int records) {
    // Four fields: the width of the descriptor area that WithoutDescriptors wipes is taken from
    // HeaderSize(4).
    TableBuilder t;
    t.Field("CODE", 'C', 6).Field("QTY", 'N', 4).Field("SOLD", 'D', 8).Field("OK", 'L', 1);
    for (int i = 0; i < records; ++i)
        t.Record({"A" + std::to_string(1000 + i), RightAligned(std::to_string(i), 4), "20240115", "T"});
    return t.Build();
}

Bytes WithoutDescriptors(Bytes b) {
    // Zeroes everything from the end of the 32-byte file header to the end of the header of a
    // four-field table, and stores 0 as the 16-bit header size at offset 8. This leaves the
    // records with no layout of their own.
    std::fill(b.begin() + 32, b.begin() + TableBuilder::HeaderSize(4), 0);
    PutInt16(b, 8, 0);
    return b;
}

TEST(DonorFit, ADonorOfTheSameStructureFits) {
    TempDir dir;
    // The donor is built by Items, the same builder as the damaged table, so its four fields match
    // the records exactly.
    const std::string donor = dir.Write("donor.dbf", Items(1));
    const std::string table = dir.Write("t.dbf", WithoutDescriptors(Items(30)));
    const dbf::Dbf_RepairReport report = ReadAndReport(table, donor);
    ASSERT_TRUE(report.donor);
    EXPECT_TRUE(report.donor->Fits());
    EXPECT_TRUE(report.donor->WholeRecords());
    EXPECT_TRUE(report.Warnings().empty());
    // The first repair sentence names the donor by its file name only, not by its full path.
    EXPECT_EQ(report.Repairs().at(0),
              "The table's own layout could not be used; the layout of the donor table donor.dbf was used.");
}

TEST(DonorFit, ADonorOfAnotherStructureIsWarnedOf) {
    TempDir dir;
    TableBuilder other;
    // Two fields of other types and widths, so the donor's layout cannot match the item records.
    other.Field("AMOUNT", 'N', 7).Field("DUE", 'D', 8);
    other.Record({"    1", "20240101"});
    const std::string donor = dir.Write("donor.dbf", other.Build());
    const std::string table = dir.Write("t.dbf", WithoutDescriptors(Items(30)));
    const dbf::Dbf_RepairReport report = ReadAndReport(table, donor);
    ASSERT_TRUE(report.donor);
    EXPECT_FALSE(report.donor->Fits());
    EXPECT_TRUE(Contains(report.Warnings(), "The donor table's layout does not suit this table"));
    EXPECT_TRUE(Contains(report.Notes(), "try a donor of the same structure"));
}

TEST(DonorFit, ADonorThatIsNoTableIsTheReasonGiven) {
    TempDir dir;
    const std::string donor = dir.Write("donor.dbf", ToBytes("just some text, not a table"));
    const std::string table = dir.Write("t.dbf", WithoutDescriptors(Items(3)));
    // Text is no table, so Open is expected to return DonorRejected, and the report then carries
    // only that outcome's explanation.
    const dbf::Dbf_RepairReport report = ReadAndReport(table, donor, dbf::RecoveryOutcome::DonorRejected);
    EXPECT_EQ(report.Losses(), std::vector<std::string>{dbf::Explain(dbf::RecoveryOutcome::DonorRejected)});
    EXPECT_TRUE(report.Repairs().empty());
    EXPECT_TRUE(report.Notes().empty());
}

TEST(TypedCellShare, ALayoutOneByteOffReadsFewCellsAsTheirType) {
    TempDir dir;
    const dbf::Dbf_RepairReport sound = ReadAndReport(dir.Write("a.dbf", Items(20)));
    // Every cell of an undamaged table reads as its field's type, giving a share of exactly 1.0.
    EXPECT_DOUBLE_EQ(sound.typedCellShare, 1.0);
    Bytes shifted = Items(20);
    // The header size is moved one byte later, so each field is read one byte off and fewer cells
    // parse as their type.
    PutInt16(shifted, 8, int16_t(TableBuilder::HeaderSize(4) + 1));
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    // If recovery corrects the header size back, no shifted layout is left to measure, so the test
    // is skipped rather than failed.
    if (recovery.Open(dir.Write("b.dbf", shifted), "") != dbf::RecoveryOutcome::Ready ||
        connection.m_nHeaderSize != TableBuilder::HeaderSize(4) + 1)
        GTEST_SKIP() << "the rules put the header size right";
    EXPECT_LT(dbf::TypedCellShare(connection), dbf::kPlausibleTypedShare);
}

}  // namespace

namespace {

// A sector lost and zeroed inside the records: no flag, every byte zero.
TEST(ReadAudit, ZeroFilledRecordsAreALossNamedByTheirRuns) {
    TableBuilder t;
    t.Field("NAME", 'C', 6).Field("QTY", 'N', 4);
    for (int i = 1; i <= 20; ++i)
        t.Record({"Row" + std::to_string(i), std::to_string(i)});
    // One deletion-flag byte plus the fields' widths of 6 and 4 gives 11.
    const int recordLength = 11;
    // The 32-byte file header, 32 bytes per descriptor for the two fields, and one terminator
    // byte: 97. Record 5 therefore starts at 97 + 4 * 11 = 141.
    const size_t headerSize = 32 + 2 * 32 + 1;
    struct Case {
        std::vector<int> zeroed;  // 1-based
        std::string sentence;
    } cases[] = {
        {{5, 6, 7, 8}, "Records 5\u20138 were zero-filled"},
        {{3}, "Record 3 was zero-filled"},
        {{5, 6, 12, 20},
         "4 records in 3 runs were zero-filled (every byte, the deletion flag's too, is zero: "
         "records 5\u20136, 12, 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        Bytes bytes = t.Build();
        // The whole record is zeroed, its flag byte included, so the record is neither flagged
        // deleted nor blank.
        for (int r : c.zeroed)
            std::fill_n(bytes.begin() + ptrdiff_t(headerSize + size_t(r - 1) * recordLength), recordLength,
                        0);
        TempDir dir;
        const dbf::Dbf_RepairReport report = ReadAndReport(dir.Write("t.dbf", bytes));
        ASSERT_TRUE(report.reading);
        EXPECT_EQ(report.reading->zeroFilled.records, int64_t(c.zeroed.size()));
        EXPECT_TRUE(Contains(report.Losses(), c.sentence)) << ::testing::PrintToString(report.Losses());
        // Zero-filled records count as a loss, and any loss must leave the report with warnings.
        EXPECT_FALSE(report.Warnings().empty()) << "a loss ends the run with warnings";
    }
    TempDir dir;
    // The same table left untouched must report no zero-filled records.
    EXPECT_EQ(ReadAndReport(dir.Write("t.dbf", t.Build())).reading->zeroFilled.records, 0);
}

// Two threads' shares of the records: a run across the seam is one run.
TEST(ReadAudit, ZeroFilledRunsJoinAcrossTheSeamOfTwoShares) {
    dbf::Dbf_RecordRuns earlier, later;
    for (int64_t r : {1, 2, 3})
        earlier.Add(r);
    for (int64_t r : {4, 5, 6, 9})
        later.Add(r);
    // The last run of earlier (1 to 3) and the first run of later (4 to 6) are adjacent, so
    // joining merges them into 1 to 6. That leaves 7 records in 2 runs.
    earlier.Join(later);
    EXPECT_EQ(earlier.records, 7);
    EXPECT_EQ(earlier.runCount, 2);
    EXPECT_EQ(earlier.first, (std::vector<std::pair<int64_t, int64_t>>{{1, 6}, {9, 9}}));
    // A record right after the last run extends that run, rather than starting a new one.
    earlier.Add(10);
    EXPECT_EQ(earlier.first.back(), (std::pair<int64_t, int64_t>{9, 10}));
}

}  // namespace

// Records that name one memo: the report says so, and a reading repeats a
// shared memo only up to a bound, so that a few MB of table cannot expand
// into gigabytes.
#include <algorithm>
#include <string>
#include <vector>

#include "Dbf_MemoSharing.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_RepairReport.h"
#include "EngineTestSupport.h"

namespace {

using namespace testing_support;

bool Contains(const std::vector<std::string>& sentences, const std::string& part) {
    return std::any_of(sentences.begin(), sentences.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// records records whose memo field names one memo of memoBytes letters,
// followed by two records with memos of their own.
std::string SharedMemoTable(const TempDir& dir, int records, size_t memoBytes) {
    MemoBuilder memo;
    // AddPlain returns the block number, which each record writes right-aligned into its 10-byte
    // NOTE field. The two extra records get blocks of their own.
    const int shared = memo.AddPlain(std::string(memoBytes, 'm'));
    TableBuilder t;
    t.Field("ID", 'N', 4).Field("NOTE", 'M', 10);
    for (int r = 0; r < records; ++r)
        t.Record({RightAligned(std::to_string(r), 4), RightAligned(std::to_string(shared), 10)});
    for (const char* own : {"first own memo", "second own memo"})
        t.Record({"own", RightAligned(std::to_string(memo.AddPlain(own)), 10)});
    dir.Write("shared.dbt", memo.Build());
    return dir.Write("shared.dbf", t.Build());
}

struct Reading {
    std::vector<std::string> memos;
    dbf::Dbf_RepairReport report;
};

// Each record is read before audit.Take(r) sees it. The audit's findings are then set into
// report.reading, where the tests look for the sharing and the refusals.
Reading ReadAll(dbf::Dbf_Connection& engine, const std::string& table) {
    Reading reading;
    // This is EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(engine.AnalyzeTable(table));
    const int64_t records = engine.ComputeRecordCount();
    dbf::Dbf_ReadAudit audit(engine);
    dbf::Dbf_RecordText text;
    for (int64_t r = 0; r < records; ++r) {
        engine.ReadRecordText(r, text);
        audit.Take(r);
        reading.memos.emplace_back(text.Cell(1));
    }
    reading.report = dbf::ReportLayout(engine);
    reading.report.reading = audit.Findings();
    return reading;
}

using SharedMemoTest = EngineTest;

TEST_F(SharedMemoTest, ReportCountsTheRecordsThatNameOneMemo) {
    const std::string table = SharedMemoTable(dir, 100, 1000);
    dbf::Dbf_Connection engine(running, codePage);
    const Reading reading = ReadAll(engine, table);

    // The count is the 100 sharing records plus the 2 with their own memos.
    ASSERT_EQ(reading.memos.size(), 102u);
    EXPECT_TRUE(std::all_of(reading.memos.begin(), reading.memos.begin() + 100, [](const std::string& m) {
        return m == std::string(1000, 'm');
    })) << "a shared memo well within the bound is every record's";
    EXPECT_EQ(reading.memos[101], "second own memo");
    const dbf::Dbf_SharedMemos& shared = reading.report.reading->sharedMemos;
    // Every one of the 100 records names the one shared block.
    EXPECT_EQ(shared.pointers, 100);
    EXPECT_EQ(shared.blocks, 1);
    EXPECT_TRUE(
        Contains(reading.report.Notes(),
                 "100 records name a memo block that another record names too (1 block, records 1, 2, "
                 "3, 4, 5, \u2026)"));
    // At 1000 bytes, 99 repeats stay far under the bound, so no memo is refused.
    EXPECT_FALSE(Contains(reading.report.Warnings(), "left empty")) << "nothing was lost";
}

TEST_F(SharedMemoTest, RepeatsPastTheBoundAreLeftEmptyAndReported) {
    // 100 records name one memo of 3,000,000 bytes: 297 MB of repeats. The
    // first reading and 89 repeats (267 MB) stay within 256 MiB.
    const std::string table = SharedMemoTable(dir, 100, 3000000);
    dbf::Dbf_Connection engine(running, codePage);
    const Reading reading = ReadAll(engine, table);

    ASSERT_EQ(reading.memos.size(), 102u);
    const auto full = std::count_if(reading.memos.begin(), reading.memos.begin() + 100,
                                    [](const std::string& m) { return m.size() == 3000000; });
    // 256 MiB is 268,435,456 bytes. Eighty-nine repeats make 267,000,000 and fit, but a 90th would
    // make 270,000,000, so only 90 records get the full text.
    EXPECT_EQ(full, 90);
    EXPECT_TRUE(std::all_of(reading.memos.begin() + 90, reading.memos.begin() + 100,
                            [](const std::string& m) { return m.empty(); }));
    // Records 100 and 101 name blocks read for the first time, so they are read even after the
    // bound is spent.
    EXPECT_EQ(reading.memos[100], "first own memo") << "a memo read once is never refused";
    EXPECT_EQ(reading.report.reading->repeatedMemosLeftEmpty, 10);
    EXPECT_TRUE(Contains(reading.report.Warnings(),
                         "10 memos were left empty in records that name a memo another "
                         "record names too"));
    EXPECT_TRUE(Contains(reading.report.Warnings(), "past 256 MiB of repeated memo text"));

    // A second analysis of the table reads every memo afresh.
    const Reading again = ReadAll(engine, table);
    EXPECT_EQ(again.report.reading->repeatedMemosLeftEmpty, 10);
}

TEST(MemoSharing, TalliesJoinedAsIfOneHadSeenEveryPointer) {
    // (block, record) in record order; split anywhere, the joined halves
    // must tell what one tally of all tells.
    const std::vector<std::pair<int64_t, int64_t>> pointers = {{7, 1},  {9, 2},  {7, 3},  {11, 4}, {3, 5},
                                                               {9, 6},  {12, 7}, {11, 8}, {7, 9},  {7, 10},
                                                               {7, 11}, {7, 12}, {7, 13}};
    dbf::Dbf_MemoSharing whole;
    for (const auto& [block, record] : pointers)
        whole.Add(block, record);
    const dbf::Dbf_SharedMemos expected = whole.Summary();
    EXPECT_EQ(expected.pointers, 11);  // block 7 seven times, 9 and 11 twice each
    EXPECT_EQ(expected.blocks, 3);
    // The list keeps, in record order, the first five records whose block is named more than once.
    // Record 5 is left out because block 3 is named only once.
    EXPECT_EQ(expected.records, (std::vector<int64_t>{1, 2, 3, 4, 6}));

    // The split runs from 0 to the full size, so an empty first half and an empty second half are
    // both tried.
    for (size_t split = 0; split <= pointers.size(); ++split) {
        dbf::Dbf_MemoSharing first, second;
        for (size_t i = 0; i < pointers.size(); ++i)
            (i < split ? first : second).Add(pointers[i].first, pointers[i].second);
        first.Join(second);
        const dbf::Dbf_SharedMemos joined = first.Summary();
        EXPECT_EQ(joined.pointers, expected.pointers) << "split at " << split;
        EXPECT_EQ(joined.blocks, expected.blocks) << "split at " << split;
        EXPECT_EQ(joined.records, expected.records) << "split at " << split;
    }
}

TEST(MemoExpansion, OnlyRepeatsCountAgainstTheBound) {
    // The bound of 100 applies only to bytes of repeated memo text.
    dbf::Dbf_MemoExpansion expansion(100);
    using Admission = dbf::Dbf_MemoExpansion::Admission;
    ASSERT_EQ(expansion.Admit(5), Admission::First);
    expansion.Read(5, 60);
    ASSERT_EQ(expansion.Admit(6), Admission::First);
    expansion.Read(6, 500);
    // The repeat of block 5 adds its 60 bytes, which stays within 100.
    EXPECT_EQ(expansion.Admit(5), Admission::Repeat);
    EXPECT_EQ(expansion.Admit(6), Admission::Refused) << "60 + 500 repeated bytes pass the bound";
    EXPECT_EQ(expansion.Admit(5), Admission::Refused) << "60 + 60 pass it too";
    EXPECT_EQ(expansion.Admit(9), Admission::First) << "a memo not read yet is always read";
    // Refused repeats add nothing, so the repeated bytes stay at the 60 of the one admitted
    // repeat.
    EXPECT_EQ(expansion.RepeatedBytes(), 60);
    EXPECT_EQ(expansion.Refused(), 2);
    // Clear forgets which blocks were read and resets the refused count to zero.
    expansion.Clear();
    EXPECT_EQ(expansion.Admit(5), Admission::First);
    EXPECT_EQ(expansion.Refused(), 0);
}

}  // namespace

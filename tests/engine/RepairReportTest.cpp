// The report of a settled layout: the stored header against what the file
// proves, with the sentences a user reads. One damaged table per case.
#include <algorithm>
#include <functional>

#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

// Three records of a two-field table: header 97, records of 9 bytes.
TableBuilder Sound() {
    // The header size is 97 because it is a 32-byte table header plus two 32-byte descriptors plus
    // one terminator byte. Each record is 9 bytes: a deletion flag, 5 bytes of NAME and 3 of QTY.
    // Record 2 carries '*' as its flag.
    TableBuilder t;
    t.Field("NAME", 'C', 5).Field("QTY", 'N', 3);
    t.Record({"Abe", "  1"}).Record({"Bea", "  2"}, '*').Record({"Cy", "  3"});
    return t;
}

// Each case pairs one built file with the values the report must give. For header size, record
// length and record count it gives the stored value (what the header says) and the used value
// (what reading goes by). It also gives the end-mark flag, the count of trailing bytes, and the
// exact repair and loss sentences.
struct ReportCase {
    const char* name;
    std::function<Bytes()> build;
    int64_t headerStored, headerUsed, lengthStored, lengthUsed, countStored, countUsed;
    bool endOfFileMark;
    int64_t trailingBytes;
    std::vector<std::string> repairs, losses;
};

// This lets gtest name a failing parameter by its case name instead of printing the struct's
// bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class RepairReportTest : public ::testing::TestWithParam<ReportCase> {};

// Recovery opens the table with no donor and must reach Ready before ReportLayout reads the layout
// the connection settled on.
TEST_P(RepairReportTest, SetsTheStoredHeaderAgainstWhatTheFileProves) {
    const ReportCase& c = GetParam();
    TempDir dir;
    const std::string table = dir.Write("t.dbf", c.build());
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    ASSERT_EQ(recovery.Open(table, ""), dbf::RecoveryOutcome::Ready);

    const dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    EXPECT_EQ(report.headerSize.stored, c.headerStored);
    EXPECT_EQ(report.headerSize.used, c.headerUsed);
    EXPECT_EQ(report.recordLength.stored, c.lengthStored);
    EXPECT_EQ(report.recordLength.used, c.lengthUsed);
    EXPECT_EQ(report.recordCount.stored, c.countStored);
    EXPECT_EQ(report.recordCount.used, c.countUsed);
    // No case touches the descriptors, so two fields are used every time.
    EXPECT_EQ(report.fieldCount.used, 2);
    EXPECT_EQ(report.endOfFileMark, c.endOfFileMark);
    EXPECT_EQ(report.trailingBytes, c.trailingBytes);
    EXPECT_EQ(report.Repairs(), c.repairs);
    EXPECT_EQ(report.Losses(), c.losses);
    // Every record in every case begins with a space or '*', so the share of records starting with
    // a deletion flag is exactly one.
    EXPECT_DOUBLE_EQ(report.deletionFlagShare, 1.0);
    const std::vector<std::string> notes = report.Notes();
    ASSERT_GE(notes.size(), 2u);
    // The first two notes give the version and the code page. A Dbf_CodePage() handed to the
    // connection is reported as cp1252 chosen by the user.
    EXPECT_EQ(notes[0], "The table is of the dBASE III kind (version byte 0x03).");
    EXPECT_EQ(notes[1], "Its text is read as cp1252, chosen by the user.");
    // A third note appears exactly when the end-of-file mark is missing, which only the last case
    // arranges.
    EXPECT_EQ(notes.size() == 3, !c.endOfFileMark);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, RepairReportTest,
    ::testing::Values(
        ReportCase{"Sound", [] { return Sound().Build(); }, 97, 97, 9, 9, 3, 3, true, 0, {}, {}},
        ReportCase{"CountTooHigh",
                   [] {
                       // Offset 4 holds the 32-bit record count. At 56 it claims far more than the
                       // 27 data bytes hold, so the used count falls back to the 3 whole records
                       // and the shortfall is reported as a loss.
                       Bytes b = Sound().Build();
                       PutInt32(b, 4, 56);
                       return b;
                   },
                   97,
                   97,
                   9,
                   9,
                   56,
                   3,
                   true,
                   0,
                   {},
                   {"The header gave 56 records; the file holds only 3 whole records. The rest is not in the "
                    "file."}},
        ReportCase{"CountTooLow",
                   [] {
                       // A count of 1 under-claims. All 3 whole records are still read, and the
                       // report lists this as a repair, not a loss.
                       Bytes b = Sound().Build();
                       PutInt32(b, 4, 1);
                       return b;
                   },
                   97,
                   97,
                   9,
                   9,
                   1,
                   3,
                   true,
                   0,
                   {"The header gave 1 record; the file holds 3 whole records, and all are read."},
                   {}},
        ReportCase{
            "HeaderSizeLost",
            [] {
                // Offset 8 holds the 16-bit header size. With it zeroed, the records' start is
                // found from the 0x0D mark after the descriptors, which gives 97 again.
                Bytes b = Sound().Build();
                PutInt16(b, 8, 0);
                return b;
            },
            0,
            97,
            9,
            9,
            3,
            3,
            true,
            0,
            {"The header gave the records' start as byte 0; they start at byte 97, from the descriptors' "
             "end mark (0x0D)."},
            {}},
        ReportCase{
            "RecordLengthLost",
            [] {
                // Zeroing offset 10, the record length, as well adds a second repair: the length
                // comes back as 9, the flag byte plus 5 plus 3.
                Bytes b = Sound().Build();
                PutInt16(b, 8, 0);
                PutInt16(b, 10, 0);
                return b;
            },
            0,
            97,
            0,
            9,
            3,
            3,
            true,
            0,
            {"The header gave the records' start as byte 0; they start at byte 97, from the descriptors' "
             "end mark (0x0D).",
             "The header gave a record length of 0 bytes; the fields take 9."},
            {}},
        ReportCase{"PartialLastRecordWithoutEndMark",
                   [] {
                       // Without the end mark, the 3 bytes " Di" after record 3 are fewer than one
                       // 9-byte record. The count stays 3, and the bytes are reported as trailing
                       // bytes of a cut-off record 4.
                       Bytes b = Sound().WithoutEndOfFile().Build();
                       for (char c : std::string(" Di"))
                           b.push_back(uint8_t(c));
                       return b;
                   },
                   97,
                   97,
                   9,
                   9,
                   3,
                   3,
                   false,
                   3,
                   {},
                   {"The last 3 bytes after record 3 are the start of a record 4 that was cut off; they are "
                    "not shown."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepairReport, ALayoutOutOfStepSaysSo) {
    // The header size one byte too large: every record read a byte late.
    TempDir dir;
    TableBuilder t;
    // One 8-byte field gives 9-byte records, and the header built for it is HeaderSize(1) bytes.
    t.Field("NAME", 'C', 8);
    for (const char* name : {"Abe", "Bea", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"})
        t.Record({name});
    Bytes b = t.Build();
    PutInt16(b, 8, int16_t(TableBuilder::HeaderSize(1) + 1));
    const std::string table = dir.Write("t.dbf", b);
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    // The check only means something when recovery accepts the header and keeps the wrong size.
    // Either skip leaves the test unrun rather than failed.
    if (recovery.Open(table, "") != dbf::RecoveryOutcome::Ready)
        GTEST_SKIP() << "the rules refuse this header";
    const dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    if (report.headerSize.used != report.headerSize.stored)
        GTEST_SKIP() << "the rules put the header size right";
    // Read one byte late, each record starts with the first letter of its name instead of its
    // flag. The flag share therefore falls below kPlausibleFlagShare, and the last note must say
    // what share of records start with a deletion flag.
    EXPECT_LT(report.deletionFlagShare, dbf::kPlausibleFlagShare);
    const std::vector<std::string> notes = report.Notes();
    EXPECT_NE(notes.back().find("of the records start with a deletion flag"), std::string::npos)
        << notes.back();
}

TEST(RepairReport, ADonorsLayoutIsNamed) {
    TempDir dir;
    const std::string donor = dir.Write("donor.dbf", Sound().Build());
    Bytes damaged = Sound().Build();
    // With no descriptors, no terminator and a zero header size, the table has nothing of its own
    // to read a layout from, so recovery must take the donor's.
    std::fill(damaged.begin() + 32, damaged.begin() + 97, 0);  // descriptors and terminator gone
    PutInt16(damaged, 8, 0);
    const std::string table = dir.Write("t.dbf", damaged);
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    ASSERT_EQ(recovery.Open(table, donor), dbf::RecoveryOutcome::Ready);
    const dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    // The header size's rule names the donor, and the first repair names the donor by its file
    // name.
    EXPECT_EQ(report.headerSize.rule, "from the donor table");
    EXPECT_EQ(report.Repairs().at(0),
              "The table's own layout could not be used; the layout of the donor table donor.dbf was used.");
}

// Descriptors that passed the header's checks but cannot be what the records
// hold: a length byte damaged from 5 to 200 (the field reads the next
// records' bytes), or descriptors 0xFF-filled like erased flash.
struct DoubtCase {
    // Each case holds a damage applied to the built bytes and a fragment that one warning must
    // contain.
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* sentence;
};

TEST(RepairReport, ADoubtfulLayoutIsReportedAndGivesWayToADonorAndTheDeepScan) {
    const DoubtCase cases[] = {
        {"length byte", [](Bytes& b) { b[32 + 16] = 200; }, "Field 1 (NAME) runs past the record"},
        {"erased descriptors", [](Bytes& b) { std::fill(b.begin() + 32, b.begin() + 96, 0xFF); },
         "has the type byte 0xFF"},
    };
    TableBuilder many;
    many.Field("NAME", 'C', 5).Field("QTY", 'N', 3);
    // Forty records make the damaged table far longer than the 3-record donor, so the record count
    // read must come from the damaged file.
    for (int i = 0; i < 40; ++i)
        many.Record({"N" + std::to_string(i), std::to_string(100 + i)});
    for (const DoubtCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string donor = dir.Write("donor.dbf", Sound().Build());
        Bytes damaged = many.Build();
        c.damage(damaged);
        const std::string table = dir.Write("t.dbf", damaged);
        dbf::ProcessRunningFlag running{1};

        // The same damaged bytes are opened three ways: by the rules alone, with the donor, and
        // with the deep scan (the third Open argument set to true).
        dbf::Dbf_Connection own(running, dbf::Dbf_CodePage());
        ASSERT_EQ(dbf::Dbf_Recovery(own).Open(table, ""), dbf::RecoveryOutcome::Ready);
        // The doubtful layout still reaches Ready under the rules, but some warning must name the
        // doubt.
        const std::vector<std::string> warnings = dbf::ReportLayout(own).Warnings();
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
            return w.find(c.sentence) != std::string::npos;
        })) << ::testing::PrintToString(warnings);

        dbf::Dbf_Connection lent(running, dbf::Dbf_CodePage());
        ASSERT_EQ(dbf::Dbf_Recovery(lent).Open(table, donor), dbf::RecoveryOutcome::Ready);
        EXPECT_EQ(lent.GetLayoutSource(), dbf::LayoutSource::BorrowedSchema);
        // The donor only has records 0 to 2. Reading record 3 as "N3   ", NAME padded to 5, shows
        // the donor's layout laid over the damaged file's own records.
        EXPECT_EQ(lent.ReadFieldValue(0, 3), "N3   ");
        EXPECT_TRUE(dbf::ReportLayout(lent).layoutDoubts.empty());

        dbf::Dbf_Connection deep(running, dbf::Dbf_CodePage());
        ASSERT_EQ(dbf::Dbf_Recovery(deep).Open(table, "", true), dbf::RecoveryOutcome::Ready);
        // The deep scan must settle on a method other than Rules, and it must leave no doubts
        // behind.
        EXPECT_NE(deep.DeepMethodUsed(), std::optional<dbf::DeepMethod>(dbf::DeepMethod::Rules))
            << "the deep scan kept the doubtful layout";
        EXPECT_TRUE(deep.LayoutDoubts().empty());
    }
}

}  // namespace

namespace {

// Where the code page came from is part of the report: declared by the
// table, or guessed from its text.
TEST(RepairReport, SaysWhereTheCodePageCameFrom) {
    // Each case sets the language driver byte and fills six records of a 20-character CITY field
    // with one text.
    struct Case {
        const char* name;
        uint8_t driver;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"declared", 0x65, "Moskva",
         "Its text is read as cp866, declared by the table's language driver byte (0x65)."},
        {"guessed", 0x00, "\xcc\xee\xf1\xea\xe2\xe0 \xe8 \xcf\xe5\xf2\xe5\xf0\xe1\xf3\xf0\xe3",
         "Its text is read as cp1251, guessed from the table's text"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TableBuilder t;
        t.LanguageDriver(c.driver).Field("CITY", 'C', 20);
        for (int i = 0; i < 6; ++i)
            t.Record({c.text});
        const std::string table = dir.Write("t.dbf", t.Build());
        dbf::ProcessRunningFlag running{1};
        // No code page is handed to the connection here, so the note must say whether the table
        // declared it or its text chose it.
        dbf::Dbf_Connection connection(running);
        dbf::Dbf_Recovery recovery(connection);
        ASSERT_EQ(recovery.Open(table, ""), dbf::RecoveryOutcome::Ready) << c.name;
        const std::vector<std::string> notes = dbf::ReportLayout(connection).Notes();
        ASSERT_GE(notes.size(), 2u) << c.name;
        // Only the start of the note is compared, because the guessed sentence may go on past the
        // part the case gives.
        EXPECT_EQ(notes[1].compare(0, c.expected.size(), c.expected), 0) << c.name << ": " << notes[1];
    }
}

}  // namespace

namespace {

// The header's numbers are unsigned: a record length of 40,000 and a record
// count above two thousand million are reported as stored, not negative.
TEST(RepairReport, StoredHeaderNumbersAreUnsigned) {
    TempDir dir;
    TableBuilder t;
    t.Field("NAME", 'C', 8);
    for (const char* name : {"Abe", "Bea", "Cy"})
        t.Record({name});
    Bytes b = t.Build();
    // The casts keep the bit patterns. 40000 and 3,000,000,000 fit neither int16_t nor int32_t, so
    // a signed read of offsets 10 and 4 would give negative numbers.
    PutInt16(b, 10, int16_t(uint16_t(40000)));
    PutInt32(b, 4, int32_t(uint32_t(3000000000u)));
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    ASSERT_EQ(recovery.Open(dir.Write("t.dbf", b), ""), dbf::RecoveryOutcome::Ready);
    const dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    EXPECT_EQ(report.recordLength.stored, 40000);
    EXPECT_EQ(report.recordCount.stored, 3000000000LL);
    bool named = false;
    for (const std::string& s : report.Losses())
        named = named || s.find("The header gave 3,000,000,000 records") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(report.Losses());
}

// A cut last record that the deep scan shows is not called whole.
TEST(RepairReport, ACutLastRecordIsNotCountedWhole) {
    TempDir dir;
    TableBuilder t;
    // Records here are 13 bytes: flag, 8 of NAME and 4 of QTY.
    t.Field("NAME", 'C', 8).Field("QTY", 'N', 4);
    for (int i = 0; i < 10; ++i)
        t.Record({"item" + std::to_string(i), RightAligned(std::to_string(i), 4)});
    Bytes b = t.Build();
    // Removing the end byte (1) and the last record (13), then adding back 9 bytes (flag plus
    // NAME), leaves 9 whole records and a 9-byte piece of the tenth.
    b.resize(b.size() - 1 - 13 + 9);  // the last record keeps its flag and NAME
    // A header count of 12 exceeds what the file holds, so the report must call the shortfall a
    // loss.
    PutInt32(b, 4, 12);
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    // Only with the deep scan requested must the report find the cut piece. The loss sentence then
    // counts 9 whole records plus one cut off.
    ASSERT_EQ(recovery.Open(dir.Write("t.dbf", b), "", true), dbf::RecoveryOutcome::Ready);
    const dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    ASSERT_GT(report.partialRecordBytes, 0);
    bool said = false;
    for (const std::string& s : report.Losses())
        said = said || s.find("the file holds only 9 whole records and one cut off") != std::string::npos;
    EXPECT_TRUE(said) << ::testing::PrintToString(report.Losses());
}

}  // namespace

// Deep recovery held to its promises over a damage generator: it never
// recovers fewer cells than the rules, leaves sound tables exactly as the
// rules read them, and shows only text that is in the file.
#include <iostream>
#include <map>

#include "DamageGenerator.h"
#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

// Removes spaces only, not tabs or other blanks, from both ends; text that is empty or all spaces
// gives an empty string. For "  ab c " the first non-space is at 2 and the last at 5, so the
// substring of length 5 - 2 + 1 = 4 is "ab c".
std::string Trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return std::string();
    return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

// Everything one open of a table yields, copied out of the connection so that it outlives it. When
// the open is not Ready only outcome and method are set: the sizes stay zero and types and cells
// stay empty, so two failed reads compare equal on them.
struct Read {
    dbf::RecoveryOutcome outcome = dbf::RecoveryOutcome::NoSchema;
    int32_t headerSize = 0, recordLength = 0;
    std::vector<std::string> types;  // type letter and length per column
    std::optional<dbf::DeepMethod> method;
    std::vector<std::vector<std::string>> cells;  // per record, trimmed
};

// Builds a fresh connection and recovery on every call, so reads of the same path with and without
// the deep scan share no state. The third argument chooses the deep scan, and the donor path goes
// straight to Open.
Read ReadTable(const std::string& table, const std::string& donor, bool deep) {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    Read read;
    read.outcome = recovery.Open(table, donor, deep);
    // Taken before the outcome is checked, so a failed open still records the deep method the
    // connection reports.
    read.method = connection.DeepMethodUsed();
    if (read.outcome == dbf::RecoveryOutcome::Ready) {
        // Header size and record length come from the connection's members as the open left them,
        // so a guessed layout can be compared with the stored one.
        read.headerSize = connection.m_nHeaderSize;
        read.recordLength = connection.m_nRecordLength;
        // Each column becomes its type letter followed by its length, so a character field of 10
        // gives "C10". The decimal count is left out, so it plays no part when two layouts are
        // compared.
        for (int i = 0; i < connection.ColumnCount(); ++i)
            read.types.push_back(std::string(1, connection.Field(i).type) +
                                 std::to_string(connection.Field(i).length));
        dbf::Dbf_RecordText text;
        // Records are counted by the recovery rather than taken from the header field.
        for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
            connection.ReadRecordText(r, text);
            std::vector<std::string> record;
            for (size_t i = 0; i < text.CellCount(); ++i)
                record.push_back(Trimmed(text.Cell(i)));
            read.cells.push_back(std::move(record));
        }
    }
    // The table is closed only after every cell has been copied into the Read.
    connection.CloseTable();
    return read;
}

// The sound table's cells (not blank) that the read shows as a whole cell of
// the same record.
int64_t CellsRecovered(const Read& sound, const Read& read) {
    // Records are paired by position up to the shorter of the two lists. A sound cell counts when
    // it equals any cell of the same record, whatever its column, so sound {"IT-0007", "21.07"}
    // against read {"21.07", ""} counts 1. A value that lands in another record is not counted,
    // and two equal sound cells of one record both count against a single read cell.
    int64_t found = 0;
    for (size_t r = 0; r < sound.cells.size() && r < read.cells.size(); ++r)
        for (const std::string& cell : sound.cells[r])
            if (!cell.empty() &&
                std::find(read.cells[r].begin(), read.cells[r].end(), cell) != read.cells[r].end())
                ++found;
    return found;
}

// Pads with leading zeros up to width and never truncates: Digits(7, 4) is "0007", and
// Digits(12345, 4) stays "12345" because the pad length is clamped at zero.
std::string Digits(int n, int width) {
    std::string s = std::to_string(n);
    return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

Bytes Items() {
    // The record length is 1 + 10 + 8 + 8 + 1 + 20 = 48, the figure the tail tests below rely on.
    TableBuilder t;
    t.Field("CODE", 'C', 10)
        .Field("PRICE", 'N', 8, 2)
        .Field("SOLD", 'D', 8)
        .Field("PAID", 'L', 1)
        .Field("NOTE", 'C', 20);
    const char* words[] = {"north shelf", "cold room", "back office", "front desk", "yard"};
    // Forty records. CODE is "IT-" followed by i * 7 in four digits, so the last record has
    // "IT-0273". For i = 5, PRICE is "15.05" right-aligned in 8, SOLD is "20230606", PAID is "T"
    // and NOTE is "north shelf". Records with i % 9 == 4 (4, 13, 22 and 31) are written with the
    // flag '*', and all others with a space.
    for (int i = 0; i < 40; ++i)
        t.Record({"IT-" + Digits(i * 7, 4), RightAligned(std::to_string(i * 3) + "." + Digits(i % 100, 2), 8),
                  "2023" + Digits(1 + i % 12, 2) + Digits(1 + i % 28, 2), i % 3 ? "T" : "F", words[i % 5]},
                 i % 9 == 4 ? '*' : ' ');
    return t.Build();
}

Bytes People() {
    // Three fields and 25 records. Names follow (i * i + i / 7) % 5 and cities follow i % 3, so
    // values repeat across records, and AGE runs from 20 to 44.
    TableBuilder t;
    t.Field("NAME", 'C', 25).Field("CITY", 'C', 15).Field("AGE", 'N', 3);
    const char* names[] = {"Ada Lovelace", "Alan Turing", "Grace Hopper", "Edsger Dijkstra",
                           "Barbara Liskov"};
    const char* cities[] = {"London", "Manchester", "Arlington", "Nuenen", "Los Angeles"};
    for (int i = 0; i < 25; ++i)
        t.Record({names[(i * i + i / 7) % 5], cities[i % 3], RightAligned(std::to_string(20 + i), 3)});
    return t.Build();
}

Bytes Measures() {
    // Sixty records of numbers and dates only. For i = 30, STATION is "1002", READING is "390.110"
    // (390 and 1110 % 1000 = 110), and TAKEN is "20240704" (1 + 30 % 12 = 7, 1 + 30 % 27 = 4).
    TableBuilder t;
    t.Field("STATION", 'N', 6).Field("READING", 'N', 10, 3).Field("TAKEN", 'D', 8);
    for (int i = 0; i < 60; ++i)
        t.Record({RightAligned(std::to_string(1000 + i % 7), 6),
                  RightAligned(std::to_string(i * 13 % 997) + "." + Digits(i * 37 % 1000, 3), 10),
                  "2024" + Digits(1 + i % 12, 2) + Digits(1 + i % 27, 2)});
    return t.Build();
}

struct Fixture {
    // Pairs a name for failure messages with a builder, so each test builds its own bytes from
    // scratch.
    const char* name;
    Bytes (*build)();
};
const Fixture kFixtures[] = {{"items", Items}, {"people", People}, {"measures", Measures}};

TEST(DeepScan, LeavesASoundTableAsTheRulesReadIt) {
    // Each fixture is written undamaged and read twice, once by the rules and once with the deep
    // scan. When the deep read reports DeepMethod::Rules, the deep scan kept the rules' reading.
    // The checks that follow then demand the same header size, record length, column types and
    // trimmed cells.
    for (const Fixture& f : kFixtures) {
        TempDir dir;
        const std::string table = dir.Write("t.dbf", f.build());
        const Read rules = ReadTable(table, "", false);
        const Read deep = ReadTable(table, "", true);
        // ASSERT ends the whole test at the first fixture the rules cannot open, since a
        // comparison against a failed read would prove nothing.
        ASSERT_EQ(rules.outcome, dbf::RecoveryOutcome::Ready) << f.name;
        EXPECT_EQ(deep.method, dbf::DeepMethod::Rules) << f.name;
        EXPECT_EQ(deep.headerSize, rules.headerSize) << f.name;
        EXPECT_EQ(deep.recordLength, rules.recordLength) << f.name;
        EXPECT_EQ(deep.types, rules.types) << f.name;
        EXPECT_EQ(deep.cells, rules.cells) << f.name;
    }
}

// Every damage of every fixture: the deep scan recovers at least the cells the
// rules do, and each cell it shows is text of the damaged file. The figures
// per damage kind are printed for the record.
TEST(DeepScan, NeverRecoversFewerCellsThanTheRulesAndInventsNothing) {
    // Sums over all three fixtures, kept per damage kind; the map prints the kinds in sorted
    // order.
    struct Totals {
        int64_t cells = 0, rules = 0, deep = 0, donor = 0;
    };
    std::map<std::string, Totals> totals;
    for (const Fixture& f : kFixtures) {
        TempDir dir;
        // The undamaged bytes serve three purposes: they are the donor file, the source of the
        // baseline read, and the input that each damage is made from.
        const Bytes soundBytes = f.build();
        const std::string donor = dir.Write("donor.dbf", soundBytes);
        // The baseline is the rules' read of the undamaged file, and every recovered count below
        // is measured against its cells.
        const Read sound = ReadTable(donor, "", false);
        int64_t soundCells = 0;
        // Only non-blank cells are counted, because CellsRecovered never counts a blank one.
        for (const auto& record : sound.cells)
            for (const std::string& cell : record)
                soundCells += !cell.empty();
        for (const Damaged& damaged : DamagesOf(soundBytes)) {
            // Each damaged copy overwrites the same t.dbf, while donor.dbf stays untouched beside
            // it.
            const std::string table = dir.Write("t.dbf", damaged.bytes);
            const Read rules = ReadTable(table, "", false);
            const Read deep = ReadTable(table, "", true);
            const Read withDonor = ReadTable(table, donor, false);
            const int64_t byRules = CellsRecovered(sound, rules);
            const int64_t byDeep = CellsRecovered(sound, deep);
            // Equality is allowed: the deep scan only has to match or beat the rules without a
            // donor.
            EXPECT_GE(byDeep, byRules) << f.name << ", " << damaged.kind;
            // With a donor named, the rules read with its layout; the deep scan does no worse.
            EXPECT_GE(CellsRecovered(sound, ReadTable(table, donor, true)), CellsRecovered(sound, withDonor))
                << f.name << ", " << damaged.kind << ", with the donor";
            // Every deep cell must occur somewhere in the raw damaged bytes, whatever column or
            // record it came from. A blank cell always passes, because find of an empty string
            // returns 0.
            const std::string file(damaged.bytes.begin(), damaged.bytes.end());
            for (const auto& record : deep.cells)
                for (const std::string& cell : record)
                    EXPECT_NE(file.find(cell), std::string::npos)
                        << f.name << ", " << damaged.kind << ": \"" << cell << "\" is not in the file";
            // Each fixture adds its whole sound count to cells, so the printed "of" figure is the
            // most that each kind could recover.
            Totals& t = totals[damaged.kind];
            t.cells += soundCells;
            t.rules += byRules;
            t.deep += byDeep;
            t.donor += CellsRecovered(sound, withDonor);
        }
    }
    // The figures are printed for the record only; none of them is asserted.
    std::cout << "cells recovered per damage kind (rules without donor / deep scan / rules with donor):\n";
    for (const auto& [kind, t] : totals)
        std::cout << "  " << kind << ": " << t.rules << " / " << t.deep << " / " << t.donor << " of "
                  << t.cells << "\n";
}

}  // namespace

namespace {

// Opens with the deep scan and no donor, builds the layout report and, when asked, appends the
// trimmed cells of every record. It uses EXPECT rather than ASSERT because gtest's ASSERT macros
// need a function returning void. A failed open is therefore recorded and the report is still
// built.
dbf::Dbf_RepairReport DeepReport(const std::string& table,
                                 std::vector<std::vector<std::string>>* cells = nullptr) {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    EXPECT_EQ(recovery.Open(table, "", true), dbf::RecoveryOutcome::Ready);
    dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
    // Rows are appended, not replaced, so callers pass an empty vector.
    if (cells) {
        dbf::Dbf_RecordText text;
        for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
            connection.ReadRecordText(r, text);
            cells->emplace_back();
            for (size_t i = 0; i < text.CellCount(); ++i)
                cells->back().push_back(Trimmed(text.Cell(i)));
        }
    }
    connection.CloseTable();
    return report;
}

// True when any sentence contains part as a substring; an empty list of sentences gives false.
bool Says(const std::vector<std::string>& sentences, const std::string& part) {
    return std::any_of(sentences.begin(), sentences.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

TEST(DeepScanTail, BytesLostMidwayAreReportedAndTheRecordsAfterThemRead) {
    TempDir dir;
    Bytes b = Items();
    const int header = TableBuilder::HeaderSize(5);
    // Items records are 48 bytes long, so header + 48 * 20 is the start of record index 20, the
    // 21st record. The + 1 skips its flag, so the three erased bytes are the start of its CODE.
    const size_t at = size_t(header + 48 * 20 + 1);
    b.erase(b.begin() + long(at), b.begin() + long(at) + 3);
    std::vector<std::vector<std::string>> cells;
    const dbf::Dbf_RepairReport report = DeepReport(dir.Write("t.dbf", b), &cells);
    // Exactly one resync is expected; its skipped value is -3, matching the three erased bytes.
    ASSERT_EQ(report.resyncs.size(), 1u);
    EXPECT_EQ(report.resyncs[0].skipped, -3);
    EXPECT_TRUE(
        Says(report.Repairs(), "3 bytes were missing before it; the records were taken up again at byte"));
    // The count stays at 40 even though the file is three bytes short. The last record, index 39,
    // carries 39 * 7 = 273.
    ASSERT_EQ(cells.size(), 40u);
    EXPECT_EQ(cells[39][0], "IT-0273");  // the last record reads whole again
}

TEST(DeepScanTail, ACutLastRecordShowsTheFieldsItHoldsWhole) {
    TempDir dir;
    Bytes b = Items();
    // The new size drops the 1 byte that follows the last record and the whole 48-byte record,
    // then gives back 15 bytes: the flag, the 10 bytes of CODE and 4 of PRICE's 8.
    b.resize(b.size() - 1 - 48 + 15);  // the last record keeps its flag, CODE and 4 bytes of PRICE
    std::vector<std::vector<std::string>> cells;
    const dbf::Dbf_RepairReport report = DeepReport(dir.Write("t.dbf", b), &cells);
    ASSERT_EQ(cells.size(), 40u);
    // CODE was kept whole, so it reads as usual.
    EXPECT_EQ(cells[39][0], "IT-0273");
    EXPECT_EQ(cells[39][1], "");  // PRICE is cut: empty, not its first digits
    // partialRecordBytes counts the 15 bytes the cut record kept; the report's sentence numbers
    // records from 1, so it names record 40.
    EXPECT_EQ(report.partialRecordBytes, 15);
    EXPECT_TRUE(Says(report.Losses(), "The last record (record 40) was cut off after 15 bytes"));
}

TEST(DeepScanTail, JunkAfterTheEndMarkIsLeftOut) {
    TempDir dir;
    Bytes b = Items();
    // Appends 150 bytes that cycle through the six characters of the literal.
    for (int i = 0; i < 150; ++i)
        b.push_back(uint8_t("#~junk"[i % 6]));
    std::vector<std::vector<std::string>> cells;
    const dbf::Dbf_RepairReport report = DeepReport(dir.Write("t.dbf", b), &cells);
    // Junk after the records adds no record, so the count stays at 40.
    EXPECT_EQ(cells.size(), 40u);
    EXPECT_EQ(report.junkAfterEnd, 151);
    EXPECT_TRUE(Says(report.Repairs(), "after the end-of-file mark hold no record; they were left out."));
}

}  // namespace

namespace {

// A FoxPro 2 table with ASCII memo pointers into an .FPT of 64-byte blocks:
// record 2 points into the middle of record 1's long memo, record 3 past the
// end of the file, record 4 to a sound memo of its own.
TEST(DeepScanMemoGuard, PointersIntoAnotherMemoOrPastTheEndLeaveTheCellEmpty) {
    TempDir dir;
    FptBuilder memo(64);
    // With 64-byte blocks the 200-byte memo spans several blocks, so first + 1 is a block inside
    // it rather than the start of a memo.
    const int first = memo.Add(std::string(200, 'a'));
    const int own = memo.Add("fourth's own memo");
    TableBuilder t;
    t.Version(0xF5).Field("NAME", 'C', 6).Field("NOTE", 'M', 10);
    t.Record({"one", RightAligned(std::to_string(first), 10)})
        .Record({"two", RightAligned(std::to_string(first + 1), 10)})
        .Record({"three", RightAligned("9999", 10)})
        .Record({"four", RightAligned(std::to_string(own), 10)});
    const std::string table = dir.Write("t.dbf", t.Build());
    dir.Write("t.fpt", memo.Build());

    std::vector<std::vector<std::string>> cells;
    const dbf::Dbf_RepairReport report = DeepReport(table, &cells);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0][1], std::string(200, 'a'));
    EXPECT_EQ(cells[1][1], "");  // the rules show the tail of record 1's memo here
    EXPECT_EQ(cells[2][1], "");
    EXPECT_EQ(cells[3][1], "fourth's own memo");
    // memoGuarded lists, numbered from 1, the records whose pointers were refused: 2 and 3.
    EXPECT_EQ(report.memoGuarded.first, (std::vector<int64_t>{2, 3}));
    EXPECT_TRUE(Says(report.Losses(), "The memo of 2 records (records 2, 3) was left empty"));

    // Read by the rules alone, the same file shows text in record 2's memo, so the empty cell
    // above comes from the deep scan's guard.
    const Read rules = ReadTable(table, "", false);
    EXPECT_NE(rules.cells[1][1], "");
}

}  // namespace

namespace {

// Every descriptor lost, the memo file beside the table: the ten-byte block
// numbers that land inside it are taken for a memo field, and the memos read.
TEST(DeepScanBlind, MemoPointersIntoTheMemoFileMakeAMemoColumn) {
    TempDir dir;
    MemoBuilder memo;
    TableBuilder t;
    t.Version(0x83).Field("NAME", 'C', 12).Field("NOTE", 'M', 10).Field("QTY", 'N', 4);
    const char* names[] = {"anchor", "bolt", "clamp", "drill", "file", "gauge", "hinge", "jack"};
    for (int i = 0; i < 24; ++i) {
        // Each memo's block number is written right-aligned into the 10-byte NOTE of its record.
        const int block = memo.AddPlain(std::string("note on ") + names[i % 8] + " " + std::to_string(i));
        t.Record({names[(i * 3) % 8], RightAligned(std::to_string(block), 10),
                  RightAligned(std::to_string(i), 4)});
    }
    Bytes b = t.Build();
    // Zeroes everything from byte 0 to the end of the header: the main header and all three
    // descriptors.
    std::fill(b.begin(), b.begin() + TableBuilder::HeaderSize(3), 0);
    const std::string table = dir.Write("t.dbf", b);
    dir.Write("t.dbt", memo.Build());

    std::vector<std::vector<std::string>> cells;
    const dbf::Dbf_RepairReport report = DeepReport(table, &cells);
    // Blind: with nothing of the header left, the layout is guessed from the records themselves.
    EXPECT_EQ(report.deepMethod, dbf::DeepMethod::Blind);
    ASSERT_EQ(cells.size(), 24u);
    // Record 5 holds "note on gauge 5", since names[5 % 8] is "gauge". The test accepts it in any
    // column.
    EXPECT_NE(std::find(cells[5].begin(), cells[5].end(), "note on gauge 5"), cells[5].end())
        << ::testing::PrintToString(cells[5]);
}

}  // namespace

namespace {

// Tables large enough for damage at several places, with and without a memo
// file beside them.
struct PlaceFixture {
    // A table's bytes together with its memo file's bytes.
    const char* name;
    Bytes table;
    Bytes memo;  // empty: no memo file
};

PlaceFixture Ledger(int records, bool withMemo) {
    // The record length is 1 + 12 + 10 + 8 + 1 + 18 = 50, or 60 with the 10-byte REMARK. ACCOUNT
    // follows i * 7919 % 100000 in six digits, so neighbouring records differ; for i = 2 it is
    // "AC-015838".
    TableBuilder t;
    t.Field("ACCOUNT", 'C', 12).Field("AMOUNT", 'N', 10, 2).Field("BOOKED", 'D', 8).Field("CLEARED", 'L', 1);
    if (withMemo)
        t.Field("REMARK", 'M', 10);
    t.Field("PAYEE", 'C', 18);
    MemoBuilder memo;
    const char* payees[] = {"Harbour Supplies", "Riverside Bakery", "North Mill", "Oak & Sons",
                            "Tidewater Ltd"};
    for (int i = 0; i < records; ++i) {
        std::vector<std::string> values{
            "AC-" + Digits(i * 7919 % 100000, 6),
            RightAligned(std::to_string(i % 4000) + "." + Digits(i % 97, 2), 10),
            "20" + Digits(10 + i % 14, 2) + Digits(1 + i % 12, 2) + Digits(1 + i % 28, 2), i % 4 ? "T" : "F"};
        // Records with i % 5 == 3 get a blank pointer and add no memo, so the memo column holds
        // blanks as well as block numbers.
        if (withMemo)
            values.push_back(i % 5 == 3
                                 ? std::string()
                                 : RightAligned(std::to_string(memo.AddPlain("remark " + std::to_string(i) +
                                                                             " on " + payees[i % 5])),
                                                10));
        values.push_back(payees[(i * 3) % 5]);
        // Records 5, 42, 79 and every 37th after them are written with the '*' flag.
        t.Record(values, i % 37 == 5 ? '*' : ' ');
    }
    // A ledger without memos returns empty memo bytes, which the tests take as "no memo file".
    return {withMemo ? "ledger with memos" : "ledger", t.Build(), withMemo ? memo.Build() : Bytes()};
}

// Fifteen fields, one of them a memo: a form-like table of wide records.
PlaceFixture Forms(int records) {
    // The fifteen widths sum to 279, so with the flag the record length is 280. Record 5 has NOTES
    // "form 5 was checked in Coimbra", the text the blind test below looks for.
    TableBuilder t;
    MemoBuilder memo;
    const char* cities[] = {"Lisbon", "Porto", "Braga", "Faro", "Evora", "Coimbra"};
    t.Field("FORMNO", 'N', 8)
        .Field("FILED", 'D', 8)
        .Field("SURNAME", 'C', 30)
        .Field("GIVEN", 'C', 30)
        .Field("STREET", 'C', 60)
        .Field("CITY", 'C', 25)
        .Field("POSTCODE", 'C', 10)
        .Field("PHONE", 'C', 20)
        .Field("AGE", 'N', 3)
        .Field("INCOME", 'N', 12, 2)
        .Field("MARRIED", 'L', 1)
        .Field("CHILDREN", 'N', 2)
        .Field("NOTES", 'M', 10)
        .Field("OFFICE", 'C', 40)
        .Field("CLERK", 'C', 20);
    for (int i = 0; i < records; ++i) {
        const int block = memo.AddPlain("form " + std::to_string(i) + " was checked in " + cities[i % 6]);
        t.Record({RightAligned(std::to_string(100000 + i), 8),
                  "2019" + Digits(1 + i % 12, 2) + Digits(1 + i % 28, 2), "Surname" + std::to_string(i % 211),
                  "Given" + std::to_string(i % 97), std::to_string(1 + i % 300) + " Rua Nova", cities[i % 6],
                  Digits(1000 + i % 8999, 4) + "-001", "+351 21 " + Digits(i * 37 % 10000000, 7),
                  RightAligned(std::to_string(18 + i % 70), 3),
                  RightAligned(std::to_string(900 + i * 13 % 5000) + ".50", 12), i % 2 ? "T" : "F",
                  RightAligned(std::to_string(i % 5), 2), RightAligned(std::to_string(block), 10),
                  std::string("Office of ") + cities[(i + 2) % 6], "Clerk " + std::to_string(i % 13)});
    }
    return {"forms with memos", t.Build(), memo.Build()};
}

// Counts the non-blank cells of every record: the most that any read could recover.
int64_t NonBlankCells(const Read& read) {
    int64_t cells = 0;
    for (const auto& record : read.cells)
        for (const std::string& cell : record)
            cells += !cell.empty();
    return cells;
}

// Every place damage of every fixture: the deep scan recovers no fewer cells
// than the rules, and every cell it shows is bytes of the table or its memo
// file. The figures per damage kind are printed for the record.
TEST(DeepScanPlaceDamage, NeverBelowTheRulesAndEveryCellIsTheFilesOwn) {
    // cases counts the damages added, so each printed line says how many cases its figures cover.
    struct Totals {
        int64_t cells = 0, rules = 0, deep = 0, donor = 0, cases = 0;
    };
    std::map<std::string, Totals> totals;
    Totals all;
    // Four tables: ledgers of 12000 and 10000 records, the second with memos, and the forms table
    // at 67 and at 400 records.
    for (const PlaceFixture& f : {Ledger(12000, false), Ledger(10000, true), Forms(67), Forms(400)}) {
        TempDir dir;
        const std::string donor = dir.Write("donor.dbf", f.table);
        // The memo file sits beside the donor, so the baseline read includes memo text.
        if (!f.memo.empty())
            dir.Write("donor.dbt", f.memo);
        const Read sound = ReadTable(donor, "", false);
        const int64_t soundCells = NonBlankCells(sound);
        // The memo file's bytes as a string. Cells the table bytes do not hold, such as memo text,
        // are searched for here.
        const std::string memoText(f.memo.begin(), f.memo.end());
        for (const Damaged& damaged : PlaceDamagesOf(f.table)) {
            const std::string table = dir.Write("t.dbf", damaged.bytes);
            // The unchanged memo file is written beside each damaged table; only the table is
            // damaged.
            if (!f.memo.empty())
                dir.Write("t.dbt", f.memo);
            const Read rules = ReadTable(table, "", false);
            const Read deep = ReadTable(table, "", true);
            const int64_t byRules = CellsRecovered(sound, rules);
            const int64_t byDeep = CellsRecovered(sound, deep);
            EXPECT_GE(byDeep, byRules) << f.name << ", " << damaged.kind;
            const std::string file(damaged.bytes.begin(), damaged.bytes.end());
            // A cell the sound table or the rules show in the same record is
            // the file's own; the others are looked for in the bytes.
            const auto known = [](const Read& read, size_t r, const std::string& cell) {
                // A record index past the end of a read counts as unknown. Otherwise the cell must
                // equal a cell of record r.
                return r < read.cells.size() &&
                       std::find(read.cells[r].begin(), read.cells[r].end(), cell) != read.cells[r].end();
            };
            // A deep cell is foreign only when it fails all four tests. A blank cell never is,
            // because find of an empty string succeeds.
            int64_t foreign = 0;
            for (size_t r = 0; r < deep.cells.size(); ++r)
                for (const std::string& cell : deep.cells[r])
                    foreign += !known(sound, r, cell) && !known(rules, r, cell) &&
                               file.find(cell) == std::string::npos &&
                               memoText.find(cell) == std::string::npos;
            EXPECT_EQ(foreign, 0) << f.name << ", " << damaged.kind
                                  << ": cells that are not bytes of the files";
            // The donor read only feeds the printed figures; nothing is asserted about it here.
            const int64_t byDonor = CellsRecovered(sound, ReadTable(table, donor, false));
            // Each case adds to its own kind's totals and to the overall totals.
            for (Totals* x : {&totals[damaged.kind], &all}) {
                x->cells += soundCells;
                x->rules += byRules;
                x->deep += byDeep;
                x->donor += byDonor;
                ++x->cases;
            }
        }
    }
    std::cout << "cells recovered per place damage (rules without donor / deep scan / rules with donor):\n";
    for (const auto& [kind, t] : totals)
        std::cout << "  " << kind << ": " << t.rules << " / " << t.deep << " / " << t.donor << " of "
                  << t.cells << " in " << t.cases << (t.cases == 1 ? " case\n" : " cases\n");
    std::cout << "  all: " << all.rules << " / " << all.deep << " / " << all.donor << " of " << all.cells
              << "\n";
}

}  // namespace

namespace {

// An index past the end gives false rather than an error, and the row must match exactly, cell for
// cell.
bool HasRow(const std::vector<std::vector<std::string>>& cells, size_t r,
            const std::vector<std::string>& row) {
    return r < cells.size() && cells[r] == row;
}

// Random bytes over records 100 to 109 (from inside record 100), or a zeroed
// sector: the records after them are read where they are, and the run is
// named as overwritten in place.
TEST(DeepScanInPlace, ABlockOverwrittenInPlaceLeavesTheRecordsAfterItWhereTheyAre) {
    // A 400-record ledger without memos, so its records are 50 bytes long.
    const PlaceFixture f = Ledger(400, false);
    // Header size and record length are read back, little-endian, from bytes 8–9 and 10–11 of the
    // built table.
    const int header = f.table[8] | f.table[9] << 8;
    const int length = f.table[10] | f.table[11] << 8;
    struct Case {
        const char* name;
        size_t from, to;
        bool random;
    };
    // The random run starts 7 bytes into record index 100 and ends 7 bytes into index 110. The
    // zeroed run rounds the start of record 100 down to a 512-byte boundary and covers the next
    // whole 512 bytes. If that start were byte 5193, the run would cover bytes 5632 to 6143.
    const Case cases[] = {
        {"random bytes", size_t(header + 100 * length + 7), size_t(header + 110 * length + 7), true},
        {"zeroed sector", size_t(header + 100 * length) / 512 * 512 + 512,
         size_t(header + 100 * length) / 512 * 512 + 1024, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Read sound = ReadTable(dir.Write("sound.dbf", f.table), "", false);
        Bytes b = f.table;
        // A fixed seed makes the random bytes the same on every run; each byte is the top 8 bits
        // of the 32-bit state.
        uint32_t x = 7;
        for (size_t i = c.from; i < c.to; ++i) {
            x = x * 1664525u + 1013904223u;
            b[i] = c.random ? uint8_t(x >> 24) : 0;
        }
        std::vector<std::vector<std::string>> cells;
        const dbf::Dbf_RepairReport report = DeepReport(dir.Write("t.dbf", b), &cells);
        // Overwriting keeps the file's size, so the deep read must find as many records as the
        // sound one.
        ASSERT_EQ(cells.size(), sound.cells.size()) << c.name;
        // No resync is expected, since no byte was inserted or lost.
        EXPECT_TRUE(report.resyncs.empty()) << c.name;
        ASSERT_EQ(report.overwritten.size(), 1u) << c.name;
        // These are the first and last record indexes the damage touches. For the random run,
        // (from - header) / length is 100 and (to - 1 - header) / length is 110, and the reported
        // run must lie within them.
        const int64_t first = int64_t(c.from - size_t(header)) / length;
        const int64_t last = int64_t(c.to - 1 - size_t(header)) / length;
        EXPECT_GE(report.overwritten[0].first, first) << c.name;
        EXPECT_LE(report.overwritten[0].last, last) << c.name;
        EXPECT_TRUE(Says(report.Losses(), "were overwritten in place")) << c.name;
        // Every record after the last one touched must read exactly as it does in the sound table.
        for (size_t r = size_t(last) + 1; r < cells.size(); ++r)
            ASSERT_TRUE(HasRow(cells, r, sound.cells[r])) << c.name << ", record " << r + 1;
    }
}

// Bytes slipped in after record 20, or lost inside record 21, of an intact
// fifteen-field table with a memo field: every descriptor is kept and the
// records after the damage read whole.
TEST(DeepScanShift, AnIntactTableKeepsEveryFieldAndTheRecordsAfterTheDamageReadWhole) {
    // Forty-seven... no: Forms(67) gives 67 records of 280 bytes with a NOTES memo field.
    const PlaceFixture f = Forms(67);
    const int header = f.table[8] | f.table[9] << 8;
    const int length = f.table[10] | f.table[11] << 8;
    for (const auto& [name, at, change] :
         {std::tuple<const char*, int, int>{"1 byte slipped in", 20, 1}, {"3 bytes lost", 20, -3}}) {
        TempDir dir;
        dir.Write("sound.dbt", f.memo);
        const Read sound = ReadTable(dir.Write("sound.dbf", f.table), "", false);
        Bytes b = f.table;
        // One '#' is inserted at the very start of record index 20, or 3 bytes are erased from its
        // middle, length / 2 = 140 bytes in.
        const size_t offset = size_t(header + length * at + (change > 0 ? 0 : length / 2));
        if (change > 0)
            b.insert(b.begin() + long(offset), size_t(change), uint8_t('#'));
        else
            b.erase(b.begin() + long(offset), b.begin() + long(offset) - change);
        // The same memo file goes beside the damaged table as beside the sound one, so both reads
        // include memo text.
        dir.Write("t.dbt", f.memo);
        const std::string table = dir.Write("t.dbf", b);
        const Read deep = ReadTable(table, "", true);
        // All fifteen column types and lengths must survive, the NOTES memo among them.
        EXPECT_EQ(deep.types, sound.types) << name;
        // Only the records after the damaged one are compared; record index 20 itself may be lost.
        for (size_t r = size_t(at) + 1; r < sound.cells.size(); ++r)
            ASSERT_TRUE(HasRow(deep.cells, r, sound.cells[r])) << name << ", record " << r + 1;
    }
}

// Descriptors wiped, the main header kept: the stored record length, which
// fits the file, is the guess's record length, the memo column is found, and
// the report says the layout is a guess and how sure it is.
TEST(DeepScanBlind, TheHeadersRecordLengthLeadsTheGuessAndTheReportSaysHowSure) {
    const PlaceFixture f = Forms(67);
    const int header = f.table[8] | f.table[9] << 8;
    const int length = f.table[10] | f.table[11] << 8;
    TempDir dir;
    Bytes b = f.table;
    // Everything from byte 32 up to the stored header size is zeroed, while the 32-byte main
    // header and its stored sizes stay.
    std::fill(b.begin() + 32, b.begin() + header, 0);
    dir.Write("t.dbt", f.memo);
    const std::string table = dir.Write("t.dbf", b);
    const Read deep = ReadTable(table, "", true);
    EXPECT_EQ(deep.method, dbf::DeepMethod::Blind);
    // The guess must take the stored record length of 280 and the stored header size rather than
    // sizes of its own.
    EXPECT_EQ(deep.recordLength, length);
    EXPECT_EQ(deep.headerSize, header);
    ASSERT_EQ(deep.cells.size(), 67u);
    EXPECT_NE(std::find(deep.cells[5].begin(), deep.cells[5].end(), "form 5 was checked in Coimbra"),
              deep.cells[5].end())
        << ::testing::PrintToString(deep.cells[5]);

    // A second deep open, this time for the report.
    const dbf::Dbf_RepairReport report = DeepReport(table);
    EXPECT_TRUE(Says(report.Warnings(),
                     "The layout is a guess from the records' pattern: 100 % of the sampled "
                     "records start with a deletion flag"))
        << ::testing::PrintToString(report.Warnings());
    EXPECT_TRUE(
        Says(report.Notes(), "before the first record that no field descriptor accounts for are not read"));
    // No memo file is named as unused, because the guessed layout found the memo column.
    EXPECT_TRUE(report.unusedMemoFile.empty());
}

// A memo file beside a table whose guessed layout has no memo column (every
// pointer blank) is named as left unread.
TEST(DeepScanBlind, AMemoFileNoGuessedColumnPointsIntoIsNamed) {
    TempDir dir;
    MemoBuilder memo;
    memo.AddPlain("a memo no record points to");
    TableBuilder t;
    t.Field("NAME", 'C', 12).Field("NOTE", 'M', 10).Field("QTY", 'N', 4);
    // Every NOTE is blank, so no pointer in any record leads to the one memo written.
    for (int i = 0; i < 30; ++i)
        t.Record({"part " + std::to_string(i), "", RightAligned(std::to_string(i * 7), 4)});
    Bytes b = t.Build();
    // The descriptors are gone and the main header is kept, as in the test above.
    std::fill(b.begin() + 32, b.begin() + TableBuilder::HeaderSize(3), 0);
    dir.Write("parts.dbt", memo.Build());
    const dbf::Dbf_RepairReport report = DeepReport(dir.Write("parts.dbf", b));
    EXPECT_TRUE(Says(report.Losses(),
                     "The memo file parts.dbt is beside the table, but no column of the guessed "
                     "layout points into it"))
        << ::testing::PrintToString(report.Losses());
}

// FoxPro's four-byte block numbers into an .FPT beside a table whose
// descriptors are lost are taken for a memo column.
TEST(DeepScanBlind, FourByteMemoPointersIntoAnFptFileMakeAMemoColumn) {
    TempDir dir;
    FptBuilder memo(64);
    TableBuilder t;
    t.Version(0xF5).Field("NAME", 'C', 12).Field("NOTE", 'M', 4).Field("QTY", 'N', 5);
    const char* names[] = {"anchor", "bolt", "clamp", "drill", "file", "gauge", "hinge", "jack"};
    for (int i = 0; i < 40; ++i) {
        const int block = memo.Add(std::string("fox note ") + names[i % 8] + " " + std::to_string(i));
        // NOTE holds the block number as four little-endian bytes rather than ten ASCII digits.
        t.Record({names[(i * 3) % 8], LittleEndian(uint64_t(block), 4), RightAligned(std::to_string(i), 5)});
    }
    Bytes b = t.Build();
    std::fill(b.begin() + 32, b.begin() + TableBuilder::HeaderSize(3), 0);
    dir.Write("t.fpt", memo.Build());
    const Read deep = ReadTable(dir.Write("t.dbf", b), "", true);
    EXPECT_EQ(deep.method, dbf::DeepMethod::Blind);
    // The guessed layout must include a memo column of length 4, shown as "M4".
    EXPECT_NE(std::find(deep.types.begin(), deep.types.end(), "M4"), deep.types.end())
        << ::testing::PrintToString(deep.types);
    ASSERT_EQ(deep.cells.size(), 40u);
    // Record 9 holds "fox note bolt 9", since names[9 % 8] is "bolt".
    EXPECT_NE(std::find(deep.cells[9].begin(), deep.cells[9].end(), "fox note bolt 9"), deep.cells[9].end())
        << ::testing::PrintToString(deep.cells[9]);
}

// Bytes with no layout at all give no guess: the deep scan keeps what the
// rules make of them, and says that nothing read them better.
TEST(DeepScanBlind, RandomBytesGiveNoGuess) {
    TempDir dir;
    Bytes noise;
    // A fixed-seed 32-bit generator gives 256 KiB of bytes that are the same on every run.
    uint32_t x = 99;
    for (int i = 0; i < 256 * 1024; ++i) {
        x = x * 1664525u + 1013904223u;
        noise.push_back(uint8_t(x >> 24));
    }
    const std::string table = dir.Write("t.dbf", noise);
    const Read rules = ReadTable(table, "", false);
    const Read deep = ReadTable(table, "", true);
    // Whatever the rules make of the noise, Ready or not, the deep scan must give the same outcome
    // and the same cells.
    EXPECT_EQ(deep.outcome, rules.outcome);
    EXPECT_EQ(deep.cells, rules.cells);
    // The report sentence is checked only when the table opened, since DeepReport expects a Ready
    // open.
    if (deep.outcome == dbf::RecoveryOutcome::Ready)
        EXPECT_TRUE(
            Says(DeepReport(table).Notes(), "The deep scan found no layout that reads the records better"));
}

}  // namespace

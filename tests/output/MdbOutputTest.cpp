// Access databases written by the save step, read back by Debian's mdbtools
// and npm's mdb-reader: every cell must equal the preview's cell, in the
// column type the rules give (SaveAndCompare, MdbReaders.h, names each
// reader's known limits where it meets them). The binary types of the later
// dialects are MdbTypesTest.cpp's.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "CorpusTables.h"
#include "Dbf_Recovery.h"
#include "ExternalReaders.h"
#include "MdbReaders.h"
#include "MdbTableSaver.h"
#include "PreviewReader.h"
#include "RecoveredTableSaver.h"
#include "SaveCopy.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "mdb/CodePageText.h"
#include "mdb/DataPage.h"
#include "mdb/IndexLeafPage.h"
#include "mdb/JetText.h"
#include "mdb/ObjectNames.h"
#include "mdb/PageFile.h"
#include "mdb/SourceRecords.h"
#include "mdb/SurveyPass.h"
#include "mdb/TablePlan.h"
#include "mdb/ValueConversion.h"

using namespace testing_support;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ---------------------------------------------------------------------------
// Source tables.

struct SourceTable {
    std::string table, donor;
};

SourceTable EveryType(const TempDir& dir) {
    MemoBuilder memo;
    const int first = memo.AddPlain("First memo\r\nwith two lines  ");  // trailing blanks of a memo stay
    TableBuilder t;
    t.Version(0x83)
        .Field("NAME", 'C', 12)      // Text(12)
        .Field("QTY", 'N', 5)        // Long Integer
        .Field("PRICE", 'N', 8, 2)   // Double
        .Field("RATIO", 'F', 12, 4)  // Double
        .Field("BORN", 'D', 8)       // Date/Time, with NULLs
        .Field("OK", 'L', 1)         // Yes/No, with False
        .Field("NOTE", 'M', 10)      // Memo
        .Field("CODE", 'N', 6)       // Text: "12a" is not a number
        .Field("WHEN", 'D', 8)       // Text: 2024-13-01 is no date
        .Field("FLAG", 'L', 1)       // Text: "?" is not Yes/No
        .Field("HUGE", 'N', 20)      // Text: 20 significant digits do not survive a Double
        .Field("WIDE", 'N', 12)      // Double: wider than 9
        .Field("PRECISE", 'F', 20)   // Double: 15 significant digits come back as written
        .Record({"Anna", RightAligned("42", 5), RightAligned("12.50", 8), RightAligned("0.1250", 12),
                 "19991231", "T", RightAligned(std::to_string(first), 10), RightAligned("12", 6), "20240229",
                 "T", RightAligned("12345", 20), RightAligned("1234567890", 12),
                 RightAligned("123456789012345", 20)})
        .Record({"Bo", "", "", "", "", "F", "", RightAligned("12a", 6), "20241301", "?",
                 RightAligned("12345678901234567890", 20), RightAligned("-987654321", 12),
                 RightAligned("-1.23456789012345E-10", 20)})
        .Record({"\xC7\xE9\xF1", RightAligned("-7", 5), RightAligned("-0.01", 8), RightAligned("1.5E+3", 12),
                 "18000101", "n", "", "", "        ", "y", "", RightAligned("0", 12),
                 RightAligned("0.1", 20)})
        .Record({"X", RightAligned("99999", 5), RightAligned("99999.99", 8), RightAligned("-0.0001", 12),
                 "99991231", "Y", "", " lead", "20000101", "N", "", "",
                 RightAligned("9.99999999999999E+99", 20)})
        .Record({"  lead, tail  ", RightAligned("0", 5), RightAligned("0.00", 8), "", "01000101", "f", "", "",
                 "", "", "", "", ""});
    dir.Write("every.DBT", memo.Build());
    return {dir.Write("every.dbf", t.Build()), ""};
}

SourceTable Cyrillic(const TempDir& dir) {
    MemoBuilder memo;
    const int note = memo.AddPlain("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!");  // "Привет, мир!"
    TableBuilder t;
    t.Version(0x83)
        .Field("\xC8\xCC\xDF", 'C', 10)          // "ИМЯ"
        .Field("\xC3\xCE\xD0\xCE\xC4", 'C', 20)  // "ГОРОД"
        .Field("NOTE", 'M', 10)
        .Record({"\xCF\xE5\xF2\xF0", "\xCC\xEE\xF1\xEA\xE2\xE0", RightAligned(std::to_string(note), 10)})
        .Record({"\xDF", "abc \xE4\xE0", ""});
    dir.Write("cyr.DBT", memo.Build());
    return {dir.Write("\xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4.dbf", t.Build()),
            ""};  // "город": no Latin letter
}

// Text of multi-byte code pages: characters of two bytes in GBK, of two and
// three in UTF-8, in fields and in a memo. None beyond U+FFFF, which mdbtools
// prints as "??" (MdbText checks their surrogate pairs).
SourceTable Gbk(const TempDir& dir) {
    MemoBuilder memo;
    const int note = memo.AddPlain("\xD6\xD0\xCE\xC4 text \xB2\xE2\xCA\xD4");  // "中文 text 测试"
    TableBuilder t;
    t.Version(0x83)
        .Field("CITY", 'C', 12)
        .Field("NOTE", 'M', 10)
        .Record({"\xD6\xD0\xB9\xFA", RightAligned(std::to_string(note), 10)})  // "中国"
        .Record({"\xB1\xB1\xBE\xA9\xCA\xD0 A", ""})                            // "北京市 A"
        .Record({"ab\xD6", ""});  // a lead byte without its trail byte
    dir.Write("gbk.DBT", memo.Build());
    return {dir.Write("gbk.dbf", t.Build()), ""};
}

SourceTable Utf8(const TempDir& dir) {
    MemoBuilder memo;
    const int note = memo.AddPlain("\xD0\x9D\xD0\xBE\xD0\xBC\xD0\xB5\xD1\x80 \xE4\xB8\xAD");  // "Номер 中"
    TableBuilder t;
    t.Version(0x83)
        .Field("NAME", 'C', 12)
        .Field("NOTE", 'M', 10)
        .Record(
            {"\xD0\x9A\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82", RightAligned(std::to_string(note), 10)})  // "Культ"
        .Record({"caf\xC3\xA9", ""})                     // "café", compressed
        .Record({"\xE2\x82\xAC\xE4\xB8\xADx\xC3", ""});  // "€中x" and a cut sequence
    dir.Write("utf8.DBT", memo.Build());
    return {dir.Write("utf8.dbf", t.Build()), ""};
}

std::string Binary(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = char(random() & 0xFF);
    if (n > 2) {
        bytes[0] = 0x00;  // zero bytes and the dBASE end marks are data in an OLE value
        bytes[1] = 0x1A;
    }
    return bytes;
}

std::string Letters(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(n, ' ');
    for (char& c : text)
        c = char('a' + random() % 26);
    return text;
}

// Memo text and OLE bytes at the sizes where the storage changes: inline up to
// 64 stored bytes, one long-value row up to 4076, a chain beyond. Memo text is
// stored compressed (1 byte per character, plus FF FE) from 3 characters on,
// as UTF-16 (2 bytes per character) below.
SourceTable LongValueSizes(const TempDir& dir) {
    const size_t memoCharacters[] = {0, 1, 2, 3, 62, 63, 1024, 1025, 2038, 2039, 4072, 150000};
    const size_t oleBytes[] = {0, 1, 64, 65, 4076, 4077, 8144, 8145, 300000, 2, 3, 5000};
    MemoBuilder memo;
    TableBuilder t;
    t.Version(0x8B).Field("ID", 'N', 3).Field("TEXT", 'M', 10).Field("BLOB", 'G', 10);
    for (size_t i = 0; i < std::size(memoCharacters); ++i) {
        const std::string text = Letters(memoCharacters[i], unsigned(i));
        const std::string blob = Binary(oleBytes[i], unsigned(100 + i));
        const std::string textBlock =
            text.empty() ? "" : RightAligned(std::to_string(memo.AddPrefixed(text)), 10);
        const std::string blobBlock =
            blob.empty() ? "" : RightAligned(std::to_string(memo.AddPrefixed(blob)), 10);
        t.Record({RightAligned(std::to_string(i), 3), textBlock, blobBlock});
    }
    dir.Write("sizes.dbt", memo.Build());
    return {dir.Write("sizes.dbf", t.Build()), ""};
}

// More than 255 rows (several data pages) and more than 512 pages, with the
// table's and the memo column's pages spread over more than 512 page numbers.
SourceTable ManyPages(const TempDir& dir) {
    MemoBuilder memo;
    TableBuilder t;
    t.Version(0x83).Field("ID", 'N', 6).Field("A", 'C', 254).Field("B", 'C', 254).Field("NOTE", 'M', 10);
    for (int r = 0; r < 4000; ++r) {
        const std::string note =
            r % 5 == 0 ? RightAligned(std::to_string(memo.AddPlain(Letters(900, unsigned(r)))), 10) : "";
        t.Record({RightAligned(std::to_string(r), 6), Letters(200 + r % 54, unsigned(r)),
                  "row " + std::to_string(r) + " " + Letters(r % 250, unsigned(r + 7)), note});
    }
    dir.Write("many.DBT", memo.Build());
    return {dir.Write("many.dbf", t.Build()), ""};
}

// 255 fields of 20 characters: more than an Access record holds outside its
// Memo columns, and a definition that runs over several pages.
SourceTable Wide(const TempDir& dir) {
    TableBuilder t;
    for (int f = 0; f < 255; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "FIELD_%05d", f);  // 11 characters, the most a field name has
        t.Field(name, 'C', 20);
    }
    for (int r = 0; r < 12; ++r) {
        std::vector<std::string> values;
        for (int f = 0; f < 255; ++f)
            values.push_back(r % 3 == 0 ? Letters(20, unsigned(r * 255 + f))
                                        : "r" + std::to_string(r) + "f" + std::to_string(f));
        t.Record(values);
    }
    return {dir.Write("wide.dbf", t.Build()), ""};
}

// No variable column at all: rows without the variable-offset table; and
// more rows than one page takes.
SourceTable FixedOnly(const TempDir& dir) {
    TableBuilder t;
    t.Field("ID", 'N', 4).Field("DAY", 'D', 8).Field("OK", 'L', 1).Field("YES", 'L', 1);
    for (int r = 0; r < 700; ++r)
        t.Record({RightAligned(std::to_string(r), 4),
                  r % 7 ? "2024" + std::string(r % 2 ? "0102" : "1231") : "", r % 3 ? "T" : "f", "y"});
    return {dir.Write("fixed.dbf", t.Build()), ""};
}

SourceTable OddNames(const TempDir& dir) {
    TableBuilder t;
    t.Field("A.B", 'C', 3)
        .Field("ab", 'C', 3)
        .Field("[X]", 'C', 3)
        .Field(" LEAD", 'C', 3)
        .Field("\x01Z", 'C', 3)
        .Field("z", 'C', 3)
        .Field("x`!", 'C', 3);
    t.Record({"1", "2", "3", "4", "5", "6", "7"});
    return {dir.Write("2024 sales!.dbf", t.Build()), ""};
}

SourceTable NeedsDonor(const TempDir& dir) {
    TableBuilder donor;
    donor.Field("ID", 'N', 4).Field("CITY", 'C', 10);
    donor.Record({RightAligned("1", 4), "Oslo"});
    TableBuilder damaged = donor;
    damaged.Record({RightAligned("2", 4), "Bergen"}).Record({RightAligned("3", 4), "Troms\xF8"});
    Bytes bytes = damaged.Build();
    std::fill(bytes.begin(), bytes.begin() + 97, uint8_t(0));  // header and descriptors wiped
    return {dir.Write("wiped.dbf", bytes), dir.Write("donor.dbf", donor.Build())};
}

struct OutputCase {
    const char* name;
    std::string codePage;
    std::function<SourceTable(const TempDir&)> build;
    std::string tableName;
    std::vector<std::string> types;  // as mdb-reader names them; empty: not checked here
    std::vector<std::string> columnNames;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class MdbOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(MdbOutputTest, BothReadersSeeWhatThePreviewShowed) {
    const OutputCase& c = GetParam();
    TempDir source;
    const SourceTable s = c.build(source);
    const SavedDatabase saved = SaveAndCompare(s.table, s.donor, c.codePage, c.tableName);
    if (IsSkipped())
        return;
    if (!c.types.empty()) {
        EXPECT_EQ(saved.readerTypes, c.types);
    }
    if (!c.columnNames.empty()) {
        EXPECT_EQ(saved.readerNames, c.columnNames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MdbOutputTest,
    ::testing::Values(
        OutputCase{"EveryType",
                   "cp1252",
                   EveryType,
                   "every",
                   {"text", "long", "double", "double", "datetime", "boolean", "memo", "text", "text", "text",
                    "text", "double", "double"},
                   {}},
        OutputCase{"Cyrillic",
                   "cp1251",
                   Cyrillic,
                   "Recovered",
                   {"text", "text", "memo"},
                   {"\xD0\x98\xD0\x9C\xD0\xAF", "\xD0\x93\xD0\x9E\xD0\xA0\xD0\x9E\xD0\x94", "NOTE"}},
        OutputCase{"Gbk", "cp936", Gbk, "gbk", {"text", "memo"}, {}},
        OutputCase{"Utf8", "UTF-8", Utf8, "utf8", {"text", "memo"}, {}},
        OutputCase{"LongValueSizes", "cp1252", LongValueSizes, "sizes", {"long", "memo", "ole"}, {}},
        OutputCase{"ManyPages", "cp1252", ManyPages, "many", {"long", "text", "text", "memo"}, {}},
        OutputCase{
            "OddNames", "cp1252", OddNames, "sales", {}, {"AB", "ab_2", "X", "LEAD", "Z", "z_2", "x_2"}},
        OutputCase{"FixedOnly", "cp1252", FixedOnly, "fixed", {"long", "datetime", "boolean", "boolean"}, {}},
        OutputCase{"NeedsDonor", "cp1252", NeedsDonor, "wiped", {"long", "text"}, {"ID", "CITY"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The widest Text columns move to Memo until every record fits, and the
// message names them.
TEST(MdbRowLimit, WidestTextColumnsMoveToMemoAndTheMessageSaysSo) {
    TempDir source;
    const SourceTable s = Wide(source);
    const SavedDatabase saved = SaveAndCompare(s.table, "", "cp1252", "wide");
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_EQ(saved.readerTypes.size(), 255u);
    size_t text = 0, memo = 0;
    for (const std::string& type : saved.readerTypes) {
        text += type == "text";
        memo += type == "memo";
    }
    EXPECT_EQ(text + memo, 255u);
    // Every Text(20) takes 40 bytes, every Memo 12 in the row: at most 4,000
    // bytes of Text, and the whole row (with 2 bytes per column of offsets,
    // the count, the null mask) within 4,060.
    EXPECT_LE(40 * text, 4000u);
    EXPECT_LE(2 + 40 * text + 12 * memo + 2 * 255 + 4 + 32, 4060u);
    EXPECT_GT(text, 0u);
    // The last columns move first among equals; the message lists every moved one.
    EXPECT_EQ(saved.readerTypes.back(), "memo");
    EXPECT_EQ(saved.readerTypes.front(), "text");
    EXPECT_NE(saved.result.message.find("were saved as Memo"), std::string::npos) << saved.result.message;
    for (size_t f = 0; f < saved.readerTypes.size(); ++f)
        EXPECT_EQ(saved.result.message.find("\"" + saved.readerNames[f] + "\"") != std::string::npos,
                  saved.readerTypes[f] == "memo")
            << saved.readerNames[f];
}

// ---------------------------------------------------------------------------
// Column types, decided over every value of a column.

struct TypingCase {
    const char* what;
    char type;
    uint8_t length, decimals;
    std::vector<std::string> values;
    output::mdb::ColumnKind expected;
};

// The plan of a table as the save's first pass makes it; from twoThreadsFrom
// records on, in two halves on two threads.
output::mdb::TablePlan PlanFor(const TableBuilder& table, int64_t twoThreadsFrom = INT64_MAX,
                               const MemoBuilder* memo = nullptr) {
    TempDir dir;
    const std::string path = dir.Write("t.dbf", table.Build());
    if (memo)
        dir.Write("t.dbt", memo->Build());
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    dbf::Dbf_Recovery recovery(running, codePage);
    EXPECT_EQ(recovery.Open(path, ""), dbf::RecoveryOutcome::Ready);
    output::mdb::SourceRecords records(recovery.Connection(), recovery.FieldCount());
    output::mdb::TableSurvey survey(records.Fields());
    int64_t lastProgress = 0;
    EXPECT_TRUE(output::mdb::SurveyTable(
        recovery.Connection(), records, recovery.RecordCount(), running,
        [&](int64_t done) {
            EXPECT_GE(done, lastProgress);
            lastProgress = done;
        },
        survey, twoThreadsFrom));
    EXPECT_EQ(lastProgress, recovery.RecordCount());
    output::mdb::TablePlan plan = survey.Plan(u"t");
    recovery.Connection().CloseTable();
    return plan;
}

TEST(MdbColumnTypes, TypedOnlyWhenEveryValueConvertsWithoutLoss) {
    using K = output::mdb::ColumnKind;
    const TypingCase cases[] = {
        {"whole numbers, width 9", 'N', 9, 0, {"123456789", "-12345678", ""}, K::Long},
        {"width 10 is too wide for Long", 'N', 10, 0, {"1"}, K::Double},
        {"decimals rule out Long", 'N', 5, 1, {"  1.0"}, K::Double},
        {"a fraction rules out Long", 'N', 5, 0, {"1.5"}, K::Double},
        {"all blank", 'N', 5, 0, {"", "     "}, K::Long},
        {"15 significant digits", 'N', 20, 0, {"123456789012345"}, K::Double},
        {"16 significant digits", 'N', 20, 0, {"1234567890123456"}, K::Text},
        {"trailing zeros are not significant", 'N', 20, 2, {"12345678901234500.00"}, K::Double},
        {"exponent", 'F', 10, 0, {"1.5E+3"}, K::Double},
        {"out of Double's range", 'F', 10, 0, {"1E+999"}, K::Text},
        {"not a number", 'N', 5, 0, {"1", "1-2"}, K::Text},
        {"dBASE overflow stars", 'N', 5, 0, {"*****"}, K::Text},
        {"comma decimal", 'N', 5, 2, {" 1,50"}, K::Text},
        {"F fields follow N", 'F', 8, 0, {"42"}, K::Long},
        {"valid dates and blanks", 'D', 8, 0, {"20240229", "", "01000101"}, K::DateTime},
        {"February 29 of a common year", 'D', 8, 0, {"20230229"}, K::Text},
        {"year 99 is outside Access", 'D', 8, 0, {"00991231"}, K::Text},
        {"partly blank date", 'D', 8, 0, {"2024    "}, K::Text},
        {"all eight logical letters", 'L', 1, 0, {"T", "t", "Y", "y", "F", "f", "N", "n"}, K::Boolean},
        {"a blank logical", 'L', 1, 0, {"T", " "}, K::Text},
        {"an unknown logical", 'L', 1, 0, {"F", "?"}, K::Text},
        {"character", 'C', 10, 0, {"12"}, K::Text},
        {"another type letter", 'X', 4, 0, {"abcd"}, K::Text},
    };
    for (const TypingCase& c : cases) {
        TableBuilder table;
        table.Field("V", c.type, c.length, c.decimals);
        for (const std::string& v : c.values)
            table.Record({RightAligned(v, c.length)});
        const output::mdb::TablePlan plan = PlanFor(table);
        ASSERT_EQ(plan.columns.size(), 1u) << c.what;
        EXPECT_EQ(plan.columns[0].kind, c.expected)
            << c.what << ": " << output::mdb::Describe(plan.columns[0].kind);
        // Surveyed in two halves, whichever half holds the value that decides.
        EXPECT_EQ(PlanFor(table, 2).columns[0].kind, c.expected) << c.what << ", in two halves";
    }
}

// Two halves surveyed at once settle what one run settles, and their bound
// on the file's size is never below it (next-fit packing that starts on a
// fresh page opens at least as many pages).
TEST(MdbColumnTypes, TwoHalvesPlanAsOneRun) {
    MemoBuilder memo;
    TableBuilder table;
    table.Version(0x83).Field("N", 'N', 9).Field("NOTE", 'M', 10).Field("NAME", 'C', 200);
    std::mt19937 random(5);
    for (int r = 0; r < 3001; ++r) {
        const int block = memo.AddPlain(std::string(random() % 9000, char('a' + r % 26)));
        table.Record({RightAligned(std::to_string(r), 9), RightAligned(std::to_string(block), 10),
                      std::string(random() % 200, 'n')});
    }
    const output::mdb::TablePlan one = PlanFor(table, INT64_MAX, &memo);
    const output::mdb::TablePlan two = PlanFor(table, 2, &memo);
    EXPECT_GT(one.longestLongValue, 8000u) << "the memos were read";
    ASSERT_EQ(one.columns.size(), two.columns.size());
    for (size_t i = 0; i < one.columns.size(); ++i)
        EXPECT_EQ(one.columns[i].kind, two.columns[i].kind) << i;
    EXPECT_EQ(one.records, two.records);
    EXPECT_EQ(one.longestLongValue, two.longestLongValue);
    EXPECT_GE(two.fileBytesBound, one.fileBytesBound);
    EXPECT_LE(two.fileBytesBound, one.fileBytesBound + 4 * output::mdb::kPageSize);

    // A stop ends both halves, at the start or midway.
    TempDir dir;
    const std::string path = dir.Write("t.dbf", table.Build());
    dir.Write("t.dbt", memo.Build());
    for (int64_t stopAt : {int64_t(0), int64_t(700)}) {
        dbf::ProcessRunningFlag running{1};
        dbf::Dbf_CodePage codePage;
        dbf::Dbf_Recovery recovery(running, codePage);
        ASSERT_EQ(recovery.Open(path, ""), dbf::RecoveryOutcome::Ready);
        if (stopAt == 0)
            running = 0;
        output::mdb::SourceRecords records(recovery.Connection(), recovery.FieldCount());
        output::mdb::TableSurvey survey(records.Fields());
        EXPECT_FALSE(output::mdb::SurveyTable(
            recovery.Connection(), records, recovery.RecordCount(), running,
            [&](int64_t done) {
                if (done >= stopAt)
                    running = 0;
            },
            survey, 2))
            << stopAt;
        recovery.Connection().CloseTable();
    }
}

TEST(MdbNames, TableAndColumnNamesAreLegalAndUnique) {
    using output::mdb::TableNameFromStem;
    EXPECT_EQ(TableNameFromStem("orders"), u"orders");
    EXPECT_EQ(TableNameFromStem("2024 sales!"), u"sales");
    EXPECT_EQ(TableNameFromStem(" 12 _x y "), u"_x y");
    EXPECT_EQ(TableNameFromStem("\xD0\xB3\xD0\xBE\xD1\x80"), u"Recovered");  // Cyrillic only
    EXPECT_EQ(TableNameFromStem("1234"), u"Recovered");
    EXPECT_EQ(TableNameFromStem("msysobjects"), u"msysobjects_1");
    EXPECT_EQ(TableNameFromStem(std::string(100, 'a')).size(), 64u);

    const auto names = output::mdb::ColumnNamesFromFields(
        {"NAME", "name", "Name_2", "", "\xD0\x98\xD0\x9C\xD0\xAF", "\xD0\xB8\xD0\xBC\xD1\x8F",
         std::string(70, 'Q'), std::string(70, 'q')});
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"NAME", u"name_2", u"Name_2_2", u"Field4", u"ИМЯ", u"имя_2",
                                           std::u16string(64, u'Q'), std::u16string(62, u'q') + u"_2"}));
}

TEST(MdbText, CompressedOnlyFromThreeToTenTwentyFourCharactersOfLatin1) {
    using output::mdb::ByteString;
    auto hex = [](const ByteString& b) {
        std::string h;
        for (uint8_t c : b) {
            char two[4];
            std::snprintf(two, sizeof two, "%02x ", c);
            h += two;
        }
        return h;
    };
    const output::mdb::CodePageText cp1252{dbf::Dbf_CodePage("cp1252")};
    const output::mdb::CodePageText cp1251{dbf::Dbf_CodePage("cp1251")};
    auto encode = [](const output::mdb::CodePageText& text, const std::string& bytes, bool allowed = true) {
        ByteString out = {0xAA};  // appended after what is there
        text.Append(bytes, allowed, out);
        EXPECT_EQ(out.size() - 1, text.StoredSize(bytes, allowed)) << bytes.substr(0, 20);
        return ByteString(out.begin() + 1, out.end());
    };
    EXPECT_EQ(hex(encode(cp1252, "Abc")), "ff fe 41 62 63 ");
    EXPECT_EQ(hex(encode(cp1252, "hi")), "68 00 69 00 ");
    EXPECT_EQ(hex(encode(cp1252, "Abc", false)), "41 00 62 00 63 00 ");
    EXPECT_EQ(hex(encode(cp1252, "\xE9t\xE9")), "ff fe e9 74 e9 ");        // "été"
    EXPECT_EQ(hex(encode(cp1251, "\xCC\xE8\xF0")), "1c 04 38 04 40 04 ");  // "Мир"
    EXPECT_EQ(hex(encode(cp1251, "ab\xE9")), "61 00 62 00 39 04 ");        // one Cyrillic letter widens all
    EXPECT_EQ(hex(encode(cp1252, "ab\x80")), "61 00 62 00 ac 20 ");        // "ab€"
    EXPECT_EQ(hex(encode(cp1252, "a\x81z")), "ff fe 61 81 7a ");           // undefined: U+0081
    EXPECT_EQ(hex(encode(cp1252, std::string("a\0bc", 4))), "ff fe 61 62 63 ");  // U+0000 never stored
    EXPECT_EQ(hex(encode(cp1252, std::string("\0\0\0x", 4))), "78 00 ");
    EXPECT_EQ(encode(cp1252, std::string(1024, 'x')).size(), 1026u);
    EXPECT_EQ(encode(cp1252, std::string(1025, 'x')).size(), 2050u);
    std::string latin(1024, 'x');
    latin[0] = '\xE9';
    EXPECT_EQ(encode(cp1252, latin).size(), 1026u);
    EXPECT_EQ(encode(cp1252, latin + std::string(3, '\0')).size(), 1026u) << "zero bytes are no characters";
    EXPECT_EQ(encode(cp1252, latin + "y").size(), 2050u);

    // Long mixed values, through both the plain-ASCII and the table path,
    // against the code page's own conversion.
    const std::string mixed = std::string(40, 'a') + "\x80 and \xE9 " + std::string(1500, 'z') + "\xFF";
    const ByteString wide = encode(cp1252, mixed);
    EXPECT_EQ(wide, [&] {
        ByteString expected;
        for (char16_t u : output::mdb::ToUtf16(dbf::Dbf_CodePage("cp1252").ToText(mixed)))
            output::mdb::Append16(expected, uint16_t(u));
        return expected;
    }());
    EXPECT_EQ(cp1252.TrimTrailingBlanks("ab  "), "ab");
    EXPECT_EQ(cp1252.TrimTrailingBlanks(" \xA0 "), " \xA0") << "a no-break space is no blank";
}

// Multi-byte pages store the characters their sequences stand for, and
// StoredSize agrees with Append on every value.
TEST(MdbText, MultiByteCodePagesStoreWholeCharacters) {
    using output::mdb::ByteString;
    const output::mdb::CodePageText gbk{dbf::Dbf_CodePage("cp936")};
    const output::mdb::CodePageText utf8{dbf::Dbf_CodePage("UTF-8")};
    auto encode = [](const output::mdb::CodePageText& text, const std::string& bytes, bool allowed = true) {
        ByteString out = {0xAA};
        text.Append(bytes, allowed, out);
        EXPECT_EQ(out.size() - 1, text.StoredSize(bytes, allowed)) << bytes.substr(0, 20);
        return ByteString(out.begin() + 1, out.end());
    };
    EXPECT_EQ(encode(gbk, "\xD6\xD0\xB9\xFA"), (ByteString{0x2D, 0x4E, 0xFD, 0x56}));  // "中国"
    EXPECT_EQ(encode(gbk, "ab\xD6"), (ByteString{0xFF, 0xFE, 'a', 'b', 0xD6}))
        << "a lead byte alone is U+00D6";
    EXPECT_EQ(encode(gbk, std::string("\xD6\0\xD0 ", 4)), (ByteString{0xFF, 0xFE, 0xD6, 0xD0, ' '}))
        << "a zero byte is no text and ends the sequence";
    EXPECT_EQ(encode(gbk, "abc"), (ByteString{0xFF, 0xFE, 'a', 'b', 'c'}));
    EXPECT_EQ(encode(utf8, "caf\xC3\xA9"), (ByteString{0xFF, 0xFE, 'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(encode(utf8, "caf\xC3\xA9", false), (ByteString{'c', 0, 'a', 0, 'f', 0, 0xE9, 0}));
    EXPECT_EQ(encode(utf8, "\xF0\x9F\x98\x80"), (ByteString{0x3D, 0xD8, 0x00, 0xDE}));  // a surrogate pair
    EXPECT_EQ(encode(utf8, "\xE2\x82"), (ByteString{0xE2, 0, 0x82, 0})) << "each byte of a cut sequence";
    // Every page, long values that cross the single-byte path's blocks.
    const std::string longGbk = std::string(37, 'a') + "\xD6\xD0" + std::string(1200, 'b') + "\xB9\xFA";
    EXPECT_EQ(encode(gbk, longGbk).size(), 2 * (37 + 1 + 1200 + 1));
    EXPECT_EQ(encode(gbk, std::string(1024, 'x')).size(), 1026u);
    EXPECT_EQ(gbk.TrimTrailingBlanks("\xD6\xD0  "), "\xD6\xD0");
    EXPECT_TRUE(utf8.IsOwnUtf8("plain"));
    EXPECT_FALSE(gbk.IsOwnUtf8("\xD6\xD0"));
}

// Dates are days since 1899-12-30, negative before it; mdbtools cannot print
// those (a known limit), so they are checked here by value.
TEST(MdbDates, DaysSinceTheOleEpoch) {
    const std::pair<const char*, double> cases[] = {
        {"18991230", 0},       {"18991229", -1},      {"18500704", -18076}, {"20240229", 45351},
        {"01000101", -657434}, {"99991231", 2958465}, {" 19000301 ", 61},
    };
    for (const auto& [text, days] : cases) {
        double value = 1e9;
        EXPECT_TRUE(output::mdb::ParseDate(text, value)) << text;
        EXPECT_EQ(value, days) << text;
    }
    double ignored;
    for (const char* invalid : {"00991231", "20230229", "20241301", "20240100", "2024-1-1", "2024010", ""})
        EXPECT_FALSE(output::mdb::ParseDate(invalid, ignored)) << invalid;
}

// A number's value is the double nearest to the decimal, as a correctly
// rounding reader (glibc's strtod) gives it, whichever way it is computed.
TEST(MdbNumbers, ValuesAreTheNearestDoubles) {
    std::vector<std::string> cases = {"0",
                                      "-0",
                                      "1.",
                                      ".5",
                                      "0.1",
                                      "-123.45",
                                      "  42  ",
                                      "9007199254740991",
                                      "9007199254740993",
                                      "0.30000000000000004",
                                      "123456789012345.6",
                                      "1.5E+3",
                                      "00000000000000000000001.5",
                                      "1.00000000000000000000001",
                                      "0.0000000000000000000000123"};
    std::mt19937_64 random(20240115);
    for (int k = 0; k < 20000; ++k) {
        std::string c = random() % 2 ? "-" : "";
        const int digits = 1 + int(random() % 20);
        const int point = int(random() % (digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                c += '.';
            c += char('0' + random() % 10);
        }
        cases.push_back(c);
    }
    for (const std::string& c : cases) {
        output::mdb::ParsedNumber number;
        ASSERT_TRUE(output::mdb::ParseNumber(c, number)) << c;
        const double expected = std::strtod(c.c_str(), nullptr);
        EXPECT_EQ(number.value, expected) << c;
        EXPECT_EQ(std::signbit(number.value), std::signbit(expected)) << c;
    }
}

// The index key example of the format's description: ParentId 0x0F000001
// and Name "MSysObjects", row 4 of page 14.
TEST(MdbIndexKey, MatchesTheDocumentedExample) {
    const output::mdb::ByteString entry =
        output::mdb::IndexKey().Long(0x0F000001).Text(u"MSysObjects").Entry(14, 4);
    const output::mdb::ByteString expected = {0x7F, 0x8F, 0x00, 0x00, 0x01, 0x7F, 0x60, 0x6B,
                                              0x76, 0x6B, 0x64, 0x4C, 0x5B, 0x51, 0x4D, 0x6D,
                                              0x6B, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x04};
    EXPECT_EQ(entry, expected);
    EXPECT_EQ(output::mdb::IndexKey().Long(int32_t(0x80000000)).Entry(0, 0)[1], 0x00);
}

// Pages written in any order, some long after the pages that follow them
// (more than the file holds back), all land where they belong.
TEST(MdbPageFile, PagesLandWhereTheyBelongWhateverTheOrder) {
    TempDir dir;
    const std::string path = (dir.Path() / "pages").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    output::mdb::PageFile pages(file, 3);
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 6000; ++i)  // 24 MB
        numbers.push_back(pages.Allocate());
    // Page 3 stays open to the end, as a sparse memo column's page does;
    // the others come in small out-of-order groups.
    std::vector<uint32_t> order(numbers.begin() + 1, numbers.end());
    for (size_t i = 0; i + 3 < order.size(); i += 4)
        std::swap(order[i], order[i + 3]);
    order.push_back(numbers.front());
    order.insert(order.end(), {0, 1, 2});
    output::mdb::ByteString page(4096);
    for (uint32_t n : order) {
        for (size_t k = 0; k < page.size(); k += 4)
            output::mdb::Put32(&page[k], n * 7919 + uint32_t(k));
        pages.Write(n, page);
    }
    pages.Flush();
    ASSERT_EQ(std::fclose(file), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), size_t(pages.PageCount()) * 4096);
    for (uint32_t n = 0; n < pages.PageCount(); ++n)
        for (size_t k = 0; k < 4096; k += 1024)
            ASSERT_EQ(output::mdb::Get32(reinterpret_cast<const uint8_t*>(bytes.data()) + n * 4096 + k),
                      n * 7919 + uint32_t(k))
                << "page " << n;
}

// A write that fails on the writing thread is raised to the caller, by a
// later Write or at the latest by Flush.
TEST(MdbPageFile, FailedWriteIsRaised) {
    TempDir dir;
    const std::string path = (dir.Path() / "pages").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string raised;
    try {
        output::mdb::PageFile pages(file, 0);
        const output::mdb::ByteString page(4096, 0x5A);
        for (int i = 0; i < 2000; ++i)  // 8 MB
            pages.Write(pages.Allocate(), page);
        pages.Flush();
    } catch (const std::runtime_error& e) {
        raised = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    std::fclose(file);
    EXPECT_EQ(raised.rfind("cannot write: ", 0), 0u) << raised;
}

// A reused page keeps nothing of its last rows: what lies between the row
// offsets and the rows is zeros.
TEST(MdbDataPage, ReusedPageHoldsOnlyItsOwnRows) {
    output::mdb::DataPage page(output::mdb::kLongValueOwner);
    page.Add(output::mdb::ByteString(3000, 0xEE));
    page.Add(output::mdb::ByteString(500, 0xDD));
    ASSERT_EQ(page.Bytes()[4095], 0xEE);
    page.Reset(output::mdb::kLongValueOwner);
    page.Add(output::mdb::ByteString(10, 0x11));
    const uint8_t* bytes = page.Bytes();
    EXPECT_EQ(output::mdb::Get32(bytes + 4), output::mdb::kLongValueOwner);
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 4086);
    for (size_t i = 16; i < 4086; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (size_t i = 4086; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0x11) << "byte " << i;
}

// ---------------------------------------------------------------------------
// The save step's rules for the Access kind.

class MdbSaveTest : public ::testing::Test {
protected:
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    TempDir source, destination;
    std::string table;

    void SetUp() override { table = EveryType(source).table; }

    output::SaveResult Save(const output::SaveCallbacks& callbacks = {}) {
        dbf::Dbf_Connection connection(running, codePage);
        return output::SaveRecoveredTable(connection,
                                          {table, "", destination.Path().string(), output::OutputKind::Mdb},
                                          running, callbacks);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(destination.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Contents(const std::string& name) const {
        std::ifstream in(destination.Path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(MdbSaveTest, WritesOneDatabaseAndReportsProgressOverBothReadings) {
    std::vector<output::SaveProgress> progress;
    output::SaveCallbacks callbacks;
    callbacks.progress = [&](const output::SaveProgress& p) { progress.push_back(p); };
    const output::SaveResult result = Save(callbacks);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_EQ(Files(), std::vector<std::string>{"every_recovered.mdb"});
    EXPECT_EQ(result.message, "5 records were saved to " +
                                  (destination.Path() / "every_recovered.mdb").string() +
                                  " (table \"every\").");
    ASSERT_EQ(progress.size(), 10u);  // each record once in each pass, counted as records
    for (size_t i = 0; i < progress.size(); ++i) {
        const output::SaveProgress& p = progress[i];
        EXPECT_EQ(p.records, int64_t(i % 5 + 1)) << i;
        EXPECT_EQ(p.total, 5) << i;
        EXPECT_EQ(p.pass, int(i / 5 + 1)) << i;
        EXPECT_EQ(p.passes, 2) << i;
        EXPECT_DOUBLE_EQ(p.Fraction(), double(i + 1) / 10) << i;
    }
}

TEST_F(MdbSaveTest, ExistingDatabaseIsReplacedOnlyAfterYes) {
    std::ofstream(destination.Path() / "every_recovered.mdb") << "keep me";
    output::SaveCallbacks no;
    std::vector<std::string> asked;
    no.confirmReplace = [&](const std::vector<std::string>& files) {
        asked = files;
        return false;
    };
    EXPECT_EQ(Save(no).status, output::SaveStatus::Declined);
    EXPECT_EQ(asked, std::vector<std::string>{(destination.Path() / "every_recovered.mdb").string()});
    EXPECT_EQ(Contents("every_recovered.mdb"), "keep me");

    output::SaveCallbacks yes;
    yes.confirmReplace = [](const std::vector<std::string>&) { return true; };
    ASSERT_EQ(Save(yes).status, output::SaveStatus::Saved);
    EXPECT_EQ(Contents("every_recovered.mdb").substr(4, 15), "Standard Jet DB");
    EXPECT_EQ(Files(), std::vector<std::string>{"every_recovered.mdb"});
}

TEST_F(MdbSaveTest, StopInEitherReadingLeavesNothingBehind) {
    std::ofstream(destination.Path() / "every_recovered.mdb") << "keep me";
    for (int64_t stopAt : {1, 5, 6, 9}) {  // first reading, its end, second reading
        running.store(1);
        output::SaveCallbacks callbacks;
        callbacks.confirmReplace = [](const std::vector<std::string>&) { return true; };
        callbacks.progress = [&](const output::SaveProgress& p) {
            if (p.records + (p.pass - 1) * p.total == stopAt)
                running.store(0);
        };
        const output::SaveResult result = Save(callbacks);
        EXPECT_EQ(result.status, output::SaveStatus::Stopped) << stopAt;
        EXPECT_EQ(Files(), std::vector<std::string>{"every_recovered.mdb"}) << stopAt;
        EXPECT_EQ(Contents("every_recovered.mdb"), "keep me") << stopAt;
    }
}

TEST_F(MdbSaveTest, FailingWriteLeavesNothingBehind) {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const output::SaveResult result = Save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result.status, output::SaveStatus::Failed);
    EXPECT_NE(result.message.find("every_recovered.mdb"), std::string::npos) << result.message;
    EXPECT_TRUE(Files().empty());
}

TEST_F(MdbSaveTest, AFailureNamesTheDatabaseOnce) {
    const fs::path taken = destination.Path() / "every_recovered.mdb";
    fs::create_directory(taken);
    output::SaveCallbacks callbacks;
    callbacks.confirmReplace = [](const std::vector<std::string>&) { return true; };
    const output::SaveResult result = Save(callbacks);
    EXPECT_EQ(result.status, output::SaveStatus::Failed);
    EXPECT_EQ(result.message, taken.string() + ": is a folder, not a file. Nothing was saved.");
}

// A database that would not stay below the limit is refused before anything
// is written; the bound behind that decision holds and is not far off.
TEST(MdbFileSize, RefusedBeforeWritingWhenTheBoundReachesTheLimit) {
    struct Case {
        const char* name;
        std::function<SourceTable(const TempDir&)> build;
    } cases[] = {{"EveryType", EveryType},
                 {"LongValueSizes", LongValueSizes},
                 {"ManyPages", ManyPages},
                 {"Wide", Wide}};
    for (const Case& c : cases) {
        TempDir source, destination;
        const SourceTable s = c.build(source);
        dbf::ProcessRunningFlag running{1};
        dbf::Dbf_CodePage codePage;
        auto save = [&](uint64_t limit) {
            dbf::Dbf_Connection connection(running, codePage);
            dbf::Dbf_Recovery recovery(connection);
            EXPECT_EQ(recovery.Open(s.table, s.donor), dbf::RecoveryOutcome::Ready);
            const std::string out = (destination.Path() / "out.mdb").string();
            output::SaveResult result =
                output::SaveMdbTable(connection, recovery.FieldCount(), recovery.RecordCount(), s.table, out,
                                     running, {}, {limit});
            connection.CloseTable();
            return result;
        };
        const output::SaveResult saved = save(output::kMaxMdbBytes);
        ASSERT_EQ(saved.status, output::SaveStatus::Saved) << c.name << ": " << saved.message;
        const uint64_t size = fs::file_size(destination.Path() / "out.mdb");
        fs::remove(destination.Path() / "out.mdb");

        // The smallest limit that still takes the table lies between the
        // actual size and 1.25 times it (plus the bitmap pages a limit must
        // allow for).
        uint64_t low = size, high = size * 5 / 4 + 40 * 4096;
        EXPECT_EQ(save(high).status, output::SaveStatus::Saved) << c.name << ": bound too loose for " << size;
        fs::remove(destination.Path() / "out.mdb");
        const output::SaveResult refused = save(low);
        EXPECT_EQ(refused.status, output::SaveStatus::Failed) << c.name;
        EXPECT_NE(refused.message.find("must stay below"), std::string::npos) << refused.message;
        EXPECT_NE(refused.message.find("Nothing was saved"), std::string::npos) << refused.message;
        EXPECT_TRUE(fs::is_empty(destination.Path())) << c.name;
    }
}

// A memo longer than one Access value can hold is refused, not cut.
// Over 16 MB at two bytes a character, but Latin text is stored a byte per
// character: the memo is saved whole, the table never refused for it.
TEST(MdbFileSize, MemoOfMoreThanEightMillionLatinCharactersIsSavedWhole) {
    TempDir source, destination;
    MemoBuilder memo;
    const int big = memo.AddPrefixed(std::string((size_t(1) << 23) + 10, 'x'));
    TableBuilder t;
    t.Version(0x8B).Field("NOTE", 'M', 10).Record({RightAligned(std::to_string(big), 10)});
    source.Write("big.dbt", memo.Build());
    const std::string table = source.Write("big.dbf", t.Build());
    const output::SaveResult result =
        SaveCopy({table, "", destination.Path().string(), output::OutputKind::Mdb});
    EXPECT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
}

// ---------------------------------------------------------------------------
// The readable tables of the shared corpus.

class MdbCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(MdbCorpusTest, BothReadersSeeWhatThePreviewShowed) {
    const std::string path = (SharedCorpusDir() / GetParam()).string();
    const PreviewTable preview = ReadAsPreview(path, "", "cp1252");
    if (preview.rows.empty())
        GTEST_SKIP() << GetParam() << ": the preview shows no records, so there is nothing to save";
    std::string stem = fs::path(path).stem().string();
    const std::u16string name = output::mdb::TableNameFromStem(stem);
    SaveAndCompare(path, "", "cp1252", std::string(name.begin(), name.end()));
}

// Named after the table's path, so a case keeps its name when tables are added.
INSTANTIATE_TEST_SUITE_P(Real, MdbCorpusTest, ::testing::ValuesIn(SharedCorpusTables()),
                         [](const auto& info) { return CorpusCaseName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MdbCorpusTest);

TEST(MdbCorpus, SharedFolderPresent) {
    if (SharedCorpusDir().empty())
        GTEST_SKIP() << "../shared/corpus/real is absent; the corpus tables are not saved as MDB";
    EXPECT_FALSE(SharedCorpusTables().empty());
}

}  // namespace

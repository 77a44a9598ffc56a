// Large and shared memos in both kinds of copy: memo text stored a byte per
// character where Jet 4 allows it, a memo too long for an Access value cut
// and reported instead of refusing the table, and a memo that many records
// name written once into a dBASE copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Dbf_Connection.h"
#include "MdbInspector.h"
#include "MdbReaders.h"
#include "RecoveredTableSaver.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "mdb/MemoText.h"

namespace {

using namespace testing_support;
using output::mdb::ByteString;
namespace fs = std::filesystem;

bool Contains(const std::vector<std::string>& sentences, const std::string& part) {
    return std::any_of(sentences.begin(), sentences.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// Stored text read back the way mdb-reader 3.2.0 reads it, quirk included:
// in two-byte mode it takes a character only when two more bytes follow its
// first, so a two-byte character that ends the value is lost. mdbtools reads
// the same modes without that quirk.
std::u16string ReadLikeMdbReader(const ByteString& stored) {
    std::u16string text;
    if (stored.size() <= 2 || stored[0] != 0xFF || stored[1] != 0xFE) {
        for (size_t i = 0; i + 1 < stored.size(); i += 2)
            text.push_back(char16_t(stored[i] | stored[i + 1] << 8));
        return text;
    }
    bool oneByte = true;
    for (size_t at = 2; at < stored.size();) {
        const uint8_t b = stored[at++];
        if (b == 0)
            oneByte = !oneByte;
        else if (oneByte)
            text.push_back(char16_t(b));
        else if (stored.size() - at >= 2)
            text.push_back(char16_t(b | stored[at++] << 8));
    }
    return text;
}

struct MemoTextCase {
    const char* what;
    std::u16string text;
    size_t maxBytes;
    size_t storedBytes;
    size_t unitsKept;  // of text, when cut
};

TEST(MdbMemoText, CompressedInRunsWhereReadersTakeItAndCutToFit) {
    const std::u16string latin(3000, u'x');
    const std::u16string cyrillic = u"\u041c\u0438\u0440";                  // "Мир"
    const std::u16string mixed = cyrillic + u", hello world, " + cyrillic;  // runs of both
    const std::u16string han = u"ab\u4e00cd";                               // U+4E00: a zero low byte
    const std::u16string smile = u"ab\U0001F603";                           // a surrogate pair
    const size_t any = 1 << 24;
    const MemoTextCase cases[] = {
        {"Latin text of any length: FF FE and a byte each", latin, any, 3002, 3000},
        {"two characters: plain is as short", u"hi", any, 4, 2},
        {"wide text alone: plain is shorter", cyrillic, any, 6, 3},
        // FF FE, 00 Мир (6), 00 ", hello world, " (15), 00 Мир (6), 00
        {"runs of both kinds switch where it saves room", mixed, any, 2 + 1 + 6 + 1 + 15 + 1 + 6 + 1, 24},
        {"a one-byte run of two between wide ones stays wide", cyrillic + u"ab" + cyrillic, any, 16, 8},
        {"a zero low byte keeps the text plain", han, any, 10, 5},
        {"Latin cut to the room", latin, 7, 7, 5},
        {"wide text cut to the room", cyrillic, 5, 4, 2},
        {"a surrogate pair is never split", smile, 7, 4, 2},
        {"a run cut in two-byte mode still switches back", u"abc" + cyrillic, 10, 10, 5},
    };
    for (const MemoTextCase& c : cases) {
        ByteString stored = {0xAA};  // appended after what is there
        const bool cut = output::mdb::AppendMemoText(c.text, true, c.maxBytes, stored);
        stored.erase(stored.begin());
        EXPECT_EQ(stored.size(), c.storedBytes) << c.what;
        EXPECT_LE(stored.size(), c.maxBytes) << c.what;
        EXPECT_EQ(cut, c.unitsKept < c.text.size()) << c.what;
        EXPECT_EQ(ReadLikeMdbReader(stored), c.text.substr(0, c.unitsKept)) << c.what;
    }
    ByteString plain;
    output::mdb::AppendMemoText(latin, false, any, plain);
    EXPECT_EQ(plain.size(), 6000u) << "a column that does not allow compression";
}

// A table with one memo field; each record's memo given as its bytes.
std::string MemoTable(const TempDir& dir, const std::vector<std::string>& memos, uint8_t languageDriver = 0) {
    MemoBuilder memo;
    TableBuilder t;
    t.Version(0x83).LanguageDriver(languageDriver).Field("ID", 'N', 4).Field("NOTE", 'M', 10);
    for (size_t r = 0; r < memos.size(); ++r)
        t.Record({RightAligned(std::to_string(r + 1), 4),
                  RightAligned(std::to_string(memo.AddPlain(memos[r])), 10)});
    dir.Write("big.dbt", memo.Build());
    return dir.Write("big.dbf", t.Build());
}

output::SaveResult Save(const std::string& table, const TempDir& to, output::OutputKind kind,
                        const std::string& codePageName = "cp1252") {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage(codePageName);
    dbf::Dbf_Connection connection(running, codePage);
    output::SaveRequest request{table, "", to.Path().string(), kind};
    return output::SaveRecoveredTable(connection, request, running, {});
}

// The memo column of every row, read below the readers: mdb-reader takes
// minutes over a memo of megabytes, and mdb-export prints only its first
// 199,999 bytes.
std::vector<std::string> StoredMemos(const std::string& mdb) {
    std::vector<std::string> memos;
    const MdbInspector file(mdb);
    EXPECT_TRUE(file.Ok()) << mdb;
    const auto tables = file.Tables();
    if (tables.count("big") == 0) {
        ADD_FAILURE() << "no table big in " << mdb;
        return memos;
    }
    for (const MdbRow& row : file.Rows(file.Definition(tables.at("big"))))
        memos.push_back(row.cells.at("NOTE").bytes);
    return memos;
}

TEST(MdbMemoSize, NineMegabytesOfLatinTextAreSavedWhole) {
    TempDir source, to;
    std::string text(9000000, ' ');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    text[5] = '\xE9';  // Latin-1 too is a byte per character
    const std::string table = MemoTable(source, {text, "short"});
    const output::SaveResult result = Save(table, to, output::OutputKind::Mdb);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    const std::string mdb = (to.Path() / "big_recovered.mdb").string();
    EXPECT_LT(fs::file_size(mdb), 9500000u) << "the memo is stored a byte per character";

    if (HaveMdbTools()) {
        const MdbToolsView tools = ReadWithMdbTools(mdb, "big");
        EXPECT_TRUE(tools.problems.empty()) << tools.problems.front();
        ASSERT_EQ(tools.rows.size(), 3u);
        // mdb-export prints at most 199,999 bytes of a value.
        const std::string utf8 = "abcde\xC3\xA9ghij";
        EXPECT_EQ(tools.rows[1][1].substr(0, utf8.size()), utf8);
        EXPECT_EQ(tools.rows[2][1], "short");
    }
    const std::vector<std::string> memos = StoredMemos(mdb);
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_EQ(memos[0].size(), text.size() + 1) << "every character, é as two bytes of UTF-8";
    EXPECT_EQ(memos[0].substr(memos[0].size() - 5), text.substr(text.size() - 5));
    EXPECT_EQ(memos[1], "short");
}

TEST(MdbMemoSize, AMemoOfWideTextTooLongForAnAccessValueIsCutAndReported) {
    TempDir source, to;
    // 9,000,000 Cyrillic letters: 18 MB as UTF-16, more than a value holds.
    std::string text(9000000, '\xE0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char(0xE0 + i % 32);
    const std::string table = MemoTable(source, {text, "\xEC\xE8\xF0"}, 0xC9);  // cp1251
    const output::SaveResult result = Save(table, to, output::OutputKind::Mdb, "cp1251");
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_TRUE(Contains(result.warnings,
                         "1 memo holds more text than an Access Memo value stores "
                         "(16,777,215 bytes as stored); it was cut there in the Access copy."));
    EXPECT_TRUE(Contains(result.report.Losses(), "1 memo holds more text"));

    const std::string mdb = (to.Path() / "big_recovered.mdb").string();
    const std::vector<std::string> memos = StoredMemos(mdb);
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_EQ(memos[0].size(), 2u * 8388607) << "as many two-byte letters as fit";
    EXPECT_EQ(memos[1], "\xD0\xBC\xD0\xB8\xD1\x80");
    if (HaveMdbTools()) {
        const MdbToolsView tools = ReadWithMdbTools(mdb, "big");
        EXPECT_TRUE(tools.problems.empty()) << tools.problems.front();
        ASSERT_EQ(tools.rows.size(), 3u);
        EXPECT_EQ(tools.rows[1][1].substr(0, 4), "\xD0\xB0\xD0\xB1");  // "аб"
        EXPECT_EQ(tools.rows[2][1], "\xD0\xBC\xD0\xB8\xD1\x80");
    }
}

// 50 records name one memo of 3,000,000 bytes. Within the bound on repeated
// memo bytes for one reading (147 MB), though not for two: the Access save
// reads every record twice, and its copy holds the memo in every record.
TEST(MdbMemoSize, ASharedMemoIsRepeatedInEveryRecordOfTheAccessCopy) {
    TempDir source, to;
    MemoBuilder memo;
    const int block = memo.AddPlain(std::string(3000000, 's'));
    TableBuilder t;
    t.Version(0x83).Field("ID", 'N', 4).Field("NOTE", 'M', 10);
    for (int r = 1; r <= 50; ++r)
        t.Record({RightAligned(std::to_string(r), 4), RightAligned(std::to_string(block), 10)});
    source.Write("big.dbt", memo.Build());
    const std::string table = source.Write("big.dbf", t.Build());

    const output::SaveResult result = Save(table, to, output::OutputKind::Mdb);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    EXPECT_TRUE(
        Contains(result.report.Notes(), "50 records name a memo block that another record names too"));
    const std::vector<std::string> memos = StoredMemos((to.Path() / "big_recovered.mdb").string());
    ASSERT_EQ(memos.size(), 50u);
    EXPECT_TRUE(
        std::all_of(memos.begin(), memos.end(), [](const std::string& m) { return m.size() == 3000000; }));
}

// 100 records name one memo: the dBASE copy holds it once, and every record
// of the copy points at it.
TEST(DbfSharedMemos, ASharedMemoIsWrittenOnceAndNamedByEveryRecord) {
    struct Case {
        const char* what;
        uint8_t version;
        bool foxPro;
    };
    for (const Case& c : {Case{"dBASE III", 0x83, false}, Case{"FoxPro", 0xF5, true}}) {
        TempDir source, to;
        const std::string text(100000, 'q');
        TableBuilder t;
        t.Version(c.version).Field("ID", 'N', 4).Field("NOTE", 'M', 10);
        int block = 0;
        if (c.foxPro) {
            FptBuilder fpt;
            block = fpt.Add(text);
            source.Write("shared.fpt", fpt.Build());
        } else {
            MemoBuilder memo;
            block = memo.AddPlain(text);
            source.Write("shared.dbt", memo.Build());
        }
        for (int r = 1; r <= 100; ++r)
            t.Record({RightAligned(std::to_string(r), 4), RightAligned(std::to_string(block), 10)});
        const std::string table = source.Write("shared.dbf", t.Build());

        const output::SaveResult result = Save(table, to, output::OutputKind::Dbf);
        ASSERT_EQ(result.status, output::SaveStatus::Saved) << c.what << ": " << result.message;
        ASSERT_EQ(result.files.size(), 2u) << c.what;
        EXPECT_LT(fs::file_size(result.files[1]), 2 * text.size()) << c.what << ": the memo is there once";
        EXPECT_TRUE(
            Contains(result.report.Notes(), "100 records name a memo block that another record names too"))
            << c.what;

        dbf::ProcessRunningFlag running{1};
        dbf::Dbf_CodePage codePage;
        dbf::Dbf_Connection copy(running, codePage);
        ASSERT_TRUE(copy.AnalyzeTable(result.files[0])) << c.what;
        ASSERT_EQ(copy.ComputeRecordCount(), 100) << c.what;
        dbf::Dbf_RecordText record;
        for (int64_t r = 0; r < 100; ++r) {
            copy.ReadRecordText(r, record);
            ASSERT_EQ(record.Cell(1), text) << c.what << ", record " << r + 1;
        }
    }
}

}  // namespace

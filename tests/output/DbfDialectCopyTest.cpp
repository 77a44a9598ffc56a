// A repaired table is written back in its own dialect: the header, the
// descriptors and the memo file its program expects, read back by our engine
// as the preview showed the original and by dbfread with its own types.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "DbfCopyLayout.h"
#include "Dbf_Connection.h"
#include "ExternalReaders.h"
#include "PreviewReader.h"
#include "SaveCopy.h"
#include "TableBuilder.h"
#include "TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32LE(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16LE(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint16_t U16BE(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1]));
}

std::string Bits(uint8_t byte) {
    return std::string(1, char(byte));
}

// The table as dbfread parses it, by its own type rules (tests/readers/dbfread_typed.py).
std::optional<nlohmann::json> DbfreadTyped(const std::string& path) {
    const auto out =
        RunCommand("/usr/bin/python3 " + ShellQuote(std::string(DBF_TEST_READERS_DIR) + "/dbfread_typed.py") +
                   " " + ShellQuote(path) + "");
    if (!out)
        return std::nullopt;
    return nlohmann::json::parse(*out);
}

struct Saved {
    output::SaveResult result;
    std::string table;  // bytes of the copy
    std::string memo;   // bytes of its memo file, when it has one
    std::string memoName;
};

Saved SaveAndRead(const std::string& sourceTable, const TempDir& destination) {
    Saved saved;
    saved.result = SaveCopy({sourceTable, "", destination.Path().string()});
    if (saved.result.status != output::SaveStatus::Saved)
        return saved;
    saved.table = ReadAll(saved.result.files.at(0));
    if (saved.result.files.size() > 1) {
        saved.memo = ReadAll(saved.result.files[1]);
        saved.memoName = fs::path(saved.result.files[1]).filename().string();
    }
    return saved;
}

// A free-standing Visual FoxPro table as FoxPro writes one inside a database:
// the backlink names the container, byte 28 announces a structural index and
// a memo file, the key counts up by itself, and the memo file has 32-byte blocks.
struct FoxProFixture {
    TempDir source;
    std::string table;

    FoxProFixture() {
        TableBuilder fox;
        fox.Version(0x32)
            .Layout(BuiltLayout::VisualFoxPro)
            .LanguageDriver(0x03)
            .FlaggedField("ID", 'I', 4, 0x0C)
            .FlaggedField("PRICE", 'Y', 8, 0x04, 4)
            .FlaggedField("SEEN", 'T', 8, 0x04)
            .FlaggedField("RATE", 'B', 8, 0x04, 2)
            .FlaggedField("NICK", 'V', 6, 0x02)
            .FlaggedField("RAW", 'Q', 4, 0x00)
            .FlaggedField("NOTES", 'M', 4, 0x00)
            .FlaggedField("_NullFlags", '0', 1, 0x05);
        FptBuilder fpt(32);
        const int memo = fpt.Add("A note\r\nthat spans a block boundary of 32 bytes, easily.");
        // Null bits: NICK's length bit 0, NICK's null bit 1, RAW's length bit 2.
        fox.RawRecord(" " + LittleEndian(1, 4) + LittleEndian(123456, 8) + LittleEndian(2457707, 4) +
                      LittleEndian(33044000, 4) + LittleEndian(0x4004000000000000, 8) + "Ann  \x03" +
                      std::string("\xAA\xBB\x02\x00", 4) + LittleEndian(uint64_t(memo), 4) + Bits(0x05));
        fox.RawRecord("*" + LittleEndian(2, 4) + LittleEndian(uint64_t(-10000), 8) + std::string(8, '\0') +
                      LittleEndian(0, 8) + std::string(6, ' ') + "\x01\x02\x03\x04" + LittleEndian(0, 4) +
                      Bits(0x02));
        Bytes bytes = fox.Build();
        bytes[28] = 0x03;  // structural .CDX and memo file
        const std::string backlink = "northwind.dbc";
        std::copy(backlink.begin(), backlink.end(), bytes.begin() + 32 + 32 * 8 + 1);
        PutInt32(bytes, 32 + 19, 78);  // ID: next value 78, step 1
        bytes[32 + 23] = 1;
        table = source.Write("orders.dbf", bytes);
        source.Write("orders.fpt", fpt.Build());
    }
};

TEST(DbfDialectCopy, VisualFoxProIsWrittenBackAsVisualFoxPro) {
    FoxProFixture fox;
    const PreviewTable preview = ReadAsPreview(fox.table, "", "cp1252");
    TempDir destination;
    const Saved saved = SaveAndRead(fox.table, destination);
    ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    EXPECT_EQ(saved.memoName, "orders_recovered.fpt");

    const std::string& t = saved.table;
    EXPECT_EQ(uint8_t(t[0]), 0x32) << "the source's version byte";
    EXPECT_EQ(uint8_t(t[28]), 0x02) << "a memo file, and no structural index that was not written";
    EXPECT_EQ(U16LE(t, 8), 32 * 8 + 33 + 263);
    EXPECT_EQ(t.substr(32 * 8 + 33, 263), std::string(263, '\0')) << "the backlink is zeroed";
    // Descriptors: displacements run on, flags stay, the counter goes on from 78.
    const int lengths[] = {4, 8, 8, 8, 6, 4, 4, 1};
    const uint8_t flags[] = {0x0C, 0x04, 0x04, 0x04, 0x02, 0x00, 0x00, 0x05};
    uint32_t displacement = 1;
    for (int i = 0; i < 8; ++i) {
        const size_t at = 32 + 32 * size_t(i);
        EXPECT_EQ(U32LE(t, at + 12), displacement) << "field " << i;
        EXPECT_EQ(uint8_t(t[at + 18]), flags[i]) << "field " << i;
        displacement += uint32_t(lengths[i]);
    }
    EXPECT_EQ(U32LE(t, 32 + 19), 78u);
    EXPECT_EQ(uint8_t(t[32 + 23]), 1);
    EXPECT_EQ(t.substr(32 * 8, 10), std::string("_NullFlags"));
    // The memo file keeps its 32-byte blocks, past a 512-byte header.
    EXPECT_EQ(U16BE(saved.memo, 6), 32);
    EXPECT_EQ(U32LE(t, 32 * 8 + 33 + 263 + 1 + 4 + 8 + 8 + 8 + 6 + 4), 16u) << "the first memo's block";

    const PreviewTable reread = ReadAsPreview(saved.result.files[0], "", "cp1252");
    EXPECT_EQ(reread.names, preview.names);
    EXPECT_EQ(reread.rows, preview.rows);
    EXPECT_EQ(preview.rows.at(1).at(4), "") << "NULL stays NULL";

    if (!HaveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed; run scripts/bootstrap";
    const auto dump = DbfreadTyped(saved.result.files[0]);
    ASSERT_TRUE(dump) << "dbfread could not read the copy";
    // dbfread leaves deleted records out, and has no _NullFlags handling: it
    // shows the field, reads NULL as the blank bytes and a varchar's padding.
    const nlohmann::json expected = nlohmann::json::parse(R"([[1, "12.3456", "2016-11-14T09:10:44",
        "2.5", "Ann  \u0003", {"hex": "AABB0200"}, "A note\r\nthat spans a block boundary of 32 bytes, easily.",
        {"hex": "05"}]])");
    EXPECT_EQ((*dump)["records"], expected);
}

// One table per dialect: what the copy's header says and the memo file it has.
struct DialectCase {
    const char* name;
    std::function<std::string(const TempDir&)> build;
    uint8_t version;
    size_t headerSize;
    const char* memoExtension;  // "" without a memo file
    std::function<void(const Saved&)> check;
};

void PrintTo(const DialectCase& c, std::ostream* out) {
    *out << c.name;
}

std::string FoxPro2(const TempDir& dir) {
    TableBuilder t;
    t.Version(0xF5).Field("NAME", 'C', 8).Field("NOTES", 'M', 10);
    FptBuilder fpt(64);
    const int block = fpt.Add("FoxPro 2 memo");
    t.Record({"Eve", RightAligned(std::to_string(block), 10)});
    dir.Write("fox2.fpt", fpt.Build());
    return dir.Write("fox2.dbf", t.Build());
}

std::string DBase4(const TempDir& dir) {
    TableBuilder t;
    t.Version(0x8B).Field("NAME", 'C', 8).Field("RATE", 'F', 10, 3).Field("NOTES", 'M', 10);
    MemoBuilder memo;
    const int block = memo.AddPrefixed("dBASE IV memo");
    t.Record({"Ida", RightAligned("1.250", 10), RightAligned(std::to_string(block), 10)});
    dir.Write("d4.dbt", memo.Build());
    return dir.Write("d4.dbf", t.Build());
}

// dBASE 7 with a field-properties area whose structure is sound (no
// property: every array starts and ends at 16), or garbage where it should be.
std::string DBase7(const TempDir& dir, bool soundProperties) {
    TableBuilder t;
    t.Version(0x8C)
        .Layout(BuiltLayout::DBase7)
        .PropertiesArea(48)
        .Field("Item ID", '+', 4)
        .Field("Weight", 'O', 8)
        .Field("Stamp", '@', 8)
        .Field("Notes", 'M', 10);
    MemoBuilder memo;
    const int block = memo.AddPrefixed("dBASE 7 memo");
    t.RawRecord(" " + std::string("\x80\x00\x00\x05", 4) +
                std::string("\xC0\x04\x00\x00\x00\x00\x00\x00", 8) +
                std::string("\x42\xCC\xF9\xBD\xCA\xA9\xD0\x00", 8) + RightAligned(std::to_string(block), 10));
    Bytes bytes = t.Build();
    const size_t descriptors = 68, area = 68 + 48 * 4 + 1;
    PutInt32(bytes, descriptors + 40, 6 << 16);  // the counter as dBASE 7 keeps it, in bytes 42-43
    for (size_t at : {2, 6, 10, 12, 14})
        PutInt16(bytes, area + at, 16);
    if (!soundProperties)
        for (size_t i = 0; i < 16; ++i)
            bytes[area + i] = 0xEE;
    dir.Write("d7.dbt", memo.Build());
    return dir.Write("d7.dbf", bytes);
}

class DbfDialectCopyTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DbfDialectCopyTest, CopyIsOfTheSourceDialectAndReadsAsThePreview) {
    const DialectCase& c = GetParam();
    TempDir source, destination;
    const std::string table = c.build(source);
    const PreviewTable preview = ReadAsPreview(table, "", "cp1252");
    ASSERT_FALSE(preview.rows.empty());
    const Saved saved = SaveAndRead(table, destination);
    ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    EXPECT_EQ(uint8_t(saved.table.at(0)), c.version);
    EXPECT_EQ(U16LE(saved.table, 8), c.headerSize);
    EXPECT_EQ(fs::path(saved.memoName).extension().string(), c.memoExtension);
    if (c.check)
        c.check(saved);
    const PreviewTable reread = ReadAsPreview(saved.result.files[0], "", "cp1252");
    EXPECT_EQ(reread.names, preview.names);
    EXPECT_EQ(reread.rows, preview.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, DbfDialectCopyTest,
    ::testing::Values(
        DialectCase{"FoxPro2", FoxPro2, 0xF5, 32 * 2 + 33, ".fpt",
                    [](const Saved& s) {
                        EXPECT_EQ(U16BE(s.memo, 6), 64);
                        EXPECT_EQ(U32LE(s.table, 32 + 12), 1u) << "displacements, as FoxPro writes them";
                        EXPECT_EQ(s.table.substr(32 * 2 + 33 + 1 + 8, 10), "         8");
                    }},
        DialectCase{"DBase4", DBase4, 0x8B, 32 * 3 + 33, ".dbt",
                    [](const Saved& s) {
                        EXPECT_EQ(U16LE(s.memo, 20), 512);
                        EXPECT_EQ(s.memo.substr(512, 4), std::string("\xFF\xFF\x08\x00", 4));
                    }},
        DialectCase{"DBase7KeepsSoundProperties", [](const TempDir& d) { return DBase7(d, true); }, 0x8C,
                    68 + 48 * 4 + 1 + 48, ".dbt",
                    [](const Saved& s) {
                        EXPECT_EQ(s.table.substr(32, 9), std::string("DBWINUS0\0", 9));
                        EXPECT_EQ(s.table.substr(68, 8), std::string("Item ID\0", 8));
                        EXPECT_EQ(U32LE(s.table, 68 + 40), uint32_t(6 << 16));
                        EXPECT_EQ(U16LE(s.table, 68 + 48 * 4 + 1 + 14), 16);
                    }},
        DialectCase{"DBase7DropsDamagedProperties", [](const TempDir& d) { return DBase7(d, false); }, 0x8C,
                    68 + 48 * 4 + 1, ".dbt", nullptr},
        DialectCase{"ClipperWithALongCharacterField",
                    [](const TempDir& d) {
                        TableBuilder t;
                        t.Layout(BuiltLayout::Clipper).Field("ID", 'N', 3).WideCharacterField("TEXT", 300);
                        t.Record({"  1", std::string(290, 'x') + "end"});
                        return d.Write("clip.dbf", t.Build());
                    },
                    0x03, 32 * 2 + 33, "",
                    [](const Saved& s) {
                        // 300 = 44 + 256 x 1: the high byte in the decimal count.
                        EXPECT_EQ(uint8_t(s.table.at(64 + 16)), 44);
                        EXPECT_EQ(uint8_t(s.table.at(64 + 17)), 1);
                        EXPECT_EQ(U16LE(s.table, 10), 1 + 3 + 300);
                    }},
        DialectCase{"DBase3WithoutMemos",
                    [](const TempDir& d) {
                        TableBuilder t;
                        t.Field("NAME", 'C', 5).Record({"Abe"});
                        return d.Write("plain.dbf", t.Build());
                    },
                    0x03, 32 + 33, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbfDialectCopy, FoxProMemosGetTheDefaultBlockSizeWithoutASourceMemoFile) {
    FoxProFixture fox;
    fs::remove(fox.source.Path() / "orders.fpt");
    TempDir destination;
    const Saved saved = SaveAndRead(fox.table, destination);
    ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    EXPECT_EQ(U16BE(saved.memo, 6), 64);
    EXPECT_EQ(saved.memo.size(), 512u);
}

// A descriptor whose name and type were wiped: the rules still read its
// bytes, dbfread refuses the source ("Unknown field type"); the copy must be
// readable and the save must say what changed.
TEST(DbfDialectCopy, AWipedDescriptorBecomesACharacterFieldEveryReaderTakes) {
    TempDir source, destination;
    TableBuilder t;
    t.Field("", '\0', 5).Record({"Abe\x01z"}).Record({"hello"});
    const std::string table = source.Write("wiped.dbf", t.Build());
    const PreviewTable preview = ReadAsPreview(table, "", "cp1252");
    ASSERT_EQ(preview.rows.size(), 2u);

    const Saved saved = SaveAndRead(table, destination);
    ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    EXPECT_EQ(saved.table.substr(32, 17), std::string("FIELD1\0\0\0\0\0C\0\0\0\0\x05", 17));
    EXPECT_NE(
        saved.result.message.find(
            "Field 1 () had the type byte 0x00, which no reader knows; it was saved as a character "
            "field of the same length, its bytes unchanged. Field 1 had no name; it was saved as FIELD1."),
        std::string::npos)
        << saved.result.message;
    EXPECT_EQ(ReadAsPreview(saved.result.files[0], "", "cp1252").rows, preview.rows)
        << "the bytes are unchanged";

    if (!HaveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed; run scripts/bootstrap";
    EXPECT_FALSE(DbfreadTyped(table)) << "dbfread refuses the source";
    const auto dump = DbfreadTyped(saved.result.files[0]);
    ASSERT_TRUE(dump) << "dbfread could not read the copy";
    EXPECT_EQ((*dump)["records"], nlohmann::json::parse(R"([["Abe\u0001z"], ["hello"]])"));
}

TEST(DbfDialectCopy, UnusableNamesAndUnknownTypesAreMendedOneByOne) {
    TempDir source, destination;
    TableBuilder t;
    t.Field("NAME", 'C', 4)
        .Field("name", 'C', 2)
        .Field("BAD\x01", 'C', 2)
        .Field("FIELD3", 'C', 2)
        .Field("KIND", 'X', 2)
        .Record({"Abe", "ok", "xy", "zz", "k1"});
    const std::string table = source.Write("names.dbf", t.Build());
    const PreviewTable preview = ReadAsPreview(table, "", "cp1252");
    ASSERT_EQ(preview.names.size(), 5u);

    const Saved saved = SaveAndRead(table, destination);
    ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    const std::string names[] = {"NAME", "FIELD2", "FIELD3_2", "FIELD3", "KIND"};
    for (int i = 0; i < 5; ++i) {
        const std::string descriptor = saved.table.substr(32 + 32 * size_t(i), 32);
        EXPECT_EQ(descriptor.substr(0, names[i].size() + 1), names[i] + std::string(1, '\0')) << i;
        EXPECT_EQ(descriptor[11], 'C') << i;
    }
    EXPECT_EQ(
        saved.result.message.substr(saved.result.message.find("dbf. ") + 5),
        "Field 5 (KIND) had the type byte 0x58, which no reader knows; it was saved as a character field "
        "of the same length, its bytes unchanged. Field 2 had the name of an earlier field (name); it was "
        "saved as FIELD2. Field 3 had a name with control characters; it was saved as FIELD3_2.");
    EXPECT_EQ(ReadAsPreview(saved.result.files[0], "", "cp1252").rows, preview.rows);
}

}  // namespace

namespace {

// A table of one record whose text field says "x" and, when withMemo, whose
// memo field points at a dBASE III memo holding memoText.
std::string VersionFixture(const TempDir& dir, uint8_t version, bool withMemo,
                           const std::string& memoText = "memo text") {
    TableBuilder t;
    t.Version(version).Field("NAME", 'C', 4);
    if (withMemo) {
        MemoBuilder memo;
        // A memo that holds the plain end mark can only be kept length-prefixed.
        const bool endMark = memoText.find('\x1A') != std::string::npos;
        const int block = endMark ? memo.AddPrefixed(memoText) : memo.AddPlain(memoText);
        t.Field("NOTES", 'M', 10).Record({"x", RightAligned(std::to_string(block), 10)});
        dir.Write("v.dbt", memo.Build());
    } else {
        t.Record({"x"});
    }
    return dir.Write("v.dbf", t.Build());
}

}  // namespace

// Readers decide by the version byte whether to open a table at all and how
// to read its memo file: the copy keeps the source's byte wherever it still
// describes the copy, and names the change wherever it does not.
TEST(DbfDialectCopy, TheSourcesVersionByteIsKeptWhereItDescribesTheCopy) {
    struct Case {
        const char* name;
        uint8_t stored;
        bool withMemo;
        std::string memoText;
        uint8_t written;
        const char* change;  // the sentence of the save's message; empty: none
    } cases[] = {
        {"CA-VO without memos", 0x07, false, "", 0x07, ""},
        {"CA-VO with memos", 0x87, true, "text", 0x87, ""},
        {"LibreOffice's dBASE IV", 0x04, false, "", 0x04, ""},
        {"dBASE IV SQL", 0x43, false, "", 0x43, ""},
        {"dBASE III", 0x03, false, "", 0x03, ""},
        {"0x07 with a memo file it does not announce", 0x07, true, "text", 0x83,
         "The copy is written as dBASE III with memo (0x83) instead of 0x07, because 0x07 announces no memo "
         "file, and the copy has a dBASE III memo file."},
        {"0x83 without memo fields", 0x83, false, "", 0x03,
         "The copy is written as dBASE III (0x03) instead of 0x83, because 0x83 announces a dBASE III memo "
         "file, and the copy has no memo file."},
        {"a memo that holds the plain end mark", 0x83, true, std::string("a\x1A") + "b", 0x8B,
         "The copy is written as dBASE IV with memo (0x8B) instead of 0x83, because 0x83 announces a dBASE "
         "III memo file, and the copy has a dBASE IV memo file."},
        {"a byte no reader takes", 0x06, false, "", 0x03,
         "The copy is written as dBASE III (0x03) instead of 0x06, because no reader takes 0x06 for a table "
         "laid out as this one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir source, destination;
        const std::string table = VersionFixture(source, c.stored, c.withMemo, c.memoText);
        const Saved saved = SaveAndRead(table, destination);
        ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
        EXPECT_EQ(uint8_t(saved.table.at(0)), c.written);
        const std::string change = c.change;
        if (change.empty())
            EXPECT_EQ(saved.result.message.find("The copy is written as"), std::string::npos)
                << saved.result.message;
        else
            EXPECT_NE(saved.result.message.find(change), std::string::npos) << saved.result.message;
    }
}

// Harbour writes a varying-length Q field into ordinary tables: read by
// FoxPro's rules, the table is still laid out as dBASE III, and stays one.
TEST(DbfDialectCopy, AHarbourFieldInADBaseIIITableKeepsItDBaseIII) {
    TempDir source, destination;
    TableBuilder t;
    t.Field("NAME", 'C', 4).Field("RAW", 'Q', 6).Field("SMALL", 'I', 2).Record({"Abe", "bytes!", "\x05"});
    const std::string table = source.Write("harbour.dbf", t.Build());
    const PreviewTable preview = ReadAsPreview(table, "", "cp1252");

    const Saved saved = SaveAndRead(table, destination);
    ASSERT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    EXPECT_EQ(uint8_t(saved.table.at(0)), 0x03);
    EXPECT_EQ(U16LE(saved.table, 8), TableBuilder::HeaderSize(3)) << "no backlink";
    EXPECT_EQ(saved.table[32 + 32 + 11], 'Q');
    EXPECT_EQ(saved.table[32 + 64 + 11], 'I') << "Harbour's 2-byte integer is a type readers know";
    EXPECT_EQ(saved.result.message.find("no reader knows"), std::string::npos) << saved.result.message;
    EXPECT_EQ(saved.result.message.find("The copy is written as"), std::string::npos) << saved.result.message;
    EXPECT_EQ(ReadAsPreview(saved.result.files[0], "", "cp1252").rows, preview.rows);
}

// The copy's text is the source's bytes: it declares the code page the table
// declared, the user chose or the guess was sure of, and otherwise none, as
// a wrong declaration would have readers show the wrong letters without a word.
TEST(DbfDialectCopy, OnlyADeclaredChosenOrConfidentCodePageIsDeclared) {
    const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in cp1251
    struct Case {
        const char* name;
        uint8_t declared;
        std::string text;
        const char* chosen;  // empty: the table's own
        uint8_t written;
        bool noted;
    } cases[] = {
        {"declared by the table", 0x26, cyrillic, "", 0x26, false},
        {"declared, though not one the engine takes", 0x69, "plain", "", 0x69, false},
        {"chosen by the user", 0, cyrillic, "cp1251", 0xC9, false},
        {"plain ASCII, nothing declared", 0, "plain", "", 0, true},
        {"a short guess", 0, "\xE9", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir source, destination;
        TableBuilder t;
        t.LanguageDriver(c.declared).Field("NAME", 'C', 8).Record({c.text});
        const std::string table = source.Write("cp.dbf", t.Build());
        dbf::ProcessRunningFlag running{1};
        std::unique_ptr<dbf::Dbf_Connection> connection =
            std::string(c.chosen).empty()
                ? std::make_unique<dbf::Dbf_Connection>(running)
                : std::make_unique<dbf::Dbf_Connection>(running, dbf::Dbf_CodePage(c.chosen));
        const output::SaveResult result =
            output::SaveRecoveredTable(*connection, {table, "", destination.Path().string()}, running, {});
        ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
        EXPECT_EQ(uint8_t(ReadAll(result.files[0]).at(29)), c.written);
        EXPECT_EQ(result.message.find("The copy declares no code page") != std::string::npos, c.noted)
            << result.message;
    }
}

TEST(DbfDialectCopy, TheMemoFilesExtensionTakesTheTablesLetterCase) {
    struct Case {
        output::MemoFileKind memo;
        const char* table;
        const char* memoExtension;
    } cases[] = {
        {output::MemoFileKind::Dbt3, ".dbf", ".dbt"}, {output::MemoFileKind::Dbt4, ".DBF", ".DBT"},
        {output::MemoFileKind::Fpt, ".dbf", ".fpt"},  {output::MemoFileKind::Fpt, ".DBF", ".FPT"},
        {output::MemoFileKind::Dbt3, ".Dbf", ".Dbt"}, {output::MemoFileKind::Fpt, ".dBF", ".fPT"},
        {output::MemoFileKind::None, ".dbf", ""},
    };
    for (const Case& c : cases) {
        output::DbfCopyLayout layout;
        layout.memo = c.memo;
        EXPECT_EQ(layout.MemoExtension(c.table), c.memoExtension) << c.table;
    }
}

// dBASE leaves 0x1F after a dBASE IV memo, outside its length, and readers
// that read past the length (dbfread reads 8 bytes more) stop there: the mark
// follows every memo, in a block of its own when the memo fills its blocks.
TEST(DbfDialectCopy, ADBaseIVMemoIsFollowedByTheSlackMarkInsideItsBlocks) {
    struct Case {
        size_t length;
        uint32_t blocks;  // the memo takes, mark included
    } cases[] = {{5, 1}, {503, 1}, {504, 2}, {1016, 3}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        output::MemoFileWriter writer(file, output::MemoFileKind::Dbt4, 512);
        writer.Begin();
        const uint32_t first = writer.Append(std::string(c.length, 'a'));
        const uint32_t second = writer.Append("next");
        writer.Finish();
        std::fflush(file);
        std::string bytes(size_t(second + 1) * 512, '\0');
        std::rewind(file);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        EXPECT_EQ(second - first, c.blocks);
        const size_t start = size_t(first) * 512;
        EXPECT_EQ(U32LE(bytes, start + 4), c.length + 8) << "the mark is outside the length";
        EXPECT_EQ(uint8_t(bytes.at(start + 8 + c.length)), 0x1F);
    }
}

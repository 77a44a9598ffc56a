// Tables of each dialect, built from descriptions: the engine must tell the
// dialect from the structure, read every type as the user expects it, and
// repair a damaged header in that dialect's own arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dbf_Connection.h"
#include "Dbf_Recovery.h"
#include "EngineTestSupport.h"

namespace {

using namespace testing_support;

// Writes the low bytes of value, most significant first: BigEndian(0x80000001, 4) gives 0x80,
// 0x00, 0x00, 0x01.
std::string BigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(uint8_t(value >> (8 * i)));
    return out;
}

// Julian day and milliseconds, as FoxPro keeps a date-time.
std::string DateTime(int32_t julianDay, int32_t ms) {
    // Eight bytes: the day, then the milliseconds, each four bytes little-endian. 33044000 ms is
    // 33044 s, which is 9 h 10 min 44 s, the "09:10:44" of kFoxProRows.
    return LittleEndian(uint32_t(julianDay), 4) + LittleEndian(uint32_t(ms), 4);
}

struct Read {
    dbf::Dialect dialect = dbf::Dialect::DBase3;
    dbf::LayoutSource source = dbf::LayoutSource::None;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

// Relies on EngineTest for the running flag and the temporary folder, dir.
class DialectTest : public EngineTest {
protected:
    // Reads every cell the way the preview does.
    Read ReadAll(const std::string& path, const std::string& donor = "") {
        // Unlike the deep-scan helper, this one leaves cells untrimmed, so padding is part of
        // every expected row. It builds its recovery from the running flag alone.
        dbf::Dbf_Recovery recovery(running);
        Read read;
        // It uses EXPECT rather than ASSERT because the helper returns a value. After a failed
        // open, names and rows are still gathered from the connection.
        EXPECT_EQ(recovery.Open(path, donor), dbf::RecoveryOutcome::Ready) << path;
        dbf::Dbf_Connection& engine = recovery.Connection();
        read.dialect = engine.GetDialect();
        read.source = engine.GetLayoutSource();
        // Field names are numbered from 1 here, while records and cells are numbered from 0.
        for (int i = 1; i <= recovery.FieldCount(); ++i)
            read.names.push_back(engine.GetFieldName(i));
        dbf::Dbf_RecordText text;
        for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
            engine.ReadRecordText(r, text);
            std::vector<std::string> row;
            for (size_t c = 0; c < text.CellCount(); ++c)
                row.emplace_back(text.Cell(c));
            read.rows.push_back(row);
        }
        engine.CloseTable();
        return read;
    }
};

// A Visual FoxPro table with every binary type, a nullable field, a varchar
// and a memo in an .FPT file of 64-byte blocks.
TableBuilder FoxProTable(FptBuilder& memo) {
    // The record length is 1 + 6 + 4 + 8 + 8 + 8 + 6 + 4 + 4 + 1 = 50, and _NullFlags is the last
    // byte of each record.
    TableBuilder t;
    t.Version(0x32)
        .Layout(BuiltLayout::VisualFoxPro)
        .Field("NAME", 'C', 6)
        .FlaggedField("QTY", 'I', 4, 0x04)
        .FlaggedField("PRICE", 'Y', 8, 0x04, 4)
        .FlaggedField("STAMP", 'T', 8, 0x04)
        .FlaggedField("RATE", 'B', 8, 0x04, 2)
        .FlaggedField("NICK", 'V', 6, 0x02)
        .Field("RAW", 'Q', 4)
        .Field("NOTE", 'M', 4)
        .FlaggedField("_NullFlags", '0', 1, 0x05);
    // The memo's block number goes into NOTE as four little-endian bytes.
    const int block = memo.Add("First memo\r\nsecond line");
    // Bits: NICK's length bit 0 and null bit 1, then RAW's length bit 2.
    t.RawRecord(" ab    " + LittleEndian(uint32_t(-42), 4) + LittleEndian(123456789, 8) +
                DateTime(2457707, 33044000) + "\x66\x66\x66\x66\x66\x86\xA3\x40" /* 2499.2 */ +
                std::string("Bo   \x02", 6) + std::string("\xAA\xBB\x00\x02", 4) +
                LittleEndian(uint32_t(block), 4) + std::string(1, char(0x05)));
    // The second record is flagged '*' yet still appears among the expected rows. Its null byte
    // 0x02 sets only NICK's null bit, so NICK reads empty, and RAW, without its length bit, shows
    // all four bytes as "01020304". PRICE -5000 with four decimals reads "-0.5000", while the zero
    // bytes of STAMP and RATE read "" and "0".
    t.RawRecord("*cd    " + LittleEndian(7, 4) + LittleEndian(uint64_t(-5000), 8) + std::string(8, '\0') +
                std::string(8, '\0') + std::string(6, ' ') + "\x01\x02\x03\x04" + LittleEndian(0, 4) +
                std::string(1, char(0x02)));
    return t;
}

// The first row follows from its record. QTY is -42, and PRICE's 123456789 with four decimals
// gives 12345.6789. NICK reads "Bo", two bytes, the count its last byte holds. RAW likewise keeps
// two bytes, AA BB, shown in hex.
const std::vector<std::vector<std::string>> kFoxProRows = {
    {"ab    ", "-42", "12345.6789", "2016-11-14 09:10:44", "2499.2", "Bo", "AABB",
     "First memo\r\nsecond line"},
    {"cd    ", "7", "-0.5000", "", "0", "", "01020304", ""},
};

TEST_F(DialectTest, VisualFoxProTypesNullsAndMemosReadAsTheUserExpects) {
    FptBuilder memo(64);
    const Bytes table = FoxProTable(memo).Build();
    const std::string path = dir.Write("foxpro.dbf", table);
    dir.Write("foxpro.fpt", memo.Build());

    const Read read = ReadAll(path);
    EXPECT_EQ(read.dialect, dbf::Dialect::VisualFoxPro);
    EXPECT_EQ(read.source, dbf::LayoutSource::StoredHeader);
    EXPECT_EQ(read.names,
              (std::vector<std::string>{"NAME", "QTY", "PRICE", "STAMP", "RATE", "NICK", "RAW", "NOTE"}))
        << "_NullFlags is not a column";
    EXPECT_EQ(read.rows, kFoxProRows);
}

TEST_F(DialectTest, FoxProDisplacementsThatDoNotFitTheRecordAreNotUsed) {
    for (int32_t displacement : {0, 5, 0x7FFFFF01}) {
        // Two fields, so the record length is 1 + 2 + 3 = 6.
        TableBuilder t;
        t.Version(0x30).Layout(BuiltLayout::VisualFoxPro).Field("A", 'C', 2).Field("B", 'C', 3);
        t.Record({"ab", "cde"});
        Bytes table = t.Build();
        // 32 + 32 + 12 is byte 12 of the second descriptor, field B's displacement in the record,
        // whose right value is 3 (the flag plus A's 2 bytes). 0 lands on the flag, 5 runs B past
        // the 6-byte record, and 0x7FFFFF01 lies far outside it. Each must be passed over so that
        // the fields' order decides where B sits.
        PutInt32(table, 32 + 32 + 12, displacement);
        EXPECT_EQ(ReadAll(dir.Write("shifted.dbf", table)).rows,
                  (std::vector<std::vector<std::string>>{{"ab", "cde"}}))
            << displacement;
    }
}

TEST_F(DialectTest, ADamagedFoxProHeaderIsRebuiltInFoxProArithmetic) {
    FptBuilder memo(64);
    const Bytes sound = FoxProTable(memo).Build();
    // A recordLength of -1 means the stored record length is left as built.
    struct Damage {
        const char* what;
        int16_t headerSize;
        int16_t recordLength;
    } damages[] = {
        {"header size zero", 0, -1},
        {"header size past the file", 30000, -1},
        {"header size and record length wrong", 41, 3},
    };
    for (const Damage& d : damages) {
        Bytes table = sound;
        // The header size is the 16-bit value at byte 8, and the record length follows at byte 10.
        PutInt16(table, 8, d.headerSize);
        if (d.recordLength >= 0)
            PutInt16(table, 10, d.recordLength);
        const std::string path = dir.Write("damaged.dbf", table);
        dir.Write("damaged.fpt", memo.Build());
        const Read read = ReadAll(path);
        EXPECT_EQ(read.dialect, dbf::Dialect::VisualFoxPro) << d.what;
        // Each damage forces the header to be rebuilt by scanning, and the rows must still match
        // the sound table's exactly.
        EXPECT_EQ(read.source, dbf::LayoutSource::ScannedHeader) << d.what;
        EXPECT_EQ(read.rows, kFoxProRows) << d.what;
    }
}

TEST_F(DialectTest, DBase7TablesReadTheirLongNamesAndBigEndianTypes) {
    MemoBuilder memo;
    const int block = memo.AddPrefixed("dBASE 7 memo");
    // Each table is built twice, without and with a 512-byte properties area.
    for (int properties : {0, 512}) {
        TableBuilder t;
        t.Version(0x8C)
            .Layout(BuiltLayout::DBase7)
            .PropertiesArea(properties)
            .Field("Item ID", '+', 4)
            .Field("Length CM", 'I', 4)
            .Field("Weight", 'O', 8)
            .Field("Changed", '@', 8)
            .Field("Notes", 'M', 10);
        // 1; -1; -199.99 (every bit inverted); 2020-02-20 20:20:20.
        t.RawRecord(" " + BigEndian(0x80000001u, 4) + BigEndian(0x7FFFFFFFu, 4) +
                    BigEndian(~0xC068FFAE147AE148ull, 8) + BigEndian(0x42CCF9BDCAA9D000ull, 8) +
                    RightAligned(std::to_string(block), 10));
        // Integers are stored with the top bit flipped: 0x80000002 reads 2, 0xFFFFFFFF reads
        // 2147483647, and in the first record 0x7FFFFFFF read -1. The zero bytes of Weight and
        // Changed read empty.
        t.RawRecord(" " + BigEndian(0x80000002u, 4) + BigEndian(0xFFFFFFFFu, 4) + std::string(8, '\0') +
                    std::string(8, '\0') + std::string(10, ' '));
        Bytes table = t.Build();
        const std::vector<std::vector<std::string>> rows = {
            {"1", "-1", "-199.99", "2020-02-20 20:20:20", "dBASE 7 memo"},
            {"2", "2147483647", "", "", ""},
        };
        // Both header sizes are computed before the loop body runs, so the first pass keeps the
        // built value and the second writes 0 over it.
        for (int16_t headerSize : {int16_t(table[8] | table[9] << 8), int16_t(0)}) {
            PutInt16(table, 8, headerSize);
            const std::string path = dir.Write("seven.dbf", table);
            dir.Write("seven.dbt", memo.Build());
            const Read read = ReadAll(path);
            EXPECT_EQ(read.dialect, dbf::Dialect::DBase7);
            EXPECT_EQ(read.names,
                      (std::vector<std::string>{"Item ID", "Length CM", "Weight", "Changed", "Notes"}));
            EXPECT_EQ(read.rows, rows) << "properties " << properties << ", header size " << headerSize;
        }
    }
}

TEST_F(DialectTest, AClipperPadByteKeepsRecordsInStepWhenTheHeaderSizeIsRebuilt) {
    TableBuilder t;
    t.Layout(BuiltLayout::Clipper).Field("CITY", 'C', 8).Field("CODE", 'N', 3);
    t.Record({"Moscow", "  7"}).Record({"Tomsk", " 42"});
    Bytes table = t.Build();
    // The rows keep CITY's padding because ReadAll does not trim.
    const std::vector<std::vector<std::string>> rows = {{"Moscow  ", "  7"}, {"Tomsk   ", " 42"}};
    EXPECT_EQ(ReadAll(dir.Write("pad.dbf", table)).rows, rows) << "stored header";
    // A header size of -1 cannot be used, so the layout is scanned, and the same rows must come
    // back with the records still in step.
    PutInt16(table, 8, -1);
    const Read read = ReadAll(dir.Write("pad.dbf", table));
    EXPECT_EQ(read.source, dbf::LayoutSource::ScannedHeader);
    EXPECT_EQ(read.rows, rows) << "rebuilt header size";
}

TEST_F(DialectTest, ClipperCharacterFieldsAbove255BytesOnlyWhereTheRecordLengthProvesThem) {
    TableBuilder wide;
    // A 300-byte character field in a version 0xF5 table. The stored layout alone must give the
    // ID, all 300 bytes of TEXT, and END.
    wide.Version(0xF5).Field("ID", 'C', 2).WideCharacterField("TEXT", 300).Field("END", 'C', 1);
    wide.Record({"1", std::string(299, 'x') + "y", "!"});
    EXPECT_EQ(ReadAll(dir.Write("wide.dbf", wide.Build())).rows,
              (std::vector<std::vector<std::string>>{{"1 ", std::string(299, 'x') + "y", "!"}}));

    // With the header size lost, the file's size proves the wide field.
    TableBuilder twoRecords;
    twoRecords.Layout(BuiltLayout::Clipper).WideCharacterField("TEXT", 300).Field("END", 'C', 1);
    twoRecords.Record({"first", "1"}).Record({"second", "2"});
    Bytes damaged = twoRecords.Build();
    // With the header size thrown away, the file holds two records of 1 + 300 + 1 = 302 bytes.
    // Only a TEXT width of 300 makes the second record start with "second ".
    PutInt16(damaged, 8, -1);
    const Read read = ReadAll(dir.Write("wide-damaged.dbf", damaged));
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[1][0].substr(0, 7), "second ");
    EXPECT_EQ(read.rows[1][1], "2");

    // Visual FoxPro and dBASE 7 writers store long widths the same way.
    for (BuiltLayout layout : {BuiltLayout::VisualFoxPro, BuiltLayout::DBase7}) {
        SCOPED_TRACE(int(layout));
        TableBuilder other;
        // A width of 1049, like 300, does not fit in one byte.
        other.Layout(layout).Field("ID", 'C', 2).WideCharacterField("TEXT", 1049).Field("END", 'C', 1);
        other.Record({"1", std::string(1048, 'x') + "y", "!"});
        const Read read = ReadAll(dir.Write("wide-other.dbf", other.Build()));
        EXPECT_EQ(read.rows,
                  (std::vector<std::vector<std::string>>{{"1 ", std::string(1048, 'x') + "y", "!"}}));
    }

    // C(8,2) in a table whose record length proves 8: the 2 is a decimal count.
    TableBuilder narrow;
    // Read as a high byte, the 2 would make the width 2 * 256 + 8 = 520. The record length of 1 +
    // 8 + 1 = 10 allows only 8, so all eight characters show.
    narrow.Field("HEIGHT", 'C', 8, 2).Field("END", 'C', 1);
    narrow.Record({"12345678", "!"});
    EXPECT_EQ(ReadAll(dir.Write("narrow.dbf", narrow.Build())).rows,
              (std::vector<std::vector<std::string>>{{"12345678", "!"}}));
}

TEST_F(DialectTest, FoxPro2MemosComeFromTheFptFileWithAsciiBlockNumbers) {
    // With 32-byte blocks, the 100-byte memo spans more than one block.
    FptBuilder memo(32);
    const int first = memo.Add("short");
    const int second = memo.Add(std::string(100, 'm'));
    TableBuilder t;
    t.Version(0xF5).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
    t.Record({"a", RightAligned(std::to_string(first), 10)})
        .Record({"b", RightAligned(std::to_string(second), 10)});
    // Table and memo names differ in case, TWO.DBF beside two.FPT, and the memo must still be
    // read.
    const std::string path = dir.Write("TWO.DBF", t.Build());
    dir.Write("two.FPT", memo.Build());
    const Read read = ReadAll(path);
    EXPECT_EQ(read.dialect, dbf::Dialect::FoxPro2);
    EXPECT_EQ(read.rows,
              (std::vector<std::vector<std::string>>{{"a   ", "short"}, {"b   ", std::string(100, 'm')}}));
}

TEST_F(DialectTest, HarbourBinaryTypesReadLittleEndian) {
    TableBuilder t;
    t.Field("ID", '+', 4).Field("WHEN", '@', 8).Field("SEEN", '=', 8).Field("ROW", '^', 8);
    // Per the expected row, day numbers 2458934 and 2459560 read as 2020-03-25 and 2021-12-11.
    // 1500 ms shows as 00:00:01.500, while zero milliseconds show no fraction.
    t.RawRecord(" " + LittleEndian(3, 4) + DateTime(2458934, 0) + DateTime(2459560, 1500) +
                LittleEndian(100, 8));
    const Read read = ReadAll(dir.Write("harbour.dbf", t.Build()));
    // Harbour's binary types fall under the Clipper dialect.
    EXPECT_EQ(read.dialect, dbf::Dialect::Clipper);
    EXPECT_EQ(read.rows, (std::vector<std::vector<std::string>>{
                             {"3", "2020-03-25 00:00:00", "2021-12-11 00:00:01.500", "100"}}));
}

TEST_F(DialectTest, TablesWithoutTerminatorOrEndOfFileReadByTheirStoredArithmetic) {
    TableBuilder t;
    t.Field("NAME", 'C', 6).WithoutEndOfFile();
    t.Record({"Europe"}).Record({"Asia"});
    for (uint8_t terminator : {uint8_t(0x0A), uint8_t(0x00)}) {
        Bytes table = t.Build();
        // Byte 64 follows the 32-byte main header and the one 32-byte descriptor, where the
        // terminator sits. It is replaced by 0x0A, then by 0x00.
        table[64] = terminator;
        const Read read = ReadAll(dir.Write("odd.dbf", table));
        // Both records still come back in place, so neither the odd terminator nor the missing end
        // byte shifts them.
        EXPECT_EQ(read.rows, (std::vector<std::vector<std::string>>{{"Europe"}, {"Asia  "}}))
            << int(terminator);
    }
}

TEST_F(DialectTest, ADonorOfAnotherDialectLendsItsWholeLayout) {
    FptBuilder memo(64);
    const Bytes sound = FoxProTable(memo).Build();
    const std::string donor = dir.Write("donor.dbf", sound);
    Bytes damaged = sound;
    // 32 * 10 + 1 covers the 32-byte main header, the nine 32-byte descriptors including
    // _NullFlags, and one byte for the terminator.
    std::fill(damaged.begin(), damaged.begin() + 32 * 10 + 1, uint8_t(0));  // header and descriptors gone
    const std::string path = dir.Write("lost.dbf", damaged);
    dir.Write("lost.fpt", memo.Build());
    const Read read = ReadAll(path, donor);
    // BorrowedSchema: the layout, dialect included, came from the donor.
    EXPECT_EQ(read.source, dbf::LayoutSource::BorrowedSchema);
    EXPECT_EQ(read.dialect, dbf::Dialect::VisualFoxPro);
    EXPECT_EQ(read.rows, kFoxProRows);
}

// Code pages: the one a table declares, a .cpg file beside it, a guess, and
// the user's choice over all of them.
TEST_F(DialectTest, TextIsReadInTheCodePageTheTableDeclaresOrTheUserChooses) {
    const std::string moscowCp866 = "\x8C\xAE\xE1\xAA\xA2\xA0";  // Москва
    const std::string chinaGbk = "\xD6\xD0\xB9\xFA";             // 中国
    struct Case {
        const char* what;
        uint8_t languageDriver;
        std::string bytes;
        const char* cpg;  // content of a .cpg file beside the table, or null
        std::optional<std::string> chosen;
        std::string expected;
        dbf::CodePageSource source;
    } cases[] = {
        {"language driver byte", 0x26, moscowCp866, nullptr, std::nullopt, "Москва",
         dbf::CodePageSource::LanguageDriver},
        {"guessed without a declaration", 0, moscowCp866 + " " + moscowCp866, nullptr, std::nullopt,
         "Москва Москва", dbf::CodePageSource::Guess},
        {"the user's choice wins", 0x26, moscowCp866, nullptr, std::string("cp1252"), "Œ®áª¢\u00A0",
         dbf::CodePageSource::User},
        {"a .cpg file wins over the byte", 0x03,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "UTF-8", std::nullopt, "Grüße", dbf::CodePageSource::CpgFile},
        {"double-byte page, whole characters", 0x4D, chinaGbk, nullptr, std::nullopt, "中国",
         dbf::CodePageSource::LanguageDriver},
    };
    for (const Case& c : cases) {
        TempDir folder;
        TableBuilder t;
        // The field is exactly as wide as the case's bytes, so no padding enters the expected
        // text; in the guessed case that width is 6 + 1 + 6 = 13.
        t.LanguageDriver(c.languageDriver).Field("CITY", 'C', uint8_t(c.bytes.size()));
        t.Record({c.bytes});
        const std::string path = folder.Write("city.dbf", t.Build());
        if (c.cpg)
            folder.Write("city.cpg", ToBytes(c.cpg));
        // A bare connection without a recovery; any chosen page is set before AnalyzeTable opens
        // the table.
        dbf::Dbf_Connection engine(running);
        if (c.chosen)
            engine.ChooseCodePage(dbf::Dbf_CodePage(*c.chosen));
        ASSERT_TRUE(engine.AnalyzeTable(path)) << c.what;
        // Record 0, field 0, decoded in whichever page the reported source supplied.
        EXPECT_EQ(engine.ReadFieldValue(0, 0), c.expected) << c.what;
        EXPECT_EQ(engine.GetCodePageSource(), c.source) << c.what;
        engine.CloseTable();
    }
}

TEST_F(DialectTest, DoubleByteMemosAreConvertedWhole) {
    // A memo long enough to cross the reader's chunks, every character two bytes.
    std::string text;
    // 40000 two-byte characters make 80000 bytes.
    for (int i = 0; i < 40000; ++i)
        text += "\xD6\xD0";
    FptBuilder memo(64);
    const int block = memo.Add(text);
    TableBuilder t;
    t.Version(0x30).Layout(BuiltLayout::VisualFoxPro).LanguageDriver(0x7A).Field("NOTE", 'M', 4);
    t.RawRecord(" " + LittleEndian(uint32_t(block), 4));
    const std::string path = dir.Write("gbk.dbf", t.Build());
    dir.Write("gbk.fpt", memo.Build());
    const Read read = ReadAll(path);
    std::string expected;
    for (int i = 0; i < 40000; ++i)
        expected += "中";
    ASSERT_EQ(read.rows.size(), 1u);
    // EXPECT_TRUE on == keeps a failure message down to the length, where EXPECT_EQ would print
    // both 80000-byte strings.
    EXPECT_TRUE(read.rows[0][0] == expected) << "length " << read.rows[0][0].size();
}

}  // namespace

namespace {

// The header damage the rules repair in a dBASE III table, done to a table of
// each dialect: the same records must come back.
struct DialectTable {
    const char* name;
    Bytes table;
    Bytes memo;
    // memoName is null, and memo empty, for a table without a memo file. The rows are the
    // untrimmed values the sound table reads.
    const char* memoName;
    std::vector<std::vector<std::string>> rows;
};

// One table per dialect, each with its memo file where it has one.
std::vector<DialectTable> TablesOfEachDialect() {
    std::vector<DialectTable> tables;
    {
        FptBuilder memo(64);
        tables.push_back({"Visual FoxPro", FoxProTable(memo).Build(), memo.Build(), "t.fpt", kFoxProRows});
    }
    {
        MemoBuilder memo;
        const int block = memo.AddPrefixed("seven");
        TableBuilder t;
        t.Version(0x8C)
            .Layout(BuiltLayout::DBase7)
            .PropertiesArea(512)
            .Field("Long field name", 'C', 5)
            .Field("Notes", 'M', 10);
        // Records two and three get only a name, so their Notes stay blank and read as empty
        // memos.
        t.Record({"one", RightAligned(std::to_string(block), 10)}).Record({"two"}).Record({"three"});
        tables.push_back({"dBASE 7",
                          t.Build(),
                          memo.Build(),
                          "t.dbt",
                          {{"one  ", "seven"}, {"two  ", ""}, {"three", ""}}});
    }
    {
        TableBuilder t;
        t.Layout(BuiltLayout::Clipper).Field("CITY", 'C', 6).Field("ID", '+', 4);
        // RawRecord takes the flag byte too, here a space, then CITY and a four-byte little-endian
        // ID.
        t.RawRecord(" Moscow" + LittleEndian(1, 4)).RawRecord(" Tomsk " + LittleEndian(2, 4));
        t.RawRecord(" Omsk  " + LittleEndian(3, 4));
        tables.push_back(
            {"Clipper", t.Build(), {}, nullptr, {{"Moscow", "1"}, {"Tomsk ", "2"}, {"Omsk  ", "3"}}});
    }
    {
        FptBuilder memo(32);
        const int block = memo.Add("fox two");
        TableBuilder t;
        t.Version(0xF5).Field("NAME", 'C', 4).Field("NOTE", 'M', 10);
        t.Record({"a", RightAligned(std::to_string(block), 10)}).Record({"b"}).Record({"c"});
        tables.push_back({"FoxPro 2.x",
                          t.Build(),
                          memo.Build(),
                          "t.fpt",
                          {{"a   ", "fox two"}, {"b   ", ""}, {"c   ", ""}}});
    }
    return tables;
}

TEST_F(DialectTest, EveryDialectIsRepairedAsWellAsADBaseIIITable) {
    // Each damage writes one header field: the 32-bit record count at byte 4, the 16-bit header
    // size at byte 8 or record length at byte 10. One damage drops the last byte instead.
    struct Damage {
        const char* what;
        void (*apply)(Bytes&);
    } damages[] = {
        {"record count zero", [](Bytes& b) { PutInt32(b, 4, 0); }},
        {"record count too high", [](Bytes& b) { PutInt32(b, 4, 100000); }},
        {"record count negative", [](Bytes& b) { PutInt32(b, 4, -7); }},
        {"no end-of-file byte", [](Bytes& b) { b.pop_back(); }},
        {"header size zero", [](Bytes& b) { PutInt16(b, 8, 0); }},
        {"header size negative", [](Bytes& b) { PutInt16(b, 8, -2); }},
        {"record length zero", [](Bytes& b) { PutInt16(b, 10, 0); }},
        {"record length and count lost",
         [](Bytes& b) {
             PutInt16(b, 10, -1);
             PutInt32(b, 4, 0);
         }},
    };
    // Every damage is applied to a fresh copy of every dialect's table, written into a fresh
    // folder together with its memo file.
    for (const DialectTable& source : TablesOfEachDialect()) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(source.name) + ", " + damage.what);
            TempDir folder;
            Bytes table = source.table;
            damage.apply(table);
            const std::string path = folder.Write("t.dbf", table);
            if (source.memoName)
                folder.Write(source.memoName, source.memo);
            // The rows must equal the sound table's, padding included.
            EXPECT_EQ(ReadAll(path).rows, source.rows);
        }
    }
}

}  // namespace

namespace {

TEST_F(DialectTest, ABorrowedLayoutReadsTheTextInTheDonorsCodePage) {
    TableBuilder t;
    t.LanguageDriver(0x26).Field("CITY", 'C', 6);
    t.Record({"\x8C\xAE\xE1\xAA\xA2\xA0"});  // Москва in cp866
    const Bytes sound = t.Build();
    const std::string donor = dir.Write("donor.dbf", sound);
    Bytes damaged = sound;
    // 65 bytes cover the main header, the one descriptor and the terminator, so the language
    // driver byte that named cp866 is gone too. The text can still read as cp866 only through the
    // donor's page.
    std::fill(damaged.begin(), damaged.begin() + 65, uint8_t(0));
    const std::string path = dir.Write("lost.dbf", damaged);
    const Read read = ReadAll(path, donor);
    EXPECT_EQ(read.source, dbf::LayoutSource::BorrowedSchema);
    EXPECT_EQ(read.rows, (std::vector<std::vector<std::string>>{{"Москва"}}));
}

}  // namespace

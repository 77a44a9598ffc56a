// Writes the seed corpus of the fuzz target (fuzz/seeds/) from the fixture
// builders of the tests: each seed is a small table in one of the situations
// the engine must handle, with a memo file and a donor where they matter.
// With a second folder, also the built seeds of the writer target
// (fuzz/writer-seeds/): tables whose saves reach every Access column type,
// both memo layouts and each change the dBASE copy makes.
//
//   fuzz_seed_generator OUTPUT_FOLDER [WRITER_OUTPUT_FOLDER]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FuzzInput.h"
#include "TableBuilder.h"

using dbf_check::FuzzInput;
using namespace testing_support;

namespace {

std::string Block(int block) {
    return RightAligned(std::to_string(block), 10);
}

TableBuilder Inventory(int records) {
    TableBuilder table;
    table.Field("NAME", 'C', 10).Field("QTY", 'N', 5).Field("DAY", 'D', 8).Field("OK", 'L', 1);
    for (int i = 0; i < records; ++i)
        table.Record({"item" + std::to_string(i), RightAligned(std::to_string(i * 7), 5), "20240615", "T"},
                     i == 1 ? '*' : ' ');
    return table;
}

FuzzInput Plain(const Bytes& table) {
    FuzzInput input;
    input.table = table;
    return input;
}

FuzzInput DbaseIIIMemo() {
    MemoBuilder memo;
    const int first = memo.AddPlain("First note\r\nwith two lines");
    const int second = memo.AddPlain(std::string(700, 'x'));  // crosses a block boundary
    TableBuilder table;
    table.Version(0x83).Field("NAME", 'C', 8).Field("NOTE", 'M', 10);
    table.Record({"one", Block(first)}).Record({"two", Block(second)}).Record({"three", ""});
    FuzzInput input = Plain(table.Build());
    input.memo = memo.Build();
    return input;
}

FuzzInput DbaseIVMemoLowerCaseName() {
    MemoBuilder memo;
    const int first = memo.AddPrefixed("Text with \x1a inside, kept");
    const int second = memo.AddPrefixed("Caf\xe9 cr\xe8me");
    TableBuilder table;
    table.Version(0x8B).Field("ID", 'N', 4).Field("NOTE", 'M', 10).Field("PIC", 'G', 10);
    table.Record({RightAligned("1", 4), Block(first), Block(first)})
        .Record({RightAligned("2", 4), Block(second), ""})
        .Record({RightAligned("3", 4), Block(999), ""});  // past the end of the memo file
    FuzzInput input = Plain(table.Build());
    input.memo = memo.Build();
    input.lowerCaseMemoName = true;
    return input;
}

FuzzInput MemoEnds() {
    MemoBuilder memo;
    const int negative = memo.AddRaw({0xFF, 0xFF, 0x08, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b'});
    const int longer = memo.AddRaw({0xFF, 0xFF, 0x08, 0x00, 0x00, 0x10, 0x00, 0x00, 'c', 'u', 't'});
    const int lastByte = memo.AddRaw(ToBytes("ends at the file's last byte\x1a"));
    TableBuilder table;
    table.Version(0x83).Field("NOTE", 'M', 10);
    table.Record({Block(negative)}).Record({Block(longer)}).Record({Block(lastByte)});
    table.Record({Block(0)}).Record({"-1"}).Record({"2147483647"}).Record({"  +3xyz"});
    FuzzInput input = Plain(table.Build());
    input.memo = memo.Build();
    return input;
}

Bytes WithRecordCount(Bytes bytes, int32_t count) {
    PutInt32(bytes, 4, count);
    return bytes;
}

Bytes WithHeaderSize(Bytes bytes, int16_t size) {
    PutInt16(bytes, 8, size);
    return bytes;
}

Bytes TerminatorInName() {
    // A damaged name holds 0x0D at an unaligned offset; the scan must pass over it.
    TableBuilder table;
    table.Field("A\rB", 'C', 4).Field("SECOND", 'C', 3);
    table.Record({"abcd", "xyz"}).Record({"efgh", "uvw"});
    return WithRecordCount(table.Build(), 0);
}

Bytes EmptyNames() {
    TableBuilder table;
    table.Field("", 'C', 3).Field("", 'N', 2).Field("LAST", 'C', 1);
    table.Record({"abc", "12", "z"});
    return WithRecordCount(table.Build(), 50);
}

Bytes ZeroLengthFields() {
    TableBuilder table;
    table.Field("EMPTY", 'C', 0).Field("NAME", 'C', 5).Field("NONE", 'N', 0);
    table.Record({"", "alpha", ""}).Record({"", "beta", ""}, '*');
    return table.Build();
}

Bytes ManyFields(int count) {
    TableBuilder table;
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i) {
        table.Field("F" + std::to_string(i), 'C', 1);
        values.push_back(std::string(1, char('a' + i % 26)));
    }
    table.Record(values).Record(values);
    return table.Build();
}

FuzzInput BorrowedLayout() {
    // The table's header and descriptors are gone; the donor lends its layout.
    Bytes damaged = Inventory(3).Build();
    std::fill(damaged.begin(), damaged.begin() + TableBuilder::HeaderSize(4), uint8_t(0));
    FuzzInput input = Plain(damaged);
    input.hasDonor = true;
    input.donor = Inventory(1).Build();
    return input;
}

FuzzInput DonorLargerThanTable() {
    FuzzInput input = Plain(Bytes(40, 0x20));
    input.hasDonor = true;
    input.donor = ManyFields(30);
    return input;
}

// ---------------------------------------------------------------------------
// The other dialects and code pages.

std::string BigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(uint8_t(value >> (8 * i)));
    return out;
}

// Julian day and milliseconds, as FoxPro and Harbour keep a date-time.
std::string DateTime(int32_t julianDay, int32_t ms) {
    return LittleEndian(uint32_t(julianDay), 4) + LittleEndian(uint32_t(ms), 4);
}

FuzzInput WithFptMemo(const Bytes& table, const FptBuilder& memo, bool lowerCase = false) {
    FuzzInput input = Plain(table);
    input.memo = memo.Build();
    input.foxProMemoName = true;
    input.lowerCaseMemoName = lowerCase;
    return input;
}

// Every binary type, a varchar and a varbinary with their length bits, NULLs
// and text, picture and blob memos in an .FPT of 64-byte blocks.
Bytes VisualFoxProEveryType(FptBuilder& memo) {
    const int note = memo.Add("First memo\r\nsecond line");
    const int picture = memo.Add(std::string("\x00\x01\xFFpic", 6), 0);
    const int blob = memo.Add(std::string("\x01\x00\x02", 3), 2);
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
        .FlaggedField("DAY", 'D', 8, 0x02)
        .FlaggedField("SUM", 'N', 6, 0x02, 1)
        .Field("OK", 'L', 1)
        .Field("PIC", 'G', 4)
        .Field("BLOB", 'W', 4)
        .FlaggedField("_NullFlags", '0', 1, 0x05);
    // Bits: NICK's length bit 0 and null bit 1, RAW's length bit 2, then the
    // null bits of DAY (3) and SUM (4).
    t.RawRecord(
        " ab    " + LittleEndian(uint32_t(-42), 4) + LittleEndian(123456789, 8) +
        DateTime(2457707, 33044000) + "\x66\x66\x66\x66\x66\x86\xA3\x40" + std::string("Bo   \x02", 6) +
        std::string("\xAA\xBB\x00\x02", 4) + LittleEndian(uint32_t(note), 4) + "20240615" + "  12.5" + "T" +
        LittleEndian(uint32_t(picture), 4) + LittleEndian(uint32_t(blob), 4) + std::string(1, char(0x05)));
    t.RawRecord("*cd    " + LittleEndian(7, 4) + LittleEndian(uint64_t(-5000), 8) + std::string(8, '\0') +
                std::string(8, '\0') + std::string(6, ' ') + "\x01\x02\x03\x04" + LittleEndian(0, 4) +
                std::string(8, ' ') + std::string(6, ' ') + "?" + LittleEndian(0, 4) + LittleEndian(999, 4) +
                std::string(1, char(0x1A)));
    return t.Build();
}

FuzzInput VisualFoxProDamagedHeader() {
    FptBuilder memo(64);
    Bytes table = VisualFoxProEveryType(memo);
    PutInt16(table, 8, 41);
    PutInt16(table, 10, 3);
    return WithFptMemo(table, memo);
}

// A displacement near the largest int: the sum with the field's length must
// not wrap into a field placed 2 GB away.
FuzzInput VisualFoxProDisplacementOverflow() {
    TableBuilder t;
    t.Version(0x30).Layout(BuiltLayout::VisualFoxPro).Field("A", 'C', 2).Field("B", 'C', 255);
    t.Record({"ab", "cd"});
    Bytes table = t.Build();
    PutInt32(table, 32 + 32 + 12, 0x7FFFFF01);
    return Plain(table);
}

FuzzInput DBase7(bool classicTypesOnly) {
    MemoBuilder memo;
    const int block = memo.AddPrefixed("dBASE 7 memo");
    TableBuilder t;
    t.Version(0x8C).Layout(BuiltLayout::DBase7).PropertiesArea(512).Field("Long field name", 'C', 5);
    if (classicTypesOnly) {
        t.Field("Amount", 'N', 6, 2).Field("Day", 'D', 8).Field("Notes", 'M', 10);
        t.Record({"one", "  1.25", "20200220", RightAligned(std::to_string(block), 10)})
            .Record({"two", "", "", ""}, '*');
    } else {
        t.Field("Item ID", '+', 4)
            .Field("Length CM", 'I', 4)
            .Field("Weight", 'O', 8)
            .Field("Changed", '@', 8);
        t.Field("Notes", 'M', 10);
        // 1; -1; -199.99 (every bit inverted); 2020-02-20 20:20:20.
        t.RawRecord(" one  " + BigEndian(0x80000001u, 4) + BigEndian(0x7FFFFFFFu, 4) +
                    BigEndian(~0xC068FFAE147AE148ull, 8) + BigEndian(0x42CCF9BDCAA9D000ull, 8) +
                    RightAligned(std::to_string(block), 10));
        t.RawRecord("*two  " + BigEndian(0x80000002u, 4) + BigEndian(0xFFFFFFFFu, 4) + std::string(8, '\0') +
                    std::string(8, '\0') + std::string(10, ' '));
    }
    FuzzInput input = Plain(t.Build());
    input.memo = memo.Build();
    input.lowerCaseMemoName = true;
    return input;
}

FuzzInput VisualFoxProClassicTypes() {
    FptBuilder memo(64);
    const int note = memo.Add("Fox memo\r\nsaved as dBASE");
    TableBuilder t;
    t.Version(0x30).Layout(BuiltLayout::VisualFoxPro);
    t.Field("NAME", 'C', 6)
        .Field("QTY", 'N', 5)
        .Field("DAY", 'D', 8)
        .Field("OK", 'L', 1)
        .Field("NOTE", 'M', 4);
    t.RawRecord(std::string(" ab    ") + "    7" + "20240615" + "T" + LittleEndian(uint32_t(note), 4));
    t.RawRecord(std::string("*cd    ") + "  -12" + std::string(8, ' ') + "?" + LittleEndian(0, 4));
    return WithFptMemo(t.Build(), memo, true);
}

Bytes ClipperPadByteDamagedHeader(bool wideField) {
    TableBuilder t;
    t.Layout(BuiltLayout::Clipper).Field("CITY", 'C', 8).Field("CODE", 'N', 3);
    if (wideField)
        t.WideCharacterField("TEXT", 300);
    t.Record({"Moscow", "  7", std::string(299, 'x') + "y"}).Record({"Tomsk", " 42", "short"}, '*');
    Bytes table = t.Build();
    PutInt16(table, 8, -1);
    return table;
}

FuzzInput FoxPro2Memo() {
    FptBuilder memo(32);
    const int first = memo.Add("short");
    const int second = memo.Add(std::string(100, 'm'));
    const int picture = memo.Add(std::string("\x00\xFF", 2), 0);
    TableBuilder t;
    t.Version(0xF5).Field("NAME", 'C', 4).Field("NOTE", 'M', 10).Field("PIC", 'G', 10);
    t.Record({"a", Block(first), Block(picture)})
        .Record({"b", Block(second), ""})
        .Record({"c", Block(999), ""});
    return WithFptMemo(t.Build(), memo);
}

Bytes HarbourTypes() {
    TableBuilder t;
    t.Field("ID", '+', 4)
        .Field("WHEN", '@', 8)
        .Field("SEEN", '=', 8)
        .Field("ROW", '^', 8)
        .Field("NAME", 'C', 3);
    t.RawRecord(" " + LittleEndian(3, 4) + DateTime(2458934, 0) + DateTime(2459560, 1500) +
                LittleEndian(100, 8) + "abc");
    t.RawRecord("*" + LittleEndian(uint32_t(-1), 4) + std::string(8, '\0') + DateTime(-1, -1) +
                std::string(8, '\xFF') + "xyz");
    return t.Build();
}

// Double-byte text in the code page language driver 0x4D declares (GBK):
// whole characters, a lead byte cut by the field's end, a memo of them.
FuzzInput GbkText() {
    MemoBuilder memo;
    const int note = memo.AddPlain("\xD6\xD0\xB9\xFA \xD6\xD0\xB9\xFA\xD6");
    TableBuilder t;
    t.Version(0x83).LanguageDriver(0x4D).Field("CITY", 'C', 4).Field("CUT", 'C', 3).Field("NOTE", 'M', 10);
    t.Record({"\xD6\xD0\xB9\xFA", "\xB1\xB1\xBE", Block(note)}).Record({"ab", "\x81\x40", ""});
    FuzzInput input = Plain(t.Build());
    input.memo = memo.Build();
    input.tablesCodePage = true;
    return input;
}

// A Visual FoxPro memo in a double-byte code page (language driver 0x7A).
FuzzInput DoubleByteFoxProMemo() {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "\xD6\xD0";
    FptBuilder memo(64);
    const int block = memo.Add(text + "\xD6");
    TableBuilder t;
    t.Version(0x30).Layout(BuiltLayout::VisualFoxPro).LanguageDriver(0x7A).Field("NOTE", 'M', 4);
    t.RawRecord(" " + LittleEndian(uint32_t(block), 4));
    FuzzInput input = WithFptMemo(t.Build(), memo);
    input.tablesCodePage = true;
    return input;
}

// ---------------------------------------------------------------------------
// Seeds of the writer target.

FuzzInput EveryType() {
    MemoBuilder memo;
    const int note = memo.AddPlain("First memo\r\nwith two lines  ");  // a memo keeps its trailing blanks
    TableBuilder t;
    t.Version(0x83)
        .Field("NAME", 'C', 12, 2)     // Text; the copy drops the decimals of a character field
        .Field("QTY", 'N', 5)          // Long Integer
        .Field("PRICE", 'N', 8, 2)     // Double
        .Field("RATIO", 'F', 12, 4)    // Double
        .Field("BORN", 'D', 8)         // Date/Time, with a NULL and a year before 1900
        .Field("OK", 'L', 1)           // Yes/No
        .Field("NOTE", 'M', 10)        // Memo
        .Field("CODE", 'N', 6)         // Text: "12a" is no number
        .Field("WHEN", 'D', 8)         // Text: there is no 13th month
        .Field("FLAG", 'L', 1)         // Text: "?" is neither
        .Field("HUGE", 'N', 20)        // Text: 20 significant digits do not survive a Double
        .Field("ELEVENCHARS", 'C', 3)  // a name without its zero byte runs into the type
        .Record({"Anna", RightAligned("42", 5), RightAligned("12.50", 8), RightAligned("0.1250", 12),
                 "19991231", "T", Block(note), RightAligned("12", 6), "20240229", "T",
                 RightAligned("12345", 20), "abc"})
        .Record({"Bo", "", "", "", "", "F", "", RightAligned("12a", 6), "20241301", "?",
                 RightAligned("12345678901234567890", 20), ""},
                '*')
        .Record({"  lead, tail  ", RightAligned("-7", 5), RightAligned("-0.01", 8),
                 RightAligned("1.5E+3", 12), "01000101", "n", "", "", "", "y", "", "x"},
                'x');  // a deletion flag the copy turns into a blank
    FuzzInput input = Plain(t.Build());
    input.memo = memo.Build();
    return input;
}

FuzzInput Numbers() {
    TableBuilder t;
    t.Field("WIDE", 'N', 12).Field("PRECISE", 'F', 20).Field("SIGNS", 'N', 6).Field("DAY", 'D', 8);
    t.Record({RightAligned("1234567890", 12), RightAligned("123456789012345", 20), RightAligned("+7", 6),
              "20000229"})
        .Record({RightAligned("-987654321", 12), RightAligned("-1.23456789012345E-10", 20),
                 RightAligned("-0", 6), "18991230"})
        .Record({RightAligned("0", 12), RightAligned("9.99999999999999E+99", 20), RightAligned(".5", 6),
                 "99991231"})
        .Record({"", RightAligned("0.1", 20), RightAligned("5.", 6), "19000301"});
    return Plain(t.Build());
}

// Text in the other code pages the target reads: characters above U+00FF, a
// blank that is not U+0020, bytes the code page leaves undefined.
FuzzInput CodePageText(int codePage, const std::string& name, const std::string& text,
                       const std::string& memoText) {
    MemoBuilder memo;
    const int note = memo.AddPlain(memoText);
    TableBuilder t;
    t.Version(0x83).Field(name, 'C', 12).Field("NOTE", 'M', 10).Field("CODE", 'C', 2);
    t.Record({text, Block(note), "ab"}).Record({text.substr(0, 2), "", ""});
    FuzzInput input = Plain(t.Build());
    input.memo = memo.Build();
    input.codePage = codePage;
    return input;
}

FuzzInput MemoLayouts() {
    MemoBuilder memo;
    const int endMark = memo.AddPrefixed("holds \x1a, so the copy is length-prefixed");
    const int ole = memo.AddPrefixed(std::string("\x00\x01\x02\xFF\xFF\x00", 6));  // binary, zero bytes kept
    const int zeros = memo.AddRaw({'a', 0, 'b', 0x1A, 0x1A});  // memo text drops the zero byte
    TableBuilder t;
    t.Version(0x8B).Field("NOTE", 'M', 10).Field("PIC", 'G', 10);
    // The end mark comes after two records were written: the save starts the table again.
    t.Record({Block(zeros), Block(zeros)}).Record({"", Block(999)}).Record({Block(endMark), Block(ole)});
    FuzzInput input = Plain(t.Build());
    input.memo = memo.Build();
    return input;
}

FuzzInput UnlinkedMemo() {
    // Each copy of the memo takes three blocks: the fourth starts at block 10,
    // whose number does not fit the one-byte field.
    MemoBuilder memo;
    const int block = memo.AddPlain(std::string(1100, 'm'));
    TableBuilder t;
    t.Version(0x83).Field("N", 'M', 1);
    for (int i = 0; i < 4; ++i)
        t.Record({std::to_string(block)});
    FuzzInput input = Plain(t.Build());
    input.memo = memo.Build();
    return input;
}

// A stored header whose record length disagrees with the descriptors: the
// copy is written with the length the fields take.
Bytes WithRecordLength(int difference) {
    TableBuilder t = Inventory(3);
    Bytes bytes = t.Build();
    PutInt16(bytes, 10, int16_t(t.RecordLength() + difference));
    PutInt32(bytes, 4, 1);
    return bytes;
}

Bytes WideText() {
    // More than an Access record holds outside its memos: the widest columns
    // become Memo.
    TableBuilder t;
    std::vector<std::string> values;
    for (int i = 0; i < 17; ++i) {
        t.Field("T" + std::to_string(i), 'C', 255);
        values.push_back(std::string(size_t(i + 1), char('a' + i)));
    }
    t.Record(values);
    return t.Build();
}

// A NULL in a text column: the Access save reads it as a value without bytes.
FuzzInput VisualFoxProNullText() {
    TableBuilder t;
    t.Version(0x30).Layout(BuiltLayout::VisualFoxPro);
    t.FlaggedField("NAME", 'C', 3, 0x02).FlaggedField("_NullFlags", '0', 1, 0x05);
    t.RawRecord(" abc" + std::string(1, '\0')).RawRecord("    " + std::string(1, '\x01'));
    return Plain(t.Build());
}

bool WriteSeeds(const std::string& folder, const std::vector<std::pair<const char*, FuzzInput>>& seeds) {
    for (const auto& [name, input] : seeds) {
        const std::string path = folder + "/" + name;
        const Bytes bytes = input.Serialize();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "fuzz_seed_generator: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seed_generator OUTPUT_FOLDER [WRITER_OUTPUT_FOLDER]\n");
        return 2;
    }
    const std::vector<std::pair<const char*, FuzzInput>> seeds = {
        {"sound-table", Plain(Inventory(3).Build())},
        {"dbase3-memo", DbaseIIIMemo()},
        {"dbase4-memo-lower-case-name", DbaseIVMemoLowerCaseName()},
        {"memo-ends-and-block-numbers", MemoEnds()},
        {"count-too-high", Plain(WithRecordCount(Inventory(3).Build(), 1000))},
        {"count-zero", Plain(WithRecordCount(Inventory(2).Build(), 0))},
        {"no-end-of-file-byte", Plain(Inventory(3).WithoutEndOfFile().Build())},
        {"header-size-0x8000", Plain(WithHeaderSize(Inventory(2).Build(), int16_t(0x8000)))},
        {"terminator-in-a-name", Plain(TerminatorInName())},
        {"empty-field-names", Plain(EmptyNames())},
        {"zero-length-fields", Plain(ZeroLengthFields())},
        {"fields-255", Plain(ManyFields(255))},
        {"fields-256", Plain(WithRecordCount(ManyFields(256), 0))},
        {"borrowed-layout", BorrowedLayout()},
        {"donor-larger-than-table", DonorLargerThanTable()},
        {"too-short", Plain(Bytes{0x03, 0x7C})},
        {"visual-foxpro-every-type",
         [] {
             FptBuilder memo(64);
             const Bytes table = VisualFoxProEveryType(memo);
             return WithFptMemo(table, memo);
         }()},
        {"visual-foxpro-header-size-damaged", VisualFoxProDamagedHeader()},
        {"visual-foxpro-displacement-overflow", VisualFoxProDisplacementOverflow()},
        {"dbase7-memo", DBase7(false)},
        {"clipper-pad-byte-header-size-damaged", Plain(ClipperPadByteDamagedHeader(false))},
        {"clipper-wide-field-header-size-damaged", Plain(ClipperPadByteDamagedHeader(true))},
        {"foxpro2-fpt-memo", FoxPro2Memo()},
        {"harbour-types", Plain(HarbourTypes())},
        {"gbk-language-driver", GbkText()},
        {"double-byte-foxpro-memo", DoubleByteFoxProMemo()},
    };
    if (!WriteSeeds(argv[1], seeds))
        return 1;
    if (argc == 2)
        return 0;
    const std::vector<std::pair<const char*, FuzzInput>> writerSeeds = {
        {"built-every-type", EveryType()},
        {"built-numbers", Numbers()},
        {"built-cp1251", CodePageText(1, "\xC8\xCC\xDF", "\xC0\xED\xED\xE0 \xA8\xB9",
                                      "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!")},
        {"built-cp866",
         CodePageText(2, "\x88\x8C\x9F", "\x80\xAD\xAD\xA0\xB0\xFF", "\x8F\xE0\xA8\xA2\xA5\xE2 \xFF")},
        {"built-cp1253",
         CodePageText(3, "\xCF\xCD\xCF\xCC\xC1", "\xC1\xE8\xDE\xED\xE1 \xAA\xD2", "\xAA\xFF\xD2 text")},
        {"built-memo-layouts", MemoLayouts()},
        {"built-unlinked-memo", UnlinkedMemo()},
        {"built-record-length-longer", Plain(WithRecordLength(5))},
        {"built-record-length-shorter", Plain(WithRecordLength(-4))},
        {"built-wide-text", Plain(WideText())},
        // The dBASE save refuses the binary values and NULLs; the Access save keeps them.
        {"built-visual-foxpro-every-type",
         [] {
             FptBuilder memo(64);
             const Bytes table = VisualFoxProEveryType(memo);
             return WithFptMemo(table, memo);
         }()},
        {"built-visual-foxpro-classic-types", VisualFoxProClassicTypes()},
        {"built-dbase7-binary-types", DBase7(false)},
        {"built-dbase7-classic-types", DBase7(true)},
        {"built-gbk", GbkText()},
        {"built-visual-foxpro-null-text", VisualFoxProNullText()},
    };
    return WriteSeeds(argv[2], writerSeeds) ? 0 : 1;
}

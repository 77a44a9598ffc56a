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
    };
    return WriteSeeds(argv[2], writerSeeds) ? 0 : 1;
}

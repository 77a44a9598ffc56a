// Writes the seed corpus of the fuzz target (fuzz/seeds/) from the fixture
// builders of the tests: each seed is a small table in one of the situations
// the engine must handle, with a memo file and a donor where they matter.
//
//   fuzz_seed_generator OUTPUT_FOLDER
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_generator OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, FuzzInput> seeds[] = {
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
    for (const auto& [name, input] : seeds) {
        const std::string path = folder + "/" + name;
        const Bytes bytes = input.Serialize();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "fuzz_seed_generator: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

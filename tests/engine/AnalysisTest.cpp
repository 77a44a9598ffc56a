/*
 * Checks how Dbf_Connection settles a table's layout, either from the stored header or, when that
 * header is not believable, from a scan for the descriptor terminator. Most cases write a built or
 * damaged item table into the fixture's temporary folder and analyse it with a fresh connection
 * that uses the fixture's running flag and code page. They then compare the settled header size,
 * field count, record length, record count and remainder bytes with the expected ones, and read
 * cells back through that layout. ScanHeaderSize is tested on its own over filler files, and
 * further tests cover short files, empty names, the field limit, stops and path comparison.
 */
#include <gtest/gtest.h>

#include "Dbf_Connection.h"
#include "Dbf_Recovery.h"
#include "EngineTestSupport.h"
#include "TableBuilder.h"
#include "TempDir.h"

using namespace testing_support;

namespace {

class AnalysisTest : public EngineTest {};

// The three-record item table has a 97-byte header: a 32-byte main header, two 32-byte descriptors
// and one terminator byte (32 + 64 + 1). Each record is 13 bytes: a flag byte, NAME of 8 and QTY
// of 4. GetFieldName counts fields from 1, while ReadFieldValue takes a field index from 0 and
// then a record number.
TEST_F(AnalysisTest, SoundTableUsesItsStoredHeader) {
    std::string path = dir.Write("sound.dbf", ItemTable(3).Build());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.GetLayoutSource(), dbf::LayoutSource::StoredHeader);
    EXPECT_EQ(engine.m_nHeaderSize, 97);
    EXPECT_EQ(engine.m_nFieldCount, 2);
    EXPECT_EQ(engine.m_nRecordLength, 13);
    EXPECT_EQ(engine.m_nRecordCount, 3);
    EXPECT_EQ(engine.GetFieldName(1), "NAME");
    EXPECT_EQ(engine.ReadFieldValue(0, 2), "item2   ");
    EXPECT_EQ(engine.ReadFieldValue(1, 2), "   2");
    engine.CloseTable();
}

}  // namespace

namespace {

using testing_support::Bytes;
using testing_support::EngineTest;
using testing_support::ItemTable;
using testing_support::TableBuilder;

// ---------------------------------------------------------------------------
// How the layout of one damaged copy of the item table is settled.

struct AnalysisCase {
    const char* name;
    Bytes (*make)();
    // What AnalyzeTable must return; when false, only the source and, if headerSize is nonzero,
    // the kept stored header size are checked.
    bool analyzed;
    dbf::LayoutSource source;
    // For a failed analysis, a nonzero value is the stored header size that must survive, rather
    // than one replaced by a scan.
    int32_t headerSize;
    int32_t fieldCount;
    int32_t recordLength;
    int64_t recordCount;
    // Bytes past the last whole record before the end-of-file byte, for example 5 when five stray
    // bytes follow three 13-byte records.
    int64_t remainderBytes;
    // Text of field 0 in record 0 and of field 1 in the last record; null when
    // the layout does not fall on the stored values.
    const char* firstName;
    const char* lastQty;
};

void PrintTo(const AnalysisCase& c, std::ostream* os) {
    *os << c.name;
}

// The sound table that every damaged case below starts from.
Bytes Items() {
    return ItemTable(3).Build();
}

// Overwrites the 32-bit record count at offset 4 of the main header. A claim the file cannot hold,
// or a zero or negative one, sends the analysis to the scan, while a smaller claim keeps the
// stored header.
Bytes WithClaimedCount(int32_t count) {
    Bytes bytes = Items();
    testing_support::PutInt32(bytes, 4, count);
    return bytes;
}

// Short names for the expected layout sources in the case table.
const dbf::LayoutSource kStored = dbf::LayoutSource::StoredHeader;
const dbf::LayoutSource kScanned = dbf::LayoutSource::ScannedHeader;
const dbf::LayoutSource kNone = dbf::LayoutSource::None;

// Each entry names the damage and gives a maker of the bytes and the expected outcome. In every
// case that sets a record count, that count is 3, the number of records the file actually holds,
// whatever the header claims. So the count always comes from the file length and the record
// length, not from the stored count.
const AnalysisCase kAnalysisCases[] = {
    {"SoundTable", Items, true, kStored, 97, 2, 13, 3, 0, "item0   ", "   2"},
    {"ClaimsFewerRecordsThanItHolds", [] { return WithClaimedCount(1); }, true, kStored, 97, 2, 13, 3, 0,
     "item0   ", "   2"},
    {"ClaimsTooManyRecords", [] { return WithClaimedCount(4); }, true, kScanned, 97, 2, 13, 3, 0, "item0   ",
     "   2"},
    {"ClaimsZeroRecords", [] { return WithClaimedCount(0); }, true, kScanned, 97, 2, 13, 3, 0, "item0   ",
     "   2"},
    {"ClaimsNegativeRecords", [] { return WithClaimedCount(-1); }, true, kScanned, 97, 2, 13, 3, 0,
     "item0   ", "   2"},
    {"HeaderSize0x8000",
     [] {
         // The header size at offset 8 becomes 0x8000, which is not believable, so the scan
         // rebuilds the layout and finds the true 97.
         Bytes bytes = Items();
         testing_support::PutInt16(bytes, 8, int16_t(0x8000));
         return bytes;
     },
     true, kScanned, 97, 2, 13, 3, 0, "item0   ", "   2"},
    {"RecordLength0x8000",
     [] {
         // The same damage applied to the record length at offset 10: the scan takes over, and the
         // rebuilt length is again 13.
         Bytes bytes = Items();
         testing_support::PutInt16(bytes, 10, int16_t(0x8000));
         return bytes;
     },
     true, kScanned, 97, 2, 13, 3, 0, "item0   ", "   2"},
    // A believable stored record length is used as stored, even when wrong.
    {"StoredRecordLengthIsTrusted",
     [] {
         // Records are then read 12 bytes apart. The 39 data bytes give 3 records with 3 left over
         // (39 = 3 × 12 + 3), and the last QTY no longer lines up, so it is not checked.
         Bytes bytes = Items();
         testing_support::PutInt16(bytes, 10, 12);
         return bytes;
     },
     true, kStored, 97, 2, 12, 3, 3, "item0   ", nullptr},
    // The rebuilt layout takes the record length from the field lengths.
    {"FallbackIgnoresStoredRecordLength",
     [] {
         // The zero count forces the scan, which derives 13 from the descriptors (1 + 8 + 4) and
         // ignores the stored 99.
         Bytes bytes = WithClaimedCount(0);
         testing_support::PutInt16(bytes, 10, 99);
         return bytes;
     },
     true, kScanned, 97, 2, 13, 3, 0, "item0   ", "   2"},
    // Without the end-of-file byte the size test fails, but the last record
    // is still counted.
    {"NoEndOfFileByte", [] { return ItemTable(3).WithoutEndOfFile().Build(); }, true, kScanned, 97, 2, 13, 3,
     0, "item0   ", "   2"},
    {"NoEndOfFileByteAndFewerClaimed",
     [] {
         // A claim of 2 is one the 136-byte file can hold, so the stored header is kept, and the
         // count still comes out as the 3 records present.
         Bytes bytes = ItemTable(3).WithoutEndOfFile().Build();
         testing_support::PutInt32(bytes, 4, 2);
         return bytes;
     },
     true, kStored, 97, 2, 13, 3, 0, "item0   ", "   2"},
    {"TrailingPartialRecord",
     [] {
         // The end-of-file byte is removed, five bytes are appended and the end-of-file byte is
         // put back. That gives 44 data bytes, which is 3 × 13 + 5.
         Bytes bytes = Items();
         bytes.pop_back();
         for (char c : std::string("abcde"))
             bytes.push_back(uint8_t(c));
         bytes.push_back(0x1A);
         return bytes;
     },
     true, kStored, 97, 2, 13, 3, 5, "item0   ", "   2"},
    // Records start at the stored header size, past bytes that follow the
    // terminator, and are counted from there.
    {"HeaderLongerThanItsDescriptors",
     [] {
         // Sixteen zero bytes are inserted right after the terminator, and the header size is set
         // to match (97 + 16 = 113).
         Bytes bytes = Items();
         bytes.insert(bytes.begin() + 97, 16, uint8_t(0));
         testing_support::PutInt16(bytes, 8, 113);
         return bytes;
     },
     true, kStored, 113, 2, 13, 3, 0, "item0   ", "   2"},
    {"GenuinelyEmptyTable", [] { return ItemTable(0).Build(); }, true, kScanned, 97, 2, 13, 0, 0, nullptr,
     nullptr},
    // A 0x0D inside the first field name is passed over by the aligned scan.
    {"TerminatorByteInsideAName",
     [] {
         // Offset 33 lies inside the first descriptor, which begins at offset 32.
         Bytes bytes = WithClaimedCount(0);
         bytes[33] = 0x0D;
         return bytes;
     },
     true, kScanned, 97, 2, 13, 3, 0, "item0   ", "   2"},
    // A field of length 13 puts 0x0D at an unaligned offset of its descriptor.
    {"TerminatorByteAsAFieldLength",
     [] {
         // The third argument makes NAME 13 wide, so the record length is 1 + 13 + 4 = 18. The
         // count is zeroed so that the scan must find the layout.
         Bytes bytes = ItemTable(3, {"NAME", "QTY", 13}).Build();
         testing_support::PutInt32(bytes, 4, 0);
         return bytes;
     },
     true, kScanned, 97, 2, 18, 3, 0, "item0        ", "   2"},
    {"TerminatorAtOffset32",
     [] {
         // A 0x0D on the first slot boundary makes the scan settle a header with no descriptor, so
         // no layout is settled.
         Bytes bytes = WithClaimedCount(0);
         bytes[32] = 0x0D;
         return bytes;
     },
     false, kNone, 0, 0, 0, 0, 0, nullptr, nullptr},
    {"NoTerminatorAtAll",
     [] {
         // The terminator at offset 96 becomes a blank, and with the count zeroed the scan has
         // nothing to find.
         Bytes bytes = WithClaimedCount(0);
         bytes[96] = ' ';
         return bytes;
     },
     false, kNone, 0, 0, 0, 0, 0, nullptr, nullptr},
    // A believable header whose descriptors fail is not retried by the scan,
    // though the scan would find the layout.
    {"AcceptedHeaderWithNoField",
     [] {
         // A header size of 33 leaves room for no descriptor. Three claimed records still fit, so
         // the header is accepted, and analysis then fails on the descriptors.
         Bytes bytes = Items();
         testing_support::PutInt16(bytes, 8, 33);
         return bytes;
     },
     false, kNone, 33, 0, 0, 0, 0, nullptr, nullptr},
};

class AnalysisCaseTest : public EngineTest, public ::testing::WithParamInterface<AnalysisCase> {};

TEST_P(AnalysisCaseTest, SettlesTheExpectedLayout) {
    const AnalysisCase& c = GetParam();
    std::string path = dir.Write("table.dbf", c.make());
    dbf::Dbf_Connection engine(running, codePage);
    // ASSERT, so a wrong result stops the case before the layout fields are compared.
    ASSERT_EQ(engine.AnalyzeTable(path), c.analyzed);
    EXPECT_EQ(engine.GetLayoutSource(), c.source);
    if (!c.analyzed) {
        if (c.headerSize != 0) {
            EXPECT_EQ(engine.m_nHeaderSize, c.headerSize) << "the stored header size was replaced by a scan";
        }
        engine.CloseTable();
        return;
    }
    EXPECT_EQ(engine.m_nHeaderSize, c.headerSize);
    EXPECT_EQ(engine.m_nFieldCount, c.fieldCount);
    EXPECT_EQ(engine.m_nRecordLength, c.recordLength);
    EXPECT_EQ(engine.m_nRecordCount, c.recordCount);
    EXPECT_EQ(engine.m_nRemainderBytes, c.remainderBytes);
    // Asked again, the count is the same.
    EXPECT_EQ(engine.ComputeRecordCount(), c.recordCount);
    // Every analysed case keeps the item table's second field name.
    EXPECT_EQ(engine.GetFieldName(2), "QTY");
    if (c.firstName) {
        EXPECT_EQ(engine.ReadFieldValue(0, 0), c.firstName);
    }
    if (c.lastQty) {
        EXPECT_EQ(engine.ReadFieldValue(1, c.recordCount - 1), c.lastQty);
    }
    engine.CloseTable();
}

INSTANTIATE_TEST_SUITE_P(DamagedItemTables, AnalysisCaseTest, ::testing::ValuesIn(kAnalysisCases),
                         [](const ::testing::TestParamInfo<AnalysisCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The terminator scan on its own.

struct ScanCase {
    const char* name;
    // Length of a file made of 'x' bytes, so that only the listed offsets hold 0x0D.
    size_t fileLength;
    std::vector<size_t> terminators;  // offsets of 0x0D bytes
    // Expected ScanHeaderSize result. An aligned terminator at offset t gives t + 1, for example
    // 96 → 97.
    int32_t headerSize;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

// Aligned slots sit at 32 + 32k. The case with offsets 10 and 64 shows that a 0x0D inside the main
// header is not taken. The expected sizes for the cases with no aligned terminator are the
// engine's fallback values.
const ScanCase kScanCases[] = {
    {"AlignedTerminator", 200, {96}, 97},
    {"TerminatorRightAfterTheHeader", 200, {32}, 33},
    {"BytesOfTheMainHeaderAreNotLookedAt", 200, {10, 64}, 65},
    {"UnalignedThenAligned", 200, {40, 128}, 129},
    // The aligned scan looks only at slot boundaries, and the byte scan stops
    // at the first 0x0D, so a later unaligned one is never seen.
    {"AlignedScanSkipsUnalignedOnes", 200, {40, 100, 160}, 161},
    {"UnalignedOnly", 200, {40}, 233},
    {"NoneAndLengthTwoPastASlot", 194, {}, 225},
    {"NoneAndOtherLength", 200, {}, 233},
    {"UnalignedOnlyAndLengthTwoPastASlot", 194, {40}, 227},
    {"AlignedTerminatorAtTheLastByte", 97, {40, 96}, 97},
    {"ShortFile", 20, {}, 53},
    {"TwoByteFile", 2, {}, 33},
    {"EmptyFile", 0, {}, 33},
};

class ScanHeaderSizeTest : public EngineTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanHeaderSizeTest, FindsTheTerminator) {
    const ScanCase& c = GetParam();
    Bytes bytes(c.fileLength, uint8_t('x'));
    for (size_t at : c.terminators)
        bytes[at] = 0x0D;
    std::string path = dir.Write("scan.dbf", bytes);
    dbf::Dbf_Connection engine(running, codePage);
    // OpenTable only opens the file, so ScanHeaderSize can run on bytes that have no believable
    // header at all.
    ASSERT_TRUE(engine.OpenTable(path));
    EXPECT_EQ(engine.ScanHeaderSize(), c.headerSize);
    engine.CloseTable();
}

INSTANTIATE_TEST_SUITE_P(Files, ScanHeaderSizeTest, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------

class ShortFileTest : public EngineTest, public ::testing::WithParamInterface<size_t> {};

// Every length tested is below the 32-byte main header, so the table fails even though its first
// bytes are sound.
TEST_P(ShortFileTest, FileShorterThanTheMainHeaderIsNeverAnalysed) {
    // The start of a sound table, whose header bytes are believable.
    Bytes bytes = ItemTable(3).Build();
    bytes.resize(GetParam());
    std::string path = dir.Write("short.dbf", bytes);
    dbf::Dbf_Connection engine(running, codePage);
    EXPECT_FALSE(engine.AnalyzeTable(path));
    engine.CloseTable();
}

// Test names are built from the length, for example "12Bytes".
INSTANTIATE_TEST_SUITE_P(Lengths, ShortFileTest, ::testing::Values(0, 1, 2, 12, 31),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

// Each field is a three-byte character field. Every case runs twice, once with the stored header
// and once with a zeroed count that forces the scan. An empty name passes only when it belongs to
// the sole field.
TEST_F(EngineTest, EmptyNameIsAcceptedOnlyForASingleField) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        bool analyzed;
    };
    const Case cases[] = {
        {"single unnamed field", {""}, true},
        {"first of two unnamed", {"", "B"}, false},
        {"second of two unnamed", {"A", ""}, false},
        {"last of four unnamed", {"A", "B", "C", ""}, false},
    };
    for (const Case& c : cases) {
        for (bool damagedHeader : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (damagedHeader ? ", rebuilt by the scan" : ", stored header"));
            TableBuilder table;
            for (const std::string& name : c.names)
                table.Field(name, 'C', 3);
            table.Record({"abc", "def", "ghi", "jkl"});
            Bytes bytes = table.Build();
            if (damagedHeader)
                testing_support::PutInt32(bytes, 4, 0);
            std::string path = dir.Write("names.dbf", bytes);
            dbf::Dbf_Connection engine(running, codePage);
            ASSERT_EQ(engine.AnalyzeTable(path), c.analyzed);
            if (c.analyzed) {
                EXPECT_EQ(engine.GetFieldName(1), "");
                EXPECT_EQ(engine.ReadFieldValue(0, 0), "abc");
            }
            engine.CloseTable();
        }
    }
}

TEST_F(EngineTest, FieldCountLimitIs255) {
    // At 255 one-byte fields, the header is 32 × 255 + 33 = 8193 bytes and a record is 255 + 1 =
    // 256 bytes. A 256th field fails by either path.
    for (int fields : {255, 256}) {
        for (bool damagedHeader : {false, true}) {
            SCOPED_TRACE(std::to_string(fields) + (damagedHeader ? " fields, rebuilt" : " fields, stored"));
            TableBuilder table;
            std::vector<std::string> values;
            for (int i = 1; i <= fields; ++i) {
                table.Field("F" + std::to_string(i), 'C', 1);
                values.push_back(std::to_string(i % 10));
            }
            table.Record(values).Record(values);
            Bytes bytes = table.Build();
            if (damagedHeader)
                testing_support::PutInt32(bytes, 4, 0);
            std::string path = dir.Write("wide.dbf", bytes);
            dbf::Dbf_Connection engine(running, codePage);
            if (fields == 256) {
                EXPECT_FALSE(engine.AnalyzeTable(path));
            } else {
                ASSERT_TRUE(engine.AnalyzeTable(path));
                EXPECT_EQ(engine.m_nFieldCount, 255);
                EXPECT_EQ(engine.m_nHeaderSize, 32 * 255 + 33);
                EXPECT_EQ(engine.m_nRecordLength, 256);
                EXPECT_EQ(engine.m_nRecordCount, 2);
                EXPECT_EQ(engine.GetFieldName(255), "F255");
                EXPECT_EQ(engine.ReadFieldValue(254, 1), "5");
            }
            engine.CloseTable();
        }
    }
}

TEST_F(EngineTest, AcceptedHeaderWithTooManyFieldsFailsWithoutTheScan) {
    // The stored header size claims 256 fields, and the file is long enough
    // for the one record the header claims, so the header is accepted.
    Bytes bytes = ItemTable(700).Build();
    // This header size would mean 256 descriptors. The 700 records of 13 bytes leave the file far
    // longer than that header plus one record, so the claimed count of 1 passes.
    testing_support::PutInt16(bytes, 8, int16_t(32 * 256 + 33));
    testing_support::PutInt32(bytes, 4, 1);
    std::string path = dir.Write("claims256.dbf", bytes);
    {
        dbf::Dbf_Connection engine(running, codePage);
        EXPECT_FALSE(engine.AnalyzeTable(path));
        EXPECT_EQ(engine.m_nHeaderSize, 32 * 256 + 33);
        EXPECT_EQ(engine.GetLayoutSource(), dbf::LayoutSource::None);
        engine.CloseTable();
    }
    // With the header rejected, the scan finds the real layout.
    testing_support::PutInt32(bytes, 4, 0);
    path = dir.Write("rejected.dbf", bytes);
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.m_nHeaderSize, 97);
    EXPECT_EQ(engine.m_nRecordCount, 700);
    engine.CloseTable();
}

TEST_F(EngineTest, ElevenByteNameEndsBeforeTheTypeLetter) {
    // DESCRIPTION fills the name's 11 bytes with no zero after it; the type
    // letter and a Visual FoxPro displacement (01 00 00 00) follow.
    for (BuiltLayout layout : {BuiltLayout::DBase3, BuiltLayout::VisualFoxPro}) {
        // Both layouts are checked, because in the Visual FoxPro descriptor the name's 11 bytes
        // are followed by more than the type letter.
        TableBuilder table;
        table.Layout(layout).Field("DESCRIPTION", 'C', 2).Field("B", 'C', 2).Record({"xy", "zw"});
        std::string path = dir.Write("longname.dbf", table.Build());
        dbf::Dbf_Connection engine(running, codePage);
        ASSERT_TRUE(engine.AnalyzeTable(path));
        EXPECT_EQ(engine.GetFieldName(1), "DESCRIPTION");
        EXPECT_EQ(engine.GetFieldName(2), "B");
        EXPECT_EQ(engine.ReadFieldValue(0, 0), "xy");
        engine.CloseTable();
    }
}

TEST_F(EngineTest, DescriptorCutShortByTheEndOfTheFileIsRejected) {
    // A single-field table cut inside its descriptor: the one descriptor read
    // comes up short, and what it could not read stays zero.
    Bytes bytes = TableBuilder().Field("ONLY", 'C', 4).Record({"abcd"}).Build();
    // Forty bytes keep the main header and only the first 8 bytes of the single descriptor.
    bytes.resize(40);
    std::string path = dir.Write("cut.dbf", bytes);
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.OpenTable(path));
    EXPECT_FALSE(engine.ReadHeader());
    // ReadHeader has failed, so the field count is set by hand to make ReadFieldDescriptors try to
    // read one descriptor.
    engine.m_nFieldCount = 1;
    EXPECT_FALSE(engine.ReadFieldDescriptors()) << "8 of 32 bytes read";
    const dbf::Dbf_FieldDescriptor& d = engine.m_pFields[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.bytes), 4), "ONLY");
    for (int i = 8; i < 32; ++i)
        EXPECT_EQ(d.bytes[i], 0) << "byte " << i;
    engine.CloseTable();
}

TEST_F(EngineTest, AStoppedAnalysisSettlesNoLayout) {
    std::string path = dir.Write("items.dbf", ItemTable(3).Build());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.OpenTable(path));
    ASSERT_TRUE(engine.ReadHeader());
    // A zero running flag stops ReadFieldDescriptors. No fields are taken from it, so the sum
    // stays 0 until a later read with the flag set gives 8 + 4 = 12.
    running = 0;
    // Descriptors left unread are not a layout with empty fields.
    EXPECT_FALSE(engine.ReadFieldDescriptors());
    EXPECT_EQ(engine.SumFieldLengths(), 0);
    running = 1;
    ASSERT_TRUE(engine.ReadFieldDescriptors());
    EXPECT_EQ(engine.SumFieldLengths(), 12);
    engine.CloseTable();
}

TEST_F(EngineTest, AStopDuringAnalysisEndsAsStoppedNotAsAMissingLayout) {
    const std::string sound = dir.Write("items.dbf", ItemTable(3).Build());
    const std::string destroyed = dir.Write("destroyed.dbf", DestroyedItemTable(3));
    struct Case {
        const char* what;
        std::string table;
        std::string donor;
    } cases[] = {
        {"stored header", sound, ""},
        {"no layout, no donor", destroyed, ""},
        {"no layout, a donor", destroyed, sound},
    };
    for (const Case& c : cases) {
        // The flag is zero before Open starts, so each case stops inside analysis. It must report
        // Stopped and no layout source, whether the header is sound, missing, or could come from a
        // donor.
        dbf::ProcessRunningFlag stopped{0};
        dbf::Dbf_Recovery recovery(stopped, codePage);
        EXPECT_EQ(recovery.Open(c.table, c.donor), dbf::RecoveryOutcome::Stopped) << c.what;
        EXPECT_EQ(recovery.Connection().GetLayoutSource(), dbf::LayoutSource::None) << c.what;
    }
}

// IsSameTable compares the path as spelled. A change of letter case or an added "./" is a
// different table, and no table matches before analysis or after the close.
TEST_F(EngineTest, SameTableOnlyWhileOpenAndSpelledAlike) {
    std::string path = dir.Write("items.dbf", ItemTable(1).Build());
    dbf::Dbf_Connection engine(running, codePage);
    EXPECT_FALSE(engine.IsSameTable(path));
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_TRUE(engine.IsSameTable(path));
    EXPECT_FALSE(engine.IsSameTable(dir.Path().string() + "/ITEMS.dbf"));
    EXPECT_FALSE(engine.IsSameTable(dir.Path().string() + "/./items.dbf"));
    engine.CloseTable();
    EXPECT_FALSE(engine.IsSameTable(path));
    EXPECT_EQ(engine.m_strTablePath, path) << "the path outlives the close";
    EXPECT_EQ(engine.m_pFields, nullptr);
}

}  // namespace

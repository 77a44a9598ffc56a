/*
 * Tests how a connection reads memo text. The block text a memo field stores is parsed into a
 * block number, the memo file beside the table is found by name, and plain or length-prefixed
 * blocks are read to their end mark, to the end of the file or to the memo limit. Parameterised
 * cases build a fresh memo file per run and read it through ReadMemoText. The fixture tests read
 * whole tables through AnalyzeTable and ReadFieldValue, which opens the memo file on first use and
 * holds it until CloseTable. Clearing the shared stop flag running makes a read give up, either at
 * once or part way through.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Dbf_Recovery.h"
#include "EngineTestSupport.h"
#include "HeldFile.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using MemoTest = EngineTest;

// Bytes that AddRaw stores as they are, with no end mark added, for the cases about memos without
// one.
Bytes Raw(const std::string& text) {
    return ToBytes(text);
}

// Bytes of a length-prefixed block with a declared length of its own choosing.
Bytes Prefixed(int32_t declaredLength, const std::string& text) {
    // The first four bytes are the mark the reader takes for a length-prefixed block; PutInt32
    // then writes the declared length at offset 4, so lengths the builder would never write (0, 5,
    // negative) can be tried.
    Bytes bytes = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
    PutInt32(bytes, 4, declaredLength);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Cycles through the alphabet, so a shifted or repeated run shows: Letters(28) ends in "ab", since
// i = 27 gives 'a' + 1.
std::string Letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += char('a' + i % 26);
    return text;
}

// 65536 bytes; the lengths kChunk - 1, kChunk and kChunk + 700 put an end byte or a memo's end on
// either side of the buffer's edge.
constexpr size_t kChunk = 64 * 1024;  // the reader's buffer; ends are tested across it

struct MemoCase {
    const char* name;
    // Each case gives a captureless lambda, which converts to this function pointer, so the memo
    // file is built anew each time the test runs.
    Bytes (*memo)();  // the memo file
    const char* blockText;
    std::string expected;
};

// googletest calls PrintTo for a parameter in failure messages, so a failing case is shown by its
// name rather than as a dump of its bytes.
void PrintTo(const MemoCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case holds a memo file, the field text naming a block, and the text ReadMemoText must
// return for it.
const MemoCase kMemoCases[] = {
    // Plain memos end at the first 1A 1A pair.
    {"PlainWord",
     [] {
         MemoBuilder m;
         m.AddPlain("hello");
         m.AddPlain("other");
         return m.Build();
     },
     "1", "hello"},
    {"PlainSecondMemo",
     [] {
         MemoBuilder m;
         m.AddPlain("hello");
         m.AddPlain("other");
         return m.Build();
     },
     "2", "other"},
    {"PlainLoneEndByteIsText",
     [] {
         MemoBuilder m;
         // A single 1A byte inside the text is data; only a pair of them ends a plain memo.
         m.AddPlain(
             "ab\x1A"
             "cd");
         return m.Build();
     },
     "1",
     "ab\x1A"
     "cd"},
    {"PlainRunsAcrossBlocks",
     [] {
         MemoBuilder m;
         // 700 bytes run past a 512-byte block, so the memo continues into block 2, and the next
         // memo starts after it.
         m.AddPlain(Letters(700));
         m.AddPlain("next");
         return m.Build();
     },
     "1", Letters(700)},
    {"PlainWithoutPairRunsThroughTheNextMemo",
     [] {
         MemoBuilder m;
         m.AddRaw(Raw("first"));
         m.AddPlain("second");
         return m.Build();
     },
     "1", "firstsecond"},
    {"PlainWithoutPairRunsToTheEndOfTheFile",
     [] {
         MemoBuilder m;
         m.AddRaw(Raw("tail"));
         return m.Build();
     },
     "1", "tail"},
    {"PlainEndByteAsTheLastByteOfTheFile",
     [] {
         MemoBuilder m;
         // A lone 1A as the very last byte of the file is dropped, unlike one in the middle of the
         // text, so "xyz" comes back.
         m.AddRaw(Raw("xyz\x1A"));
         return m.Build();
     },
     "1", "xyz"},
    {"PlainStartingWithThePair",
     [] {
         MemoBuilder m;
         // The pair at offset 0 ends the memo before any text.
         m.AddRaw(Raw("\x1A\x1Axyz"));
         return m.Build();
     },
     "1", ""},
    {"PlainZeroBytesAddNothing",
     [] {
         MemoBuilder m;
         // The length 6 is needed: the const char* constructor would stop at the first NUL and
         // keep only "a". The three zero bytes are left out of the result, giving "abc".
         m.AddPlain(std::string("a\0b\0\0c", 6));
         return m.Build();
     },
     "1", "abc"},
    {"PlainPairAcrossTheReadBuffer",
     [] {
         MemoBuilder m;
         // kChunk - 1 text bytes put the first byte of the end pair last in the first buffer and
         // the second one first in the next buffer.
         m.AddPlain(std::string(kChunk - 1, 'a'));
         return m.Build();
     },
     "1", std::string(kChunk - 1, 'a')},
    {"PlainLoneEndByteAtTheEndOfTheReadBuffer",
     [] {
         MemoBuilder m;
         m.AddPlain(std::string(kChunk - 1, 'a') +
                    "\x1A"
                    "b");
         return m.Build();
     },
     "1",
     std::string(kChunk - 1, 'a') + "\x1A"
                                    "b"},
    {"PlainPairRightAfterTheReadBuffer",
     [] {
         MemoBuilder m;
         m.AddPlain(std::string(kChunk, 'a'));
         return m.Build();
     },
     "1", std::string(kChunk, 'a')},
    {"PlainLastByteEndByteAtTheEndOfTheReadBuffer",
     [] {
         MemoBuilder m;
         // Here the lone 1A is both the last byte of the buffer and the last byte of the file, and
         // it is dropped as at the end of any file.
         m.AddRaw(Raw(std::string(kChunk - 1, 'a') + "\x1A"));
         return m.Build();
     },
     "1", std::string(kChunk - 1, 'a')},
    // 0xFF followed by anything but 0xFF starts a plain memo.
    {"LoneFFStartsPlainText",
     [] {
         MemoBuilder m;
         m.AddRaw(Bytes{0xFF, 'A', 'B', 0x1A, 0x1A, 'C'});
         return m.Build();
     },
     "1",
     "\xC3\xBF"
     "AB"},
    {"LoneFFAsTheLastByteOfTheFile",
     [] {
         MemoBuilder m;
         // A single 0xFF with no byte after it gives no text.
         m.AddRaw(Bytes{0xFF});
         return m.Build();
     },
     "1", ""},
    // Length-prefixed memos: (declared length - 8) bytes from block offset 8.
    {"PrefixedWord",
     [] {
         MemoBuilder m;
         m.AddPrefixed("hello");
         m.AddPrefixed("other");
         return m.Build();
     },
     "1", "hello"},
    {"PrefixedLength13GivesFiveBytes",
     [] {
         MemoBuilder m;
         // Declared length 13 minus the 8 header bytes leaves 5 bytes, so "hello" is read and
         // "WORLD" and the pair are never reached.
         m.AddRaw(Prefixed(13, "helloWORLD\x1A\x1A"));
         return m.Build();
     },
     "1", "hello"},
    {"PrefixedLength8",
     [] {
         MemoBuilder m;
         // 8 - 8 = 0 bytes, so the text that follows is not read.
         m.AddRaw(Prefixed(8, "hidden"));
         return m.Build();
     },
     "1", ""},
    {"PrefixedLength0",
     [] {
         MemoBuilder m;
         m.AddRaw(Prefixed(0, "hidden"));
         return m.Build();
     },
     "1", ""},
    {"PrefixedLengthBelowTheBlockHeader",
     [] {
         MemoBuilder m;
         // Lengths below 8 give nothing; the subtraction must not wrap into a huge count. The same
         // holds for 0, -5 and INT32_MIN.
         m.AddRaw(Prefixed(5, "hidden"));
         return m.Build();
     },
     "1", ""},
    {"PrefixedNegativeLength",
     [] {
         MemoBuilder m;
         m.AddRaw(Prefixed(-5, "hidden"));
         return m.Build();
     },
     "1", ""},
    {"PrefixedMostNegativeLength",
     [] {
         MemoBuilder m;
         m.AddRaw(Prefixed(INT32_MIN, "hidden"));
         return m.Build();
     },
     "1", ""},
    {"PrefixedKeepsEndBytePairs",
     [] {
         MemoBuilder m;
         m.AddPrefixed(
             "ab\x1A\x1A"
             "cd");
         return m.Build();
     },
     "1",
     "ab\x1A\x1A"
     "cd"},
    {"PrefixedZeroBytesAddNothing",
     [] {
         MemoBuilder m;
         // The zero byte is dropped here too, giving "ab" from three bytes.
         m.AddPrefixed(std::string("a\0b", 3));
         return m.Build();
     },
     "1", "ab"},
    {"PrefixedLongerThanTheFile",
     [] {
         MemoBuilder m;
         // 100 - 8 = 92 bytes are declared but the file ends after "short", so the read stops at
         // the file's end.
         m.AddRaw(Prefixed(100, "short"));
         return m.Build();
     },
     "1", "short"},
    {"PrefixedAcrossBlocksAndTheReadBuffer",
     [] {
         MemoBuilder m;
         // kChunk + 700 bytes cross both block edges and the buffer's edge before the declared
         // length ends the memo.
         m.AddPrefixed(Letters(kChunk + 700));
         m.AddPlain("next");
         return m.Build();
     },
     "1", Letters(kChunk + 700)},
    {"PrefixedLengthCutByTheEndOfTheFile",
     [] {
         MemoBuilder m;
         // The mark is followed by only one of the length's four bytes, so no length can be read
         // and the text is empty.
         m.AddRaw(Bytes{0xFF, 0xFF, 0x08, 0x00, 0x0D});
         return m.Build();
     },
     "1", ""},
    // Block numbers, as the memo field stores them.
    {"RightAlignedBlockNumber",
     [] {
         // Memo fields store the number right-aligned in spaces; leading blanks, a tab and a plus
         // sign are skipped, and text after the digits is ignored, as the next case shows.
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "         1", "one"},
    {"SignedBlockNumberWithTrailingText",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     " \t+1abc", "one"},
    {"BlockZero",
     [] {
         // Block 0 is the header, and blank, empty, non-numeric or negative text names no memo.
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "         0", ""},
    {"BlankBlockNumber",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "          ", ""},
    {"EmptyBlockNumber",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "", ""},
    {"NotANumber",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "abc1", ""},
    {"NegativeBlockNumber",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "        -1", ""},
    {"BlockPastTheEndOfTheFile",
     [] {
         // Blocks past the file's end give empty text, as does a number above 2^32 (4294967296),
         // such as 99999999999.
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "        99", ""},
    {"BlockRightAtTheEndOfTheFile",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "2", ""},
    {"BlockNumberBeyond32Bits",
     [] {
         MemoBuilder m;
         m.AddPlain("one");
         return m.Build();
     },
     "99999999999", ""},
};

class MemoCaseTest : public MemoTest, public ::testing::WithParamInterface<MemoCase> {};

TEST_P(MemoCaseTest, ReadsTheMemoText) {
    const MemoCase& c = GetParam();
    // Only the memo file exists: ReadMemoText finds it from the table path by name and does not
    // need the table file itself.
    dir.Write("table.DBT", c.memo());
    const std::string tablePath = (dir.Path() / "table.dbf").string();
    dbf::Dbf_Connection engine(running, codePage);
    EXPECT_EQ(engine.ReadMemoText(tablePath, c.blockText), c.expected);
    engine.CloseTable();
}

INSTANTIATE_TEST_SUITE_P(MemoFiles, MemoCaseTest, ::testing::ValuesIn(kMemoCases),
                         [](const ::testing::TestParamInfo<MemoCase>& info) { return info.param.name; });

// A table with a memo field, read through ReadFieldValue.
class MemoFieldTest : public MemoTest {
protected:
    std::string WriteTable(const std::string& name) {
        TableBuilder table;
        // Ten-wide memo field. Records 1 and 2 point at the two memos of Memos(); record 3 is
        // blank, record 4 names block 0 and record 5 names block 99, past the file's end, so these
        // three read as "".
        table.Field("ID", 'N', 2).Field("NOTES", 'M', 10);
        table.Record({" 1", RightAligned("1", 10)});
        table.Record({" 2", RightAligned("2", 10)});
        table.Record({" 3", ""});
        table.Record({" 4", RightAligned("0", 10)});
        table.Record({" 5", RightAligned("99", 10)});
        return dir.Write(name, table.Build());
    }
    static Bytes Memos() {
        MemoBuilder memo;
        memo.AddPlain("plain memo");
        memo.AddPrefixed("prefixed memo");
        return memo.Build();
    }
};

TEST_F(MemoFieldTest, MemoFieldsGiveTheirMemoText) {
    std::string path = WriteTable("notes.dbf");
    dir.Write("notes.DBT", Memos());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    // AddPlain takes block 1 and AddPrefixed block 2, which matches the block numbers written in
    // records 1 and 2.
    const std::vector<std::string> expected = {"plain memo", "prefixed memo", "", "", ""};
    for (size_t r = 0; r < expected.size(); ++r)
        EXPECT_EQ(engine.ReadFieldValue(1, int64_t(r)), expected[r]) << "record " << r;
    // The numeric field still reads normally alongside the memo field.
    EXPECT_EQ(engine.ReadFieldValue(0, 1), " 2");
    engine.CloseTable();
}

TEST_F(MemoFieldTest, MissingMemoFileGivesEmptyText) {
    std::string path = WriteTable("notes.dbf");
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    // With no memo file, memo fields read as empty and the rest of the record is unaffected.
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "");
    EXPECT_EQ(engine.ReadFieldValue(1, 1), "");
    EXPECT_EQ(engine.ReadFieldValue(0, 1), " 2");
    engine.CloseTable();
}

TEST_F(MemoFieldTest, MemoFileHeldElsewhereGivesEmptyTextAndSaysWhy) {
    std::string path = WriteTable("notes.dbf");
    std::string memoPath = dir.Write("notes.DBT", Memos());
    HeldFile other(memoPath);
    ASSERT_TRUE(other.Held());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    // The read fails quietly, and the reason is kept for MemoFileProblem, prefixed with the memo
    // file's path.
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "");
    EXPECT_EQ(engine.MemoFileProblem(), memoPath + ": cannot open: the file is in use by another program");
    engine.CloseTable();

    // Free again, it is read, and nothing is left to report.
    other.Release();
    // Analysing again clears the old problem, and the memo file, now free, is read.
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.MemoFileProblem(), "");
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "plain memo");
    engine.CloseTable();
}

TEST_F(MemoFieldTest, NoMemoFileProblemWithoutAMemoFileOrAMemoField) {
    std::string path = WriteTable("notes.dbf");
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.MemoFileProblem(), "") << "a missing memo file is no file to report";
    engine.CloseTable();

    std::string items = dir.Write("items.dbf", ItemTable(2).Build());
    dir.Write("items.DBT", Memos());
    dbf::Dbf_File other;
    // The memo file is opened elsewhere as well, yet nothing is reported, because ItemTable has no
    // memo field.
    ASSERT_TRUE(other.Open(dir.Path().string() + "/items.DBT"));
    ASSERT_TRUE(engine.AnalyzeTable(items));
    EXPECT_EQ(engine.MemoFileProblem(), "") << "the table has no memo field to read it for";
    engine.CloseTable();
}

// A memo without an end mark, or with a length past the limit, in a sparse
// file far larger than the limit: a read stops at the limit and the cut is
// counted once, however often the memo is read.
TEST_F(MemoTest, AMemoIsReadToTheLimitAtMostAndTheCutIsCounted) {
    struct Case {
        const char* what;
        Bytes start;  // the bytes of block 1
    } cases[] = {
        {"plain, no end mark", Raw("runs on")},
        {"length-prefixed, length past the limit", Prefixed(INT32_MAX, "runs on")},
    };
    for (const Case& c : cases) {
        TempDir folder;
        TableBuilder table;
        table.Field("NOTES", 'M', 10).Record({RightAligned("1", 10)});
        const std::string path = folder.Write("notes.dbf", table.Build());
        // 512 zero header bytes, so block 1 starts right after them, at offset 512.
        Bytes memo(512 + c.start.size(), 0);
        std::copy(c.start.begin(), c.start.end(), memo.begin() + 512);
        const std::string memoPath = folder.Write("notes.DBT", memo);
        fs::resize_file(memoPath, uint64_t(4) * dbf::kMemoLimit);  // sparse: no disk is used

        dbf::Dbf_Connection engine(running, codePage);
        ASSERT_TRUE(engine.AnalyzeTable(path)) << c.what;
        // The sparse rest of the file reads as zero bytes, which are dropped from the text.
        // Reading twice shows that a repeated cut is not counted twice.
        EXPECT_EQ(engine.ReadFieldValue(0, 0), "runs on") << c.what << ": the zero bytes are skipped";
        EXPECT_EQ(engine.ReadFieldValue(0, 0), "runs on") << c.what;
        std::string bytes;
        // ReadMemoBytes keeps the zero bytes, so it returns exactly kMemoLimit bytes, the point at
        // which the read is cut.
        ASSERT_TRUE(engine.ReadMemoBytes(1, bytes));
        EXPECT_EQ(int64_t(bytes.size()), dbf::kMemoLimit) << c.what;
        EXPECT_EQ(engine.MemosCut(), 1) << c.what;
        EXPECT_EQ(dbf::ExplainMemoCuts(engine.MemosCut()),
                  "1 memo runs past 16,777,213 bytes without an end mark; it was cut there.");
        engine.CloseTable();
    }
}

// The same table and memo file, from disk and from memory, read alike; the
// memo file is found in memory by the same lookup (here in another case).
TEST_F(MemoFieldTest, TablesInMemoryReadAsOnDisk) {
    const std::string path = WriteTable("notes.dbf");
    const std::string memoPath = dir.Write("notes.dbt", Memos());
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // The default-constructed iterator is the end of the stream, so the whole file is read in
        // binary mode.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    auto files = std::make_shared<dbf::Dbf_MemoryFileSystem>();
    files->Add("mem/notes.dbf", bytesOf(path));
    files->Add("mem/notes.dbt", bytesOf(memoPath));

    dbf::Dbf_Connection disk(running, codePage), memory(running, codePage);
    // The memory connection reads only through files; its memo file is named in lower case and is
    // still found.
    memory.UseFileSystem(files);
    ASSERT_TRUE(disk.AnalyzeTable(path));
    ASSERT_TRUE(memory.AnalyzeTable("mem/notes.dbf"));
    EXPECT_EQ(memory.m_nRecordCount, disk.m_nRecordCount);
    for (int64_t r = 0; r < disk.m_nRecordCount; ++r)
        for (int f = 0; f < 2; ++f)
            EXPECT_EQ(memory.ReadFieldValue(f, r), disk.ReadFieldValue(f, r)) << r << ", " << f;
    EXPECT_EQ(memory.ReadFieldValue(1, 1), "prefixed memo");
    disk.CloseTable();
    memory.CloseTable();

    // A table missing from the file system throws Dbf_FileError rather than returning false.
    EXPECT_THROW(memory.AnalyzeTable("mem/missing.dbf"), dbf::Dbf_FileError);
}

TEST_F(MemoFieldTest, MemoFileIsOpenedOnceAndHeldUntilClose) {
    std::string path = WriteTable("notes.dbf");
    std::string memoPath = dir.Write("notes.DBT", Memos());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    // Each temporary HeldFile is released at the end of its statement. Here the hold succeeds, so
    // the analysis alone has not opened the memo file.
    EXPECT_TRUE(HeldFile(memoPath).Held()) << "the analysis alone does not take the memo file";
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "plain memo");
    EXPECT_FALSE(HeldFile(memoPath).Held()) << "once used, the memo file is held: no program can write it";
    // Moved away after its first use, the memo file is still read through
    // the open it was first read with.
    fs::rename(memoPath, dir.Path() / "moved.DBT");
    // The rename leaves the open memo file in use, so both reads go through it, even the one that
    // names the old path.
    EXPECT_EQ(engine.ReadFieldValue(1, 1), "prefixed memo");
    EXPECT_EQ(engine.ReadMemoText(path, "1"), "plain memo");

    engine.CloseTable();
    EXPECT_TRUE(HeldFile((dir.Path() / "moved.DBT").string()).Held()) << "released by CloseTable";
}

TEST_F(MemoFieldTest, MemoFileNameInAnotherCaseIsAccepted) {
    for (const char* memoName : {"notes.dbt", "Notes.Dbt", "NOTES.DBT"}) {
        SCOPED_TRACE(memoName);
        TempDir folder;
        TableBuilder table;
        table.Field("NOTES", 'M', 10).Record({RightAligned("1", 10)});
        std::string path = folder.Write("notes.dbf", table.Build());
        folder.Write(memoName, Memos());
        dbf::Dbf_Connection engine(running, codePage);
        ASSERT_TRUE(engine.AnalyzeTable(path));
        EXPECT_EQ(engine.ReadFieldValue(0, 0), "plain memo");
        engine.CloseTable();
    }
}

TEST_F(MemoTest, MemoPathIsTheTableFileNameUpToItsLastDotPlusDBT) {
    const fs::path folder = dir.Path();
    auto touch = [&](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    // FindMemoFile is static and looks only at the files on disk.
    auto memoFor = [](const fs::path& table) { return dbf::Dbf_Connection::FindMemoFile(table.string()); };

    touch(folder / "orders.DBT");
    EXPECT_EQ(memoFor(folder / "orders.dbf"), (folder / "orders.DBT").string());
    EXPECT_EQ(memoFor(folder / "orders.anything"), (folder / "orders.DBT").string());

    touch(folder / "a.b.DBT");
    EXPECT_EQ(memoFor(folder / "a.b.dbf"), (folder / "a.b.DBT").string());

    // A dot in a folder name is not the table's extension: data.DBT belongs to another table.
    touch(folder / "data.DBT");
    // "orders" has no dot, so its whole name plus .DBT is looked for inside data.v2. data.DBT,
    // which uses the folder name up to its dot, is not taken.
    EXPECT_EQ(memoFor(folder / "data.v2" / "orders"), "");
    touch(folder / "data.v2" / "orders.DBT");
    EXPECT_EQ(memoFor(folder / "data.v2" / "orders"), (folder / "data.v2" / "orders.DBT").string());

    // Other letter case, only when the exact name is absent.
    touch(folder / "lower.dbt");
    EXPECT_EQ(memoFor(folder / "lower.dbf"), (folder / "lower.dbt").string());
    touch(folder / "Mixed.Dbt");
    EXPECT_EQ(memoFor(folder / "MIXED.DBF"), (folder / "Mixed.Dbt").string());
    touch(folder / "both.DBT");
    touch(folder / "both.dbt");
    // With both names present, the exact-case name wins.
    EXPECT_EQ(memoFor(folder / "both.dbf"), (folder / "both.DBT").string());

    // Names that differ by more than case are not memo files of the table.
    touch(folder / "other.dbt.bak");
    touch(folder / "other2.DBT");
    touch(folder / "other.DB");
    // other.dbt.bak, other2.DBT and other.DB differ by more than case, and other.DBT does not
    // exist.
    EXPECT_EQ(memoFor(folder / "other.dbf"), "");
    EXPECT_EQ(memoFor(folder / "nothing" / "table.dbf"), "");
}

TEST_F(MemoTest, TableNameWithoutAnyDotTakesItsWholeNamePlusDBT) {
    // A relative table name is resolved against the current folder. The folder is restored before
    // any check, after the engine has been destroyed in its own scope.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    MemoBuilder memo;
    memo.AddPlain("in the current folder");
    // ".DBT" must not count as the memo file of every table; "orders" has no dot, so "orders.DBT"
    // is sought.
    dir.Write(".DBT", Bytes{'x'});  // a name of its own, not the memo file of every table
    dir.Write("orders.DBT", memo.Build());
    std::string found = dbf::Dbf_Connection::FindMemoFile("orders");
    std::string text;
    {
        dbf::Dbf_Connection engine(running, codePage);
        text = engine.ReadMemoText("orders", "1");
        engine.CloseTable();
    }
    fs::current_path(previous);
    EXPECT_EQ(found, "orders.DBT");
    EXPECT_EQ(text, "in the current folder");
}

TEST_F(MemoTest, MemoFileOfAnotherTableInTheFolderIsNeverTaken) {
    const fs::path folder = dir.Path();
    auto touch = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
    auto memoFor = [&](const std::string& table) {
        return dbf::Dbf_Connection::FindMemoFile((folder / table).string());
    };
    // Two tables whose names differ only in case, each with its memo file.
    for (const char* name : {"T.dbf", "T.DBT", "t.dbf", "t.dbt"})
        touch(name);
    EXPECT_EQ(memoFor("T.dbf"), (folder / "T.DBT").string());
    EXPECT_EQ(memoFor("t.dbf"), (folder / "t.dbt").string());
    // A memo file in another case belongs to this table only when no table of that exact name owns it.
    touch("U.DBT");
    touch("U.dbf");
    // U.DBT belongs to U.dbf, which exists, so u.dbf gets none; V.DBT has no V.dbf of its own, so
    // v.dbf takes it.
    EXPECT_EQ(memoFor("u.dbf"), "");
    touch("V.DBT");
    EXPECT_EQ(memoFor("v.dbf"), (folder / "V.DBT").string());
}

// A table reached through a link keeps its memo text: the memo file is
// looked for beside the link, then beside the file the links finally lead to.
TEST_F(MemoTest, MemoFileOfATableReachedThroughALink) {
    fs::create_directories(dir.Path() / "real");
    fs::create_directories(dir.Path() / "links");
    MemoBuilder memo;
    memo.AddPlain("beside the table");
    const std::string memoPath = dir.Write("real/t.DBT", memo.Build());
    const fs::path view = dir.Path() / "links/view.dbf", again = dir.Path() / "links/again.dbf";
    fs::create_symlink("../real/t.dbf", view);
    fs::create_symlink(view, again);  // a link to the link
    std::ofstream(dir.Path() / "real/t.dbf") << "x";
    EXPECT_EQ(dbf::Dbf_Connection::FindMemoFile(view.string()), memoPath);
    // Two links deep, the lookup still ends beside real/t.dbf.
    EXPECT_EQ(dbf::Dbf_Connection::FindMemoFile(again.string()), memoPath);
    {
        dbf::Dbf_Connection engine(running, codePage);
        EXPECT_EQ(engine.ReadMemoText(again.string(), "1"), "beside the table");
        engine.CloseTable();
    }
    // A memo file beside the link is the link's own.
    const std::string own = dir.Write("links/view.dbt", memo.Build());
    // Once the link has a memo file beside it, that file is chosen before the one beside the
    // target.
    EXPECT_EQ(dbf::Dbf_Connection::FindMemoFile(view.string()), own);
}

TEST_F(MemoTest, ClearedStopFlagGivesEmptyMemoText) {
    MemoBuilder memo;
    memo.AddPlain("plain");
    memo.AddPrefixed("prefixed");
    dir.Write("t.DBT", memo.Build());
    const std::string table = (dir.Path() / "t.dbf").string();
    dbf::Dbf_Connection engine(running, codePage);
    // The connection checks the flag while it reads, so clearing it gives empty text, and setting
    // it again lets the same connection read both memos.
    running = 0;
    EXPECT_EQ(engine.ReadMemoText(table, "1"), "");
    EXPECT_EQ(engine.ReadMemoText(table, "2"), "");
    running = 1;
    EXPECT_EQ(engine.ReadMemoText(table, "1"), "plain");
    EXPECT_EQ(engine.ReadMemoText(table, "2"), "prefixed");
    engine.CloseTable();
}

TEST_F(MemoTest, ClearingTheStopFlagCutsALongMemo) {
    // Much longer than the reader's buffer, so the reader looks at the flag
    // many times before it reaches the end.
    const size_t memoLength = 32u << 20;
    for (bool prefixed : {false, true}) {
        SCOPED_TRACE(prefixed ? "length-prefixed" : "plain");
        MemoBuilder memo;
        if (prefixed)
            memo.AddPrefixed(std::string(memoLength, 'a'));
        else
            memo.AddPlain(std::string(memoLength, 'a'));
        dir.Write("long.DBT", memo.Build());
        const std::string table = (dir.Path() / "long.dbf").string();

        // The previous pass left the flag cleared.
        running = 1;
        dbf::Dbf_Connection engine(running, codePage);
        std::atomic<bool> started{false};
        // The stopper waits until the read is about to start, then clears the flag while the
        // reader works through its buffers.
        std::thread stopper([&] {
            while (!started.load())
                std::this_thread::yield();
            running = 0;
        });
        started = true;
        std::string text = engine.ReadMemoText(table, "1");
        stopper.join();
        // Whenever the flag is cleared, what came back is a shorter run of 'a's, and empty text
        // passes both checks too, because find_first_not_of on an empty string gives npos.
        EXPECT_LT(text.size(), memoLength);
        EXPECT_EQ(text.find_first_not_of('a'), std::string::npos) << "the text read so far";
        engine.CloseTable();
    }
}

}  // namespace

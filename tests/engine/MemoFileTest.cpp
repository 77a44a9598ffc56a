// Memo files of the three layouts, read through Dbf_MemoFile: the layout
// settled from the file, the block arithmetic, and the bounds on every read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "Dbf_MemoFile.h"
#include "HeldFile.h"
#include "TableBuilder.h"
#include "TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using dbf::MemoFormat;

void PutU32BE(Bytes& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

void PutBytes(Bytes& bytes, size_t offset, const std::string& text) {
    if (bytes.size() < offset + text.size())
        bytes.resize(offset + text.size(), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + ptrdiff_t(offset));
}

// An .FPT: a 512-byte header (1024 with the FlexFile mark), then memos at
// the block boundaries that follow, each u32 BE type, u32 BE length, data.
class FptBuilder {
public:
    explicit FptBuilder(uint16_t blockSize, bool flexFile = false) : m_blockSize(blockSize) {
        m_bytes.assign(flexFile ? 1024 : 512, 0);
        m_bytes[6] = uint8_t(blockSize >> 8);
        m_bytes[7] = uint8_t(blockSize);
        PutBytes(m_bytes, 8, "Harbour");
        if (flexFile)
            PutBytes(m_bytes, 512, std::string("FlexFile3\x03", 10));
    }
    // A memo whose length word says declaredLength (the data's own by default).
    uint32_t Add(const std::string& data, uint32_t type = 1, int64_t declaredLength = -1) {
        const size_t size = m_blockSize ? m_blockSize : 64;
        m_bytes.resize((m_bytes.size() + size - 1) / size * size, 0);
        const uint32_t block = uint32_t(m_bytes.size() / size);
        const size_t at = m_bytes.size();
        PutU32BE(m_bytes, at, type);
        PutU32BE(m_bytes, at + 4, declaredLength < 0 ? uint32_t(data.size()) : uint32_t(declaredLength));
        PutBytes(m_bytes, at + 8, data);
        PutU32BE(m_bytes, 0, uint32_t((m_bytes.size() + size - 1) / size));
        return block;
    }
    const Bytes& Build() const { return m_bytes; }

private:
    uint16_t m_blockSize;
    Bytes m_bytes;
};

// A dBASE IV .DBT of the given block size (stored at 20), length-prefixed memos.
Bytes IvDbt(uint16_t blockSize, const std::vector<std::string>& memos) {
    Bytes bytes(blockSize, 0);
    bytes[20] = uint8_t(blockSize);
    bytes[21] = uint8_t(blockSize >> 8);
    for (const std::string& text : memos) {
        bytes.resize((bytes.size() + blockSize - 1) / blockSize * blockSize, 0);
        Bytes header = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
        PutInt32(header, 4, int32_t(text.size() + 8));
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    PutInt32(bytes, 0, int32_t((bytes.size() + blockSize - 1) / blockSize));
    return bytes;
}

// A memo file in memory, opened with a hint, read a block at a time.
class MemoFileTest : public ::testing::Test {
protected:
    void Open(const Bytes& bytes, MemoFormat hint) {
        files.Add("memo", bytes);
        ASSERT_TRUE(memo.Open("memo", files, hint)) << memo.OpenError();
    }
    std::string Read(int64_t block, bool* cut = nullptr) {
        std::string text;
        const bool wasCut = memo.Scan(
            block,
            [&](const uint8_t* bytes, size_t n) { text.append(reinterpret_cast<const char*>(bytes), n); },
            [] { return true; });
        if (cut)
            *cut = wasCut;
        return text;
    }

    dbf::Dbf_MemoryFileSystem files;
    dbf::Dbf_MemoFile memo;
};

struct BlockSizeCase {
    uint16_t blockSize;
    int64_t firstBlock;
};

class FptBlockSizeTest : public MemoFileTest, public ::testing::WithParamInterface<BlockSizeCase> {};

// Block n at n * size, the first past the 512-byte header; a memo runs on
// across blocks, and blocks inside the header give nothing.
TEST_P(FptBlockSizeTest, MemosLieAtBlockTimesSize) {
    const BlockSizeCase c = GetParam();
    FptBuilder fpt(c.blockSize);
    const std::string longText(700, 'x');
    const uint32_t first = fpt.Add("Some notes here\r\n");
    const uint32_t second = fpt.Add(longText, 0);
    const uint32_t third = fpt.Add("last");
    Open(fpt.Build(), MemoFormat::Fpt);

    EXPECT_EQ(memo.Format(), MemoFormat::Fpt);
    EXPECT_EQ(memo.BlockSize(), c.blockSize);
    EXPECT_EQ(memo.FirstBlock(), c.firstBlock);
    EXPECT_EQ(first, c.firstBlock);
    EXPECT_EQ(Read(first), "Some notes here\r\n");
    EXPECT_EQ(Read(second), longText) << "the type word does not matter";
    EXPECT_EQ(Read(third), "last");
    EXPECT_EQ(Read(c.firstBlock - 1), "") << "points into the header";
    EXPECT_EQ(Read(0), "");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FptBlockSizeTest,
                         ::testing::Values(BlockSizeCase{1, 512}, BlockSizeCase{32, 16}, BlockSizeCase{64, 8},
                                           BlockSizeCase{512, 1}, BlockSizeCase{100, 6}),
                         [](const ::testing::TestParamInfo<BlockSizeCase>& info) {
                             return "Size" + std::to_string(info.param.blockSize);
                         });

TEST_F(MemoFileTest, FptReadsEndAtTheEndOfTheFile) {
    FptBuilder fpt(64);
    const uint32_t block = fpt.Add("only this", 1, 100000);
    Bytes bytes = fpt.Build();
    bool cut = true;
    Open(bytes, MemoFormat::Fpt);
    EXPECT_EQ(Read(block, &cut), "only this") << "the length runs past the end of the file";
    EXPECT_FALSE(cut) << "the file ended it, not the limit";
    EXPECT_EQ(Read(block + 1), "") << "past the end of the file";
    EXPECT_EQ(Read(INT32_MAX), "");
    EXPECT_EQ(Read(INT64_MAX), "") << "no overflow in the block arithmetic";
    EXPECT_EQ(Read(-1), "");
}

TEST_F(MemoFileTest, FptBlockWithoutRoomForItsHeaderGivesNothing) {
    Bytes bytes = FptBuilder(64).Build();
    bytes.insert(bytes.end(), {0, 0, 0, 1, 0, 0, 0});  // a block header one byte short
    Open(bytes, MemoFormat::Fpt);
    EXPECT_EQ(Read(8), "");
}

TEST_F(MemoFileTest, FptZeroLengthMemoIsEmpty) {
    FptBuilder fpt(64);
    const uint32_t block = fpt.Add("", 0);
    fpt.Add("next");
    Open(fpt.Build(), MemoFormat::Fpt);
    EXPECT_EQ(Read(block), "");
}

// Harbour's FlexFile variant keeps 1024 header bytes: with 64-byte blocks
// the first memo is block 16, and 8..15 point into the header.
TEST_F(MemoFileTest, FlexFileHeaderIs1024Bytes) {
    FptBuilder fpt(64, true);
    const uint32_t block = fpt.Add("333MEMO FIELD");
    Open(fpt.Build(), MemoFormat::Fpt);
    EXPECT_EQ(memo.FirstBlock(), 16);
    EXPECT_EQ(block, 16u);
    EXPECT_EQ(Read(block), "333MEMO FIELD");
    EXPECT_EQ(Read(8), "") << "the FlexFile mark is header, not a memo";
}

TEST_F(MemoFileTest, FptStoredBlockSizeZeroFallsBackTo64) {
    FptBuilder fpt(0);
    const uint32_t block = fpt.Add("sixty-four");
    Open(fpt.Build(), MemoFormat::Fpt);
    EXPECT_EQ(memo.Format(), MemoFormat::Fpt);
    EXPECT_EQ(memo.BlockSize(), 64);
    EXPECT_EQ(Read(block), "sixty-four");
}

// dBASE IV/7 keep the block size at 20; today's plain and length-prefixed
// rules apply per block, whatever the header says.
TEST_F(MemoFileTest, DbtBlockSizeComesFromTheHeaderAt20) {
    struct Case {
        uint16_t blockSize;
        MemoFormat hint;
    } cases[] = {
        {1024, MemoFormat::Dbt4}, {64, MemoFormat::Dbt4}, {1024, MemoFormat::Dbt3}, {64, MemoFormat::Fpt}};
    for (const Case& c : cases) {
        dbf::Dbf_MemoryFileSystem memoryFiles;
        memoryFiles.Add("iv.dbt", IvDbt(c.blockSize, {"First memo\r\n", std::string(c.blockSize, 'y')}));
        dbf::Dbf_MemoFile file;
        ASSERT_TRUE(file.Open("iv.dbt", memoryFiles, c.hint));
        const std::string what =
            "block size " + std::to_string(c.blockSize) + ", hint " + dbf::MemoFormatName(c.hint);
        EXPECT_EQ(file.Format(), MemoFormat::Dbt4) << what;
        EXPECT_EQ(file.BlockSize(), c.blockSize) << what;
        std::string text;
        const auto append = [&](const uint8_t* b, size_t n) {
            text.append(reinterpret_cast<const char*>(b), n);
        };
        file.Scan(1, append, [] { return true; });
        EXPECT_EQ(text, "First memo\r\n") << what;
        text.clear();
        file.Scan(2, append, [] { return true; });
        EXPECT_EQ(text, std::string(c.blockSize, 'y')) << what;
    }
}

// A dBASE III header is garbage past its first bytes: a value at 20 moves
// no block unless it is a dBASE block size and a dBASE IV block confirms it.
TEST_F(MemoFileTest, DbtGarbageAt20KeepsBlocksOf512) {
    for (uint16_t garbage : {uint16_t(482), uint16_t(1), uint16_t(48), uint16_t(0xFFC0), uint16_t(128)}) {
        MemoBuilder builder;
        builder.AddPlain("plain text");
        Bytes bytes = builder.Build();
        PutInt16(bytes, 20, int16_t(garbage));
        dbf::Dbf_MemoryFileSystem memoryFiles;
        memoryFiles.Add("iii.dbt", bytes);
        dbf::Dbf_MemoFile file;
        ASSERT_TRUE(file.Open("iii.dbt", memoryFiles, MemoFormat::Dbt3));
        EXPECT_EQ(file.Format(), MemoFormat::Dbt3) << garbage;
        EXPECT_EQ(file.BlockSize(), 512) << garbage;
    }
}

TEST_F(MemoFileTest, DbtMixesPlainAndPrefixedBlocks) {
    MemoBuilder builder;
    const int plain = builder.AddPlain("plain\x1A text");
    const int prefixed = builder.AddPrefixed("has \x1A\x1A inside");
    const int runsOn = builder.AddRaw(ToBytes("no end mark"));
    Open(builder.Build(), MemoFormat::Dbt3);
    EXPECT_EQ(memo.Format(), MemoFormat::Dbt3) << "the header and block 1 are dBASE III's";
    EXPECT_EQ(Read(plain), "plain\x1A text");
    EXPECT_EQ(Read(prefixed), "has \x1A\x1A inside");
    EXPECT_EQ(Read(runsOn), "no end mark");
    EXPECT_EQ(Read(0), "") << "block 0 is the header";
    EXPECT_EQ(Read(runsOn + 1), "");
}

// The table's dialect only suggests the layout; a header that only one
// layout explains decides.
TEST_F(MemoFileTest, TheFileOverrulesAHintItContradicts) {
    FptBuilder fpt(64);
    const uint32_t block = fpt.Add("from an FPT");
    MemoBuilder plainDbt;
    plainDbt.AddPlain("from a DBT");
    MemoBuilder harbourDbt;
    harbourDbt.AddPlain("from Harbour");
    Bytes harbourBytes = harbourDbt.Build();
    PutInt32(harbourBytes, 4, 512);
    PutBytes(harbourBytes, 8, "Harbour");
    const Bytes emptyHarbourDbt(harbourBytes.begin(), harbourBytes.begin() + 512);

    struct Case {
        const char* what;
        Bytes bytes;
        MemoFormat hint;
        MemoFormat expected;
        int64_t block;
        std::string text;
    } cases[] = {
        {"FPT under a dBASE III hint", fpt.Build(), MemoFormat::Dbt3, MemoFormat::Fpt, block, "from an FPT"},
        {"FPT under a dBASE IV hint", fpt.Build(), MemoFormat::Dbt4, MemoFormat::Fpt, block, "from an FPT"},
        {"dBASE III DBT under an FPT hint", plainDbt.Build(), MemoFormat::Fpt, MemoFormat::Dbt3, 1,
         "from a DBT"},
        {"dBASE IV DBT under an FPT hint", IvDbt(512, {"four"}), MemoFormat::Fpt, MemoFormat::Dbt4, 1,
         "four"},
        {"Harbour DBT under an FPT hint", harbourBytes, MemoFormat::Fpt, MemoFormat::Dbt3, 1, "from Harbour"},
        {"empty Harbour DBT under an FPT hint", emptyHarbourDbt, MemoFormat::Fpt, MemoFormat::Dbt3, 1, ""},
        {"empty file keeps its hint", Bytes(), MemoFormat::Fpt, MemoFormat::Fpt, 8, ""},
        {"DBT keeps a dBASE III hint", plainDbt.Build(), MemoFormat::Dbt3, MemoFormat::Dbt3, 1, "from a DBT"},
    };
    for (const Case& c : cases) {
        dbf::Dbf_MemoryFileSystem memoryFiles;
        memoryFiles.Add("m", c.bytes);
        dbf::Dbf_MemoFile file;
        ASSERT_TRUE(file.Open("m", memoryFiles, c.hint)) << c.what;
        EXPECT_EQ(dbf::MemoFormatName(file.Format()), std::string(dbf::MemoFormatName(c.expected))) << c.what;
        std::string text;
        file.Scan(
            c.block, [&](const uint8_t* b, size_t n) { text.append(reinterpret_cast<const char*>(b), n); },
            [] { return true; });
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST_F(MemoFileTest, AStoppedReadEndsBetweenChunks) {
    FptBuilder fpt(64);
    const uint32_t block = fpt.Add(std::string(3 * dbf::Dbf_MemoFile::kChunk, 'z'));
    Open(fpt.Build(), MemoFormat::Fpt);
    size_t runs = 0, bytes = 0;
    memo.Scan(
        block,
        [&](const uint8_t*, size_t n) {
            ++runs;
            bytes += n;
        },
        [&] { return runs < 1; });
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(bytes, dbf::Dbf_MemoFile::kChunk);

    runs = 0;
    memo.Scan(
        block, [&](const uint8_t*, size_t) { ++runs; }, [] { return false; });
    EXPECT_EQ(runs, 0u) << "nothing is read once stopped";
}

TEST_F(MemoFileTest, ASharingReaderReadsAlike) {
    FptBuilder fpt(32);
    const uint32_t block = fpt.Add("shared");
    Open(fpt.Build(), MemoFormat::Fpt);
    dbf::Dbf_MemoFile second;
    second.OpenSharing(memo);
    EXPECT_EQ(second.Format(), MemoFormat::Fpt);
    EXPECT_EQ(second.BlockSize(), 32);
    EXPECT_EQ(second.FirstBlock(), 16);
    std::string text;
    second.Scan(
        block, [&](const uint8_t* b, size_t n) { text.append(reinterpret_cast<const char*>(b), n); },
        [] { return true; });
    EXPECT_EQ(text, "shared");
    memo.Close();
    EXPECT_TRUE(second.IsOpen());
}

TEST_F(MemoFileTest, OpenFailsWithAReason) {
    EXPECT_FALSE(memo.Open("missing.fpt", files, MemoFormat::Fpt));
    EXPECT_FALSE(memo.IsOpen());
    EXPECT_FALSE(memo.OpenError().empty());
}

// Open, the disk file is held for reading: another reader reads it too, a
// program that would write it cannot hold it, and one that does keeps it
// from being opened.
TEST_F(MemoFileTest, TheDiskFileIsHeldForReading) {
    TempDir folder;
    const std::string path = folder.Write("held.fpt", FptBuilder(64).Build());
    ASSERT_TRUE(memo.Open(path, *dbf::DiskFileSystem(), MemoFormat::Fpt)) << memo.OpenError();
    dbf::Dbf_MemoFile other;
    EXPECT_TRUE(other.Open(path, *dbf::DiskFileSystem(), MemoFormat::Fpt)) << other.OpenError();
    EXPECT_FALSE(HeldFile(path).Held());
    other.Close();
    memo.Close();

    HeldFile writer(path);
    ASSERT_TRUE(writer.Held());
    EXPECT_FALSE(other.Open(path, *dbf::DiskFileSystem(), MemoFormat::Fpt));
    EXPECT_EQ(other.OpenError(), "the file is in use by another program");
}

// A memo without an end, or whose length passes the limit, in a sparse file
// far larger than the limit: the read stops at the limit, in bounded chunks,
// and says it was cut; a memo of exactly the limit is whole.
TEST_F(MemoFileTest, AMemoIsReadToTheLimitAtMost) {
    struct Case {
        const char* what;
        Bytes bytes;  // the start of the file; the rest is a sparse hole
        MemoFormat hint;
        int64_t block;
        int64_t expectedBytes;
        bool expectedCut;
    };
    Bytes plainDbt(512, 0);
    PutBytes(plainDbt, 512, "runs on");
    Bytes prefixedDbt(512, 0);
    PutBytes(prefixedDbt, 512, std::string("\xFF\xFF\x08\x00\xFF\xFF\xFF\x7F", 8));
    FptBuilder longFpt(64);
    longFpt.Add("runs on", 1, uint32_t(0xFFFFFFFF));
    FptBuilder exactFpt(64);
    exactFpt.Add("whole", 1, uint32_t(dbf::kMemoLimit));
    const Case cases[] = {
        {"plain DBT without an end mark", plainDbt, MemoFormat::Dbt3, 1, dbf::kMemoLimit, true},
        {"prefixed DBT past the limit", prefixedDbt, MemoFormat::Dbt4, 1, dbf::kMemoLimit, true},
        {"FPT length past the limit", longFpt.Build(), MemoFormat::Fpt, 8, dbf::kMemoLimit, true},
        {"FPT length of exactly the limit", exactFpt.Build(), MemoFormat::Fpt, 8, dbf::kMemoLimit, false},
    };
    for (const Case& c : cases) {
        TempDir folder;
        const std::string path = folder.Write("big.memo", c.bytes);
        fs::resize_file(path, uint64_t(4) * dbf::kMemoLimit);  // sparse: no disk is used
        dbf::Dbf_MemoFile file;
        ASSERT_TRUE(file.Open(path, *dbf::DiskFileSystem(), c.hint)) << c.what;
        int64_t total = 0;
        size_t largestRun = 0;
        const bool cut = file.Scan(
            c.block,
            [&](const uint8_t*, size_t n) {
                total += int64_t(n);
                largestRun = std::max(largestRun, n);
            },
            [] { return true; });
        EXPECT_EQ(total, c.expectedBytes) << c.what;
        EXPECT_EQ(cut, c.expectedCut) << c.what;
        EXPECT_LE(largestRun, dbf::Dbf_MemoFile::kChunk) << c.what;
    }
}

// The corpus file at pattern, where a "*" stands for one folder name.
fs::path FindInCorpus(const fs::path& corpus, const std::string& pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos)
        return fs::exists(corpus / pattern) ? corpus / pattern : fs::path();
    const fs::path parent = corpus / pattern.substr(0, star);
    if (!fs::is_directory(parent))
        return {};
    for (const auto& entry : fs::directory_iterator(parent)) {
        const fs::path candidate = entry.path() / pattern.substr(star + 2);
        if (fs::exists(candidate))
            return candidate;
    }
    return {};
}

// Real memo files: the layout each is settled to, whatever the hint, and
// the first memo's text.
TEST(MemoFileCorpusTest, RealMemoFilesReadAsTheirWritersMeantThem) {
    const fs::path corpus = SharedCorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "../shared/corpus/real is not present; the real memo files are not checked";
    struct Case {
        const char* path;
        MemoFormat expected;
        int64_t blockSize;
        int64_t firstBlock;
        int64_t block;
        std::string textStart;
    } cases[] = {
        {"infused__dbf/*/fixtures/dbase_f5.fpt", MemoFormat::Fpt, 64, 8, 8, "El meu pare.\r\n"},
        {"infused__dbf/*/fixtures/dbase_30.fpt", MemoFormat::Fpt, 64, 8, 8, "Domestic Life\r\nWeddings\r\n"},
        {"yortus__DBFFile/test/fixtures/vfp9_memo_bs1.fpt", MemoFormat::Fpt, 1, 512, 512,
         "Some notes here\r\n"},
        {"ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_EditDbf/DBF/zDefect.fpt", MemoFormat::Fpt, 64, 16,
         16, "333MEMO FIELD for editing check"},
        {"ivanilmarcelino__OpenMinigui/SAMPLES/BASIC/TestMsg/TEST.fpt", MemoFormat::Fpt, 32, 16, 16,
         "This is a test for record 1"},
        {"luads__php-xbase/tests/Resources/foxpro/pr90.fpt", MemoFormat::Fpt, 512, 1, -1, ""},
        {"infused__dbf/*/fixtures/dbase_8b.dbt", MemoFormat::Dbt4, 512, 1, 1, "First memo\r\n"},
        {"luads__php-xbase/tests/Resources/dBase/dBaseVII.dbt", MemoFormat::Dbt4, 512, 1, -1, ""},
        {"luads__php-xbase/tests/Resources/dBase/dBaseIII.dbt", MemoFormat::Dbt3, 512, 1, 1, "Groot ("},
        {"ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/DBG_TEST/TEST.DBT", MemoFormat::Dbt3, 512, 1, -1, ""},
        {"ivanilmarcelino__OpenMinigui/SAMPLES/BASIC/EDIT_EXTENDED/Test2.dbt", MemoFormat::Dbt3, 512, 1, -1,
         ""},
        {"jferard__JxBase/111.dbt", MemoFormat::Dbt3, 512, 1, -1, ""},
        {"albfernandez__javadbf/src/test/resources/bug-102/bug102.dbt", MemoFormat::Dbt4, 512, 1, 1, ""},
    };
    for (const Case& c : cases) {
        const fs::path path = FindInCorpus(corpus, c.path);
        if (path.empty()) {
            ADD_FAILURE() << c.path << " is missing from the corpus";
            continue;
        }
        const bool isFpt = c.expected == MemoFormat::Fpt;
        // Both the hint the dialect would give and the other one.
        for (MemoFormat hint :
             {isFpt ? MemoFormat::Fpt : MemoFormat::Dbt4, isFpt ? MemoFormat::Dbt3 : MemoFormat::Fpt}) {
            dbf::Dbf_MemoFile file;
            ASSERT_TRUE(file.Open(path.string(), *dbf::DiskFileSystem(), hint)) << file.OpenError();
            const std::string what = std::string(c.path) + " under a " + dbf::MemoFormatName(hint) + " hint";
            // A dBASE III file is read alike as Dbt3 or Dbt4: only the block size matters.
            EXPECT_EQ(file.Format() == MemoFormat::Fpt, isFpt) << what;
            EXPECT_EQ(file.BlockSize(), c.blockSize) << what;
            EXPECT_EQ(file.FirstBlock(), c.firstBlock) << what;
            if (c.block < 0)
                continue;
            std::string text;
            file.Scan(
                c.block,
                [&](const uint8_t* b, size_t n) { text.append(reinterpret_cast<const char*>(b), n); },
                [] { return true; });
            EXPECT_EQ(text.substr(0, c.textStart.size()), c.textStart) << what;
        }
    }
}

// Every real memo file settles to the layout its extension names, under
// either hint (the corpus has no memo file under a foreign extension).
TEST(MemoFileCorpusTest, EveryRealMemoFileIsRecognisedByItsContent) {
    const fs::path corpus = SharedCorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "../shared/corpus/real is not present; the real memo files are not checked";
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.file_size() == 0)
            continue;
        std::string extension = entry.path().extension().string();
        for (char& ch : extension)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (extension != ".fpt" && extension != ".dbt")
            continue;
        const bool isFpt = extension == ".fpt";
        // A copy: other tests read the corpus at the same time, and an open memo file is held exclusively.
        TempDir dir;
        const fs::path copy = dir.Path() / entry.path().filename();
        fs::copy_file(entry.path(), copy);
        for (MemoFormat hint : {MemoFormat::Dbt3, MemoFormat::Dbt4, MemoFormat::Fpt}) {
            dbf::Dbf_MemoFile file;
            ASSERT_TRUE(file.Open(copy.string(), *dbf::DiskFileSystem(), hint)) << file.OpenError();
            EXPECT_EQ(file.Format() == MemoFormat::Fpt, isFpt)
                << entry.path().string() << " under a " << dbf::MemoFormatName(hint) << " hint";
        }
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

}  // namespace

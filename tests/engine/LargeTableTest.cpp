// Tables of 2 GiB and more, made cheaply as sparse files: only the header and
// a few records take space on disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

// 2^31 bytes: the first file offset that a signed 32-bit value cannot hold.
constexpr int64_t kTwoGiB = int64_t(1) << 31;

class LargeTableTest : public EngineTest {
protected:
    // A one-field table of the given field length whose file is length bytes
    // long, with text stored at the given records and the end-of-file byte.
    // Returns false, with the reason in skipReason, when the file system
    // cannot make such a file.
    bool WriteSparseTable(const std::string& path, uint8_t fieldLength, int32_t claimedRecords,
                          int64_t length, const std::vector<std::pair<int64_t, std::string>>& records) {
        Bytes header = TableBuilder().Field("NAME", 'C', fieldLength).Build();
        header.resize(65);
        PutInt32(header, 4, claimedRecords);
        // One deletion-flag byte precedes the field, so a field of 10 gives records of 11 bytes.
        const int64_t recordLength = fieldLength + 1;

        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return Refuse("open", errno);
        // Growing the empty file to its full length leaves a hole that takes no disk space and
        // reads as zero bytes; a file system that refuses makes the test skip rather than fail.
        bool ok = ::ftruncate(fd, off_t(length)) == 0;
        if (!ok) {
            // errno is saved first because close may overwrite it.
            int error = errno;
            ::close(fd);
            return Refuse("ftruncate", error);
        }
        // The header goes at offset 0 and the end-of-file byte at the last offset; everything
        // between stays a hole unless a record is written there.
        std::vector<std::pair<int64_t, std::string>> writes = {{0, std::string(header.begin(), header.end())},
                                                               {length - 1, "\x1A"}};
        for (const auto& [index, text] : records) {
            // The leading blank marks the record live; the text is padded with blanks to the full
            // record length.
            std::string record = " " + text;
            record.resize(size_t(recordLength), ' ');
            writes.emplace_back(65 + index * recordLength, record);
        }
        for (const auto& [at, bytes] : writes) {
            // A short write counts as a failure, just like an error.
            if (::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) != ssize_t(bytes.size())) {
                int error = errno;
                ::close(fd);
                return Refuse("pwrite", error);
            }
        }
        ::close(fd);
        return true;
    }

    // The reason is kept for GTEST_SKIP, and false is returned so each failure path can simply
    // return Refuse(...).
    bool Refuse(const char* what, int error) {
        skipReason = std::string("the temporary file system cannot hold a sparse table (") + what + ": " +
                     std::strerror(error) + ")";
        return false;
    }

    std::string skipReason;
};

TEST_F(LargeTableTest, RecordsBeyondTwoGiBAreRead) {
    const int64_t records = 200'000'000;  // 2.2 GB of records of 11 bytes
    const int64_t length = 65 + records * 11 + 1;
    // 2147483648 / 11 = 195225786, plus 1000 gives 195226786, so this record starts at 65 +
    // 2147494646 = 2147494711, past 2 GiB.
    const int64_t beyond = kTwoGiB / 11 + 1000;
    ASSERT_GT(65 + beyond * 11, kTwoGiB);
    const std::string path = (dir.Path() / "large.dbf").string();

    // The first pass keeps the true count in the header; the second stores 0, and the engine is
    // expected to rebuild the layout by scanning. Each pass rewrites the file with O_TRUNC.
    for (int32_t claimed : {int32_t(records), 0}) {
        SCOPED_TRACE(claimed == 0 ? "rebuilt by the scan" : "stored header");
        if (!WriteSparseTable(path, 10, claimed, length,
                              {{0, "first"}, {beyond, "beyond"}, {records - 1, "last"}}))
            GTEST_SKIP() << skipReason;
        dbf::Dbf_Connection engine(running, codePage);
        ASSERT_TRUE(engine.AnalyzeTable(path));
        EXPECT_EQ(engine.GetLayoutSource(),
                  claimed == 0 ? dbf::LayoutSource::ScannedHeader : dbf::LayoutSource::StoredHeader);
        EXPECT_EQ(engine.GetFileLength(), length);
        EXPECT_EQ(engine.m_nRecordCount, records);
        EXPECT_EQ(engine.m_nRemainderBytes, 0);
        EXPECT_EQ(engine.ReadFieldValue(0, 0), "first     ");
        EXPECT_EQ(engine.ReadFieldValue(0, beyond), "beyond    ");
        EXPECT_EQ(engine.ReadFieldValue(0, records - 1), "last      ");
        // The record after it lies in a hole, so even its first byte is zero and the text is
        // empty.
        EXPECT_EQ(engine.ReadFieldValue(0, beyond + 1), "") << "a sparse hole reads as zero bytes";

        dbf::Dbf_RecordText record;
        engine.ReadRecordText(beyond, record);
        ASSERT_EQ(record.CellCount(), 1u);
        EXPECT_EQ(record.Cell(0), "beyond    ");
        engine.CloseTable();
    }
}

TEST_F(LargeTableTest, RecordCountBeyond32Bits) {
    const int64_t records = 2'500'000'000;  // more than a signed 32-bit count holds
    // Fields of 1 byte give 2-byte records, so the file is 5000000066 bytes, yet the header claims
    // only 1 record; the count must come from the length.
    const int64_t length = 65 + records * 2 + 1;
    const std::string path = (dir.Path() / "huge.dbf").string();
    if (!WriteSparseTable(path, 1, 1, length, {{records - 1, "z"}, {records - 2, "y"}}))
        GTEST_SKIP() << skipReason;
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.m_nRecordCount, records);
    EXPECT_EQ(engine.ComputeRecordCount(), records);
    EXPECT_EQ(engine.ReadFieldValue(0, records - 1), "z");
    EXPECT_EQ(engine.ReadFieldValue(0, records - 2), "y");
    engine.CloseTable();
}

}  // namespace

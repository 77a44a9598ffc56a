#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

using FieldValueTest = EngineTest;

TEST_F(FieldValueTest, FieldsAreReadAsStoredTextAtTheirOffsets) {
    TableBuilder table;
    table.Field("NAME", 'C', 6)
        .Field("QTY", 'N', 5, 2)
        .Field("DAY", 'D', 8)
        .Field("OK", 'L', 1)
        .Field("PIC", 'G', 4);
    table.Record({"ab", RightAligned("1.50", 5), "20240615", "T", "  12"});
    table.Record({" lead", RightAligned("-3", 5), "        ", "?", "abcd"});
    Bytes bytes = table.Build();
    std::string path = dir.Write("types.dbf", bytes);

    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    // Field 0 of record 0 starts right after the deletion flag at the header size.
    EXPECT_EQ(engine.ReadFieldValue(0, 0), UpToZero(bytes, size_t(engine.m_nHeaderSize) + 1, 6));
    EXPECT_EQ(engine.ReadFieldValue(0, 0), "ab    ") << "trailing blanks stay";
    EXPECT_EQ(engine.ReadFieldValue(1, 0), " 1.50") << "leading blanks stay";
    EXPECT_EQ(engine.ReadFieldValue(2, 0), "20240615");
    EXPECT_EQ(engine.ReadFieldValue(3, 0), "T");
    EXPECT_EQ(engine.ReadFieldValue(4, 0), "  12") << "the engine returns a G field's bytes";
    EXPECT_EQ(engine.ReadFieldValue(0, 1), " lead ");
    EXPECT_EQ(engine.ReadFieldValue(1, 1), "   -3");
    EXPECT_EQ(engine.ReadFieldValue(2, 1), "        ");
    EXPECT_EQ(engine.ReadFieldValue(4, 1), "abcd");
    engine.CloseTable();
}

TEST_F(FieldValueTest, DeletedRecordsReadLikeLiveOnes) {
    TableBuilder table;
    table.Field("NAME", 'C', 5);
    table.Record({"live"}).Record({"gone"}, '*').Record({"odd"}, 'x');
    std::string path = dir.Write("deleted.dbf", table.Build());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    ASSERT_EQ(engine.m_nRecordCount, 3);
    EXPECT_EQ(engine.ReadFieldValue(0, 0), "live ");
    EXPECT_EQ(engine.ReadFieldValue(0, 1), "gone ");
    EXPECT_EQ(engine.ReadFieldValue(0, 2), "odd  ");
    engine.CloseTable();
}

TEST_F(FieldValueTest, TextStopsAtTheFirstZeroByte) {
    TableBuilder table;
    table.Field("NAME", 'C', 6).Field("NEXT", 'C', 2);
    table.Record({std::string("ab\0cd", 5), "zz"}).Record({std::string("\0abc", 4), "yy"});
    std::string path = dir.Write("zeros.dbf", table.Build());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.ReadFieldValue(0, 0), "ab");
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "zz");
    EXPECT_EQ(engine.ReadFieldValue(0, 1), "");
    engine.CloseTable();
}

TEST_F(FieldValueTest, ZeroLengthFieldsAreEmptyAndTakeNoBytes) {
    TableBuilder table;
    table.Field("A", 'C', 0).Field("B", 'C', 3).Field("MEMO", 'M', 0).Field("C", 'C', 2);
    table.Record({"", "abc", "", "xy"}).Record({"", "def", "", "zw"});
    std::string path = dir.Write("zero.dbf", table.Build());
    // A memo file whose block 1 holds text: a zero-length memo field never looks.
    MemoBuilder memo;
    memo.AddPlain("never shown");
    dir.Write("zero.DBT", memo.Build());

    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.m_nRecordLength, 6);
    for (int record = 0; record < 2; ++record) {
        EXPECT_EQ(engine.ReadFieldValue(0, record), "");
        EXPECT_EQ(engine.ReadFieldValue(2, record), "");
    }
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "abc");
    EXPECT_EQ(engine.ReadFieldValue(3, 0), "xy");
    EXPECT_EQ(engine.ReadFieldValue(1, 1), "def");
    EXPECT_EQ(engine.ReadFieldValue(3, 1), "zw");
    engine.CloseTable();
}

TEST_F(FieldValueTest, BytesPastTheEndOfTheFileReadAsNothing) {
    // The last record is cut after two bytes of its second field.
    Bytes bytes = ItemTable(2).WithoutEndOfFile().Build();
    bytes.resize(bytes.size() - 2);
    std::string path = dir.Write("cut.dbf", bytes);
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.m_nRecordCount, 1);
    EXPECT_EQ(engine.m_nRemainderBytes, 11);
    EXPECT_EQ(engine.ReadFieldValue(0, 1), "item1   ") << "the part that exists";
    EXPECT_EQ(engine.ReadFieldValue(1, 1), "  ");
    EXPECT_EQ(engine.ReadFieldValue(0, 5), "") << "wholly past the end";
    engine.CloseTable();
}

// Reading never keeps another reader out: two engines (two jobs of a
// batch, or two copies of the program) read one table at the same time.
TEST_F(FieldValueTest, TwoReadersOfOneTableNeverKeepEachOtherOut) {
    std::string path = dir.Write("shared.dbf", ItemTable(2).Build());
    dbf::Dbf_Connection first(running, codePage);
    ASSERT_TRUE(first.AnalyzeTable(path));
    dbf::Dbf_Connection second(running, codePage);
    ASSERT_TRUE(second.AnalyzeTable(path));
    EXPECT_EQ(second.ReadFieldValue(0, 1), "item1   ");
    EXPECT_EQ(first.ReadFieldValue(0, 0), "item0   ");
    second.CloseTable();
    first.CloseTable();
}

TEST_F(FieldValueTest, TableLockedByAnotherProgramCannotBeAnalysed) {
    std::string path = dir.Write("locked.dbf", ItemTable(2).Build());
    // Another program holds the standard advisory lock on its own open of the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    dbf::Dbf_Connection engine(running, codePage);
    EXPECT_THROW(engine.AnalyzeTable(path), dbf::Dbf_FileError);
    ::close(fd);
    EXPECT_TRUE(engine.AnalyzeTable(path));
    // While the engine reads it, no other program can hold it for writing;
    // another reader can read it.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    ::close(other);
    engine.CloseTable();
}

TEST_F(FieldValueTest, PipeIsRefusedWithoutWaitingForAWriter) {
    const std::string path = dir.Path().string() + "/pipe.dbf";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // An open that waits for a writer would never return: run it aside.
    auto opened = std::async(std::launch::async, [&] {
        dbf::Dbf_File file;
        if (file.Open(path))
            return std::string("opened");
        try {
            file.Length();  // raises the reason the open failed
        } catch (const dbf::Dbf_FileError& e) {
            return e.Reason();
        }
        return std::string("no reason given");
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets the waiting open go
        FAIL() << "opening a pipe waited for a writer";
    }
    EXPECT_EQ(opened.get(), "not a regular file");
}

TEST_F(FieldValueTest, TableShortenedWhileReadEndsTheReadInsteadOfReadingZeros) {
    // Larger than the engine's read window, so the tail is read only when asked for.
    const int records = 300000;
    const std::string path = dir.Write("shrinking.dbf", ItemTable(records).Build());
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    ASSERT_EQ(engine.ReadFieldValue(0, 0), "item0   ");

    // Another program cuts the file to half while the engine has it open.
    const int other = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const ::off_t half = ::off_t(engine.m_nHeaderSize) + ::off_t(records / 2) * engine.m_nRecordLength;
    ASSERT_EQ(::ftruncate(other, half), 0);
    ::close(other);
    try {
        const std::string value = engine.ReadFieldValue(0, records - 1);
        FAIL() << "a record that is gone read as \"" << value << "\"";
    } catch (const dbf::Dbf_FileError& e) {
        EXPECT_EQ(e.Path(), path);
        // The size the file has now, not where the read stopped.
        EXPECT_NE(e.Reason().find("shortened to " + std::to_string(half) + " bytes"), std::string::npos)
            << e.what();
    }
    engine.CloseTable();
}

TEST_F(FieldValueTest, MissingTableRaisesTheFileError) {
    const std::string path = dir.Path().string() + "/missing.dbf";
    dbf::Dbf_Connection engine(running, codePage);
    try {
        engine.AnalyzeTable(path);
        FAIL() << "a missing file was analysed";
    } catch (const dbf::Dbf_FileError& e) {
        EXPECT_EQ(e.Path(), path);
        EXPECT_EQ(e.Operation(), "open");
        EXPECT_FALSE(e.Reason().empty());
    }
}

}  // namespace

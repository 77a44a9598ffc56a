// The record-at-a-time reader must give, cell for cell, the text that
// reading each field on its own gives.
#include <random>

#include "EngineTestSupport.h"
#include "HeldFile.h"

using namespace testing_support;

namespace {

// Checks that ReadRecordText, which fills all of a record's cells at once, gives in every cell the
// same text as ReadFieldValue reading that one field. The fixture helper compares both readers
// over every record and two past the end, and counts the memo cells that had text so that a test
// can require memos to have really been read. The cases cover a memo table with each kind of cell,
// a stored record length shorter than its fields, a donor layout laid over another structure,
// randomly built and damaged tables, and the stop flag. The last test covers a second reader,
// opened for another thread, that must read the same cells and keep the file hold.
class RecordTextTest : public EngineTest {
protected:
    // Compares every cell of records 0 to count + 1 (the last two past the
    // records, where nothing or part of a record is read).
    // Returns how many memo cells had text.
    int ExpectBulkMatchesFieldReads(dbf::Dbf_Connection& engine) {
        int memoTexts = 0;
        dbf::Dbf_RecordText record;
        for (int64_t r = 0; r < engine.m_nRecordCount + 2; ++r) {
            engine.ReadRecordText(r, record);
            EXPECT_EQ(record.CellCount(), size_t(engine.m_nFieldCount)) << "record " << r;
            // The cells are indexed by field number below, so a record with the wrong number of
            // cells ends the comparison for this engine.
            if (record.CellCount() != size_t(engine.m_nFieldCount))
                return memoTexts;
            for (int f = 0; f < engine.m_nFieldCount; ++f) {
                const std::string single = engine.ReadFieldValue(f, r);
                EXPECT_EQ(record.Cell(size_t(f)), single) << "record " << r << " field " << f;
                // Only 'M' fields are counted, so 'G' cells with text do not raise the count.
                if (engine.Field(f).Type() == 'M' && !single.empty())
                    ++memoTexts;
            }
        }
        return memoTexts;
    }
};

TEST_F(RecordTextTest, MemoTableWithEveryKindOfCell) {
    MemoBuilder memo;
    const int plain = memo.AddPlain(
        "plain\x1A"
        "text");
    const int prefixed = memo.AddPrefixed(
        "prefixed\x1A\x1A"
        "text");
    // 700 bytes is longer than one block, so this memo runs across several blocks.
    const int longMemo = memo.AddPlain(std::string(700, 'L'));
    const int ff = memo.AddRaw(Bytes{0xFF, 'x', 0, 'y', 0x1A, 0x1A});
    const int tail = memo.AddRaw(ToBytes("runs to the end"));
    auto ref = [](int block) { return RightAligned(std::to_string(block), 10); };

    TableBuilder table;
    table.Field("ID", 'N', 3).Field("NAME", 'C', 6).Field("NOTES", 'M', 10).Field("PIC", 'G', 4);
    // Zero-length fields, a character field and a memo field, each of which reads as an empty
    // cell.
    table.Field("NONE", 'C', 0).Field("MZERO", 'M', 0).Field("INFO", 'M', 10).Field("OK", 'L', 1);
    table.Record({"  1", "ab\xE9", ref(plain), "0001", "", "", ref(prefixed), "T"});
    // The std::string length of 3 keeps the embedded NUL; the record is also flagged deleted.
    table.Record({"  2", std::string("a\0b", 3), ref(longMemo), "", "", "", ref(ff), "F"}, '*');
    // The memo pointers here are 0, 99, -1, "x" and blank, none of which is one of the five stored
    // memos. Only the five references made with ref() to AddPlain, AddPrefixed and AddRaw blocks
    // account for the expected count of 5.
    table.Record({"  3", "", "", "", "", "", ref(0), "?"});
    table.Record({"  4", "\x81\x8D", ref(99), "", "", "", "        -1", " "});
    table.Record({"  5", "", ref(tail), "", "", "", "  x", "T"});
    std::string path = dir.Write("memo.dbf", table.Build());
    // The memo file's extension is upper case beside a lower-case table name.
    dir.Write("memo.DBT", memo.Build());

    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(ExpectBulkMatchesFieldReads(engine), 5);
    engine.CloseTable();
}

TEST_F(RecordTextTest, DescriptorsLongerThanTheRecordLength) {
    // The stored record length is shorter than the fields; fields are still
    // taken at their offsets, reaching into the next record and, at the end,
    // past the end of the file.
    Bytes bytes = ItemTable(6).Build();
    // The 16-bit record length at offset 10 becomes 7, which the assertion below confirms is the
    // length in use.
    PutInt16(bytes, 10, 7);
    std::string path = dir.Write("overlap.dbf", bytes);
    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    ASSERT_EQ(engine.GetLayoutSource(), dbf::LayoutSource::StoredHeader);
    ASSERT_EQ(engine.m_nRecordLength, 7);
    ExpectBulkMatchesFieldReads(engine);
    engine.CloseTable();
}

TEST_F(RecordTextTest, BorrowedLayoutOverAnotherStructure) {
    Bytes damaged = ItemTable(4).Build();
    // Zeroes the start of the file so that AnalyzeTable finds no layout of its own and the donor's
    // must be loaded.
    std::fill(damaged.begin(), damaged.begin() + 97, uint8_t(0));
    std::string path = dir.Write("damaged.dbf", damaged);
    TableBuilder donor;
    // The memo field starts at the digit of "item<i>".
    donor.Field("A", 'C', 4).Field("M", 'M', 8).Record({});
    std::string donorPath = dir.Write("donor.dbf", donor.Build());
    MemoBuilder memo;
    memo.AddPlain("memo of the damaged table");
    dir.Write("damaged.DBT", memo.Build());

    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_FALSE(engine.AnalyzeTable(path));
    ASSERT_TRUE(engine.LoadSchemaFromFile(donorPath));
    // Record 1 is expected to be the only record whose memo cell reaches the single stored memo.
    EXPECT_EQ(ExpectBulkMatchesFieldReads(engine), 1);
    EXPECT_EQ(engine.ReadFieldValue(1, 1), "memo of the damaged table");
    engine.CloseTable();
}

TEST_F(RecordTextTest, RandomTables) {
    // A fixed seed makes every round repeat the same tables from run to run.
    std::mt19937 random(20240615);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Bytes that matter to the readers: zeros, end-of-file bytes, 0xFF,
    // digits, blanks, signs and bytes above 0x7F.
    static const char kAlphabet[] = "\0\x1A\xFF\x0D 0123456789+-abcXYZ\x81\xE9\xC0";
    // Subtracting 1 drops the terminating NUL but keeps the leading NUL, which constructing from
    // the bare pointer would stop at.
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    auto randomText = [&](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += alphabet[size_t(pick(0, int(alphabet.size()) - 1))];
        return text;
    };

    int analysed = 0;
    int64_t cells = 0;
    int memoTexts = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        MemoBuilder memo;
        int blocks = 0;
        // blocks keeps the number returned by the last add. Pointers are drawn from -1 to blocks +
        // 1, so they can be negative, zero, an existing block or past the end.
        for (int m = pick(0, 6); m > 0; --m) {
            const std::string text = randomText(size_t(pick(0, 1500)));
            switch (pick(0, 2)) {
                case 0:
                    blocks = memo.AddPlain(text);
                    break;
                case 1:
                    blocks = memo.AddPrefixed(text);
                    break;
                default:
                    blocks = memo.AddRaw(ToBytes(text));
                    break;
            }
        }
        // 'M' appears twice, so two of the seven picks give a memo field.
        const char* types = "CNMDLGM";
        TableBuilder table;
        const int fieldCount = pick(1, 12);
        std::vector<size_t> lengths;
        for (int f = 0; f < fieldCount; ++f) {
            lengths.push_back(size_t(pick(0, 12)));
            table.Field("F" + std::to_string(f), types[pick(0, 6)], uint8_t(lengths.back()));
        }
        for (int r = pick(0, 8); r > 0; --r) {
            std::vector<std::string> values;
            for (int f = 0; f < fieldCount; ++f)
                values.push_back(pick(0, 1) == 0
                                     ? RightAligned(std::to_string(pick(-1, blocks + 1)), lengths[size_t(f)])
                                     : randomText(lengths[size_t(f)]));
            table.Record(values, pick(0, 3) == 0 ? '*' : ' ');
        }
        Bytes bytes = table.Build();
        // Each kind of damage has a 1-in-4 chance: a record length from 1 up to the true length, a
        // zero record count in the 32-bit value at offset 4, or a few bytes cut from the end.
        if (pick(0, 3) == 0)
            PutInt16(bytes, 10, int16_t(pick(1, table.RecordLength())));
        if (pick(0, 3) == 0)
            PutInt32(bytes, 4, 0);
        if (pick(0, 3) == 0)
            bytes.resize(bytes.size() - size_t(pick(0, std::min<int>(int(bytes.size()) - 66, 9))));
        TempDir folder;
        std::string path = folder.Write("random.dbf", bytes);
        folder.Write("random.DBT", memo.Build());

        dbf::Dbf_Connection engine(running, codePage);
        // Tables that give no layout are only closed; only analysed tables are compared.
        if (engine.AnalyzeTable(path)) {
            ++analysed;
            cells += engine.m_nRecordCount * engine.m_nFieldCount;
            memoTexts += ExpectBulkMatchesFieldReads(engine);
        }
        engine.CloseTable();
    }
    // Most rounds must give a layout, or the comparison proves little.
    EXPECT_GE(analysed, 15);
    // Counted from the record count, so these are the cells read inside the records, without the
    // two past the end.
    EXPECT_GE(cells, 300);
    EXPECT_GE(memoTexts, 20);
}

TEST_F(RecordTextTest, StopFlagEndsTheRecordAfterItsFirstCell) {
    TableBuilder table;
    table.Field("NOTES", 'M', 10).Field("NAME", 'C', 4).Field("QTY", 'N', 3);
    table.Record({RightAligned("1", 10), "abcd", "  7"});
    std::string path = dir.Write("stop.dbf", table.Build());
    MemoBuilder memo;
    memo.AddPlain("first memo");
    dir.Write("stop.DBT", memo.Build());

    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    dbf::Dbf_RecordText record;
    // With the flag cleared before the read, the record stops after its first cell and the memo
    // read yields nothing.
    running = 0;
    engine.ReadRecordText(0, record);
    ASSERT_EQ(record.CellCount(), 1u);
    EXPECT_EQ(record.Cell(0), "") << "a stopped memo read gives no text";

    // Setting the flag again and rereading the same record must give every cell, which shows the
    // stop left nothing behind.
    running = 1;
    engine.ReadRecordText(0, record);
    ASSERT_EQ(record.CellCount(), 3u);
    EXPECT_EQ(record.Cell(0), "first memo");
    EXPECT_EQ(record.Cell(1), "abcd");
    EXPECT_EQ(record.Cell(2), "  7");
    engine.CloseTable();
}

}  // namespace

// A second reader, for another thread, reads what the first reads, the memos
// included, and shares the exclusive hold rather than breaking it.
TEST_F(RecordTextTest, SecondReaderReadsTheSameRecordsAndKeepsTheHold) {
    TableBuilder table;
    table.Field("NOTES", 'M', 10).Field("NAME", 'C', 4);
    MemoBuilder memo;
    for (int r = 0; r < 50; ++r)
        table.Record({RightAligned(std::to_string(memo.AddPlain("memo " + std::to_string(r))), 10),
                      "n" + std::to_string(r % 10)});
    const std::string path = dir.Write("second.dbf", table.Build());
    const std::string memoPath = dir.Write("second.DBT", memo.Build());

    dbf::Dbf_Connection engine(running, codePage);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    // The second reader is opened from the first, which has already analysed the table, and is
    // used from here on like the first.
    std::unique_ptr<dbf::Dbf_Connection> second = engine.OpenSecondReader();
    dbf::Dbf_RecordText a, b;
    // Read from both, in turns and in different orders, so that neither
    // reader's buffers can stand in for the other's.
    for (int64_t r = 0; r < engine.m_nRecordCount; ++r) {
        engine.ReadRecordText(r, a);
        // The second reader reads from the far end, so its position is never the one the first
        // reader just left.
        second->ReadRecordText(engine.m_nRecordCount - 1 - r, b);
        dbf::Dbf_RecordText again;
        second->ReadRecordText(r, again);
        ASSERT_EQ(again.CellCount(), 2u);
        EXPECT_EQ(again.Cell(0), a.Cell(0)) << r;
        EXPECT_EQ(again.Cell(1), a.Cell(1)) << r;
    }
    // The first reader's last read was record 49, whose memo was added as "memo 49".
    EXPECT_EQ(a.Cell(0), "memo 49");

    // Held for reading: no program can hold the files to write them.
    EXPECT_FALSE(HeldFile(path).Held()) << "the table stays held";
    EXPECT_FALSE(HeldFile(memoPath).Held()) << "the memo file stays held";
    // Dropping only the second reader must leave the table held.
    second.reset();
    EXPECT_FALSE(HeldFile(path).Held()) << "closing the second reader keeps the first one's hold";
    engine.CloseTable();
    EXPECT_TRUE(HeldFile(path).Held()) << "closing both releases the hold";
}

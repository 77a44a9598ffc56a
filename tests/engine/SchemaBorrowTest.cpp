#include "EngineTestSupport.h"
#include "HeldFile.h"

using namespace testing_support;

namespace {

class SchemaBorrowTest : public EngineTest {
protected:
    // Analyses the damaged table, which must fail, leaving the engine ready
    // to borrow a layout.
    void AnalyzeDamaged(dbf::Dbf_Connection& engine, const std::string& path) {
        // An ASSERT in a helper only returns from the helper. A failure here is recorded, but the
        // calling test goes on.
        ASSERT_FALSE(engine.AnalyzeTable(path));
    }
};

TEST_F(SchemaBorrowTest, DonorOfTheSameStructureReadsTheDamagedRecords) {
    std::string damaged = dir.Write("damaged.dbf", DestroyedItemTable(3));
    std::string donor = dir.Write("donor.dbf", ItemTable(1).Build());
    dbf::Dbf_Connection engine(running, codePage);
    AnalyzeDamaged(engine, damaged);
    ASSERT_TRUE(engine.LoadSchemaFromFile(donor));

    EXPECT_EQ(engine.GetLayoutSource(), dbf::LayoutSource::BorrowedSchema);
    // The 97, 2 and 13 are the donor's layout. The count of 3 can only come from the damaged file,
    // since the donor holds 1 record.
    EXPECT_EQ(engine.m_nHeaderSize, 97);
    EXPECT_EQ(engine.m_nFieldCount, 2);
    EXPECT_EQ(engine.m_nRecordLength, 13);
    EXPECT_EQ(engine.m_nRecordCount, 3) << "counted in the damaged file, not the donor";
    EXPECT_EQ(engine.ComputeRecordCount(), 3);
    EXPECT_EQ(engine.m_strTablePath, damaged);
    EXPECT_TRUE(engine.IsSameTable(damaged));
    EXPECT_EQ(engine.m_Header.RecordCount(), 0) << "the damaged table's own header is kept";
    EXPECT_EQ(engine.GetFieldName(1), "NAME");
    EXPECT_EQ(engine.GetFieldName(2), "QTY");
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(engine.ReadFieldValue(0, r), "item" + std::to_string(r) + "   ");
        EXPECT_EQ(engine.ReadFieldValue(1, r), "   " + std::to_string(r));
    }
    // The donor is released once its layout is copied.
    EXPECT_TRUE(HeldFile(donor).Held());
    engine.CloseTable();
}

TEST_F(SchemaBorrowTest, DonorOfAnotherStructureIsAppliedAllTheSame) {
    const Bytes damagedBytes = DestroyedItemTable(3);
    std::string damaged = dir.Write("damaged.dbf", damagedBytes);
    struct Donor {
        const char* name;
        std::vector<FieldSpec> fields;
    };
    const Donor donors[] = {
        {"narrower fields", {{"A", 'C', 5}, {"B", 'C', 3}}},
        {"one field, smaller header", {{"ONLY", 'C', 4}}},
        {"three fields, larger header", {{"X", 'C', 2}, {"Y", 'N', 3}, {"Z", 'C', 1}}},
    };
    for (const Donor& d : donors) {
        SCOPED_TRACE(d.name);
        TableBuilder table;
        for (const FieldSpec& f : d.fields)
            table.Field(f.name, f.type, f.length);
        // An empty record gives each donor one row; only its descriptors matter to the borrow.
        table.Record({});
        std::string donor = dir.Write("donor.dbf", table.Build());

        dbf::Dbf_Connection engine(running, codePage);
        AnalyzeDamaged(engine, damaged);
        ASSERT_TRUE(engine.LoadSchemaFromFile(donor));
        // The expected values are worked out from the donor's own fields. A header smaller or
        // larger than the damaged table's is applied as it stands.
        const int headerSize = TableBuilder::HeaderSize(int(d.fields.size()));
        const int recordLength = table.RecordLength();
        EXPECT_EQ(engine.m_nHeaderSize, headerSize);
        EXPECT_EQ(engine.m_nRecordLength, recordLength);
        // Whole records between the borrowed header size and the end-of-file byte.
        const int64_t dataArea = int64_t(damagedBytes.size()) - headerSize - 1;
        ASSERT_EQ(engine.m_nRecordCount, dataArea / recordLength);
        EXPECT_EQ(engine.m_nRemainderBytes, dataArea % recordLength);
        for (int64_t r = 0; r < engine.m_nRecordCount; ++r) {
            // The +1 skips each record's deletion flag, so fields are laid over the damaged bytes
            // at the donor's offsets.
            size_t offset = size_t(headerSize + r * recordLength + 1);
            for (size_t f = 0; f < d.fields.size(); ++f) {
                EXPECT_EQ(engine.ReadFieldValue(int(f), r),
                          UpToZero(damagedBytes, offset, d.fields[f].length))
                    << "record " << r << " field " << f;
                offset += d.fields[f].length;
            }
        }
        engine.CloseTable();
    }
}

TEST_F(SchemaBorrowTest, DonorRebuiltByTheScanLendsTheRebuiltLayout) {
    std::string damaged = dir.Write("damaged.dbf", DestroyedItemTable(3));
    Bytes donorBytes = ItemTable(1).Build();
    // A zero count and a length of 99 make the donor's own header fail. LoadSchemaFromFile still
    // succeeds by using the layout the scan rebuilds, 97 and 13.
    PutInt32(donorBytes, 4, 0);    // rejected header...
    PutInt16(donorBytes, 10, 99);  // ...with a record length the scan replaces
    std::string donor = dir.Write("donor.dbf", donorBytes);
    dbf::Dbf_Connection engine(running, codePage);
    AnalyzeDamaged(engine, damaged);
    ASSERT_TRUE(engine.LoadSchemaFromFile(donor));
    EXPECT_EQ(engine.m_nHeaderSize, 97);
    EXPECT_EQ(engine.m_nRecordLength, 13);
    EXPECT_EQ(engine.m_nRecordCount, 3);
    EXPECT_EQ(engine.ReadFieldValue(0, 2), "item2   ");
    engine.CloseTable();
}

TEST_F(SchemaBorrowTest, MemoTextComesFromTheDamagedTablesOwnMemoFile) {
    TableBuilder table;
    table.Field("ID", 'N', 2).Field("NOTES", 'M', 10).Record({" 1", RightAligned("1", 10)});
    Bytes damagedBytes = table.Build();
    // Zeroing the first 97 bytes, which are the header and both descriptors, makes the table's own
    // analysis fail while its record and its .DBT stay intact.
    std::fill(damagedBytes.begin(), damagedBytes.begin() + 97, uint8_t(0));
    std::string damaged = dir.Write("bad.dbf", damagedBytes);
    std::string donor = dir.Write("good.dbf", table.Build());
    MemoBuilder damagedMemo, donorMemo;
    damagedMemo.AddPlain("the damaged table's memo");
    donorMemo.AddPlain("the donor's memo");
    dir.Write("bad.DBT", damagedMemo.Build());
    dir.Write("good.DBT", donorMemo.Build());

    dbf::Dbf_Connection engine(running, codePage);
    AnalyzeDamaged(engine, damaged);
    ASSERT_TRUE(engine.LoadSchemaFromFile(donor));
    EXPECT_EQ(engine.ReadFieldValue(0, 0), " 1");
    // The memo pointer is read through the donor's layout but resolved in bad.DBT beside the
    // damaged table, not in good.DBT.
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "the damaged table's memo");
    engine.CloseTable();
}

TEST_F(SchemaBorrowTest, DonorWithoutALayoutIsRejected) {
    std::string damaged = dir.Write("damaged.dbf", DestroyedItemTable(3));
    std::string donor = dir.Write("donor.dbf", DestroyedItemTable(1));
    dbf::Dbf_Connection engine(running, codePage);
    AnalyzeDamaged(engine, damaged);
    EXPECT_FALSE(engine.LoadSchemaFromFile(donor));
    // A refused donor leaves the damaged table open, and the caller still owes CloseTable.
    EXPECT_TRUE(engine.IsSameTable(damaged)) << "left for the caller to close";
    EXPECT_TRUE(HeldFile(donor).Held()) << "the donor is released";
    engine.CloseTable();
}

// The damaged table read a second time, as a donor: it has no layout to lend.
TEST_F(SchemaBorrowTest, DamagedTableNamedAsItsOwnDonorIsRejected) {
    std::string damaged = dir.Write("damaged.dbf", DestroyedItemTable(3));
    dbf::Dbf_Connection engine(running, codePage);
    AnalyzeDamaged(engine, damaged);
    // The damaged table's own bytes fail as a donor too, and the layout source stays None.
    EXPECT_FALSE(engine.LoadSchemaFromFile(damaged));
    EXPECT_TRUE(engine.IsSameTable(damaged));
    EXPECT_EQ(engine.GetLayoutSource(), dbf::LayoutSource::None);
    engine.CloseTable();
}

TEST_F(SchemaBorrowTest, DonorThatCannotBeOpenedRaisesTheFileError) {
    std::string damaged = dir.Write("damaged.dbf", DestroyedItemTable(3));
    std::string held = dir.Write("held.dbf", ItemTable(1).Build());
    const std::string missing = (dir.Path() / "missing.dbf").string();
    // Holding the file keeps the engine from opening it, the same as a missing file does.
    HeldFile holder(held);  // a program writing it
    ASSERT_TRUE(holder.Held());

    for (const std::string& donor : {missing, held}) {
        SCOPED_TRACE(donor);
        dbf::Dbf_Connection engine(running, codePage);
        AnalyzeDamaged(engine, damaged);
        try {
            // Either donor must throw before the load returns; reaching the next line fails the
            // test.
            engine.LoadSchemaFromFile(donor);
            FAIL() << "the donor was opened";
        } catch (const dbf::Dbf_FileError& e) {
            EXPECT_EQ(e.Path(), donor);
        }
        engine.CloseTable();
    }
    holder.Release();
}

TEST_F(SchemaBorrowTest, BorrowedLayoutLargerThanTheFileGivesNoRecords) {
    std::string damaged = dir.Write("damaged.dbf", DestroyedItemTable(3));
    TableBuilder wide;
    for (int i = 1; i <= 255; ++i)
        wide.Field("F" + std::to_string(i), 'C', 1);
    wide.Record({});
    std::string donor = dir.Write("wide.dbf", wide.Build());
    dbf::Dbf_Connection engine(running, codePage);
    AnalyzeDamaged(engine, damaged);
    ASSERT_TRUE(engine.LoadSchemaFromFile(donor));
    // 255 one-byte fields need 32 × 255 + 33 = 8193 header bytes, which is past the end of the
    // damaged file, so there are no records and no leftover bytes.
    EXPECT_EQ(engine.m_nHeaderSize, 32 * 255 + 33);
    EXPECT_EQ(engine.m_nRecordCount, 0);
    EXPECT_EQ(engine.m_nRemainderBytes, 0);
    EXPECT_EQ(engine.ComputeRecordCount(), 0);
    engine.CloseTable();
}

}  // namespace

#include "Dbf_Connection.h"
#include "TableBuilder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class AnalysisTest : public ::testing::Test {
protected:
    dbf::StopFlag running{1};
    dbf::Dbf_CodePage codePage;
    TempDir dir;

    TableBuilder TwoFieldTable(int records) {
        TableBuilder table;
        table.Field("NAME", 'C', 8).Field("QTY", 'N', 4);
        for (int i = 0; i < records; ++i)
            table.Record({"item" + std::to_string(i), RightAligned(std::to_string(i), 4)});
        return table;
    }
};

TEST_F(AnalysisTest, SoundTableUsesItsStoredHeader) {
    std::string path = dir.Write("sound.dbf", TwoFieldTable(3).Build());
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

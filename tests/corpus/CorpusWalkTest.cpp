// The engine over every table of the shared corpus of real tables
// (../shared/corpus/real, described by its MANIFEST.tsv): the layout is
// settled as the recovery run does it, then every cell and memo is read
// through each reading path and cross-checked (see fuzz/TableWalk.h). Nothing
// may crash, hang or disagree. One test per table; all skip when the corpus is
// absent. Whether the cells are the right ones is the dbfread comparison's job
// (compare_with_dbfread.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CorpusTables.h"
#include "Dbf_Recovery.h"
#include "Dbf_RepairReport.h"
#include "TableWalk.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct CorpusTable {
    std::string relative;  // to the corpus folder, as MANIFEST.tsv names it
    fs::path path;
};

std::vector<CorpusTable> ListCorpusTables() {
    std::vector<CorpusTable> tables;
    for (const std::string& relative : testing_support::SharedCorpusTables())
        tables.push_back({relative, testing_support::SharedCorpusDir() / relative});
    return tables;
}

const std::vector<CorpusTable>& CorpusTables() {
    static const std::vector<CorpusTable> tables = ListCorpusTables();
    return tables;
}

// Named after the table's path, so a case keeps its name when tables are added.
std::string TestName(const testing::TestParamInfo<CorpusTable>& info) {
    return testing_support::CorpusCaseName(info.param.relative);
}

void PrintTo(const CorpusTable& table, std::ostream* out) {
    *out << table.relative;
}

class CorpusTableTest : public testing::TestWithParam<CorpusTable> {};

TEST_P(CorpusTableTest, EveryCellReadsAlikeThroughEachPath) {
    static const dbf::Dbf_CodePage codePage;
    const dbf_check::WalkResult result = dbf_check::WalkTable(GetParam().path.string(), "", codePage);
    EXPECT_EQ(result.problem, "") << GetParam().relative;
    if (result.outcome == dbf::RecoveryOutcome::Ready) {
        EXPECT_EQ(result.recordsRead, result.recordCount) << GetParam().relative;
    }
}

struct Reading {
    dbf::RecoveryOutcome outcome;
    std::optional<dbf::DeepMethod> method;
    // Records start with flags, fields fill them, cells read as their types,
    // and no cut record is left at the end.
    bool sound = false;
    std::string cells;  // every cell of every record, each followed by a zero byte
};

Reading ReadAll(const std::string& path, bool deep) {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    Reading reading;
    reading.outcome = recovery.Open(path, "", deep);
    reading.method = connection.DeepMethodUsed();
    if (reading.outcome == dbf::RecoveryOutcome::Ready) {
        const dbf::Dbf_RepairReport report = dbf::ReportLayout(connection);
        reading.sound = report.deletionFlagShare >= dbf::kPlausibleFlagShare &&
                        report.typedCellShare >= dbf::kPlausibleTypedShare &&
                        connection.FieldSpan() == size_t(connection.m_nRecordLength) &&
                        connection.m_nRemainderBytes == 0;
        dbf::Dbf_RecordText text;
        for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
            connection.ReadRecordText(r, text);
            for (size_t i = 0; i < text.CellCount(); ++i)
                reading.cells.append(text.Cell(i)).push_back('\0');
        }
    }
    connection.CloseTable();
    return reading;
}

// Where the rules read a table soundly, the deep scan keeps their layout and
// every cell comes out the same.
TEST_P(CorpusTableTest, TheDeepScanLeavesASoundTableAsTheRulesReadIt) {
    const std::string path = GetParam().path.string();
    const Reading rules = ReadAll(path, false);
    if (!rules.sound)
        GTEST_SKIP() << GetParam().relative << ": the rules do not read this table soundly";
    const Reading deep = ReadAll(path, true);
    EXPECT_EQ(deep.method, dbf::DeepMethod::Rules) << GetParam().relative;
    EXPECT_EQ(deep.outcome, rules.outcome);
    EXPECT_TRUE(deep.cells == rules.cells) << GetParam().relative << ": the cells differ";
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusTableTest, testing::ValuesIn(CorpusTables()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTableTest);

// The walk above must cover every table the manifest lists, and nothing else.
TEST(CorpusManifest, ListsExactlyTheTablesWalked) {
    const fs::path root = testing_support::SharedCorpusDir();
    if (root.empty())
        GTEST_SKIP() << "the shared corpus (../shared/corpus/real) is not present";
    std::ifstream manifest(root / "MANIFEST.tsv");
    ASSERT_TRUE(manifest) << "no MANIFEST.tsv in " << root;
    std::set<std::string> listed;
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line))
        if (!line.empty())
            listed.insert(line.substr(0, line.find('\t')));
    std::set<std::string> walked;
    for (const CorpusTable& table : CorpusTables())
        walked.insert(table.relative);
    EXPECT_EQ(walked, listed);
}

}  // namespace

// The engine over every table of the shared corpus of real tables
// (../shared/corpus/real, described by its MANIFEST.tsv): the layout is
// settled as the recovery run does it, then every cell and memo is read
// through each reading path and cross-checked (see fuzz/TableWalk.h). Nothing
// may crash, hang or disagree. One test per table; all skip when the corpus is
// absent. Whether the cells are the right ones is the dbfread comparison's job
// (compare_with_dbfread.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CorpusTables.h"
#include "DamageGenerator.h"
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

// Cells of the sound read that a read of a damaged copy shows as a whole
// cell of the same record.
int64_t CellsRecovered(const std::vector<std::vector<std::string>>& sound,
                       const std::vector<std::vector<std::string>>& read) {
    int64_t found = 0;
    for (size_t r = 0; r < sound.size() && r < read.size(); ++r)
        for (const std::string& cell : sound[r])
            if (!cell.empty() && std::find(read[r].begin(), read[r].end(), cell) != read[r].end())
                ++found;
    return found;
}

std::vector<std::vector<std::string>> Cells(const std::string& path, bool deep) {
    std::vector<std::vector<std::string>> cells;
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, dbf::Dbf_CodePage());
    dbf::Dbf_Recovery recovery(connection);
    if (recovery.Open(path, "", deep) == dbf::RecoveryOutcome::Ready) {
        dbf::Dbf_RecordText text;
        for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
            connection.ReadRecordText(r, text);
            cells.emplace_back();
            for (size_t i = 0; i < text.CellCount(); ++i) {
                const std::string_view cell = text.Cell(i);
                const size_t begin = cell.find_first_not_of(' ');
                cells.back().emplace_back(begin == std::string_view::npos
                                              ? std::string_view()
                                              : cell.substr(begin, cell.find_last_not_of(' ') - begin + 1));
            }
        }
    }
    connection.CloseTable();
    return cells;
}

// Cells recovered from every damaged copy of every corpus table, per damage
// kind, printed once all tables are done: rules / deep scan / sound cells.
struct DamageTotals : testing::Environment {
    std::map<std::string, std::array<int64_t, 3>> byKind;
    void TearDown() override {
        if (byKind.empty())
            return;
        std::printf("corpus cells recovered per damage kind (rules / deep scan / of all):\n");
        for (const auto& [kind, t] : byKind)
            std::printf("  %s: %lld / %lld / %lld\n", kind.c_str(), static_cast<long long>(t[0]),
                        static_cast<long long>(t[1]), static_cast<long long>(t[2]));
    }
};
DamageTotals* const g_damageTotals =
    static_cast<DamageTotals*>(testing::AddGlobalTestEnvironment(new DamageTotals));

// Every damage of the table (and its memo file beside it), the header's and
// the records' alike: the deep scan recovers no fewer cells than the rules.
TEST_P(CorpusTableTest, TheDeepScanRecoversNoFewerCellsFromADamagedCopy) {
    const fs::path& source = GetParam().path;
    std::error_code ec;
    if (fs::file_size(source, ec) > 512 * 1024 || ec)
        GTEST_SKIP() << GetParam().relative << ": large tables are left to the walk above";
    const auto sound = Cells(source.string(), false);
    int64_t soundCells = 0;
    for (const auto& record : sound)
        for (const std::string& cell : record)
            soundCells += !cell.empty();
    if (soundCells == 0)
        GTEST_SKIP() << GetParam().relative << ": the rules read no cell to compare";

    std::ifstream in(source, std::ios::binary);
    const testing_support::Bytes bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    testing_support::TempDir dir;
    const std::string memo = dbf::Dbf_Connection::FindMemoFile(source.string());
    if (!memo.empty())
        fs::copy_file(memo, dir.Path() / ("t" + fs::path(memo).extension().string()));
    std::vector<testing_support::Damaged> damages = testing_support::DamagesOf(bytes);
    for (testing_support::Damaged& damaged : testing_support::PlaceDamagesOf(bytes))
        damages.push_back(std::move(damaged));
    for (const testing_support::Damaged& damaged : damages) {
        const std::string table = dir.Write("t.dbf", damaged.bytes);
        const int64_t byRules = CellsRecovered(sound, Cells(table, false));
        const int64_t byDeep = CellsRecovered(sound, Cells(table, true));
        EXPECT_GE(byDeep, byRules) << GetParam().relative << ", " << damaged.kind;
        auto& totals = g_damageTotals->byKind[damaged.kind];
        totals[0] += byRules;
        totals[1] += byDeep;
        totals[2] += soundCells;
    }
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

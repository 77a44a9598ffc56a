// dbfrepair export and recover over several tables: each table comes out as
// the single-table command writes it, and the summary agrees with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "ItemTable.h"
#include "TableBatch.h"
#include "TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class BatchTest : public ::testing::Test {
protected:
    // in/ holds a sound table, a table cut in its last record, a table whose
    // layout is lost (it fails without a donor), a text file, and in sub/ two
    // more tables, one with an upper-case extension.
    void SetUp() override {
        in = dir.Path() / "in";
        fs::create_directories(in / "sub");
        Write("in/a.dbf", ItemTable(3).Build());
        Bytes cut = ItemTable(5).Build();
        cut.resize(cut.size() - 5);
        Write("in/b.dbf", cut);
        Write("in/destroyed.dbf", DestroyedItemTable(3));
        Write("in/notes.txt", Bytes{'h', 'i'});
        Write("in/sub/c.dbf", ItemTable(2).Build());
        Write("in/sub/d.DBF", ItemTable(4).WithoutEndOfFile().Build());
    }

    std::string Write(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }
    std::string Folder(const std::string& name) {
        fs::create_directories(dir.Path() / name);
        return (dir.Path() / name).string();
    }
    std::string At(const std::string& name) const { return (dir.Path() / name).string(); }

    TempDir dir;
    fs::path in;
};

std::vector<std::string> Paths(const cli::BatchPlan& plan, const fs::path& base) {
    std::vector<std::string> paths;
    for (const cli::BatchTable& table : plan.tables)
        paths.push_back(fs::path(table.path).lexically_relative(base).string() + " [" + table.subfolder +
                        "]");
    return paths;
}

TEST_F(BatchTest, FoldersAreSearchedForTablesSortedAndEachTableIsTakenOnce) {
    const std::string a = (in / "a.dbf").string();
    const cli::BatchPlan flat = cli::PlanBatch({in.string()}, false);
    EXPECT_TRUE(flat.several);
    EXPECT_EQ(Paths(flat, in), (std::vector<std::string>{"a.dbf []", "b.dbf []", "destroyed.dbf []"}));

    const cli::BatchPlan deep = cli::PlanBatch({a, in.string()}, true);
    EXPECT_EQ(Paths(deep, in), (std::vector<std::string>{"a.dbf []", "b.dbf []", "destroyed.dbf []",
                                                         "sub/c.dbf [sub]", "sub/d.DBF [sub]"}));

    // One named table, even one that does not exist, is the single-table command.
    const cli::BatchPlan missing = cli::PlanBatch({At("missing.dbf")}, false);
    EXPECT_FALSE(missing.several);
    ASSERT_EQ(missing.tables.size(), 1u);

    const cli::BatchPlan empty = cli::PlanBatch({Folder("empty"), a}, false);
    EXPECT_EQ(empty.tables.size(), 1u);
    ASSERT_EQ(empty.notes.size(), 1u);
    EXPECT_NE(empty.notes[0].find("holds no .dbf table"), std::string::npos) << empty.notes[0];
}

// Every entry of a summary file, by table.
std::map<std::string, nlohmann::json> SummaryEntries(const std::string& path) {
    std::map<std::string, nlohmann::json> entries;
    const nlohmann::json summary = nlohmann::json::parse(FileText(path));
    for (const nlohmann::json& entry : summary["tables"])
        entries[entry["table"].get<std::string>()] = entry;
    return entries;
}

TEST_F(BatchTest, RecoverOfAFolderWritesWhatEachTableAloneWritesAndSumsItUp) {
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string out = Folder(std::string("out") + jobs),
                          summary = At(std::string("summary") + jobs);
        const CliRun batch = RunCli(
            {"recover", in.string(), "--recursive", "--to", out, "--jobs", jobs, "--summary", summary});
        ASSERT_EQ(batch.exitCode, 1) << batch.out
                                     << batch.err;  // destroyed.dbf fails; the others do not stop
        const std::map<std::string, nlohmann::json> entries = SummaryEntries(summary);
        ASSERT_EQ(entries.size(), 5u);

        int lines = 0;
        for (const auto& [table, entry] : entries) {
            SCOPED_TRACE(table);
            // The same table on its own, into a folder of its own.
            const std::string subfolder = fs::path(table).parent_path().lexically_relative(in).string();
            const fs::path singleRoot = dir.Path() / (std::string("single") + jobs);
            const std::string single = Folder((singleRoot / subfolder).lexically_normal().string());
            const std::string singleSummary = At("one.json");
            const CliRun alone = RunCli({"recover", table, "--to", single, "--summary", singleSummary});
            nlohmann::json expected = SummaryEntries(singleSummary).at(table);

            EXPECT_EQ(entry["status"], expected["status"]);
            EXPECT_EQ(entry["status"] == "recovered", alone.exitCode == 0);
            EXPECT_EQ(entry["records"], expected["records"]);
            EXPECT_EQ(entry["warnings"], expected["warnings"]);
            EXPECT_EQ(entry["error"], expected["error"]);
            ASSERT_EQ(entry["outputs"].size(), expected["outputs"].size());
            for (size_t i = 0; i < entry["outputs"].size(); ++i) {
                const std::string mine = entry["outputs"][i], theirs = expected["outputs"][i];
                EXPECT_EQ(
                    fs::path(mine).lexically_relative(out),
                    fs::path(theirs).lexically_relative(single.substr(0, single.size() - subfolder.size())));
                EXPECT_EQ(FileText(mine), FileText(theirs)) << mine;
            }
            // Its summary line on stdout.
            const std::string line = entry["status"].get<std::string>();
            EXPECT_NE(batch.out.find(line + std::string(11 - line.size(), ' ') + " " + table + ": "),
                      std::string::npos)
                << batch.out;
            ++lines;
        }
        EXPECT_EQ(lines, 5);
        EXPECT_NE(batch.out.find("5 tables: 4 recovered, 1 failed."), std::string::npos) << batch.out;
        EXPECT_EQ(SummaryEntries(summary).at((in / "destroyed.dbf").string())["error"],
                  "the table's own layout cannot be used; name a healthy table of the same structure with "
                  "--schema DONOR to borrow its layout, or try --deep to rebuild one from the records");
    }
}

TEST_F(BatchTest, ExportOfSeveralTablesWritesEachCsvAsTheSingleExportPrintsIt) {
    const std::string out = Folder("csv");
    const std::string a = (in / "a.dbf").string(), b = (in / "b.dbf").string(),
                      d = (in / "sub/d.DBF").string();
    const CliRun batch = RunCli({"export", a, b, d, "-o", out, "-j", "2"});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    for (const std::string& table : {a, b, d}) {
        const CliRun alone = RunCli({"export", table});
        ASSERT_EQ(alone.exitCode, 0);
        EXPECT_EQ(FileText((fs::path(out) / (fs::path(table).stem().string() + ".csv")).string()), alone.out)
            << table;
    }
    // b.dbf's cut record is warned of in the log and counted in its line.
    EXPECT_NE(batch.err.find(b + ": The last 9 bytes after record 4"), std::string::npos) << batch.err;
    EXPECT_NE(batch.out.find(b + ": 4 records, 2 warnings -> " + out + "/b.csv"), std::string::npos)
        << batch.out;
}

TEST_F(BatchTest, OneDonorServesEveryTableOfABatchAtOnce) {
    const std::string donor = Write("donor.dbf", ItemTable(1).Build());
    std::vector<std::string> args = {"recover", "--schema", donor, "--to", Folder("out"), "-j", "2"};
    for (int i = 0; i < 6; ++i)
        args.push_back(Write("lost" + std::to_string(i) + ".dbf", DestroyedItemTable(3 + i)));
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("6 tables: 6 recovered."), std::string::npos) << run.out;
}

TEST_F(BatchTest, TablesOfOneNameFromTwoPlacesNeverOverwriteEachOther) {
    Folder("x");
    Folder("y");
    const std::string first = Write("x/t.dbf", ItemTable(2).Build());
    const std::string second = Write("y/t.dbf", ItemTable(3).Build());
    const std::string out = Folder("out");
    const CliRun named = RunCli({"recover", first, second, "--to", out});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_NE(named.out.find("failed      " + second + ": its output files would be those of " + first),
              std::string::npos)
        << named.out;
    EXPECT_EQ(
        FileText(out + "/t_recovered.dbf"),
        FileText(RunCli({"recover", first, "--to", Folder("one")}).exitCode == 0 ? At("one/t_recovered.dbf")
                                                                                 : ""));

    // Found in folders, each keeps its place below the output folder.
    const std::string mirrored = Folder("mirrored");
    const CliRun found = RunCli({"recover", dir.Path().string(), "--recursive", "--to", mirrored});
    EXPECT_TRUE(fs::exists(mirrored + "/x/t_recovered.dbf")) << found.out << found.err;
    EXPECT_TRUE(fs::exists(mirrored + "/y/t_recovered.dbf"));
}

// A folder repaired into itself holds the user's own "_recovered" table: it
// is one of the run's inputs, and no save replaces it, --force or not.
TEST_F(BatchTest, ASaveNeverReplacesAnInputOfTheSameRun) {
    const std::string folder = Folder("own");
    Write("own/a.dbf", ItemTable(3).Build());
    const std::string own = Write("own/a_recovered.dbf", ItemTable(5).Build());
    const std::string before = FileText(own);
    for (int jobs : {1, 2}) {
        const CliRun run = RunCli({"recover", folder, "--to", folder, "--force", "-j", std::to_string(jobs)});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(
            run.out.find("failed      " + folder + "/a.dbf: " + own + " is one of this run's source files"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(FileText(own), before);
    }
}

TEST_F(BatchTest, WhatCannotHoldForAnyTableIsAUsageErrorBeforeAnythingIsWritten) {
    const std::string a = (in / "a.dbf").string(), b = (in / "b.dbf").string();
    const std::string out = Folder("out");
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"export", a, b}, "-o: with several tables, name an existing folder"},
        {{"export", a, b, "-o", At("all.csv")}, "-o: with several tables, name an existing folder"},
        {{"recover", a, b, "--to", out, "--report", At("r.json")}, "--report takes one table"},
        {{"recover", a, b, "--to", At("nowhere")}, "--to " + At("nowhere") + ": The destination folder"},
        {{"recover", a, b, "--to", out, "--codepage", "no-such-page"}, "--codepage:"},
        {{"recover", a, b, "--to", out, "--jobs", "0"}, "--jobs"},
        {{"recover", Folder("empty"), "--to", out}, "no table to repair was found"},
        {{"recover", a, b, "--to", out, "--summary", a}, "is one of the source files"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(BatchTest, AnInterruptedBatchSaysWhichTablesWereNeverStarted) {
    const std::string summary = At("summary.json");
    const CliRun run = RunCli({"recover", in.string(), "--to", Folder("out"), "--summary", summary}, 0);
    EXPECT_EQ(run.exitCode, 130);
    const nlohmann::json json = nlohmann::json::parse(FileText(summary));
    EXPECT_EQ(json["notStarted"], 3);
    for (const nlohmann::json& entry : json["tables"])
        EXPECT_EQ(entry["status"], "not started");
    EXPECT_NE(run.out.find("3 tables: 0 recovered, 3 not started."), std::string::npos) << run.out;
}

TEST(VersionTest, VersionIsPrintedWithoutACommand) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("dbfrepair ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
}

}  // namespace

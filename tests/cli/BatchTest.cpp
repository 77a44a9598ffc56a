// dbfrepair export and recover over several tables: each table comes out as
// the single-table command writes it, and the summary agrees with it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Dbf_File.h"
#include "HeldFile.h"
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
    // A table with a memo field, its memo text in "<stem>.DBT" beside it.
    std::string WriteNotesTable(const std::string& stem) {
        MemoBuilder memo;
        const int block = memo.AddPlain("a kept note");
        TableBuilder table;
        table.Field("NAME", 'C', 10).Field("NOTE", 'M', 10);
        table.Record({"first", RightAligned(std::to_string(block), 10)});
        Write(stem + ".DBT", memo.Build());
        return Write(stem + ".dbf", table.Build());
    }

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

// A folder repaired into itself holds the user's own "_recovered" table.
// Named, it is one of the run's inputs, and no save replaces it, --force or
// not; found in the folder, it is taken for a copy an earlier run wrote.
TEST_F(BatchTest, ASaveNeverReplacesAnInputOfTheSameRun) {
    const std::string folder = Folder("own");
    const std::string table = Write("own/a.dbf", ItemTable(3).Build());
    const std::string own = Write("own/a_recovered.dbf", ItemTable(5).Build());
    const std::string before = FileText(own);
    for (int jobs : {1, 2}) {
        const CliRun run =
            RunCli({"recover", table, own, "--to", folder, "--force", "-j", std::to_string(jobs)});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("failed      " + table + ": " + own + " is one of this run's source files"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(FileText(own), before);
    }
    const CliRun found = RunCli({"recover", folder, "--to", folder});
    EXPECT_EQ(found.exitCode, 1) << found.out << found.err;
    EXPECT_NE(found.out.find("1 table: 0 recovered, 1 failed."), std::string::npos) << found.out;
    EXPECT_NE(found.err.find("the output files exist already; use --force"), std::string::npos) << found.err;
    EXPECT_EQ(FileText(own), before);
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

// A run into a folder below the one repaired, run again: the copies of the
// first run are never repaired in their turn.
TEST_F(BatchTest, ARecursiveRunNeverTakesTheCopiesItWrote) {
    Folder("in/out");
    fs::create_directory_symlink(in / "out", dir.Path() / "outlink");
    // The destination however it is spelled: by its path, with a detour, through a link.
    for (const std::string& to : {(in / "out").string(), (in / "sub/../out").string(), At("outlink")}) {
        SCOPED_TRACE(to);
        for (int round = 0; round < 2; ++round) {
            const std::string summary = At("summary.json");
            const CliRun run =
                RunCli({"recover", in.string(), "--recursive", "--to", to, "--force", "--summary", summary});
            EXPECT_EQ(run.exitCode, 1) << run.err;  // destroyed.dbf
            std::vector<std::string> tables;
            for (const auto& [table, entry] : SummaryEntries(summary))
                tables.push_back(fs::path(table).lexically_relative(in).string());
            EXPECT_EQ(tables,
                      (std::vector<std::string>{"a.dbf", "b.dbf", "destroyed.dbf", "sub/c.dbf", "sub/d.DBF"}))
                << run.out;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            EXPECT_EQ(entry.path().filename().string().find("_recovered_recovered"), std::string::npos)
                << entry.path();
    }
}

// Files of the names the program gives its own (copies, a save's partial
// and set-aside files) are never found in a folder; named, they are read.
TEST_F(BatchTest, FilesNamedAsTheProgramsOwnAreTakenOnlyWhenNamed) {
    const std::string copy = Write("in/a_recovered.dbf", ItemTable(2).Build());
    Write("in/sub/c_recovered.DBF", ItemTable(2).Build());
    Write("in/e.dbf.dbfrepair-partial-77-Ab3dE9.dbf", ItemTable(2).Build());
    Write("in/e.dbfrepair-replaced-77-Ab3dE9.dbf", ItemTable(2).Build());
    EXPECT_EQ(Paths(cli::PlanBatch({in.string()}, true), in),
              (std::vector<std::string>{"a.dbf []", "b.dbf []", "destroyed.dbf []", "sub/c.dbf [sub]",
                                        "sub/d.DBF [sub]"}));
    EXPECT_EQ(Paths(cli::PlanBatch({copy, in.string()}, false), in),
              (std::vector<std::string>{"a_recovered.dbf []", "a.dbf []", "b.dbf []", "destroyed.dbf []"}));
}

// The CLI run by a user the permissions apply to: the super-user reads
// every folder, so as such the run is made by "nobody" in a child process.
CliRun RunCliAsUser(const std::vector<std::string>& args, const fs::path& scratch) {
    if (::geteuid() != 0)
        return RunCli(args);
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 99;
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const CliRun run = RunCli(args);
            std::ofstream(scratch / "out") << run.out;
            std::ofstream(scratch / "err") << run.err;
            status = run.exitCode;
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText((scratch / "out").string()),
                  FileText((scratch / "err").string())};
}

TEST_F(BatchTest, AFolderThatCannotBeReadIsNamedCountedAndFailsTheBatch) {
    fs::remove(in / "destroyed.dbf");  // every table that can be read is recovered
    Folder("in/sub/locked/inner");
    Write("in/sub/locked/e.dbf", ItemTable(2).Build());
    Write("in/sub/locked/inner/f.dbf", ItemTable(2).Build());
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        if (entry.is_directory())
            fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(dir.Path(), fs::perms::all);
    const std::string out = Folder("out"), scratch = Folder("scratch");
    fs::permissions(out, fs::perms::all);
    fs::permissions(scratch, fs::perms::all);
    const std::string locked = (in / "sub/locked").string();
    fs::permissions(locked, fs::perms::none);

    const std::string summary = scratch + "/summary.json";
    const CliRun run =
        RunCliAsUser({"recover", in.string(), "-r", "--to", out, "--summary", summary}, scratch);
    fs::permissions(locked, fs::perms::all);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("dbfrepair: " + locked + ": cannot be read"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("4 tables: 4 recovered; 1 folder could not be read."), std::string::npos)
        << run.out;
    const nlohmann::json json = nlohmann::json::parse(FileText(summary));
    EXPECT_EQ(json["recovered"], 4);
    EXPECT_EQ(json["failed"], 0);
    EXPECT_EQ(json["foldersNotRead"], 1);
}

// A hard link gives a table a second name: it is repaired once, under its
// first name, and the second is said to be the same file, not a failure.
TEST_F(BatchTest, TwoNamesOfOneFileAreRepairedOnce) {
    const std::string folder = Folder("links");
    const std::string first = Write("links/t.dbf", ItemTable(3).Build());
    const std::string second = At("links/u.dbf");
    fs::create_hard_link(first, second);
    const cli::BatchPlan plan = cli::PlanBatch({folder}, false);
    EXPECT_EQ(Paths(plan, folder), (std::vector<std::string>{"t.dbf []"}));

    const std::string summary = At("summary.json");
    const CliRun run = RunCli({"recover", folder, "--to", Folder("out"), "-j", "2", "--summary", summary});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find(second + ": is another name of " + first + ", which is repaired once"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("1 table: 1 recovered."), std::string::npos) << run.out;
    EXPECT_EQ(SummaryEntries(summary).count(second), 0u);
}

// The donor is one of the tables: its job reads its memo file while the
// others read the donor. Readers never keep each other out, here a reader
// that holds the memo file all along; a program that holds it for writing does.
TEST_F(BatchTest, ReadersOfOneFileNeverKeepEachOtherOut) {
    const std::string folder = Folder("notes");
    const std::string donor = WriteNotesTable("notes/donor");
    WriteNotesTable("notes/other");
    dbf::Dbf_File reader;
    ASSERT_TRUE(reader.Open(At("notes/donor.DBT")));
    const CliRun run = RunCli({"recover", folder, "--schema", donor, "--to", Folder("out"), "-j", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("2 tables: 2 recovered."), std::string::npos) << run.out;
    reader.Close();

    HeldFile writer(At("notes/donor.DBT"));
    ASSERT_TRUE(writer.Held());
    const CliRun held = RunCli({"recover", folder, "--schema", donor, "--to", Folder("out2"), "-j", "2"});
    writer.Release();
    EXPECT_EQ(held.exitCode, 1) << held.out << held.err;
    EXPECT_NE(held.err.find(At("notes/donor.DBT") + ": cannot open: the file is in use by another program"),
              std::string::npos)
        << held.err;
}

TEST(VersionTest, VersionIsPrintedWithoutACommand) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("dbfrepair ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
}

}  // namespace

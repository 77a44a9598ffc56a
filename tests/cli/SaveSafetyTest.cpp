// What a save leaves under its names when it is killed mid-way, when another
// dbfrepair saves into the same folder at the same time, when an earlier save
// was killed, and when the folder does not tell capital from small letters:
// never a table beside another save's memo file, never a file replaced
// unasked, never a user's earlier copy removed without a word.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TableBuilder.h"
#include "TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// The line of text that starts with start; empty when there is none.
std::string LineStarting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

// A dBASE III table with a memo file whose every record says which save it
// comes from: NAME "<tag><i>", NOTE "<tag> memo <i>". Tables of different tags
// have their memos in the same blocks, so a table read with another tag's
// memo file shows that tag's text.
void WriteTaggedTable(const fs::path& table, const std::string& tag, int records) {
    TableBuilder builder;
    builder.Version(0x83).Field("NAME", 'C', 10).Field("NOTE", 'M', 10);
    MemoBuilder memo;
    for (int i = 1; i <= records; ++i)
        builder.Record({tag + std::to_string(i),
                        RightAligned(std::to_string(memo.AddPlain(tag + " memo " + std::to_string(i))), 10)});
    fs::create_directories(table.parent_path());
    WriteBytes(table.string(), builder.Build());
    WriteBytes(fs::path(table).replace_extension(".DBT").string(), memo.Build());
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The tag every record of a saved table and its memos agree on; "" when
// the table cannot be read, and "mixed" when a record's memo text is not
// its own save's.
std::string TagOf(const std::string& table) {
    const CliRun run = RunCli({"export", table});
    if (run.exitCode != 0)
        return "";
    std::istringstream lines(run.out);
    std::string line, tag;
    std::getline(lines, line);  // the field names
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        const std::string name = Trimmed(line.substr(0, comma)), note = Trimmed(line.substr(comma + 1));
        const size_t digits = name.find_first_of("0123456789");
        const std::string rowTag = name.substr(0, digits);
        if (note != rowTag + " memo " + name.substr(digits) || (!tag.empty() && rowTag != tag))
            return "mixed";
        tag = rowTag;
    }
    return tag;
}

// The real executable's run: its exit code, or the signal that ended it.
struct ProcessRun {
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

class Program {
public:
    // Starts dbfrepair with args; environment entries "NAME=VALUE" are added.
    Program(const fs::path& scratch, const std::vector<std::string>& args,
            const std::vector<std::string>& environment = {}) {
        static int runs = 0;
        const std::string stem = (scratch / ("run" + std::to_string(++runs))).string();
        m_outPath = stem + ".out";
        m_errPath = stem + ".err";
        m_pid = ::fork();
        if (m_pid == 0) {
            for (const std::string& entry : environment)
                ::putenv(const_cast<char*>(entry.c_str()));
            if (!std::freopen(m_outPath.c_str(), "w", stdout) ||
                !std::freopen(m_errPath.c_str(), "w", stderr))
                ::_exit(126);
            std::vector<char*> argv{const_cast<char*>("dbfrepair")};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(DBFREPAIR_EXECUTABLE, argv.data());
            ::_exit(127);
        }
    }

    ProcessRun Wait() {
        ProcessRun run;
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.signal = WTERMSIG(status);
        }
        run.out = FileText(m_outPath);
        run.err = FileText(m_errPath);
        return run;
    }

private:
    pid_t m_pid = -1;
    std::string m_outPath, m_errPath;
};

// The files in folder whose names contain part.
std::vector<std::string> FilesNamed(const fs::path& folder, const std::string& part) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(part) != std::string::npos)
            files.push_back(entry.path().string());
    return files;
}

// The pid of a process that has ended.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// ---------------------------------------------------------------------------

// A --force save over an existing table and memo file, killed before each
// step of moving its files into place in turn: the names hold the old pair,
// the new pair, or no table; the old table is never lost; and the next save
// names every earlier copy the killed one left.
TEST(KilledSave, LeavesTheOldPairTheNewPairOrNoTableAndNeverLosesTheOldTable) {
    TempDir dir;
    WriteTaggedTable(dir.Path() / "old" / "t.dbf", "OLD", 3);
    WriteTaggedTable(dir.Path() / "new" / "t.dbf", "NEW", 3);
    const fs::path out = dir.Path() / "out";
    const std::string table = (out / "t_recovered.dbf").string(), memo = (out / "t_recovered.dbt").string();
    fs::create_directories(out);
    ASSERT_EQ(RunCli({"recover", (dir.Path() / "old" / "t.dbf").string(), "--to", out.string()}).exitCode, 0);
    ASSERT_EQ(TagOf(table), "OLD");
    const std::string oldTable = FileText(table), oldMemo = FileText(memo);

    bool completed = false;
    int step = 1;
    for (; step <= 40 && !completed; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        fs::remove_all(out);
        fs::create_directories(out);
        WriteBytes(table, ToBytes(oldTable));
        WriteBytes(memo, ToBytes(oldMemo));

        ProcessRun run =
            Program(dir.Path(),
                    {"recover", (dir.Path() / "new" / "t.dbf").string(), "--to", out.string(), "--force"},
                    {"DBFREPAIR_TEST_KILL_AT_STEP=" + std::to_string(step)})
                .Wait();
        completed = run.signal == 0;
        if (completed) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            ASSERT_EQ(run.signal, SIGKILL) << run.err;
        }

        const std::string tag = fs::exists(table) ? TagOf(table) : "no table";
        EXPECT_TRUE(tag == "OLD" || tag == "NEW" || tag == "no table") << tag;
        if (completed)
            EXPECT_EQ(tag, "NEW");
        const std::vector<std::string> keptAside = FilesNamed(out, ".dbfrepair-replaced-");
        bool oldTableKept = tag == "OLD" || tag == "NEW";
        for (const std::string& file : keptAside)
            oldTableKept = oldTableKept || FileText(file) == oldTable;
        EXPECT_TRUE(oldTableKept) << "the old table is gone";

        // The next save names each earlier copy the killed one left, and
        // keeps it; a name it reserved and never moved a file to goes.
        const ProcessRun next = Program(dir.Path(), {"recover", (dir.Path() / "new" / "t.dbf").string(),
                                                     "--to", out.string(), "--force"})
                                    .Wait();
        EXPECT_EQ(next.exitCode, 0) << next.err;
        for (const std::string& file : keptAside) {
            const bool reservedOnly = FileText(file).empty();
            const bool named = next.err.find("A save that was stopped left the earlier file as " + file +
                                             "; it was kept") != std::string::npos;
            EXPECT_NE(named, reservedOnly) << file << "\n" << next.err;
            EXPECT_NE(fs::exists(file), reservedOnly) << file;
        }
        EXPECT_TRUE(FilesNamed(out, ".dbfrepair-partial-").empty())
            << "a killed save's partial files are removed";
    }
    EXPECT_TRUE(completed) << "the save never completed";
    EXPECT_GT(step, 5) << "the save was killed at too few steps to tell anything";
}

// ---------------------------------------------------------------------------

class EarlierCopies : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTaggedTable(dir.Path() / "in" / "t.dbf", "NEW", 2);
        fs::create_directories(out);
    }
    std::string Source() const { return (dir.Path() / "in" / "t.dbf").string(); }

    TempDir dir;
    fs::path out = dir.Path() / "out";
};

// A file a killed save set aside is named on stderr and in the report, and
// kept, whether the new save goes ahead or not; those of a save still running
// and files of other names are not.
TEST_F(EarlierCopies, LeftBySavesThatWereStoppedAreNamedAndKept) {
    const std::string dead = std::to_string(EndedProcess()), running = std::to_string(::getppid());
    const std::string keptTable = (out / ("t_recovered.dbf.dbfrepair-replaced-" + dead + "-aB3dE9")).string();
    const std::string keptMemo = (out / ("t_recovered.dbt.dbfrepair-replaced-" + dead + "-Zx81Qp")).string();
    const std::vector<std::string> notNamed = {
        (out / ("t_recovered.dbf.dbfrepair-replaced-" + running + "-aB3dE9")).string(),  // a running save's
        (out / ("u_recovered.dbf.dbfrepair-replaced-" + dead + "-aB3dE9")).string(),     // another table's
        (out / ("t_recovered.dbf.dbfrepair-replaced-" + dead + "-toolong")).string(),    // not one of ours
    };
    for (const std::string& file : notNamed)
        WriteBytes(file, ToBytes("other"));
    WriteBytes(keptTable, ToBytes("earlier table"));
    WriteBytes(keptMemo, ToBytes("earlier memo"));

    const std::string report = (dir.Path() / "report.json").string();
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "replacing" : "first save, then a declined one");
        for (int run = 0; run < (force ? 1 : 2); ++run) {
            std::vector<std::string> args{"recover", Source(), "--to", out.string(), "--report", report};
            if (force)
                args.push_back("--force");
            const CliRun save = RunCli(args);
            EXPECT_EQ(save.exitCode, run == 0 ? 0 : 1) << save.err;
            for (const std::string& kept : {keptTable, keptMemo})
                EXPECT_NE(
                    save.err.find("dbfrepair: warning: A save that was stopped left the earlier file as " +
                                  kept + "; it was kept"),
                    std::string::npos)
                    << save.err;
            for (const std::string& file : notNamed)
                EXPECT_EQ(save.err.find(file), std::string::npos) << save.err;
            const nlohmann::json json = nlohmann::json::parse(FileText(report));
            EXPECT_EQ(json["save"]["earlierCopiesKept"], (nlohmann::json{keptTable, keptMemo}))
                << json.dump(1);
        }
    }
    EXPECT_EQ(FileText(keptTable), "earlier table");
    EXPECT_EQ(FileText(keptMemo), "earlier memo");
    for (const std::string& file : notNamed)
        EXPECT_TRUE(fs::exists(file));
}

// ---------------------------------------------------------------------------

// Two runs, each from a folder of its own, save tables of the same names into
// one folder at once, many times over: each table and its memo file come
// from one run, which reports it recovered; the other run says it exists
// already and replaces nothing.
TEST(ConcurrentSaves, TwoRunsIntoOneFolderNeverReplaceOrMixEachOthersFiles) {
    TempDir dir;
    constexpr int kTables = 20, kRounds = 20;
    for (const char* tag : {"A", "B"})
        for (int i = 0; i < kTables; ++i)
            WriteTaggedTable(dir.Path() / tag / ("t" + std::to_string(i) + ".dbf"), tag, 2);

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path out = dir.Path() / ("out" + std::to_string(round));
        fs::create_directories(out);
        Program a(dir.Path(), {"recover", (dir.Path() / "A").string(), "--to", out.string()});
        Program b(dir.Path(), {"recover", (dir.Path() / "B").string(), "--to", out.string()});
        const std::map<std::string, ProcessRun> runs{{"A", a.Wait()}, {"B", b.Wait()}};

        for (int i = 0; i < kTables; ++i) {
            const std::string name = "t" + std::to_string(i);
            SCOPED_TRACE(name);
            std::string winner;
            for (const auto& [tag, run] : runs) {
                const std::string source = (dir.Path() / tag / (name + ".dbf")).string();
                const bool recovered = !LineStarting(run.out, "recovered   " + source + ":").empty();
                const std::string failed = LineStarting(run.out, "failed      " + source + ":");
                const bool refused = failed.find(" exist") != std::string::npos;
                EXPECT_NE(recovered, refused) << run.out << run.err;
                if (recovered) {
                    EXPECT_TRUE(winner.empty()) << "both runs say they saved it";
                    winner = tag;
                }
            }
            EXPECT_EQ(TagOf((out / (name + "_recovered.dbf")).string()), winner);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2 * kTables)
            << "only the tables and their memo files are left";
    }
}

// ---------------------------------------------------------------------------

// Two names that one file answers to: a folder that does not tell capital
// from small letters, shown here by hard links. A save told to replace its
// files never replaces a file of another name that the folder takes for it.
TEST(CaseBlindFolder, AForcedSaveNeverReplacesAFileTheFolderOnlyTakesForItsOwn) {
    TempDir dir;
    WriteTaggedTable(dir.Path() / "in" / "T.dbf", "UPPER", 2);
    WriteTaggedTable(dir.Path() / "in" / "t.dbf", "LOWER", 2);
    const struct {
        const char* format;
        std::vector<std::string> extensions;  // the table's first
    } cases[] = {{"dbf", {".dbf", ".dbt"}}, {"mdb", {".mdb"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path out = dir.Path() / c.format;
        fs::create_directories(out);
        ASSERT_EQ(RunCli({"recover", (dir.Path() / "in" / "T.dbf").string(), "--to", out.string(), "--format",
                          c.format})
                      .exitCode,
                  0);
        const fs::path upper = out / ("T_recovered" + c.extensions[0]);
        const std::string before = FileText(upper.string());
        for (const std::string& extension : c.extensions)
            fs::create_hard_link(out / ("T_recovered" + extension), out / ("t_recovered" + extension));

        const CliRun run = RunCli({"recover", (dir.Path() / "in" / "t.dbf").string(), "--to", out.string(),
                                   "--format", c.format, "--force"});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find("dbfrepair: " + (out / ("t_recovered" + c.extensions[0])).string() +
                               ": exists already as " + upper.filename().string()),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FileText(upper.string()), before);
        for (const std::string& extension : c.extensions)
            EXPECT_TRUE(fs::equivalent(out / ("T_recovered" + extension), out / ("t_recovered" + extension)));
    }
}

// The same on a real folder that does not tell letter case apart (a FAT or
// exFAT stick, a Windows share), named by DBFREPAIR_TEST_CASE_BLIND_DIR:
// T.dbf and t.dbf saved into it, by one run or one after the other, asked to
// replace or not: one is recovered, the other exists already.
TEST(CaseBlindFolder, OnARealCaseBlindFolderTablesWhoseNamesDifferOnlyInCaseNeverOverwriteEachOther) {
    const char* where = std::getenv("DBFREPAIR_TEST_CASE_BLIND_DIR");
    if (!where || !*where)
        GTEST_SKIP()
            << "no folder that ignores letter case was named: set DBFREPAIR_TEST_CASE_BLIND_DIR to a "
               "folder on a FAT or exFAT file system (or a Windows share) to run this test";
    TempDir dir;
    const fs::path root = fs::path(where) / ("dbfrepair-test-" + std::to_string(::getpid()));
    fs::create_directories(root);
    WriteBytes((root / "Probe").string(), ToBytes("probe"));
    const bool caseBlind = fs::exists(root / "pROBE");
    fs::remove(root / "Probe");
    if (!caseBlind) {
        fs::remove_all(root);
        GTEST_SKIP() << where << " tells capital from small letters; name a folder that does not";
    }
    WriteTaggedTable(dir.Path() / "in" / "T.dbf", "UPPER", 2);
    WriteTaggedTable(dir.Path() / "in" / "t.dbf", "LOWER", 2);
    const std::string upper = (dir.Path() / "in" / "T.dbf").string(),
                      lower = (dir.Path() / "in" / "t.dbf").string();

    const struct {
        const char* what;
        std::vector<std::vector<std::string>> runs;  // each after the one before
    } cases[] = {
        {"one run", {{"recover", upper, lower}}},
        {"one run, two at once", {{"recover", upper, lower, "-j", "2"}}},
        {"one run, replacing", {{"recover", upper, lower, "-j", "1", "--force"}}},
        {"two runs", {{"recover", upper}, {"recover", lower}}},
        {"two runs, replacing", {{"recover", upper}, {"recover", lower, "--force"}}},
        {"two runs, replacing, Access",
         {{"recover", upper, "--format", "mdb"}, {"recover", lower, "--format", "mdb", "--force"}}},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = root / std::to_string(++folder);
        fs::create_directories(out);
        std::string said;
        int failures = 0;
        for (std::vector<std::string> args : c.runs) {
            args.insert(args.end(), {"--to", out.string()});
            const CliRun run = RunCli(args);
            said += run.out + run.err;
            failures += run.exitCode != 0;
        }
        EXPECT_EQ(failures, 1) << said;
        EXPECT_NE(said.find("exist"), std::string::npos) << said;
        const bool access = said.find("_recovered.mdb") != std::string::npos;
        const std::string extension = access ? ".mdb" : ".dbf";
        const bool upperKept =
            said.find("recovered   " + upper) != std::string::npos ||
            said.find("saved to " + (out / ("T_recovered" + extension)).string()) != std::string::npos;
        // Read under the name the folder holds: a FUSE driver may keep what
        // it knew of a file for a while under each spelling it was asked for.
        const std::vector<std::string> tables = FilesNamed(out, "_recovered" + extension);
        ASSERT_EQ(tables.size(), 1u) << said;
        EXPECT_EQ(fs::path(tables[0]).filename(), (upperKept ? "T_recovered" : "t_recovered") + extension);
        if (!access) {
            EXPECT_EQ(TagOf(tables[0]), upperKept ? "UPPER" : "LOWER") << said;
        }
    }
    fs::remove_all(root);
}

}  // namespace

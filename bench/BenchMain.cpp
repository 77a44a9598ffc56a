// dbfbench: generates a large table with memos in a temporary folder (dBASE
// III, dBASE IV and Visual FoxPro in turn) and compares, on the same warm
// files, the engine's analysis, `dbfrepair export`, a plain sequential read
// and pgdbf, and saving the recovered table as dBASE against saving it as an
// Access database. The deep scan is timed once more on a file of random bytes,
// where it should find no layout. The goals are printed as met or not; they never
// change the exit status, which reports only a tool that failed.
#include <sys/statvfs.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Dbf_Recovery.h"
#include "TableGenerator.h"

#ifndef DBFBENCH_DBFREPAIR
#define DBFBENCH_DBFREPAIR "dbfrepair"
#endif

namespace fs = std::filesystem;

namespace bench {
namespace {

struct Options {
    int64_t records = 1000000;
    std::string memo = "all";
    int runs = 5;
    std::string dbfrepair = DBFBENCH_DBFREPAIR;
    std::string pgdbf = "pgdbf";
    std::string workdir;
    std::string generateInto;
    uint64_t seed = GeneratorOptions().seed;
    bool keep = false;
    bool skipNoise = false;  // the deep scan on random bytes
};

// A folder of its own under the work folder, removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent, bool keep) : m_keep(keep) {
        std::string pattern = parent + "/dbfbench.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error(parent + ": cannot create a temporary folder: " + std::strerror(errno));
        m_path = pattern;
    }
    ~ScratchFolder() {
        if (m_keep) {
            std::printf("Kept %s\n", m_path.c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_keep;
};

struct Samples {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    long maxRssKiB = 0;
    std::string failure;  // why the tool could not be measured

    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double BestCpu() const { return *std::min_element(cpuSeconds.begin(), cpuSeconds.end()); }
    double Median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    bool Ok() const { return failure.empty() && !seconds.empty(); }
};

struct Tool {
    std::string label;
    std::vector<std::string> argv;
    int64_t bytes = 0;             // table and memo bytes it reads
    std::function<void()> before;  // untimed preparation before each run
    int64_t records = 0;           // records it reads; 0 for the plain read and copy
    int expectedExit = 0;          // the exit status of a run that did its work; -1: 0 or 1
    std::string stderrPath = {};   // where its standard error goes; empty: ours
};

// One goal's verdict, kept for the summary after all variants.
struct GoalResult {
    std::string variant;
    std::string label;
    std::string goal;
    double ratio = 0;        // on the best runs
    double medianRatio = 0;  // on the median runs
    double cpuRatio = 0;     // on the least CPU time, steadier than wall time on a busy machine
    std::string figure;      // shown in place of the ratios for a goal that is not a ratio of times
    bool measured = false;
    bool met = false;
};

const char* ShortName(MemoVariant variant) {
    switch (variant) {
        case MemoVariant::DBase3:
            return "dBASE III";
        case MemoVariant::DBase4:
            return "dBASE IV";
        case MemoVariant::VisualFoxPro:
            break;
    }
    return "Visual FoxPro";
}

// The bytes of every file in a folder: what a save wrote, whatever the
// memo file's extension.
int64_t FolderBytes(const std::string& folder) {
    int64_t total = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const auto size = entry.file_size(ec);
        if (!ec)
            total += int64_t(size);
    }
    return total;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string DefaultWorkdir() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Table and memo, the CSV the export writes, for dBASE IV memos the dBASE
// III rendition that pgdbf reads, and the saved copy (dBASE or Access, one at
// a time; the Access database holds long memos as UTF-16). The dBASE tables
// are the largest variant.
int64_t EstimatedBytes(int64_t records) {
    return records * 3800 + (64 << 20);
}

// The file of random bytes the deep scan searches in vain.
constexpr int64_t kNoiseBytes = 200000000;

void CheckFreeSpace(const std::string& folder, int64_t needed, const char* advice) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return;
    const int64_t free = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    if (free < needed)
        throw std::runtime_error(folder + ": about " + std::to_string(needed >> 20) + " MiB are needed, " +
                                 std::to_string(free >> 20) + " MiB are free; " + advice);
}

// Settling the layout through the engine itself, without process start-up or
// building the code page table.
Samples TimeEngineAnalysis(const GeneratedTable& table, int64_t records, int runs) {
    dbf::Dbf_CodePage codePage;
    dbf::ProcessRunningFlag running{1};
    Samples samples;
    for (int i = 0; i <= runs; ++i) {
        const double start = Now();
        dbf::Dbf_Recovery recovery(running, codePage);
        const dbf::RecoveryOutcome outcome = recovery.Open(table.tablePath, std::string());
        const int64_t count = recovery.RecordCount();
        recovery.Connection().CloseTable();
        const double elapsed = Now() - start;
        if (outcome != dbf::RecoveryOutcome::Ready || count != records) {
            samples.failure = "the engine settled " + std::to_string(count) + " records instead of " +
                              std::to_string(records);
            return samples;
        }
        if (i > 0)  // the first run warms the cache
            samples.seconds.push_back(elapsed);
    }
    return samples;
}

void RunRound(const std::vector<Tool>& tools, std::vector<Samples>& samples, bool timed) {
    for (size_t t = 0; t < tools.size(); ++t) {
        Samples& s = samples[t];
        if (!s.failure.empty())
            continue;
        if (tools[t].before)
            tools[t].before();
        const ChildResult r = RunChild(tools[t].argv, "/dev/null", tools[t].stderrPath);
        const bool exitAsExpected = tools[t].expectedExit < 0 ? r.exitCode == 0 || r.exitCode == 1
                                                              : r.exitCode == tools[t].expectedExit;
        if (r.signal != 0 || !exitAsExpected) {
            s.failure = r.signal ? "ended by signal " + std::to_string(r.signal)
                                 : "exit status " + std::to_string(r.exitCode);
            if (!r.signal && tools[t].expectedExit > 0)
                s.failure += " where " + std::to_string(tools[t].expectedExit) + " was expected";
            continue;
        }
        if (timed) {
            s.seconds.push_back(r.seconds);
            s.cpuSeconds.push_back(r.cpuSeconds);
            s.maxRssKiB = std::max(s.maxRssKiB, r.maxRssKiB);
        }
    }
}

std::string Mb(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

constexpr const char* kRowFormat = "  %-36s %9s %8s %9s %8s %8s %8s %10s\n";

void PrintTableHead() {
    std::printf(kRowFormat, "", "best", "MB/s", "median", "MB/s", "Mrec/s", "cpu", "max RSS");
}

void PrintRow(const Tool& tool, const Samples& s, bool showRss) {
    if (!s.Ok()) {
        std::printf("  %-36s failed: %s\n", tool.label.c_str(), s.failure.c_str());
        return;
    }
    const double mb = double(tool.bytes) / 1e6;
    char best[32], bestRate[32], median[32], medianRate[32], records[32] = "", cpu[32], rss[32] = "";
    std::snprintf(best, sizeof best, "%.3f s", s.Best());
    std::snprintf(bestRate, sizeof bestRate, "%.0f", mb / s.Best());
    std::snprintf(median, sizeof median, "%.3f s", s.Median());
    std::snprintf(medianRate, sizeof medianRate, "%.0f", mb / s.Median());
    if (tool.records > 0)
        std::snprintf(records, sizeof records, "%.2f", double(tool.records) / 1e6 / s.Median());
    std::snprintf(cpu, sizeof cpu, "%.3f s", s.BestCpu());
    if (showRss)
        std::snprintf(rss, sizeof rss, "%.1f MiB", double(s.maxRssKiB) / 1024);
    std::printf(kRowFormat, tool.label.c_str(), best, bestRate, median, medianRate, records, cpu, rss);
}

void PrintMilliseconds(const std::string& label, const Samples& s) {
    if (s.Ok())
        std::printf("  %-36s %9.3f ms (median %.3f ms)\n", label.c_str(), s.Best() * 1e3, s.Median() * 1e3);
    else
        std::printf("  %-36s failed: %s\n", label.c_str(), s.failure.c_str());
}

// Throughput of `what` over throughput of `base`, each on the bytes it reads.
GoalResult PrintRatio(const char* label, const Tool& what, const Samples& w, const Tool& base,
                      const Samples& b, const char* goal = nullptr, double goalRatio = 0) {
    GoalResult result;
    result.label = label;
    result.goal = goal ? goal : "";
    if (!w.Ok() || !b.Ok()) {
        std::printf("  %-36s n/a\n", label);
        return result;
    }
    const double scale = double(what.bytes) / double(base.bytes);
    result.measured = true;
    result.ratio = scale * b.Best() / w.Best();
    result.medianRatio = scale * b.Median() / w.Median();
    result.cpuRatio = scale * b.BestCpu() / w.BestCpu();
    result.met = result.ratio >= goalRatio;
    std::printf("  %-36s %6.2fx (median %.2fx, cpu %.2fx)", label, result.ratio, result.medianRatio,
                result.cpuRatio);
    if (goal)
        std::printf("   %s: %s", goal, result.met ? "met" : "NOT met");
    std::printf("\n");
    return result;
}

// Time `what` takes over the time `base` takes, on the same input.
GoalResult PrintTimeRatio(const char* label, const Samples& what, const Samples& base, const char* goal,
                          double goalRatio) {
    GoalResult result;
    result.label = label;
    result.goal = goal;
    if (!what.Ok() || !base.Ok()) {
        std::printf("  %-36s n/a\n", label);
        return result;
    }
    result.measured = true;
    result.ratio = what.Best() / base.Best();
    result.medianRatio = what.Median() / base.Median();
    result.cpuRatio = what.BestCpu() / base.BestCpu();
    result.met = result.ratio <= goalRatio;
    std::printf("  %-36s %6.2fx (median %.2fx, cpu %.2fx)   %s: %s\n", label, result.ratio,
                result.medianRatio, result.cpuRatio, goal, result.met ? "met" : "NOT met");
    return result;
}

// Peak resident memory of `what` over that of `base`, each the most it
// reached in any of its runs.
GoalResult PrintMemoryRatio(const char* label, const Samples& what, const Samples& base, const char* goal,
                            double goalRatio) {
    GoalResult result;
    result.label = label;
    result.goal = goal;
    if (!what.Ok() || !base.Ok() || base.maxRssKiB <= 0) {
        std::printf("  %-36s n/a\n", label);
        return result;
    }
    result.measured = true;
    result.ratio = double(what.maxRssKiB) / double(base.maxRssKiB);
    result.met = result.ratio <= goalRatio;
    char figure[96];
    std::snprintf(figure, sizeof figure, "%6.2fx (%.1f MiB / %.1f MiB)", result.ratio,
                  double(what.maxRssKiB) / 1024, double(base.maxRssKiB) / 1024);
    result.figure = figure;
    std::printf("  %-36s %s   %s: %s\n", label, figure, goal, result.met ? "met" : "NOT met");
    return result;
}

// Wall time of the best run against a fixed limit.
GoalResult PrintTimeLimit(const char* label, const Samples& s, const char* goal, double goalSeconds) {
    GoalResult result;
    result.label = label;
    result.goal = goal;
    if (!s.Ok()) {
        std::printf("  %-36s n/a\n", label);
        return result;
    }
    result.measured = true;
    result.met = s.Best() <= goalSeconds;
    char figure[96];
    std::snprintf(figure, sizeof figure, "%6.2f s (median %.2f s, cpu %.2f s)", s.Best(), s.Median(),
                  s.BestCpu());
    result.figure = figure;
    std::printf("  %-36s %s   %s: %s\n", label, figure, goal, result.met ? "met" : "NOT met");
    return result;
}

void PrintGoalSummary(const std::vector<GoalResult>& goals) {
    if (goals.empty())
        return;
    std::printf(
        "== Goals (judged on the best runs; beside it the ratio of the median runs and of CPU time)\n");
    for (const GoalResult& g : goals) {
        const std::string what = g.variant.empty() ? g.label : g.variant + ": " + g.label;
        if (!g.measured)
            std::printf("  %-52s %-20s not measured\n", what.c_str(), g.goal.c_str());
        else if (!g.figure.empty())
            std::printf("  %-52s %-20s %s  %s\n", what.c_str(), g.goal.c_str(), g.figure.c_str(),
                        g.met ? "met" : "NOT met");
        else
            std::printf("  %-52s %-20s %6.2fx (median %.2fx, cpu %.2fx)  %s\n", what.c_str(), g.goal.c_str(),
                        g.ratio, g.medianRatio, g.cpuRatio, g.met ? "met" : "NOT met");
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Returns false when a measured tool failed. Adds the variant's goals to goals.
bool RunVariant(const Options& options, MemoVariant variant, std::vector<GoalResult>& goals) {
    const std::string parent = options.workdir.empty() ? DefaultWorkdir() : options.workdir;
    CheckFreeSpace(parent, EstimatedBytes(options.records), "use --workdir or fewer --records");
    ScratchFolder scratch(parent, options.keep);

    std::printf("== %lld records, %s\n", static_cast<long long>(options.records), Describe(variant));
    std::fflush(stdout);
    GeneratorOptions generatorOptions;
    generatorOptions.records = options.records;
    generatorOptions.variant = variant;
    generatorOptions.seed = options.seed;
    double start = Now();
    const GeneratedTable table = GenerateTable(scratch.Path(), "BENCH", generatorOptions, StopFlag());
    if (StopRequested())
        throw Interrupted{};
    const double generated = Now() - start;
    const int64_t bytes = table.tableBytes + table.memoBytes;
    std::printf("  table %s + memo %s = %s, %lld memos; generated in %.1f s in %s\n",
                Mb(table.tableBytes).c_str(), Mb(table.memoBytes).c_str(), Mb(bytes).c_str(),
                static_cast<long long>(table.memoCount), generated, scratch.Path().c_str());

    const std::string csvPath = scratch.Path() + "/out.csv";
    std::vector<Tool> tools = {
        {"plain read (cat > /dev/null)", {"cat", table.tablePath, table.memoPath}, bytes, nullptr},
        {"pgdbf -m MEMO > /dev/null",
         {options.pgdbf, "-m", table.memoPath, table.tablePath},
         bytes,
         nullptr,
         options.records},
        {"dbfrepair export -o out.csv",
         {options.dbfrepair, "export", table.tablePath, "-o", csvPath},
         bytes,
         // A run starts without the last run's CSV, whose removal would be timed otherwise.
         [csvPath] { ::unlink(csvPath.c_str()); },
         options.records},
        {"dbfrepair export > /dev/null",
         {options.dbfrepair, "export", table.tablePath},
         bytes,
         nullptr,
         options.records},
        {"dbfrepair analyze (process)",
         {options.dbfrepair, "analyze", table.tablePath},
         bytes,
         nullptr,
         options.records},
    };
    enum { kCat, kPgdbf, kExportFile, kExportNull, kAnalyze, kSaveDbf, kSaveMdb, kCopy, kExportDeep };
    // Saving the recovered table, each kind into an empty folder of its own.
    // Untimed before each run: the last run's files are removed and the disk
    // brought up to date, so that no run pays for writing back an earlier
    // run's files.
    const auto emptyFolder = [](const std::string& folder) {
        return [folder] {
            std::error_code ignored;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
                fs::remove(entry.path(), ignored);
            ::sync();
        };
    };
    const std::string savedDir = scratch.Path() + "/saved";
    for (const char* format : {"dbf", "mdb"}) {
        const std::string folder = savedDir + "/" + format;
        fs::create_directories(folder);
        tools.push_back({std::string("dbfrepair recover --format ") + format,
                         {options.dbfrepair, "recover", table.tablePath, "--to", folder, "--format", format},
                         bytes,
                         emptyFolder(folder),
                         options.records});
    }

    // A plain copy of files of about the saved table's size (the source table
    // and memo file), the yardstick for the dBASE writer's throughput.
    const std::string copyDir = scratch.Path() + "/copied";
    fs::create_directories(copyDir);
    tools.push_back({"plain copy (cp TABLE MEMO DIR)",
                     {"cp", table.tablePath, table.memoPath, copyDir},
                     bytes,
                     emptyFolder(copyDir)});
    // The deep scan judges the layout against the records and follows their
    // flag column; on a sound table it must cost little more than the rules.
    const std::string deepCsvPath = scratch.Path() + "/deep.csv";
    tools.push_back({"dbfrepair export --deep -o deep.csv",
                     {options.dbfrepair, "export", "--deep", table.tablePath, "-o", deepCsvPath},
                     bytes,
                     [deepCsvPath] { ::unlink(deepCsvPath.c_str()); },
                     options.records});

    // pgdbf reads the memo file of any table whose version byte is not 0x83
    // as a FoxPro one (big-endian numbers, block size at offset 6): on a
    // dBASE IV memo file it either gives up or reads every memo as empty. It
    // is measured instead on a dBASE III rendition of the same records and
    // memo text, with the throughput taken on that rendition's bytes.
    if (variant == MemoVariant::DBase4) {
        GeneratorOptions rendition = generatorOptions;
        rendition.variant = MemoVariant::DBase3;
        const GeneratedTable other = GenerateTable(scratch.Path(), "PGDBF3", rendition, StopFlag());
        if (StopRequested())
            throw Interrupted{};
        std::printf(
            "  pgdbf cannot read dBASE IV memo files; it is measured on a dBASE III rendition of the\n"
            "  same records and memo text (%s + %s)\n",
            Mb(other.tableBytes).c_str(), Mb(other.memoBytes).c_str());
        tools[kPgdbf].label = "pgdbf, dBASE III rendition";
        tools[kPgdbf].argv = {options.pgdbf, "-m", other.memoPath, other.tablePath};
        tools[kPgdbf].bytes = other.tableBytes + other.memoBytes;
    }
    std::printf(
        "  best of %d runs after one warm-up run each, median of the same runs; MB = 10^6 bytes of\n"
        "  table + memo; cpu = least user + system time of one run; max RSS = peak resident memory\n\n",
        options.runs);
    std::fflush(stdout);

    const Samples engine = TimeEngineAnalysis(table, options.records, options.runs);
    std::vector<Samples> samples(tools.size());
    RunRound(tools, samples, false);
    // Rounds over all tools rather than one tool at a time, so that a burst of
    // load from elsewhere spreads over all of them.
    for (int i = 0; i < options.runs; ++i)
        RunRound(tools, samples, true);

    std::error_code ec;
    const auto csvBytes = fs::file_size(csvPath, ec);

    PrintMilliseconds("analysis (engine, in process)", engine);
    PrintMilliseconds(tools[kAnalyze].label, samples[kAnalyze]);
    std::printf("\n");
    PrintTableHead();
    PrintRow(tools[kCat], samples[kCat], false);
    PrintRow(tools[kPgdbf], samples[kPgdbf], true);
    PrintRow(tools[kExportFile], samples[kExportFile], true);
    PrintRow(tools[kExportNull], samples[kExportNull], true);
    PrintRow(tools[kExportDeep], samples[kExportDeep], true);
    if (!ec)
        std::printf("  CSV written: %s\n", Mb(int64_t(csvBytes)).c_str());
    // The dBASE save is measured on the bytes it writes (table and memo file,
    // whichever kind of memo file it chose).
    const int64_t savedDbfBytes = FolderBytes(savedDir + "/dbf");
    if (savedDbfBytes > 0)
        tools[kSaveDbf].bytes = savedDbfBytes;
    PrintRow(tools[kCopy], samples[kCopy], true);
    PrintRow(tools[kSaveDbf], samples[kSaveDbf], true);
    PrintRow(tools[kSaveMdb], samples[kSaveMdb], true);
    const int64_t mdbBytes = FolderBytes(savedDir + "/mdb");
    if (mdbBytes > 0)
        std::printf("  Access database written: %s\n", Mb(mdbBytes).c_str());
    std::printf("\n");
    std::vector<GoalResult> variantGoals;
    variantGoals.push_back(PrintRatio("export -o out.csv / pgdbf", tools[kExportFile], samples[kExportFile],
                                      tools[kPgdbf], samples[kPgdbf], "goal at least 2x", 2.0));
    PrintRatio("export > /dev/null / pgdbf", tools[kExportNull], samples[kExportNull], tools[kPgdbf],
               samples[kPgdbf]);
    PrintRatio("export -o out.csv / plain read", tools[kExportFile], samples[kExportFile], tools[kCat],
               samples[kCat]);
    variantGoals.push_back(PrintRatio("recover dBASE MB/s / plain copy", tools[kSaveDbf], samples[kSaveDbf],
                                      tools[kCopy], samples[kCopy], "goal at least 0.25x", 0.25));
    variantGoals.push_back(PrintTimeRatio("recover: MDB time / dBASE time", samples[kSaveMdb],
                                          samples[kSaveDbf], "goal at most 3x", 3.0));
    variantGoals.push_back(PrintTimeRatio("export --deep time / export time", samples[kExportDeep],
                                          samples[kExportFile], "goal at most 1.5x", 1.5));
    variantGoals.push_back(PrintMemoryRatio("peak memory: export --deep / export", samples[kExportDeep],
                                            samples[kExportFile], "goal at most 1.5x", 1.5));
    std::printf("\n");
    std::fflush(stdout);
    for (GoalResult& g : variantGoals) {
        g.variant = ShortName(variant);
        goals.push_back(g);
    }

    bool ok = engine.Ok();
    for (const Samples& s : samples)
        ok = ok && s.Ok();
    return ok;
}

// The deep scan on a file of random bytes, which holds no table: it must end
// in bounded time, either giving up (exit status 1) or keeping what the
// rules make of the bytes (they may take a stray 0x0D for a terminator; the
// deep scan never reads worse than they do). Returns false when it ended
// otherwise (a crash, a signal). Adds its goal to goals.
bool RunNoise(const Options& options, std::vector<GoalResult>& goals) {
    const std::string parent = options.workdir.empty() ? DefaultWorkdir() : options.workdir;
    CheckFreeSpace(parent, kNoiseBytes + (16 << 20), "use --workdir or --no-noise");
    ScratchFolder scratch(parent, options.keep);

    std::printf("== deep scan on %s of random bytes\n", Mb(kNoiseBytes).c_str());
    std::fflush(stdout);
    const std::string noisePath = scratch.Path() + "/noise.dbf";
    const double start = Now();
    WriteRandomBytes(noisePath, kNoiseBytes, options.seed, StopFlag());
    if (StopRequested())
        throw Interrupted{};
    std::printf("  noise.dbf written in %.1f s in %s\n", Now() - start, scratch.Path().c_str());

    Tool scan;
    scan.label = "dbfrepair analyze --deep noise.dbf";
    scan.argv = {options.dbfrepair, "analyze", "--deep", noisePath};
    scan.bytes = kNoiseBytes;
    scan.expectedExit = -1;  // 1: no layout found; 0: the rules' reading of the bytes kept
    scan.stderrPath = scratch.Path() + "/analyze.err";
    std::printf(
        "  best of %d runs after one warm-up run, median of the same runs; each is expected to end\n"
        "  with exit status 1 (no layout found) or 0 (the rules' reading of the bytes kept)\n\n",
        options.runs);
    std::fflush(stdout);

    const std::vector<Tool> tools = {scan};
    std::vector<Samples> samples(tools.size());
    RunRound(tools, samples, false);
    for (int i = 0; i < options.runs; ++i)
        RunRound(tools, samples, true);

    PrintTableHead();
    PrintRow(scan, samples[0], true);
    // What it said on its last run: the reason it gave up, or why it failed.
    std::error_code ec;
    const auto saidBytes = fs::file_size(scan.stderrPath, ec);
    if (!ec && saidBytes > 0) {
        if (std::FILE* err = std::fopen(scan.stderrPath.c_str(), "r")) {
            char line[512];
            for (int n = 0; n < 5 && std::fgets(line, sizeof line, err); ++n)
                std::printf("  > %s%s", line, std::strchr(line, '\n') ? "" : "\n");
            std::fclose(err);
        }
    }
    std::printf("\n");
    GoalResult goal =
        PrintTimeLimit("deep scan on 200 MB of random bytes", samples[0], "goal at most 5 s", 5.0);
    std::printf("\n");
    std::fflush(stdout);
    goals.push_back(goal);
    return samples[0].Ok();
}

// The variants --memo selects, in the order they run.
std::vector<MemoVariant> SelectedVariants(const std::string& memo) {
    if (memo == "dbase3")
        return {MemoVariant::DBase3};
    if (memo == "dbase4")
        return {MemoVariant::DBase4};
    if (memo == "vfp")
        return {MemoVariant::VisualFoxPro};
    if (memo == "both")
        return {MemoVariant::DBase3, MemoVariant::DBase4};
    return {MemoVariant::DBase3, MemoVariant::DBase4, MemoVariant::VisualFoxPro};
}

const char* GeneratedStem(MemoVariant variant) {
    switch (variant) {
        case MemoVariant::DBase3:
            return "BENCH3";
        case MemoVariant::DBase4:
            return "BENCH4";
        case MemoVariant::VisualFoxPro:
            break;
    }
    return "BENCHVFP";
}

int Generate(const Options& options) {
    fs::create_directories(options.generateInto);
    for (MemoVariant variant : SelectedVariants(options.memo)) {
        GeneratorOptions g;
        g.records = options.records;
        g.variant = variant;
        g.seed = options.seed;
        const GeneratedTable t = GenerateTable(options.generateInto, GeneratedStem(variant), g, StopFlag());
        if (StopRequested())
            throw Interrupted{};
        std::printf("%s (%s) and %s (%s)\n", t.tablePath.c_str(), Mb(t.tableBytes).c_str(),
                    t.memoPath.c_str(), Mb(t.memoBytes).c_str());
    }
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    Options options;
    CLI::App app(
        "Generates a large table with memos and compares dbfrepair export with a plain read and pgdbf.",
        "dbfbench");
    app.add_option("-n,--records", options.records, "Records in the generated table")
        ->capture_default_str()
        ->check(CLI::Range(int64_t(1), int64_t(INT32_MAX)));
    app.add_option("--memo", options.memo,
                   "Table and memo file variant: dbase3, dbase4, vfp (Visual FoxPro with .fpt), both "
                   "(the two dBASE ones) or all")
        ->capture_default_str()
        ->check(CLI::IsMember({"dbase3", "dbase4", "vfp", "both", "all"}));
    app.add_option("--runs", options.runs, "Timed runs of each tool, after one warm-up run")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    app.add_option("--dbfrepair", options.dbfrepair, "The dbfrepair program to measure")
        ->capture_default_str();
    app.add_option("--pgdbf", options.pgdbf, "The pgdbf program to compare with")->capture_default_str();
    app.add_option("--workdir", options.workdir,
                   "Folder for the temporary folder (default: $TMPDIR or /tmp)");
    app.add_option("--seed", options.seed, "Seed of the generated data")->capture_default_str();
    app.add_flag("--keep", options.keep, "Keep the generated files and the CSV");
    app.add_flag("--no-noise", options.skipNoise,
                 "Leave out the deep scan on 200 MB of random bytes (run once, before the tables)");
    app.add_option(
        "--generate", options.generateInto,
        "Only write the table(s) into this folder (BENCH3.dbf, BENCH4.dbf, BENCHVFP.dbf) and exit");
    CLI11_PARSE(app, argc, argv);

    InstallStopHandlers();
    try {
        if (!options.generateInto.empty())
            return Generate(options);
        bool ok = true;
        std::vector<GoalResult> goals;
        if (!options.skipNoise)
            ok = RunNoise(options, goals);
        for (MemoVariant variant : SelectedVariants(options.memo)) {
            if (StopRequested())
                break;
            ok = RunVariant(options, variant, goals) && ok;
        }
        PrintGoalSummary(goals);
        return ok ? 0 : 1;
    } catch (const Interrupted&) {
        std::fprintf(stderr, "dbfbench: interrupted; temporary files removed\n");
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dbfbench: %s\n", e.what());
        return 1;
    }
}

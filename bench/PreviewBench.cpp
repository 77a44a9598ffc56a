// previewbench: the preview page (offscreen) recovering a large generated
// table, against `dbfrepair export` of the same table in the same run.
// Reports the time from the page's creation to its completed status, the
// page's peak memory and the longest stall of its UI thread, with the goals:
//   time    <= 1.5 x the export's time
//   memory  <= 2 x the exported CSV's size + 100 MB
//   stall   <= 100 ms
// The page runs in a child process of its own (this program, --measure), so
// that its peak memory is the page's alone.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BlackScheme.h"
#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "ChildProcess.h"
#include "TableGenerator.h"

#ifndef PREVIEWBENCH_DBFREPAIR
// Default program for the export comparison, looked up on PATH by execvp unless the build defines
// it.
#define PREVIEWBENCH_DBFREPAIR "dbfrepair"
#endif

namespace fs = std::filesystem;

namespace {

// One run's figures, as the measuring child prints them and the parent reads them back.
struct PageFigures {
    double seconds = 0;
    double longestStallMs = 0;
    long long rows = 0;
    bool completed = false;
};

// In the child: the preview page recovers the table; prints its figures.
int MeasurePreview(int argc, char** argv, const std::string& table) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tarven::CTarvenDBFRecoveryDlgProjApp app(argc, argv);
    tarven::ApplyBlackScheme(app);
    // Keeps a closed window from ending the application, so only the runEnded handler ends the
    // measurement.
    app.setQuitOnLastWindowClosed(false);

    // The UI thread's stalls: gaps between the ticks of a 1 ms timer.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // Each tick records the gap since the previous one. A free UI thread ticks about every
    // millisecond, so a long gap is time the thread was busy.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    // The table is set on the application before the page is built.
    app.m_strSourcePath = QString::fromStdString(table);
    app.m_strSchemaPath.clear();
    PageFigures figures;
    QEventLoop loop;
    // The clock starts before the page is constructed, so the reported seconds include its
    // creation.
    clock.start();
    probe.start(1);
    tarven::CTarvenDBFFilePreviewDlg page(nullptr);
    // Time is taken when the run ends, whether or not it completed; completion is kept separately.
    QObject::connect(&page, &tarven::CTarvenDBFFilePreviewDlg::runEnded, [&](bool completed) {
        figures.seconds = double(clock.nsecsElapsed()) / 1e9;
        figures.completed = completed;
        loop.quit();
    });
    page.Create();
    page.show();
    lastTick = clock.nsecsElapsed();  // creation itself is not a stall of the running page
    loop.exec();
    probe.stop();
    figures.longestStallMs = double(longestGap) / 1e6;
    figures.rows = page.Records().rowCount();
    // Prints one line of four numbers, which RunBenchmark reads back with >> in this order, so the
    // format and the order must stay in step.
    std::printf("%.6f %.3f %lld %d\n", figures.seconds, figures.longestStallMs, figures.rows,
                figures.completed ? 1 : 0);
    // A non-zero exit makes the parent treat the page as failed.
    return figures.completed ? 0 : 1;
}

std::string SelfPath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminator, so the returned length bounds the string. On failure the bare
    // name is left for execvp to find on PATH.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string("previewbench");
}

struct Options {
    // The command line limits this to 1 .. INT32_MAX, which fits the 32-bit record count of the
    // table header.
    int64_t records = 1000000;
    std::string memo = "dbase3";
    int runs = 3;
    std::string dbfrepair = PREVIEWBENCH_DBFREPAIR;
    std::string workdir;
    std::string measure;  // internal: the child's table
};

class ScratchFolder {
public:
    // mkdtemp replaces the six X in place and creates a folder with a unique name.
    explicit ScratchFolder(const std::string& parent) {
        std::string pattern = parent + "/previewbench.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error(parent + ": cannot create a temporary folder: " + std::strerror(errno));
        m_path = pattern;
    }
    // Removes the folder and everything in it, ignoring errors. It also runs during unwinding, so
    // an Interrupted or a failure still clears the generated table and the outputs.
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const char* Verdict(bool met) {
    return met ? "met" : "NOT met";
}

int RunBenchmark(const Options& options) {
    const char* tmp = std::getenv("TMPDIR");
    // The folder is --workdir if given, else a non-empty TMPDIR, else /tmp.
    const std::string parent = !options.workdir.empty() ? options.workdir : (tmp && *tmp ? tmp : "/tmp");
    ScratchFolder scratch(parent);

    bench::GeneratorOptions generator;
    generator.records = options.records;
    generator.variant = options.memo == "dbase4" ? bench::MemoVariant::DBase4 : bench::MemoVariant::DBase3;
    // Generation polls the stop flag and returns early when it is set; the check after it turns
    // that into Interrupted before a partial table is measured.
    const bench::GeneratedTable table =
        bench::GenerateTable(scratch.Path(), "BENCH", generator, bench::StopFlag());
    if (bench::StopRequested())
        throw bench::Interrupted{};
    std::printf("== %lld records, %s: table %.1f MB + memo %.1f MB\n",
                static_cast<long long>(options.records), bench::Describe(generator.variant),
                double(table.tableBytes) / 1e6, double(table.memoBytes) / 1e6);
    std::printf("  best of %d runs after one warm-up run each, alternating the two\n\n", options.runs);
    std::fflush(stdout);

    const std::string csv = scratch.Path() + "/out.csv";
    const std::string figuresPath = scratch.Path() + "/figures.txt";
    double bestExport = 1e30, bestPage = 1e30, worstStall = 0;
    long pagePeakKiB = 0, exportPeakKiB = 0;
    long long rows = 0;
    // Takes runs + 1 turns, with turn 0 as the warm-up: --runs 3 gives four exports and four
    // pages, three of each timed. Export and page alternate within each turn.
    for (int run = 0; run <= options.runs; ++run) {
        ::unlink(csv.c_str());
        // The CSV was just removed, so the size read after the loop is the last export's alone.
        const bench::ChildResult exported =
            bench::RunChild({options.dbfrepair, "export", table.tablePath, "-o", csv}, "/dev/null");
        if (!exported.Succeeded())
            throw std::runtime_error("dbfrepair export failed");
        // The page runs as this same program with --measure. Its standard output, the figures
        // line, goes to figuresPath, and its errors stay on ours.
        const bench::ChildResult page =
            bench::RunChild({SelfPath(), "--measure", table.tablePath}, figuresPath);
        if (!page.Succeeded())
            throw std::runtime_error("the preview page did not complete its run");
        PageFigures figures;
        std::ifstream in(figuresPath);
        int completed = 0;
        in >> figures.seconds >> figures.longestStallMs >> figures.rows >> completed;
        // A failed read or a row count other than the generated records ends the whole benchmark,
        // the warm-up included.
        if (!in || figures.rows != options.records)
            throw std::runtime_error("the preview page showed " + std::to_string(figures.rows) + " rows");
        if (run == 0)
            continue;  // warm-up
        // Times keep the best run, while stall and memory keep the worst, so the goals set the
        // fastest time against the heaviest footprint.
        bestExport = std::min(bestExport, exported.seconds);
        bestPage = std::min(bestPage, figures.seconds);
        worstStall = std::max(worstStall, figures.longestStallMs);
        pagePeakKiB = std::max(pagePeakKiB, page.maxRssKiB);
        exportPeakKiB = std::max(exportPeakKiB, exported.maxRssKiB);
        rows = figures.rows;
    }

    std::error_code ec;
    const double csvMb = double(fs::file_size(csv, ec)) / 1e6;
    // Converts KiB to decimal megabytes: 300000 KiB gives 307.2 MB, and with a 150 MB CSV the
    // limit is 400 MB.
    const double pageMb = double(pagePeakKiB) * 1024 / 1e6;
    const double memoryLimitMb = 2 * csvMb + 100;
    // A 3.0 s page against a 2.4 s export gives 1.25, which meets the 1.5 goal.
    const double ratio = bestPage / bestExport;
    std::printf("  %-40s %8.3f s   peak %7.1f MB   CSV %.1f MB\n", "dbfrepair export -o out.csv", bestExport,
                double(exportPeakKiB) * 1024 / 1e6, csvMb);
    std::printf("  %-40s %8.3f s   %lld rows\n\n", "preview page to completed status", bestPage, rows);
    std::printf("  %-40s %6.2fx   goal <= 1.5x: %s\n", "time, preview / export", ratio,
                Verdict(ratio <= 1.5));
    std::printf("  %-40s %6.1f MB   goal <= 2 x CSV + 100 MB = %.1f MB: %s\n", "peak memory of the preview",
                pageMb, memoryLimitMb, Verdict(pageMb <= memoryLimitMb));
    std::printf("  %-40s %6.1f ms   goal <= 100 ms: %s\n", "longest UI stall (worst run)", worstStall,
                Verdict(worstStall <= 100));
    std::fflush(stdout);
    // Exit status is 0 only when all three goals are met.
    return ratio <= 1.5 && pageMb <= memoryLimitMb && worstStall <= 100 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App cli("The preview page recovering a large generated table, against dbfrepair export.",
                 "previewbench");
    cli.add_option("-n,--records", options.records, "Records in the generated table")
        ->capture_default_str()
        ->check(CLI::Range(int64_t(1), int64_t(INT32_MAX)));
    cli.add_option("--memo", options.memo, "Memo file variant")
        ->capture_default_str()
        ->check(CLI::IsMember({"dbase3", "dbase4"}));
    cli.add_option("--runs", options.runs, "Timed runs, after one warm-up run")
        ->capture_default_str()
        ->check(CLI::Range(1, 100));
    cli.add_option("--dbfrepair", options.dbfrepair, "The dbfrepair program to compare with")
        ->capture_default_str();
    cli.add_option("--workdir", options.workdir,
                   "Folder for the temporary folder (default: $TMPDIR or /tmp)");
    // An empty group hides the option from the help text.
    cli.add_option("--measure", options.measure, "Internal: run the preview page on this table")->group("");
    CLI11_PARSE(cli, argc, argv);

    if (!options.measure.empty()) {
        // Qt sees only the program name, so it does not parse the benchmark's own options.
        int qtArgc = 1;
        return MeasurePreview(qtArgc, argv, options.measure);
    }
    // Handlers are installed only in the parent, after the measuring child has branched off above.
    bench::InstallStopHandlers();
    try {
        return RunBenchmark(options);
    } catch (const bench::Interrupted&) {
        std::fprintf(stderr, "previewbench: interrupted; temporary files removed\n");
        // 130 is the shell's status for a program ended by SIGINT (128 + 2).
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "previewbench: %s\n", e.what());
        return 1;
    }
}

#include "TableBatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "AnalysisPrinter.h"
#include "Dbf_ListingCache.h"
#include "NameText.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "SaveRequest.h"

namespace cli {
namespace fs = std::filesystem;
namespace {

bool IsTableName(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".dbf";
}

// The key two spellings of one table share.
std::string Identity(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path : canonical.string();
}

// A file as the system knows it, whatever its name; none when it does not exist.
using FileId = std::pair<dev_t, ino_t>;
std::optional<FileId> FileIdentity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

// A name this program gives files of its own: a repaired copy, a save's
// partial file or the file it set aside. Found in a folder, such a file is
// left out (the folder was saved into before); named, it is read.
bool IsProgramsOwnName(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string stem = output::SourceStem(name);
    const std::string copySuffix = "_recovered";
    return (stem.size() >= copySuffix.size() &&
            stem.compare(stem.size() - copySuffix.size(), copySuffix.size(), copySuffix) == 0) ||
           name.find(".dbfrepair-partial-") != std::string::npos ||
           name.find(".dbfrepair-replaced-") != std::string::npos;
}

// What a search of a named folder found.
struct FolderSearch {
    std::vector<fs::path> tables;     // sorted by path
    size_t ownFiles = 0;              // files of this program's names, left out
    std::vector<std::string> unread;  // "folder: why" for each folder that could not be read
};

// The tables in root and, when recursive, in the folders below it. The
// destination folder, wherever it lies below root and however it is named,
// is not searched: it holds the copies this run and earlier ones wrote.
// Links to folders are not followed, as a folder may lead back to itself.
FolderSearch SearchFolder(const fs::path& root, bool recursive, const std::optional<FileId>& destination) {
    FolderSearch search;
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::error_code typeError;
            const fs::directory_entry& entry = *it;
            if (recursive && entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
                if (!destination || FileIdentity(entry.path()) != destination)
                    folders.push_back(entry.path());
            } else if (entry.is_regular_file(typeError) && IsTableName(entry.path())) {
                if (IsProgramsOwnName(entry.path()))
                    ++search.ownFiles;
                else
                    search.tables.push_back(entry.path());
            }
        }
        if (error)
            search.unread.push_back(folder.string() + ": cannot be read: " + error.message());
    }
    std::sort(search.tables.begin(), search.tables.end());
    return search;
}

// One bar for the whole batch: each table weighs its file's size, and a
// running table counts with the share of its records done.
class BatchProgress {
public:
    BatchProgress(std::FILE* terminal, const char* label, const std::vector<BatchTable>& tables)
        : m_bar(terminal, label, 0), m_share(tables.size(), 0.0) {
        for (const BatchTable& table : tables) {
            std::error_code error;
            const uintmax_t size = fs::file_size(table.path, error);
            m_weight.push_back(double(error ? 1 : std::max<uintmax_t>(size, 1)));
            m_total += m_weight.back();
        }
    }

    void Update(size_t table, double share) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetShare(table, share);
        Draw();
    }
    void Done(size_t table) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetShare(table, 1.0);
        ++m_done;
        Draw();
    }
    // Runs write with the bar out of the way, so that their lines stay whole.
    template <typename Write>
    void Print(Write write) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bar.Finish();
        write();
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bar.Finish();
    }

private:
    // The weight done is kept as a running sum: summing every table's share
    // at each update would cost a batch of many tables the square of their number.
    void SetShare(size_t table, double share) {
        m_doneWeight += m_weight[table] * (share - m_share[table]);
        m_share[table] = share;
    }
    void Draw() {
        if (!m_bar.Enabled())
            return;
        constexpr int64_t kSteps = 1000;
        m_bar.SetDetail(std::to_string(m_done) + " of " + std::to_string(m_share.size()) + " tables");
        m_bar.Update(std::clamp(int64_t(m_doneWeight / m_total * kSteps), int64_t(0), kSteps), kSteps);
    }

    std::mutex m_mutex;
    ProgressBar m_bar;
    std::vector<double> m_weight;
    std::vector<double> m_share;
    double m_total = 0;
    double m_doneWeight = 0;
    size_t m_done = 0;
};

// A table's progress, handed on to the batch's bar only when its share
// moves by a thousandth: the bar's lock is not taken once per record.
class JobProgress : public ProgressListener {
public:
    JobProgress(BatchProgress& batch, size_t table) : m_batch(batch), m_table(table) {}
    void Update(int64_t done, int64_t total) override {
        const int64_t thousandths = total > 0 ? std::min<int64_t>(1000, done * 1000 / total) : 0;
        if (thousandths == m_shown)
            return;
        m_shown = thousandths;
        m_batch.Update(m_table, double(thousandths) / 1000.0);
    }

private:
    BatchProgress& m_batch;
    size_t m_table;
    int64_t m_shown = -1;
};

// Streams that gather a job's text in memory, to be shown as one block.
class CapturedText {
public:
    CapturedText() : m_stream(::open_memstream(&m_text, &m_size)) {
        if (!m_stream)
            throw std::runtime_error("cannot capture a table's messages: out of memory");
    }
    ~CapturedText() {
        if (m_stream)
            std::fclose(m_stream);
        std::free(m_text);
    }
    CapturedText(const CapturedText&) = delete;
    CapturedText& operator=(const CapturedText&) = delete;

    std::FILE* Stream() { return m_stream; }
    std::string Take() {
        std::fclose(m_stream);
        m_stream = nullptr;
        return std::string(m_text ? m_text : "", m_size);
    }

private:
    char* m_text = nullptr;
    size_t m_size = 0;
    std::FILE* m_stream;
};

// "orders.dbf: the reason" said of the table shows as "the reason" beside its name.
std::string WithoutTable(const std::string& message, const std::string& table) {
    const std::string prefix = table + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

// The files a table's save or export writes in folder.
std::vector<fs::path> OutputNames(const BatchRun& run, const BatchTable& table, const fs::path& folder) {
    if (run.command == BatchCommand::Export)
        return {folder / (output::SourceStem(table.path) + ".csv")};
    const std::vector<std::string> names = CopyNames(table.path, folder.string());
    return std::vector<fs::path>(names.begin(), names.end());
}

// The file that stands for a table's output when two tables would write the same.
std::string OutputKey(const BatchRun& run, const BatchTable& table, const std::string& folder) {
    if (run.command == BatchCommand::Export)
        return Identity((fs::path(folder) / (output::SourceStem(table.path) + ".csv")).string());
    return Identity((fs::path(folder) / output::OutputStem(table.path)).string());
}

}  // namespace

BatchEntry EntryOf(const std::string& table, const TableOutcome& outcome) {
    BatchEntry entry{table, "failed", outcome};
    if (outcome.exitCode == kExitOk)
        entry.status = "recovered";
    else if (outcome.exitCode == kExitInterrupted)
        entry.status = "interrupted";
    entry.outcome.error = WithoutTable(outcome.error, table);
    return entry;
}

BatchPlan PlanBatch(const std::vector<std::string>& inputs, bool recursive, const std::string& destination) {
    BatchPlan plan;
    plan.several = inputs.size() > 1;
    std::set<std::string> spellings;        // a table named twice is taken once
    std::map<FileId, std::string> namesOf;  // and so is a file of two names (hard links)
    auto take = [&](const std::string& path, const std::string& subfolder) {
        if (!spellings.insert(Identity(path)).second)
            return;
        if (const auto identity = FileIdentity(path)) {
            const auto [first, isNew] = namesOf.emplace(*identity, path);
            if (!isNew) {
                plan.notes.push_back(path + ": is another name of " + first->second +
                                     ", which is repaired once");
                return;
            }
        }
        plan.tables.push_back({path, subfolder});
    };
    const std::optional<FileId> destinationId =
        destination.empty() ? std::nullopt : FileIdentity(destination);
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            take(input, std::string());
            continue;
        }
        plan.several = true;
        const FolderSearch search = SearchFolder(input, recursive, destinationId);
        plan.foldersNotRead.insert(plan.foldersNotRead.end(), search.unread.begin(), search.unread.end());
        if (search.tables.empty() && search.unread.empty()) {
            std::string note = input + ": holds no .dbf table";
            if (search.ownFiles > 0)
                note += " but copies this program wrote (_recovered); name one to repair it";
            else if (!recursive)
                note += " (--recursive looks in its subfolders too)";
            plan.notes.push_back(note);
        }
        for (const fs::path& table : search.tables) {
            const fs::path subfolder = table.parent_path().lexically_relative(input);
            take(table.string(), subfolder == "." ? std::string() : subfolder.string());
        }
    }
    return plan;
}

int RunBatch(const BatchRun& run, const BatchPlan& plan, std::vector<BatchEntry>& entries, Streams streams,
             dbf::ProcessRunningFlag& processRunning) {
    const std::vector<BatchTable>& tables = plan.tables;
    entries.assign(tables.size(), BatchEntry{});
    const std::string& root = run.command == BatchCommand::Export ? run.outputRoot : run.recover.destination;

    // Every folder is listed once for the whole batch: each table's memo and
    // code page files are looked up in that listing.
    const std::shared_ptr<const dbf::Dbf_FileSystem> files =
        run.files ? run.files : std::make_shared<dbf::Dbf_ListingCache>(dbf::DiskFileSystem());

    // Two tables of one name in different places would write the same
    // files: the first named keeps them, the later ones fail before anything is written.
    std::map<std::string, std::string> writer;
    std::vector<std::string> clash(tables.size());
    // No save writes over a file the same run reads: a user's own
    // "_recovered" table named as an input, a table's memo file.
    std::set<FileId> inputs;
    const auto addInputs = [&](const std::string& table, const std::string& donor) {
        for (const std::string& name : FilesRead(table, donor, *files))
            if (const auto identity = name.empty() ? std::nullopt : FileIdentity(name))
                inputs.insert(*identity);
    };
    addInputs(std::string(), run.source.donor);
    for (const BatchTable& table : tables)
        addInputs(table.path, std::string());
    for (size_t i = 0; i < tables.size(); ++i) {
        entries[i].table = tables[i].path;
        entries[i].status = "not started";
        const std::string folder = (fs::path(root) / tables[i].subfolder).string();
        const auto [it, first] = writer.emplace(OutputKey(run, tables[i], folder), tables[i].path);
        if (!first)
            clash[i] = "its output files would be those of " + it->second +
                       "; repair it in a run of its own or into another folder";
        for (const fs::path& output : OutputNames(run, tables[i], folder))
            if (const auto identity = FileIdentity(output);
                identity && inputs.count(*identity) && clash[i].empty())
                clash[i] =
                    output.string() +
                    " is one of this run's source files, which are never written; save into another folder";
    }

    BatchProgress progress(streams.err, run.command == BatchCommand::Export ? "Exporting" : "Saving", tables);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < tables.size() && processRunning.load() != 0; i = next++) {
            BatchEntry& entry = entries[i];
            if (!clash[i].empty()) {
                entry = EntryOf(entry.table, TableOutcome{kExitNothingRecovered, 0, {}, {}, clash[i]});
                progress.Print([&] {
                    std::fprintf(streams.err, "dbfrepair: %s\n",
                                 TerminalText(entry.table + ": " + clash[i]).c_str());
                });
                progress.Done(i);
                continue;
            }
            CapturedText out, err;
            JobProgress jobProgress(progress, i);
            TableCommands commands(Streams{out.Stream(), err.Stream()}, processRunning, &jobProgress, files);
            SourceOptions source = run.source;
            source.table = tables[i].path;
            const fs::path folder = fs::path(root) / tables[i].subfolder;
            std::error_code error;
            if (!tables[i].subfolder.empty())
                fs::create_directories(folder, error);
            try {
                if (error) {
                    entry.outcome.exitCode = kExitNothingRecovered;
                    entry.outcome.error = folder.string() + ": cannot be created: " + error.message();
                    std::fprintf(err.Stream(), "dbfrepair: %s\n", TerminalText(entry.outcome.error).c_str());
                } else if (run.command == BatchCommand::Export) {
                    commands.Export(source, (folder / (output::SourceStem(source.table) + ".csv")).string());
                    entry.outcome = commands.Outcome();
                } else {
                    RecoverOptions recover = run.recover;
                    recover.destination = folder.string();
                    commands.Recover(source, recover);
                    entry.outcome = commands.Outcome();
                }
            } catch (const std::exception& e) {
                entry.outcome.exitCode =
                    processRunning.load() == 0 ? int(kExitInterrupted) : int(kExitNothingRecovered);
                entry.outcome.error = e.what();
                std::fprintf(err.Stream(), "dbfrepair: %s%s\n",
                             entry.outcome.exitCode == kExitInterrupted ? "interrupted: " : "",
                             TerminalText(e.what()).c_str());
            }
            entry = EntryOf(entry.table, entry.outcome);
            const std::string outText = out.Take(), errText = err.Take();
            // The table's own messages make the batch's log on stderr; stdout
            // is left to the summary.
            progress.Print([&] {
                std::fputs(outText.c_str(), streams.err);
                std::fputs(errText.c_str(), streams.err);
            });
            progress.Done(i);
        }
    };
    const unsigned workers = std::max(1u, std::min<unsigned>(run.jobs, unsigned(tables.size())));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: fewer tables at once
        }
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    progress.Finish();

    bool interrupted = processRunning.load() == 0;
    bool failed = !plan.foldersNotRead.empty();
    for (const BatchEntry& entry : entries) {
        interrupted = interrupted || entry.status == "interrupted";
        failed = failed || entry.status == "failed";
    }
    if (interrupted)
        return kExitInterrupted;
    return failed ? kExitNothingRecovered : kExitOk;
}

void PrintSummary(std::FILE* out, const std::vector<BatchEntry>& entries, size_t foldersNotRead) {
    std::map<std::string, size_t> counts;
    for (const BatchEntry& entry : entries) {
        ++counts[entry.status];
        std::string line = entry.status;
        line.resize(std::max<size_t>(line.size(), 11), ' ');
        line += " " + entry.table + ": ";
        if (entry.status == "recovered") {
            const size_t warnings = entry.outcome.warnings.size();
            line += output::GroupedCount(uint64_t(entry.outcome.records)) +
                    (entry.outcome.records == 1 ? " record, " : " records, ") + std::to_string(warnings) +
                    (warnings == 1 ? " warning" : " warnings");
            if (!entry.outcome.outputs.empty())
                line += " -> " + entry.outcome.outputs.front();
        } else if (entry.status == "not started") {
            line += "not started; the batch was interrupted";
        } else {
            line += entry.outcome.error;
        }
        std::fprintf(out, "%s\n", TerminalText(line).c_str());
    }
    std::string total = std::to_string(entries.size()) + (entries.size() == 1 ? " table: " : " tables: ");
    bool firstCount = true;
    for (const char* status : {"recovered", "failed", "interrupted", "not started"}) {
        if (counts[status] == 0 && std::string(status) != "recovered")
            continue;
        total += (firstCount ? "" : ", ") + std::to_string(counts[status]) + " " + status;
        firstCount = false;
    }
    if (foldersNotRead > 0)
        total += "; " + std::to_string(foldersNotRead) + (foldersNotRead == 1 ? " folder" : " folders") +
                 " could not be read";
    std::fprintf(out, "%s.\n", total.c_str());
}

bool WriteSummary(const std::string& path, BatchCommand command, const std::vector<BatchEntry>& entries,
                  size_t foldersNotRead, std::FILE* err) {
    nlohmann::ordered_json json;
    json["command"] = command == BatchCommand::Export ? "export" : "recover";
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::map<std::string, size_t> counts;
    for (const BatchEntry& entry : entries) {
        ++counts[entry.status];
        nlohmann::ordered_json item;
        PutPath(item, "table", entry.table);
        item["status"] = entry.status;
        item["records"] = entry.outcome.records;
        item["warnings"] = entry.outcome.warnings;
        PutPaths(item, "outputs", entry.outcome.outputs);
        item["error"] = entry.outcome.error;
        list.push_back(item);
    }
    json["tables"] = list;
    json["recovered"] = counts["recovered"];
    json["failed"] = counts["failed"];
    json["interrupted"] = counts["interrupted"];
    json["notStarted"] = counts["not started"];
    json["foldersNotRead"] = foldersNotRead;
    try {
        output::OutputFile file(path);
        const std::string text = JsonText(json) + "\n";
        if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size())
            throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
        file.Finish();
        file.Commit();
    } catch (const std::runtime_error& e) {
        std::fprintf(err, "dbfrepair: --summary: %s; the summary was not written\n", e.what());
        return false;
    }
    return true;
}

}  // namespace cli

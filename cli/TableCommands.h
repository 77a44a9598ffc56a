// One table's run of a dbfrepair command: analyze, export or recover. A batch
// runs one of these per table, each on streams of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DbfRepairCli.h"
#include "Dbf_ByteSource.h"
#include "Dbf_Connection.h"

namespace dbf {
class Dbf_ReadAudit;
}
namespace output {
class OutputFile;
struct SaveResult;
}  // namespace output

namespace cli {

class ProgressBar;

struct SourceOptions {
    std::string table;
    std::string donor;
    std::string codePage;  // empty: the one the table declares
    bool deep = false;     // the deep scan judges and may rebuild the layout
};

struct RecoverOptions {
    std::string destination;  // the folder the copy goes into
    std::string format = "dbf";
    bool force = false;
    bool leaveDeletedOut = false;
    std::string reportPath;  // empty: no report file
};

// What one table's run came to, as a batch's summary shows it.
struct TableOutcome {
    int exitCode = kExitOk;
    int64_t records = 0;                // records written
    std::vector<std::string> warnings;  // the report's warnings, without the table's name
    std::vector<std::string> outputs;   // the files written
    std::string error;                  // the first error said, without "dbfrepair: "
};

// The files a run reads for a table and its donor (empty for none): each
// table, its memo file of either kind and its code page file, found as the
// engine finds them (beside a link, or beside the file it leads to). No
// output may be written over one of them.
std::vector<std::string> FilesRead(const std::string& table, const std::string& donor,
                                   const dbf::Dbf_FileSystem& files = *dbf::DiskFileSystem());
// The names the repaired copy of table may take in folder: the table, its
// memo file of either kind and the Access database, in either case.
std::vector<std::string> CopyNames(const std::string& table, const std::string& folder);
// Whether path names one of files (compared by device and inode).
bool NamesAnyOf(const std::string& path, const std::vector<std::string>& files);

// Takes a table's progress where a batch shows one bar for every table.
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void Update(int64_t done, int64_t total) = 0;
};

class TableCommands {
public:
    // progress: null for a bar of the table's own on streams.err. files: the
    // file system the tables are read through (null: the disk).
    TableCommands(Streams streams, dbf::ProcessRunningFlag& processRunning,
                  ProgressListener* progress = nullptr,
                  std::shared_ptr<const dbf::Dbf_FileSystem> files = nullptr);

    int Analyze(const SourceOptions& options, bool asJson);
    // outputPath: the CSV file; empty for streams.out.
    int Export(const SourceOptions& options, const std::string& outputPath);
    int Recover(const SourceOptions& options, const RecoverOptions& recover);

    // What the last command came to.
    const TableOutcome& Outcome() const { return m_outcome; }

private:
    int RunAnalyze(const SourceOptions& options, bool asJson);
    int RunExport(const SourceOptions& options, const std::string& outputPath);
    int RunRecover(const SourceOptions& options, const RecoverOptions& recover);
    int64_t ReadEveryRecord(int64_t records, dbf::Dbf_ReadAudit& audit);
    int CheckReportPath(const SourceOptions& options, const std::string& destination,
                        const std::string& path);
    bool WriteReport(output::OutputFile& file, const std::string& table, const output::SaveResult& result);
    std::unique_ptr<dbf::Dbf_Connection> MakeEngine(const std::string& codePage);
    void ShowProgress(ProgressBar& bar, int64_t done, int64_t total);
    // The file system the tables are read through.
    const dbf::Dbf_FileSystem& Files() const { return m_files ? *m_files : *dbf::DiskFileSystem(); }
    void Error(const std::string& message);
    void Warning(const std::string& message);
    // Something the user should know that is neither a loss nor a doubt.
    void Note(const std::string& message);

    Streams m_streams;
    dbf::ProcessRunningFlag& m_processRunning;
    ProgressListener* m_progress;
    std::shared_ptr<const dbf::Dbf_FileSystem> m_files;
    TableOutcome m_outcome;
};

}  // namespace cli

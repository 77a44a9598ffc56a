// A file written under a temporary name in its destination folder and moved
// into place only when complete, so an existing file is never half-replaced.
// The temporary file is "<name>.dbfrepair-partial-<pid>-XXXXXX" (the name cut
// to fit); a later save to the same name removes those a killed save left.
// While files are committed, an existing file is set aside as
// "<name>.dbfrepair-replaced-<pid>-XXXXXX" until the new one is in place.
// A path that names a device, pipe or socket is written as it stands and never
// renamed over: /dev/null stays /dev/null.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace output {

// True when both paths name one existing file, by file identity (links and
// other spellings of a path included), not by name.
bool IsSameFile(const std::string& a, const std::string& b);

// The start of the temporary files' names for path, folder included.
std::string PartialFilePrefix(const std::string& path);

// The files that saves to paths set aside ("<name>.dbfrepair-replaced-...")
// and never took back nor removed because they were stopped, their process
// gone: the user's earlier copies. They are kept (the caller names them to
// the user), never removed here; only the empty names such a save reserved
// before it moved anything there are. In the order of paths.
std::vector<std::string> EarlierCopiesLeftBeside(const std::vector<std::string>& paths);

class OutputFile;

// Moves every finished file into place, or none of them: when one cannot be
// moved, the files moved before it are taken back and the files they replaced
// are restored. Every file to be replaced is set aside before the first one
// moves, and the files move in the order given: a save stopped at any instant
// leaves the old files, the new ones, or (with the last file of the list, the
// table, not yet in place) no table under its name, never a new memo file
// beside an old table. A file is replaced only under its own name: one that
// a folder blind to letter case finds under another spelling ("T.dbf" for
// "t.dbf") is another save's, and is kept. Raises std::runtime_error for the
// file that failed.
void CommitTogether(const std::vector<OutputFile*>& files);

class OutputFile {
public:
    // Raises std::runtime_error naming the path when the file cannot be created.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Path() const { return m_path; }
    std::FILE* Stream() { return m_stream; }
    // Flushes and closes; raises std::runtime_error on failure. The file stays
    // under its temporary name until Commit.
    void Finish();
    // Moves the finished file into place (a device or pipe has it already);
    // raises std::runtime_error on failure, and for a file there that only a
    // folder blind to letter case takes for this one ("T.mdb" for "t.mdb"),
    // which is kept.
    void Commit();
    // True when the path is written as it stands, without a temporary file.
    bool WritesInPlace() const { return m_tempPath.empty(); }
    // The save was not told to replace anything: a file that appears under the
    // name meanwhile (another save's) is kept, and Commit raises instead. On
    // file systems that cannot rename without replacing, the name is taken
    // by creating it exclusively first.
    void KeepExisting() { m_keepExisting = true; }

private:
    friend void CommitTogether(const std::vector<OutputFile*>& files);
    // Moves an existing file at the path to a name beside it and returns that
    // name (empty when there was none to keep); Restore puts it back.
    std::string SetOldFileAside();
    void Restore(const std::string& oldFile);
    // Moves the finished file to the path only when nothing is there yet.
    void MoveIntoPlaceExclusively();

private:
    std::string m_path;
    std::string m_tempPath;      // empty when writing in place
    std::vector<char> m_buffer;  // the stream's buffer, released after the stream is closed
    std::FILE* m_stream = nullptr;
    bool m_committed = false;
    bool m_keepExisting = false;
};

}  // namespace output

// Where the engine's bytes come from. The engine opens tables and memo files
// by path through a file system: the disk, or a set of buffers in memory
// (for tests and fuzzing, with no temporary files).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dbf {

// The bytes of one open file. Reads may come from several threads at once.
class Dbf_ByteSource {
public:
    virtual ~Dbf_ByteSource() = default;
    // The length when the file was opened.
    virtual int64_t Length() const = 0;
    // Copies up to n bytes at pos (within Length) into out and returns how
    // many were there; fewer than asked only when the file has shrunk since
    // it was opened. Raises Dbf_FileError when the read fails.
    virtual size_t ReadAt(int64_t pos, void* out, size_t n) const = 0;
};

class Dbf_FileSystem {
public:
    virtual ~Dbf_FileSystem() = default;
    // Opens a regular file for reading, held for reading while the source
    // lives where the file system can do that: other readers may read it
    // too, and a program that holds it for writing keeps it from being
    // opened. Null with the reason in error when it cannot be opened.
    virtual std::shared_ptr<Dbf_ByteSource> Open(const std::string& path, std::string& error) const = 0;
    virtual bool IsRegularFile(const std::string& path) const = 0;
    // The names in a folder ("" is the current one), in no particular order.
    virtual std::vector<std::string> List(const std::string& folder) const = 0;
    // The names in a folder that are name but for the case of its ASCII
    // letters, sorted.
    virtual std::vector<std::string> NamesLike(const std::string& folder, const std::string& name) const;
    // Where a symbolic link at path finally leads, every link on the way
    // followed; empty when path is no link (or leads nowhere).
    virtual std::string LinkTarget(const std::string& path) const;
};

// The file that belongs to a table path with another extension (its memo
// file, its .cpg file): the path up to the last dot of its file name plus the
// extension; when no file has exactly that name, a file whose name differs
// only in letter case, unless a table of exactly that stem owns it. Empty
// when there is none.
std::string FindFileBeside(const std::string& tablePath, const Dbf_FileSystem& files,
                           const std::string& extension);

// The paths a table's own files (memo file, .cpg file) are looked for beside,
// in turn: the table's path, then, when that is a link, the file the links
// lead to. A table reached through a link keeps the files beside it, unless
// the link has files of its own.
std::vector<std::string> TablePlaces(const std::string& tablePath, const Dbf_FileSystem& files);

// The disk, through the operating system (the default everywhere).
const std::shared_ptr<const Dbf_FileSystem>& DiskFileSystem();

// Files held in memory, by path. Opening one never blocks or locks.
class Dbf_MemoryFileSystem : public Dbf_FileSystem {
public:
    void Add(const std::string& path, std::vector<uint8_t> bytes);

    std::shared_ptr<Dbf_ByteSource> Open(const std::string& path, std::string& error) const override;
    bool IsRegularFile(const std::string& path) const override;
    std::vector<std::string> List(const std::string& folder) const override;

private:
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> m_files;
};

}  // namespace dbf

#include "Dbf_ByteSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Dbf_File.h"

namespace dbf {
namespace {

std::string SystemReason(int error) {
    if (error == EWOULDBLOCK)
        return "the file is in use by another program";
    return std::strerror(error);
}

char FoldedAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameButForCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldedAscii(x) == FoldedAscii(y);
           });
}

// An open descriptor, held with a shared flock() until it is closed.
class DiskSource : public Dbf_ByteSource {
public:
    DiskSource(int fd, std::string path, int64_t length)
        : m_fd(fd), m_path(std::move(path)), m_length(length) {}
    ~DiskSource() override { ::close(m_fd); }  // closing the descriptor releases the lock

    int64_t Length() const override { return m_length; }

    size_t ReadAt(int64_t pos, void* out, size_t n) const override {
        auto* bytes = static_cast<uint8_t*>(out);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, bytes + got, n - got, off_t(pos + int64_t(got)));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw Dbf_FileError(m_path, "read at offset " + std::to_string(pos + int64_t(got)),
                                    SystemReason(errno));
            }
            if (r == 0 && got < n && pos + int64_t(got) < m_length)
                ThrowShortened(pos + int64_t(got));
            if (r == 0)
                break;
            got += size_t(r);
        }
        return got;
    }

private:
    // Another program shortened the file since it was opened: the message
    // gives the size it has now, not where the read stopped.
    [[noreturn]] void ThrowShortened(int64_t at) const {
        struct stat st {};
        const std::string now =
            ::fstat(m_fd, &st) == 0 ? std::to_string(int64_t(st.st_size)) + " bytes" : "fewer bytes";
        throw Dbf_FileError(m_path, "read at offset " + std::to_string(at),
                            "the file was shortened to " + now + " while it was read (it had " +
                                std::to_string(m_length) + " when opened)");
    }

    int m_fd;
    std::string m_path;
    int64_t m_length;
};

class Disk : public Dbf_FileSystem {
public:
    std::shared_ptr<Dbf_ByteSource> Open(const std::string& path, std::string& error) const override {
        // Non-blocking: a pipe's open would otherwise wait for a writer, forever.
        // The type is checked before anything is read, and only regular files pass.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = SystemReason(errno);
            return nullptr;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = SystemReason(errno);
            ::close(fd);
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file";
            ::close(fd);
            return nullptr;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A shared hold: reading never keeps another reader out (the jobs of
        // a batch that share a donor, two copies of the program), while a
        // program that holds the file exclusively, to write it, is noticed
        // here and cannot take its hold while the file is read.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            const int lockError = errno;
            // File systems without lock support cannot hold the file;
            // reading is still safe, so they are read without it.
            if (lockError != ENOLCK && lockError != EOPNOTSUPP && lockError != ENOSYS) {
                error = SystemReason(lockError);
                ::close(fd);
                return nullptr;
            }
        }
        return std::make_shared<DiskSource>(fd, path, int64_t(st.st_size));
    }

    bool IsRegularFile(const std::string& path) const override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::vector<std::string> List(const std::string& folder) const override {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                names.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    std::string LinkTarget(const std::string& path) const override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return std::string();
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return std::string();
        std::string target = resolved;
        std::free(resolved);
        return target;
    }
};

class MemorySource : public Dbf_ByteSource {
public:
    explicit MemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes) : m_bytes(std::move(bytes)) {}

    int64_t Length() const override { return int64_t(m_bytes->size()); }

    size_t ReadAt(int64_t pos, void* out, size_t n) const override {
        if (pos < 0 || pos >= Length())
            return 0;
        const size_t got = std::min(n, size_t(Length() - pos));
        std::memcpy(out, m_bytes->data() + pos, got);
        return got;
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

}  // namespace

const std::shared_ptr<const Dbf_FileSystem>& DiskFileSystem() {
    static const std::shared_ptr<const Dbf_FileSystem> disk = std::make_shared<Disk>();
    return disk;
}

void Dbf_MemoryFileSystem::Add(const std::string& path, std::vector<uint8_t> bytes) {
    m_files[path] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

std::shared_ptr<Dbf_ByteSource> Dbf_MemoryFileSystem::Open(const std::string& path,
                                                           std::string& error) const {
    const auto it = m_files.find(path);
    if (it == m_files.end()) {
        error = std::strerror(ENOENT);
        return nullptr;
    }
    return std::make_shared<MemorySource>(it->second);
}

bool Dbf_MemoryFileSystem::IsRegularFile(const std::string& path) const {
    return m_files.count(path) != 0;
}

std::vector<std::string> Dbf_MemoryFileSystem::List(const std::string& folder) const {
    const std::string prefix =
        folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    std::vector<std::string> names;
    for (const auto& entry : m_files) {
        const std::string& path = entry.first;
        if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    }
    return names;
}

std::vector<std::string> Dbf_FileSystem::NamesLike(const std::string& folder, const std::string& name) const {
    std::vector<std::string> names;
    for (std::string& listed : List(folder))
        if (SameButForCase(listed, name))
            names.push_back(std::move(listed));
    std::sort(names.begin(), names.end());
    return names;
}

std::string Dbf_FileSystem::LinkTarget(const std::string&) const {
    return std::string();
}

std::string FindFileBeside(const std::string& tablePath, const Dbf_FileSystem& files,
                           const std::string& extension) {
    // The table's name up to the last dot of its file name (a dot in a folder
    // name is not an extension), plus the extension.
    const size_t slash = tablePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = tablePath.rfind('.');
    const size_t stemEnd = dot == std::string::npos || dot < nameStart ? tablePath.size() : dot;
    const std::string exact = tablePath.substr(0, stemEnd) + extension;
    if (files.IsRegularFile(exact))
        return exact;

    // File names tell case apart here; old tables often come as x.dbt or X.Dbt.
    const std::string folder = slash == std::string::npos ? std::string() : tablePath.substr(0, nameStart);
    const std::string stem = tablePath.substr(nameStart, stemEnd - nameStart);
    const auto stemOf = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
    std::vector<std::string> matches;
    for (const std::string& name : files.NamesLike(folder, stem + extension))
        if (files.IsRegularFile(folder + name))
            matches.push_back(name);
    // The same stem with the extension in another case first; then the stem
    // in another case, unless a table of exactly that name owns it.
    for (const std::string& match : matches)
        if (stemOf(match) == stem)
            return folder + match;
    for (const std::string& match : matches) {
        const std::string owner = stemOf(match);
        const std::vector<std::string> tables = files.NamesLike(folder, owner + ".dbf");
        const bool ownedByAnother = std::any_of(
            tables.begin(), tables.end(), [&](const std::string& name) { return stemOf(name) == owner; });
        if (!ownedByAnother)
            return folder + match;
    }
    return std::string();
}

std::vector<std::string> TablePlaces(const std::string& tablePath, const Dbf_FileSystem& files) {
    std::vector<std::string> places{tablePath};
    if (std::string target = files.LinkTarget(tablePath); !target.empty())
        places.push_back(std::move(target));
    return places;
}

}  // namespace dbf

#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace output {

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Something other than a regular file (a device, pipe or socket) at the path.
bool IsSpecialFile(const struct stat& info) {
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode);
}

constexpr size_t kNameMax = 255;  // bytes of one file name on Linux file systems

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of the names of a path's helper files of the given kind:
// "<name>.dbfrepair-<kind>-", the name cut (at a character boundary) so that
// the pid and the unique part still fit into one file name.
std::string HelperPrefix(const std::string& path, const char* kind) {
    std::string name = NameOf(path);
    const std::string tag = std::string(".dbfrepair-") + kind + "-";
    const size_t room = kNameMax - tag.size() - 20 - 7;  // a pid, "-XXXXXX"
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 sequence
        name.resize(cut);
    }
    return FolderOf(path) + name + tag;
}

// A helper file of its own kind, "<prefix><pid>-XXXXXX", created; returns
// the descriptor (or -1, with errno) and its name in name.
int CreateHelperFile(const std::string& path, const char* kind, std::string& name) {
    name = HelperPrefix(path, kind) + std::to_string(::getpid()) + "-XXXXXX";
    return ::mkstemp(name.data());
}

// Removes the partial files that saves to path left behind when they were
// killed: those of processes that no longer run. Files of a running save,
// and the files a killed save had set aside (the user's earlier copies),
// are left alone.
void RemoveStalePartialFiles(const std::string& path) {
    const std::string prefix = HelperPrefix(path, "partial");
    const std::string folder = FolderOf(path);
    const std::string namePrefix = prefix.substr(folder.size());
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0)
            continue;
        const std::string rest = name.substr(namePrefix.size());  // "<pid>-XXXXXX"
        const size_t dash = rest.find('-');
        if (dash == std::string::npos || dash == 0 || rest.size() != dash + 7 ||
            rest.find_first_not_of("0123456789") != dash)
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(folder + name);
    }
    ::closedir(dir);
    for (const std::string& file : stale) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(file.c_str());
    }
}

}  // namespace

std::string PartialFilePrefix(const std::string& path) {
    return HelperPrefix(path, "partial");
}

OutputFile::OutputFile(std::string path) : m_path(std::move(path)) {
    int fd = -1;
    struct stat existing {};
    const bool exists = ::stat(m_path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw std::runtime_error(m_path + ": is a folder, not a file");
    if (exists && IsSpecialFile(existing)) {
        fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw std::runtime_error(m_path + ": cannot open for writing: " + std::strerror(errno));
    } else {
        RemoveStalePartialFiles(m_path);
        fd = CreateHelperFile(m_path, "partial", m_tempPath);
        if (fd < 0)
            throw std::runtime_error(m_path + ": cannot create: " + std::strerror(errno));
        ::fchmod(
            fd, 0644 & ~[] {
                mode_t m = ::umask(0);
                ::umask(m);
                return m;
            }());
    }
    m_stream = ::fdopen(fd, "wb");
    if (!m_stream) {
        const int error = errno;
        ::close(fd);
        if (!WritesInPlace())
            ::unlink(m_tempPath.c_str());
        throw std::runtime_error(m_path + ": cannot create: " + std::strerror(error));
    }
    // glibc ignores the size unless it is also given the buffer: without one
    // every 4 KiB would be a system call.
    m_buffer.resize(1 << 20);
    std::setvbuf(m_stream, m_buffer.data(), _IOFBF, m_buffer.size());
}

OutputFile::~OutputFile() {
    if (m_stream)
        std::fclose(m_stream);
    if (!m_committed && !WritesInPlace())
        ::unlink(m_tempPath.c_str());
}

void OutputFile::Finish() {
    if (!m_stream)
        return;
    const bool healthy = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    const int error = errno;
    const int closeResult = std::fclose(m_stream);
    m_stream = nullptr;
    if (!healthy || closeResult != 0)
        throw std::runtime_error(m_path + ": cannot write: " + std::strerror(healthy ? errno : error));
}

std::string OutputFile::SetOldFileAside() {
    struct stat existing {};
    if (WritesInPlace() || m_keepExisting || ::lstat(m_path.c_str(), &existing) != 0 ||
        !S_ISREG(existing.st_mode))
        return std::string();
    std::string aside;
    const int fd = CreateHelperFile(m_path, "replaced", aside);
    if (fd < 0)
        throw std::runtime_error(m_path +
                                 ": cannot keep the existing file while saving: " + std::strerror(errno));
    ::close(fd);
    if (std::rename(m_path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        throw std::runtime_error(m_path +
                                 ": cannot keep the existing file while saving: " + std::strerror(error));
    }
    return aside;
}

void OutputFile::Restore(const std::string& oldFile) {
    if (WritesInPlace())
        return;
    if (m_committed) {
        ::unlink(m_path.c_str());
        m_committed = false;
    }
    if (!oldFile.empty())
        std::rename(oldFile.c_str(), m_path.c_str());
}

void CommitTogether(const std::vector<OutputFile*>& files) {
    std::vector<std::pair<OutputFile*, std::string>> moved;  // each file and what it replaced
    try {
        for (OutputFile* file : files)
            file->Finish();
        // Set aside last first: once anything moved, the last file (the
        // table) is no longer under its name.
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            moved.emplace_back(*it, (*it)->SetOldFileAside());
        for (OutputFile* file : files)
            file->Commit();
    } catch (...) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            it->first->Restore(it->second);
        throw;
    }
    for (const auto& entry : moved)
        if (!entry.second.empty())
            ::unlink(entry.second.c_str());
}

void OutputFile::Commit() {
    Finish();
    if (WritesInPlace()) {
        m_committed = true;
        return;
    }
    // A device or pipe may have taken the name while the file was written.
    struct stat existing {};
    if (::lstat(m_path.c_str(), &existing) == 0 && IsSpecialFile(existing))
        throw std::runtime_error(m_path + ": is not a regular file; it was left as it is");
    const int flags = m_keepExisting ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_path.c_str(), flags) != 0) {
        if (errno == EEXIST)
            throw std::runtime_error(
                m_path + ": exists already (another save made it meanwhile); it was left as it is");
        throw std::runtime_error(m_path + ": cannot move into place: " + std::strerror(errno));
    }
    m_committed = true;
}

}  // namespace output

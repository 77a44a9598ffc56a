#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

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
        m_tempPath = m_path + ".XXXXXX";
        fd = ::mkstemp(m_tempPath.data());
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
    if (WritesInPlace() || ::lstat(m_path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return std::string();
    std::string aside = m_path + ".replaced.XXXXXX";
    const int fd = ::mkstemp(aside.data());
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
        for (OutputFile* file : files) {
            file->Finish();
            moved.emplace_back(file, file->SetOldFileAside());
            file->Commit();
        }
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
    if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        throw std::runtime_error(m_path + ": cannot move into place: " + std::strerror(errno));
    m_committed = true;
}

}  // namespace output

#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>

namespace output {

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Test hook: with DBFREPAIR_TEST_KILL_AT_STEP=N in the environment the process
// kills itself (SIGKILL: no clean-up, as a power cut or kill -9) just before
// the N-th change to the file system made to move finished files into place,
// counted from 1 over the whole process. Tests stop a save at each step in
// turn and check what the folder holds; unset, it does nothing.
void BeforeCommitStep() {
    static const long killAt = [] {
        const char* step = std::getenv("DBFREPAIR_TEST_KILL_AT_STEP");
        return step ? std::strtol(step, nullptr, 10) : 0L;
    }();
    if (killAt <= 0)
        return;
    static std::atomic<long> steps{0};
    if (++steps == killAt)
        ::kill(::getpid(), SIGKILL);
}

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

// True when rest, what follows a helper file's prefix, is "<pid>-XXXXXX" of
// a process that no longer runs.
bool LeftByEndedProcess(const std::string& rest) {
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || rest.size() != dash + 7 ||
        rest.find_first_not_of("0123456789") != dash)
        return false;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    return pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The name under which the folder holds the file that path leads to, when
// that is not path's own: a folder blind to letter case answers "t.dbf" with
// its "T.dbf". Also a name that differs from path's in letter case only and
// is linked to the same file. Empty when the file is there under its own name.
std::string OtherSpellingOf(const std::string& path) {
    const std::string folder = FolderOf(path), name = NameOf(path);
    // The folder is listed only where the name with each letter's case turned
    // leads somewhere too, or the file has other names: not on the file
    // systems that tell case apart, for a file of one name.
    std::string turned = name;
    for (char& c : turned)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c)))
                                                        : char(std::toupper(static_cast<unsigned char>(c)));
    struct stat info {
    }, turnedInfo{};
    if (::stat(path.c_str(), &info) != 0 ||
        (info.st_nlink < 2 && (turned == name || ::stat((folder + turned).c_str(), &turnedInfo) != 0)))
        return std::string();
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::string();
    bool listed = false;
    std::vector<std::string> variants;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName == name)
            listed = true;
        else if (SameIgnoringCase(entryName, name))
            variants.push_back(entryName);
    }
    ::closedir(dir);
    for (const std::string& variant : variants)
        if (!listed || IsSameFile(folder + variant, path))
            return variant;
    return std::string();
}

// Raises the error for a file that only a folder blind to letter case takes
// for path's own: it is another's, never replaced.
void RefuseAnotherSpelling(const std::string& path) {
    if (const std::string other = OtherSpellingOf(path); !other.empty())
        throw std::runtime_error(path + ": exists already as " + other +
                                 ", which this folder does not tell apart from it by letter case; it was "
                                 "left as it is. Save into another folder instead.");
}

std::runtime_error ExistsAlready(const std::string& path) {
    return std::runtime_error(path +
                              ": exists already (another save made it meanwhile); it was left as it is");
}

// Removes the partial files that saves into path's folder left behind when
// they were killed: those of processes that no longer run. Files of a
// running save, and the files a killed save had set aside (the user's
// earlier copies), are left alone. Each folder is swept once per process: a
// batch that saves thousands of tables into one folder would otherwise read
// the whole folder once for each of them.
void RemoveStalePartialFiles(const std::string& path) {
    const std::string folder = FolderOf(path);
    struct stat folderInfo {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0)
        return;
    {
        static std::mutex mutex;
        static std::set<std::tuple<std::string, dev_t, ino_t>> swept;
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.emplace(folder, folderInfo.st_dev, folderInfo.st_ino).second)
            return;
    }
    const std::string tag = ".dbfrepair-partial-";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t at = name.rfind(tag);
        if (at == std::string::npos)
            continue;
        const std::string rest = name.substr(at + tag.size());  // "<pid>-XXXXXX"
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

namespace {

// The files that stopped saves set aside in folder, by the name (cut as
// HelperPrefix cuts it) each was set aside from; sorted.
std::map<std::string, std::vector<std::string>> ListSetAsideFiles(const std::string& folder) {
    std::map<std::string, std::vector<std::string>> byName;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return byName;
    const std::string tag = ".dbfrepair-replaced-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t at = name.rfind(tag);
        if (at != std::string::npos && LeftByEndedProcess(name.substr(at + tag.size())))
            byName[name.substr(0, at)].push_back(folder + name);
    }
    ::closedir(dir);
    for (auto& [name, files] : byName)
        std::sort(files.begin(), files.end());
    return byName;
}

}  // namespace

std::vector<std::string> EarlierCopiesLeftBeside(const std::vector<std::string>& paths) {
    // Each folder is listed once per process, as for the partial files: the
    // saves of a batch into one folder would otherwise read it once each.
    // Copies set aside by saves stopped later on go unseen until the next run.
    static std::mutex mutex;
    static std::map<std::tuple<std::string, dev_t, ino_t>, std::map<std::string, std::vector<std::string>>>
        listed;
    std::vector<std::string> found;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& path : paths) {
            const std::string folder = FolderOf(path);
            struct stat folderInfo {};
            if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0)
                continue;
            auto it = listed.find({folder, folderInfo.st_dev, folderInfo.st_ino});
            if (it == listed.end())
                it = listed
                         .emplace(std::make_tuple(folder, folderInfo.st_dev, folderInfo.st_ino),
                                  ListSetAsideFiles(folder))
                         .first;
            const std::string prefix = HelperPrefix(path, "replaced");
            const std::string name = prefix.substr(
                folder.size(), prefix.size() - folder.size() - std::strlen(".dbfrepair-replaced-"));
            if (const auto files = it->second.find(name); files != it->second.end())
                for (const std::string& file : files->second)
                    if (std::find(found.begin(), found.end(), file) == found.end())
                        found.push_back(file);
        }
    }
    std::vector<std::string> copies;
    for (const std::string& file : found) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;  // taken back or removed meanwhile
        if (info.st_size == 0)
            ::unlink(file.c_str());  // a name reserved before anything was moved there
        else
            copies.push_back(file);
    }
    return copies;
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
    RefuseAnotherSpelling(m_path);
    std::string aside;
    BeforeCommitStep();
    const int fd = CreateHelperFile(m_path, "replaced", aside);
    if (fd < 0)
        throw std::runtime_error(m_path +
                                 ": cannot keep the existing file while saving: " + std::strerror(errno));
    ::close(fd);
    BeforeCommitStep();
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
        if (!entry.second.empty()) {
            BeforeCommitStep();
            ::unlink(entry.second.c_str());
        }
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
    if (m_keepExisting) {
        MoveIntoPlaceExclusively();
    } else {
        RefuseAnotherSpelling(m_path);
        BeforeCommitStep();
        if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
            throw std::runtime_error(m_path + ": cannot move into place: " + std::strerror(errno));
    }
    m_committed = true;
}

void OutputFile::MoveIntoPlaceExclusively() {
    const auto cannotMove = [this](int error) {
        if (error == EEXIST)
            return ExistsAlready(m_path);
        return std::runtime_error(m_path + ": cannot move into place: " + std::strerror(error));
    };
    BeforeCommitStep();
    if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw cannotMove(errno);
    // The file system cannot rename without replacing (an exFAT stick through
    // FUSE does not): a second link takes the name only while it is free...
    BeforeCommitStep();
    if (::link(m_tempPath.c_str(), m_path.c_str()) == 0) {
        BeforeCommitStep();
        ::unlink(m_tempPath.c_str());
        return;
    }
    if (errno == EEXIST)
        throw cannotMove(errno);
    // ...and where there are no links either (FAT), an empty file created
    // exclusively takes it, which the finished file then replaces.
    BeforeCommitStep();
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        throw cannotMove(errno);
    ::close(fd);
    BeforeCommitStep();
    if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        const int error = errno;
        ::unlink(m_path.c_str());
        throw cannotMove(error);
    }
}

}  // namespace output

#include "Dbf_File.h"

#include <algorithm>
#include <cstring>

namespace dbf {
namespace {

constexpr size_t kWindowBytes = 1 << 20;

// A source that gave fewer bytes than it held when opened: the disk's says
// how long the file is now; others know only where the bytes ended.
Dbf_FileError ShortenedError(const std::string& path, int64_t end, int64_t lengthWhenOpened) {
    return Dbf_FileError(path, "read at offset " + std::to_string(end),
                         "the file ended at byte " + std::to_string(end) + " while it was read (it had " +
                             std::to_string(lengthWhenOpened) + " bytes when opened)");
}

}  // namespace

Dbf_FileError::Dbf_FileError(std::string path, std::string operation, std::string reason)
    : std::runtime_error(path + ": cannot " + operation + ": " + reason),
      m_path(std::move(path)),
      m_operation(std::move(operation)),
      m_reason(std::move(reason)) {}

Dbf_File::~Dbf_File() {
    Close();
}

bool Dbf_File::Open(const std::string& path, const Dbf_FileSystem& files) {
    Close();
    m_path = path;
    m_openError.clear();
    m_source = files.Open(path, m_openError);
    if (!m_source)
        return false;
    m_length = m_source->Length();
    m_position = 0;
    m_windowStart = 0;
    m_windowValid = 0;
    m_windowSize = 0;
    return true;
}

void Dbf_File::OpenSharing(const Dbf_File& other) {
    other.RequireOpen("share");
    Close();
    m_path = other.m_path;
    m_openError.clear();
    // The same open, and with it the same hold, which lasts until the last
    // reader of it is closed.
    m_source = other.m_source;
    m_length = other.m_length;
    m_position = 0;
}

void Dbf_File::Close() {
    m_source.reset();
    m_windowValid = m_windowSize = 0;
}

void Dbf_File::RequireOpen(const char* operation) const {
    if (m_source)
        return;
    if (!m_openError.empty())
        throw Dbf_FileError(m_path, "open", m_openError);
    throw Dbf_FileError(m_path, operation, "the file is not open");
}

int64_t Dbf_File::Length() const {
    RequireOpen("measure");
    return m_length;
}

int64_t Dbf_File::Seek(int64_t offset, SeekFrom from) {
    RequireOpen("seek");
    int64_t base = from == SeekFrom::Begin ? 0 : from == SeekFrom::Current ? m_position : m_length;
    int64_t target = base + offset;
    if (target < 0)
        throw Dbf_FileError(m_path, "seek", "position " + std::to_string(target) + " is before the start");
    m_position = target;
    return m_position;
}

size_t Dbf_File::Read(void* buffer, size_t n) {
    size_t got = ReadAt(m_position, buffer, n);
    m_position += int64_t(got);
    return got;
}

void Dbf_File::Fill(int64_t pos, size_t n) {
    // A full window for large files; no more than the file holds for small
    // ones, so that opening many small tables costs no megabyte each.
    const int64_t inFile = std::max<int64_t>(0, m_length - pos);
    const size_t want = std::max({n, size_t(1), size_t(std::min<int64_t>(int64_t(kWindowBytes), inFile))});
    if (m_window.size() < want)
        m_window.resize(want);
    size_t got = 0;
    if (pos < m_length) {
        const size_t toRead = size_t(std::min<int64_t>(int64_t(want), m_length - pos));
        try {
            got = m_source->ReadAt(pos, m_window.data(), toRead);
        } catch (...) {
            m_windowValid = m_windowSize = 0;
            throw;
        }
        if (got < toRead) {
            // Another program shortened the file while it was read. Bytes
            // that are gone are not zeros: the read ends here, and says so.
            m_windowValid = m_windowSize = 0;
            throw ShortenedError(m_path, pos + int64_t(got), m_length);
        }
    }
    std::fill(m_window.begin() + ptrdiff_t(got), m_window.begin() + ptrdiff_t(want), uint8_t(0));
    m_windowStart = pos;
    m_windowValid = got;
    m_windowSize = want;
}

const uint8_t* Dbf_File::View(int64_t pos, size_t n) {
    RequireOpen("read");
    if (pos < 0)
        throw Dbf_FileError(m_path, "read", "position " + std::to_string(pos) + " is before the start");
    if (pos < m_windowStart || pos + int64_t(n) > m_windowStart + int64_t(m_windowSize))
        Fill(pos, n);
    return m_window.data() + (pos - m_windowStart);
}

size_t Dbf_File::ReadAt(int64_t pos, void* out, size_t n) {
    const uint8_t* p = View(pos, n);
    std::memcpy(out, p, n);
    if (pos >= m_length)
        return 0;
    return size_t(std::min<int64_t>(int64_t(n), m_length - pos));
}

size_t Dbf_File::PeekAt(int64_t pos, void* out, size_t n) {
    RequireOpen("read");
    if (pos < 0)
        throw Dbf_FileError(m_path, "read", "position " + std::to_string(pos) + " is before the start");
    if (pos >= m_windowStart && pos + int64_t(n) <= m_windowStart + int64_t(m_windowSize))
        return ReadAt(pos, out, n);
    const size_t toRead = pos < m_length ? size_t(std::min<int64_t>(int64_t(n), m_length - pos)) : 0;
    const size_t got = toRead > 0 ? m_source->ReadAt(pos, out, toRead) : 0;
    if (got < toRead)
        throw ShortenedError(m_path, pos + int64_t(got), m_length);
    std::memset(static_cast<uint8_t*>(out) + got, 0, n - got);
    return got;
}

int Dbf_File::PeekByte(int64_t pos) {
    RequireOpen("read");
    if (pos < 0 || pos >= m_length)
        return -1;
    uint8_t b = 0;
    PeekAt(pos, &b, 1);
    return b;
}

int Dbf_File::ByteAt(int64_t pos) {
    RequireOpen("read");
    if (pos < 0 || pos >= m_length)
        return -1;
    return *View(pos, 1);
}

}  // namespace dbf

// Read-only access to one file, held for reading while it is open.
//
// The bytes come from a file system (Dbf_ByteSource.h): the disk by default,
// where the hold is a shared advisory flock() on the descriptor: other
// readers (another job of a batch, another copy of the program) read the
// file at the same time, while a program that holds it exclusively to write
// it keeps it from being opened, and cannot take that hold while it is read.
// Reads go through a window buffer so that reading records field by field
// costs no system call per field.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dbf_ByteSource.h"

namespace dbf {

// Every file-layer failure: the path, what was being done, and why.
class Dbf_FileError : public std::runtime_error {
public:
    Dbf_FileError(std::string path, std::string operation, std::string reason);

    const std::string& Path() const { return m_path; }
    const std::string& Operation() const { return m_operation; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_operation;
    std::string m_reason;
};

class Dbf_File {
public:
    enum class SeekFrom { Begin, Current, End };

    Dbf_File() = default;
    ~Dbf_File();
    Dbf_File(const Dbf_File&) = delete;
    Dbf_File& operator=(const Dbf_File&) = delete;

    // Opens for reading, held for reading. Returns false on failure and
    // keeps the reason; any later read or seek then raises it.
    bool Open(const std::string& path, const Dbf_FileSystem& files = *DiskFileSystem());
    // Opens the file another object has open, sharing its hold:
    // a second reader, for another thread, with a window of its own. Raises
    // Dbf_FileError when that cannot be done.
    void OpenSharing(const Dbf_File& other);
    void Close();
    bool IsOpen() const { return m_source != nullptr; }
    // Why the last Open failed; empty after one that succeeded.
    const std::string& OpenError() const { return m_openError; }
    const std::string& Path() const { return m_path; }

    // Length as measured when the file was opened; the hold keeps programs
    // that lock the file to write it away while it is read.
    int64_t Length() const;

    int64_t Seek(int64_t offset, SeekFrom from);
    // Reads up to n bytes at the current position; returns how many (0 at the end).
    size_t Read(void* buffer, size_t n);

    // Copies n bytes at pos into out; bytes past the end of the file read as
    // zero. Returns how many bytes came from the file.
    size_t ReadAt(int64_t pos, void* out, size_t n);

    // A pointer to n bytes at pos, valid until the next read; bytes past the
    // end of the file read as zero.
    const uint8_t* View(int64_t pos, size_t n);

    // The byte at pos, or -1 when pos lies outside the file.
    int ByteAt(int64_t pos);

    // As ReadAt and ByteAt, for samples spread over a large file: the bytes
    // come from the window when it holds them and are read alone otherwise,
    // so that a sample does not refill a whole window.
    size_t PeekAt(int64_t pos, void* out, size_t n);
    int PeekByte(int64_t pos);

private:
    void RequireOpen(const char* operation) const;
    void Fill(int64_t pos, size_t n);

    std::shared_ptr<Dbf_ByteSource> m_source;  // shared by the readers of one open
    std::string m_path;
    std::string m_openError;  // why the last Open failed
    int64_t m_length = 0;
    int64_t m_position = 0;

    std::vector<uint8_t> m_window;
    int64_t m_windowStart = 0;
    size_t m_windowValid = 0;  // bytes of the window that came from the file
    size_t m_windowSize = 0;   // bytes of the window in use (the rest is zero)
};

}  // namespace dbf

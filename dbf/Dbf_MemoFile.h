// A table's memo file, in any of the three layouts, read a memo at a time.
//
// DBT (dBASE III, dBASE IV/7, Clipper/Harbour):
//   0    u32 LE   next free block
//   20   u16 LE   block size (dBASE IV/7 only; III leaves garbage here)
//   block n lives at n * block size; block 0 is the header.
//   A block starting FF FF is length-prefixed: FF FF xx xx, then an i32 LE
//   length that counts those 8 bytes, then the data (0x1A is ordinary data).
//   Any other block is plain text running on across blocks to the first
//   1A 1A pair, or a 0x1A that is the file's last byte. Tables in the wild mix
//   the two in one file, whatever its header says, so each block decides.
//
// FPT (FoxPro 2.x, Visual FoxPro, Harbour):
//   0    u32 BE   next free block
//   6    u16 BE   block size
//   512  "FlexFile3\x03" in Harbour's FlexFile variant, whose header is 1024 bytes
//   block n lives at n * block size; blocks inside the header are invalid.
//   Each memo: u32 BE type, u32 BE length of the data, the data.
//
// Every read is bounded: a memo ends at the end of the file and at
// kMemoLimit bytes, and it is read in chunks through the file's window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Dbf_File.h"
#include "Dbf_Layout.h"

namespace dbf {

enum class MemoFormat { Dbt3, Dbt4, Fpt };

const char* MemoFormatName(MemoFormat format);

class Dbf_MemoFile {
public:
    // Bytes handed to append at a time.
    static constexpr size_t kChunk = 64 * 1024;

    // Opens for reading, held for reading, as Dbf_File::Open. hint is the
    // layout the table's dialect expects (Fpt for FoxPro tables, else Dbt3 or
    // Dbt4); the file's own header and first block overrule it where they are
    // clear. False on failure, with the reason in OpenError().
    bool Open(const std::string& path, const Dbf_FileSystem& files, MemoFormat hint);
    // A second reader of the file other has open (for another thread),
    // sharing its hold and its settled layout. Raises Dbf_FileError when
    // other is not open.
    void OpenSharing(const Dbf_MemoFile& other);
    void Close() { m_file.Close(); }
    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& OpenError() const { return m_openError; }
    const std::string& Path() const { return m_file.Path(); }

    MemoFormat Format() const { return m_format; }
    int64_t BlockSize() const { return m_blockSize; }
    // The lowest block number that lies past the header.
    int64_t FirstBlock() const { return m_firstBlock; }
    int64_t Length() const { return m_file.Length(); }

    enum class BlockCheck {
        Holds,      // the block starts a memo, as far as its layout can tell
        PastEnd,    // the block lies past the end of the file
        Malformed,  // inside the header, or its block header cannot be a memo's
    };
    // Whether a block a memo pointer names (above 0) can hold a memo.
    BlockCheck Check(int64_t block);
    // How a memo's block starts: with the header its layout writes (FPT's
    // type word 0 to 2, a dBASE IV block's FF FF 08 00), and where the memo
    // then ends by its stored length (-1 when it has none). For a block that
    // Check says holds a memo.
    struct BlockStart {
        bool headed = false;
        int64_t end = -1;
    };
    BlockStart StartOf(int64_t block);

    // Calls append(const uint8_t*, size_t) for each run of the memo's stored
    // bytes, in order, while running() holds. Returns true when the memo was
    // cut at kMemoLimit. A block that points into the header, past the end of
    // the file, or is 0 gives nothing.
    template <typename Append, typename Running>
    bool Scan(int64_t block, Append append, Running running);

private:
    template <typename Append, typename Running>
    bool ScanDbt(int64_t start, Append& append, Running& running);
    template <typename Append, typename Running>
    bool ScanFpt(int64_t start, Append& append, Running& running);
    // Hands over [from, end) in chunks, asking running() before each.
    template <typename Append, typename Running>
    void AppendRange(int64_t from, int64_t end, Append& append, Running& running);

    void SettleLayout(MemoFormat hint);

    Dbf_File m_file;
    std::string m_openError;
    MemoFormat m_format = MemoFormat::Dbt3;
    int64_t m_blockSize = kMemoBlockSize;
    int64_t m_firstBlock = 1;
};

template <typename Append, typename Running>
bool Dbf_MemoFile::Scan(int64_t block, Append append, Running running) {
    const int64_t length = m_file.Length();
    // Checked before multiplying, so that no block number can overflow.
    if (block < m_firstBlock || block > length / m_blockSize || !running())
        return false;
    const int64_t start = block * m_blockSize;
    return m_format == MemoFormat::Fpt ? ScanFpt(start, append, running) : ScanDbt(start, append, running);
}

template <typename Append, typename Running>
void Dbf_MemoFile::AppendRange(int64_t from, int64_t end, Append& append, Running& running) {
    for (int64_t pos = from; pos < end && running(); pos += int64_t(kChunk)) {
        const size_t n = size_t(std::min<int64_t>(int64_t(kChunk), end - pos));
        append(m_file.View(pos, n), n);
    }
}

template <typename Append, typename Running>
bool Dbf_MemoFile::ScanDbt(int64_t start, Append& append, Running& running) {
    const int64_t length = m_file.Length();
    if (m_file.ByteAt(start) == 0xFF) {
        if (start == length - 1)
            return false;
        if (m_file.ByteAt(start + 1) == 0xFF) {
            const int32_t declared = LoadInt32(m_file.View(start + 4, 4));
            if (declared < 0)
                return false;
            const int64_t limit = start + 8 + kMemoLimit;
            const int64_t end = std::min({start + declared, length, limit});
            AppendRange(start + 8, end, append, running);
            return end == limit && start + declared > limit;
        }
    }

    const int64_t scanEnd = std::min(length, start + kMemoLimit);
    for (int64_t pos = start; pos < scanEnd;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(kChunk), scanEnd - pos));
        // One byte more than the chunk, to see the partner of a 0x1A at its end.
        const uint8_t* bytes = m_file.View(pos, n + 1);
        size_t take = n;
        for (size_t from = 0; from < n;) {
            const void* hit = std::memchr(bytes + from, kEndOfFile, n - from);
            if (!hit)
                break;
            const size_t k = size_t(static_cast<const uint8_t*>(hit) - bytes);
            if (pos + int64_t(k) == length - 1 || bytes[k + 1] == kEndOfFile) {
                take = k;
                break;
            }
            from = k + 1;
        }
        append(bytes, take);
        if (take < n || !running())
            return false;
        pos += int64_t(n);
    }
    return scanEnd < length;
}

template <typename Append, typename Running>
bool Dbf_MemoFile::ScanFpt(int64_t start, Append& append, Running& running) {
    const int64_t length = m_file.Length();
    if (start + 8 > length)
        return false;
    // The type word (text, picture, Harbour's typed values) is not read:
    // the table's field says whether the bytes are text.
    const uint8_t* header = m_file.View(start + 4, 4);
    const int64_t declared =
        int64_t(uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3]);
    const int64_t dataStart = start + 8;
    const int64_t limit = dataStart + kMemoLimit;
    const int64_t end = std::min({dataStart + declared, length, limit});
    AppendRange(dataStart, end, append, running);
    return end == limit && dataStart + declared > limit;
}

}  // namespace dbf

#include "Dbf_MemoFile.h"

namespace dbf {
namespace {

constexpr int64_t kFptHeaderBytes = 512;
constexpr int64_t kFlexFileHeaderBytes = 1024;
constexpr char kFlexFileMark[] = "FlexFile3\x03";
constexpr size_t kFlexFileMarkBytes = sizeof kFlexFileMark - 1;
// VFP's and Harbour's default. A stored block size of 0 is damage (VFP's
// SET BLOCKSIZE TO 0 stores 1), so the likeliest writer's size stands in.
constexpr int64_t kFptDefaultBlockSize = 64;

uint32_t LoadU32BE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t LoadU16BE(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t LoadU16LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The block sizes a dBASE IV/7 writer stores at offset 20: dBASE IV sets them
// in 512-byte steps (SET BLOCKSIZE 1..32, up to 16 KiB), the Windows versions
// in 64-byte steps up to 32 KiB. Anything else there is the leftover garbage
// a dBASE III header may carry, which must not move every block.
bool IsDbtBlockSize(uint32_t size) {
    return size >= 64 && size <= 32768 && size % 64 == 0;
}

}  // namespace

const char* MemoFormatName(MemoFormat format) {
    switch (format) {
        case MemoFormat::Dbt3:
            return "dBASE III .DBT";
        case MemoFormat::Dbt4:
            return "dBASE IV .DBT";
        case MemoFormat::Fpt:
            return "FoxPro .FPT";
    }
    return "unknown";
}

bool Dbf_MemoFile::Open(const std::string& path, const Dbf_FileSystem& files, MemoFormat hint) {
    m_openError.clear();
    if (!m_file.Open(path, files)) {
        m_openError = m_file.OpenError();
        return false;
    }
    try {
        SettleLayout(hint);
    } catch (const Dbf_FileError& e) {
        m_file.Close();
        m_openError = e.Reason();
        return false;
    }
    return true;
}

void Dbf_MemoFile::OpenSharing(const Dbf_MemoFile& other) {
    m_file.OpenSharing(other.m_file);
    m_openError.clear();
    m_format = other.m_format;
    m_blockSize = other.m_blockSize;
    m_firstBlock = other.m_firstBlock;
}

// The table's dialect says which layout to expect, but memo files travel
// between programs: a header whose shape only one layout explains decides.
void Dbf_MemoFile::SettleLayout(MemoFormat hint) {
    const int64_t length = m_file.Length();
    uint8_t head[24];
    m_file.ReadAt(0, head, sizeof head);  // zeros past the end of a short file
    const auto startsIvBlock = [&](int64_t pos) {
        if (pos + 4 > length)
            return false;
        const uint8_t* b = m_file.View(pos, 4);
        return b[0] == 0xFF && b[1] == 0xFF && b[2] == 0x08 && b[3] == 0x00;
    };

    // FoxPro: bytes 4-5 unused (zero), a block size at 6, and the next free
    // block at or past the end of the file.
    const uint32_t fptBlockSize = LoadU16BE(head + 6);
    const bool fptShape = LoadU16BE(head + 4) == 0 && fptBlockSize != 0;
    const bool fptNextFits = fptShape && int64_t(LoadU32BE(head)) * fptBlockSize >= length;

    // dBASE IV/7: a block size at 20, confirmed by a length-prefixed block 1.
    const uint32_t sizeAt20 = LoadU16LE(head + 20);
    const bool sizeAt20Sane = IsDbtBlockSize(sizeAt20);
    const bool ivBlockAt20 = sizeAt20Sane && startsIvBlock(sizeAt20);
    const bool ivBlockAt512 = startsIvBlock(kMemoBlockSize);
    // Harbour and some libraries store 512 as u32 LE at 4 of a .DBT.
    const bool harbourDbt = LoadInt32(head + 4) == kMemoBlockSize;
    // dBASE III: the next free block (LE) just past the last used one.
    const int64_t nextLE = uint32_t(LoadInt32(head));
    const bool dbtNextFits =
        nextLE > 0 && nextLE * kMemoBlockSize >= length && nextLE * kMemoBlockSize < length + kMemoBlockSize;

    // An FPT's first memo starts at 512 with a small big-endian type word,
    // so its first two bytes are zero; a dBASE III memo starts with text.
    const uint8_t* at512 = m_file.View(kMemoBlockSize, 2);
    const bool textAt512 = length > kMemoBlockSize + 1 && (at512[0] != 0 || at512[1] != 0);

    bool fpt;
    if (hint == MemoFormat::Fpt)
        fpt = fptShape ||
              !(ivBlockAt512 || ivBlockAt20 || sizeAt20Sane || harbourDbt || dbtNextFits || textAt512);
    else  // overruled only by a header that reads right as FoxPro's and by no DBT block
        fpt = fptNextFits && !ivBlockAt512 && !ivBlockAt20;

    if (fpt) {
        m_format = MemoFormat::Fpt;
        m_blockSize = fptBlockSize != 0 ? fptBlockSize : kFptDefaultBlockSize;
        int64_t headerBytes = kFptHeaderBytes;
        if (length >= kFptHeaderBytes + int64_t(kFlexFileMarkBytes) &&
            std::memcmp(m_file.View(kFptHeaderBytes, kFlexFileMarkBytes), kFlexFileMark,
                        kFlexFileMarkBytes) == 0)
            headerBytes = kFlexFileHeaderBytes;
        m_firstBlock = (headerBytes + m_blockSize - 1) / m_blockSize;
        return;
    }

    // A dBASE III hint takes the size at 20 only with a block to confirm it;
    // the other hints come from tables whose writers keep that field.
    const bool useSizeAt20 = sizeAt20Sane && (hint != MemoFormat::Dbt3 || ivBlockAt20);
    m_blockSize = useSizeAt20 ? sizeAt20 : kMemoBlockSize;
    m_format = useSizeAt20 || ivBlockAt512 || hint == MemoFormat::Dbt4 ? MemoFormat::Dbt4 : MemoFormat::Dbt3;
    m_firstBlock = 1;
}

Dbf_MemoFile::BlockCheck Dbf_MemoFile::Check(int64_t block) {
    const int64_t length = m_file.Length();
    if (block < m_firstBlock)
        return BlockCheck::Malformed;
    // Checked before multiplying, so that no block number can overflow.
    if (block > length / m_blockSize || block * m_blockSize >= length)
        return BlockCheck::PastEnd;
    const int64_t start = block * m_blockSize;
    if (m_format == MemoFormat::Fpt) {
        if (start + 8 > length)
            return BlockCheck::Malformed;
        const uint8_t* header = m_file.View(start + 4, 4);
        const int64_t declared = int64_t(uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 |
                                         uint32_t(header[2]) << 8 | header[3]);
        return start + 8 + declared <= length ? BlockCheck::Holds : BlockCheck::Malformed;
    }
    if (start + 8 <= length && m_file.ByteAt(start) == 0xFF && m_file.ByteAt(start + 1) == 0xFF) {
        const int32_t declared = LoadInt32(m_file.View(start + 4, 4));
        return declared >= 8 && start + declared <= length ? BlockCheck::Holds : BlockCheck::Malformed;
    }
    return BlockCheck::Holds;
}

Dbf_MemoFile::BlockStart Dbf_MemoFile::StartOf(int64_t block) {
    BlockStart result;
    const int64_t start = block * m_blockSize;
    if (start + 8 > m_file.Length())
        return result;
    const uint8_t* h = m_file.View(start, 8);
    if (m_format == MemoFormat::Fpt) {
        const uint32_t type = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        result.headed = type <= 2;
        result.end =
            start + 8 + int64_t(uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7]);
    } else if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
        result.headed = true;
        result.end = start + LoadInt32(h + 4);
    }
    return result;
}

}  // namespace dbf

/*
 * Lays memos out in whole blocks. The constructor fixes the block size and the first block past
 * the header. Begin writes a zeroed header of that many blocks. Append writes each memo at
 * m_nextBlock, and Pad rounds it up to a whole block and advances m_nextBlock. Finish seeks back
 * and stores the next free block at byte 0, so it must come last.
 */
#include "MemoFileWriter.h"

#include <cstring>
#include <vector>

#include "ByteWriting.h"

namespace output {
namespace {

constexpr uint8_t kEndMark = 0x1A;
constexpr uint8_t kDbt4SlackMark = 0x1F;
constexpr uint32_t kFptHeaderBytes = 512;

}  // namespace

MemoFileWriter::MemoFileWriter(std::FILE* file, MemoFileKind kind, uint32_t blockSize)
    : m_file(file), m_kind(kind), m_blockSize(kind == MemoFileKind::Fpt ? blockSize : kDbtBlockSize) {
    if (m_blockSize == 0)
        m_blockSize = kFptDefaultBlockSize;
    // The header takes whole blocks: block 1 of a .DBT, and at least 512
    // bytes of an .FPT, however small its blocks are.
    m_nextBlock = m_kind == MemoFileKind::Fpt ? (kFptHeaderBytes + m_blockSize - 1) / m_blockSize : 1;
}

void MemoFileWriter::Begin() {
    std::vector<uint8_t> header(size_t(m_nextBlock) * m_blockSize, 0);
    if (m_kind == MemoFileKind::Dbt4)
        StoreLE(header.data() + 20, m_blockSize, 2);
    else if (m_kind == MemoFileKind::Fpt)
        StoreBE(header.data() + 6, m_blockSize, 2);
    WriteAll(m_file, header.data(), header.size());
}

void MemoFileWriter::Pad(uint64_t used) {
    // With used 100 and 64-byte blocks, this gives 2 blocks and 28 zero bytes of padding.
    const uint64_t blocks = (used + m_blockSize - 1) / m_blockSize;
    static const uint8_t kZeros[1 << 16] = {};  // more than a block size (u16) can be
    WriteAll(m_file, kZeros, size_t(blocks * m_blockSize - used));
    if (blocks > UINT32_MAX - m_nextBlock)
        throw std::runtime_error("the memo file would hold more blocks than a block number can count");
    m_nextBlock += uint32_t(blocks);
}

uint32_t MemoFileWriter::Append(const std::string& bytes, FptBlockType type) {
    const uint32_t block = m_nextBlock;
    uint64_t used;
    switch (m_kind) {
        case MemoFileKind::Dbt3: {
            const bool startsWithBlockMark =
                bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFF;
            // The plain layout ends a memo at its first 0x1A, so a memo holding one, or one
            // starting FF FF, cannot be written here.
            if (startsWithBlockMark || std::memchr(bytes.data(), kEndMark, bytes.size()))
                throw MemoNeedsLengthPrefix();
            WriteAll(m_file, bytes.data(), bytes.size());
            const uint8_t end[2] = {kEndMark, kEndMark};
            WriteAll(m_file, end, 2);
            used = bytes.size() + 2;
            break;
        }
        case MemoFileKind::Dbt4: {
            uint8_t header[8] = {0xFF, 0xFF, 0x08, 0x00};
            // The length counts the 8 header bytes: 10 bytes of text store 18.
            StoreLE(header + 4, uint64_t(bytes.size()) + 8, 4);
            WriteAll(m_file, header, sizeof header);
            WriteAll(m_file, bytes.data(), bytes.size());
            // dBASE leaves 0x1F after the text, outside its length; readers
            // that read past the length stop there. A memo that fills its
            // blocks has the mark in a block of its own.
            const uint8_t slackMark = kDbt4SlackMark;
            WriteAll(m_file, &slackMark, 1);
            // A memo of 504 bytes fills one 512-byte block with its header, so the 0x1F mark
            // spills into a second block.
            used = bytes.size() + 8 + 1;
            break;
        }
        case MemoFileKind::Fpt: {
            uint8_t header[8];
            StoreBE(header, uint32_t(type), 4);
            StoreBE(header + 4, bytes.size(), 4);
            WriteAll(m_file, header, sizeof header);
            WriteAll(m_file, bytes.data(), bytes.size());
            used = bytes.size() + 8;
            break;
        }
        case MemoFileKind::None:
        default:
            throw std::logic_error("no memo file to append to");
    }
    Pad(used);
    return block;
}

void MemoFileWriter::Finish() {
    uint8_t next[4];
    // The .FPT header is big-endian, the .DBT header little-endian.
    if (m_kind == MemoFileKind::Fpt)
        StoreBE(next, m_nextBlock, 4);
    else
        StoreLE(next, m_nextBlock, 4);
    SeekToStart(m_file);
    WriteAll(m_file, next, sizeof next);
}

}  // namespace output

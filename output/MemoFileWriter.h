// Writes the memo file of a repaired dBASE table, memo by memo, in one of
// the three layouts readers know:
//   - dBASE III .DBT: 512-byte blocks; block 0 holds the next free block
//     (u32 LE); each memo is its bytes, then 1A 1A, padded to a block.
//     A memo that holds a 0x1A itself, or starts with FF FF, cannot be kept
//     so (readers end a memo at its first 0x1A, and take FF FF for a
//     length-prefixed block): Append raises MemoNeedsLengthPrefix.
//   - dBASE IV .DBT: as dBASE III, the block size also at byte 20 (u16 LE);
//     each memo is FF FF 08 00, its length plus 8 (u32 LE), its bytes, then
//     0x1F outside the length (a memo that fills its blocks takes one more).
//   - FoxPro .FPT: a 512-byte header (the next free block u32 BE at 0, the
//     block size u16 BE at 6), rounded up to whole blocks; each memo is its
//     type (u32 BE: 0 picture, 1 anything else), its
//     length (u32 BE, the bytes alone), its bytes, padded to a block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace output {

enum class MemoFileKind { None, Dbt3, Dbt4, Fpt };

// Raised by the dBASE III layout for a memo that holds its end mark.
struct MemoNeedsLengthPrefix : std::runtime_error {
    MemoNeedsLengthPrefix()
        : std::runtime_error(
              "a memo holds the plain layout's end mark 0x1A or starts with a block mark FF FF") {}
};

// FoxPro's block type words.
enum class FptBlockType : uint32_t { Picture = 0, Text = 1 };

class MemoFileWriter {
public:
    static constexpr uint32_t kDbtBlockSize = 512;
    static constexpr uint32_t kFptDefaultBlockSize = 64;

    // file is open for writing; blockSize is used by the .FPT layout alone
    // (the .DBT layouts always use 512-byte blocks).
    MemoFileWriter(std::FILE* file, MemoFileKind kind, uint32_t blockSize);

    // Writes the header; its next free block is filled in by Finish.
    void Begin();
    // Appends one memo and returns its block number.
    uint32_t Append(const std::string& bytes, FptBlockType type = FptBlockType::Text);
    void Finish();

    // The block the next memo will start at.
    uint32_t NextBlock() const { return m_nextBlock; }

private:
    void Pad(uint64_t used);

    std::FILE* m_file;
    MemoFileKind m_kind;
    uint32_t m_blockSize;
    uint32_t m_nextBlock;
};

}  // namespace output

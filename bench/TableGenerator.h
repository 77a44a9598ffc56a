// Writes a large, sound table with its memo file for the benchmark: numeric,
// character, date, logical and memo fields, about half the records with a memo
// of 0 to 2000 bytes of pseudo-random text. The Visual FoxPro table adds its
// binary types (integer, currency, datetime, double) and a nullable field.
// The same options give the same bytes. Also writes files of random bytes,
// which hold no table at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace bench {

enum class MemoVariant {
    DBase3,  // text ended by 1A 1A, version byte 0x83
    DBase4,  // FF FF 08 00 + length block header, version byte 0x8B
    // Version byte 0x30, a free table (zero backlink); .fpt memo file with
    // 64-byte blocks, each memo headed by big-endian type and length.
    VisualFoxPro,
};

const char* Describe(MemoVariant variant);

struct GeneratorOptions {
    int64_t records = 1000000;
    MemoVariant variant = MemoVariant::DBase3;
    uint64_t seed = 20240115;
};

struct GeneratedTable {
    std::string tablePath;
    std::string memoPath;
    int64_t tableBytes = 0;
    int64_t memoBytes = 0;
    int64_t memoCount = 0;  // records that point at a memo
};

// Writes <folder>/<stem>.dbf and <folder>/<stem>.DBT (<stem>.fpt for Visual
// FoxPro). Raises
// std::runtime_error when a file cannot be written. Returns early, with the
// files incomplete, when cancel becomes non-zero.
GeneratedTable GenerateTable(const std::string& folder, const std::string& stem,
                             const GeneratorOptions& options, const std::atomic<int>& cancel);

// Writes `bytes` pseudo-random bytes to path, the same bytes for the same
// seed. Raises std::runtime_error when the file cannot be written. Returns
// early, with the file incomplete, when cancel becomes non-zero.
void WriteRandomBytes(const std::string& path, int64_t bytes, uint64_t seed, const std::atomic<int>& cancel);

}  // namespace bench

// The fuzz input format. One byte string carries a table, an optional donor
// table and a memo file, so that analysis, layout borrowing and memo reading
// are all fuzzed:
//
//   byte 0       options: bit 0 = a donor follows the table,
//                         bit 1 = the memo file's extension is in lower case,
//                         bits 2-3 = the code page the writer target reads
//                         the table in (WriterFuzzTarget.cpp); the table
//                         walk reads in cp1252,
//                         bit 4 = the memo file is "<stem>.FPT", not "<stem>.DBT",
//                         bit 5 = both targets read in the code page the
//                         table declares (or the engine guesses) instead;
//                         bits 6-7 are ignored
//   bytes 1-2    table length n (16-bit little-endian), cut to the bytes that remain
//   n bytes      the table
//   if a donor:  its length m (16-bit little-endian, cut likewise), then m bytes
//   the rest     the memo file; no memo file when it is empty
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Dbf_ByteSource.h"

namespace dbf_check {

using Bytes = std::vector<uint8_t>;

struct FuzzInput {
    Bytes table;
    bool hasDonor = false;
    Bytes donor;
    bool lowerCaseMemoName = false;
    int codePage = 0;  // 0 to 3
    bool foxProMemoName = false;
    bool tablesCodePage = false;
    Bytes memo;

    static FuzzInput Parse(const uint8_t* data, size_t size);
    // "table.DBT", "table.dbt", "table.FPT" or "table.fpt".
    std::string MemoName() const;
    // The input that parses back into these parts (each part at most 65535 bytes).
    Bytes Serialize() const;
    // The parts as files in memory, named as FuzzFiles names them in folder.
    std::shared_ptr<dbf::Dbf_MemoryFileSystem> InMemory(const std::string& folder) const;
};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The files of one input in a folder of their own.
class FuzzFiles {
public:
    explicit FuzzFiles(std::string folder);

    // Writes the parts as table.dbf, donor.dbf and the memo file (MemoName),
    // removing the files of parts the input lacks.
    void Write(const FuzzInput& input);

    std::string TablePath() const { return m_folder + "/table.dbf"; }
    // Empty when the input names no donor.
    std::string DonorPath() const { return m_hasDonor ? m_folder + "/donor.dbf" : std::string(); }

private:
    std::string m_folder;
    bool m_hasDonor = false;
};

}  // namespace dbf_check

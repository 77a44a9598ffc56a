/*
 * Splits one fuzz byte string into a table, an optional donor and a memo file, joins such parts
 * back into one string, and puts the parts in files on disk or in memory. Parse reads the options
 * byte and then the length-prefixed table and donor through a Reader that yields zeros and short
 * parts past the end, so any byte string parses. Serialize writes the same layout.
 * FuzzFiles::Write clears old donor and memo files first, so a folder reused across inputs keeps
 * no part of an earlier one.
 */
#include "FuzzInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace dbf_check {
namespace {

constexpr uint8_t kDonorBit = 0x01;
constexpr uint8_t kLowerCaseMemoBit = 0x02;
constexpr int kCodePageShift = 2;
constexpr uint8_t kFoxProMemoBit = 0x10;
constexpr uint8_t kTablesCodePageBit = 0x20;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // Past the end this reads 0, so a short input yields zero options and zero lengths instead of
    // failing.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Little-endian 16 bits: the bytes 0x34 then 0x12 give 0x1234, which is 4660.
    size_t Length() {
        size_t low = Byte();
        return low | size_t(Byte()) << 8;
    }
    Bytes Take(size_t n) {
        // A length beyond the input takes only what remains; m_pos never passes m_size, so this
        // subtraction cannot wrap.
        n = std::min(n, m_size - m_pos);
        Bytes part(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return part;
    }
    Bytes Rest() { return Take(m_size - m_pos); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Matches Reader::Length; a larger part could not be read back at its full size.
void PutLength(Bytes& out, const Bytes& part) {
    if (part.size() > 0xFFFF)
        throw std::length_error("a fuzz input part is limited to 65535 bytes");
    out.push_back(uint8_t(part.size()));
    out.push_back(uint8_t(part.size() >> 8));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; any other failure, or a write of zero bytes, closes the
        // file and throws.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += size_t(n);
    }
    ::close(fd);
}

}  // namespace

FuzzInput FuzzInput::Parse(const uint8_t* data, size_t size) {
    Reader in(data, size);
    FuzzInput input;
    const uint8_t options = in.Byte();
    input.hasDonor = (options & kDonorBit) != 0;
    input.lowerCaseMemoName = (options & kLowerCaseMemoBit) != 0;
    // Bits 2-3: for example, options 0x0C give 3.
    input.codePage = (options >> kCodePageShift) & 3;
    input.foxProMemoName = (options & kFoxProMemoBit) != 0;
    input.tablesCodePage = (options & kTablesCodePageBit) != 0;
    input.table = in.Take(in.Length());
    if (input.hasDonor)
        input.donor = in.Take(in.Length());
    // The memo carries no length and is whatever follows, so Serialize must write it last.
    input.memo = in.Rest();
    return input;
}

Bytes FuzzInput::Serialize() const {
    Bytes out;
    out.push_back(uint8_t((hasDonor ? kDonorBit : 0) | (lowerCaseMemoName ? kLowerCaseMemoBit : 0) |
                          (codePage & 3) << kCodePageShift | (foxProMemoName ? kFoxProMemoBit : 0) |
                          (tablesCodePage ? kTablesCodePageBit : 0)));
    PutLength(out, table);
    out.insert(out.end(), table.begin(), table.end());
    if (hasDonor) {
        PutLength(out, donor);
        out.insert(out.end(), donor.begin(), donor.end());
    }
    out.insert(out.end(), memo.begin(), memo.end());
    return out;
}

std::string FuzzInput::MemoName() const {
    if (foxProMemoName)
        return lowerCaseMemoName ? "table.fpt" : "table.FPT";
    return lowerCaseMemoName ? "table.dbt" : "table.DBT";
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dbf-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX within this buffer, which is why the same string is kept as the
    // path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(m_path, ignored);
}

FuzzFiles::FuzzFiles(std::string folder) : m_folder(std::move(folder)) {}

std::shared_ptr<dbf::Dbf_MemoryFileSystem> FuzzInput::InMemory(const std::string& folder) const {
    auto files = std::make_shared<dbf::Dbf_MemoryFileSystem>();
    files->Add(folder + "/table.dbf", table);
    if (hasDonor)
        files->Add(folder + "/donor.dbf", donor);
    if (!memo.empty())
        files->Add(folder + "/" + MemoName(), memo);
    return files;
}

void FuzzFiles::Write(const FuzzInput& input) {
    WriteFile(TablePath(), input.table);
    m_hasDonor = input.hasDonor;
    if (m_hasDonor)
        WriteFile(DonorPath(), input.donor);
    else
        std::remove((m_folder + "/donor.dbf").c_str());

    // All four names are removed, because an earlier input may have left a memo under another case
    // or extension.
    for (const char* name : {"table.DBT", "table.dbt", "table.FPT", "table.fpt"})
        std::remove((m_folder + "/" + name).c_str());
    if (!input.memo.empty())
        WriteFile(m_folder + "/" + input.MemoName(), input.memo);
}

}  // namespace dbf_check

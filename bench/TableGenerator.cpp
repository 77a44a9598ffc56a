/*
 * Writes synthetic dBASE tables for benchmarks: a .dbf with fixed fields plus a memo file, in the
 * dBASE III, dBASE IV or Visual FoxPro layout, and also plain files of random bytes. One splitmix
 * Random, seeded from the options, is drawn in a fixed order: first a 1 MiB text pool, then each
 * record's fields and its memo choice. So a seed always gives the same bytes. BlockWriter buffers
 * sequential output. Each generator writes the header and descriptors, streams records and memo
 * blocks, then patches the memo header in place through WriteAt once the next free block is known.
 * A cancel flag is polled every 4096 records.
 */
#include "TableGenerator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace bench {
namespace {

// Block size of dBASE III and IV memo files; memo pointers count in these units.
constexpr size_t kBlockSize = 512;
// Longest memo text drawn, in bytes.
constexpr size_t kMaxMemoText = 2000;

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    // Each call advances the state by a fixed odd step and mixes it, so equal seeds give equal
    // sequences.
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, n) for test data.
    uint32_t Below(uint32_t n) { return uint32_t((Next() >> 32) * n >> 32); }

private:
    uint64_t m_state;
};

// Sequential writes in large blocks; the header is patched at the end.
class BlockWriter {
public:
    // Creates or truncates the file; a failure throws at once, naming the path and the error.
    explicit BlockWriter(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            Fail("create");
        // Leaves room for one flush threshold plus slack, so an Append that crosses the threshold
        // rarely reallocates before it flushes.
        m_buffer.reserve(kFlushBytes + 64 * 1024);
    }
    ~BlockWriter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Copies into the buffer and flushes once the buffer holds 4 MiB or more. Written counts every
    // appended byte, whether flushed or not.
    void Append(const void* bytes, size_t n) {
        m_buffer.insert(m_buffer.end(), static_cast<const uint8_t*>(bytes),
                        static_cast<const uint8_t*>(bytes) + n);
        m_written += int64_t(n);
        if (m_buffer.size() >= kFlushBytes)
            Flush();
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    // Grows the buffer without a flush check; the next Append, WriteAt or Close writes the zeros.
    void AppendZeros(size_t n) {
        m_buffer.resize(m_buffer.size() + n, 0);
        m_written += int64_t(n);
    }
    int64_t Written() const { return m_written; }

    // Flushes first, so that a header placeholder still in the buffer cannot be written after the
    // patch and overwrite it. pwrite leaves the file offset where sequential writes continue.
    void WriteAt(int64_t offset, const void* bytes, size_t n) {
        Flush();
        if (::pwrite(m_fd, bytes, n, off_t(offset)) != ssize_t(n))
            Fail("write");
    }
    // Needed for a complete file: the destructor only closes the descriptor, so bytes left in the
    // buffer would never be written.
    void Close() {
        Flush();
        if (::close(m_fd) != 0) {
            // The descriptor is cleared before throwing, so the destructor does not close it
            // again.
            m_fd = -1;
            Fail("close");
        }
        m_fd = -1;
    }

private:
    static constexpr size_t kFlushBytes = 4 << 20;

    // Loops over partial writes and retries on EINTR. A zero-byte write counts as failure, so the
    // loop cannot spin.
    void Flush() {
        size_t done = 0;
        while (done < m_buffer.size()) {
            ssize_t r = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                Fail("write");
            done += size_t(r);
        }
        m_buffer.clear();
    }
    // Reads errno as the failing call left it.
    [[noreturn]] void Fail(const char* operation) {
        throw std::runtime_error(m_path + ": cannot " + operation + ": " + std::strerror(errno));
    }

    std::string m_path;
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    int64_t m_written = 0;
};

// Stores little-endian, the byte order of the numbers in dBASE headers and descriptors.
void StoreUInt16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void StoreUInt32(uint8_t* p, uint32_t v) {
    StoreUInt16(p, v);
    StoreUInt16(p + 2, v >> 16);
}

// Windows-1252 text with the things real memos hold: line breaks, commas,
// quotes and accented letters, so the export's quoting and code page paths
// get their share of the work. Never 0x00 or 0x1A.
std::string MakeTextPool(Random& random) {
    // clang-format off
    static const char* const kWords[] = {
        "the",     "order",    "was",      "delivered", "to",        "customer", "invoice",  "paid",
        "by",      "cheque",   "call",     "before",    "noon",      "please",   "note",     "that",
        "account", "balance",  "due",      "within",    "thirty",    "days",     "of",       "receipt",
        "goods",   "returned", "damaged",  "in",        "transit",   "credit",   "issued",   "for",
        "amount",  "shown",    "above",    "and",       "stock",     "reorder",  "level",    "reached",
        "supplier", "confirmed", "shipment", "expected", "next",      "week",     "with",     "partial",
        "caf\xE9", "na\xEFve", "M\xFCller", "Stra\xDF" "e", "\x80" "120", "d\xE9j\xE0", "\xC5gren", "fa\xE7" "ade",
    };
    // clang-format on
    constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
    // The pool grows to at least 1 MiB, and memos are cut from it at random offsets.
    constexpr size_t kPoolBytes = 1 << 20;

    std::string pool;
    pool.reserve(kPoolBytes + 64);
    bool sentenceStart = true;
    while (pool.size() < kPoolBytes) {
        std::string word = kWords[random.Below(kWordCount)];
        // Only ASCII lowercase is capitalised; a word whose first byte is above 0x7F stays as it
        // is.
        if (sentenceStart && word[0] >= 'a' && word[0] <= 'z')
            word[0] = char(word[0] - 'a' + 'A');
        sentenceStart = false;
        // About one word in 40 is wrapped in double quotes.
        if (random.Below(40) == 0)
            word = "\"" + word + "\"";
        pool += word;
        // Separators out of 100 draws: 4 end the sentence with a CR LF line break, 8 with a full
        // stop and a space, 6 add a comma, and the other 82 a space.
        const uint32_t r = random.Below(100);
        if (r < 4) {
            pool += ".\r\n";
            sentenceStart = true;
        } else if (r < 12) {
            pool += ". ";
            sentenceStart = true;
        } else if (r < 18) {
            pool += ", ";
        } else {
            pool += ' ';
        }
    }
    return pool;
}

// One field descriptor: the name, copied into descriptor bytes 0 to 10, then the type letter, the
// width in the record and the decimals.
struct Field {
    const char* name;
    char type;
    uint8_t length;
    uint8_t decimals;
    uint8_t flags = 0;  // Visual FoxPro field flags (descriptor byte 18)
};

// dBASE III and IV layout. One deletion byte plus these widths gives an 86-byte record, and 7
// descriptors give a header of 32 * 7 + 33 = 257 bytes.
constexpr Field kFields[] = {
    {"ID", 'N', 10, 0},  {"NAME", 'C', 24, 0},  {"CITY", 'C', 20, 0},  {"AMOUNT", 'N', 12, 2},
    {"BORN", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0},
};

// Visual FoxPro marks its binary types 0x04 (no code page translation);
// NICKNAME is nullable (0x02) and so takes bit 0 of _NullFlags, the hidden
// system field (0x01 | 0x04) that closes the record.
constexpr uint8_t kBinary = 0x04;
constexpr uint8_t kNullable = 0x02;
constexpr uint8_t kSystem = 0x01;
// FoxPro layout. The widths sum to 114, so records are 115 bytes, and the header is 32 * 12 + 33 +
// 263 = 680 bytes with the backlink area.
constexpr Field kFoxProFields[] = {
    {"ID", 'I', 4, 0, kBinary},
    {"NAME", 'C', 24, 0},
    {"CITY", 'C', 20, 0},
    {"AMOUNT", 'N', 12, 2},
    {"BORN", 'D', 8, 0},
    {"ACTIVE", 'L', 1, 0},
    {"BALANCE", 'Y', 8, 4, kBinary},
    {"CHANGED", 'T', 8, 0, kBinary},
    {"RATE", 'B', 8, 3, kBinary},
    {"NOTES", 'M', 4, 0},
    {"NICKNAME", 'C', 16, 0, kNullable},
    {"_NullFlags", '0', 1, 0, kSystem | kBinary},
};

// FoxPro memo blocks are 64 bytes and follow a 512-byte header, so the first data block is 8.
constexpr size_t kFoxProBlockSize = 64;
constexpr size_t kFoxProMemoHeader = 512;
// Size of the area after the descriptor terminator, left zero.
constexpr size_t kFoxProBacklink = 263;

// Some entries hold bytes above 0x7F, letters in the same code page as the text pool.
const char* const kFirst[] = {"Anna", "Bernd",  "Chlo\xE9",  "David", "Eva",  "Fran\xE7ois", "Greta",
                              "Hugo", "Ingrid", "J\xFCrgen", "Karl",  "Lena", "Marta",       "Nils"};
const char* const kLast[] = {"Harwell",
                             "M\xFCller",
                             "\xD8stergaard",
                             "Nakamura",
                             "Smith",
                             "Lefebvre",
                             "O'Brien",
                             "Kowalski",
                             "Garc\xED"
                             "a",
                             "Jensen",
                             "Rossi",
                             "Dubois"};
const char* const kCities[] = {"Bremen",
                               "Lyon",
                               "Aarhus",
                               "Osaka",
                               "Leeds",
                               "K\xF8"
                               "benhavn",
                               "M\xFCnchen",
                               "Porto",
                               "Gda\xF1sk",
                               "Sevilla",
                               "Turku",
                               "Ghent"};
const char* const kNicknames[] = {"Ace",      "Bee",  "Chip", "Doc", "Fitz",
                                  "J\xF6rgi", "Kiki", "Lou",  "Mo",  "Z\xE9z\xE9"};

// Gives an array's length as uint32_t for Random::Below.
template <typename T, size_t N>
constexpr uint32_t CountOf(const T (&)[N]) {
    return uint32_t(N);
}

// Left-aligns text in a fixed-width field and pads with spaces; longer text is cut to the width.
void PutLeft(char* field, size_t width, std::string_view text) {
    const size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

// Right-aligns text, as numeric fields are stored, with the padding on the left.
void PutRight(char* field, size_t width, std::string_view text) {
    const size_t n = std::min(width, text.size());
    std::memset(field, ' ', width - n);
    std::memcpy(field + width - n, text.data(), n);
}

// The fields both layouts share, each drawing from the generator in the
// same order, so that a seed gives the same names, cities, amounts and dates.
void PutName(char* field, Random& random) {
    char text[64];
    // Drawn in separate statements: the order of function arguments is unspecified.
    const char* const first = kFirst[random.Below(CountOf(kFirst))];
    const char* const last = kLast[random.Below(CountOf(kLast))];
    // Both parts are short, so the result fits in 64 bytes, and PutLeft cuts it at 24.
    const int n = std::snprintf(text, sizeof text, "%s %s", first, last);
    PutLeft(field, 24, std::string_view(text, size_t(n)));
}

void PutCity(char* field, Random& random) {
    PutLeft(field, 20, kCities[random.Below(CountOf(kCities))]);
}

void PutAmount(char* field, Random& random) {
    char text[64];
    // Cents lie in [0, 10^8), and one draw in ten is negated: -12345 is written as -123.45. The
    // widest value, a signed 999999.99, takes 10 of the 12 bytes.
    const int64_t cents = int64_t(random.Below(100000000)) * (random.Below(10) == 0 ? -1 : 1);
    const int n = std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "",
                                static_cast<long long>(std::abs(cents) / 100),
                                static_cast<long long>(std::abs(cents) % 100));
    PutRight(field, 12, std::string_view(text, size_t(n)));
}

void PutDate(char* field, Random& random) {
    char text[64];
    // Days stop at 28, so every month and day pair is a real date, written in the 8-digit
    // year-month-day form of dBASE date fields.
    std::snprintf(text, sizeof text, "%04u%02u%02u", 1930 + random.Below(76), 1 + random.Below(12),
                  1 + random.Below(28));
    std::memcpy(field, text, 8);
}

char DrawLogical(Random& random) {
    // Returns T, F or ? with equal odds.
    return "TF?"[random.Below(3)];
}

void WriteHeader(BlockWriter& table, uint8_t version, uint8_t tableFlags, uint8_t codePageMark,
                 int64_t records, size_t headerSize, size_t recordLength) {
    // Builds the 32-byte table header: version at 0, update stamp at 1 to 3, record count at 4,
    // header size at 8, record length at 10, table flags at 28, code page mark at 29, and zeros
    // elsewhere.
    uint8_t header[32] = {};
    header[0] = version;
    header[1] = 124;  // last update 2024-01-15, fixed so that runs give the same bytes
    header[2] = 1;
    header[3] = 15;
    StoreUInt32(header + 4, uint32_t(records));
    StoreUInt16(header + 8, uint32_t(headerSize));
    StoreUInt16(header + 10, uint32_t(recordLength));
    header[28] = tableFlags;
    header[29] = codePageMark;
    table.Append(header, sizeof header);
}

// Stores big-endian, as the FoxPro memo header and memo block headers are written here.
void StoreUInt32BigEndian(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Writes the low 32 bits first, giving a little-endian 64-bit value like the record's other binary
// fields.
void StoreUInt64(uint8_t* p, uint64_t v) {
    StoreUInt32(p, uint32_t(v));
    StoreUInt32(p + 4, uint32_t(v >> 32));
}

GeneratedTable GenerateFoxProTable(const std::string& folder, const std::string& stem,
                                   const GeneratorOptions& options, const std::atomic<int>& cancel) {
    Random random(options.seed);
    // The pool is drawn before any record, so every record value depends on the seed through this
    // fixed order.
    const std::string pool = MakeTextPool(random);

    GeneratedTable result;
    result.tablePath = folder + "/" + stem + ".dbf";
    result.memoPath = folder + "/" + stem + ".fpt";

    constexpr size_t kFieldCount = sizeof kFoxProFields / sizeof kFoxProFields[0];
    // Starts at 1 for the deletion flag byte that opens each record.
    size_t recordLength = 1;
    for (const Field& f : kFoxProFields)
        recordLength += f.length;

    BlockWriter table(result.tablePath);
    // Flag 0x02: the table has a memo file. Code page mark 0x03: Windows-1252.
    WriteHeader(table, 0x30, 0x02, 0x03, options.records, 32 * kFieldCount + 33 + kFoxProBacklink,
                recordLength);
    // Each field's offset in the record, starting after the deletion flag; it is stored in
    // descriptor bytes 12 to 15.
    uint32_t displacement = 1;
    for (const Field& f : kFoxProFields) {
        uint8_t descriptor[32] = {};
        std::memcpy(descriptor, f.name, std::strlen(f.name));
        descriptor[11] = uint8_t(f.type);
        StoreUInt32(descriptor + 12, displacement);
        descriptor[16] = f.length;
        descriptor[17] = f.decimals;
        descriptor[18] = f.flags;
        table.Append(descriptor, sizeof descriptor);
        displacement += f.length;
    }
    // Ends the descriptor array.
    table.Append("\x0D", 1);
    table.AppendZeros(kFoxProBacklink);  // a free table: no database container

    BlockWriter memo(result.memoPath);
    memo.AppendZeros(kFoxProMemoHeader);  // written at the end
    // Block numbers count from the start of the file, so the 512-byte header fills blocks 0 to 7.
    uint32_t nextBlock = kFoxProMemoHeader / kFoxProBlockSize;

    std::vector<char> record(recordLength);
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(record.data());
    for (int64_t i = 0; i < options.records; ++i) {
        // Cancel is polled every 4096 records; an early return gives back the paths while the
        // files are incomplete.
        if ((i & 4095) == 0 && cancel.load() != 0)
            return result;
        char* p = record.data();
        *p++ = ' ';
        // The integer ID holds the 1-based record number in 4 little-endian bytes.
        StoreUInt32(bytes + (p - record.data()), uint32_t(i + 1));
        p += 4;
        PutName(p, random);
        p += 24;
        PutCity(p, random);
        p += 20;
        PutAmount(p, random);
        p += 12;
        PutDate(p, random);
        p += 8;
        *p++ = DrawLogical(random);

        // Currency up to about 10^9 with four decimals, a tenth negative.
        int64_t balance = int64_t(random.Below(1000000000)) * 10000 + random.Below(10000);
        if (random.Below(10) == 0)
            balance = -balance;
        // Currency is an integer scaled by 10^4: 123456789 * 10000 + 42 holds 123456789.0042.
        StoreUInt64(bytes + (p - record.data()), uint64_t(balance));
        p += 8;

        // Datetimes from 1990 to 2024; one in twenty empty (all zero).
        if (random.Below(20) == 0) {
            std::memset(p, 0, 8);
        } else {
            const uint32_t julianDay = 2447893 + random.Below(12784);  // 2447893: 1990-01-01
            StoreUInt32(bytes + (p - record.data()), julianDay);
            // The second word holds the milliseconds into the day, below 86400000.
            StoreUInt32(bytes + (p - record.data()) + 4, random.Below(86400000));
        }
        p += 8;

        // Three decimals, so that most values have no exact binary form.
        const double rate = (double(random.Below(2000000000)) - 1e9) / 1000.0;
        // memcpy takes the double's bits without breaking aliasing rules. Values run from -10^6 to
        // just under 10^6.
        uint64_t rateBits;
        std::memcpy(&rateBits, &rate, sizeof rateBits);
        StoreUInt64(bytes + (p - record.data()), rateBits);
        p += 8;

        uint32_t memoBlock = 0;
        if (random.Below(2) == 0) {
            // Half the records get a memo of 0 to 2000 bytes, cut from the pool at a start that
            // keeps the whole memo inside it.
            const size_t length = random.Below(uint32_t(kMaxMemoText + 1));
            const size_t start = random.Below(uint32_t(pool.size() - length));
            memoBlock = nextBlock;
            uint8_t blockHeader[8];
            StoreUInt32BigEndian(blockHeader, 1);  // text
            StoreUInt32BigEndian(blockHeader + 4, uint32_t(length));
            memo.Append(blockHeader, sizeof blockHeader);
            memo.Append(pool.data() + start, length);
            const size_t used = sizeof blockHeader + length;
            // Rounds up to whole 64-byte blocks: 8 + 1000 = 1008 bytes take 16 blocks with 16
            // bytes of padding, and the next memo starts 16 blocks on.
            const size_t blocks = (used + kFoxProBlockSize - 1) / kFoxProBlockSize;
            memo.AppendZeros(blocks * kFoxProBlockSize - used);
            nextBlock += uint32_t(blocks);
            ++result.memoCount;
        }
        // The memo pointer is a block number, and 0 when the record has no memo, since block 0
        // belongs to the header.
        StoreUInt32(bytes + (p - record.data()), memoBlock);
        p += 4;

        // A null value is blank, as FoxPro leaves it.
        uint8_t nullFlags = 0;
        // One nickname in four is null: its text is blank and bit 0 of the closing _NullFlags byte
        // is set.
        if (random.Below(4) == 0) {
            std::memset(p, ' ', 16);
            nullFlags |= 0x01;
        } else {
            PutLeft(p, 16, kNicknames[random.Below(CountOf(kNicknames))]);
        }
        p += 16;
        *p++ = char(nullFlags);
        table.Append(record.data(), record.size());
    }
    // End-of-file marker after the last record, counted in tableBytes.
    table.Append("\x1A", 1);
    result.tableBytes = table.Written();
    table.Close();

    uint8_t memoHeader[kFoxProMemoHeader] = {};
    // The header holds the next free block, big-endian at offset 0, and the block size in bytes 6
    // and 7.
    StoreUInt32BigEndian(memoHeader, nextBlock);
    memoHeader[6] = uint8_t(kFoxProBlockSize >> 8);
    memoHeader[7] = uint8_t(kFoxProBlockSize);
    memo.WriteAt(0, memoHeader, sizeof memoHeader);
    result.memoBytes = memo.Written();
    memo.Close();
    return result;
}

}  // namespace

// Label of a variant for report lines; any value not matched by a case gets the FoxPro label.
const char* Describe(MemoVariant variant) {
    switch (variant) {
        case MemoVariant::DBase3:
            return "dBASE III memo (text ended by 1A 1A, version 0x83)";
        case MemoVariant::DBase4:
            return "dBASE IV memo (length-prefixed blocks, version 0x8B)";
        case MemoVariant::VisualFoxPro:
            break;
    }
    return "Visual FoxPro table with .fpt memo (version 0x30, 64-byte blocks)";
}

GeneratedTable GenerateTable(const std::string& folder, const std::string& stem,
                             const GeneratorOptions& options, const std::atomic<int>& cancel) {
    if (options.variant == MemoVariant::VisualFoxPro)
        return GenerateFoxProTable(folder, stem, options, cancel);

    Random random(options.seed);
    const std::string pool = MakeTextPool(random);

    GeneratedTable result;
    result.tablePath = folder + "/" + stem + ".dbf";
    result.memoPath = folder + "/" + stem + ".DBT";
    const bool dbase4 = options.variant == MemoVariant::DBase4;

    constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
    size_t recordLength = 1;
    for (const Field& f : kFields)
        recordLength += f.length;

    BlockWriter table(result.tablePath);
    // Version 0x8B or 0x83 marks a table with a dBASE IV or a dBASE III memo; there are no table
    // flags and no code page mark.
    WriteHeader(table, dbase4 ? 0x8B : 0x83, 0, 0, options.records, 32 * kFieldCount + 33, recordLength);
    // Descriptor bytes 12 to 15 stay zero here, unlike in the FoxPro layout.
    for (const Field& f : kFields) {
        uint8_t descriptor[32] = {};
        std::memcpy(descriptor, f.name, std::strlen(f.name));
        descriptor[11] = uint8_t(f.type);
        descriptor[16] = f.length;
        descriptor[17] = f.decimals;
        table.Append(descriptor, sizeof descriptor);
    }
    table.Append("\x0D", 1);

    BlockWriter memo(result.memoPath);
    memo.AppendZeros(kBlockSize);  // block 0, written at the end
    // Block 0 holds the header, so the first memo goes into block 1.
    uint32_t nextBlock = 1;

    std::vector<char> record(recordLength);
    char text[64];
    for (int64_t i = 0; i < options.records; ++i) {
        if ((i & 4095) == 0 && cancel.load() != 0)
            return result;
        char* p = record.data();
        *p++ = ' ';

        // The ID is the 1-based record number as right-aligned text in a 10-wide numeric field.
        int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(i + 1));
        PutRight(p, 10, std::string_view(text, size_t(n)));
        p += 10;
        PutName(p, random);
        p += 24;
        PutCity(p, random);
        p += 20;
        PutAmount(p, random);
        p += 12;
        PutDate(p, random);
        p += 8;
        *p++ = DrawLogical(random);

        if (random.Below(2) == 0) {
            const size_t length = random.Below(uint32_t(kMaxMemoText + 1));
            const size_t start = random.Below(uint32_t(pool.size() - length));
            // The memo pointer is the block number as right-aligned text: block 37 becomes eight
            // spaces followed by 37.
            n = std::snprintf(text, sizeof text, "%u", nextBlock);
            PutRight(p, 10, std::string_view(text, size_t(n)));

            const int64_t before = memo.Written();
            if (dbase4) {
                // The dBASE IV block header is FF FF 08 00, followed by the length including these
                // 8 bytes.
                uint8_t blockHeader[8] = {0xFF, 0xFF, 0x08, 0x00};
                StoreUInt32(blockHeader + 4, uint32_t(length + 8));
                memo.Append(blockHeader, sizeof blockHeader);
                memo.Append(pool.data() + start, length);
            } else {
                memo.Append(pool.data() + start, length);
                // dBASE III memos end with two 1A bytes instead of carrying a length.
                memo.Append("\x1A\x1A", 2);
            }
            const size_t used = size_t(memo.Written() - before);
            // Rounds up to 512-byte blocks: 1000 bytes of text plus the 2-byte end take 2 blocks
            // with 22 bytes of padding.
            const size_t blocks = (used + kBlockSize - 1) / kBlockSize;
            memo.AppendZeros(blocks * kBlockSize - used);
            nextBlock += uint32_t(blocks);
            ++result.memoCount;
        } else {
            // A record without a memo gets a blank pointer field.
            std::memset(p, ' ', 10);
        }
        p += 10;
        table.Append(record.data(), record.size());
    }
    table.Append("\x1A", 1);
    result.tableBytes = table.Written();
    table.Close();

    uint8_t memoHeader[kBlockSize] = {};
    // The next free block goes little-endian at offset 0, and dBASE IV also records the block size
    // at offset 20.
    StoreUInt32(memoHeader, nextBlock);
    if (dbase4)
        StoreUInt16(memoHeader + 20, kBlockSize);
    memo.WriteAt(0, memoHeader, sizeof memoHeader);
    result.memoBytes = memo.Written();
    memo.Close();
    return result;
}

// Fills a file of the given size with seeded pseudo-random bytes, 4096 at a time.
void WriteRandomBytes(const std::string& path, int64_t bytes, uint64_t seed, const std::atomic<int>& cancel) {
    Random random(seed);
    BlockWriter file(path);
    uint8_t chunk[4096];
    for (int64_t left = bytes; left > 0;) {
        // On cancel it returns without Close, so the destructor closes the file and bytes still in
        // the buffer are not written.
        if (cancel.load() != 0)
            return;
        // 512 values of 8 bytes fill each chunk, and the last chunk is cut to what is left: 10000
        // bytes give chunks of 4096, 4096 and 1808.
        for (size_t i = 0; i < sizeof chunk; i += 8)
            StoreUInt64(chunk + i, random.Next());
        const size_t n = size_t(std::min<int64_t>(left, int64_t(sizeof chunk)));
        file.Append(chunk, n);
        left -= int64_t(n);
    }
    file.Close();
}

}  // namespace bench

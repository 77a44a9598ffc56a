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

constexpr size_t kBlockSize = 512;
constexpr size_t kMaxMemoText = 2000;

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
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
    explicit BlockWriter(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            Fail("create");
        m_buffer.reserve(kFlushBytes + 64 * 1024);
    }
    ~BlockWriter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void Append(const void* bytes, size_t n) {
        m_buffer.insert(m_buffer.end(), static_cast<const uint8_t*>(bytes),
                        static_cast<const uint8_t*>(bytes) + n);
        m_written += int64_t(n);
        if (m_buffer.size() >= kFlushBytes)
            Flush();
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void AppendZeros(size_t n) {
        m_buffer.resize(m_buffer.size() + n, 0);
        m_written += int64_t(n);
    }
    int64_t Written() const { return m_written; }

    void WriteAt(int64_t offset, const void* bytes, size_t n) {
        Flush();
        if (::pwrite(m_fd, bytes, n, off_t(offset)) != ssize_t(n))
            Fail("write");
    }
    void Close() {
        Flush();
        if (::close(m_fd) != 0) {
            m_fd = -1;
            Fail("close");
        }
        m_fd = -1;
    }

private:
    static constexpr size_t kFlushBytes = 4 << 20;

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
    [[noreturn]] void Fail(const char* operation) {
        throw std::runtime_error(m_path + ": cannot " + operation + ": " + std::strerror(errno));
    }

    std::string m_path;
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    int64_t m_written = 0;
};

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
    constexpr size_t kPoolBytes = 1 << 20;

    std::string pool;
    pool.reserve(kPoolBytes + 64);
    bool sentenceStart = true;
    while (pool.size() < kPoolBytes) {
        std::string word = kWords[random.Below(kWordCount)];
        if (sentenceStart && word[0] >= 'a' && word[0] <= 'z')
            word[0] = char(word[0] - 'a' + 'A');
        sentenceStart = false;
        if (random.Below(40) == 0)
            word = "\"" + word + "\"";
        pool += word;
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

struct Field {
    const char* name;
    char type;
    uint8_t length;
    uint8_t decimals;
};

constexpr Field kFields[] = {
    {"ID", 'N', 10, 0},  {"NAME", 'C', 24, 0},  {"CITY", 'C', 20, 0},  {"AMOUNT", 'N', 12, 2},
    {"BORN", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0},
};
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

void PutLeft(char* field, size_t width, std::string_view text) {
    const size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

void PutRight(char* field, size_t width, std::string_view text) {
    const size_t n = std::min(width, text.size());
    std::memset(field, ' ', width - n);
    std::memcpy(field + width - n, text.data(), n);
}

}  // namespace

const char* Describe(MemoVariant variant) {
    return variant == MemoVariant::DBase3 ? "dBASE III memo (text ended by 1A 1A, version 0x83)"
                                          : "dBASE IV memo (length-prefixed blocks, version 0x8B)";
}

GeneratedTable GenerateTable(const std::string& folder, const std::string& stem,
                             const GeneratorOptions& options, const std::atomic<int>& cancel) {
    static const char* const kFirst[] = {"Anna",        "Bernd", "Chlo\xE9", "David",  "Eva",
                                         "Fran\xE7ois", "Greta", "Hugo",     "Ingrid", "J\xFCrgen",
                                         "Karl",        "Lena",  "Marta",    "Nils"};
    static const char* const kLast[] = {"Harwell",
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
    static const char* const kCities[] = {"Bremen",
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

    Random random(options.seed);
    const std::string pool = MakeTextPool(random);

    GeneratedTable result;
    result.tablePath = folder + "/" + stem + ".dbf";
    result.memoPath = folder + "/" + stem + ".DBT";
    const bool dbase4 = options.variant == MemoVariant::DBase4;

    size_t recordLength = 1;
    for (const Field& f : kFields)
        recordLength += f.length;

    BlockWriter table(result.tablePath);
    uint8_t header[32] = {};
    header[0] = dbase4 ? 0x8B : 0x83;
    header[1] = 124;  // last update 2024-01-15, fixed so that runs give the same bytes
    header[2] = 1;
    header[3] = 15;
    StoreUInt32(header + 4, uint32_t(options.records));
    StoreUInt16(header + 8, uint32_t(32 * kFieldCount + 33));
    StoreUInt16(header + 10, uint32_t(recordLength));
    table.Append(header, sizeof header);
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
    uint32_t nextBlock = 1;

    std::vector<char> record(recordLength);
    char text[64];
    for (int64_t i = 0; i < options.records; ++i) {
        if ((i & 4095) == 0 && cancel.load() != 0)
            return result;
        char* p = record.data();
        *p++ = ' ';

        int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(i + 1));
        PutRight(p, 10, std::string_view(text, size_t(n)));
        p += 10;

        n = std::snprintf(text, sizeof text, "%s %s", kFirst[random.Below(sizeof kFirst / sizeof *kFirst)],
                          kLast[random.Below(sizeof kLast / sizeof *kLast)]);
        PutLeft(p, 24, std::string_view(text, size_t(n)));
        p += 24;

        PutLeft(p, 20, kCities[random.Below(sizeof kCities / sizeof *kCities)]);
        p += 20;

        const int64_t cents = int64_t(random.Below(100000000)) * (random.Below(10) == 0 ? -1 : 1);
        n = std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "",
                          static_cast<long long>(std::abs(cents) / 100),
                          static_cast<long long>(std::abs(cents) % 100));
        PutRight(p, 12, std::string_view(text, size_t(n)));
        p += 12;

        n = std::snprintf(text, sizeof text, "%04u%02u%02u", 1930 + random.Below(76), 1 + random.Below(12),
                          1 + random.Below(28));
        std::memcpy(p, text, 8);
        p += 8;

        *p++ = "TF?"[random.Below(3)];

        if (random.Below(2) == 0) {
            const size_t length = random.Below(uint32_t(kMaxMemoText + 1));
            const size_t start = random.Below(uint32_t(pool.size() - length));
            n = std::snprintf(text, sizeof text, "%u", nextBlock);
            PutRight(p, 10, std::string_view(text, size_t(n)));

            const int64_t before = memo.Written();
            if (dbase4) {
                uint8_t blockHeader[8] = {0xFF, 0xFF, 0x08, 0x00};
                StoreUInt32(blockHeader + 4, uint32_t(length + 8));
                memo.Append(blockHeader, sizeof blockHeader);
                memo.Append(pool.data() + start, length);
            } else {
                memo.Append(pool.data() + start, length);
                memo.Append("\x1A\x1A", 2);
            }
            const size_t used = size_t(memo.Written() - before);
            const size_t blocks = (used + kBlockSize - 1) / kBlockSize;
            memo.AppendZeros(blocks * kBlockSize - used);
            nextBlock += uint32_t(blocks);
            ++result.memoCount;
        } else {
            std::memset(p, ' ', 10);
        }
        p += 10;
        table.Append(record.data(), record.size());
    }
    table.Append("\x1A", 1);
    result.tableBytes = table.Written();
    table.Close();

    uint8_t memoHeader[kBlockSize] = {};
    StoreUInt32(memoHeader, nextBlock);
    if (dbase4)
        StoreUInt16(memoHeader + 20, kBlockSize);
    memo.WriteAt(0, memoHeader, sizeof memoHeader);
    result.memoBytes = memo.Written();
    memo.Close();
    return result;
}

}  // namespace bench

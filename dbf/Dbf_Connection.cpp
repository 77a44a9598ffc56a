#include "Dbf_Connection.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace dbf {
namespace {

constexpr size_t kMemoChunk = 64 * 1024;

int32_t ClampToInt32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

}  // namespace

const char* Describe(LayoutSource source) {
    switch (source) {
        case LayoutSource::StoredHeader:
            return "stored header accepted";
        case LayoutSource::ScannedHeader:
            return "rebuilt by the terminator scan";
        case LayoutSource::BorrowedSchema:
            return "borrowed from the donor table";
        case LayoutSource::None:
            break;
    }
    return "no layout settled";
}

Dbf_Connection::Dbf_Connection(ProcessRunningFlag& processRunning, const Dbf_CodePage& codePage)
    : m_processRunning(processRunning), m_codePage(codePage) {}

Dbf_Connection::~Dbf_Connection() = default;

bool Dbf_Connection::AnalyzeTable(const std::string& path) {
    // A failed open is not reported here: the first read raises it.
    if (!IsSameTable(path))
        OpenTable(path);
    m_layoutSource = LayoutSource::None;

    bool result;
    if (ReadHeader()) {
        // A believable header with unusable descriptors is not retried by the scan.
        result = ReadFieldDescriptors();
        if (result)
            m_layoutSource = LayoutSource::StoredHeader;
    } else {
        m_nFieldCount = 0;
        m_nHeaderSize = ScanHeaderSize();
        m_nFieldCount = FieldCountForHeaderSize(m_nHeaderSize);
        result = ReadFieldDescriptors();
        if (result) {
            m_nRecordLength = SumFieldLengths() + 1;  // + the deletion flag
            m_layoutSource = LayoutSource::ScannedHeader;
        }
    }
    // A stop part-way leaves descriptors or lengths unread: no layout.
    if (!IsRunning()) {
        m_layoutSource = LayoutSource::None;
        return false;
    }
    if (result)
        m_nRecordCount = ComputeRecordCount();
    return result;
}

bool Dbf_Connection::OpenTable(const std::string& path) {
    if (!m_TableFile.Open(path, *m_files))
        return false;
    m_strTablePath = path;
    return true;
}

bool Dbf_Connection::IsSameTable(const std::string& path) const {
    return m_TableFile.IsOpen() && m_TableFile.Path() == path;
}

bool Dbf_Connection::ReadHeader() {
    m_TableFile.Seek(0, Dbf_File::SeekFrom::Begin);
    m_TableFile.Read(m_Header.bytes, sizeof m_Header.bytes);

    const int32_t claimedRecords = m_Header.RecordCount();
    const int32_t headerSize = m_Header.HeaderSize();
    const int32_t recordLength = m_Header.RecordLength();
    if (claimedRecords <= 0 || headerSize <= 32 || recordLength <= 0)
        return false;

    m_nRecordCount = claimedRecords;
    m_nHeaderSize = headerSize;
    m_nRecordLength = recordLength;
    m_nFieldCount = FieldCountForHeaderSize(headerSize);

    // The file must hold, after the header, the terminator and an end-of-file
    // byte, at least the records the header claims.
    const int64_t dataArea = m_TableFile.Length() - 32 * int64_t(m_nFieldCount) - 34;
    if (dataArea / recordLength < claimedRecords)
        return false;

    m_TableFile.Seek(32, Dbf_File::SeekFrom::Begin);
    return true;
}

void Dbf_Connection::TakeLayout(const Dbf_Connection& other) {
    m_nHeaderSize = other.m_nHeaderSize;
    m_nFieldCount = other.m_nFieldCount;
    m_nRecordLength = other.m_nRecordLength;
    AllocateFields(m_nFieldCount);
    if (other.m_pFields)
        std::copy_n(other.m_pFields.get(), m_nFieldCount, m_pFields.get());
}

void Dbf_Connection::AllocateFields(int count) {
    // Entries that are never read stay zero, so their names read as empty.
    m_pFields.reset(new Dbf_FieldDescriptor[size_t(count)]());
}

bool Dbf_Connection::ReadFieldDescriptors() {
    const uint64_t cap = uint64_t(m_TableFile.Length()) / 32;
    if (m_nFieldCount < 1 || m_nFieldCount > kMaxFieldCount)
        return false;
    AllocateFields(m_nFieldCount);
    if (uint64_t(m_nFieldCount) > cap)
        return false;

    m_TableFile.Seek(32, Dbf_File::SeekFrom::Begin);
    size_t bytesRead = 0;
    bool emptyName = false;
    for (int i = 0; i < m_nFieldCount; ++i) {
        if (!IsRunning())
            break;
        bytesRead += m_TableFile.Read(m_pFields[size_t(i)].bytes, 32);
        // One field may go without a name; among several, an empty name
        // means the descriptors are not where we looked.
        if (m_pFields[size_t(i)].HasEmptyName() && m_nFieldCount != 1) {
            emptyName = true;
            break;
        }
    }
    if (bytesRead % 32 != 0 || emptyName || !IsRunning())
        return false;

    m_nRecordLength = m_Header.RecordLength();
    return true;
}

int32_t Dbf_Connection::ScanHeaderSize() {
    const int64_t length = m_TableFile.Length();

    // Byte scan: the first 0x0D after the main header.
    int64_t found = -1;
    for (int64_t pos = 32; pos < length && found < 0;) {
        size_t n = size_t(std::min<int64_t>(1 << 20, length - pos));
        const uint8_t* bytes = m_TableFile.View(pos, n);
        if (const void* hit = std::memchr(bytes, kHeaderTerminator, n))
            found = pos + (static_cast<const uint8_t*>(hit) - bytes);
        pos += int64_t(n);
    }
    if (found >= 0) {
        if ((found - 32) % 32 == 0)
            return ClampToInt32(found + 1);
    } else if ((length - 2) % 32 == 0) {
        return ClampToInt32(length + 31);
    }

    // Aligned scan: a 0x0D that ends a whole number of descriptor slots,
    // passing over one that fell inside a descriptor (a damaged name, say).
    for (int64_t j = 1;; ++j) {
        if (32 * j > length)
            return ClampToInt32(length + 33);
        int64_t pos = 32 + 32 * j;
        if (m_TableFile.ByteAt(pos) == kHeaderTerminator)
            return ClampToInt32(pos + 1);
    }
}

int32_t Dbf_Connection::SumFieldLengths() const {
    int32_t sum = 0;
    for (int i = 0; i < m_nFieldCount; ++i) {
        if (!IsRunning())
            break;
        sum += m_pFields[size_t(i)].Length();
    }
    return sum;
}

int64_t Dbf_Connection::ComputeRecordCount() {
    // Whole records between the first record's position and the end of the
    // file, not counting a final end-of-file byte. A layout larger than the
    // file (borrowed, or rebuilt from a bad scan) leaves no record at all.
    m_nRemainderBytes = 0;
    if (m_nRecordLength <= 0)
        return 0;
    const int64_t length = m_TableFile.Length();
    int64_t dataArea = length - m_nHeaderSize;
    if (dataArea > 0 && m_TableFile.ByteAt(length - 1) == kEndOfFile)
        --dataArea;
    if (dataArea <= 0)
        return 0;
    m_nRemainderBytes = dataArea % m_nRecordLength;
    return dataArea / m_nRecordLength;
}

std::string Dbf_Connection::GetFieldName(int fieldNumber) const {
    return m_codePage.ToText(m_pFields[size_t(fieldNumber - 1)].RawName());
}

void Dbf_Connection::CloseTable() {
    m_pFields.reset();
    m_TableFile.Close();
    m_memoFile.Close();
    m_memoLookedUp = false;
}

std::unique_ptr<Dbf_Connection> Dbf_Connection::OpenSecondReader() {
    auto reader = std::make_unique<Dbf_Connection>(m_processRunning, m_codePage);
    reader->m_files = m_files;
    reader->m_TableFile.OpenSharing(m_TableFile);
    reader->m_strTablePath = m_strTablePath;
    reader->TakeLayout(*this);
    reader->m_nRecordCount = m_nRecordCount;
    reader->m_nRemainderBytes = m_nRemainderBytes;
    reader->m_Header = m_Header;
    reader->m_layoutSource = m_layoutSource;
    // The memo file is opened here if it has not been used yet: a second
    // open of it would be refused by its own hold.
    reader->m_memoTablePath = m_strTablePath;
    reader->m_memoLookedUp = true;
    reader->m_memoCuts = m_memoCuts;
    if (Dbf_File* memo = MemoFileFor(m_strTablePath))
        reader->m_memoFile.OpenSharing(*memo);
    return reader;
}

bool Dbf_Connection::LoadSchemaFromFile(const std::string& schemaPath) {
    auto donor = std::make_unique<Dbf_Connection>(m_processRunning, m_codePage);
    donor->m_files = m_files;
    if (!donor->AnalyzeTable(schemaPath)) {
        donor->CloseTable();
        return false;
    }
    TakeLayout(*donor);
    // Measured on this table's own file, with the borrowed layout.
    m_nRecordCount = ComputeRecordCount();
    donor->CloseTable();
    m_layoutSource = LayoutSource::BorrowedSchema;
    return true;
}

std::string Dbf_Connection::ReadFieldValue(int fieldIndex, int64_t recordIndex) {
    int64_t offset = 0;
    for (int i = 0; i < fieldIndex; ++i)
        offset += m_pFields[size_t(i)].Length();
    const Dbf_FieldDescriptor& field = m_pFields[size_t(fieldIndex)];
    const size_t length = field.Length();
    if (length == 0)
        return std::string();

    const int64_t position = int64_t(m_nRecordLength) * recordIndex + m_nHeaderSize + offset + 1;
    const uint8_t* bytes = m_TableFile.View(position, length);
    std::string text;
    m_codePage.AppendText(bytes, length, text);
    if (field.Type() == 'M')
        return ReadMemoText(m_strTablePath, text);
    return text;
}

void Dbf_Connection::ReadRecordText(int64_t recordIndex, Dbf_RecordText& out) {
    out.Clear();
    const size_t span = FieldSpan();
    const int64_t start = int64_t(m_nRecordLength) * recordIndex + m_nHeaderSize;
    // Fields are taken at their offsets even where the descriptors add up to
    // more than the record length, as ReadFieldValue does.
    const uint8_t* record = m_TableFile.View(start, span);

    size_t offset = 1;
    for (int i = 0; i < m_nFieldCount; ++i) {
        if (i > 0 && !IsRunning())
            break;  // a stop leaves the record with its leading cells
        const Dbf_FieldDescriptor& field = m_pFields[size_t(i)];
        const size_t length = field.Length();
        if (length != 0) {
            if (field.Type() == 'M') {
                m_blockText.clear();
                m_codePage.AppendText(record + offset, length, m_blockText);
                int32_t block = ParseBlockNumber(m_blockText);
                if (block > 0)
                    if (Dbf_File* memo = MemoFileFor(m_strTablePath))
                        AppendMemoText(*memo, block, out.Text());
            } else {
                m_codePage.AppendText(record + offset, length, out.Text());
            }
        }
        out.EndCell();
        offset += length;
    }
}

const uint8_t* Dbf_Connection::ReadRecordBytes(int64_t recordIndex, size_t length) {
    const int64_t start = int64_t(m_nRecordLength) * recordIndex + m_nHeaderSize;
    return m_TableFile.View(start, length);
}

size_t Dbf_Connection::FieldSpan() const {
    size_t span = 1;
    for (int i = 0; i < m_nFieldCount; ++i)
        span += m_pFields[size_t(i)].Length();
    return span;
}

int32_t Dbf_Connection::ParseBlockNumber(std::string_view text) {
    size_t i = 0;
    // The blanks of the "C" locale, whatever locale the program runs in.
    const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;  // saturate; keeps the sign right
    }
    if (negative)
        return value > INT32_MAX ? INT32_MIN : int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

std::string Dbf_Connection::FindMemoFile(const std::string& tablePath, const Dbf_FileSystem& files) {
    // The table's name up to the last dot of its file name (a dot in a folder
    // name is not an extension), plus ".DBT".
    const size_t slash = tablePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = tablePath.rfind('.');
    const size_t stemEnd = dot == std::string::npos || dot < nameStart ? tablePath.size() : dot;
    const std::string exact = tablePath.substr(0, stemEnd) + ".DBT";
    if (files.IsRegularFile(exact))
        return exact;

    // File names tell case apart here; old tables often come as x.dbt or X.Dbt.
    const std::string folder = slash == std::string::npos ? std::string() : tablePath.substr(0, nameStart);
    const std::string stem = tablePath.substr(nameStart, stemEnd - nameStart);
    const std::string memoName = stem + ".DBT";
    std::vector<std::string> names = files.List(folder);
    std::sort(names.begin(), names.end());
    const auto stemOf = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
    const auto isTable = [&](const std::string& name) {
        const size_t at = name.rfind('.');
        return at != std::string::npos && ::strcasecmp(name.c_str() + at, ".dbf") == 0;
    };
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (::strcasecmp(name.c_str(), memoName.c_str()) == 0 && files.IsRegularFile(folder + name))
            matches.push_back(name);
    // The same stem with the extension in another case first; then the stem
    // in another case, unless a table of exactly that name owns it.
    for (const std::string& match : matches)
        if (stemOf(match) == stem)
            return folder + match;
    for (const std::string& match : matches) {
        const std::string owner = stemOf(match);
        const bool ownedByAnother = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return isTable(name) && stemOf(name) == owner;
        });
        if (!ownedByAnother)
            return folder + match;
    }
    return std::string();
}

Dbf_File* Dbf_Connection::MemoFileFor(const std::string& tablePath) {
    if (!m_memoLookedUp || tablePath != m_memoTablePath) {
        m_memoFile.Close();
        m_memoTablePath = tablePath;
        m_memoLookedUp = true;
        m_memoProblem.clear();
        m_memoCuts->Clear();
        const std::string memoPath = FindMemoFile(tablePath, *m_files);
        // A missing memo file gives empty memo text. One that is there but
        // cannot be opened gives it too, and the reason is kept for the
        // caller to report: its text exists and must not vanish unnoticed.
        if (!memoPath.empty() && !m_memoFile.Open(memoPath, *m_files))
            m_memoProblem = Dbf_FileError(memoPath, "open", m_memoFile.OpenError()).what();
    }
    return m_memoFile.IsOpen() ? &m_memoFile : nullptr;
}

bool Dbf_Connection::HasMemoFields() const {
    for (int i = 0; i < m_nFieldCount; ++i)
        if ((Field(i).Type() == 'M' || Field(i).Type() == 'G') && Field(i).Length() > 0)
            return true;
    return false;
}

std::string Dbf_Connection::MemoFileProblem() {
    if (!HasMemoFields())
        return std::string();
    MemoFileFor(m_strTablePath);
    return m_memoProblem;
}

std::string Dbf_Connection::ReadMemoText(const std::string& tablePath, const std::string& blockText) {
    Dbf_File* memo = MemoFileFor(tablePath);
    if (!memo)
        return std::string();
    const int32_t block = ParseBlockNumber(blockText);
    std::string text;
    if (block > 0)
        AppendMemoText(*memo, block, text);
    return text;
}

// Memo layouts, by the first bytes of the memo's block:
//   FF FF xx xx, then a signed 32-bit length that counts these 8 bytes:
//     the text is the (length - 8) bytes that follow; 0x1A is ordinary text.
//   anything else: the text runs from the block start across following
//     blocks up to the first 1A 1A pair, or a 0x1A that is the file's last byte.
// Either way the end of the memo file ends the text, and so does kMemoLimit.
// Calls append(bytes, n) for each run of the memo's bytes, in order, while
// running() holds. Returns true when the memo was cut at kMemoLimit.
template <typename Append, typename Running>
static bool ScanMemo(Dbf_File& memo, int32_t block, Append append, Running running) {
    const int64_t start = int64_t(block) * kMemoBlockSize;
    const int64_t length = memo.Length();
    if (!running() || start > length)
        return false;

    if (memo.ByteAt(start) == 0xFF) {
        if (start == length - 1)
            return false;
        if (memo.ByteAt(start + 1) == 0xFF) {
            const int32_t declared = LoadInt32(memo.View(start + 4, 4));
            if (declared < 0 || !running())
                return false;
            const int64_t limit = start + 8 + kMemoLimit;
            const int64_t end = std::min({start + declared, length, limit});
            for (int64_t pos = start + 8; pos < end && running();) {
                const size_t n = size_t(std::min<int64_t>(kMemoChunk, end - pos));
                append(memo.View(pos, n), n);
                pos += int64_t(n);
            }
            return end == limit && start + declared > limit;
        }
    }

    const int64_t scanEnd = std::min(length, start + kMemoLimit);
    for (int64_t pos = start; pos < scanEnd;) {
        const size_t n = size_t(std::min<int64_t>(kMemoChunk, scanEnd - pos));
        // One byte more than the chunk, to see the partner of a 0x1A at its end.
        const uint8_t* bytes = memo.View(pos, n + 1);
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

void Dbf_Connection::AppendMemoText(Dbf_File& memo, int32_t block, std::string& out) {
    const bool cut = ScanMemo(
        memo, block,
        [&](const uint8_t* bytes, size_t n) { m_codePage.AppendTextSkippingZeros(bytes, n, out); },
        [this] { return IsRunning(); });
    if (cut)
        m_memoCuts->Add(block);
}

bool Dbf_Connection::ReadMemoBytes(int32_t block, std::string& out) {
    out.clear();
    Dbf_File* memo = block > 0 ? MemoFileFor(m_strTablePath) : nullptr;
    if (!memo)
        return false;
    const bool cut = ScanMemo(
        *memo, block,
        [&](const uint8_t* bytes, size_t n) { out.append(reinterpret_cast<const char*>(bytes), n); },
        [this] { return IsRunning(); });
    if (cut)
        m_memoCuts->Add(block);
    return true;
}

}  // namespace dbf

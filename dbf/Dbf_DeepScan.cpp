#include "Dbf_DeepScan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Dbf_LayoutDoubt.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_RecordMap.h"
#include "Dbf_RepairReport.h"

namespace dbf {
namespace {

// Below this share of records starting with a deletion flag a layout is not
// taken at all; a candidate must beat the rules' layout by kClearMargin.
constexpr double kFlagShareNeeded = 0.9;
constexpr double kClearMargin = 0.05;
// Bytes before the first record a damaged header may still take.
constexpr int64_t kLongestHeader = 68 + 48 * 255 + 4096;
constexpr int32_t kLongestBlindRecord = 8192;
constexpr double kConsistencyTolerance = 0.05;
constexpr double kDivisorTolerance = 0.15;

bool IsFlag(int b) {
    return b == ' ' || b == '*';
}

// The end of the data area: the file's length less a final end-of-file mark.
int64_t DataEnd(Dbf_File& file) {
    const int64_t length = file.Length();
    return length > 0 && file.ByteAt(length - 1) == kEndOfFile ? length - 1 : length;
}

int64_t RecordsIn(Dbf_File& file, int64_t start, int32_t length) {
    const int64_t end = DataEnd(file);
    return length > 0 && end > start ? (end - start) / length : 0;
}

size_t Span(const Dbf_DialectLayout& layout) {
    size_t span = 1;
    for (const Dbf_Field& field : layout.fields)
        span = std::max(span, size_t(field.offset) + size_t(field.length));
    if (layout.nullFlags)
        span = std::max(span, size_t(layout.nullFlags->offset) + size_t(layout.nullFlags->length));
    return span;
}

// A descriptor that could be a field's: a type letter some dialect knows and
// a length that type can have. Its name may be garbled or gone.
bool SaneDescriptor(const Dbf_FieldDescriptor& d) {
    const int length = d.Length();
    switch (d.Type()) {
        case 'C':
        case 'V':
        case 'Q':
            return length >= 1;
        case 'N':
        case 'F':
            return length >= 1 && length <= 32;
        case 'D':
            return length == 8;
        case 'L':
            return length == 1;
        case 'M':
        case 'G':
        case 'B':
        case 'P':
        case 'W':
            return length == 4 || length == 8 || length == 10;
        case 'I':
        case '+':
            return length == 4;
        case 'Y':
        case 'T':
        case '@':
        case 'O':
        case '=':
        case '^':
            return length == 8;
        case '0':
            return length >= 1 && length <= 32;
        default:
            return false;
    }
}

// guessedFrom: the first field whose place or type is guessed (all when 0).
Dbf_DeepCandidate Candidate(Dbf_File& file, DeepMethod method, Dbf_DialectLayout layout, size_t guessedFrom) {
    Dbf_DeepCandidate c;
    c.method = method;
    c.guessed.assign(layout.fields.size(), false);
    int64_t described = 0;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        c.guessed[i] = i >= guessedFrom;
        // A field that runs past the record reads the next record's bytes: it describes nothing.
        const Dbf_Field& field = layout.fields[i];
        if (!c.guessed[i] && field.offset + field.length <= layout.recordLength)
            described += field.length;
    }
    c.score = ScoreLayout(file, layout);
    c.score.describedShare =
        layout.recordLength > 1 ? double(described) / double(layout.recordLength - 1) : 0;
    c.layout = std::move(layout);
    return c;
}

constexpr size_t kNoneGuessed = SIZE_MAX;

// Visual FoxPro's 263-byte backlink: a path, if any, then zero bytes; records
// hold few zero bytes.
bool LooksLikeBacklink(Dbf_File& file, int64_t from) {
    if (from + kBacklinkSize > file.Length())
        return false;
    const uint8_t* bytes = file.View(from, kBacklinkSize);
    return std::count(bytes, bytes + kBacklinkSize, 0) >= kBacklinkSize / 2;
}

// Cheap first look: the flag share on 64 records and whole records.
bool WorthScoring(Dbf_File& file, int64_t start, int32_t length) {
    return RecordsIn(file, start, length) > 0 && DeletionFlagShare(file, start, length) >= kFlagShareNeeded;
}

// Returns the number of sane descriptors found.
size_t AddDescriptorSalvage(Dbf_File& file, const Dbf_Header& header, std::vector<Dbf_DeepCandidate>& out,
                            const std::atomic<int>& running) {
    std::vector<Dbf_FieldDescriptor> descriptors;
    for (int i = 0; i < kMaxFieldCount && running.load() != 0; ++i) {
        const int64_t pos = 32 + 32 * int64_t(i);
        if (pos + 32 > file.Length() || file.ByteAt(pos) == kHeaderTerminator)
            break;
        Dbf_FieldDescriptor d;
        file.ReadAt(pos, d.bytes, sizeof d.bytes);
        if (!SaneDescriptor(d))
            break;
        descriptors.push_back(d);
    }
    // Where the descriptors end: the terminator, wherever it survives.
    int64_t terminator = -1;
    for (int i = int(descriptors.size()); i <= kMaxFieldCount; ++i) {
        const int64_t pos = 32 + 32 * int64_t(i);
        if (pos >= file.Length())
            break;
        if (file.ByteAt(pos) == kHeaderTerminator) {
            terminator = pos;
            break;
        }
    }
    // Every prefix, longest first: a damaged tail of descriptors is cut off.
    // The records start after the prefix, after the terminator or where the
    // stored header says; they are as long as the fields, or as the stored
    // length says, its bytes past the fields then a guessed field.
    std::vector<Dbf_DeepCandidate> found;
    const int32_t storedLength = header.RecordLength();
    for (int k = int(descriptors.size()); k >= 1 && running.load() != 0; --k) {
        int32_t length = 1;
        for (int i = 0; i < k; ++i)
            length += descriptors[size_t(i)].Length();
        std::vector<int64_t> starts;
        const int64_t end = terminator > 0 ? terminator : 32 * int64_t(k) + 32;
        if (terminator > 0 || file.ByteAt(end) == kHeaderTerminator) {
            starts.push_back(end + 1);
            if (!IsFlag(file.ByteAt(end + 1)))
                starts.push_back(end + 2);  // a pad byte
            if (LooksLikeBacklink(file, end + 1))
                starts.push_back(end + 1 + kBacklinkSize);
        }
        if (header.HeaderSize() > end && header.HeaderSize() <= end + 1 + kBacklinkSize)
            starts.push_back(header.HeaderSize());
        // A stray byte (a pad byte) where a record should start, and a flag after it.
        for (size_t i = 0, n = starts.size(); i < n; ++i)
            if (!IsFlag(file.ByteAt(starts[i])) && IsFlag(file.ByteAt(starts[i] + 1)))
                starts.push_back(starts[i] + 1);
        // Without a terminator the start is unknown: records that end with the file are tried.
        const bool terminated = terminator > 0 || file.ByteAt(end) == kHeaderTerminator;
        for (int32_t recordLength : {length, storedLength})
            if (!terminated && recordLength > 0) {
                // Where records that end with the file would start.
                int64_t aligned = end + 1 + (DataEnd(file) - end - 1) % recordLength;
                if (aligned <= end + 1 + kBacklinkSize)
                    starts.push_back(aligned);
            }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        std::vector<int32_t> lengths{length};
        if (storedLength > length && storedLength - length <= kLongestBlindRecord)
            lengths.push_back(storedLength);
        for (int32_t recordLength : lengths)
            for (int64_t start : starts) {
                if (start > INT32_MAX || !WorthScoring(file, start, recordLength))
                    continue;
                std::vector<Dbf_FieldDescriptor> fields(descriptors.begin(), descriptors.begin() + k);
                // The bytes the surviving descriptors do not cover, as character fields.
                for (int32_t at = length; at < recordLength; at += 254) {
                    Dbf_FieldDescriptor rest;
                    const std::string name = "FIELD" + std::to_string(fields.size() + 1);
                    std::memcpy(rest.bytes, name.data(), std::min<size_t>(name.size(), 10));
                    rest.bytes[Dbf_FieldDescriptor::kTypeOffset] = 'C';
                    rest.bytes[Dbf_FieldDescriptor::kLengthOffset] =
                        uint8_t(std::min(254, recordLength - at));
                    fields.push_back(rest);
                }
                if (fields.size() > size_t(kMaxFieldCount))
                    continue;
                const Dialect dialect =
                    DialectOfClassicLayout(header, int32_t(start), fields.data(), int(fields.size()));
                Dbf_DialectLayout layout =
                    PlaceClassicFields(dialect, fields.data(), int(fields.size()), recordLength);
                layout.headerSize = int32_t(start);
                layout.recordLength = recordLength;
                layout.headerSizeRebuilt = layout.recordLengthRebuilt = true;
                found.push_back(Candidate(file, DeepMethod::DescriptorSalvage, std::move(layout), size_t(k)));
            }
        if (found.size() >= 8)
            break;  // enough to choose from; shorter prefixes only lose fields
    }
    for (Dbf_DeepCandidate& c : found)
        out.push_back(std::move(c));
    return descriptors.size();
}

void AddDonor(Dbf_File& file, const Dbf_Header& header, const Dbf_DialectLayout& donor,
              std::vector<Dbf_DeepCandidate>& out) {
    const int32_t length = donor.recordLength;
    if (length <= 0)
        return;
    // The donor's header size, the table's own if it is sane, and the one
    // that makes the records end with the file.
    std::vector<int64_t> starts{donor.headerSize};
    if (header.HeaderSize() > 32)
        starts.push_back(header.HeaderSize());
    const int64_t end = DataEnd(file);
    const int64_t aligned = end % length;
    for (int64_t s = aligned; s <= std::min<int64_t>(kLongestHeader, end); s += length)
        if (s >= donor.headerSize - 2 && s <= donor.headerSize + 2 * int64_t(length)) {
            starts.push_back(s);
            break;
        }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (int64_t start : starts) {
        if (start <= 0 || start > INT32_MAX || !WorthScoring(file, start, length))
            continue;
        Dbf_DialectLayout layout = donor;
        layout.headerSize = int32_t(start);
        out.push_back(Candidate(file, DeepMethod::Donor, std::move(layout), kNoneGuessed));
    }
}

// The share of flags and of checked cells that read as their type, over up
// to sampleRecords of the records spread evenly; offsetOf(r) says where record r starts.
template <typename OffsetOf>
void SampleRecords(Dbf_File& file, const Dbf_DialectLayout& layout, int64_t records, int64_t sampleRecords,
                   OffsetOf offsetOf, Dbf_LayoutScore& score) {
    const int64_t wanted = std::min(records, sampleRecords);
    int64_t samples = 0, flags = 0, fits = 0, checked = 0;
    std::vector<uint8_t> record(Span(layout));
    for (int64_t i = 0; i < wanted; ++i) {
        const int64_t r = wanted == records ? i : i * (records - 1) / std::max<int64_t>(wanted - 1, 1);
        const int64_t offset = offsetOf(r);
        if (offset < 0)
            continue;  // a record the caller leaves out (overwritten in place)
        ++samples;
        file.PeekAt(offset, record.data(), record.size());
        flags += IsFlag(record[0]);
        for (const Dbf_Field& field : layout.fields) {
            const ValueShape shape = ShapeOf(field, record.data());
            fits += shape == ValueShape::Fits;
            checked += shape == ValueShape::Fits || shape == ValueShape::Unparsable;
        }
    }
    score.flagShare = samples > 0 ? double(flags) / double(samples) : 0;
    score.typedShare = checked == 0 ? 1 : double(fits) / double(checked);
}

// ---- the blind layout ------------------------------------------------------

enum ByteClass { kBlank, kDigit, kLetter, kOther, kClasses };

ByteClass ClassOf(uint8_t b) {
    if (b == ' ' || b == 0)
        return kBlank;
    if (b >= '0' && b <= '9')
        return kDigit;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80)
        return kLetter;
    return kOther;
}

// Where records of this length would start: aligned with the end of the
// data, past any bytes at the front whose would-be flag is no flag.
int64_t BlindStart(Dbf_File& file, int32_t length, int64_t end) {
    int64_t start = end % length;
    while (start + length <= end && start < kLongestHeader && !IsFlag(file.PeekByte(start)))
        start += length;
    return start;
}

// How alike each column's bytes are from record to record: the mean share of
// the commonest byte class per column. The true record length makes every
// column one field's; a wrong one mixes fields.
double ColumnConsistency(Dbf_File& file, int64_t start, int32_t length, int64_t records) {
    const int64_t samples = std::min<int64_t>(records, 128);
    std::vector<std::array<int, kClasses>> counts(size_t(length), std::array<int, kClasses>{});
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int64_t i = 0; i < samples; ++i) {
        const int64_t r = samples == records ? i : i * (records - 1) / std::max<int64_t>(samples - 1, 1);
        file.PeekAt(start + r * length, bytes.data(), bytes.size());
        for (int32_t c = 0; c < length; ++c)
            ++counts[size_t(c)][ClassOf(bytes[c])];
    }
    double sum = 0;
    for (const auto& column : counts)
        sum += double(*std::max_element(column.begin(), column.end())) / double(samples);
    return sum / double(length);
}

bool IsDigitByte(uint8_t b) {
    return b >= '0' && b <= '9';
}

// Blanks, then an optional sign, digits with at most one point, to the end.
bool RightAlignedNumber(const uint8_t* p, size_t n, bool& blank) {
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == 0))
        ++i;
    blank = i == n;
    if (blank)
        return true;
    if (p[i] == '-' || p[i] == '+')
        ++i;
    int digits = 0, points = 0;
    for (; i < n; ++i) {
        if (IsDigitByte(p[i]))
            ++digits;
        else if (p[i] == '.' && points == 0)
            ++points;
        else
            return false;
    }
    return digits > 0;
}

bool DateOrBlank(const uint8_t* p, bool& blank) {
    blank = std::all_of(p, p + 8, [](uint8_t b) { return b == ' ' || b == 0; });
    if (blank)
        return true;
    if (!std::all_of(p, p + 8, IsDigitByte))
        return false;
    const int month = (p[4] - '0') * 10 + (p[5] - '0');
    const int day = (p[6] - '0') * 10 + (p[7] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

struct BlindField {
    char type;
    int from, length;
};

// Fields from the columns' shapes over the sampled records (each `length`
// bytes, flag first): dates, right-aligned numbers and logical values where
// every sample agrees, character fields for the rest.
// A memo pointer as dBASE III writes it: ten bytes, blanks then the block
// number, which lies inside the memo file.
bool MemoPointerOrBlank(const uint8_t* p, int64_t memoBlocks, bool& blank) {
    if (!RightAlignedNumber(p, 10, blank))
        return false;
    if (blank)
        return true;
    int64_t block = 0;
    for (int i = 0; i < 10; ++i)
        if (IsDigitByte(p[i]))
            block = block * 10 + (p[i] - '0');
        else if (p[i] != ' ' && p[i] != 0)
            return false;
    return block >= 1 && block < memoBlocks;
}

std::vector<BlindField> FieldsFromColumns(const std::vector<std::string>& records, int32_t length,
                                          int64_t memoBlocks) {
    std::vector<BlindField> fields;
    const auto allSamples = [&](auto test) {
        int values = 0;
        for (const std::string& r : records) {
            bool blank = false;
            if (!test(reinterpret_cast<const uint8_t*>(r.data()), blank))
                return false;
            values += !blank;
        }
        return values > 0;
    };
    int textFrom = -1;
    const auto endText = [&](int at) {
        if (textFrom >= 0)
            fields.push_back({'C', textFrom, at - textFrom});
        textFrom = -1;
    };
    std::vector<bool> blankColumn(size_t(length), true), someBlank(size_t(length), false);
    for (const std::string& r : records)
        for (int c = 1; c < length; ++c) {
            const bool blank = r[size_t(c)] == ' ' || r[size_t(c)] == 0;
            blankColumn[size_t(c)] = blankColumn[size_t(c)] && blank;
            someBlank[size_t(c)] = someBlank[size_t(c)] || blank;
        }
    // Where dates can start: a number run never reaches into one.
    std::vector<bool> dateAt(size_t(length) + 1, false);
    for (int c = 1; c + 8 <= length; ++c)
        dateAt[size_t(c)] =
            allSamples([c](const uint8_t* r, bool& blank) { return DateOrBlank(r + c, blank); });
    // Each memo has a block of its own: numbers that repeat are no memo pointers.
    const auto distinctValues = [&](int at, size_t width) {
        std::vector<std::string> values;
        for (const std::string& r : records) {
            std::string value = r.substr(size_t(at), width);
            if (value.find_first_not_of(std::string(" \0", 2)) != std::string::npos)
                values.push_back(std::move(value));
        }
        std::sort(values.begin(), values.end());
        return std::adjacent_find(values.begin(), values.end()) == values.end();
    };
    const auto memoAt = [&](int at) {
        return memoBlocks > 1 && at + 10 <= length &&
               allSamples([at, memoBlocks](const uint8_t* r, bool& blank) {
                   return MemoPointerOrBlank(r + at, memoBlocks, blank);
               }) &&
               distinctValues(at, 10);
    };
    // FoxPro's pointer: a four-byte block number, low byte first.
    const auto binaryMemoAt = [&](int at) {
        return memoBlocks > 1 && at + 4 <= length &&
               allSamples([at, memoBlocks](const uint8_t* r, bool& blank) {
                   const uint32_t block = uint32_t(LoadInt32(r + at));
                   blank = block == 0 || block == 0x20202020u;
                   return blank || int64_t(block) < memoBlocks;
               }) &&
               distinctValues(at, 4);
    };
    // FoxPro's integer: four bytes, low byte first, whose top byte is 0 or
    // 0xFF in every record (values well inside its range). Text padded with
    // zero bytes looks alike, but holds only printable bytes.
    const auto binaryIntegerAt = [&](int at) {
        // A low byte that is blank in every record is a text field's padding.
        if (at + 4 > length || blankColumn[size_t(at)])
            return false;
        bool unprintable = false;
        const bool fits = allSamples([at, &unprintable](const uint8_t* r, bool& blank) {
            blank = r[at] == 0 && r[at + 1] == 0 && r[at + 2] == 0 && r[at + 3] == 0;
            for (int i = 0; i < 3; ++i)
                unprintable = unprintable || (r[at + i] != 0 && (r[at + i] < 0x20 || r[at + i] >= 0x7F));
            return r[at + 3] == 0 || (r[at + 3] == 0xFF && r[at + 2] >= 0x80);
        });
        return fits && unprintable;
    };
    for (int c = 1; c < length;) {
        // A memo pointer here, or after blanks that pad the field before it
        // (a number run would swallow those blanks and the pointer with them).
        // Of the windows that pass, the last: its digits end where the field does.
        int pad = -1;
        for (int p = 0; p < 10 && c + p < length; ++p) {
            if (memoAt(c + p))
                pad = p;
            if (!blankColumn[size_t(c + p)])
                break;
        }
        if (pad >= 0) {
            if (pad > 0 && textFrom < 0)
                textFrom = c;
            endText(c + pad);
            fields.push_back({'M', c + pad, 10});
            c += pad + 10;
            continue;
        }
        if (binaryMemoAt(c)) {
            endText(c);
            fields.push_back({'M', c, 4});
            c += 4;
            continue;
        }
        if (binaryIntegerAt(c)) {
            endText(c);
            fields.push_back({'I', c, 4});
            c += 4;
            continue;
        }
        if (dateAt[size_t(c)]) {
            endText(c);
            fields.push_back({'D', c, 8});
            c += 8;
            continue;
        }
        // The widest right-aligned number from here, up to 20 bytes.
        int widest = std::min(20, length - c);
        for (int n = 1; n < widest; ++n)
            if (dateAt[size_t(c + n)]) {
                widest = n;
                break;
            }
        int width = 0;
        for (int n = widest; n >= 1 && width == 0; --n)
            if (allSamples([c, n](const uint8_t* r, bool& blank) {
                    return RightAlignedNumber(r + c, size_t(n), blank);
                }))
                width = n;
        // Digits right after text that never ends before them are the
        // text's own ("AC-0123"): a character field is padded with blanks
        // wherever its value is shorter than the field.
        if (width >= 2 && textFrom >= 0 && !someBlank[size_t(c - 1)])
            width = 0;
        if (width >= 2 || (width == 1 && textFrom < 0)) {
            endText(c);
            fields.push_back({'N', c, width});
            c += width;
            continue;
        }
        if (allSamples([c](const uint8_t* r, bool& blank) {
                blank = r[c] == ' ' || r[c] == 0 || r[c] == '?';
                return blank || std::strchr("TFYNtfyn", r[c]) != nullptr;
            }) &&
            textFrom < 0) {
            fields.push_back({'L', c, 1});
            ++c;
            continue;
        }
        // Character fields are padded with blanks: text after a column that
        // is blank in every record starts the next field.
        if (textFrom >= 0 && c > textFrom && blankColumn[size_t(c - 1)] && !blankColumn[size_t(c)])
            endText(c);
        if (textFrom < 0)
            textFrom = c;
        // A character field longer than 254 bytes is split, as a descriptor's length byte would.
        if (c + 1 - textFrom == 254)
            endText(c + 1);
        ++c;
    }
    endText(length);
    return fields;
}

Dbf_DialectLayout LayoutOfBlindFields(const std::vector<BlindField>& fields, int64_t start, int32_t length) {
    std::vector<Dbf_FieldDescriptor> descriptors(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name = "FIELD" + std::to_string(i + 1);
        std::memcpy(descriptors[i].bytes, name.data(), std::min<size_t>(name.size(), 10));
        descriptors[i].bytes[Dbf_FieldDescriptor::kTypeOffset] = uint8_t(fields[i].type);
        descriptors[i].bytes[Dbf_FieldDescriptor::kLengthOffset] = uint8_t(fields[i].length);
    }
    Dbf_DialectLayout layout =
        PlaceClassicFields(Dialect::DBase3, descriptors.data(), int(descriptors.size()), length);
    layout.headerSize = int32_t(start);
    layout.recordLength = length;
    layout.headerSizeRebuilt = layout.recordLengthRebuilt = true;
    return layout;
}

// Fields guessed from the columns of records of this length from start.
// fewest: below this many records, one character field takes the record.
std::optional<Dbf_DeepCandidate> BlindFieldsAt(Dbf_File& file, int64_t start, int32_t length,
                                               int64_t memoBlocks, int64_t fewest = 3) {
    const int64_t records = (DataEnd(file) - start) / length;
    if (records <= 0 || start > INT32_MAX)
        return std::nullopt;
    std::vector<BlindField> fields;
    if (records < fewest) {
        fields.push_back({'C', 1, length - 1});
    } else {
        const int64_t samples = std::min<int64_t>(records, 1000);
        std::vector<std::string> sampled;
        std::string bytes(size_t(length), '\0');
        for (int64_t i = 0; i < samples; ++i) {
            const int64_t r = samples == records ? i : i * (records - 1) / std::max<int64_t>(samples - 1, 1);
            file.PeekAt(start + r * length, bytes.data(), bytes.size());
            sampled.push_back(bytes);
        }
        // Records of nothing but blanks hold no field: a period of blanks is no layout.
        const bool anyContent = std::any_of(sampled.begin(), sampled.end(), [](const std::string& r) {
            return std::any_of(r.begin() + 1, r.end(), [](char b) { return b != ' ' && b != 0; });
        });
        if (!anyContent)
            return std::nullopt;
        fields = FieldsFromColumns(sampled, length, memoBlocks);
    }
    if (fields.empty() || fields.size() > size_t(kMaxFieldCount))
        return std::nullopt;
    return Candidate(file, DeepMethod::Blind, LayoutOfBlindFields(fields, start, length), 0);
}

// Whether at least `needed` of up to 64 records spread over the area start
// with a deletion flag; gives up as soon as too many do not.
bool FlagShareReaches(Dbf_File& file, int64_t start, int32_t length, double needed) {
    const int64_t records = (DataEnd(file) - start) / length;
    if (records <= 0)
        return false;
    const int64_t samples = std::min<int64_t>(records, 64);
    const int64_t allowedMisses = samples - int64_t(std::ceil(needed * double(samples)));
    int64_t misses = 0;
    for (int64_t i = 0; i < samples; ++i) {
        const int64_t r = samples == records ? i : i * (records - 1) / std::max<int64_t>(samples - 1, 1);
        if (!IsFlag(file.PeekByte(start + r * length)) && ++misses > allowedMisses)
            return false;
    }
    return true;
}

// Where records of the header's own record length start, when that length
// fits the file: the stored header size when the records from it fill the
// data area (a cut last record allowed where the stored count says so), then
// the start that makes them end with the file, past bytes at the front whose
// would-be flag is no flag.
std::vector<int64_t> StoredLengthStarts(Dbf_File& file, const Dbf_Header& header) {
    std::vector<int64_t> starts;
    const int64_t length = header.RecordLength();
    const int64_t end = DataEnd(file);
    if (length < 2 || end < 33 + length)
        return starts;
    const int64_t stored = header.HeaderSize();
    if (stored >= 33 && stored + length <= end) {
        const int64_t area = end - stored;
        const int64_t count = header.RecordCount();
        if (area % length == 0 || (count > 0 && area > (count - 1) * length && area < count * length))
            starts.push_back(stored);
    }
    int64_t aligned = end % length;
    while (aligned < 33)
        aligned += length;
    while (aligned + length <= end && aligned < kLongestHeader && !IsFlag(file.PeekByte(aligned)))
        aligned += length;
    if (aligned < kLongestHeader && aligned + length <= end &&
        std::find(starts.begin(), starts.end(), aligned) == starts.end())
        starts.push_back(aligned);
    std::vector<int64_t> plausible;
    for (int64_t start : starts)
        if (FlagShareReaches(file, start, int32_t(length), kFlagShareNeeded))
            plausible.push_back(start);
    return plausible;
}

}  // namespace

const char* Describe(DeepMethod method) {
    switch (method) {
        case DeepMethod::Rules:
            return "the table's own layout, which no other layout read better";
        case DeepMethod::PadByte:
            return "the rules' layout one byte later (a pad byte after the header)";
        case DeepMethod::DescriptorSalvage:
            return "the field descriptors that survive";
        case DeepMethod::Donor:
            return "the donor table's layout";
        case DeepMethod::Blind:
            return "the records' own pattern (record length and fields guessed)";
    }
    return "unknown";
}

double Dbf_LayoutScore::Value() const {
    return 0.5 * flagShare + 0.2 * typedShare + 0.15 * describedShare + (wholeRecords ? 0.05 : 0) +
           (fieldsFill ? 0.1 : 0);
}

bool Dbf_LayoutScore::Plausible() const {
    return flagShare >= kFlagShareNeeded;
}

Dbf_LayoutScore ScoreLayout(Dbf_File& file, const Dbf_DialectLayout& layout, int64_t sampleRecords) {
    Dbf_LayoutScore score;
    const int32_t length = layout.recordLength;
    const int64_t records = RecordsIn(file, layout.headerSize, length);
    if (records <= 0)
        return score;
    score.wholeRecords = HoldsWholeRecords(file, layout.headerSize, length);
    score.fieldsFill = Span(layout) == size_t(length);
    SampleRecords(
        file, layout, records, sampleRecords,
        [&](int64_t r) { return layout.headerSize + r * int64_t(length); }, score);
    return score;
}

// The byte before the records is the descriptors' terminator, as the
// dialect lays it out: right before them, before Clipper's pad byte, or
// before Visual FoxPro's backlink. dBASE 7's properties area has no fixed size.
bool TerminatorProvesStart(Dbf_File& file, const Dbf_DialectLayout& layout) {
    const int64_t start = layout.headerSize;
    switch (layout.dialect) {
        case Dialect::DBase7:
            return true;
        case Dialect::VisualFoxPro:
            return start > kBacklinkSize && file.ByteAt(start - 1 - kBacklinkSize) == kHeaderTerminator;
        default:
            return start > 1 &&
                   (file.ByteAt(start - 1) == kHeaderTerminator ||
                    (file.ByteAt(start - 2) == kHeaderTerminator && !IsFlag(file.ByteAt(start - 1))));
    }
}

bool FirstRecordsInStep(Dbf_File& file, const Dbf_DialectLayout& layout) {
    const int64_t records =
        std::min<int64_t>(kFewestRecordsToFollow, RecordsIn(file, layout.headerSize, layout.recordLength));
    for (int64_t r = 0; r < records; ++r)
        if (!IsFlag(file.ByteAt(layout.headerSize + r * int64_t(layout.recordLength))))
            return false;
    return records > 0;
}

int RecordFit(Dbf_File& file, const Dbf_DialectLayout& layout, int64_t offset, std::vector<uint8_t>& record) {
    file.ReadAt(offset, record.data(), record.size());
    if (!IsFlag(record[0]))
        return -1;
    int fits = 0;
    for (const Dbf_Field& field : layout.fields)
        switch (ShapeOf(field, record.data())) {
            case ValueShape::Unparsable:
                return -1;
            case ValueShape::Fits:
                ++fits;
                break;
            default:
                break;
        }
    return fits;
}

Dbf_LayoutScore ScoreFollowingRecords(Dbf_File& file, const Dbf_DialectLayout& layout,
                                      const std::atomic<int>& running, int64_t sampleRecords) {
    const Dbf_RecordMap map = FollowRecords(file, layout, running);
    Dbf_LayoutScore score;
    const int64_t records = map.recordCount - (map.partialRecordBytes > 0 ? 1 : 0);
    // Damage slips bytes in at a few places; a stride lost again and again is
    // the wrong stride, and one lost at the first record the wrong start.
    if (records <= 0 || int64_t(map.resyncs.size()) > 1 + records / 100 ||
        (!map.resyncs.empty() && map.resyncs.front().record == 0))
        return score;
    score.wholeRecords = true;
    score.fieldsFill = Span(layout) == size_t(layout.recordLength);
    SampleRecords(
        file, layout, records, sampleRecords,
        [&](int64_t r) { return map.Overwritten(r) ? int64_t(-1) : map.Offset(r); }, score);
    return score;
}

double SoundCells(Dbf_File& file, const Dbf_DialectLayout& layout, const std::vector<bool>& guessed,
                  const Dbf_RecordMap* map, int64_t sampleRecords) {
    const int64_t records = map ? map->recordCount - (map->partialRecordBytes > 0 ? 1 : 0)
                                : RecordsIn(file, layout.headerSize, layout.recordLength);
    if (records <= 0)
        return 0;
    const int64_t samples = std::min(records, sampleRecords);
    std::vector<uint8_t> record(Span(layout));
    double sound = 0;
    for (int64_t i = 0; i < samples; ++i) {
        const int64_t r = samples == records ? i : i * (records - 1) / std::max<int64_t>(samples - 1, 1);
        const int64_t offset = map ? map->Offset(r) : layout.headerSize + r * int64_t(layout.recordLength);
        file.PeekAt(offset, record.data(), record.size());
        if (!IsFlag(record[0]))
            continue;
        for (size_t f = 0; f < layout.fields.size(); ++f) {
            const Dbf_Field& field = layout.fields[f];
            // Past the record, a field reads the next record's bytes.
            if (field.offset + field.length > layout.recordLength)
                continue;
            double cell = 0;
            switch (ShapeOf(field, record.data())) {
                case ValueShape::Fits:
                case ValueShape::Unchecked:
                    cell = 1;
                    break;
                case ValueShape::Blank:
                    cell = 0.5;
                    break;
                case ValueShape::Unparsable:
                    break;
            }
            sound += f < guessed.size() && guessed[f] ? cell / 2 : cell;
        }
    }
    return sound * double(records) / double(samples);
}

Dbf_RecordMap FollowRecords(Dbf_File& file, const Dbf_DialectLayout& layout,
                            const std::atomic<int>& running) {
    std::vector<uint8_t> record(Span(layout));
    int64_t shortest = layout.recordLength;
    for (const Dbf_Field& field : layout.fields)
        shortest = std::min<int64_t>(shortest, field.offset + field.length);
    return MapRecords(
        file, layout.headerSize, layout.recordLength, shortest,
        [&](int64_t offset) { return RecordFit(file, layout, offset, record); }, running);
}

std::optional<Dbf_DeepCandidate> BlindLayout(Dbf_File& file, const std::atomic<int>& running,
                                             int64_t memoBlocks) {
    return BlindLayout(file, Dbf_Header(), running, memoBlocks);
}

std::optional<Dbf_DeepCandidate> BlindLayout(Dbf_File& file, const Dbf_Header& header,
                                             const std::atomic<int>& running, int64_t memoBlocks) {
    const int64_t end = DataEnd(file);
    // The record length the header still gives, where the records it makes
    // fit the file: it is the table's own, and beats any period.
    for (int64_t start : StoredLengthStarts(file, header)) {
        if (running.load() == 0)
            return std::nullopt;
        // The header proves the length: even one record's columns are split.
        if (std::optional<Dbf_DeepCandidate> found =
                BlindFieldsAt(file, start, header.RecordLength(), memoBlocks, 1))
            return found;
    }
    struct Period {
        int32_t length;
        int64_t start;
    };
    std::vector<Period> periods;
    const int32_t longest = int32_t(std::min<int64_t>(kLongestBlindRecord, end / 3));
    for (int32_t length = 2; length <= longest && running.load() != 0; ++length) {
        const int64_t start = BlindStart(file, length, end);
        if ((end - start) / length >= 3 && FlagShareReaches(file, start, length, kFlagShareNeeded))
            periods.push_back({length, start});
        if (periods.size() >= 24)
            break;
    }
    if (periods.empty() || running.load() == 0)
        return std::nullopt;
    // The true length and its multiples all hold flags; the columns' likeness
    // tells it from a shorter length that only happens to.
    // Multiples of the true length are as alike, and fewer records make them
    // look a little more so: the shortest length near the best is taken.
    std::vector<double> consistency;
    for (const Period& p : periods)
        consistency.push_back(ColumnConsistency(file, p.start, p.length, (end - p.start) / p.length));
    const double most = *std::max_element(consistency.begin(), consistency.end());
    size_t best = 0;
    for (size_t i = 0; i < periods.size(); ++i)
        if (consistency[i] >= most - kConsistencyTolerance) {
            best = i;
            break;
        }
    // Values that repeat every few records make a multiple of the record
    // length look a little more alike than the length itself; a divisor of
    // the best length that holds flags as well and is nearly as alike is the
    // record length.
    for (size_t i = 0; i < best; ++i)
        if (periods[best].length % periods[i].length == 0 &&
            consistency[i] >= consistency[best] - kDivisorTolerance) {
            best = i;
            break;
        }
    return BlindFieldsAt(file, periods[best].start, periods[best].length, memoBlocks);
}

std::vector<Dbf_DeepCandidate> DeepCandidates(Dbf_File& file, const Dbf_Header& header,
                                              const Dbf_DialectLayout* rules, const Dbf_DialectLayout* donor,
                                              const std::atomic<int>& running, int64_t memoBlocks) {
    std::vector<Dbf_DeepCandidate> out;
    // A layout in doubt is no candidate, and does not hold back a guess.
    if (rules && !FindLayoutDoubts(*rules).empty())
        rules = nullptr;
    if (rules) {
        out.push_back(Candidate(file, DeepMethod::Rules, *rules, kNoneGuessed));
        const int64_t start = rules->headerSize;
        if (!IsFlag(file.ByteAt(start)) && IsFlag(file.ByteAt(start + 1))) {
            Dbf_DialectLayout later = *rules;
            ++later.headerSize;
            later.headerSizeRebuilt = true;
            out.push_back(Candidate(file, DeepMethod::PadByte, std::move(later), kNoneGuessed));
        }
    }
    size_t descriptors = 0;
    if (running.load() != 0)
        descriptors = AddDescriptorSalvage(file, header, out, running);
    if (donor && running.load() != 0)
        AddDonor(file, header, *donor, out);
    // Guessing fields is for a table whose every descriptor is lost: where
    // some survive, their layout read out of step is still better than a guess.
    if (!rules && !donor && descriptors == 0 && running.load() != 0)
        if (std::optional<Dbf_DeepCandidate> blind = BlindLayout(file, header, running, memoBlocks))
            out.push_back(std::move(*blind));
    // Best first; among equals the earlier step, which reads more from the table's own bytes.
    std::stable_sort(out.begin(), out.end(), [](const Dbf_DeepCandidate& a, const Dbf_DeepCandidate& b) {
        return a.score.Value() > b.score.Value();
    });
    return out;
}

std::optional<Dbf_DeepCandidate> ChooseDeepLayout(Dbf_File& file, const Dbf_Header& header,
                                                  const Dbf_DialectLayout* rules,
                                                  const Dbf_DialectLayout* donor,
                                                  const std::atomic<int>& running, int64_t memoBlocks) {
    std::optional<Dbf_DeepCandidate> own;
    bool intact = false, startProven = false;
    // Fields past the record read other records' bytes, and unknown types
    // read anything as text: such a layout sets no bar for the candidates
    // and is no baseline to measure them against.
    const bool rulesInDoubt = rules && !FindLayoutDoubts(*rules).empty();
    if (rules) {
        own = Candidate(file, DeepMethod::Rules, *rules, kNoneGuessed);
        // A layout that proves itself is kept as the rules read it. A header
        // a byte off can still put blanks where flags belong, so the cells
        // must read as their types too.
        // Records that start where the descriptors' terminator says they
        // do leave only the cells to doubt; a start that contradicts the
        // terminator (a header size a byte off) must prove itself by them too.
        startProven = TerminatorProvesStart(file, *rules);
        // Descriptors that end at their terminator and fill the record are
        // sound: a candidate may move the records, never drop a field.
        intact = startProven && Span(*rules) == size_t(rules->recordLength);
        const auto holds = [&](const Dbf_LayoutScore& score, bool proven) {
            // Fields within the record (a record may carry unused bytes after them).
            return score.flagShare >= kFlagShareNeeded && Span(*rules) <= size_t(rules->recordLength) &&
                   (proven || score.typedShare >= kPlausibleTypedShare);
        };
        if (!rulesInDoubt && holds(own->score, startProven))
            return own;
        // A handful of records is too little evidence to overrule the rules with.
        if (RecordsIn(file, rules->headerSize, rules->recordLength) < kFewestRecordsToFollow)
            return own;
        // Bytes slipped into or lost from the records put the later ones out
        // of step, and blocks overwritten in place lose their flags; followed
        // through them, the layout may prove itself still, by its cells too:
        // the terminator proves only where the first run starts.
        // Followed only where the records start in step (most records do, or
        // the first ones): a start that is off is for the candidates to mend.
        if (running.load() != 0 && !rulesInDoubt &&
            (own->score.flagShare >= 0.5 || FirstRecordsInStep(file, *rules)) &&
            holds(ScoreFollowingRecords(file, *rules, running), false))
            return own;
    }
    std::vector<Dbf_DeepCandidate> candidates =
        DeepCandidates(file, header, rules, donor, running, memoBlocks);
    const auto keepsEveryField = [&](const Dbf_DeepCandidate& c) {
        // Where the terminator proves the records' start, none starts in the header.
        if (startProven && c.layout.headerSize < rules->headerSize)
            return false;
        if (!intact)
            return true;
        for (const Dbf_Field& field : rules->fields)
            if (std::none_of(c.layout.fields.begin(), c.layout.fields.end(), [&](const Dbf_Field& other) {
                    return other.type == field.type && other.offset == field.offset &&
                           other.length == field.length;
                }))
                return false;
        return true;
    };
    std::optional<Dbf_DeepCandidate> chosen;
    for (Dbf_DeepCandidate& c : candidates) {
        if (!c.score.Plausible() || !keepsEveryField(c))
            continue;
        if (own && !rulesInDoubt && c.method != DeepMethod::Rules &&
            c.score.Value() < own->score.Value() + kClearMargin)
            continue;
        if (!chosen) {
            chosen = std::move(c);
        } else {
            chosen->runnerUp = c.score;
            break;
        }
    }
    // Never below the rules: the chosen layout, followed as it will be read,
    // must read more sound cells than the rules' layout at its plain stride.
    // Without a layout of its own, the rules read the table with the donor's
    // layout as it stands.
    std::optional<Dbf_DeepCandidate> baseline = rulesInDoubt ? std::nullopt : own;
    if (!baseline && donor)
        baseline = Candidate(file, DeepMethod::Donor, *donor, kNoneGuessed);
    if (!chosen || !baseline || chosen->method == DeepMethod::Rules || running.load() == 0)
        return chosen ? chosen : own;
    const Dbf_RecordMap followed = FollowRecords(file, chosen->layout, running);
    const double deep = SoundCells(file, chosen->layout, chosen->guessed, &followed);
    const double plain = SoundCells(file, baseline->layout, baseline->guessed, nullptr);
    if (deep <= plain) {
        baseline->runnerUp = chosen->score;
        return baseline;
    }
    return chosen;
}

}  // namespace dbf

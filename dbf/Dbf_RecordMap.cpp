#include "Dbf_RecordMap.h"

#include <algorithm>

#include "Dbf_Layout.h"

namespace dbf {
namespace {

// Records a resumed stride must show whole before it is believed.
constexpr int kRecordsToResume = 6;
// How far from a break a shifted stride is looked for, in record lengths.
constexpr int kSearchRecords = 4;
constexpr size_t kMostResyncs = 64;
// Records past a break over which the original stride and a shifted one are
// set against each other.
constexpr int64_t kRecordsToCompare = 32;
// How far past a break the original stride is looked for, in records: a
// block overwritten in place is rarely longer.
constexpr int64_t kLongestOverwrite = 1 << 16;
// Offsets near a break tested in full; the rest are passed over by their flags.
constexpr int kMostTestsPerSearch = 256;
// Searches for a shifted stride that may come to nothing in one table.
constexpr int kMostFruitlessSearches = 256;
// Shifts where records resume that are set against each other.
constexpr int kMostCandidates = 8;

bool IsFlag(int b) {
    return b == ' ' || b == '*';
}

}  // namespace

int64_t Dbf_RecordMap::Offset(int64_t record) const {
    auto run = std::upper_bound(runs.begin(), runs.end(), record,
                                [](int64_t r, const Dbf_RecordRun& x) { return r < x.firstRecord; });
    --run;
    return run->offset + (record - run->firstRecord) * length;
}

bool Dbf_RecordMap::Overwritten(int64_t record) const {
    auto run = std::upper_bound(overwritten.begin(), overwritten.end(), record,
                                [](int64_t r, const Dbf_OverwrittenRun& x) { return r < x.first; });
    return run != overwritten.begin() && record <= (--run)->last;
}

Dbf_RecordMap MapRecords(Dbf_File& file, int64_t start, int32_t length, int64_t minimumPartial,
                         const std::function<int(int64_t offset)>& recordFit,
                         const std::atomic<int>& running) {
    Dbf_RecordMap map;
    map.length = length;
    map.runs.push_back({0, start});
    if (length <= 0)
        return map;
    const int64_t fileEnd = file.Length();
    const int64_t end = fileEnd > 0 && file.ByteAt(fileEnd - 1) == kEndOfFile ? fileEnd - 1 : fileEnd;
    const auto flagAt = [&](int64_t at) { return IsFlag(file.ByteAt(at)); };
    const auto looksWhole = [&](int64_t at) { return recordFit(at) >= 0; };
    // Whole records from offset on, up to kRecordsToResume (fewer where the data ends first).
    const auto wholeRun = [&](int64_t offset) {
        int whole = 0, tried = 0;
        for (int64_t at = offset; tried < kRecordsToResume && at + length <= end; at += length, ++tried)
            whole += looksWhole(at);
        return tried > 0 && whole == tried ? tried : 0;
    };
    // Records resume at an offset when two flags are where they belong
    // (checked first: it is cheap) and the records there look whole. The
    // original stride may resume at the last record; a shifted one needs two.
    const auto resumesAt = [&](int64_t at, bool shifted) {
        const bool lastRecord = !shifted && at + 2 * int64_t(length) > end;
        return flagAt(at) && (lastRecord || flagAt(at + length)) && wholeRun(at) >= (lastRecord ? 1 : 2);
    };
    // How well the records at a stride through offset read over [from, to):
    // each whole record counts one, and one more per cell of a checked type
    // that reads as its type.
    const auto fitBetween = [&](int64_t through, int64_t from, int64_t to) {
        int64_t at = from + ((through - from) % length + length) % length;
        int64_t fit = 0;
        for (; at < to && at + length <= end && running.load() != 0; at += length)
            if (const int f = recordFit(at); f >= 0)
                fit += 1 + f;
        return fit;
    };

    // Per stride (its offset modulo the length): no resumption before this offset.
    int64_t scannedPhase = -1, scannedTo = -1;
    int64_t searchedTo = -1;  // no shifted stride starts before this offset
    // Cells that stopped reading as their types led to a search that found
    // nothing; none again until a record reads whole.
    bool troubled = false;
    // Searches that found no better stride; past a bound the table is read
    // at the stride it has, so that damage on every other record costs no
    // search per record.
    int fruitless = 0;
    int64_t record = 0;
    int64_t pos = start;
    while (pos + length <= end && running.load() != 0) {
        // One record without its flag is damage inside a record; two in a row lose the stride.
        const bool lastRecord = pos + 2 * int64_t(length) > end;
        const bool flagsLost = !flagAt(pos) && (lastRecord || !flagAt(pos + length));
        if (!flagsLost) {
            // A column that is mostly blank can pass for the flag column of
            // records out of step; their cells tell.
            const bool whole = looksWhole(pos);
            troubled = troubled && !whole;
            if (whole || troubled || lastRecord || fruitless >= kMostFruitlessSearches ||
                looksWhole(pos + length)) {
                ++record;
                pos += length;
                continue;
            }
        }
        // The original stride first: where records overwritten in place end,
        // the ones after them are where they always were.
        int64_t stride = -1;
        const int64_t phase = pos % length;
        if (flagsLost && (phase != scannedPhase || pos >= scannedTo)) {
            const int64_t limit = std::min(end, pos + kLongestOverwrite * length);
            for (int64_t at = pos + length; at + length <= limit && running.load() != 0; at += length)
                if (resumesAt(at, false)) {
                    stride = at;
                    break;
                }
            if (stride < 0) {
                scannedPhase = phase;
                scannedTo = limit;
            }
        }
        // Then a shifted stride. Damage slips in or loses a few bytes far more
        // often than many, so the smallest shifts are looked for first, each
        // from half a record before the break (bytes lost; more would read the
        // record before it twice) to a few records after it (bytes slipped
        // into a record the break passes over). Of the
        // shifts where records resume, the one whose records read best wins;
        // blanks make many shifts look whole in a table of text.
        int64_t shifted = -1;
        const int64_t from = std::max(start, pos - length);
        int64_t to = std::min(end, pos + (kSearchRecords + kRecordsToCompare) * int64_t(length));
        if (stride >= 0)
            to = std::min(end, std::max(to, stride + kRecordsToCompare * int64_t(length)));
        const bool search = (!flagsLost || pos >= searchedTo) && fruitless < kMostFruitlessSearches;
        if (search) {
            int tests = 0;
            int64_t bestFit = -1;
            int candidates = 0;
            for (int64_t shift = 1;
                 shift <= length / 2 && tests < kMostTestsPerSearch && candidates < kMostCandidates; ++shift)
                for (int64_t sign : {1, -1})
                    for (int64_t k = -1; k <= kSearchRecords; ++k) {
                        const int64_t q = pos + k * length + sign * shift;
                        if (q < pos - length / 2 || q <= map.runs.back().offset || q + length > end ||
                            !flagAt(q))
                            continue;
                        ++tests;
                        if (!resumesAt(q, true))
                            continue;
                        ++candidates;
                        if (const int64_t fit = fitBetween(q, from, to); fit > bestFit) {
                            bestFit = fit;
                            shifted = q;
                        }
                        break;
                    }
            if (shifted < 0)
                searchedTo = pos + kSearchRecords * int64_t(length);
        }
        // A shifted stride is taken only when the records after the break read
        // better there than at the original stride.
        if (shifted >= 0 && fitBetween(shifted, from, to) <= fitBetween(pos, from, to))
            shifted = -1;
        fruitless += search && shifted < 0;
        if (shifted >= 0) {
            // A flag column this often lost is no flag column: the stride is kept.
            if (map.resyncs.size() >= kMostResyncs) {
                Dbf_RecordMap plain;
                plain.length = length;
                plain.runs.push_back({0, start});
                plain.recordCount = (end - start) / length;
                return plain;
            }
            // Records the skip passes over (most of one counts) are kept where
            // they were, as stored: the damage is inside them, and the records
            // after them keep their numbers.
            const int64_t kept = shifted > pos ? (shifted - pos + length / 2) / length : 0;
            record += kept;
            pos += kept * length;
            map.resyncs.push_back({record, shifted, shifted - pos});
            map.runs.push_back({record, shifted});
            pos = shifted;
            searchedTo = -1;
            continue;
        }
        if (!flagsLost) {
            troubled = true;
            ++record;
            pos += length;
            continue;
        }
        if (stride >= 0) {
            const int64_t skipped = (stride - pos) / length;
            map.overwritten.push_back({record, record + skipped - 1});
            record += skipped;
            pos = stride;
            continue;
        }
        // Junk after an end mark: no record follows. Whole records after the
        // mark are records with a damaged first byte, not junk.
        if (file.ByteAt(pos) == kEndOfFile && (end - pos) % length != 0) {
            map.junkAfterEnd = fileEnd - pos;
            map.recordCount = record;
            return map;
        }
        ++record;
        pos += length;
    }
    map.recordCount = record;
    const int64_t rest = end - pos;
    if (rest >= minimumPartial && rest > 1 && rest < length && IsFlag(file.ByteAt(pos))) {
        map.partialRecordBytes = rest;
        ++map.recordCount;
    }
    return map;
}

}  // namespace dbf

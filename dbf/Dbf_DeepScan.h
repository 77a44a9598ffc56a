// Deep recovery: a layout for a table whose own cannot be trusted, found in
// the records themselves. Candidates come from the rules' layout, the layout
// one byte later (Clipper's pad byte), the descriptors that survive, a donor,
// and as a last resort the bytes' own period and column shapes. Each is
// scored on the file; the rules' layout is kept unless a candidate beats it
// clearly, so a sound table reads exactly as the rules read it.
//
// Nothing here invents a value: a candidate only says where fields lie and
// how their bytes read.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dbf_Dialect.h"
#include "Dbf_File.h"
#include "Dbf_RecordMap.h"

namespace dbf {

// How a deep layout was found, in the order the candidates are tried.
enum class DeepMethod {
    Rules,              // the rules' own layout, which proved itself
    PadByte,            // the rules' layout, one byte later
    DescriptorSalvage,  // the descriptors that survive, with their arithmetic
    Donor,              // a donor table's layout
    Blind,              // the record length from the bytes' period, fields from column shapes
};

const char* Describe(DeepMethod method);

// How well a layout fits the file.
struct Dbf_LayoutScore {
    double flagShare = 0;       // sampled records starting with a deletion flag
    double typedShare = 1;      // checked cells reading as their type
    bool wholeRecords = false;  // the data area is a whole number of records
    bool fieldsFill = false;    // the field lengths add up to the record length
    double describedShare = 1;  // of the record's bytes, those a descriptor (not a guess) places
    double Value() const;
    // Records that start with a deletion flag often enough to be records at all.
    bool Plausible() const;
};

// Scores a layout on up to sampleRecords records spread over the file.
Dbf_LayoutScore ScoreLayout(Dbf_File& file, const Dbf_DialectLayout& layout, int64_t sampleRecords = 256);

// As ScoreLayout, with the records followed through slipped or lost bytes
// (Dbf_RecordMap.h) rather than taken at a fixed stride.
Dbf_LayoutScore ScoreFollowingRecords(Dbf_File& file, const Dbf_DialectLayout& layout,
                                      const std::atomic<int>& running, int64_t sampleRecords = 256);

struct Dbf_DeepCandidate {
    DeepMethod method = DeepMethod::Rules;
    Dbf_DialectLayout layout;
    // Per field: its place or type was inferred from the records rather
    // than read from a descriptor.
    std::vector<bool> guessed;
    Dbf_LayoutScore score;
    // The score of the best candidate passed over, when there was one.
    std::optional<Dbf_LayoutScore> runnerUp;
};

// The layout deep recovery settles on, or nothing when no candidate is
// plausible. rules: the layout the rules settled, if any; donor: a donor's
// layout, if one was given; memoBlocks: the blocks of the memo file beside
// the table (0 for none), which tell a guessed memo pointer from a number.
// running is read between steps.
std::optional<Dbf_DeepCandidate> ChooseDeepLayout(Dbf_File& file, const Dbf_Header& header,
                                                  const Dbf_DialectLayout* rules,
                                                  const Dbf_DialectLayout* donor,
                                                  const std::atomic<int>& running, int64_t memoBlocks = 0);

// Every candidate tried, best first (for the report and for tests).
std::vector<Dbf_DeepCandidate> DeepCandidates(Dbf_File& file, const Dbf_Header& header,
                                              const Dbf_DialectLayout* rules, const Dbf_DialectLayout* donor,
                                              const std::atomic<int>& running, int64_t memoBlocks = 0);

// The blind layout alone: the record length the header still gives when
// records of it fit the file, else from the period of the bytes; fields from
// column shapes. Nothing when no length stands out.
std::optional<Dbf_DeepCandidate> BlindLayout(Dbf_File& file, const Dbf_Header& header,
                                             const std::atomic<int>& running, int64_t memoBlocks = 0);
std::optional<Dbf_DeepCandidate> BlindLayout(Dbf_File& file, const std::atomic<int>& running,
                                             int64_t memoBlocks = 0);

// Fewer records than this are too little evidence to overrule the rules with.
constexpr int64_t kFewestRecordsToFollow = 8;

// The first records at the layout's stride start with a deletion flag: the
// layout's start is right, whatever befalls the records later.
bool FirstRecordsInStep(Dbf_File& file, const Dbf_DialectLayout& layout);

// How a record at offset reads in the layout: -1 when it does not start with
// a deletion flag or a cell does not read as its type, else how many cells of
// a checked type read as their type. record holds the layout's span of bytes.
int RecordFit(Dbf_File& file, const Dbf_DialectLayout& layout, int64_t offset, std::vector<uint8_t>& record);

// The records of a layout followed through slipped or lost bytes and blocks
// overwritten in place (Dbf_RecordMap.h).
Dbf_RecordMap FollowRecords(Dbf_File& file, const Dbf_DialectLayout& layout, const std::atomic<int>& running);

// The cells a layout reads soundly over the whole table, estimated from up to
// sampleRecords of its records (followed through map, else at a plain stride):
// in a record that starts with a deletion flag, each cell that reads as its
// type or holds unchecked bytes counts one, a blank cell half, and a guessed
// column's cell half of that. Two layouts of one table compare by it.
double SoundCells(Dbf_File& file, const Dbf_DialectLayout& layout, const std::vector<bool>& guessed,
                  const Dbf_RecordMap* map, int64_t sampleRecords = 4096);

}  // namespace dbf

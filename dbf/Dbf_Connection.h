// The table engine: settles a usable layout for a possibly damaged dBASE
// table and reads its fields and memo text.
//
// A layout is settled in this order:
//   0. a dBASE 7 or Visual FoxPro table whose structure proves its dialect
//      is laid out by that dialect's rules (Dbf_Dialect.h), stored sizes
//      that do not fit rebuilt in its own arithmetic;
//   1. the stored header, if its counts are positive and the file is long
//      enough for the records it claims;
//   2. otherwise the header size is rebuilt from the position of the 0x0D
//      terminator (one byte later where a Clipper pad byte follows it), the
//      field count from the header size and the record length from the
//      descriptors' field lengths;
//   2b. when neither settles one, a header that claims records is read by its
//      own arithmetic where it lacks only the terminator or the end-of-file
//      byte the rules expect (ReadStoredClassicLayout);
//   3. otherwise (called by the user of the engine) a healthy donor table
//      lends its whole layout through LoadSchemaFromFile.
// The record count always comes from the file's length, never from the header.
// After 1 and 2 the fields are read in the dialect the version byte, the
// header arithmetic and the field types point to (FoxPro 2.x, Clipper,
// dBASE IV), which decides how binary fields and memo pointers read.
//
// Text is read in the code page the caller names, or, when it names none,
// the one the table declares (a .cpg file beside it, its language-driver
// byte, dBASE 7's driver name), guessed from its text when it declares none;
// a borrowed layout reads in the donor's.
//
// The engine reads the stop flag it is given before each step of its loops;
// writing 0 to it from another thread ends them early.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Dbf_CodePage.h"
#include "Dbf_CodePageChoice.h"
#include "Dbf_DeepScan.h"
#include "Dbf_Dialect.h"
#include "Dbf_Field.h"
#include "Dbf_File.h"
#include "Dbf_Layout.h"
#include "Dbf_LayoutDoubt.h"
#include "Dbf_MemoExpansion.h"
#include "Dbf_MemoFile.h"
#include "Dbf_MemoGuard.h"
#include "Dbf_RecordMap.h"

namespace dbf {

// Whether work may go on: 1 while it runs; writing 0, from any thread, asks
// every loop that reads it to end at its next step. Every layer names it
// processRunning, as the wizard's busy flag (m_bProcessRunning) it usually is.
using ProcessRunningFlag = std::atomic<int>;

enum class LayoutSource {
    None,
    StoredHeader,
    ScannedHeader,
    BorrowedSchema,
    DeepScan,  // inferred by deep recovery from the records (Dbf_DeepScan.h)
};

const char* Describe(LayoutSource source);

// One record's cells as text, in one buffer reused from record to record.
class Dbf_RecordText {
public:
    size_t CellCount() const { return m_ends.size(); }
    std::string_view Cell(size_t i) const {
        size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_text).substr(begin, m_ends[i] - begin);
    }
    void Clear() {
        m_text.clear();
        m_ends.clear();
    }
    std::string& Text() { return m_text; }
    void EndCell() { m_ends.push_back(m_text.size()); }

private:
    std::string m_text;
    std::vector<size_t> m_ends;
};

// Memos cut at kMemoLimit, by their first block; shared by a reader and its
// second readers, and counted once however often a memo is read.
class Dbf_MemoCuts {
public:
    void Add(int64_t block) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.insert(block);
    }
    int64_t Count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int64_t(m_blocks.size());
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::set<int64_t> m_blocks;
};

class Dbf_Connection {
public:
    // Reads text in the given code page, whatever the table declares.
    Dbf_Connection(ProcessRunningFlag& processRunning, const Dbf_CodePage& codePage);
    // Reads text in the code page each table declares or is guessed to use.
    explicit Dbf_Connection(ProcessRunningFlag& processRunning);
    ~Dbf_Connection();
    Dbf_Connection(const Dbf_Connection&) = delete;
    Dbf_Connection& operator=(const Dbf_Connection&) = delete;

    // Reads text in the given code page from the next analysis on; without
    // one, in the code page each table declares or is guessed to use.
    void ChooseCodePage(const std::optional<Dbf_CodePage>& codePage);

    // Where tables and memo files are opened from: the disk unless told
    // otherwise. Set before the first open; second readers and the donor's
    // analysis use the same.
    void UseFileSystem(std::shared_ptr<const Dbf_FileSystem> files) { m_files = std::move(files); }

    // True when a usable layout was settled. File failures raise Dbf_FileError.
    bool AnalyzeTable(const std::string& path);
    // Applies the layout of a healthy donor table after AnalyzeTable failed.
    bool LoadSchemaFromFile(const std::string& schemaPath);
    // Deep recovery: the rules first, then the records judge their layout
    // and, where it fails them, candidates found in the bytes (Dbf_DeepScan.h)
    // replace it; donorPath, when not empty, offers a donor's layout among
    // them. True when a layout was settled.
    bool AnalyzeDeep(const std::string& path, const std::string& donorPath);
    // After AnalyzeDeep: how the layout was found (Rules when the rules'
    // layout stood), and whether a column's place or type was guessed.
    const std::optional<DeepMethod>& DeepMethodUsed() const { return m_deepMethod; }
    bool IsGuessedColumn(int index) const {
        return size_t(index) < m_guessed.size() && m_guessed[size_t(index)];
    }
    // After AnalyzeDeep took a layout of its own: how well it fit the
    // records, and how well the best layout passed over did (none when no
    // other was plausible).
    const std::optional<Dbf_LayoutScore>& DeepScore() const { return m_deepScore; }
    const std::optional<Dbf_LayoutScore>& DeepRunnerUp() const { return m_deepRunnerUp; }
    // The memo file beside the table when no column of the layout reads it;
    // empty otherwise.
    std::string UnusedMemoFile() const;
    // What makes the settled layout doubtful (fields past the record, type
    // bytes no dialect knows); empty for a sound one.
    std::vector<Dbf_LayoutDoubt> LayoutDoubts() const { return FindLayoutDoubts(CurrentLayout()); }
    // After AnalyzeDeep: where the records' stride was taken up again, a cut
    // last record shown, junk after the end mark left out; null when the
    // records lie at a plain stride.
    const Dbf_RecordMap* RecordMap() const { return m_recordMap ? &*m_recordMap : nullptr; }
    // After AnalyzeDeep: the memo pointers left unfollowed (Dbf_MemoGuard.h); null for none.
    const Dbf_MemoGuard* MemoGuard() const { return m_memoGuard.get(); }
    // Where a record starts in the table file.
    int64_t RecordOffset(int64_t recordIndex) const;

    bool OpenTable(const std::string& path);
    bool IsSameTable(const std::string& path) const;
    bool ReadHeader();
    bool ReadFieldDescriptors();
    int32_t ScanHeaderSize();
    int32_t SumFieldLengths() const;
    int64_t ComputeRecordCount();
    // The name of a column (1-based), in the code page.
    std::string GetFieldName(int fieldNumber) const;
    void CloseTable();
    // A second reader of the settled table, for another thread: the same
    // layout, stop flag and code page, and the same open table and memo
    // files (sharing their hold), with buffers of its own.
    std::unique_ptr<Dbf_Connection> OpenSecondReader();

    // Text of column fieldIndex (0-based) of record recordIndex, as
    // ReadRecordText gives it.
    std::string ReadFieldValue(int fieldIndex, int64_t recordIndex);
    // Memo text for a memo field's content (a block number written as text),
    // from the memo file beside tablePath.
    std::string ReadMemoText(const std::string& tablePath, const std::string& blockText);

    // Record-at-a-time path for bulk readers: each column's text, into a
    // reused buffer (Dbf_CellText.h says how each type reads; a NULL cell is
    // empty). The stop flag is read before each field after the first; a stop
    // leaves fewer cells than fields.
    void ReadRecordText(int64_t recordIndex, Dbf_RecordText& out);
    // Appends the text of one column of a record whose bytes (FieldSpan of
    // them) are at record.
    void AppendCellText(const Dbf_Field& field, const uint8_t* record, std::string& out);
    // True when the column's NULL bit is set in the record.
    bool IsNull(const Dbf_Field& field, const uint8_t* record) const;
    // Bytes of the column's value: its length, or less for a varchar whose
    // length bit says that its last byte holds the length.
    size_t ValueLength(const Dbf_Field& field, const uint8_t* record) const;
    // The memo block a memo column of the record points to; 0 for none.
    static int64_t MemoBlock(const Dbf_Field& field, const uint8_t* record);
    // The record's bytes as stored (deletion flag included), m_nRecordLength
    // bytes, zero past the end of the file. Valid until the next read.
    const uint8_t* ReadRecordBytes(int64_t recordIndex) {
        return ReadRecordBytes(recordIndex, size_t(m_nRecordLength));
    }
    // The given number of bytes from the record's start; the fields may reach
    // past the record length when the descriptors add up to more.
    const uint8_t* ReadRecordBytes(int64_t recordIndex, size_t length);
    // Bytes from a record's start to the end of its last field, the
    // deletion flag and _NullFlags included.
    size_t FieldSpan() const;

    // The stored bytes of the memo that starts in the given block of this
    // table's memo file, zero bytes included; none for a memo the deep scan
    // does not follow. False when there is no memo file.
    bool ReadMemoBytes(int64_t block, std::string& out);

    // The memo file that belongs to a table path: the path up to its last "."
    // plus the extension (".DBT" or ".FPT"); when no file has exactly that
    // name, a file whose name differs only in letter case. When there is none,
    // the same for the other extension. For a table reached through a link,
    // beside the link first, then beside the file it leads to. Empty when
    // there is none at all.
    static std::string FindMemoFile(const std::string& tablePath,
                                    const Dbf_FileSystem& files = *DiskFileSystem(),
                                    const std::string& extension = ".DBT");
    static int32_t ParseBlockNumber(std::string_view text);

    // True when a field of the settled layout keeps its value in the memo file.
    bool HasMemoFields() const;
    // Looks the memo file up now. Empty when it opened, or when the layout
    // has no memo field or the table has no memo file; otherwise what stops
    // it being read (held by another program, no permission), naming it.
    std::string MemoFileProblem();
    // The table's memo file, open; null when the layout has no memo field or
    // the file is missing or unreadable (MemoFileProblem says which).
    Dbf_MemoFile* MemoFile() { return HasMemoFields() ? MemoFileFor(m_strTablePath) : nullptr; }
    // The memo file the table's path leads to, whether or not it opened; empty when none.
    const std::string& MemoFilePath() {
        MemoFileFor(m_strTablePath);
        return m_memoPath;
    }
    // Memos read so far that were cut at kMemoLimit.
    int64_t MemosCut() const { return m_memoCuts->Count(); }
    // The bound on the memo bytes a read repeats for records that share a
    // memo (Dbf_MemoExpansion.h), shared with second readers.
    const Dbf_MemoExpansion& MemoExpansion() const { return *m_memoExpansion; }
    // Starts another read of every record (a writer's second pass): memos
    // count as unread again.
    void RestartMemoExpansion() { m_memoExpansion->Clear(); }

    LayoutSource GetLayoutSource() const { return m_layoutSource; }
    // The donor table whose layout is used; empty when the table's own is.
    const std::string& DonorPath() const { return m_donorPath; }
    Dialect GetDialect() const { return m_dialect; }
    // True once the stop flag has been cleared: loops end early.
    bool Stopped() const { return !IsRunning(); }
    int64_t GetFileLength() const { return m_TableFile.Length(); }
    // The columns of the settled layout: every field but _NullFlags.
    int ColumnCount() const { return int(m_fields.size()); }
    const Dbf_Field& Field(int index) const { return m_fields[size_t(index)]; }
    const std::optional<Dbf_Field>& NullFlagsField() const { return m_nullFlags; }
    // dBASE 7: the sound field-properties area and the language driver's name
    // of the table whose layout is used (empty otherwise).
    const std::string& FieldProperties() const { return m_fieldProperties; }
    const std::string& DriverName() const { return m_driverName; }
    // The block size of the table's .FPT memo file when one is open; 0 otherwise.
    int64_t FptBlockSize();
    // The code page text is read in, and where it came from (settled by
    // AnalyzeTable when the caller named none).
    const Dbf_CodePage& CodePage() const { return *m_codePage; }
    CodePageSource GetCodePageSource() const { return m_codePageSource; }
    const std::string& CodePageDetail() const { return m_codePageDetail; }

    // The settled layout. Meaningful only after a successful analysis.
    Dbf_File m_TableFile;
    std::string m_strTablePath;
    int32_t m_nHeaderSize = 0;
    int32_t m_nFieldCount = 0;
    int64_t m_nRecordCount = 0;
    int32_t m_nRecordLength = 0;
    int64_t m_nRemainderBytes = 0;
    Dbf_Header m_Header;
    std::unique_ptr<Dbf_FieldDescriptor[]> m_pFields;

private:
    bool IsRunning() const { return m_processRunning.load() != 0; }
    // The caller named the code page: the table's own never replaces it.
    bool CodePageChosen() const { return m_codePageSource == CodePageSource::User; }
    void AllocateFields(int count);
    // The layout that decides where every field lies: header size, field
    // count, record length, the descriptors and the placed fields, copied
    // from other.
    void TakeLayout(const Dbf_Connection& other);
    // The dBASE III rules (steps 1 and 2 above), then the fields placed in
    // the dialect they point to.
    bool AnalyzeByRules(bool headerBelievable);
    void TakeDialectLayout(const Dbf_DialectLayout& layout);
    // The settled layout as one struct, for deep recovery to judge.
    Dbf_DialectLayout CurrentLayout() const;
    // A layout deep recovery found; its descriptors are made from its fields.
    void TakeDeepLayout(const Dbf_DialectLayout& layout);
    // Follows the records' flag column through slipped or lost bytes and a cut end.
    void MapRecordsDeep();
    // The blocks of the memo file beside the table; 0 when there is none.
    int64_t MemoBlocksBeside(const std::string& path);
    // Finds the memo pointers deep recovery leaves unfollowed.
    void GuardMemos();
    // The record's bytes; a cut last record's cut fields read as zero bytes.
    const uint8_t* RecordView(int64_t recordIndex, size_t length);
    // The dialect of the 32-byte descriptors read, and their fields placed in it.
    void PlaceClassicFields();
    void SettleCodePage();
    // Bytes of text cells and memos from the first records, for the code
    // page guess.
    std::vector<std::string> SampleText();
    // Appends the memo's text (or its bytes in hex) to out, whose buffer bulk
    // readers reuse.
    void AppendMemoText(Dbf_MemoFile& memo, int64_t block, bool binary, std::string& out);
    Dbf_MemoFile* MemoFileFor(const std::string& tablePath);

    ProcessRunningFlag& m_processRunning;
    std::shared_ptr<const Dbf_CodePage> m_codePage;
    CodePageSource m_codePageSource = CodePageSource::Default;
    std::string m_codePageDetail;
    Dialect m_dialect = Dialect::DBase3;
    std::string m_fieldProperties;
    std::string m_driverName;
    std::vector<Dbf_Field> m_fields;
    std::optional<Dbf_Field> m_nullFlags;
    std::shared_ptr<const Dbf_FileSystem> m_files = DiskFileSystem();
    LayoutSource m_layoutSource = LayoutSource::None;
    std::string m_donorPath;
    std::optional<DeepMethod> m_deepMethod;
    std::vector<bool> m_guessed;
    std::optional<Dbf_LayoutScore> m_deepScore;
    std::optional<Dbf_LayoutScore> m_deepRunnerUp;
    std::optional<Dbf_RecordMap> m_recordMap;
    std::shared_ptr<const Dbf_MemoGuard> m_memoGuard;
    std::vector<uint8_t> m_partialRecord;

    // The memo file stays open from its first use until CloseTable, so that
    // a table with a memo in every record does not open it once per record.
    std::string m_memoTablePath;
    bool m_memoLookedUp = false;
    Dbf_MemoFile m_memoFile;
    std::string m_memoProblem;
    std::string m_memoPath;
    std::shared_ptr<Dbf_MemoCuts> m_memoCuts = std::make_shared<Dbf_MemoCuts>();
    std::shared_ptr<Dbf_MemoExpansion> m_memoExpansion = std::make_shared<Dbf_MemoExpansion>();

    std::string m_memoBytes;
};

}  // namespace dbf

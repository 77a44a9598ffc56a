#include "Dbf_Connection.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "Dbf_CellText.h"
#include "Dbf_ReadAudit.h"

namespace dbf {
namespace {

// A memo file named as FoxPro names its own (the extension in any case).
bool IsFptPath(const std::string& path) {
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".FPT") == 0;
}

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
        case LayoutSource::DeepScan:
            return "inferred by the deep scan";
        case LayoutSource::None:
            break;
    }
    return "no layout settled";
}

Dbf_Connection::Dbf_Connection(ProcessRunningFlag& processRunning, const Dbf_CodePage& codePage)
    : m_processRunning(processRunning),
      m_codePage(std::make_shared<Dbf_CodePage>(codePage)),
      m_codePageSource(CodePageSource::User) {}

Dbf_Connection::Dbf_Connection(ProcessRunningFlag& processRunning)
    : m_processRunning(processRunning), m_codePage(std::make_shared<Dbf_CodePage>()) {}

Dbf_Connection::~Dbf_Connection() = default;

void Dbf_Connection::ChooseCodePage(const std::optional<Dbf_CodePage>& codePage) {
    m_codePage = std::make_shared<Dbf_CodePage>(codePage ? *codePage : Dbf_CodePage());
    m_codePageSource = codePage ? CodePageSource::User : CodePageSource::Default;
    m_codePageDetail.clear();
}

bool Dbf_Connection::AnalyzeTable(const std::string& path) {
    // A failed open is not reported here: the first read raises it.
    if (!IsSameTable(path))
        OpenTable(path);
    // A new analysis is followed by a new reading of the records.
    m_memoExpansion->Clear();
    m_layoutSource = LayoutSource::None;
    m_donorPath.clear();
    m_deepMethod.reset();
    m_guessed.clear();
    m_deepScore.reset();
    m_deepRunnerUp.reset();
    m_recordMap.reset();
    m_memoGuard.reset();
    m_fields.clear();
    m_nullFlags.reset();
    m_fieldProperties.clear();
    m_driverName.clear();
    m_dialect = Dialect::DBase3;

    bool result;
    const bool headerBelievable = ReadHeader();
    std::optional<Dbf_DialectLayout> dialectLayout = ReadDBase7Layout(m_TableFile, m_Header);
    if (!dialectLayout)
        dialectLayout = ReadVisualFoxProLayout(m_TableFile, m_Header);
    if (dialectLayout) {
        TakeDialectLayout(*dialectLayout);
        result = !m_fields.empty();
        if (result)
            m_layoutSource =
                dialectLayout->headerSizeRebuilt || dialectLayout->recordLengthRebuilt || !headerBelievable
                    ? LayoutSource::ScannedHeader
                    : LayoutSource::StoredHeader;
    } else {
        result = AnalyzeByRules(headerBelievable);
        std::vector<Dbf_FieldDescriptor> descriptors;
        if (!result && IsRunning() && ReadStoredClassicLayout(m_TableFile, m_Header, descriptors) > 0) {
            // The stored header's own arithmetic, where the rules wanted a
            // terminator or an end-of-file byte the file does not have.
            m_nHeaderSize = m_Header.HeaderSize();
            m_nRecordLength = m_Header.RecordLength();
            m_nFieldCount = int32_t(descriptors.size());
            AllocateFields(m_nFieldCount);
            std::copy(descriptors.begin(), descriptors.end(), m_pFields.get());
            PlaceClassicFields();
            m_layoutSource = LayoutSource::StoredHeader;
            result = true;
        }
    }
    // A stop part-way leaves descriptors or lengths unread: no layout.
    if (!IsRunning()) {
        m_layoutSource = LayoutSource::None;
        return false;
    }
    if (result) {
        m_nRecordCount = ComputeRecordCount();
        SettleCodePage();
    }
    return result;
}

bool Dbf_Connection::AnalyzeByRules(bool headerBelievable) {
    bool result;
    if (headerBelievable) {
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
            // Clipper keeps the high byte of a character field's length
            // above 255 in its decimal count; the file's size decides.
            const int32_t wide = ClipperRecordLength(m_pFields.get(), m_nFieldCount);
            for (int64_t start : {int64_t(m_nHeaderSize), int64_t(m_nHeaderSize) + 1})
                if (wide != m_nRecordLength && HoldsWholeRecords(m_TableFile, start, wide) &&
                    !HoldsWholeRecords(m_TableFile, start, m_nRecordLength)) {
                    m_nRecordLength = wide;
                    break;
                }
            m_layoutSource = LayoutSource::ScannedHeader;
            // Clipper and Harbour leave a pad byte after the terminator: when
            // a deletion flag stands after it and none at the terminator's
            // next byte, the records start one byte later.
            const int64_t next = m_nHeaderSize;
            const auto isFlag = [](int b) { return b == ' ' || b == '*'; };
            if (m_TableFile.ByteAt(next - 1) == kHeaderTerminator && !isFlag(m_TableFile.ByteAt(next)) &&
                isFlag(m_TableFile.ByteAt(next + 1)) &&
                (HoldsWholeRecords(m_TableFile, next + 1, m_nRecordLength) ||
                 !HoldsWholeRecords(m_TableFile, next, m_nRecordLength)))
                ++m_nHeaderSize;
        }
    }
    if (!result || !IsRunning())
        return false;
    PlaceClassicFields();
    return true;
}

void Dbf_Connection::PlaceClassicFields() {
    m_dialect = DialectOfClassicLayout(m_Header, m_nHeaderSize, m_pFields.get(), m_nFieldCount);
    Dbf_DialectLayout layout =
        dbf::PlaceClassicFields(m_dialect, m_pFields.get(), m_nFieldCount, m_nRecordLength);
    m_fields = std::move(layout.fields);
    m_nullFlags = std::move(layout.nullFlags);
}

void Dbf_Connection::TakeDialectLayout(const Dbf_DialectLayout& layout) {
    m_dialect = layout.dialect;
    m_nHeaderSize = layout.headerSize;
    m_nRecordLength = layout.recordLength;
    m_nFieldCount = layout.descriptorCount;
    m_fields = layout.fields;
    m_nullFlags = layout.nullFlags;
    m_fieldProperties = layout.fieldProperties;
    m_driverName = layout.driverName;
    AllocateFields(m_nFieldCount);
    // The raw descriptors, where they are of the 32-byte kind.
    if (layout.dialect != Dialect::DBase7)
        for (int i = 0; i < m_nFieldCount; ++i)
            m_TableFile.ReadAt(32 + 32 * int64_t(i), m_pFields[size_t(i)].bytes, 32);
}

void Dbf_Connection::SettleCodePage() {
    if (CodePageChosen())
        return;
    // A .cpg file beside the table first, as GIS tools write one to correct
    // the byte; then the byte; then dBASE 7's driver name.
    std::optional<std::string> declared;
    if ((declared = ReadCpgFile(m_strTablePath, *m_files))) {
        m_codePageSource = CodePageSource::CpgFile;
        m_codePageDetail = FindCpgFile(m_strTablePath, *m_files);
    }
    if (!declared && (declared = CodePageForLanguageDriver(m_Header.bytes[29]))) {
        m_codePageSource = CodePageSource::LanguageDriver;
        char id[8];
        std::snprintf(id, sizeof id, "0x%02X", m_Header.bytes[29]);
        m_codePageDetail = id;
    }
    if (!declared && m_dialect == Dialect::DBase7) {
        uint8_t name[32];
        m_TableFile.ReadAt(32, name, sizeof name);
        const std::string driver(reinterpret_cast<const char*>(name),
                                 strnlen(reinterpret_cast<const char*>(name), 32));
        if ((declared = CodePageForDriverName(driver))) {
            m_codePageSource = CodePageSource::DriverName;
            m_codePageDetail = driver;
        }
    }
    // A declaration the text contradicts, or a byte that names only the
    // writer's system page, leaves the text to decide: a guess, and said so.
    if (declared && (m_codePageSource == CodePageSource::LanguageDriver ||
                     m_codePageSource == CodePageSource::DriverName)) {
        const std::vector<std::string> samples = SampleText();
        if (const std::optional<CodePageGuess> guess = ContradictedDeclaration(
                *declared, std::vector<std::string_view>(samples.begin(), samples.end()))) {
            m_codePageDetail = "the text is " + guess->name + ", not the " + *declared + " that " +
                               (m_codePageSource == CodePageSource::DriverName
                                    ? "language driver name " + m_codePageDetail
                                    : "language driver byte " + m_codePageDetail) +
                               " declares; " + (guess->confident ? "confident" : "uncertain");
            declared = guess->name;
            m_codePageSource = CodePageSource::Guess;
        }
    }
    if (!declared) {
        const std::vector<std::string> samples = SampleText();
        const CodePageGuess guess =
            GuessCodePage(std::vector<std::string_view>(samples.begin(), samples.end()));
        if (!guess.name.empty()) {
            declared = guess.name;
            m_codePageSource = CodePageSource::Guess;
            m_codePageDetail = guess.confident ? "confident" : "uncertain";
            if (NamesOnlyTheWritersPage(m_Header.bytes[29]))
                m_codePageDetail =
                    "language driver byte 0x57 names only the writer's system page; " + m_codePageDetail;
        }
    }
    if (!declared) {
        m_codePageSource = CodePageSource::Default;
        m_codePageDetail.clear();
        m_codePage = std::make_shared<Dbf_CodePage>();
        return;
    }
    try {
        m_codePage = std::make_shared<Dbf_CodePage>(*declared);
    } catch (const std::invalid_argument&) {
        // A page this system cannot convert: the default, and say so.
        m_codePageSource = CodePageSource::Default;
        m_codePageDetail = *declared + " cannot be converted here";
        m_codePage = std::make_shared<Dbf_CodePage>();
    }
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
    m_dialect = other.m_dialect;
    m_fields = other.m_fields;
    m_nullFlags = other.m_nullFlags;
    m_fieldProperties = other.m_fieldProperties;
    m_driverName = other.m_driverName;
}

Dbf_DialectLayout Dbf_Connection::CurrentLayout() const {
    Dbf_DialectLayout layout;
    layout.dialect = m_dialect;
    layout.headerSize = m_nHeaderSize;
    layout.recordLength = m_nRecordLength;
    layout.descriptorCount = m_nFieldCount;
    layout.fields = m_fields;
    layout.nullFlags = m_nullFlags;
    layout.fieldProperties = m_fieldProperties;
    layout.driverName = m_driverName;
    return layout;
}

void Dbf_Connection::TakeDeepLayout(const Dbf_DialectLayout& layout) {
    // The memo file is looked up again: the dialect decides which kind is looked for first.
    m_memoFile.Close();
    m_memoLookedUp = false;
    Dbf_DialectLayout taken = layout;
    taken.descriptorCount = int32_t(layout.fields.size() + (layout.nullFlags ? 1 : 0));
    TakeDialectLayout(taken);
    // The descriptors as the fields say, not as the damaged header holds them.
    AllocateFields(m_nFieldCount);
    std::vector<const Dbf_Field*> all;
    for (const Dbf_Field& field : m_fields)
        all.push_back(&field);
    if (m_nullFlags)
        all.push_back(&*m_nullFlags);
    for (size_t i = 0; i < all.size(); ++i) {
        Dbf_FieldDescriptor& d = m_pFields[i];
        std::memcpy(d.bytes, all[i]->name.data(), std::min<size_t>(all[i]->name.size(), 10));
        d.bytes[Dbf_FieldDescriptor::kTypeOffset] = uint8_t(all[i]->type);
        d.bytes[Dbf_FieldDescriptor::kLengthOffset] = uint8_t(all[i]->length & 0xFF);
        d.bytes[Dbf_FieldDescriptor::kDecimalOffset] = uint8_t(all[i]->decimals);
        d.bytes[18] = all[i]->flags;
    }
}

bool Dbf_Connection::AnalyzeDeep(const std::string& path, const std::string& donorPath) {
    const bool ruled = AnalyzeTable(path);
    if (!IsRunning())
        return false;
    std::optional<Dbf_DialectLayout> donor;
    if (!donorPath.empty()) {
        auto other = CodePageChosen() ? std::make_unique<Dbf_Connection>(m_processRunning, *m_codePage)
                                      : std::make_unique<Dbf_Connection>(m_processRunning);
        other->m_files = m_files;
        if (other->AnalyzeTable(donorPath))
            donor = other->CurrentLayout();
        other->CloseTable();
    }
    const Dbf_DialectLayout rules = ruled ? CurrentLayout() : Dbf_DialectLayout();
    std::optional<Dbf_DeepCandidate> chosen =
        ChooseDeepLayout(m_TableFile, m_Header, ruled ? &rules : nullptr, donor ? &*donor : nullptr,
                         m_processRunning, MemoBlocksBeside(path));
    if (!IsRunning() || !chosen)
        return ruled && IsRunning();
    m_deepMethod = chosen->method;
    m_deepScore = chosen->score;
    m_deepRunnerUp = chosen->runnerUp;
    if (chosen->method == DeepMethod::Rules) {
        MapRecordsDeep();
        GuardMemos();
        return true;
    }
    TakeDeepLayout(chosen->layout);
    m_guessed = chosen->guessed;
    m_layoutSource = LayoutSource::DeepScan;
    if (chosen->method == DeepMethod::Donor)
        m_donorPath = donorPath;
    MapRecordsDeep();
    GuardMemos();
    SettleCodePage();
    return !m_fields.empty();
}

int64_t Dbf_Connection::MemoBlocksBeside(const std::string& path) {
    const std::string memoPath = FindMemoFile(path, *m_files, ".DBT");
    if (memoPath.empty())
        return 0;
    // Opened and closed again here: the reader opens it for itself once the layout is known.
    m_memoFile.Close();
    m_memoLookedUp = false;
    Dbf_MemoFile memo;
    if (!memo.Open(memoPath, *m_files, IsFptPath(memoPath) ? MemoFormat::Fpt : MemoFormat::Dbt3) ||
        memo.BlockSize() <= 0)
        return 0;
    const int64_t blocks = memo.Length() / memo.BlockSize() + 1;
    memo.Close();
    return blocks;
}

void Dbf_Connection::MapRecordsDeep() {
    m_recordMap.reset();
    const Dbf_DialectLayout layout = CurrentLayout();
    // A layout whose records mostly lack their flag gives the map nothing to follow.
    if (m_nRecordLength <= 0 || (DeletionFlagShare(m_TableFile, m_nHeaderSize, m_nRecordLength) < 0.5 &&
                                 !FirstRecordsInStep(m_TableFile, layout))) {
        m_nRecordCount = ComputeRecordCount();
        return;
    }
    const size_t span = FieldSpan();
    Dbf_RecordMap map = FollowRecords(m_TableFile, layout, m_processRunning);
    // Records followed off their plain stride must read better for it, over
    // the whole table, than the plain stride reads them. A handful of
    // records is too little evidence, and fields that run past the record
    // cannot tell a record in step from one out of it.
    if (!map.resyncs.empty()) {
        if (map.recordCount - (map.partialRecordBytes > 0 ? 1 : 0) < kFewestRecordsToFollow ||
            span > size_t(m_nRecordLength) ||
            SoundCells(m_TableFile, layout, m_guessed, &map) <=
                SoundCells(m_TableFile, layout, m_guessed, nullptr))
            map = Dbf_RecordMap();
    }
    if (!map.Plain() && map.length > 0)
        m_recordMap = std::move(map);
    m_nRecordCount = ComputeRecordCount();
}

void Dbf_Connection::GuardMemos() {
    m_memoGuard.reset();
    if (!HasMemoFields())
        return;
    auto guard = std::make_shared<Dbf_MemoGuard>(Dbf_MemoGuard::Build(*this));
    if (!guard->Empty())
        m_memoGuard = std::move(guard);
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
    if (m_recordMap)
        return m_recordMap->recordCount;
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
    return m_codePage->ToText(m_fields[size_t(fieldNumber - 1)].RawName());
}

void Dbf_Connection::CloseTable() {
    m_pFields.reset();
    m_fields.clear();
    m_nullFlags.reset();
    m_TableFile.Close();
    m_memoFile.Close();
    m_memoLookedUp = false;
}

std::unique_ptr<Dbf_Connection> Dbf_Connection::OpenSecondReader() {
    auto reader = std::make_unique<Dbf_Connection>(m_processRunning);
    reader->m_codePage = m_codePage;
    reader->m_codePageSource = m_codePageSource;
    reader->m_codePageDetail = m_codePageDetail;
    reader->m_files = m_files;
    reader->m_TableFile.OpenSharing(m_TableFile);
    reader->m_strTablePath = m_strTablePath;
    reader->TakeLayout(*this);
    reader->m_nRecordCount = m_nRecordCount;
    reader->m_nRemainderBytes = m_nRemainderBytes;
    reader->m_Header = m_Header;
    reader->m_layoutSource = m_layoutSource;
    reader->m_donorPath = m_donorPath;
    reader->m_deepMethod = m_deepMethod;
    reader->m_guessed = m_guessed;
    reader->m_deepScore = m_deepScore;
    reader->m_deepRunnerUp = m_deepRunnerUp;
    reader->m_recordMap = m_recordMap;
    reader->m_memoGuard = m_memoGuard;
    // The memo file is opened here if it has not been used yet: a second
    // open of it would be refused by its own hold.
    reader->m_memoTablePath = m_strTablePath;
    reader->m_memoLookedUp = true;
    reader->m_memoCuts = m_memoCuts;
    reader->m_memoExpansion = m_memoExpansion;
    if (Dbf_MemoFile* memo = MemoFileFor(m_strTablePath))
        reader->m_memoFile.OpenSharing(*memo);
    reader->m_memoPath = m_memoPath;
    return reader;
}

bool Dbf_Connection::LoadSchemaFromFile(const std::string& schemaPath) {
    auto donor = CodePageChosen() ? std::make_unique<Dbf_Connection>(m_processRunning, *m_codePage)
                                  : std::make_unique<Dbf_Connection>(m_processRunning);
    donor->m_files = m_files;
    if (!donor->AnalyzeTable(schemaPath)) {
        donor->CloseTable();
        return false;
    }
    TakeLayout(*donor);
    // A table whose layout is lost has lost its declarations with it; the
    // donor, a table of the same structure, most likely shares its text.
    if (!CodePageChosen()) {
        m_codePage = donor->m_codePage;
        m_codePageSource = donor->m_codePageSource;
        m_codePageDetail = "of the donor table" +
                           (donor->m_codePageDetail.empty() ? std::string() : ", " + donor->m_codePageDetail);
    }
    // Measured on this table's own file, with the borrowed layout.
    m_nRecordCount = ComputeRecordCount();
    donor->CloseTable();
    m_layoutSource = LayoutSource::BorrowedSchema;
    m_donorPath = schemaPath;
    return true;
}

std::string Dbf_Connection::ReadFieldValue(int fieldIndex, int64_t recordIndex) {
    // Copied: a memo read moves the table's window.
    const uint8_t* view = RecordView(recordIndex, FieldSpan());
    const std::vector<uint8_t> record(view, view + FieldSpan());
    std::string text;
    AppendCellText(m_fields[size_t(fieldIndex)], record.data(), text);
    return text;
}

void Dbf_Connection::ReadRecordText(int64_t recordIndex, Dbf_RecordText& out) {
    out.Clear();
    // Fields are taken at their offsets even where the descriptors add up to
    // more than the record length. A memo is read through its own file, so
    // the record's view stays valid.
    const uint8_t* record = RecordView(recordIndex, FieldSpan());
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0 && !IsRunning())
            break;  // a stop leaves the record with its leading cells
        AppendCellText(m_fields[i], record, out.Text());
        out.EndCell();
    }
}

bool Dbf_Connection::IsNull(const Dbf_Field& field, const uint8_t* record) const {
    if (field.nullBit < 0 || !m_nullFlags)
        return false;
    return (record[m_nullFlags->offset + field.nullBit / 8] >> (field.nullBit % 8)) & 1;
}

size_t Dbf_Connection::ValueLength(const Dbf_Field& field, const uint8_t* record) const {
    const size_t length = size_t(field.length);
    if (field.lengthBit < 0 || !m_nullFlags || length == 0 ||
        !((record[m_nullFlags->offset + field.lengthBit / 8] >> (field.lengthBit % 8)) & 1))
        return length;
    // A length byte beyond the value's room is damage: the room is taken.
    return std::min<size_t>(record[field.offset + length - 1], length - 1);
}

int64_t Dbf_Connection::MemoBlock(const Dbf_Field& field, const uint8_t* record) {
    const uint8_t* bytes = record + field.offset;
    if (field.encoding == ValueEncoding::MemoBinary)
        return int64_t(uint32_t(LoadInt32(bytes)));
    // Digits are the same bytes in every code page the engine reads.
    const void* zero = std::memchr(bytes, 0, size_t(field.length));
    const size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : size_t(field.length);
    return ParseBlockNumber(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

void Dbf_Connection::AppendCellText(const Dbf_Field& field, const uint8_t* record, std::string& out) {
    const uint8_t* bytes = record + field.offset;
    const size_t length = size_t(field.length);
    if (length == 0 || IsNull(field, record))
        return;
    switch (field.encoding) {
        case ValueEncoding::MemoDigits:
        case ValueEncoding::MemoBinary: {
            // An OLE object is shown by name, never read (Dbf_Presentation.h);
            // the engine gives its pointer's bytes.
            if (field.type == 'G') {
                m_codePage->AppendText(bytes, length, out);
                return;
            }
            const int64_t block = MemoBlock(field, record);
            if (block > 0 && !(m_memoGuard && m_memoGuard->Blocked(block)))
                if (Dbf_MemoFile* memo = MemoFileFor(m_strTablePath))
                    AppendMemoText(*memo, block, field.binaryMemo, out);
            return;
        }
        case ValueEncoding::Varchar:
        case ValueEncoding::Varbinary:
            dbf::AppendCellText(field.encoding, bytes, ValueLength(field, record), *m_codePage, out);
            return;
        case ValueEncoding::Text:
            m_codePage->AppendText(bytes, length, out);
            return;
        default:
            dbf::AppendCellText(field.encoding, bytes, length, *m_codePage, out);
            return;
    }
}

const uint8_t* Dbf_Connection::ReadRecordBytes(int64_t recordIndex, size_t length) {
    return RecordView(recordIndex, length);
}

int64_t Dbf_Connection::RecordOffset(int64_t recordIndex) const {
    return m_recordMap ? m_recordMap->Offset(recordIndex)
                       : int64_t(m_nRecordLength) * recordIndex + m_nHeaderSize;
}

const uint8_t* Dbf_Connection::RecordView(int64_t recordIndex, size_t length) {
    const uint8_t* view = m_TableFile.View(RecordOffset(recordIndex), length);
    if (!m_recordMap || m_recordMap->partialRecordBytes == 0 || recordIndex != m_nRecordCount - 1)
        return view;
    // The cut last record: a field the cut goes through reads as empty, not as its first bytes.
    m_partialRecord.assign(view, view + length);
    const int64_t kept = m_recordMap->partialRecordBytes;
    for (const Dbf_Field& field : m_fields)
        if (field.offset + field.length > kept)
            std::fill_n(m_partialRecord.begin() + std::min<int64_t>(field.offset, int64_t(length)),
                        std::max<int64_t>(0, std::min<int64_t>(field.length, int64_t(length) - field.offset)),
                        0);
    return m_partialRecord.data();
}

size_t Dbf_Connection::FieldSpan() const {
    size_t span = 1;
    for (const Dbf_Field& field : m_fields)
        span = std::max(span, size_t(field.offset) + size_t(field.length));
    if (m_nullFlags)
        span = std::max(span, size_t(m_nullFlags->offset) + size_t(m_nullFlags->length));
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

std::string Dbf_Connection::FindMemoFile(const std::string& tablePath, const Dbf_FileSystem& files,
                                         const std::string& extension) {
    const std::string other = ::strcasecmp(extension.c_str(), ".FPT") == 0 ? ".DBT" : ".FPT";
    for (const std::string& place : TablePlaces(tablePath, files)) {
        std::string found = FindFileBeside(place, files, extension);
        if (found.empty())
            found = FindFileBeside(place, files, other);
        if (!found.empty())
            return found;
    }
    return std::string();
}

Dbf_MemoFile* Dbf_Connection::MemoFileFor(const std::string& tablePath) {
    if (!m_memoLookedUp || tablePath != m_memoTablePath) {
        m_memoFile.Close();
        m_memoTablePath = tablePath;
        m_memoLookedUp = true;
        m_memoProblem.clear();
        m_memoCuts->Clear();
        m_memoExpansion->Clear();
        m_memoPath = FindMemoFile(tablePath, *m_files, MemoExtension(m_dialect));
        const std::string& memoPath = m_memoPath;
        // The extension found says which kind the file should be; its
        // content has the last word.
        const bool foxPro = IsFptPath(memoPath);
        const MemoFormat hint = foxPro ? MemoFormat::Fpt
                                : m_dialect == Dialect::DBase4 || m_dialect == Dialect::DBase7
                                    ? MemoFormat::Dbt4
                                    : MemoFormat::Dbt3;
        // A missing memo file gives empty memo text. One that is there but
        // cannot be opened gives it too, and the reason is kept for the
        // caller to report: its text exists and must not vanish unnoticed.
        if (!memoPath.empty() && !m_memoFile.Open(memoPath, *m_files, hint))
            m_memoProblem = Dbf_FileError(memoPath, "open", m_memoFile.OpenError()).what();
    }
    return m_memoFile.IsOpen() ? &m_memoFile : nullptr;
}

std::string Dbf_Connection::UnusedMemoFile() const {
    if (HasMemoFields() || m_strTablePath.empty())
        return std::string();
    return FindMemoFile(m_strTablePath, *m_files, MemoExtension(m_dialect));
}

bool Dbf_Connection::HasMemoFields() const {
    return std::any_of(m_fields.begin(), m_fields.end(),
                       [](const Dbf_Field& field) { return field.IsMemo() && field.length > 0; });
}

int64_t Dbf_Connection::FptBlockSize() {
    const Dbf_MemoFile* memo = HasMemoFields() ? MemoFileFor(m_strTablePath) : nullptr;
    return memo && memo->Format() == MemoFormat::Fpt ? memo->BlockSize() : 0;
}

std::string Dbf_Connection::MemoFileProblem() {
    if (!HasMemoFields())
        return std::string();
    MemoFileFor(m_strTablePath);
    return m_memoProblem;
}

std::string Dbf_Connection::ReadMemoText(const std::string& tablePath, const std::string& blockText) {
    Dbf_MemoFile* memo = MemoFileFor(tablePath);
    if (!memo)
        return std::string();
    const int32_t block = ParseBlockNumber(blockText);
    std::string text;
    if (block > 0)
        AppendMemoText(*memo, block, false, text);
    return text;
}

void Dbf_Connection::AppendMemoText(Dbf_MemoFile& memo, int64_t block, bool binary, std::string& out) {
    const Dbf_MemoExpansion::Admission admission = m_memoExpansion->Admit(block);
    if (admission == Dbf_MemoExpansion::Admission::Refused)
        return;
    if (!binary && !m_codePage->IsMultiByte()) {
        // A byte is a character: each run becomes text as it comes.
        int64_t read = 0;
        const bool cut = memo.Scan(
            block,
            [&](const uint8_t* bytes, size_t n) {
                m_codePage->AppendTextSkippingZeros(bytes, n, out);
                read += int64_t(n);
            },
            [this] { return IsRunning(); });
        if (cut)
            m_memoCuts->Add(block);
        if (admission == Dbf_MemoExpansion::Admission::First)
            m_memoExpansion->Read(block, read);
        return;
    }
    // Gathered whole before it becomes text, so that no character of a
    // multi-byte code page is split between two runs.
    m_memoBytes.clear();
    const bool cut = memo.Scan(
        block,
        [&](const uint8_t* bytes, size_t n) { m_memoBytes.append(reinterpret_cast<const char*>(bytes), n); },
        [this] { return IsRunning(); });
    if (cut)
        m_memoCuts->Add(block);
    if (admission == Dbf_MemoExpansion::Admission::First)
        m_memoExpansion->Read(block, int64_t(m_memoBytes.size()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_memoBytes.data());
    if (binary)
        AppendHex(bytes, m_memoBytes.size(), out);
    else
        m_codePage->AppendTextSkippingZeros(bytes, m_memoBytes.size(), out);
}

bool Dbf_Connection::ReadMemoBytes(int64_t block, std::string& out) {
    out.clear();
    // A memo the deep scan does not follow is read by no one, so a copy holds what the preview shows.
    if (m_memoGuard && m_memoGuard->Blocked(block))
        return true;
    Dbf_MemoFile* memo = block > 0 ? MemoFileFor(m_strTablePath) : nullptr;
    if (!memo)
        return false;
    const Dbf_MemoExpansion::Admission admission = m_memoExpansion->Admit(block);
    if (admission == Dbf_MemoExpansion::Admission::Refused)
        return true;
    const bool cut = memo->Scan(
        block, [&](const uint8_t* bytes, size_t n) { out.append(reinterpret_cast<const char*>(bytes), n); },
        [this] { return IsRunning(); });
    if (cut)
        m_memoCuts->Add(block);
    if (admission == Dbf_MemoExpansion::Admission::First)
        m_memoExpansion->Read(block, int64_t(out.size()));
    return true;
}

std::vector<std::string> Dbf_Connection::SampleText() {
    constexpr size_t kEnough = 64 * 1024;      // of text that is not plain ASCII
    constexpr size_t kMostRead = 1024 * 1024;  // of any text, so a plain table costs little
    constexpr size_t kMemoSample = 4096;
    constexpr int64_t kMostRecords = 2000;
    std::vector<std::string> samples;
    size_t total = 0;
    size_t read = 0;
    const size_t span = FieldSpan();
    for (int64_t r = 0;
         r < std::min(m_nRecordCount, kMostRecords) && total < kEnough && read < kMostRead && IsRunning();
         ++r) {
        const uint8_t* view = RecordView(r, span);
        const std::vector<uint8_t> record(view, view + span);
        for (const Dbf_Field& field : m_fields) {
            const uint8_t* bytes = record.data() + field.offset;
            std::string sample;
            if ((field.encoding == ValueEncoding::Text && field.type == 'C') ||
                field.encoding == ValueEncoding::Varchar) {
                const void* zero = std::memchr(bytes, 0, size_t(field.length));
                sample.assign(
                    reinterpret_cast<const char*>(bytes),
                    zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : size_t(field.length));
            } else if (field.IsMemo() && !field.binaryMemo && field.type == 'M') {
                // The memo's first bytes only: a scan stops after the chunk
                // that fills the sample.
                const int64_t block = MemoBlock(field, record.data());
                if (Dbf_MemoFile* memo = block > 0 ? MemoFileFor(m_strTablePath) : nullptr)
                    memo->Scan(
                        block,
                        [&](const uint8_t* data, size_t n) {
                            sample.append(reinterpret_cast<const char*>(data),
                                          std::min(n, kMemoSample - sample.size()));
                        },
                        [&] { return IsRunning() && sample.size() < kMemoSample; });
            }
            read += sample.size();
            // Only text that is not plain ASCII tells code pages apart.
            if (std::any_of(sample.begin(), sample.end(), [](char c) { return uint8_t(c) >= 0x80; })) {
                total += sample.size();
                samples.push_back(std::move(sample));
            }
        }
    }
    return samples;
}

}  // namespace dbf

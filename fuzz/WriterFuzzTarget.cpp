// The writer fuzz target: an input's table, donor and memo file (FuzzInput.h)
// are read the way the preview reads them, saved into a scratch folder as a
// repaired dBASE table and as an Access database, and both copies are read
// back and compared with what was read:
//   - the dBASE copy through our own engine: every cell and memo, the
//     deletion flags, the header and the descriptors, as DbfTableWriter.h
//     describes the copy;
//   - the Access copy through the tests' Jet 4 reader (MdbInspector.h): every
//     value, in the column type the save chose, as TablePlan.h describes it.
// A table without a layout must be refused by both saves, with a message and
// no file left behind. A difference, a crash or a failed save aborts, which
// libFuzzer and the replay both report.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Dbf_Recovery.h"
#include "FuzzInput.h"
#include "MdbInspector.h"
#include "RecoveredTableSaver.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MdbValue;

// Small tables only, so that one input stays fast: a layout that gives more
// is not saved.
constexpr int64_t kMaxRecords = 1024;
constexpr int64_t kMaxCells = 8192;
constexpr int64_t kMaxRecordBytes = 1 << 20;  // records times the bytes their fields take
constexpr size_t kMaxTextBytes = 1 << 20;     // the text of every cell and memo

// Bits 2-3 of the options byte: cp1252 keeps every character within U+00FF;
// the others have characters above it, and cp1253 leaves bytes undefined.
const char* const kCodePages[4] = {"cp1252", "cp1251", "cp866", "cp1253"};

// Jet column types.
constexpr int kBoolean = 0x01, kLong = 0x04, kCurrency = 0x05, kDouble = 0x07, kDateTime = 0x08, kText = 0x0A,
              kOle = 0x0B, kMemo = 0x0C;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "writer check failed: %s\n", what.c_str());
    std::abort();
}

std::string Where(int64_t record, int field) {
    return "record " + std::to_string(record) + ", field " + std::to_string(field + 1) + ": ";
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text.substr(0, 200)) + (text.size() > 200 ? "...\"" : "\"");
}

std::string TrimRight(std::string_view text) {
    const size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : TrimRight(text.substr(first));
}

// The type the Access save plans a field's column by: binary memos and
// binary values are kept as OLE objects do; the binary numbers and dates are
// checked by their encoding (CheckBinaryValue).
char AccessType(const dbf::Dbf_Field& field) {
    using dbf::ValueEncoding;
    if (field.IsMemo())
        return field.Type() == 'G' || field.binaryMemo ? 'G' : 'M';
    if (field.encoding == ValueEncoding::Varbinary || field.encoding == ValueEncoding::BinaryHex)
        return 'G';
    return field.encoding == ValueEncoding::Text ? field.Type() : 'C';
}

// What the engine reads from the source table.
struct SourceTable {
    bool ready = false;     // a layout and at least one record
    bool tooLarge = false;  // beyond the limits above; not saved
    int fields = 0;
    int64_t records = 0;
    size_t span = 0;  // bytes the fields take, the deletion flag included
    bool withMemo = false;
    std::optional<dbf::Dbf_CodePage> ownCodePage;  // the one the engine settled, when none was given
    dbf::Dialect dialect = dbf::Dialect::DBase3;
    bool nullFlags = false;  // a Visual FoxPro _NullFlags field
    std::vector<dbf::Dbf_Field> descriptors;
    std::vector<uint8_t> flags;                   // per record
    std::vector<std::vector<std::string>> cells;  // per record and field, as ReadRecordText gives them
    std::vector<std::vector<bool>> nulls;         // per record and field: the null bit is set
    // Per record and field: the stored memo bytes of a field the Access save
    // keeps as OLE (AccessType "G"; zero bytes kept; empty without a memo).
    std::vector<std::vector<std::string>> ole;
};

// codePage null: the one the table declares or the engine guesses.
SourceTable ReadSource(const std::string& table, const std::string& donor,
                       const dbf::Dbf_CodePage* codePage) {
    SourceTable source;
    dbf::ProcessRunningFlag running{1};
    std::optional<dbf::Dbf_Recovery> chosen, own;
    dbf::Dbf_Recovery& recovery = codePage ? chosen.emplace(running, *codePage) : own.emplace(running);
    if (recovery.Open(table, donor) != dbf::RecoveryOutcome::Ready)
        return source;
    dbf::Dbf_Connection& engine = recovery.Connection();
    if (!codePage)
        source.ownCodePage = engine.CodePage();
    source.ready = true;
    source.fields = recovery.FieldCount();
    source.records = recovery.RecordCount();
    source.span = engine.FieldSpan();
    if (source.records > kMaxRecords || source.records * source.fields > kMaxCells ||
        source.records * int64_t(source.span) > kMaxRecordBytes) {
        source.tooLarge = true;
        return source;
    }
    source.dialect = engine.GetDialect();
    source.nullFlags = engine.NullFlagsField().has_value();
    for (int i = 0; i < source.fields; ++i) {
        const dbf::Dbf_Field& field = engine.Field(i);
        source.descriptors.push_back(field);
        source.withMemo = source.withMemo || (field.IsMemo() && field.Length() > 0);
    }

    dbf::Dbf_RecordText text;
    std::vector<uint8_t> record;
    size_t textBytes = 0;
    for (int64_t r = 0; r < source.records; ++r) {
        const uint8_t* stored = engine.ReadRecordBytes(r, source.span);
        record.assign(stored, stored + source.span);
        source.flags.push_back(record[0]);
        engine.ReadRecordText(r, text);
        if (text.CellCount() != size_t(source.fields))
            Fail("record " + std::to_string(r) + " of the source: " + std::to_string(text.CellCount()) +
                 " cells for " + std::to_string(source.fields) + " fields");
        std::vector<std::string> cells, ole(size_t(source.fields));
        std::vector<bool> nulls;
        for (int i = 0; i < source.fields; ++i) {
            const dbf::Dbf_Field& field = source.descriptors[size_t(i)];
            cells.emplace_back(text.Cell(size_t(i)));
            textBytes += cells.back().size();
            nulls.push_back(engine.IsNull(field, record.data()));
            if (nulls.back())
                continue;
            if (!field.IsMemo() && AccessType(field) == 'G') {
                const size_t length = engine.ValueLength(field, record.data());
                ole[size_t(i)].assign(reinterpret_cast<const char*>(record.data()) + field.offset, length);
            } else if (AccessType(field) == 'G') {
                // Visual FoxPro keeps the block number in binary.
                const int64_t block = dbf::Dbf_Connection::MemoBlock(field, record.data());
                if (block > 0)
                    engine.ReadMemoBytes(block, ole[size_t(i)]);
                textBytes += ole[size_t(i)].size();
            }
        }
        if (textBytes > kMaxTextBytes) {
            source.tooLarge = true;
            return source;
        }
        source.cells.push_back(std::move(cells));
        source.nulls.push_back(std::move(nulls));
        source.ole.push_back(std::move(ole));
    }
    return source;
}

// Progress as the save reports it: one total, never past it, ending at it on
// success; backwards only to start again from the first step (the dBASE save
// writes the table a second time when a memo needs the length-prefixed layout).
struct Progress {
    int64_t done = 0, total = -1;
    std::string problem;

    void Step(int64_t written, int64_t steps) {
        if (!problem.empty())
            return;
        if ((total >= 0 && steps != total) || (written < done && written != 1) || written > steps)
            problem = "progress " + std::to_string(written) + " of " + std::to_string(steps) + " after " +
                      std::to_string(done) + " of " + std::to_string(total);
        done = written;
        total = steps;
    }
};

output::SaveResult Save(const dbf_check::FuzzFiles& files, const std::string& folder, output::OutputKind kind,
                        const dbf::Dbf_CodePage& codePage, int64_t expectedSteps) {
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Connection connection(running, codePage);
    Progress progress;
    output::SaveCallbacks callbacks;
    callbacks.progress = [&progress](const output::SaveProgress& p) {
        progress.Step(p.records + (p.pass - 1) * p.total, p.passes * p.total);  // steps over every pass
    };
    const output::SaveResult result = output::SaveRecoveredTable(
        connection, {files.TablePath(), files.DonorPath(), folder, kind}, running, callbacks);
    const char* what = kind == output::OutputKind::Dbf ? "dBASE" : "Access";
    if (!progress.problem.empty())
        Fail(std::string(what) + " save: " + progress.problem);
    if (result.status == output::SaveStatus::Saved &&
        (progress.done != expectedSteps || progress.total != expectedSteps))
        Fail(std::string(what) + " save ended its progress at " + std::to_string(progress.done) + " of " +
             std::to_string(progress.total) + " instead of " + std::to_string(expectedSteps));
    return result;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Listed(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& file : files)
        list += (list.empty() ? "" : ", ") + fs::path(file).filename().string();
    return "[" + list + "]";
}

void ExpectSaved(const output::SaveResult& result, const char* what, int64_t records,
                 const std::vector<std::string>& files, std::vector<std::string> folderHolds,
                 const std::string& folder) {
    std::sort(folderHolds.begin(), folderHolds.end());
    if (result.status != output::SaveStatus::Saved)
        Fail(std::string(what) + " save did not succeed: " + result.message);
    if (result.records != records)
        Fail(std::string(what) + " save wrote " + std::to_string(result.records) + " records of " +
             std::to_string(records));
    if (result.files != files)
        Fail(std::string(what) + " save names the files " + Listed(result.files) + " instead of " +
             Listed(files));
    if (FilesIn(folder) != folderHolds)
        Fail("after the " + std::string(what) + " save the folder holds " + Listed(FilesIn(folder)) +
             " instead of " + Listed(folderHolds));
}

// A save of a table without a layout: refused with a message, nothing written.
void ExpectRefused(const output::SaveResult& result, const char* what, const std::string& folder) {
    if (result.status != output::SaveStatus::Failed || result.message.empty())
        Fail(std::string(what) +
             " save of a table without a layout did not fail with a message: " + result.message);
    if (!FilesIn(folder).empty())
        Fail(std::string(what) + " save that failed left " + Listed(FilesIn(folder)));
}

uint32_t LoadLE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// The next free block of a memo file: its first four bytes.
uint32_t NextFreeBlock(const std::string& memoPath, bool bigEndian) {
    std::ifstream in(memoPath, std::ios::binary);
    uint8_t bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!in)
        Fail("the memo file " + memoPath + " has no block 0");
    if (bigEndian)
        std::reverse(bytes, bytes + 4);
    return LoadLE(bytes, 4);
}

// ---------------------------------------------------------------------------
// The dBASE copy.

bool FoxProDialect(dbf::Dialect dialect) {
    return dialect == dbf::Dialect::FoxPro2 || dialect == dbf::Dialect::VisualFoxPro;
}

// The version byte a copy carries: its source's dialect (DbfCopyLayout.h).
bool VersionHolds(const SourceTable& source, uint8_t version) {
    const bool memo = source.withMemo;
    switch (source.dialect) {
        case dbf::Dialect::DBase3:
        case dbf::Dialect::Clipper:
            return memo ? version == 0x83 || version == 0x8B : version == 0x03;
        case dbf::Dialect::DBase4:
            return version == (memo ? 0x8B : 0x03);
        case dbf::Dialect::FoxPro2:
            return version == (memo ? 0xF5 : 0x03);
        case dbf::Dialect::VisualFoxPro:
            return version >= 0x30 && version <= 0x32;
        case dbf::Dialect::DBase7:
            return version == (memo ? 0x8C : 0x04);
    }
    return false;
}

// A type no reader of the dialect knows, which the copy keeps as C.
bool UnknownType(const dbf::Dbf_Field& field) {
    return field.encoding == dbf::ValueEncoding::Text &&
           (field.Type() == '\0' || std::string_view("CNFLD").find(field.Type()) == std::string_view::npos);
}

// A name the save gave: FIELD<n>, perhaps with _<k>.
bool GivenName(const std::string& name) {
    if (name.compare(0, 5, "FIELD") != 0 || name.size() == 5)
        return false;
    return name.find_first_not_of("0123456789_", 5) == std::string::npos;
}

void CheckDbfHeader(const SourceTable& source, dbf::Dbf_Connection& copy, const std::string& message) {
    const uint8_t* header = copy.m_Header.bytes;
    if (!VersionHolds(source, header[0]))
        Fail("the copy's version byte is " + std::to_string(header[0]) + " for a " +
             dbf::DialectName(source.dialect) + " table" + (source.withMemo ? " with memo fields" : ""));
    const bool structural =
        source.dialect == dbf::Dialect::VisualFoxPro || source.dialect == dbf::Dialect::DBase7;
    if (structural && copy.GetDialect() != source.dialect)
        Fail(std::string("the copy reads as ") + dbf::DialectName(copy.GetDialect()) + " instead of " +
             dbf::DialectName(source.dialect));
    const uint32_t descriptors = uint32_t(source.fields + (source.nullFlags ? 1 : 0));
    const uint32_t headerSize = LoadLE(header + 8, 2);
    const uint32_t expectedHeader = source.dialect == dbf::Dialect::VisualFoxPro ? 32 * descriptors + 296
                                    : source.dialect == dbf::Dialect::DBase7     ? 68 + 48 * descriptors + 1
                                                                                 : 32 * descriptors + 33;
    const bool headerHolds =
        source.dialect == dbf::Dialect::DBase7 ? headerSize >= expectedHeader : headerSize == expectedHeader;
    if (LoadLE(header + 4, 4) != uint32_t(source.records) || !headerHolds ||
        LoadLE(header + 10, 2) != source.span)
        Fail("the copy's header gives " + std::to_string(LoadLE(header + 4, 4)) + " records, header size " +
             std::to_string(headerSize) + ", record length " + std::to_string(LoadLE(header + 10, 2)) +
             " instead of " + std::to_string(source.records) + ", " + std::to_string(expectedHeader) + ", " +
             std::to_string(source.span));
    if (source.dialect == dbf::Dialect::VisualFoxPro && (header[28] & 0x01) != 0)
        Fail("the copy announces a structural index it does not have");
    // A record length the engine takes for damage (0x8000 or more) makes it
    // settle the copy's layout from its descriptors instead.
    if (source.span < 0x8000 && copy.GetLayoutSource() != dbf::LayoutSource::StoredHeader)
        Fail(std::string("the copy's layout is ") + dbf::Describe(copy.GetLayoutSource()));

    const size_t nameBytes = source.dialect == dbf::Dialect::DBase7 ? 31 : 11;
    for (int i = 0; i < source.fields; ++i) {
        const dbf::Dbf_Field& want = source.descriptors[size_t(i)];
        const dbf::Dbf_Field& got = copy.Field(i);
        // Names are compared over the bytes a descriptor holds for them.
        const bool renamed = got.RawName().substr(0, nameBytes) != want.RawName().substr(0, nameBytes);
        if (renamed && (!GivenName(got.RawName()) ||
                        message.find(" saved as " + got.RawName() + ".") == std::string::npos))
            Fail("descriptor " + std::to_string(i + 1) + " of the copy is named " + Quoted(got.RawName()) +
                 " instead of " + Quoted(want.RawName()) + ", and the message does not say so: " + message);
        const char type = UnknownType(want) ? 'C' : want.Type();
        if (got.Type() != type || got.Length() != want.Length() ||
            (type != 'C' && got.DecimalCount() != want.DecimalCount()))
            Fail("descriptor " + std::to_string(i + 1) + " of the copy: type " + std::to_string(got.Type()) +
                 ", length " + std::to_string(got.Length()) + ", decimals " +
                 std::to_string(got.DecimalCount()) + " instead of " + std::to_string(type) + ", " +
                 std::to_string(want.Length()) + ", " + std::to_string(want.DecimalCount()));
        if (structural || FoxProDialect(source.dialect))
            continue;  // their descriptors keep displacements, flags and counters
        const dbf::Dbf_FieldDescriptor& raw = copy.m_pFields[size_t(i)];
        for (int b = 12; b < 32; ++b)
            if (raw.bytes[b] != 0 && b != dbf::Dbf_FieldDescriptor::kLengthOffset &&
                b != dbf::Dbf_FieldDescriptor::kDecimalOffset)
                Fail("descriptor " + std::to_string(i + 1) + " of the copy has byte " + std::to_string(b) +
                     " set");
    }
}

std::vector<std::string> CheckDbfCopy(const SourceTable& source, const output::SaveResult& result,
                                      const dbf::Dbf_CodePage& codePage, const std::string& folder) {
    std::vector<std::string> files{folder + "/table_recovered.dbf"};
    if (source.withMemo)
        files.push_back(folder + "/table_recovered" + (FoxProDialect(source.dialect) ? ".fpt" : ".dbt"));
    ExpectSaved(result, "dBASE", source.records, files, files, folder);

    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Recovery recovery(running, codePage);
    const dbf::RecoveryOutcome outcome = recovery.Open(files[0], "");
    if (outcome != dbf::RecoveryOutcome::Ready)
        Fail("the dBASE copy does not open: " + dbf::Explain(outcome));
    dbf::Dbf_Connection& copy = recovery.Connection();
    if (recovery.FieldCount() != source.fields || recovery.RecordCount() != source.records)
        Fail("the dBASE copy has " + std::to_string(recovery.FieldCount()) + " fields and " +
             std::to_string(recovery.RecordCount()) + " records instead of " + std::to_string(source.fields) +
             " and " + std::to_string(source.records));
    CheckDbfHeader(source, copy, result.message);

    // A memo whose block number does not fit its field is left out of the
    // copy: a field too short for the next free block's number.
    const size_t nextBlockDigits =
        source.withMemo ? std::to_string(NextFreeBlock(files[1], FoxProDialect(source.dialect))).size() : 0;
    int64_t unlinked = 0;
    dbf::Dbf_RecordText text;
    std::string ole;
    for (int64_t r = 0; r < source.records; ++r) {
        const uint8_t sourceFlag = source.flags[size_t(r)];
        const uint8_t flag = copy.ReadRecordBytes(r, 1)[0];
        if (flag != (sourceFlag == '*' ? '*' : ' '))
            Fail("record " + std::to_string(r) + ": the copy's deletion flag is " + std::to_string(flag) +
                 " for the source's " + std::to_string(sourceFlag));
        copy.ReadRecordText(r, text);
        if (text.CellCount() != size_t(source.fields))
            Fail("record " + std::to_string(r) + " of the copy: " + std::to_string(text.CellCount()) +
                 " cells");
        for (int i = 0; i < source.fields; ++i) {
            const dbf::Dbf_Field& field = source.descriptors[size_t(i)];
            const std::string_view cell = text.Cell(size_t(i));
            const std::string& want = source.cells[size_t(r)][size_t(i)];
            std::string_view got = cell, expected = want;
            if (AccessType(field) == 'G' && field.IsMemo() && field.Length() > 0) {
                const int64_t block = dbf::Dbf_Connection::MemoBlock(copy.Field(i), copy.ReadRecordBytes(r));
                ole.clear();
                if (block > 0)
                    copy.ReadMemoBytes(block, ole);
                got = ole;
                expected = source.ole[size_t(r)][size_t(i)];
            }
            if (got == expected)
                continue;
            const bool memo = field.IsMemo() && field.Length() > 0;
            if (memo && got.empty() && Trim(cell).empty() && size_t(field.Length()) < nextBlockDigits) {
                ++unlinked;
                continue;
            }
            Fail(Where(r, i) + "the dBASE copy reads " + Quoted(got) + ", the source " + Quoted(expected));
        }
    }
    if (unlinked > 0 && result.message.find(" " + std::to_string(unlinked) + " memo") == std::string::npos)
        Fail(std::to_string(unlinked) + " memos were left unlinked; the message says: " + result.message);
    return files;
}

// ---------------------------------------------------------------------------
// The Access copy.

// Days since 1899-12-30 of a proleptic Gregorian date.
int64_t OleDays(int year, int month, int day) {
    const auto daysBeforeYear = [](int64_t y) {
        --y;
        return y * 365 + y / 4 - y / 100 + y / 400;
    };
    static const int kBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int64_t days =
        daysBeforeYear(year) + kBeforeMonth[month - 1] + (month > 2 && leap ? 1 : 0) + day - 1;
    return days - (daysBeforeYear(1899) + 363);  // 1899-12-30 is day 363 of its year
}

// The YYYYMMDD date of a trimmed cell, as days since 1899-12-30; false when
// it is not a date of the years 100 to 9999.
bool ParseDate(const std::string& t, double& days) {
    if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int year = std::stoi(t.substr(0, 4)), month = std::stoi(t.substr(4, 2)),
              day = std::stoi(t.substr(6));
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 100 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap))
        return false;
    days = double(OleDays(year, month, day));
    return true;
}

std::string Show(const MdbValue& v) {
    if (v.kind != MdbValue::Real)
        return v.Show().substr(0, 200);
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v.real);
    return text;
}

// The problem with an Access value for a source cell; empty when it holds.
// The date-time of a cell "YYYY-MM-DD HH:MM:SS[.mmm]" as an OLE date: whole
// days since 1899-12-30, the time of day added (subtracted before that day,
// as Access keeps it); false when the text is no such date of the years 100
// to 9999.
bool ParseDateTime(const std::string& t, double& value) {
    double days = 0;
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':' ||
        !ParseDate(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2), days))
        return false;
    const std::string clock =
        t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2) + (t.size() > 19 ? t.substr(20) : "");
    if (clock.find_first_not_of("0123456789") != std::string::npos ||
        (t.size() > 19 && (t[19] != '.' || t.size() != 23)))
        return false;
    const double ms = std::stod(t.substr(11, 2)) * 3600000 + std::stod(t.substr(14, 2)) * 60000 +
                      std::stod(t.substr(17, 2)) * 1000 + (t.size() > 19 ? std::stod(t.substr(20)) : 0);
    const double fraction = ms / 86400000.0;
    value = days < 0 ? days - fraction : days + fraction;
    return true;
}

// A value of the binary numbers and dates, kept typed when every value of the
// column converts and as the preview's text otherwise.
std::string CheckBinaryValue(const MdbValue& v, int jetType, const dbf::Dbf_Field& field,
                             const std::string& cell) {
    using dbf::ValueEncoding;
    if (jetType == kText || jetType == kMemo)
        return v.kind == MdbValue::Text && v.bytes == cell ? "" : Show(v) + " as text";
    if (cell.empty())
        return v.kind == MdbValue::Null ? "" : Show(v) + " for an empty value";
    switch (field.encoding) {
        case ValueEncoding::Int32LE:
        case ValueEncoding::Int32BESignFlip:
            return jetType == kLong && v.kind == MdbValue::Integer && std::to_string(v.integer) == cell
                       ? ""
                       : Show(v) + " in a column of type " + std::to_string(jetType);
        case ValueEncoding::CurrencyLE: {
            std::string digits = cell;
            digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
            return jetType == kCurrency && v.kind == MdbValue::Integer && v.integer == std::stoll(digits)
                       ? ""
                       : Show(v) + " in a column of type " + std::to_string(jetType);
        }
        case ValueEncoding::DoubleLE:
        case ValueEncoding::DoubleBEOrdered:
            return jetType == kDouble && v.kind == MdbValue::Real &&
                           v.real == std::strtod(cell.c_str(), nullptr)
                       ? ""
                       : Show(v) + " in a column of type " + std::to_string(jetType);
        case ValueEncoding::DateTimeLE:
        case ValueEncoding::TimestampBE: {
            double value = 0;
            if (jetType != kDateTime || !ParseDateTime(cell, value))
                return "a Date/Time column for " + Quoted(cell);
            return v.kind == MdbValue::Real && std::fabs(v.real - value) < 1e-9 ? "" : Show(v);
        }
        default:
            return "a column of type " + std::to_string(jetType) + " for a binary value";
    }
}

std::string CheckMdbValue(const MdbValue& v, int jetType, const dbf::Dbf_Field& field,
                          const std::string& cell, const std::string& ole, bool null) {
    using dbf::ValueEncoding;
    if (null)
        return v.kind == MdbValue::Null ? "" : Show(v) + " for a NULL";
    if (field.encoding != ValueEncoding::Text && field.encoding != ValueEncoding::Varchar &&
        !field.IsMemo() && AccessType(field) != 'G')
        return CheckBinaryValue(v, jetType, field, cell);
    const char type = AccessType(field);
    const std::string t = Trim(cell);
    const bool number = type == 'N' || type == 'F';
    if (type == 'G') {
        if (jetType != kOle)
            return "an OLE field in a column of type " + std::to_string(jetType);
        // A binary value held in the record is OLE bytes even when it is empty.
        if (ole.empty() && field.IsMemo())
            return v.kind == MdbValue::Null ? "" : "a value for an OLE field without memo bytes";
        return v.kind == MdbValue::Bytes && v.bytes == ole ? "" : "OLE bytes that differ from the memo's";
    }
    if (type == 'M' && jetType != kMemo)
        return "a memo field in a column of type " + std::to_string(jetType);
    if (jetType == kBoolean) {
        if (type != 'L' || t.size() != 1 || std::string("TtYyFfNn").find(t[0]) == std::string::npos)
            return "a Yes/No column for " + Quoted(cell) + " of a \"" + std::string(1, type) + "\" field";
        return v.kind == MdbValue::Flag && v.integer == (std::string("TtYy").find(t[0]) != std::string::npos)
                   ? ""
                   : "the flag " + Show(v);
    }
    if ((number || type == 'D' || type == 'L') && t.empty())
        return v.kind == MdbValue::Null ? "" : Show(v) + " for a blank cell";
    switch (jetType) {
        case kLong:
        case kDouble: {
            if (!number || (jetType == kLong && (field.DecimalCount() != 0 || field.Length() > 9)))
                return "a number column for a \"" + std::string(1, type) + "\" field of length " +
                       std::to_string(field.Length()) + ", " + std::to_string(field.DecimalCount()) +
                       " decimals";
            char* end = nullptr;
            const double value = std::strtod(t.c_str(), &end);
            if (end != t.c_str() + t.size())
                return "a number column for " + Quoted(cell);
            if (jetType == kLong)
                return v.kind == MdbValue::Integer && double(v.integer) == value ? "" : Show(v);
            return v.kind == MdbValue::Real && v.real == value ? "" : Show(v);
        }
        case kDateTime: {
            double days = 0;
            if (type != 'D' || !ParseDate(t, days))
                return "a Date/Time column for " + Quoted(cell);
            return v.kind == MdbValue::Real && v.real == days ? "" : Show(v);
        }
        case kText:
        case kMemo: {
            // Memos and varchars keep their trailing blanks.
            const bool keepsBlanks = type == 'M' || field.encoding == dbf::ValueEncoding::Varchar;
            const std::string expected = keepsBlanks ? cell : TrimRight(cell);
            return v.kind == MdbValue::Text && v.bytes == expected ? "" : Show(v);
        }
        default:
            return "a column of type " + std::to_string(jetType);
    }
}

// A column name Access accepts (ObjectNames.h): 1 to 64 characters, no
// control character, none of . ! [ ] `, no blank at either end.
bool IsColumnName(const std::string& name) {
    size_t characters = 0;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || std::string(".![]`").find(char(c)) != std::string::npos)
            return false;
        characters += (c & 0xC0) != 0x80;
    }
    return characters >= 1 && characters <= 64 && name.front() != ' ' && name.back() != ' ';
}

std::string FoldAscii(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return name;
}

void CheckMdbCopy(const SourceTable& source, const output::SaveResult& result, const std::string& folder,
                  std::vector<std::string> folderHolds) {
    const std::string path = folder + "/table_recovered.mdb";
    folderHolds.push_back(path);
    ExpectSaved(result, "Access", source.records, {path}, folderHolds, folder);
    if (fs::file_size(path) % 4096 != 0)
        Fail("the Access copy is " + std::to_string(fs::file_size(path)) + " bytes, not whole pages");

    const testing_support::MdbInspector db(path);
    if (!db.Ok())
        Fail("the Access copy has fewer than 3 pages");
    std::vector<std::pair<std::string, uint32_t>> tables;
    for (const auto& [name, page] : db.Tables())
        if (name.rfind("MSys", 0) != 0)
            tables.emplace_back(name, page);
    if (tables.size() != 1 || tables[0].first != "table")
        Fail("the Access copy holds " + std::to_string(tables.size()) + " tables, the first named " +
             Quoted(tables.empty() ? "" : tables[0].first));
    const testing_support::MdbDefinition definition = db.Definition(tables[0].second);
    std::vector<testing_support::MdbColumn> columns = definition.columns;
    std::sort(columns.begin(), columns.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    // Records flagged deleted are marked in a Yes/No column after the fields'.
    const bool marked =
        std::find(source.flags.begin(), source.flags.end(), uint8_t('*')) != source.flags.end();
    const size_t fieldColumns = size_t(source.fields);
    if (columns.size() != fieldColumns + (marked ? 1 : 0) || definition.rows != uint64_t(source.records))
        Fail("the Access table has " + std::to_string(columns.size()) + " columns and " +
             std::to_string(definition.rows) + " rows instead of " + std::to_string(source.fields) +
             (marked ? " and one for the deleted records," : "") + " and " + std::to_string(source.records));
    if (marked && (columns.back().type != kBoolean || columns.back().name.rfind("Deleted", 0) != 0))
        Fail("the Access column marking deleted records is " + Quoted(columns.back().name) + " of type " +
             std::to_string(columns.back().type));
    std::set<std::string> names;
    for (const testing_support::MdbColumn& column : columns)
        if (!IsColumnName(column.name) || !names.insert(FoldAscii(column.name)).second)
            Fail("the Access column name " + Quoted(column.name) + " is not allowed or not unique");
    const std::vector<testing_support::MdbRow> rows = db.Rows(definition);
    if (rows.size() != size_t(source.records))
        Fail("the Access table's pages hold " + std::to_string(rows.size()) + " rows");
    for (size_t r = 0; r < rows.size(); ++r) {
        if (marked) {
            const auto flag = rows[r].cells.find(columns.back().name);
            if (flag == rows[r].cells.end() || flag->second.kind != MdbValue::Flag ||
                flag->second.integer != (source.flags[r] == '*'))
                Fail(Where(int64_t(r), int(fieldColumns)) + "the deleted mark is not the record's flag");
        }
        for (size_t i = 0; i < fieldColumns; ++i) {
            const auto cell = rows[r].cells.find(columns[i].name);
            if (cell == rows[r].cells.end())
                Fail(Where(int64_t(r), int(i)) + "no value for column " + Quoted(columns[i].name));
            const std::string problem =
                CheckMdbValue(cell->second, columns[i].type, source.descriptors[i], source.cells[r][i],
                              source.ole[r][i], source.nulls[r][i]);
            if (!problem.empty())
                Fail(Where(int64_t(r), int(i)) + "the Access copy has " + problem + "; the source reads " +
                     Quoted(source.cells[r][i]));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dbf_check::ScratchFolder scratch;
    static const std::vector<dbf::Dbf_CodePage> codePages(std::begin(kCodePages), std::end(kCodePages));
    const std::string saved = scratch.Path() + "/saved";

    const dbf_check::FuzzInput input = dbf_check::FuzzInput::Parse(data, size);
    dbf_check::FuzzFiles files(scratch.Path());
    files.Write(input);
    try {
        const SourceTable source =
            ReadSource(files.TablePath(), files.DonorPath(),
                       input.tablesCodePage ? nullptr : &codePages[size_t(input.codePage)]);
        if (source.tooLarge)
            return 0;
        // Saved and read back in the code page the source was read in.
        const dbf::Dbf_CodePage& codePage =
            source.ownCodePage ? *source.ownCodePage : codePages[size_t(input.codePage)];
        fs::remove_all(saved);
        fs::create_directory(saved);
        const int64_t records = source.records;
        const output::SaveResult dbfResult = Save(files, saved, output::OutputKind::Dbf, codePage, records);
        if (!source.ready) {
            ExpectRefused(dbfResult, "dBASE", saved);
            ExpectRefused(Save(files, saved, output::OutputKind::Mdb, codePage, 0), "Access", saved);
            return 0;
        }
        const std::vector<std::string> dbfFiles = CheckDbfCopy(source, dbfResult, codePage, saved);
        CheckMdbCopy(source, Save(files, saved, output::OutputKind::Mdb, codePage, 2 * records), saved,
                     dbfFiles);
    } catch (const std::exception& e) {
        Fail(std::string("raised: ") + e.what());
    }
    return 0;
}

/*
 * Test helpers that save a table as an Access .mdb file and check it with two independent readers:
 * the mdbtools command-line programs and the Node mdb-reader package, run through the mdb_dump.mjs
 * script. RunCapturing runs each external command and keeps its stdout, stderr and exit code
 * separately. ReadWithMdbTools and ReadWithMdbReader turn that output into views. SaveAndCompare
 * drives the rest. It reads the source as the preview shows it and reads NULL and deleted flags
 * through Dbf_Recovery. It then saves the copy and builds one Expected value per cell from
 * mdb-reader's column types. That same list is checked first against mdb-reader and then against
 * mdb-export, with mdbtools' known printing limits allowed for.
 */
#include "MdbReaders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Dbf_Recovery.h"
#include "ExternalReaders.h"
#include "PreviewReader.h"
#include "SaveCopy.h"
#include "TempDir.h"

namespace testing_support {
namespace {

// Directory fixed at build time through DBF_TEST_READERS_DIR; it must hold mdb_dump.mjs and a
// node_modules folder with mdb-reader installed.
const std::string kReadersDir = DBF_TEST_READERS_DIR;

// Splits on '\n' and drops empty lines, so a trailing newline or blank lines add no entries.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

// stdout is read through the pipe while stderr goes to a temporary file, so a command that writes
// much to both cannot fill one pipe and stall.
CommandOutput RunCapturing(const std::string& command) {
    char errPath[] = "/tmp/mdbreaders.XXXXXX";
    const int fd = ::mkstemp(errPath);
    CommandOutput result;
    // When no temporary file can be made, the command is not run at all and the
    // default-constructed result is returned.
    if (fd < 0)
        return result;
    ::close(fd);
    // The temporary path is quoted because it is pasted into a shell command line.
    std::FILE* pipe = ::popen((command + " 2>" + ShellQuote(errPath)).c_str(), "r");
    if (pipe) {
        char buffer[65536];
        size_t n;
        // Reads until EOF, so the whole output is held in memory before the exit status is taken.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = ::pclose(pipe);
        // A command killed by a signal, or a failed pclose, is reported as exit code -1 rather
        // than a real status.
        result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // stderr is read only after pclose, so the command has finished writing it; the file is
    // removed afterwards, including when popen failed.
    std::ifstream err(errPath, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    ::unlink(errPath);
    return result;
}

// True only when all five programs used by ReadWithMdbTools are found.
bool HaveMdbTools() {
    for (const char* tool : {"mdb-ver", "mdb-tables", "mdb-schema", "mdb-count", "mdb-export"})
        if (!HaveProgram(tool))
            return false;
    return true;
}

// mdb-reader counts as present when node runs and its package.json sits under the readers
// directory; the package is not loaded here.
bool HaveMdbReader() {
    return HaveProgram("node") &&
           std::filesystem::exists(kReadersDir + "/node_modules/mdb-reader/package.json");
}

MdbToolsView ReadWithMdbTools(const std::string& path, const std::string& table) {
    MdbToolsView view;
    const std::string file = ShellQuote(path);
    // Each failing command adds its name, exit code and stderr to problems, but its stdout is
    // still returned, so the later steps always run.
    auto run = [&](const std::string& what, const std::string& command) {
        CommandOutput r = RunCapturing(command);
        if (!r.Clean())
            view.problems.push_back(what + " exited " + std::to_string(r.exitCode) + ": " + r.err);
        return r.out;
    };
    view.version = run("mdb-ver", "mdb-ver " + file);
    // mdb-ver ends its output with a newline; stripping it lets the caller compare against a bare
    // string such as "JET4".
    while (!view.version.empty() && view.version.back() == '\n')
        view.version.pop_back();
    // "-1" prints one table per line; with "-S" the system tables are listed as well.
    view.tables = Lines(run("mdb-tables", "mdb-tables -1 " + file));
    view.systemTables = Lines(run("mdb-tables -S", "mdb-tables -S -1 " + file));
    // "-T" limits the schema to the one table, and "access" asks for Access type names, which
    // SchemaColumns and MdbToolsType rely on.
    view.schema = run("mdb-schema", "mdb-schema -T " + ShellQuote(table) + " " + file + " access");
    const std::string count = run("mdb-count", "mdb-count " + file + " " + ShellQuote(table));
    // An empty count, as after a failed mdb-count, becomes -1; text that is not a number gives 0
    // through atoll.
    view.count = count.empty() ? -1 : std::atoll(count.c_str());
    // "-b hex" prints binary values as hex digits and the two format strings fix the date layout,
    // so ExpectMdbToolsCell can compare exact strings; the first parsed row is the header.
    view.rows = ParseCsv(run("mdb-export", "mdb-export -b hex -D '%Y-%m-%d' -T '%Y-%m-%d %H:%M:%S' " + file +
                                               " " + ShellQuote(table)));
    return view;
}

MdbReaderView ReadWithMdbReader(const std::string& path, const std::string& table) {
    MdbReaderView view;
    // TZ=UTC is set so that the ISO dates mdb-reader prints end in "Z" with no local offset, the
    // only form ReaderDateAsShown converts.
    CommandOutput r = RunCapturing("TZ=UTC node " + ShellQuote(kReadersDir + "/mdb_dump.mjs") + " " +
                                   ShellQuote(path) + " " + ShellQuote(table));
    // On failure only error is set and dump is left empty; SaveAndCompare stops there.
    if (!r.Clean()) {
        view.error = "mdb-reader exited " + std::to_string(r.exitCode) + ": " + r.err;
        return view;
    }
    // nlohmann::json::parse throws on output that is not valid JSON.
    view.dump = nlohmann::json::parse(r.out);
    return view;
}

// Collects (name, type) pairs from mdb-schema output; for a line "\t[Amount]\t\t\tCurrency, " the
// result is ("Amount", "Currency").
std::vector<std::pair<std::string, std::string>> SchemaColumns(const std::string& schema) {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const std::string& line : Lines(schema)) {
        const size_t open = line.find('[');
        // The closing bracket is searched for from the opening one, so a ']' earlier in the line
        // is not taken.
        const size_t close = line.find(']', open == std::string::npos ? 0 : open);
        // Lines without a bracketed name and the CREATE TABLE line itself are skipped, so only
        // column lines remain.
        if (open == std::string::npos || close == std::string::npos ||
            line.find("CREATE TABLE") != std::string::npos)
            continue;
        // The type is the text after ']', with leading blanks and tabs cut off.
        std::string type = line.substr(close + 1);
        const size_t begin = type.find_first_not_of(" \t");
        type = begin == std::string::npos ? "" : type.substr(begin);
        // The comma that separates column definitions and any trailing blanks or tabs are cut off.
        while (!type.empty() && (type.back() == ',' || type.back() == ' ' || type.back() == '\t'))
            type.pop_back();
        columns.emplace_back(line.substr(open + 1, close - open - 1), type);
    }
    return columns;
}

// Two uppercase hex digits per byte in input order, matching mdb-export's "-b hex" output: bytes
// 0x0A 0xFF give "0AFF".
std::string HexUpper(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        // The byte is read as unsigned char, so bytes from 0x80 up index the table with 8..15
        // rather than a negative value.
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Standard Base64 with '=' padding, the form mdb_dump.mjs uses for binary cells; "Ma" gives "TWE="
// and "M" gives "TQ==".
std::string Base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each whole group of three bytes becomes four characters by taking six bits at a time from a
    // 24-bit value.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[(v >> s) & 63];
    }
    // One byte left over gives two characters and "=="; two bytes left over give three characters
    // and "=".
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Comparing a saved database with the preview.

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Milliseconds in one day, 24 * 60 * 60 * 1000.
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kOleEpochFromUnix = 25569;  // days from 1899-12-30 to 1970-01-01

// Only the space character is trimmed; tabs and other blanks stay.
std::string TrimRight(std::string_view text) {
    const size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// An all-space or empty text gives an empty string.
std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : TrimRight(text.substr(first));
}

// Days since 1970-01-01 of a proleptic-Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Counting the year from March puts the leap day at the end of the year; January and February
    // belong to the year before.
    y -= m <= 2;
    // Eras are 400-year blocks of 146097 days; the subtraction makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: for 1 January, m = 1 gives (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // 719468 is the day count from 0000-03-01 to 1970-01-01; for 1970-01-01 the sum is 719468, so
    // the result is 0.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Inverse of DaysFromCivil, giving a zero-padded "YYYY-MM-DD"; 0 gives "1970-01-01".
std::string CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Year of the era, from 0 to 399, with the leap days of the era taken out before dividing by
    // 365.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, so mp 10 and 11 are January and February, and their year is
    // raised by one below.
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld",
                  static_cast<long long>(yoe + era * 400 + (m <= 2)), static_cast<long long>(m),
                  static_cast<long long>(d));
    return text;
}

// Appends " HH:MM:SS.mmm" to the date; msOfDay 45296789 gives " 12:34:56.789". Values from 0 to
// one day less one millisecond are expected.
std::string ShowDateTime(const std::string& date, int64_t msOfDay) {
    char time[64];
    std::snprintf(time, sizeof time, " %02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                  static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
    return date + time;
}

// The empty string is not all digits.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "YYYY-MM-DD HH:MM:SS[.mmm]" (a binary date as the preview shows it) or
// "YYYYMMDD" (a D cell), as "YYYY-MM-DD HH:MM:SS.mmm"; empty when neither.
std::string NormalDateTime(const std::string& cell) {
    // Eight digits are taken as a D cell; any other input is checked only for its separators, not
    // for digits.
    if (cell.size() == 8 && AllDigits(cell))
        return cell.substr(0, 4) + "-" + cell.substr(4, 2) + "-" + cell.substr(6, 2) + " 00:00:00.000";
    // Accepts only the 19- or 23-character layout, with '-', ' ', ':' and '.' in their fixed
    // places.
    if ((cell.size() != 19 && cell.size() != 23) || cell[4] != '-' || cell[7] != '-' || cell[10] != ' ' ||
        cell[13] != ':' || cell[16] != ':' || (cell.size() == 23 && cell[19] != '.'))
        return "";
    return cell.size() == 23 ? cell : cell + ".000";
}

// Turns hex pairs back into bytes; an odd final digit is ignored and "0AFF" gives bytes 0x0A 0xFF.
std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Encodings whose preview cell is hex text of raw bytes, which Unhex decodes for an OLE column.
bool HoldsBytes(dbf::ValueEncoding e) {
    return e == dbf::ValueEncoding::Varbinary || e == dbf::ValueEncoding::BinaryHex;
}

// A field as the comparison needs it.
struct FieldShape {
    // dBASE field type letter, such as 'C', 'N', 'F', 'D' or 'L'.
    char type = 'C';
    // How the field's bytes are stored; Text means plain dBASE text, where the type letter decides
    // what a blank means.
    dbf::ValueEncoding encoding = dbf::ValueEncoding::Text;
    // An empty cell is a blank value: N, F, D, L, and binary numbers and
    // dates (zeros show empty).
    bool BlankIsNull() const {
        using dbf::ValueEncoding;
        // With Text encoding, a blank number, date or logical field counts as NULL, while a blank
        // C field is an empty string.
        if (encoding == ValueEncoding::Text)
            return type == 'N' || type == 'F' || type == 'D' || type == 'L';
        // Any other encoding counts blank as NULL unless it holds text (Varchar, the two memo
        // encodings) or raw bytes.
        return encoding != ValueEncoding::Varchar && encoding != ValueEncoding::MemoDigits &&
               encoding != ValueEncoding::MemoBinary && !HoldsBytes(encoding);
    }
};

// Beyond the preview's grid: each field's encoding, and which cells are NULL.
struct PreviewDetails {
    // One entry per field, in the preview's column order.
    std::vector<FieldShape> fields;
    // nulls[record][field], from the engine's NULL test on the raw record.
    std::vector<std::vector<bool>> nulls;
    std::vector<bool> deleted;  // per record: flagged deleted
};

// Any outcome other than Ready returns empty details, which SaveAndCompare's size checks then
// report as failures.
PreviewDetails ReadDetails(const std::string& table, const std::string& donor,
                           const std::string& codePageName) {
    // The flag starts set so that the recovery is not told to stop.
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage(codePageName);
    dbf::Dbf_Recovery recovery(running, codePage);
    PreviewDetails details;
    if (recovery.Open(table, donor) != dbf::RecoveryOutcome::Ready)
        return details;
    dbf::Dbf_Connection& engine = recovery.Connection();
    // Each field's type letter and encoding are copied once; all records share them.
    for (int i = 0; i < recovery.FieldCount(); ++i)
        details.fields.push_back(FieldShape{engine.Field(i).Type(), engine.Field(i).encoding});
    for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
        // The record is read as raw bytes so IsNull and the deleted flag can be judged on what is
        // stored, not on the displayed text.
        const uint8_t* record = engine.ReadRecordBytes(r, engine.FieldSpan());
        std::vector<bool> nulls;
        for (int i = 0; i < recovery.FieldCount(); ++i)
            nulls.push_back(engine.IsNull(engine.Field(i), record));
        details.nulls.push_back(nulls);
        // In dBASE records the first byte is '*' for a record marked deleted.
        details.deleted.push_back(record[0] == '*');
    }
    // The table is closed before the details are returned.
    engine.CloseTable();
    return details;
}

// What a reader must show for a preview cell, given the column type it reports.
struct Expected {
    // Null is the default kind, so a cell that fills in nothing else is expected to read as NULL.
    enum Kind { Null, Number, Currency, DateTime, Flag, Text, Bytes } kind = Null;
    double number = 0;
    bool flag = false;
    // Currency: as shown; DateTime: "YYYY-MM-DD HH:MM:SS.mmm"; Text: the
    // text; Bytes: the bytes.
    std::string text;
};

// Fails the test when the cell cannot be held by the column's type without loss.
Expected ExpectedCell(const std::string& readerType, const FieldShape& field, const std::string& cell,
                      const std::optional<std::string>& ole, bool null, const std::string& where) {
    // The where text labels each failure with the row and column.
    Expected e;
    // A Yes/No column is NOT NULL, so a NULL cell placed there fails the test, and NULL is still
    // expected.
    if (null) {
        EXPECT_NE(readerType, "boolean") << where << ": Yes/No cannot hold NULL";
        return e;
    }
    const std::string trimmed = Trim(cell);
    // An OLE column expects bytes: hex-decoded from the cell for byte encodings, or else the
    // preview's separate OLE data; with neither it expects NULL.
    if (readerType == "ole") {
        if (HoldsBytes(field.encoding)) {
            e.kind = Expected::Bytes;
            e.text = Unhex(cell);
        } else if (ole) {
            e.kind = Expected::Bytes;
            e.text = *ole;
        }
        return e;
    }
    // A blank cell of a field where blank means NULL is expected to read as NULL, whatever the
    // column type.
    if (field.BlankIsNull() && trimmed.empty())
        return e;
    if (readerType == "long" || readerType == "double") {
        char* end = nullptr;
        e.kind = Expected::Number;
        // The whole trimmed cell must parse as a finite number; "12abc" stops at 'a' and fails.
        e.number = std::strtod(trimmed.c_str(), &end);
        EXPECT_TRUE(end && *end == 0 && !trimmed.empty() && std::isfinite(e.number))
            << where << ": \"" << cell << "\" is not a number";
        // A Long Integer column may only receive whole numbers, so 2.5 fails here.
        if (readerType == "long") {
            EXPECT_EQ(e.number, std::floor(e.number)) << where;
        }
    } else if (readerType == "currency") {
        // The trimmed text is kept as it is, since both readers show Currency as text.
        e.kind = Expected::Currency;
        e.text = trimmed;
        const size_t point = trimmed.find('.');
        // Exactly four digits after the point and digits before it, with an optional leading
        // minus: "-12.3400" passes, "12.34" and "1e3" fail.
        EXPECT_TRUE(point != std::string::npos && trimmed.size() - point == 5 &&
                    AllDigits(trimmed.substr(point + 1)) &&
                    AllDigits(trimmed.substr(trimmed[0] == '-', point - (trimmed[0] == '-'))))
            << where << ": \"" << cell << "\" is no amount of four decimals";
    } else if (readerType == "datetime") {
        // The expected text is the normalised "YYYY-MM-DD HH:MM:SS.mmm"; an empty result means the
        // cell held no date and fails.
        e.kind = Expected::DateTime;
        e.text = NormalDateTime(trimmed);
        EXPECT_NE(e.text, "") << where << ": \"" << cell << "\" is no date";
    } else if (readerType == "boolean") {
        // A single letter from T, t, Y, y, F, f, N or n is required; an empty cell is tested as
        // '?' so it fails.
        EXPECT_NE(std::string("TtYyFfNn").find(trimmed.empty() ? '?' : trimmed[0]), std::string::npos)
            << where;
        EXPECT_EQ(trimmed.size(), 1u) << where;
        e.kind = Expected::Flag;
        // T and Y mean true; F and N mean false.
        e.flag = !trimmed.empty() && std::string("TtYy").find(trimmed[0]) != std::string::npos;
    } else {
        // Any type name other than text or memo fails here, and the cell is still expected as
        // text.
        EXPECT_TRUE(readerType == "text" || readerType == "memo") << where << ": type " << readerType;
        e.kind = Expected::Text;
        // Memo and V keep their trailing blanks; padded text loses them.
        const bool keepsBlanks = field.encoding == dbf::ValueEncoding::Varchar ||
                                 field.encoding == dbf::ValueEncoding::MemoDigits ||
                                 field.encoding == dbf::ValueEncoding::MemoBinary;
        // For example, "ab  " in a padded C field is expected as "ab", but as "ab  " in a memo.
        e.text = keepsBlanks ? cell : TrimRight(cell);
    }
    return e;
}

// mdbtools 1.0.0 prints dates before 1899-12-30 and more than 1,000,000 days
// after it as garbage (known limit).
bool MdbToolsPrintsDate(const std::string& isoDate) {
    // Plain string comparison works because both sides are zero-padded "YYYY-MM-DD".
    return isoDate >= "1899-12-30" && isoDate < "4637-11-26";
}

// mdbtools 1.0.0 cuts every value mdb-export prints at 199,999 bytes (known limit).
constexpr size_t kMdbToolsValueLimit = 199999;

// Compares one mdb-reader JSON cell with the expected value; ASSERT failures end only this call,
// not the whole test.
void ExpectMdbReaderCell(const json& cell, const Expected& e, const std::string& where) {
    switch (e.kind) {
        case Expected::Null:
            EXPECT_TRUE(cell.is_null()) << where << ": " << cell.dump();
            break;
        case Expected::Number: {
            // mdb_dump.mjs writes a negative zero as {"number": "-0"}.
            const bool negativeZero = cell.is_object() && cell.value("number", "") == "-0";
            ASSERT_TRUE(cell.is_number() || negativeZero) << where << ": " << cell.dump();
            const double value = negativeZero ? -0.0 : cell.get<double>();
            EXPECT_EQ(value, e.number) << where;
            // The sign check is needed because -0.0 == 0.0 is true, so the equality alone would
            // pass a lost minus sign.
            EXPECT_EQ(std::signbit(value), std::signbit(e.number)) << where;
            break;
        }
        case Expected::Currency:
            // mdb-reader gives Currency as a string of four decimals.
            EXPECT_EQ(cell, json(e.text)) << where;
            break;
        case Expected::DateTime:
            // mdb-reader's dates come as an object whose "date" member is an ISO string, converted
            // to the preview's layout before comparing.
            ASSERT_TRUE(cell.is_object()) << where << ": " << cell.dump();
            EXPECT_EQ(ReaderDateAsShown(cell.value("date", "")), e.text) << where;
            break;
        case Expected::Flag:
            EXPECT_EQ(cell, json(e.flag)) << where;
            break;
        case Expected::Text:
            ASSERT_TRUE(cell.is_string()) << where << ": " << cell.dump().substr(0, 200);
            EXPECT_TRUE(cell.get<std::string>() == e.text)
                << where << ": length " << cell.get<std::string>().size() << " instead of " << e.text.size();
            break;
        case Expected::Bytes:
            // The bytes are compared in the Base64 form mdb_dump.mjs writes.
            EXPECT_TRUE(cell.value("base64", "") == Base64(e.text)) << where;
            break;
    }
}

// Compares one mdb-export CSV field; NULL and empty text cannot be told apart here.
void ExpectMdbToolsCell(const std::string& value, const Expected& e, const std::string& where) {
    switch (e.kind) {
        case Expected::Null:
            EXPECT_EQ(value, "") << where;
            break;  // NULL and "" both print empty
        case Expected::Number: {
            // mdbtools 1.0.0 prints 16 significant digits, one short of
            // what some doubles need (known limit): the value must be the
            // one those digits give.
            char digits[40];
            // For 0.1 + 0.2, which needs 17 digits, "%.16g" gives 0.3, so a printed 0.3 is
            // accepted.
            std::snprintf(digits, sizeof digits, "%.16g", e.number);
            // A field that is not a number reads as 0 through strtod, so a wrong value still fails
            // the comparison.
            const double printed = std::strtod(value.c_str(), nullptr);
            EXPECT_EQ(printed, std::strtod(digits, nullptr)) << where << ": " << value;
            // The sign is checked apart from the value because 0 and -0 compare equal.
            EXPECT_EQ(std::signbit(printed), std::signbit(e.number)) << where << ": " << value;
            break;
        }
        case Expected::Currency:
            EXPECT_EQ(value, e.text) << where;
            break;
        case Expected::DateTime: {
            const std::string date = e.text.substr(0, 10);
            // Dates outside the range mdbtools prints correctly are not checked against mdbtools
            // at all.
            if (!MdbToolsPrintsDate(date))
                break;
            // mdbtools prints whole seconds, rounded, and a time from
            // 23:59:59.5 on as 24:00:00 of the same day (known limit): the
            // milliseconds are mdb-reader's to check.
            ASSERT_EQ(value.size(), 19u) << where << ": " << value;
            EXPECT_EQ(value.substr(0, 10), date) << where << ": " << value;
            // Both times are turned into milliseconds of the day; "23:59:59.600" shown and
            // "24:00:00" printed differ by 400 ms and pass.
            const int64_t printed = std::stoll(value.substr(11, 2)) * 3600000 +
                                    std::stoll(value.substr(14, 2)) * 60000 +
                                    std::stoll(value.substr(17, 2)) * 1000;
            const int64_t shown = std::stoll(e.text.substr(11, 2)) * 3600000 +
                                  std::stoll(e.text.substr(14, 2)) * 60000 +
                                  std::stoll(e.text.substr(17, 2)) * 1000 + std::stoll(e.text.substr(20, 3));
            // 500 ms is the most that rounding to whole seconds can move a time.
            EXPECT_LE(std::llabs(printed - shown), 500) << where << ": " << value << " for " << e.text;
            break;
        }
        case Expected::Flag:
            EXPECT_EQ(value, e.flag ? "1" : "0") << where;
            break;
        case Expected::Text:
            // A value longer than the limit only has to be a prefix of the expected text, at least
            // three bytes short of the limit.
            if (e.text.size() > kMdbToolsValueLimit)
                EXPECT_TRUE(value == e.text.substr(0, value.size()) &&
                            value.size() >= kMdbToolsValueLimit - 3)
                    << where;
            else
                EXPECT_TRUE(value == e.text) << where << ": \"" << value.substr(0, 80) << "\"";
            break;
        case Expected::Bytes: {
            // mdb-export prints binary data as uppercase hex, so the expected bytes are turned
            // into the same form before comparing.
            const std::string hex = HexUpper(e.text);
            // A cut hex value must be a prefix of the expected hex and at least limit - 1
            // characters long.
            if (hex.size() > kMdbToolsValueLimit)
                EXPECT_TRUE(value == hex.substr(0, value.size()) && value.size() >= kMdbToolsValueLimit - 1)
                    << where;
            else
                EXPECT_TRUE(value == hex) << where;
            break;
        }
    }
}

// Maps an mdb-reader type name to the exact type mdb-schema prints; text is left out because its
// printed size varies, and any unknown name gives "".
const char* MdbToolsType(const std::string& readerType) {
    static const std::map<std::string, const char*> types = {{"long", "Long Integer"},
                                                             {"double", "Double"},
                                                             {"currency", "Currency"},
                                                             {"datetime", "DateTime"},
                                                             {"boolean", "Boolean NOT NULL"},
                                                             {"memo", "Memo/Hyperlink (255)"},
                                                             {"ole", "OLE (255)"}};
    const auto it = types.find(readerType);
    return it == types.end() ? "" : it->second;
}

}  // namespace

// Turns mdb-reader's ISO date back into the date and time the stored OLE value stands for;
// "2000-01-01T12:00:00.000Z" gives "2000-01-01 12:00:00.000".
std::string ReaderDateAsShown(const std::string& iso) {
    // "YYYY-MM-DDTHH:MM:SS.mmmZ"; anything else is returned as it is.
    if (iso.size() != 24 || iso[10] != 'T' || iso[23] != 'Z' || !AllDigits(iso.substr(0, 4)))
        return iso;
    // Both the date and the time are turned into milliseconds since 1970 and then moved to the OLE
    // epoch.
    const int64_t unixDays =
        DaysFromCivil(std::stoll(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
    const int64_t ms = std::stoll(iso.substr(11, 2)) * 3600000 + std::stoll(iso.substr(14, 2)) * 60000 +
                       std::stoll(iso.substr(17, 2)) * 1000 + std::stoll(iso.substr(20, 3));
    // mdb-reader's milliseconds are those of the OLE date, counted from 1970.
    const int64_t ole = (unixDays + kOleEpochFromUnix) * kMsPerDay + ms;
    // Division truncates toward zero and the remainder is taken without its sign, which is how OLE
    // dates before 1899-12-30 are read: "1899-12-29T06:00:00.000Z" gives ole = -64800000, day 0
    // and msOfDay 64800000, shown as "1899-12-30 18:00:00.000".
    const int64_t day = ole < 0 ? -(-ole / kMsPerDay) : ole / kMsPerDay;
    const int64_t msOfDay = ole < 0 ? -ole % kMsPerDay : ole % kMsPerDay;
    // The day is moved back to a 1970-based count before CivilFromDays formats it.
    return ShowDateTime(CivilFromDays(day - kOleEpochFromUnix), msOfDay);
}

// Returns what it could gather; every fault is reported through gtest and ends the checks early
// with the fields filled so far.
SavedDatabase SaveAndCompare(const std::string& table, const std::string& donor,
                             const std::string& codePageName, const std::string& expectedTableName) {
    SavedDatabase saved;
    // An empty preview cannot be compared, so the test fails and stops here.
    const PreviewTable preview = ReadAsPreview(table, donor, codePageName);
    EXPECT_FALSE(preview.rows.empty()) << table;
    if (preview.rows.empty())
        return saved;
    // The details are read in a second pass over the same table and must line up with the
    // preview's columns and rows.
    const PreviewDetails details = ReadDetails(table, donor, codePageName);
    EXPECT_EQ(details.fields.size(), preview.names.size());
    EXPECT_EQ(details.nulls.size(), preview.rows.size());
    // Mismatched sizes would make the indexing below go out of range, so the checks stop here.
    if (details.fields.size() != preview.names.size() || details.nulls.size() != preview.rows.size())
        return saved;

    // Holds the saved file; saved.path points inside this directory.
    TempDir destination;
    // The copy is saved as an Mdb output into the temporary directory, with the same code page the
    // preview used.
    saved.result =
        SaveCopy({table, donor, destination.Path().string(), output::OutputKind::Mdb}, codePageName);
    EXPECT_EQ(saved.result.status, output::SaveStatus::Saved) << saved.result.message;
    if (saved.result.status != output::SaveStatus::Saved)
        return saved;
    EXPECT_EQ(saved.result.records, int64_t(preview.rows.size()));
    // at(0) throws if a Saved result lists no files.
    saved.path = saved.result.files.at(0);
    EXPECT_EQ(fs::path(saved.path).filename().string(), output::OutputStem(table) + ".mdb");
    // A JET4 database is made of whole 4096-byte pages.
    EXPECT_EQ(fs::file_size(saved.path) % 4096, 0u);

    // mdb-reader first: it reports the column types.
    if (!HaveMdbReader()) {
        // GTEST_SKIP returns from the lambda it sits in, so the test is marked skipped while this
        // function still returns its partial result.
        [] { GTEST_SKIP() << "mdb-reader is not installed; run scripts/bootstrap"; }();
        return saved;
    }
    // mdb-reader runs first because its column types decide what each cell must be, for both
    // readers.
    const MdbReaderView reader = ReadWithMdbReader(saved.path, expectedTableName);
    EXPECT_EQ(reader.error, "");
    // Without a parsed dump, such as after a failed run, there is nothing further to compare.
    if (!reader.dump)
        return saved;
    const json& dump = *reader.dump;
    // The file must hold exactly the one user table and the four system tables.
    EXPECT_EQ(dump["tables"], json::array({expectedTableName}));
    EXPECT_EQ(dump["systemTables"],
              json::array({"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
    const json& t = dump["table"];
    EXPECT_EQ(t["rowCount"].get<int64_t>(), int64_t(preview.rows.size()));
    // Records flagged deleted are marked in a Yes/No column after the fields'.
    const bool markedDeleted =
        std::find(details.deleted.begin(), details.deleted.end(), true) != details.deleted.end();
    // When any record is flagged deleted, one extra Yes/No column follows the table's fields.
    EXPECT_EQ(t["columns"].size(), preview.names.size() + (markedDeleted ? 1 : 0));
    for (const json& c : t["columns"]) {
        saved.readerTypes.push_back(c["type"].get<std::string>());
        saved.readerNames.push_back(c["name"].get<std::string>());
    }
    const json& rows = t["rows"];
    EXPECT_EQ(rows.size(), preview.rows.size());
    // Only the columns both sides have are compared, so a count mismatch already reported does not
    // index past either list.
    const size_t columns = std::min(saved.readerTypes.size(), preview.names.size());
    // The expected values are kept so the same list can be checked again against mdbtools.
    std::vector<std::vector<Expected>> expected(preview.rows.size());
    for (size_t r = 0; r < std::min(rows.size(), preview.rows.size()); ++r)
        for (size_t f = 0; f < columns; ++f) {
            const std::string where = "row " + std::to_string(r) + " column " + saved.readerNames[f];
            expected[r].push_back(ExpectedCell(saved.readerTypes[f], details.fields[f], preview.rows[r][f],
                                               preview.ole[r][f], details.nulls[r][f], where));
            // Each expected cell is checked against mdb-reader as soon as it is built.
            ExpectMdbReaderCell(rows[r][f], expected[r].back(), "mdb-reader " + where);
        }
    // The deleted column is checked only when it is the one extra column, and it must be Yes/No
    // with a name starting "Deleted".
    if (markedDeleted && saved.readerTypes.size() == columns + 1) {
        EXPECT_EQ(saved.readerTypes.back(), "boolean");
        EXPECT_EQ(saved.readerNames.back().rfind("Deleted", 0), 0u) << saved.readerNames.back();
        for (size_t r = 0; r < std::min(rows.size(), preview.rows.size()); ++r) {
            Expected flag;
            flag.kind = Expected::Flag;
            flag.flag = details.deleted[r];
            expected[r].push_back(flag);
            ExpectMdbReaderCell(rows[r][columns], flag, "mdb-reader row " + std::to_string(r) + " deleted");
        }
    }

    // mdbtools.
    if (!HaveMdbTools()) {
        // The mdb-reader checks have already run when mdbtools is missing; only the mdbtools part
        // is skipped.
        [] { GTEST_SKIP() << "mdbtools is not installed; run scripts/bootstrap"; }();
        return saved;
    }
    // Any failing mdbtools command fails the test through problems, and its partial output is
    // still compared.
    const MdbToolsView tools = ReadWithMdbTools(saved.path, expectedTableName);
    EXPECT_EQ(tools.problems, std::vector<std::string>());
    EXPECT_EQ(tools.version, "JET4");
    EXPECT_EQ(tools.tables, std::vector<std::string>{expectedTableName});
    // Unlike mdb-reader's list, mdb-tables -S also names the user table, after the system tables.
    EXPECT_EQ(tools.systemTables, (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries",
                                                            "MSysRelationships", expectedTableName}));
    EXPECT_EQ(tools.count, int64_t(preview.rows.size()));
    const auto schema = SchemaColumns(tools.schema);
    // The schema must list every column mdb-reader reported, the deleted column included.
    EXPECT_EQ(schema.size(), saved.readerTypes.size());
    for (size_t f = 0; f < std::min(schema.size(), saved.readerTypes.size()); ++f) {
        EXPECT_EQ(schema[f].first, saved.readerNames[f]);
        // Text columns are only checked for the "Text (" prefix, since their printed length
        // varies.
        if (saved.readerTypes[f] == "text")
            EXPECT_EQ(schema[f].second.rfind("Text (", 0), 0u) << schema[f].second;
        else
            EXPECT_EQ(schema[f].second, MdbToolsType(saved.readerTypes[f])) << saved.readerNames[f];
        saved.schemaTypes.push_back(schema[f].second);
    }
    // mdb-export adds one header row, which must list the column names in mdb-reader's order.
    EXPECT_EQ(tools.rows.size(), preview.rows.size() + 1);
    if (!tools.rows.empty()) {
        EXPECT_EQ(tools.rows[0], saved.readerNames);
    }
    // CSV rows are offset by one for the header; each field is compared with the same Expected
    // value mdb-reader was checked against.
    for (size_t r = 0; r + 1 < tools.rows.size() && r < expected.size(); ++r)
        for (size_t f = 0; f < std::min(expected[r].size(), tools.rows[r + 1].size()); ++f)
            ExpectMdbToolsCell(tools.rows[r + 1][f], expected[r][f],
                               "mdbtools row " + std::to_string(r) + " column " + saved.readerNames[f]);
    return saved;
}

}  // namespace testing_support

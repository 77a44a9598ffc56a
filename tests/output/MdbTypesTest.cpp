// The binary types of Visual FoxPro, dBASE 7 and Harbour in an Access copy:
// typed columns that keep every value exactly (Long Integer, Currency,
// Double, Date/Time to the millisecond, OLE Object), Text where a value
// would not survive the type, and NULL wherever _NullFlags says so. Each
// table is read back by mdbtools and mdb-reader and compared, cell by cell,
// with the preview (SaveAndCompare names each reader's known limits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "Dbf_Recovery.h"
#include "MdbInspector.h"
#include "MdbReaders.h"
#include "MdbTableSaver.h"
#include "SaveCopy.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "mdb/SourceRecords.h"
#include "mdb/SurveyPass.h"
#include "mdb/TablePlan.h"
#include "mdb/ValueConversion.h"

using namespace testing_support;
namespace fs = std::filesystem;
using output::mdb::ColumnKind;

namespace {

// ---------------------------------------------------------------------------
// Field values as the dialects store them.

std::string BigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(uint8_t(value >> (8 * i)));
    return out;
}

uint64_t BitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Days since 1970-01-01 of a proleptic-Gregorian date.
int64_t UnixDays(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

int64_t Ms(int h, int m, int s, int ms = 0) {
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// T (Visual FoxPro, Harbour's @ and =): Julian day and milliseconds, little-endian.
std::string FoxDateTime(int y, int m, int d, int64_t ms) {
    return LittleEndian(uint64_t(UnixDays(y, m, d) + 2440588), 4) + LittleEndian(uint64_t(ms), 4);
}

// @ (dBASE 7): big-endian double of milliseconds, 0001-01-01 counting as day 1.
std::string Timestamp(int y, int m, int d, double ms) {
    return BigEndian(BitsOf(double(UnixDays(y, m, d) + 719163) * 86400000.0 + ms), 8);
}

// O (dBASE 7): big-endian, ordered: the sign bit set on non-negative values,
// every bit inverted on negative ones.
std::string Ordered(double value) {
    const uint64_t bits = BitsOf(value);
    return BigEndian(bits >> 63 ? ~bits : bits | uint64_t(1) << 63, 8);
}

std::string DoubleLE(double value) {
    return LittleEndian(BitsOf(value), 8);
}

// A Visual FoxPro table whose fields take their _NullFlags bits as Visual
// FoxPro gives them: in field order, a V or Q field its length bit, then a
// nullable field its null bit.
class FoxTable {
public:
    struct Column {
        std::string name;
        char type;
        uint8_t length;
        bool nullable = false;
        uint8_t decimals = 0;
    };
    explicit FoxTable(std::vector<Column> columns) : m_columns(std::move(columns)) {
        m_table.Version(0x30).Layout(BuiltLayout::VisualFoxPro);
        for (const Column& s : m_columns) {
            const bool binary = std::string("IYTBQW").find(s.type) != std::string::npos;
            m_table.FlaggedField(s.name, s.type, s.length,
                                 uint8_t((s.nullable ? 0x02 : 0) | (binary ? 0x04 : 0)), s.decimals);
            m_lengthBits.push_back(s.type == 'V' || s.type == 'Q' ? m_bits++ : -1);
            m_nullBits.push_back(s.nullable ? m_bits++ : -1);
        }
        m_table.FlaggedField("_NullFlags", '0', uint8_t((m_bits + 7) / 8), 0x05);
    }
    // One record; nullopt is NULL (its bytes left as "garbage" would be, to
    // show that the bit decides). V and Q values shorter than the field take
    // the length bit and keep their length in the field's last byte.
    FoxTable& Record(const std::vector<std::optional<std::string>>& values) {
        std::string record = " ";
        std::string flags(size_t((m_bits + 7) / 8), '\0');
        const auto set = [&](int bit) {
            flags[size_t(bit / 8)] = char(flags[size_t(bit / 8)] | (1 << (bit % 8)));
        };
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const Column& s = m_columns[i];
            std::string bytes;
            if (!values[i]) {
                set(m_nullBits[i]);
                bytes = std::string(s.length, 'z');
            } else if (m_lengthBits[i] >= 0 && values[i]->size() < s.length) {
                set(m_lengthBits[i]);
                bytes = *values[i] + std::string(s.length - values[i]->size(), '\0');
                bytes.back() = char(values[i]->size());
            } else {
                bytes = *values[i];
                bytes.resize(s.length, ' ');
            }
            record += bytes;
        }
        m_table.RawRecord(record + flags);
        return *this;
    }
    Bytes Build() const { return m_table.Build(); }

private:
    std::vector<Column> m_columns;
    TableBuilder m_table;
    std::vector<int> m_lengthBits, m_nullBits;
    int m_bits = 0;
};

const std::optional<std::string> kNull;

// ---------------------------------------------------------------------------
// Round trips through both readers.

// Every column's mdb-reader type and mdb-schema declaration.
void ExpectColumns(const SavedDatabase& saved, const std::vector<std::string>& readerTypes,
                   const std::vector<std::pair<size_t, std::string>>& declarations) {
    EXPECT_EQ(saved.readerTypes, readerTypes);
    for (const auto& [column, declared] : declarations) {
        if (column < saved.schemaTypes.size()) {
            EXPECT_EQ(saved.schemaTypes[column], declared) << saved.readerNames[column];
        }
    }
}

// Visual FoxPro: every binary type, NULL in every kind of column, and the
// values at the ends of each type's range.
TEST(MdbTypes, VisualFoxProTypesKeepEveryValueAndEveryNull) {
    TempDir dir;
    FptBuilder memo(64);
    const std::string first = LittleEndian(uint64_t(memo.Add("First memo\r\nline two  ")), 4);
    const std::string picture = LittleEndian(uint64_t(memo.Add(std::string("\x89PNG\0\x1A", 6), 0)), 4);
    const std::string none = LittleEndian(0, 4);
    FoxTable t({{"NAME", 'C', 6, true},
                {"QTY", 'I', 4, true},
                {"PRICE", 'Y', 8, true, 4},
                {"STAMP", 'T', 8, true},
                {"RATE", 'B', 8, true, 2},
                {"NICK", 'V', 6, true},
                {"RAW", 'Q', 4, true},
                {"PIC", 'W', 6},  // held in the record
                {"OK", 'L', 1, true},
                {"YES", 'L', 1, true},
                {"NOTE", 'M', 4, true},
                {"BLOB", 'W', 4, true},  // held in the memo file
                {"COUNT", 'N', 5, true},
                {"DAY", 'D', 8, true}});
    // 12.3456, 2024-02-29 13:45:30.123, 0.1 + 0.2, varchar and varbinary
    // shorter than their fields.
    t.Record({"Anna", LittleEndian(42, 4), LittleEndian(123456, 8),
              FoxDateTime(2024, 2, 29, Ms(13, 45, 30, 123)), DoubleLE(0.1 + 0.2), "Bo", "\xAA\xBB",
              std::string("\x00\x01\x02\xFE\xFF\x1A", 6), "T", "Y", first, picture, RightAligned("42", 5),
              "20240229"});
    // NULL wherever the field allows it.
    t.Record({kNull, kNull, kNull, kNull, kNull, kNull, kNull, std::string(6, '\0'), kNull, "N", kNull, kNull,
              kNull, kNull});
    // The smallest values; a date before 1899-12-30 with a time of day;
    // -0; trailing blanks a varchar keeps; varbinary filling its field.
    t.Record({"  lead", LittleEndian(uint32_t(INT32_MIN), 4), LittleEndian(uint64_t(INT64_MIN), 8),
              FoxDateTime(1850, 7, 4, Ms(12, 0, 0)), DoubleLE(-0.0), "ab  ", std::string("\0\x01\0\x02", 4),
              std::string(6, ' '), "F", "n", none, none, RightAligned("-7", 5), "18000101"});
    // The largest; a millisecond after a time before the epoch; varchar
    // filling its field; an empty varbinary.
    t.Record({"x", LittleEndian(uint32_t(INT32_MAX), 4), LittleEndian(uint64_t(INT64_MAX), 8),
              FoxDateTime(1899, 12, 29, Ms(6, 0, 0, 1)), DoubleLE(5e-324), "abcdef", std::string(), "x", "?",
              "t", none, none, RightAligned("0", 5), ""});
    // The ends of the Access range; -1.0000; an empty varchar.
    t.Record({"", LittleEndian(0, 4), LittleEndian(uint64_t(-10000), 8), FoxDateTime(100, 1, 1, 0),
              DoubleLE(1e300), "", "\x01", "y", "y", "F", none, none, "", "99991231"});
    t.Record({"y", LittleEndian(7, 4), LittleEndian(5, 8), FoxDateTime(9999, 12, 31, Ms(23, 59, 59, 999)),
              DoubleLE(-1.0 / 3), "\xE9t\xE9", "\xFF\xFF\xFF", "z", "N", "T", none, none, "", ""});
    // A blank datetime (zeros) is NULL; half seconds that mdbtools rounds.
    t.Record({"z", LittleEndian(8, 4), LittleEndian(0, 8), std::string(8, '\0'),
              DoubleLE(123456789.123456789), "q", "\x02", "z", "T", "f", none, none, "", ""});
    t.Record({"w", LittleEndian(9, 4), LittleEndian(1, 8), FoxDateTime(2000, 1, 1, Ms(23, 59, 59, 500)),
              DoubleLE(2.5), "q", "\x03", "z", "T", "f", none, none, "", ""});
    t.Record({"v", LittleEndian(10, 4), LittleEndian(1, 8), FoxDateTime(2000, 1, 1, Ms(0, 0, 0, 500)),
              DoubleLE(2.5), "q", "\x04", "z", "T", "f", none, none, "", ""});
    const std::string table = dir.Write("fox.dbf", t.Build());
    dir.Write("fox.fpt", memo.Build());

    const SavedDatabase saved = SaveAndCompare(table, "", "cp1252", "fox");
    if (::testing::Test::IsSkipped())
        return;
    // OK holds a NULL: Yes/No cannot, so it stays Text. YES is nullable
    // but holds none.
    ExpectColumns(saved,
                  {"text", "long", "currency", "datetime", "double", "text", "ole", "ole", "text", "boolean",
                   "memo", "ole", "long", "datetime"},
                  {{0, "Text (6)"}, {5, "Text (6)"}, {8, "Text (1)"}});
}

// dBASE 7 keeps its numbers big-endian: I and + with the sign bit flipped,
// O ordered, @ a double of milliseconds that may hold a fraction of one.
TEST(MdbTypes, DBase7BigEndianTypes) {
    TempDir dir;
    TableBuilder t;
    t.Version(0x8C)
        .Layout(BuiltLayout::DBase7)
        .Field("Item ID", '+', 4)
        .Field("Length CM", 'I', 4)
        .Field("Weight", 'O', 8)
        .Field("Changed", '@', 8)
        .Field("Name", 'C', 8);
    const auto record = [&](uint32_t id, int32_t length, const std::string& weight,
                            const std::string& changed, const std::string& name) {
        std::string n = name;
        n.resize(8, ' ');
        t.RawRecord(" " + BigEndian(id ^ 0x80000000u, 4) + BigEndian(uint32_t(length) ^ 0x80000000u, 4) +
                    weight + changed + n);
    };
    record(1, -1, Ordered(-199.99), Timestamp(2020, 2, 20, double(Ms(20, 20, 20))), "one");
    record(2, INT32_MAX, std::string(8, '\0'), std::string(8, '\0'), "zeros");  // both blank: NULL
    record(3, INT32_MIN, Ordered(-0.0), Timestamp(1850, 7, 4, Ms(12, 0, 0, 250)), "before");
    record(4, 0, Ordered(1.5e-310), Timestamp(2024, 2, 29, Ms(13, 45, 30) + 122.6), "rounded");  // to .123
    record(5, 7, Ordered(0.0), Timestamp(2000, 1, 1, 0), "");
    const std::string table = dir.Write("seven.dbf", t.Build());

    const SavedDatabase saved = SaveAndCompare(table, "", "cp1252", "seven");
    if (::testing::Test::IsSkipped())
        return;
    ExpectColumns(saved, {"long", "long", "double", "datetime", "text"}, {{4, "Text (8)"}});
}

// Harbour (Clipper layout): + little-endian, @, = and T date-times,
// Y currency, and ^, a 64-bit row version no Jet 4 number holds, as Text.
TEST(MdbTypes, HarbourTypes) {
    TempDir dir;
    TableBuilder t;
    t.Layout(BuiltLayout::Clipper)
        .Field("ID", '+', 4)
        .Field("CREATED", '@', 8)
        .Field("CHANGED", '=', 8)
        .Field("SEEN", 'T', 8)
        .Field("VERSION", '^', 8)
        .Field("AMOUNT", 'Y', 8);
    t.RawRecord(" " + LittleEndian(1, 4) + FoxDateTime(2024, 2, 29, Ms(1, 2, 3, 4)) +
                FoxDateTime(1899, 12, 30, 1) + std::string(8, '\0') + LittleEndian(uint64_t(INT64_MIN), 8) +
                LittleEndian(uint64_t(-1), 8));
    t.RawRecord(" " + LittleEndian(2, 4) + FoxDateTime(1899, 12, 29, 0) +
                FoxDateTime(1000, 6, 15, Ms(18, 0, 0)) + FoxDateTime(1970, 1, 1, 0) +
                LittleEndian(uint64_t(INT64_MAX), 8) + LittleEndian(1234500, 8));
    const std::string table = dir.Write("harbour.dbf", t.Build());

    const SavedDatabase saved = SaveAndCompare(table, "", "cp1252", "harbour");
    if (::testing::Test::IsSkipped())
        return;
    ExpectColumns(saved, {"long", "datetime", "datetime", "datetime", "text", "currency"},
                  {{4, "Text (20)"}});
}

// A date-time column with one value Access cannot hold (a time past
// midnight the preview shows in hex, a year before 100) stays Text, and so
// does a double column with NaN or an infinity: every cell as the preview
// shows it, blanks NULL.
TEST(MdbTypes, ValuesBeyondTheTypeKeepTheColumnText) {
    TempDir dir;
    FoxTable t({{"BAD", 'T', 8, true}, {"EARLY", 'T', 8}, {"ODD", 'B', 8}, {"YEAR1", 'T', 8}});
    t.Record({FoxDateTime(2024, 2, 29, Ms(13, 45, 30, 123)), FoxDateTime(99, 12, 31, 0),
              DoubleLE(std::numeric_limits<double>::quiet_NaN()), FoxDateTime(2024, 1, 1, 0)});
    t.Record({FoxDateTime(2024, 2, 29, 86400000), FoxDateTime(2024, 1, 1, 1), DoubleLE(1.5),
              std::string(8, '\0')});
    t.Record({std::string(8, '\0'), std::string(8, '\0'), DoubleLE(-std::numeric_limits<double>::infinity()),
              FoxDateTime(1, 1, 1, 0) /* shown, but before year 100 */});
    t.Record({kNull, FoxDateTime(100, 1, 1, 0), DoubleLE(std::numeric_limits<double>::infinity()),
              FoxDateTime(2024, 1, 1, 0)});
    const std::string table = dir.Write("odd.dbf", t.Build());

    const SavedDatabase saved = SaveAndCompare(table, "", "cp1252", "odd");
    if (::testing::Test::IsSkipped())
        return;
    ExpectColumns(saved, {"text", "text", "text", "text"},
                  {{0, "Text (23)"}, {1, "Text (23)"}, {2, "Text (24)"}, {3, "Text (23)"}});
}

// ---------------------------------------------------------------------------
// The values below what the readers show: the bytes Access reads.

TEST(MdbTypes, DatesAndAmountsAreStoredAsTheFormatHasThem) {
    // Days since 1899-12-30 plus the time of day, minus it before that day.
    struct Case {
        int y, m, d;
        int64_t ms;
        double ole;
    } cases[] = {
        {1899, 12, 30, 0, 0.0},
        {1899, 12, 30, Ms(18, 0, 0), 0.75},
        {1899, 12, 29, Ms(6, 0, 0), -1.25},
        {1850, 7, 4, Ms(12, 0, 0), -18076.5},
        {100, 1, 1, 0, -657434.0},
        {9999, 12, 31, 0, 2958465.0},
    };
    TempDir dir;
    FoxTable t({{"STAMP", 'T', 8}, {"PRICE", 'Y', 8, false, 4}});
    const int64_t amounts[] = {123456, -10000, INT64_MIN, INT64_MAX, 0, 1};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(output::mdb::OleDateTime(output::mdb::DaysSinceOleEpoch(c.y, c.m, c.d), c.ms), c.ole)
            << c.y;
        t.Record({FoxDateTime(c.y, c.m, c.d, c.ms), LittleEndian(uint64_t(amounts[i]), 8)});
    }
    // A time to the millisecond is the nearest double to its fraction.
    t.Record({FoxDateTime(2024, 2, 29, Ms(13, 45, 30, 123)), LittleEndian(0, 8)});
    const std::string table = dir.Write("exact.dbf", t.Build());
    TempDir out;
    const output::SaveResult result =
        SaveCopy({table, "", out.Path().string(), output::OutputKind::Mdb}, "cp1252");
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;

    const MdbInspector file(result.files.at(0));
    ASSERT_TRUE(file.Ok());
    const MdbDefinition definition = file.Definition(file.Tables().at("exact"));
    ASSERT_NE(definition.Column("PRICE"), nullptr);
    EXPECT_EQ(definition.Column("PRICE")->type, 0x05);
    EXPECT_EQ(definition.Column("PRICE")->length, 8);
    EXPECT_EQ(definition.Column("STAMP")->type, 0x08);
    const std::vector<MdbRow> rows = file.Rows(definition);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[i].cells.at("STAMP").real, cases[i].ole) << i;
        EXPECT_EQ(rows[i].cells.at("PRICE").integer, amounts[i]) << i;
    }
    const double stamp = rows.back().cells.at("STAMP").real;
    EXPECT_NEAR(stamp, 45351.5732653125, 1e-10);
    EXPECT_EQ(std::llround((stamp - 45351) * 86400000), Ms(13, 45, 30, 123));
    // The two amounts the format's description spells out in bytes.
    const auto& raw = rows[0].raw;
    const int offset = 2 + definition.Column("PRICE")->fixedOffset;
    EXPECT_EQ(std::string(raw.begin() + offset, raw.begin() + offset + 8),
              std::string("\x40\xE2\x01\0\0\0\0\0", 8));
    const auto& raw1 = rows[1].raw;
    EXPECT_EQ(std::string(raw1.begin() + offset, raw1.begin() + offset + 8),
              std::string("\xF0\xD8\xFF\xFF\xFF\xFF\xFF\xFF", 8));
}

// The comparison's own reading of mdb-reader's dates, which adds the time
// of day to days before 1899-12-30 (known limit).
TEST(MdbTypes, ReaderDatesReadBackAsTheStoredDate) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024-02-29T13:45:30.123Z", "2024-02-29 13:45:30.123"},
        {"1899-12-30T00:00:00.000Z", "1899-12-30 00:00:00.000"},
        {"1899-12-28T18:00:00.000Z", "1899-12-29 06:00:00.000"},  // -1.25
        {"1899-12-28T17:59:59.999Z", "1899-12-29 06:00:00.001"},
        {"1850-07-03T12:00:00.000Z", "1850-07-04 12:00:00.000"},  // -18076.5
        {"0100-01-01T00:00:00.000Z", "0100-01-01 00:00:00.000"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31 23:59:59.999"},
    };
    for (const auto& [reader, shown] : cases)
        EXPECT_EQ(ReaderDateAsShown(reader), shown) << reader;
}

// ---------------------------------------------------------------------------
// Column types, decided over every value of a column.

output::mdb::TablePlan PlanOf(const Bytes& table, int64_t twoThreadsFrom) {
    TempDir dir;
    const std::string path = dir.Write("t.dbf", table);
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    dbf::Dbf_Recovery recovery(running, codePage);
    EXPECT_EQ(recovery.Open(path, ""), dbf::RecoveryOutcome::Ready);
    output::mdb::SourceRecords records(recovery.Connection(), recovery.FieldCount());
    output::mdb::TableSurvey survey(records.Fields());
    EXPECT_TRUE(output::mdb::SurveyTable(
        recovery.Connection(), records, recovery.RecordCount(), running, [](int64_t) {}, survey,
        twoThreadsFrom));
    output::mdb::TablePlan plan = survey.Plan(u"t");
    recovery.Connection().CloseTable();
    return plan;
}

TEST(MdbTypes, EachBinaryTypeTakesItsColumnOnlyWhenEveryValueFits) {
    const std::string nan = DoubleLE(std::numeric_limits<double>::quiet_NaN());
    struct Case {
        const char* what;
        FoxTable::Column field;
        std::vector<std::optional<std::string>> values;
        ColumnKind expected;
        uint16_t textLength = 0;  // of a Text column
    } cases[] = {
        {"integers, NULL among them", {"V", 'I', 4, true}, {LittleEndian(1, 4), kNull}, ColumnKind::Long},
        {"currency",
         {"V", 'Y', 8, true},
         {LittleEndian(uint64_t(INT64_MIN), 8), kNull},
         ColumnKind::Currency},
        {"doubles", {"V", 'B', 8}, {DoubleLE(5e-324), DoubleLE(-0.0)}, ColumnKind::Double},
        {"a NaN", {"V", 'B', 8}, {DoubleLE(1), nan}, ColumnKind::Text, 24},
        {"an infinity",
         {"V", 'B', 8},
         {DoubleLE(std::numeric_limits<double>::infinity())},
         ColumnKind::Text,
         24},
        {"date-times, blank and NULL",
         {"V", 'T', 8, true},
         {FoxDateTime(100, 1, 1, 0), std::string(8, '\0'), kNull, FoxDateTime(9999, 12, 31, 86399999)},
         ColumnKind::DateTime},
        {"all blank", {"V", 'T', 8}, {std::string(8, '\0')}, ColumnKind::DateTime},
        {"the day before the year 100", {"V", 'T', 8}, {FoxDateTime(99, 12, 31, 0)}, ColumnKind::Text, 23},
        {"a time past midnight", {"V", 'T', 8}, {FoxDateTime(2024, 1, 1, 86400000)}, ColumnKind::Text, 23},
        {"a Julian day of zero with a time",
         {"V", 'T', 8},
         {LittleEndian(0, 4) + LittleEndian(1, 4)},
         ColumnKind::Text,
         23},
        {"varbinary",
         {"V", 'Q', 10, true},
         {std::string("\0\x01", 2), kNull, std::string()},
         ColumnKind::Ole},
        {"blob in the record", {"V", 'W', 6}, {std::string(6, '\0')}, ColumnKind::Ole},
        {"varchar", {"V", 'V', 10, true}, {"a  ", kNull}, ColumnKind::Text, 10},
        {"a nullable logical without NULL", {"V", 'L', 1, true}, {"T", "n"}, ColumnKind::Boolean},
        {"a nullable logical with NULL", {"V", 'L', 1, true}, {"T", kNull}, ColumnKind::Text, 1},
    };
    for (const Case& c : cases) {
        FoxTable table({c.field});
        for (const auto& v : c.values)
            table.Record({v});
        const Bytes bytes = table.Build();
        for (int64_t twoThreadsFrom : {INT64_MAX, int64_t(2)}) {
            const output::mdb::TablePlan plan = PlanOf(bytes, twoThreadsFrom);
            ASSERT_EQ(plan.columns.size(), 1u) << c.what;
            EXPECT_EQ(plan.columns[0].kind, c.expected)
                << c.what << ": " << output::mdb::Describe(plan.columns[0].kind)
                << (twoThreadsFrom == 2 ? ", in two halves" : "");
            if (c.expected == ColumnKind::Text) {
                EXPECT_EQ(plan.columns[0].textLength, c.textLength) << c.what;
            }
        }
    }
}

// The bound on the file's size still holds with the new column kinds, and
// is not far off.
TEST(MdbTypes, FileSizeBoundHolds) {
    TempDir source, destination;
    FptBuilder memo(64);
    FoxTable t({{"ID", 'I', 4},
                {"PRICE", 'Y', 8, false, 4},
                {"STAMP", 'T', 8, true},
                {"BAD", 'T', 8},
                {"RAW", 'Q', 200, true},
                {"NAME", 'V', 100, true},
                {"NOTE", 'M', 4}});
    for (int r = 0; r < 3000; ++r) {
        const std::string note =
            r % 7 ? LittleEndian(0, 4) : LittleEndian(uint64_t(memo.Add(std::string(r % 900, 'm'))), 4);
        t.Record(
            {LittleEndian(uint64_t(r), 4), LittleEndian(uint64_t(r) * 10001, 8),
             r % 5 ? FoxDateTime(2000 + r % 20, 1 + r % 12, 1 + r % 28, r * 997) : kNull,
             r == 1500 ? FoxDateTime(2024, 1, 1, 86400000) : FoxDateTime(1800 + r % 200, 3, 3, r),
             r % 3 ? std::optional<std::string>(std::string(size_t(r % 200), char(r))) : kNull,
             r % 4 ? std::optional<std::string>(std::string(size_t(r % 100), char('a' + r % 26))) : kNull,
             note});
    }
    const std::string table = source.Write("big.dbf", t.Build());
    source.Write("big.fpt", memo.Build());
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    auto save = [&](uint64_t limit) {
        dbf::Dbf_Connection connection(running, codePage);
        dbf::Dbf_Recovery recovery(connection);
        EXPECT_EQ(recovery.Open(table, ""), dbf::RecoveryOutcome::Ready);
        const std::string out = (destination.Path() / "out.mdb").string();
        output::SaveResult result = output::SaveMdbTable(
            connection, recovery.FieldCount(), recovery.RecordCount(), table, out, running, {}, {limit});
        connection.CloseTable();
        return result;
    };
    const output::SaveResult saved = save(output::kMaxMdbBytes);
    ASSERT_EQ(saved.status, output::SaveStatus::Saved) << saved.message;
    const uint64_t size = fs::file_size(destination.Path() / "out.mdb");
    fs::remove(destination.Path() / "out.mdb");
    EXPECT_EQ(save(size).status, output::SaveStatus::Failed) << "the bound is below the size " << size;
    EXPECT_EQ(save(size * 5 / 4 + 40 * 4096).status, output::SaveStatus::Saved)
        << "bound too loose for " << size;
}

}  // namespace

// Cell text for each value encoding, from stored bytes; the values come from
// real tables of the dialects where one is known (named beside the case).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Dbf_CellText.h"

namespace {

using dbf::ValueEncoding;

// Reads two hex digits per byte. An odd trailing digit is dropped, and an empty string gives no
// bytes, as the empty Varbinary case needs.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct CellCase {
    const char* name;
    ValueEncoding encoding;
    // The stored cell bytes, written in hex for FromHex.
    std::string bytes;  // hex
    // Text expected after the "<" prefix. An empty value means the cell reads as empty.
    std::string expected;
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

// Worked values: the little-endian D6FFFFFF is 0xFFFFFFD6, which is -42. In the sign-flipped
// big-endian form, 80000001 with its top bit flipped is 1, and 7FFFFFFF becomes 0xFFFFFFFF, which
// is -1. In currency, 1027000000000000 is 0x2710, or 10000 ten-thousandths, which is 1.0000. For
// every encoding with a fixed width, a cell of the wrong width comes out as the hex of its bytes.
// So do out-of-range dates and times and the encodings the caller handles itself.
const CellCase kCellCases[] = {
    // Text and Varchar: code-page text up to the first zero byte, blanks kept.
    {"TextKeepsBlanks", ValueEncoding::Text, "6162632020", "abc  "},
    {"TextStopsAtZero", ValueEncoding::Text, "616200636420", "ab"},
    {"TextThroughTheCodePage", ValueEncoding::Text, "E9", "\xC3\xA9"},
    {"VarcharAsText", ValueEncoding::Varchar, "5465737400", "Test"},

    // I and + of FoxPro and Harbour: int32 little-endian.
    {"Int32Negative", ValueEncoding::Int32LE, "D6FFFFFF", "-42"},
    {"Int32Zero", ValueEncoding::Int32LE, "00000000", "0"},
    {"Int32Max", ValueEncoding::Int32LE, "FFFFFF7F", "2147483647"},
    {"Int32Min", ValueEncoding::Int32LE, "00000080", "-2147483648"},
    {"Int32WrongWidthIsHex", ValueEncoding::Int32LE, "010203", "010203"},

    // I and + of dBASE 7 (dBaseVII_int.dbf, dbase_8c.dbf).
    {"SignFlipOne", ValueEncoding::Int32BESignFlip, "80000001", "1"},
    {"SignFlipMinusOne", ValueEncoding::Int32BESignFlip, "7FFFFFFF", "-1"},
    {"SignFlipMax", ValueEncoding::Int32BESignFlip, "FFFFFFFF", "2147483647"},
    {"SignFlipNearMin", ValueEncoding::Int32BESignFlip, "00000001", "-2147483647"},
    {"SignFlipZero", ValueEncoding::Int32BESignFlip, "80000000", "0"},
    {"SignFlipWrongWidthIsHex", ValueEncoding::Int32BESignFlip, "8000000100", "8000000100"},

    // ^ of Harbour: int64 little-endian.
    {"Int64Hundred", ValueEncoding::Int64LE, "6400000000000000", "100"},
    {"Int64MinusOne", ValueEncoding::Int64LE, "FFFFFFFFFFFFFFFF", "-1"},
    {"Int64Min", ValueEncoding::Int64LE, "0000000000000080", "-9223372036854775808"},
    {"Int64WrongWidthIsHex", ValueEncoding::Int64LE, "64000000", "64000000"},

    // Y: ten-thousandths, always four decimals (dkeza.dbf's 12345678901234).
    {"CurrencyCorpusValue", ValueEncoding::CurrencyLE, "F22FCE733A0B0000", "1234567890.1234"},
    {"CurrencyNegativeBelowOne", ValueEncoding::CurrencyLE, "78ECFFFFFFFFFFFF", "-0.5000"},
    {"CurrencySmallestNegative", ValueEncoding::CurrencyLE, "FFFFFFFFFFFFFFFF", "-0.0001"},
    {"CurrencyZero", ValueEncoding::CurrencyLE, "0000000000000000", "0.0000"},
    {"CurrencyOne", ValueEncoding::CurrencyLE, "1027000000000000", "1.0000"},
    {"CurrencyMin", ValueEncoding::CurrencyLE, "0000000000000080", "-922337203685477.5808"},
    {"CurrencyMax", ValueEncoding::CurrencyLE, "FFFFFFFFFFFFFF7F", "922337203685477.5807"},
    {"CurrencyWrongWidthIsHex", ValueEncoding::CurrencyLE, "1027", "1027"},

    // B of Visual FoxPro (vfp9_30.dbf 2500.55, TEST.DBF 78.9): shortest round trip.
    {"DoubleCorpusValue", ValueEncoding::DoubleLE, "9A9999991989A340", "2500.55"},
    {"DoubleSecondCorpusValue", ValueEncoding::DoubleLE, "9A99999999B95340", "78.9"},
    {"DoubleNegative", ValueEncoding::DoubleLE, "48E17A14AEFF68C0", "-199.99"},
    {"DoubleZero", ValueEncoding::DoubleLE, "0000000000000000", "0"},
    {"DoubleLarge", ValueEncoding::DoubleLE, "408CB5781DAF1544", "1e+20"},
    {"DoubleSmallestSubnormal", ValueEncoding::DoubleLE, "0100000000000000", "5e-324"},
    {"DoubleNan", ValueEncoding::DoubleLE, "000000000000F87F", "nan"},
    {"DoubleNegativeNanHasNoSign", ValueEncoding::DoubleLE, "000000000000F8FF", "nan"},
    {"DoubleInfinity", ValueEncoding::DoubleLE, "000000000000F07F", "inf"},
    {"DoubleMinusInfinity", ValueEncoding::DoubleLE, "000000000000F0FF", "-inf"},
    {"DoubleWrongWidthIsHex", ValueEncoding::DoubleLE, "9A99999919", "9A99999919"},

    // O of dBASE 7 (dBaseVII_double.dbf's values; bug102.dbf's empty ones).
    {"OrderedNegative", ValueEncoding::DoubleBEOrdered, "3F970051EB851EB7", "-199.99"},
    {"OrderedSecondNegative", ValueEncoding::DoubleBEOrdered, "3FAD5851EB851EB7", "-74.62"},
    {"OrderedPositive", ValueEncoding::DoubleBEOrdered, "C045D33333333333", "43.65"},
    {"OrderedSecondPositive", ValueEncoding::DoubleBEOrdered, "C062CF5C28F5C28F", "150.48"},
    {"OrderedZero", ValueEncoding::DoubleBEOrdered, "8000000000000000", "0"},
    {"OrderedAllZeroBytesAreEmpty", ValueEncoding::DoubleBEOrdered, "0000000000000000", ""},
    {"OrderedWrongWidthIsHex", ValueEncoding::DoubleBEOrdered, "C045D3", "C045D3"},

    // T of FoxPro, @ and = of Harbour: Julian day + ms of the day.
    {"DateTimeCorpusValue", ValueEncoding::DateTimeLE, "6B8025002036F801", "2016-11-14 09:10:44"},
    {"DateTimeMilliseconds", ValueEncoding::DateTimeLE, "6B8025003FEBD201", "2016-11-14 08:29:59.999"},
    {"DateTimeHarbourAt", ValueEncoding::DateTimeLE, "3685250000000000", "2020-03-25 00:00:00"},
    {"DateTimeHarbourModTime", ValueEncoding::DateTimeLE, "A887250000000000", "2021-12-11 00:00:00"},
    {"DateTimeLeapDay", ValueEncoding::DateTimeLE, "9468250000000000", "2000-02-29 00:00:00"},
    {"DateTimeAfterLeapDay", ValueEncoding::DateTimeLE, "9568250000000000", "2000-03-01 00:00:00"},
    {"DateTimeFirstDay", ValueEncoding::DateTimeLE, "52441A0000000000", "0001-01-01 00:00:00"},
    {"DateTimeLastMoment", ValueEncoding::DateTimeLE, "2CFE5100FF5B2605", "9999-12-31 23:59:59.999"},
    {"DateTimeEmpty", ValueEncoding::DateTimeLE, "0000000000000000", ""},
    {"DateTimeTimeWithoutDayIsHex", ValueEncoding::DateTimeLE, "0000000005000000", "0000000005000000"},
    {"DateTimeMidnightOverflowIsHex", ValueEncoding::DateTimeLE, "6B802500005C2605", "6B802500005C2605"},
    {"DateTimeNegativeMsIsHex", ValueEncoding::DateTimeLE, "6B802500FFFFFFFF", "6B802500FFFFFFFF"},
    {"DateTimePastYear9999IsHex", ValueEncoding::DateTimeLE, "2DFE510000000000", "2DFE510000000000"},
    {"DateTimeBeforeYear1IsHex", ValueEncoding::DateTimeLE, "51441A0000000000", "51441A0000000000"},
    {"DateTimeWrongWidthIsHex", ValueEncoding::DateTimeLE, "6B802500", "6B802500"},

    // @ of dBASE 7 (dBaseVII_ts.dbf, dBaseVII.dbf): big-endian double of ms.
    {"TimestampYear1900", ValueEncoding::TimestampBE, "42CB4062AA880000", "1900-01-01 00:00:00"},
    {"TimestampUnixEpoch", ValueEncoding::TimestampBE, "42CC418BA99A0000", "1970-01-01 00:00:00"},
    {"TimestampCorpusValue", ValueEncoding::TimestampBE, "42CCF9BDCAA9D000", "2020-02-20 20:20:20"},
    {"TimestampRoundsToTheMillisecond", ValueEncoding::TimestampBE, "42CC418BA99C6933",
     "1970-01-01 00:00:01.234"},
    {"TimestampRoundsUpToMidnight", ValueEncoding::TimestampBE, "42CC418E3CC7FFDA", "1970-01-02 00:00:00"},
    {"TimestampFirstDay", ValueEncoding::TimestampBE, "4194997000000000", "0001-01-01 00:00:00"},
    {"TimestampLastMoment", ValueEncoding::TimestampBE, "42F1EFAE9730FFF0", "9999-12-31 23:59:59.999"},
    {"TimestampEmpty", ValueEncoding::TimestampBE, "0000000000000000", ""},
    {"TimestampPastYear9999IsHex", ValueEncoding::TimestampBE, "42F1EFAE97310000", "42F1EFAE97310000"},
    {"TimestampDayZeroIsHex", ValueEncoding::TimestampBE, "3FE0000000000000", "3FE0000000000000"},
    {"TimestampNegativeIsHex", ValueEncoding::TimestampBE, "C1B9BFCC00000000", "C1B9BFCC00000000"},
    {"TimestampInfinityIsHex", ValueEncoding::TimestampBE, "7FF0000000000000", "7FF0000000000000"},
    {"TimestampNanIsHex", ValueEncoding::TimestampBE, "7FF8000000000000", "7FF8000000000000"},
    {"TimestampWrongWidthIsHex", ValueEncoding::TimestampBE, "42CB4062", "42CB4062"},

    // Q and inline W: hex, uppercase, no separators.
    {"VarbinaryHex", ValueEncoding::Varbinary, "AABBCC", "AABBCC"},
    {"VarbinaryZeroBytesKept", ValueEncoding::Varbinary, "000F00", "000F00"},
    {"VarbinaryEmpty", ValueEncoding::Varbinary, "", ""},
    {"BinaryHex", ValueEncoding::BinaryHex, "0123456789ABCDEF", "0123456789ABCDEF"},
    // The caller's encodings, should one arrive here: the bytes are not lost.
    {"MemoDigitsShownAsHex", ValueEncoding::MemoDigits, "2031", "2031"},
    {"NullFlagsShownAsHex", ValueEncoding::NullFlags, "05", "05"},
};

class CellTextTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellTextTest, AppendsTheCellText) {
    const CellCase& c = GetParam();
    const dbf::Dbf_CodePage codePage;
    const std::vector<uint8_t> bytes = FromHex(c.bytes);
    // Starting from "<" checks that AppendCellText appends to what the caller already has rather
    // than replacing it.
    std::string out = "<";  // what the caller has so far stays
    dbf::AppendCellText(c.encoding, bytes.data(), bytes.size(), codePage, out);
    EXPECT_EQ(out, "<" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CellTextTest, ::testing::ValuesIn(kCellCases),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

// Every day of years 1..9999, against a plain day-by-day calendar count.
TEST(JulianDateTest, EveryDayFollowsTheCalendar) {
    // The Gregorian rule: every fourth year is a leap year, except centuries that are not
    // divisible by 400.
    const auto isLeap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 1, month = 1, day = 1;
    std::string out;
    char expected[32];
    // Julian day 1721426 is 0001-01-01. The loop walks 3652059 days, which is 9999 × 365 + 2424
    // leap days, ending on 9999-12-31.
    for (int64_t julianDay = 1721426; julianDay <= 5373484; ++julianDay) {
        out.clear();
        ASSERT_TRUE(dbf::AppendJulianDate(julianDay, out)) << julianDay;
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
        ASSERT_EQ(out, expected) << "Julian day " << julianDay;
        const int inMonth = monthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
        if (++day > inMonth) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    // One step past the last day rolls the calendar into year 10000, which proves that the loop
    // covered exactly years 1 to 9999.
    EXPECT_EQ(year, 10000);
}

TEST(JulianDateTest, DaysOutsideYears1To9999AppendNothing) {
    // The bounds just outside the range (one day before the first and one after the last), zero, a
    // negative day and the int64 extremes.
    for (int64_t julianDay :
         {int64_t(0), int64_t(1721425), int64_t(5373485), int64_t(-1), INT64_MAX, INT64_MIN}) {
        std::string out = "x";
        // A day outside the range returns false and must leave the caller's text untouched.
        EXPECT_FALSE(dbf::AppendJulianDate(julianDay, out)) << julianDay;
        EXPECT_EQ(out, "x") << julianDay;
    }
    std::string out;
    // Day 2415080 comes right after 1900-02-28, so it checks the century rule on a year that has
    // no 29 February.
    EXPECT_TRUE(dbf::AppendJulianDate(2415080, out));
    EXPECT_EQ(out, "1900-03-01") << "1900 is no leap year";
}

}  // namespace

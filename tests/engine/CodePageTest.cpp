#include <stdexcept>

#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

std::string Text(const dbf::Dbf_CodePage& codePage, std::initializer_list<uint8_t> bytes) {
    std::string out;
    const std::vector<uint8_t> v(bytes);
    codePage.AppendTextSkippingZeros(v.data(), v.size(), out);
    return out;
}

TEST(CodePageTest, DefaultIsWindows1252) {
    dbf::Dbf_CodePage codePage;
    EXPECT_EQ(codePage.Name(), "cp1252");
    EXPECT_EQ(Text(codePage, {'A', 'z', ' ', 0x7F}), "Az \x7F");
    EXPECT_EQ(Text(codePage, {0x80}), "\u20AC");
    EXPECT_EQ(Text(codePage, {0xE9}), "\u00E9");
    EXPECT_EQ(Text(codePage, {0x9F}), "\u0178");
    EXPECT_EQ(Text(codePage, {0xFF}), "\u00FF");
}

TEST(CodePageTest, BytesLeftUndefinedBecomeTheControlCharacterOfTheSameValue) {
    dbf::Dbf_CodePage codePage("cp1252");
    for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        std::string expected = {char(0xC2), char(b)};  // U+0081 and so on
        EXPECT_EQ(Text(codePage, {b}), expected) << std::hex << int(b);
    }
}

TEST(CodePageTest, EveryByteButZeroGivesText) {
    for (const char* name : {"cp1252", "cp1251", "cp866", "KOI8-R", "IBM037"}) {
        SCOPED_TRACE(name);
        dbf::Dbf_CodePage codePage(name);
        for (int b = 1; b < 256; ++b) {
            std::string text = Text(codePage, {uint8_t(b)});
            EXPECT_FALSE(text.empty()) << "byte " << b;
        }
        EXPECT_EQ(Text(codePage, {0}), "");
    }
}

TEST(CodePageTest, ZeroBytesEndFieldTextButAreSkippedInMemoText) {
    dbf::Dbf_CodePage codePage;
    const uint8_t bytes[] = {'a', 0, 'b', 0xE9};
    std::string field, memo;
    codePage.AppendText(bytes, sizeof bytes, field);
    codePage.AppendTextSkippingZeros(bytes, sizeof bytes, memo);
    EXPECT_EQ(field, "a");
    EXPECT_EQ(memo, "ab\u00E9");
    EXPECT_EQ(codePage.ToText(std::string("x\0y", 3)), "x");
}

TEST(CodePageTest, Windows1251UnderItsSeveralNames) {
    for (const char* name : {"cp1251", "CP1251", "windows-1251", "1251"}) {
        SCOPED_TRACE(name);
        dbf::Dbf_CodePage codePage(name);
        EXPECT_EQ(Text(codePage, {0xC0, 0xE1, 0xFF, ' ', '1'}), "\u0410\u0431\u044F 1");
        EXPECT_EQ(Text(codePage, {0xA8, 0xB8}), "\u0401\u0451");
        EXPECT_EQ(Text(codePage, {0x98}), "\xC2\x98") << "undefined in Windows-1251";
    }
}

TEST(CodePageTest, CodePageWhoseAsciiBytesDifferIsConvertedByteByByte) {
    dbf::Dbf_CodePage ebcdic("IBM037");
    EXPECT_EQ(Text(ebcdic, {0x81, 0x82, 0xC1, 0x40, 0xF1}), "abA 1");
}

TEST(CodePageTest, UnknownAndMultiByteCodePagesAreRejected) {
    for (const char* name :
         {"no-such-code-page", "CP99999", "UTF-8", "CP932", "GB18030", "BIG5", "UTF-16", "UCS-4"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(dbf::Dbf_CodePage{name}, std::invalid_argument);
    }
}

TEST_F(EngineTest, TableTextGoesThroughTheChosenCodePage) {
    TableBuilder table;
    table.Field("\xC8\xCC\xDF", 'C', 6).Field("NOTES", 'M', 10);
    table.Record({"\xCF\xF0\xE8\xE2\xE5\xF2", RightAligned("1", 10)});
    std::string path = dir.Write("cyr.dbf", table.Build());
    MemoBuilder memo;
    memo.AddPlain("\xEC\xE8\xF0");
    dir.Write("cyr.DBT", memo.Build());

    dbf::Dbf_CodePage cp1251("cp1251");
    dbf::Dbf_Connection engine(running, cp1251);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.GetFieldName(1), "\u0418\u041C\u042F");
    EXPECT_EQ(engine.ReadFieldValue(0, 0), "\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "\u043C\u0438\u0440");
    engine.CloseTable();

    dbf::Dbf_Connection western(running, codePage);
    ASSERT_TRUE(western.AnalyzeTable(path));
    EXPECT_EQ(western.GetFieldName(1), "\u00C8\u00CC\u00DF");
    western.CloseTable();
}

}  // namespace

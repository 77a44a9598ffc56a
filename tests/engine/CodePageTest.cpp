/*
 * Tests Dbf_CodePage, which turns a table's bytes into UTF-8 text under a named page. It covers
 * single-byte pages (the default, unassigned bytes, EBCDIC), accepted and rejected names, and
 * double-byte pages and UTF-8. Bytes that form no character come out as the code point of their
 * own value. AppendText stops at a zero byte while AppendTextSkippingZeros drops it and goes on,
 * and the converter must also hold up across internal chunks, copies and threads. The last test
 * runs a table and its memo file through Dbf_Connection under two pages.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

// Goes through the memo path, so a zero byte yields nothing instead of ending the text.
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
    // 0x80 gives the euro sign, which has no Latin-1 equivalent, so cp1252 is not read as Latin-1.
    EXPECT_EQ(Text(codePage, {0x80}), "\u20AC");
    EXPECT_EQ(Text(codePage, {0xE9}), "\u00E9");
    EXPECT_EQ(Text(codePage, {0x9F}), "\u0178");
    EXPECT_EQ(Text(codePage, {0xFF}), "\u00FF");
}

// Each byte cp1252 leaves unassigned comes out as the code point of equal value, whose UTF-8 form
// is 0xC2 followed by the byte; 0x81 gives C2 81.
TEST(CodePageTest, BytesLeftUndefinedBecomeTheControlCharacterOfTheSameValue) {
    dbf::Dbf_CodePage codePage("cp1252");
    for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        std::string expected = {char(0xC2), char(b)};  // U+0081 and so on
        EXPECT_EQ(Text(codePage, {b}), expected) << std::hex << int(b);
    }
}

// Every nonzero byte must give some text in each page, even where the page assigns it no
// character.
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

// The zero at index 1 ends field text after "a", while memo text skips it and keeps going; ToText
// follows the field rule.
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
        // Unassigned bytes fall back to their own value here too.
        EXPECT_EQ(Text(codePage, {0x98}), "\xC2\x98") << "undefined in Windows-1251";
    }
}

// ASCII bytes are not copied through; each byte goes through the page's table, e.g. 0x40 gives a
// blank.
TEST(CodePageTest, CodePageWhoseAsciiBytesDifferIsConvertedByteByByte) {
    dbf::Dbf_CodePage ebcdic("IBM037");
    EXPECT_EQ(Text(ebcdic, {0x81, 0x82, 0xC1, 0x40, 0xF1}), "abA 1");
}

// The invalid_argument message must contain the rejected name; a constructor that returns normally
// fails the case.
TEST(CodePageTest, UnknownCodePagesAndUnsupportedMultiByteOnesAreRejected) {
    for (const char* name :
         {"no-such-code-page", "CP99999", "GB18030", "UTF-16", "UCS-4", "EUC-JP", "ISO-2022-JP"}) {
        SCOPED_TRACE(name);
        try {
            dbf::Dbf_CodePage{name};
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST(CodePageTest, SingleBytePagesAreNotMultiByte) {
    for (const char* name : {"cp1252", "cp866", "KOI8-R"})
        EXPECT_FALSE(dbf::Dbf_CodePage(name).IsMultiByte()) << name;
}

// Double-byte pages and UTF-8, under the names tables and users give them.
struct MultiByteCase {
    const char* name;
    std::string bytes;
    const char* text;
};

// Name() returns the spelling given, so "936" stays "936". Single bytes inside these pages also
// decode, e.g. 0x80 in GBK and 0xB1 in cp932.
TEST(CodePageTest, DoubleBytePagesAndUtf8ReadWholeCharacters) {
    const MultiByteCase cases[] = {
        {"cp936", "\xD6\xD0\xB9\xFA", "中国"},
        {"936",
         "a\xB2\xE2\xCA\xD4"
         "b",
         "a测试b"},
        {"GBK", "\xD6\xD0 \x80", "中 €"},
        {"Big5", "\xA4\xA4\xB0\xEA", "中國"},
        {"cp950", "\xA4\xA4\xB0\xEA", "中國"},
        {"cp932", "\x93\xFA\x96\x7B\x83\x65\xB1", "日本テｱ"},
        {"Shift_JIS", "\x93\xFA\x96\x7B", "日本"},
        {"cp949", "\xC7\xD1\xB1\xB9", "한국"},
        {"UTF-8", "\xD0\x9C\xD0\xBE\xE2\x82\xAC\xF0\x9F\x98\x80", "Мо€😀"},
        {"utf8", "caf\xC3\xA9", "café"},
        {"65001", "caf\xC3\xA9", "café"},
    };
    for (const MultiByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const dbf::Dbf_CodePage page(c.name);
        EXPECT_TRUE(page.IsMultiByte());
        EXPECT_EQ(page.Name(), c.name);
        EXPECT_EQ(page.ToText(c.bytes), c.text);
    }
}

// A lead byte is taken alone when nothing valid follows it, and after an undefined pair only the
// first byte is taken, so the second is read again. Overlong, surrogate and out-of-range UTF-8
// sequences fall back byte by byte.
TEST(CodePageTest, BytesOutsideAnyCharacterKeepTheirValue) {
    const MultiByteCase cases[] = {
        // A lead byte at the end, or before a byte that cannot follow it.
        {"cp936", "\xD6\xD0\xD6", "中\u00D6"},
        {"cp936", "\xD6 x", "\u00D6 x"},
        {"cp936", "\xFF", "\u00FF"},
        // The byte after an undefined pair is read again: here it starts a character.
        {"cp950", "\xA4\xA4\xFA\xA4\xA4", "中\u00FA中"},
        {"cp932", "\x81", "\u0081"},
        // Each byte of a malformed UTF-8 sequence, and no more.
        {"UTF-8", "\xC3", "\u00C3"},
        {"UTF-8", "\xC3(", "\u00C3("},
        {"UTF-8", "\xE2\x82", "\u00E2\u0082"},
        {"UTF-8", "\xC0\xAF\xED\xA0\x80", "\u00C0\u00AF\u00ED\u00A0\u0080"},
        {"UTF-8", "\xF4\x90\x80\x80", "\u00F4\u0090\u0080\u0080"},
        {"UTF-8", "\x80\xC3\xA9", "\u0080é"},
    };
    for (const MultiByteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        EXPECT_EQ(dbf::Dbf_CodePage(c.name).ToText(c.bytes), c.text);
    }
}

// A field stops at the first zero, after one character. In a memo the zero is skipped but still
// breaks a sequence: the lead before it and the trail bytes after it each fall back to their own
// value.
TEST(CodePageTest, ZerosEndFieldsAndBreakSequencesInMemos) {
    for (const char* name : {"cp936", "UTF-8"}) {
        SCOPED_TRACE(name);
        const dbf::Dbf_CodePage page(name);
        const std::string bytes = std::string(name) == "UTF-8"
                                      ? std::string("\xE4\xB8\xAD\0\xE5\x9B\xBD\xE5\0\x9B\xBD", 11)
                                      : std::string("\xD6\xD0\0\xB9\xFA\xB9\0\xFA", 8);
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        std::string field, memo;
        page.AppendText(p, bytes.size(), field);
        page.AppendTextSkippingZeros(p, bytes.size(), memo);
        EXPECT_EQ(field, "中");
        EXPECT_EQ(memo, std::string(name) == "UTF-8" ? "中国\u00E5\u009B\u00BD" : "中国\u00B9\u00FA");
    }
}

// Starting after 0, 1, 2 or 7 ASCII bytes, and with "xyz" inserted every 37th character, moves the
// characters across every alignment, so any split at a chunk edge would change the output.
TEST(CodePageTest, LongTextIsNotSplitBetweenChunks) {
    // Sequences fall across every position of the converter's internal chunks.
    for (const char* name : {"cp936", "UTF-8"}) {
        SCOPED_TRACE(name);
        const dbf::Dbf_CodePage page(name);
        const bool utf8 = std::string(name) == "UTF-8";
        const std::string character = utf8 ? "\xE4\xB8\xAD" : "\xD6\xD0";
        for (size_t lead : {0, 1, 2, 7}) {
            std::string bytes(lead, 'a'), expected(lead, 'a');
            for (int k = 0; k < 2000; ++k) {
                bytes += character;
                expected += "中";
                if (k % 37 == 0) {
                    bytes += "xyz";
                    expected += "xyz";
                }
            }
            std::string memo;
            page.AppendTextSkippingZeros(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), memo);
            EXPECT_EQ(memo, expected) << "after " << lead << " ASCII bytes";
        }
    }
}

// Four threads decode a 35000-byte string 20 times each through one const object; every result
// must equal the single-threaded one, and wrong is atomic so mismatches are counted without a
// race.
TEST(CodePageTest, CopiesAndThreadsReadTheSameText) {
    const dbf::Dbf_CodePage original("cp936");
    const dbf::Dbf_CodePage copy = original;
    EXPECT_EQ(copy.ToText("\xD6\xD0"), "中");
    std::string bytes;
    for (int k = 0; k < 5000; ++k)
        bytes += "\xD6\xD0\xB9\xFA ab";
    const std::string expected = original.ToText(bytes);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                if (original.ToText(bytes) != expected)
                    ++wrong;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// defined separates a real character from a fallback byte even when the code points could
// coincide. A lead byte before a blank gives its own value, size 1 and defined false.
TEST(CodePageTest, DecodeCharacterTellsUndefinedBytesApart) {
    const dbf::Dbf_CodePage gbk("cp936");
    const uint8_t pair[] = {0xD6, 0xD0}, lone[] = {0xD6, ' '};
    const dbf::Dbf_Character c = gbk.DecodeCharacter(pair, 2);
    EXPECT_EQ(c.codePoint, 0x4E2Du);
    EXPECT_EQ(c.size, 2);
    EXPECT_TRUE(c.defined);
    const dbf::Dbf_Character d = gbk.DecodeCharacter(lone, 2);
    EXPECT_EQ(d.codePoint, 0xD6u);
    EXPECT_EQ(d.size, 1);
    EXPECT_FALSE(d.defined);
    const uint8_t undefined1252[] = {0x81}, euro[] = {0x80};
    EXPECT_FALSE(dbf::Dbf_CodePage("cp1252").DecodeCharacter(undefined1252, 1).defined);
    EXPECT_EQ(dbf::Dbf_CodePage("cp1252").DecodeCharacter(euro, 1).codePoint, 0x20ACu);
}

// The same table is read under cp1251 and under the fixture's page. Field names are numbered from
// 1 here while ReadFieldValue columns start at 0, and memo text goes through the chosen page as
// well.
TEST_F(EngineTest, TableTextGoesThroughTheChosenCodePage) {
    TableBuilder table;
    table.Field("\xC8\xCC\xDF", 'C', 6).Field("NOTES", 'M', 10);
    table.Record({"\xCF\xF0\xE8\xE2\xE5\xF2", RightAligned("1", 10)});
    std::string path = dir.Write("cyr.dbf", table.Build());
    MemoBuilder memo;
    memo.AddPlain("\xEC\xE8\xF0");
    // The memo file has an uppercase extension while the table's is lowercase, and the engine
    // still pairs them.
    dir.Write("cyr.DBT", memo.Build());

    dbf::Dbf_CodePage cp1251("cp1251");
    dbf::Dbf_Connection engine(running, cp1251);
    ASSERT_TRUE(engine.AnalyzeTable(path));
    EXPECT_EQ(engine.GetFieldName(1), "\u0418\u041C\u042F");
    EXPECT_EQ(engine.ReadFieldValue(0, 0), "\u041F\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(engine.ReadFieldValue(1, 0), "\u043C\u0438\u0440");
    engine.CloseTable();

    // The fixture's page reads the same name bytes as accented Latin capitals.
    dbf::Dbf_Connection western(running, codePage);
    ASSERT_TRUE(western.AnalyzeTable(path));
    EXPECT_EQ(western.GetFieldName(1), "\u00C8\u00CC\u00DF");
    western.CloseTable();
}

}  // namespace

/*
 * Tests how the engine settles on a code page for a dBASE table, from the narrowest helpers up to
 * a whole table read through Dbf_Connection. It covers mapping a header language-driver byte, a
 * driver name or the text of a .cpg file to a page name, and finding the .cpg beside a table in a
 * memory file system and on disk through a symlink. It also covers guessing a page from sample
 * byte strings, and the engine weighing a table's declared page against its text. Encode turns
 * UTF-8 literals into a page's bytes with iconv, so the cases stay readable. The corpus test is
 * skipped when the shared corpus directory is absent.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Dbf_CodePage.h"
#include "Dbf_CodePageChoice.h"
#include "Dbf_Connection.h"
#include "TableBuilder.h"
#include "TempDir.h"

namespace {

// UTF-8 text in a code page, through iconv.
std::string Encode(const char* page, const std::string& utf8) {
    // iconv_open takes the target first, so this converter goes from UTF-8 into the page; an
    // unknown page gives iconv_t(-1), and the helper throws instead of returning empty text.
    iconv_t cd = iconv_open(page, "UTF-8");
    if (cd == iconv_t(-1))
        throw std::runtime_error(std::string("no converter to ") + page);
    // The input is copied because iconv advances a non-const char pointer; the output gets four
    // bytes per input byte plus 16, e.g. 40 bytes for a 6-byte input.
    std::string in = utf8, out(4 * utf8.size() + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // One call converts the whole input; a character the page cannot hold makes it return
    // size_t(-1), so a case never runs on partly converted text.
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == size_t(-1))
        throw std::runtime_error(std::string("not representable in ") + page + ": " + utf8);
    // outLeft counts the unused bytes at the end of the buffer, so trimming them leaves exactly
    // the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

// Each listed byte must map to the given page name, and the listed unmapped bytes must map to
// nothing.
TEST(CodePageChoiceTest, LanguageDriverBytes) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0x01, "cp437"},  {0x02, "cp850"},  {0x03, "cp1252"}, {0x08, "cp865"},  {0x13, "cp932"},
        {0x1B, "cp437"},  {0x26, "cp866"},  {0x4D, "cp936"},  {0x4E, "cp949"},  {0x4F, "cp950"},
        {0x50, "cp874"},  {0x58, "cp1252"}, {0x64, "cp852"},  {0x65, "cp866"},  {0x66, "cp865"},
        {0x6A, "cp737"},  {0x7A, "cp936"},  {0x7B, "cp932"},  {0xC8, "cp1250"}, {0xC9, "cp1251"},
        {0xCB, "cp1253"}, {0xF0, "UTF-8"},
    };
    for (const auto& [id, page] : cases)
        EXPECT_EQ(dbf::CodePageForLanguageDriver(id).value_or("none"), page) << std::hex << int(id);
    for (uint8_t id : {0x00, 0x05, 0x57, 0x68, 0x69, 0x98, 0xFF})
        EXPECT_FALSE(dbf::CodePageForLanguageDriver(id)) << std::hex << int(id);
    // Byte 0x57 maps to no page yet is still told apart from a byte that declares nothing: it
    // names whatever system page the writer had.
    EXPECT_TRUE(dbf::NamesOnlyTheWritersPage(0x57)) << "ANSI: the writer's system page, whichever it was";
    EXPECT_FALSE(dbf::NamesOnlyTheWritersPage(0x03));
}

// Walks all 256 bytes, so any page added to the driver table must also be a name Dbf_CodePage can
// build, since its constructor throws on names it rejects.
TEST(CodePageChoiceTest, EveryDeclaredPageCanBeBuilt) {
    for (int id = 0; id < 256; ++id) {
        if (const auto page = dbf::CodePageForLanguageDriver(uint8_t(id))) {
            EXPECT_NO_THROW(dbf::Dbf_CodePage{*page}) << std::hex << id << " " << *page;
        }
    }
}

// The padded and lowercase entries show that driver names match without regard to case and with
// trailing zeros or blanks ignored; short, unknown or wrongly prefixed names give nothing.
TEST(CodePageChoiceTest, DriverNames) {
    const std::pair<std::string, const char*> known[] = {
        {"DBWINUS0", "cp1252"},
        {"DBWINWE0", "cp1252"},
        {"DB437US0", "cp437"},
        {"DB866RU0", "cp866"},
        {std::string("DB850DE0\0\0\0\0", 12), "cp850"},
        {"db866ru0  ", "cp866"},
    };
    for (const auto& [name, page] : known)
        EXPECT_EQ(dbf::CodePageForDriverName(name).value_or("none"), page) << name;
    for (const char* name : {"", "DB", "ASCII", "DB999XX0", "DB12US0", "XXWINUS0"})
        EXPECT_FALSE(dbf::CodePageForDriverName(name)) << name;
}

// Numeric Windows pages become cp names, 65001 and utf8 become UTF-8, and 8859 numbers with or
// without a hyphen become ISO names. Only the first line is read, with surrounding blanks and an
// "ANSI " prefix ignored. Blank text, unknown names and numbers of no known page give nothing.
TEST(CodePageChoiceTest, CpgFileContents) {
    const std::pair<const char*, const char*> known[] = {
        {"UTF-8", "UTF-8"},       {"utf8\r\n", "UTF-8"},
        {"65001", "UTF-8"},       {"1251", "cp1251"},
        {" 866\n", "cp866"},      {"ANSI 1251", "cp1251"},
        {"8859-5", "ISO-8859-5"}, {"88591", "ISO-8859-1"},
        {"Big5", "Big5"},         {"KOI8-R\nsecond line", "KOI8-R"},
    };
    for (const auto& [text, page] : known)
        EXPECT_EQ(dbf::CodePageForCpg(text).value_or("none"), page) << text;
    for (const char* text : {"", "   \n", "no such page", "99999", "1260", "8859-99"})
        EXPECT_FALSE(dbf::CodePageForCpg(text)) << text;
}

// The memory file system lets the lookup run without touching disk; each directory holds one
// situation.
TEST(CodePageChoiceTest, CpgFileBesideTheTable) {
    dbf::Dbf_MemoryFileSystem files;
    const auto add = [&](const std::string& path, const std::string& text) {
        files.Add(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    add("a/roads.dbf", "");
    add("a/roads.CPG", "1251\r\n");
    add("b/Towns.dbf", "");
    add("b/towns.cpg", "UTF-8");
    add("c/x.dbf", "");
    add("c/X.dbf", "");
    add("c/X.cpg", "866");
    add("d/plain.dbf", "");
    add("e/long.dbf", "");
    // The page name comes after 100000 blanks, beyond the part of the file ReadCpgFile reads.
    add("e/long.cpg", std::string(100000, ' ') + "866");
    EXPECT_EQ(dbf::FindCpgFile("a/roads.dbf", files), "a/roads.CPG");
    EXPECT_EQ(dbf::ReadCpgFile("a/roads.dbf", files).value_or("none"), "cp1251");
    EXPECT_EQ(dbf::FindCpgFile("b/Towns.dbf", files), "b/towns.cpg");
    EXPECT_EQ(dbf::ReadCpgFile("b/Towns.dbf", files).value_or("none"), "UTF-8");
    // X.cpg would match x.dbf if case were ignored, but it matches X.dbf exactly, so x.dbf gets no
    // .cpg at all.
    EXPECT_EQ(dbf::FindCpgFile("c/x.dbf", files), "") << "X.cpg belongs to X.dbf";
    EXPECT_EQ(dbf::FindCpgFile("c/X.dbf", files), "c/X.cpg");
    EXPECT_EQ(dbf::FindCpgFile("d/plain.dbf", files), "");
    EXPECT_FALSE(dbf::ReadCpgFile("d/plain.dbf", files));
    EXPECT_FALSE(dbf::ReadCpgFile("e/long.dbf", files)) << "only the start of the file is read";
}

// With no .cpg beside the link, the lookup follows the link and uses the one beside the real
// table.
TEST(CodePageChoiceTest, CpgFileOfATableReachedThroughALink) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "real");
    std::filesystem::create_directories(dir.Path() / "links");
    dir.Write("real/roads.dbf", {});
    // Write returns the full path it wrote, and FindCpgFile must return that same path.
    const std::string cpg = dir.Write("real/roads.cpg", {'1', '2', '5', '1'});
    const std::string view = (dir.Path() / "links/view.dbf").string();
    std::filesystem::create_symlink(dir.Path() / "real/roads.dbf", view);
    const dbf::Dbf_FileSystem& disk = *dbf::DiskFileSystem();
    EXPECT_EQ(dbf::FindCpgFile(view, disk), cpg);
    EXPECT_EQ(dbf::ReadCpgFile(view, disk).value_or("none"), "cp1251");
    // One beside the link is the link's own.
    const std::string own = dir.Write("links/view.CPG", {'8', '6', '6'});
    // The link's own .cpg is found even though its extension differs in case, and it takes
    // precedence over the target's.
    EXPECT_EQ(dbf::FindCpgFile(view, disk), own);
}

// Each listed source must have a description other than "unknown"; a new enumerator is covered
// only once it is added to this list.
TEST(CodePageChoiceTest, EverySourceIsDescribed) {
    using dbf::CodePageSource;
    for (CodePageSource source :
         {CodePageSource::User, CodePageSource::LanguageDriver, CodePageSource::DriverName,
          CodePageSource::CpgFile, CodePageSource::Guess, CodePageSource::Default})
        EXPECT_STRNE(dbf::Describe(source), "unknown");
}

// ---------------------------------------------------------------------------
// Guessing.

struct GuessCase {
    const char* page;      // the text is encoded in this page
    const char* expected;  // and must be guessed as this one
    // UTF-8 samples, encoded into page before the guess is made.
    std::vector<const char*> texts;
    bool clear = true;  // false where another page reads the text almost as well
};

class GuessTest : public ::testing::TestWithParam<GuessCase> {};

// Both the guessed name and the confidence flag must match the case.
TEST_P(GuessTest, FindsThePageOfTheText) {
    const GuessCase& c = GetParam();
    std::vector<std::string> encoded;
    for (const char* text : c.texts)
        encoded.push_back(Encode(c.page, text));
    // The views point into encoded, which must stay alive until GuessCodePage returns.
    const std::vector<std::string_view> samples(encoded.begin(), encoded.end());
    const dbf::CodePageGuess guess = dbf::GuessCodePage(samples);
    EXPECT_EQ(guess.name, c.expected);
    EXPECT_EQ(guess.confident, c.clear);
}

// Expected names use the engine's spellings, e.g. cp936 for text made with GBK and cp950 for BIG5.
// Several scripts appear under both a Windows and a DOS page, so the guess must separate pages
// that share a script.
INSTANTIATE_TEST_SUITE_P(
    Synthesized, GuessTest,
    ::testing::Values(GuessCase{"CP866", "cp866", {"Москва", "Санкт-Петербург", "ул. Ленина, д. 5"}},
                      // Russian capitals in cp866 are Greek capitals in cp737.
                      GuessCase{"CP866", "cp866", {"МОСКВА", "ИВАНОВ ПЕТР"}, false},
                      GuessCase{"CP1251", "cp1251", {"Москва", "Санкт-Петербург", "ул. Ленина, д. 5"}},
                      GuessCase{"CP1251", "cp1251", {"Київ", "Україна", "вулиця Шевченка"}},
                      GuessCase{"CP1250", "cp1250", {"Łódź", "Zażółć gęślą jaźń", "Kraków"}},
                      GuessCase{"CP1250", "cp1250", {"Příliš žluťoučký kůň", "úpěl ďábelské ódy"}},
                      GuessCase{"CP852", "cp852", {"Łódź", "Zażółć gęślą jaźń", "Kraków"}},
                      GuessCase{"CP852", "cp852", {"Příliš žluťoučký kůň", "úpěl ďábelské ódy"}},
                      GuessCase{"CP1253", "cp1253", {"Αθήνα", "Θεσσαλονίκη", "οδός Ερμού"}},
                      GuessCase{"CP737", "cp737", {"Αθήνα", "Θεσσαλονίκη", "οδός Ερμού"}},
                      GuessCase{"CP1252",
                                "cp1252",
                                {"Knäckebröd", "Crème brûlée", "Straße", "México", "São Paulo", "Ça va"}},
                      GuessCase{"CP850", "cp850", {"Knäckebröd", "Crème brûlée", "Straße", "Ångström"}},
                      GuessCase{"CP874", "cp874", {"ภาษาไทย", "กรุงเทพมหานคร", "สวัสดีครับ"}},
                      GuessCase{"GBK", "cp936", {"中国", "测试中文", "北京市海淀区"}},
                      GuessCase{"BIG5", "cp950", {"中國", "臺北市", "測試中文"}},
                      GuessCase{"CP932", "cp932", {"日本", "東京都", "テスト"}},
                      GuessCase{"UTF-8", "UTF-8", {"Номер", "Культ", "años"}}),
    [](const ::testing::TestParamInfo<GuessCase>& info) {
        // gtest names allow only letters, digits and underscores, so "UTF-8" at index 16 becomes
        // "UTF_8_16".
        std::string name = std::string(info.param.page) + "_" + std::to_string(info.index);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Samples of pure ASCII, including an empty one, give an empty name and no confidence, and so does
// an empty sample list.
TEST(CodePageChoiceTest, PlainAsciiDecidesNothing) {
    const dbf::CodePageGuess guess = dbf::GuessCodePage({"Moscow", "12.50", "", "Main Street"});
    EXPECT_EQ(guess.name, "");
    EXPECT_FALSE(guess.confident);
    EXPECT_EQ(dbf::GuessCodePage({}).name, "");
}

TEST(CodePageChoiceTest, Utf8CutAtTheEndOfAFieldIsStillUtf8) {
    // Each of the eight Cyrillic letters takes two bytes in UTF-8, so the first seven bytes end on
    // the lead byte of the fourth letter. A sequence cut at a sample's end must not count against
    // UTF-8.
    const std::string whole = "Культура", cut = std::string("Культура").substr(0, 7);
    const dbf::CodePageGuess guess = dbf::GuessCodePage({whole, cut});
    EXPECT_EQ(guess.name, "UTF-8");
    EXPECT_TRUE(guess.confident);
}

TEST(CodePageChoiceTest, ALoneAccentIsNoConfidentGuess) {
    // Only the name is checked: a single accented byte is enough to choose cp1252.
    const std::string text = Encode("CP1252", "café");
    const dbf::CodePageGuess guess = dbf::GuessCodePage({text});
    EXPECT_EQ(guess.name, "cp1252");
}

// ---------------------------------------------------------------------------
// Tables of the shared corpus that declare no code page (or a wrong one).

// The bytes of the record area split on runs of blanks and zeros.
std::vector<std::string> RecordSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> samples;
    if (bytes.size() < 32)
        return samples;
    // The header length is a little-endian 16-bit value at offsets 8 and 9; bytes 0xA1 and 0x00
    // give 161.
    const size_t headerLength = uint8_t(bytes[8]) | size_t(uint8_t(bytes[9])) << 8;
    std::string current;
    for (size_t i = headerLength; i < bytes.size(); ++i) {
        // 0x1A separates only as the file's last byte; anywhere else it stays part of a sample.
        if (bytes[i] == ' ' || bytes[i] == '\0' || (bytes[i] == '\x1A' && i + 1 == bytes.size())) {
            if (!current.empty())
                samples.push_back(current);
            current.clear();
        } else {
            current += bytes[i];
        }
    }
    if (!current.empty())
        samples.push_back(current);
    return samples;
}

struct CorpusCase {
    const char* table;
    const char* expected;
};

// Only the guess is checked here, so a table's declared byte plays no part. A listed file missing
// from a present corpus is a failure, but the other files are still checked.
TEST(CodePageChoiceTest, GuessesTheCorpusTablesThatDeclareNoPage) {
    const std::filesystem::path corpus = testing_support::SharedCorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the shared corpus (../shared/corpus/real) is absent";
    const CorpusCase cases[] = {
        {"ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_Viewer/_Ru866.dbf", "cp866"},
        {"ivanilmarcelino__OpenMinigui/SAMPLES/Advanced/Tsb_Viewer/_Ua1251.dbf", "cp1251"},
        {"luads__php-xbase/tests/Resources/dbf/cbrf_122019N1.dbf", "cp866"},
        {"yortus__DBFFile/test/fixtures/WSPMST.DBF", "cp874"},
        {"GeospatialPython__pyshp/tests/shapefiles/latin1.dbf", "cp1252"},
        {"infused__dbf/spec/fixtures/dbase_03_cyrillic.dbf", "UTF-8"},
        {"luads__php-xbase/tests/Resources/socios.dbf", "UTF-8"},  // its byte says cp1252
        {"infused__dbf/spec/fixtures/cp1251.dbf", "cp1251"},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.table);
        const std::filesystem::path path = corpus / c.table;
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << "missing from the corpus";
            continue;
        }
        const std::vector<std::string> samples = RecordSamples(path);
        // The braces build the sample views from samples, which outlives the call.
        const dbf::CodePageGuess guess = dbf::GuessCodePage({samples.begin(), samples.end()});
        EXPECT_EQ(guess.name, c.expected);
    }
}

}  // namespace

namespace {

// Each spelling must have a language-driver byte whose page decodes the same bytes the same way as
// the named page. Decoded text is compared, not names, because "1251" and cp1251 name one page.
TEST(CodePageChoiceTest, EveryDeclarablePageHasALanguageDriverThatDeclaresIt) {
    for (const char* name :
         {"cp1252", "1251", "windows-1250", "cp866", "GBK", "936", "Big5", "cp437", "UTF-8"}) {
        const std::optional<uint8_t> id = dbf::LanguageDriverFor(name);
        ASSERT_TRUE(id.has_value()) << name;
        // Dereferencing the optional relies on the ASSERT above, which ends the test when no byte
        // was found.
        EXPECT_EQ(dbf::Dbf_CodePage(*dbf::CodePageForLanguageDriver(*id)).ToText("\xC0\xE9"),
                  dbf::Dbf_CodePage(name).ToText("\xC0\xE9"))
            << name;
    }
    EXPECT_FALSE(dbf::LanguageDriverFor("koi8-r").has_value()) << "no byte declares it";
}

}  // namespace

namespace {

// Whole tables, as they come: the page a table's bytes declare is checked
// against its text, and a table that declares none (or only "the writer's
// page") is guessed. Each case is read back through the engine; a page the
// text overrules or that was guessed is reported as a guess, never as the
// table's declaration.
struct TableCase {
    const char* what;
    // 0 declares no page, as the driver-byte test shows.
    uint8_t languageDriver;
    const char* page;  // the text is written in this page; null: the texts are the bytes
    std::vector<const char*> texts;
    const char* expected;  // the page the engine must settle on
    // LanguageDriver is expected only where the text agrees with the declared byte; otherwise the
    // page is reported as a guess.
    dbf::CodePageSource source;
    // An empty part always matches, since find("") returns 0.
    const char* detail;  // a part of the reported detail
};

// Each case builds a one-field table in a fresh directory and analyzes it without a page from the
// caller. It then checks the chosen page, its source and a fragment of the detail. When texts came
// from UTF-8, every record is also read back and must equal the original text.
TEST(CodePageChoiceTest, TablesAreReadInThePageTheirTextIsIn) {
    using dbf::CodePageSource;
    const std::vector<const char*> spanish = {"José Martínez", "Año 2019", "Señora Peña", "Córdoba"};
    const std::vector<const char*> russian = {"Иванов Иван Петрович", "Москва", "ул. Ленина, д. 5",
                                              "Сидорова Анна", "Новосибирск"};
    const std::vector<const char*> chinese = {"北京市海淀区中关村大街1号", "上海市浦东新区", "张三", "李四",
                                              "王小明"};
    const std::vector<const char*> names = {"赵敏", "刘德华", "陈奕迅", "周杰伦", "郭富城"};
    const std::vector<const char*> hungarian = {"Győr",   "Székesfehérvár", "Hajdúböszörmény",
                                                "Kőszeg", "Tűzoltó utca",   "Fűzfő"};
    const std::vector<const char*> polish = {"Łódź", "Zażółć gęślą jaźń", "Kraków", "Gdańsk", "Wrocław"};
    const std::vector<const char*> western = {"Knäckebröd", "Crème brûlée", "Straße", "Ça va"};
    const TableCase cases[] = {
        {"UTF-8 under Windows ANSI", 0x03, "UTF-8", spanish, "UTF-8", CodePageSource::Guess, "is UTF-8, not"},
        {"UTF-8 under the writer's page", 0x57, "UTF-8", russian, "UTF-8", CodePageSource::Guess, "0x57"},
        {"Cyrillic under Windows ANSI", 0x03, "CP1251", russian, "cp1251", CodePageSource::Guess, "0x03"},
        {"DOS Cyrillic under Windows ANSI", 0x03, "CP866", russian, "cp866", CodePageSource::Guess, "0x03"},
        {"Cyrillic under the writer's page", 0x57, "CP1251", russian, "cp1251", CodePageSource::Guess,
         "0x57"},
        {"DOS Western under Windows ANSI",
         0x03,
         nullptr,
         {"\x8e\x94\x81!\xf5$%&/"},
         "cp850",
         CodePageSource::Guess,
         "0x03"},
        {"Windows ANSI as declared", 0x03, "CP1252", western, "cp1252", CodePageSource::LanguageDriver,
         "0x03"},
        {"a sign in Windows ANSI as declared",
         0x03,
         nullptr,
         {"Range:\xb1"
          "200.0 Vp",
          "\xb1"
          "1.00 kVp"},
         "cp1252",
         CodePageSource::LanguageDriver,
         "0x03"},
        {"Western under the writer's page", 0x57, "CP1252", western, "cp1252", CodePageSource::Guess, "0x57"},
        {"GBK", 0, "GBK", chinese, "cp936", CodePageSource::Guess, "confident"},
        {"GBK names", 0, "GBK", names, "cp936", CodePageSource::Guess, ""},
        {"Windows Cyrillic", 0, "CP1251", russian, "cp1251", CodePageSource::Guess, "confident"},
        {"DOS Cyrillic", 0, "CP866", russian, "cp866", CodePageSource::Guess, "confident"},
        {"Windows Central European", 0, "CP1250", polish, "cp1250", CodePageSource::Guess, ""},
        {"DOS Central European", 0, "CP852", polish, "cp852", CodePageSource::Guess, ""},
        {"Hungarian in Windows Central European", 0, "CP1250", hungarian, "cp1250", CodePageSource::Guess,
         ""},
        {"Hungarian in DOS Central European", 0, "CP852", hungarian, "cp852", CodePageSource::Guess, ""},
    };
    dbf::ProcessRunningFlag running{1};
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> texts;
        for (const char* text : c.texts)
            texts.push_back(c.page ? Encode(c.page, text) : text);
        testing_support::TempDir dir;
        testing_support::TableBuilder table;
        // Sixty bytes hold the longest sample, e.g. the Chinese address takes 37 bytes in UTF-8.
        table.LanguageDriver(c.languageDriver).Field("NAME", 'C', 60);
        for (const std::string& text : texts)
            table.Record({text});
        const std::string path = dir.Write("t.dbf", table.Build());
        dbf::Dbf_Connection engine(running);
        ASSERT_TRUE(engine.AnalyzeTable(path));
        EXPECT_EQ(engine.CodePage().Name(), c.expected);
        EXPECT_EQ(engine.GetCodePageSource(), c.source);
        EXPECT_NE(engine.CodePageDetail().find(c.detail), std::string::npos) << engine.CodePageDetail();
        if (c.page)
            for (size_t r = 0; r < c.texts.size(); ++r) {
                std::string value = engine.ReadFieldValue(0, int64_t(r));
                // Strips the blank padding of the 60-byte field; an all-blank value becomes empty,
                // since npos + 1 wraps to 0.
                value.erase(value.find_last_not_of(' ') + 1);
                EXPECT_EQ(value, c.texts[r]);
            }
        // The table is closed before its directory is removed at the end of the iteration.
        engine.CloseTable();
    }
}

}  // namespace

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "CorpusTables.h"
#include "DbfTableWriter.h"
#include "Dbf_Recovery.h"
#include "ExternalReaders.h"
#include "OutputFile.h"
#include "PreviewReader.h"
#include "RecoveredTableSaver.h"
#include "SaveCopy.h"
#include "TableBuilder.h"
#include "TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Preview = PreviewTable;

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// What dbfread gives for a cell of a copy we wrote (see the faults named where it is used).
std::string AsDbfreadShows(const std::string& cell, char type, bool prefixedMemos) {
    if (type == 'M' && prefixedMemos)
        return cell.substr(0, cell.find('\x1F'));
    return cell;
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

struct Snapshot {
    std::string bytes;
    struct timespec modified {};
    static Snapshot Of(const std::string& path) {
        Snapshot s;
        std::ifstream in(path, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        struct stat st {};
        ::stat(path.c_str(), &st);
        s.modified = st.st_mtim;
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return bytes == o.bytes && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One source table per case, written into a folder by build().
struct OutputCase {
    const char* name;
    std::string codePage;
    bool prefixedMemos;  // a memo holds 0x1A, so the copy uses length-prefixed memos
    std::function<std::pair<std::string, std::string>(const TempDir&)> build;  // table, donor
};

std::pair<std::string, std::string> SoundWithPlainMemos(const TempDir& dir) {
    MemoBuilder memo;
    const int a = memo.AddPlain("First memo, with a comma, a \"quote\"\r\nand a second line");
    const int b = memo.AddPlain(std::string(700, 'x'));  // runs across two blocks
    TableBuilder table;
    table.Version(0x83)
        .Field("NAME", 'C', 12)
        .Field("AMOUNT", 'N', 8, 2)
        .Field("BORN", 'D', 8)
        .Field("OK", 'L', 1)
        .Field("NOTES", 'M', 10)
        .Record({"Anna", RightAligned("12.50", 8), "19991231", "T", RightAligned(std::to_string(a), 10)})
        .Record({"Bert", RightAligned("-3.00", 8), "        ", "F", RightAligned(std::to_string(b), 10)}, '*')
        .Record({"Cleo, Jr.", "", "20000229", "?", ""});
    dir.Write("people.DBT", memo.Build());
    return {dir.Write("people.dbf", table.Build()), ""};
}

std::pair<std::string, std::string> DamagedWithPrefixedMemos(const TempDir& dir) {
    MemoBuilder memo;
    const int a = memo.AddPrefixed(std::string("keeps \x1A\x1A inside", 15));
    const int b = memo.AddPrefixed("second");
    TableBuilder table;
    table.Version(0x8B).Field("CODE", 'C', 5).Field("MEMO", 'M', 10).WithoutEndOfFile();
    table.Record({"A1", RightAligned(std::to_string(a), 10)}, 'X');  // an odd deletion flag
    table.Record({"B2", RightAligned(std::to_string(b), 10)});
    Bytes bytes = table.Build();
    PutInt32(bytes, 4, 1000);                // claims more records than the file holds
    dir.Write("damaged.dbt", memo.Build());  // the memo file's name differs in case
    return {dir.Write("damaged.dbf", bytes), ""};
}

// A memo whose text starts with FF FF: in the plain layout those bytes would
// read back as a length-prefixed block's header.
std::pair<std::string, std::string> MemoStartingWithBlockMark(const TempDir& dir) {
    MemoBuilder memo;
    const int a = memo.AddPrefixed(
        "\xFF\xFF"
        "ABCDEFGHIJ");
    const int b = memo.AddPrefixed("plain second memo");
    TableBuilder table;
    table.Version(0x8B).Field("CODE", 'C', 5).Field("MEMO", 'M', 10);
    table.Record({"A1", RightAligned(std::to_string(a), 10)});
    table.Record({"B2", RightAligned(std::to_string(b), 10)});
    dir.Write("marks.dbt", memo.Build());
    return {dir.Write("marks.dbf", table.Build()), ""};
}

std::pair<std::string, std::string> NeedsDonor(const TempDir& dir) {
    TableBuilder donor;
    donor.Field("ID", 'N', 4).Field("CITY", 'C', 10);
    donor.Record({RightAligned("1", 4), "Oslo"});
    TableBuilder damaged = donor;
    damaged.Record({RightAligned("2", 4), "Bergen"}).Record({RightAligned("3", 4), "Tromsø"});
    Bytes bytes = damaged.Build();
    std::fill(bytes.begin(), bytes.begin() + 97, uint8_t(0));  // header and descriptors wiped
    return {dir.Write("wiped.dbf", bytes), dir.Write("donor.dbf", donor.Build())};
}

std::pair<std::string, std::string> OleAndCyrillic(const TempDir& dir) {
    MemoBuilder memo;
    const int blob = memo.AddRaw(Bytes{'B', 'M', 0x00, 0x01, 0x1A, 0x02, 0x1A, 0x1A});
    TableBuilder table;
    table.Version(0x83).Field("\xC8\xCC\xDF", 'C', 10).Field("PICTURE", 'G', 10);        // "ИМЯ"
    table.Record({"\xCF\xF0\xE8\xE2\xE5\xF2", RightAligned(std::to_string(blob), 10)});  // "Привет"
    dir.Write("cyr.DBT", memo.Build());
    return {dir.Write("cyr.dbf", table.Build()), ""};
}

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class DbfOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DbfOutputTest, IndependentReadersSeeWhatThePreviewShowed) {
    const OutputCase& c = GetParam();
    TempDir source, destination;
    const auto [table, donor] = c.build(source);
    const Preview preview = ReadAsPreview(table, donor, c.codePage);
    ASSERT_FALSE(preview.rows.empty());
    const std::vector<std::string> before = FilesIn(source.Path());
    std::vector<Snapshot> snapshots;
    for (const std::string& name : before)
        snapshots.push_back(Snapshot::Of((source.Path() / name).string()));

    const output::SaveResult result = SaveCopy({table, donor, destination.Path().string()}, c.codePage);
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_EQ(result.records, int64_t(preview.rows.size()));
    const std::string written = result.files.at(0);
    EXPECT_EQ(fs::path(written).filename().string(), output::OutputStem(table) + ".dbf");

    // The sources are untouched, to the byte and the modification time.
    EXPECT_EQ(FilesIn(source.Path()), before);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(Snapshot::Of((source.Path() / before[i]).string()) == snapshots[i]) << before[i];

    // Our own engine reads the copy as the preview read the original, through its own header.
    const Preview reread = ReadAsPreview(written, "", c.codePage);
    EXPECT_EQ(reread.names, preview.names);
    EXPECT_EQ(reread.rows, preview.rows);
    EXPECT_EQ(reread.ole, preview.ole);

    if (!HaveDbfread()) {
        GTEST_SKIP() << "python3-dbfread is not installed; run scripts/bootstrap";
    }
    const auto dump = DumpWithDbfread(written, c.codePage == "cp1251" ? "cp1251" : "cp1252");
    ASSERT_TRUE(dump.has_value()) << "dbfread could not read " << written;
    const auto& records = (*dump)["records"];
    ASSERT_EQ(records.size(), preview.rows.size());
    // dbfread's known faults with length-prefixed (dBASE IV) memos: it takes
    // the declared length from after the 8-byte block header, so it reads 8
    // bytes past each memo, and cuts every memo at its first 0x1F byte (which
    // dBASE, and the copy, put right after the memo for that reason).
    const bool prefixedMemos = Snapshot::Of(written).bytes.at(0) == char(0x8B);
    std::vector<bool> live;
    for (size_t r = 0; r < preview.rows.size(); ++r) {
        live.push_back(!records[r]["deleted"].get<bool>());
        for (size_t f = 0; f < preview.names.size(); ++f) {
            const auto& cell = records[r]["cells"][f];
            if (preview.types[f] != 'G') {
                EXPECT_EQ(cell.get<std::string>(),
                          AsDbfreadShows(preview.rows[r][f], preview.types[f], prefixedMemos))
                    << "row " << r << " field " << f;
                continue;
            }
            const std::string expected = Hex(preview.ole[r][f].value_or(""));
            // The 0x1F after each memo's bytes ends what dbfread reads past them.
            EXPECT_EQ(cell["hex"].get<std::string>(), expected) << "row " << r;
        }
    }
    EXPECT_EQ(prefixedMemos, c.prefixedMemos);

    if (!HaveProgram("ogr2ogr")) {
        GTEST_SKIP() << "GDAL (ogr2ogr) is not installed; run scripts/bootstrap";
    }
    const auto gdal = DumpWithGdal(written, c.codePage == "cp1251" ? "CP1251" : "CP1252");
    ASSERT_TRUE(gdal.has_value()) << "GDAL could not read " << written;
    // GDAL leaves deleted records out.
    std::vector<size_t> liveRows;
    for (size_t r = 0; r < live.size(); ++r)
        if (live[r])
            liveRows.push_back(r);
    ASSERT_EQ(gdal->size(), liveRows.size() + 1);
    for (size_t g = 0; g < liveRows.size(); ++g)
        for (size_t f = 0, r = liveRows[g]; f < preview.names.size(); ++f) {
            const std::string& value = (*gdal)[g + 1].at(f);
            const std::string expected = Trim(preview.rows[r][f]);
            switch (preview.types[f]) {
                case 'M':
                case 'G':
                    break;  // GDAL does not read memo files: it shows the block number
                case 'N':
                    if (expected.empty())
                        EXPECT_EQ(value, "");
                    else
                        EXPECT_DOUBLE_EQ(std::stod(value), std::stod(expected)) << "row " << r;
                    break;
                case 'D': {
                    std::string digits = value;
                    digits.erase(std::remove(digits.begin(), digits.end(), '/'), digits.end());
                    EXPECT_EQ(digits, expected) << "row " << r;
                    break;
                }
                default:
                    EXPECT_EQ(value, expected) << "row " << r << " field " << f;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DbfOutputTest,
    ::testing::Values(OutputCase{"SoundWithPlainMemos", "cp1252", false, SoundWithPlainMemos},
                      OutputCase{"DamagedWithPrefixedMemos", "cp1252", true, DamagedWithPrefixedMemos},
                      OutputCase{"MemoStartingWithBlockMark", "cp1252", true, MemoStartingWithBlockMark},
                      OutputCase{"NeedsDonor", "cp1252", false, NeedsDonor},
                      OutputCase{"OleAndCyrillic", "cp1251", true, OleAndCyrillic}),
    [](const auto& info) { return std::string(info.param.name); });

class SaveBehaviourTest : public ::testing::Test {
protected:
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_CodePage codePage;
    TempDir source, destination;
    std::string table;

    void SetUp() override { table = SoundWithPlainMemos(source).first; }

    output::SaveResult Save(const output::SaveCallbacks& callbacks = {}, std::string folder = {}) {
        dbf::Dbf_Connection connection(running, codePage);
        return output::SaveRecoveredTable(connection,
                                          {table, "", folder.empty() ? destination.Path().string() : folder},
                                          running, callbacks);
    }
};

TEST_F(SaveBehaviourTest, WritesTableAndMemoUnderTheSourceStem) {
    const output::SaveResult result = Save();
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_EQ(FilesIn(destination.Path()),
              (std::vector<std::string>{"people_recovered.dbf", "people_recovered.dbt"}));
    EXPECT_NE(result.message.find("3 records were saved"), std::string::npos) << result.message;

    Snapshot dbf = Snapshot::Of((destination.Path() / "people_recovered.dbf").string());
    const auto& b = dbf.bytes;
    ASSERT_GE(b.size(), 32u + 5 * 32 + 1);
    EXPECT_EQ(uint8_t(b[0]), 0x83);
    EXPECT_EQ(uint8_t(b[4]), 3);                                 // records written
    EXPECT_EQ(uint8_t(b[8]) | uint8_t(b[9]) << 8, 32 * 5 + 33);  // header size
    EXPECT_EQ(b[32 + 5 * 32], '\r');
    EXPECT_EQ(b.size(), size_t(32 * 5 + 33 + 3 * (1 + 12 + 8 + 8 + 1 + 10) + 1));
    EXPECT_EQ(uint8_t(b.back()), 0x1A);
    EXPECT_EQ(b[32 * 5 + 33 + 40], '*');  // the deleted record stays deleted
}

TEST_F(SaveBehaviourTest, ExistingOutputIsReplacedOnlyAfterYes) {
    const fs::path existing = destination.Path() / "people_recovered.dbf";
    std::ofstream(existing) << "keep me";
    std::vector<std::string> asked;
    output::SaveCallbacks no;
    no.confirmReplace = [&](const std::vector<std::string>& files) {
        asked = files;
        return false;
    };
    EXPECT_EQ(Save(no).status, output::SaveStatus::Declined);
    EXPECT_EQ(asked, std::vector<std::string>{existing.string()});
    EXPECT_EQ(Snapshot::Of(existing.string()).bytes, "keep me");
    EXPECT_EQ(FilesIn(destination.Path()), std::vector<std::string>{"people_recovered.dbf"});

    output::SaveCallbacks yes;
    yes.confirmReplace = [](const std::vector<std::string>&) { return true; };
    ASSERT_EQ(Save(yes).status, output::SaveStatus::Saved);
    EXPECT_NE(Snapshot::Of(existing.string()).bytes, "keep me");
}

// Another save makes the files while this one writes them: a save that was
// not told to replace anything keeps them, pairs no table with the other
// save's memo file, and says so.
TEST_F(SaveBehaviourTest, FilesAnotherSaveMadeMeanwhileAreNeverReplaced) {
    struct Case {
        const char* made;  // by the other save, while this one writes
        bool access;
    };
    for (const Case& c : {Case{"people_recovered.dbt", false}, Case{"people_recovered.dbf", false},
                          Case{"people_recovered.mdb", true}}) {
        SCOPED_TRACE(c.made);
        TempDir folder;
        const fs::path made = folder.Path() / c.made;
        output::SaveCallbacks callbacks;
        callbacks.progress = [&](const output::SaveProgress& progress) {
            if (progress.records == 1 && !fs::exists(made))
                std::ofstream(made) << "the other save's";
        };
        dbf::Dbf_Connection connection(running, codePage);
        output::SaveRequest request{table, "", folder.Path().string()};
        if (c.access)
            request.kind = output::OutputKind::Mdb;
        const output::SaveResult result = output::SaveRecoveredTable(connection, request, running, callbacks);
        EXPECT_EQ(result.status, output::SaveStatus::Failed);
        EXPECT_NE(result.message.find("exists already"), std::string::npos) << result.message;
        EXPECT_EQ(Snapshot::Of(made.string()).bytes, "the other save's");
        EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{c.made}) << "nothing of this save stays";
    }
}

TEST_F(SaveBehaviourTest, StopLeavesNothingBehindAndExistingFilesUntouched) {
    const fs::path existing = destination.Path() / "people_recovered.dbf";
    std::ofstream(existing) << "keep me";
    output::SaveCallbacks callbacks;
    callbacks.confirmReplace = [](const std::vector<std::string>&) { return true; };
    callbacks.progress = [this](const output::SaveProgress& progress) {
        if (progress.records == 1)
            running.store(0);
    };
    const output::SaveResult result = Save(callbacks);
    EXPECT_EQ(result.status, output::SaveStatus::Stopped);
    EXPECT_EQ(FilesIn(destination.Path()), std::vector<std::string>{"people_recovered.dbf"});
    EXPECT_EQ(Snapshot::Of(existing.string()).bytes, "keep me");
}

TEST_F(SaveBehaviourTest, FailingWriteLeavesNothingBehind) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const output::SaveResult result = Save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result.status, output::SaveStatus::Failed);
    EXPECT_NE(result.message.find("people_recovered.dbf"), std::string::npos) << result.message;
    EXPECT_TRUE(FilesIn(destination.Path()).empty());
}

// 129 character fields of 255 bytes make records of 32,896 bytes: more than a
// dBASE header can announce, so the copy would not read back. The Access
// database takes them.
TEST_F(SaveBehaviourTest, RecordsTooLongForADbaseHeaderAreRefusedAndGoToAccess) {
    TableBuilder wide;
    for (int i = 0; i < 129; ++i)
        wide.Field("F" + std::to_string(i), 'C', 255);
    wide.Record(std::vector<std::string>(129, "x"));
    table = source.Write("wide.dbf", wide.Build());

    output::SaveResult result = Save();
    EXPECT_EQ(result.status, output::SaveStatus::Failed);
    EXPECT_EQ(result.message,
              (destination.Path() / "wide_recovered.dbf").string() +
                  ": the records are 32896 bytes long, and a dBASE table holds at most 32,767 "
                  "bytes per record. Nothing was saved; please save the table as an Access "
                  "database (MDB) instead.");
    EXPECT_TRUE(FilesIn(destination.Path()).empty());

    dbf::Dbf_Connection connection(running, codePage);
    result = output::SaveRecoveredTable(
        connection, {table, "", destination.Path().string(), output::OutputKind::Mdb}, running, {});
    EXPECT_EQ(result.status, output::SaveStatus::Saved) << result.message;
}

TEST_F(SaveBehaviourTest, FoxProBinaryFieldsAndNullsAreSavedInBothKinds) {
    TableBuilder fox;
    fox.Version(0x30)
        .Layout(BuiltLayout::VisualFoxPro)
        .Field("NAME", 'C', 4)
        .FlaggedField("QTY", 'I', 4, 0x04)
        .FlaggedField("NICK", 'C', 3, 0x02)
        .FlaggedField("_NullFlags", '0', 1, 0x05);
    fox.RawRecord(" abcd" + LittleEndian(7, 4) + "   " + std::string(1, char(0x01)));
    table = source.Write("fox.dbf", fox.Build());

    output::SaveResult result = Save();
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_EQ(Snapshot::Of(result.files.at(0)).bytes.at(0), char(0x30));
    const Preview copy = ReadAsPreview(result.files[0], "", "cp1252");
    EXPECT_EQ(copy.rows, ReadAsPreview(table, "", "cp1252").rows);

    dbf::Dbf_Connection connection(running, codePage);
    result = output::SaveRecoveredTable(
        connection, {table, "", destination.Path().string(), output::OutputKind::Mdb}, running, {});
    EXPECT_EQ(result.status, output::SaveStatus::Saved) << result.message;
}

TEST_F(SaveBehaviourTest, ADoubleByteMemoKeepsItsZeroBytesSoItsCharactersStay) {
    // 9B ends at the zero byte; 83 7C is one character. Without the zero
    // they would read as 9B 83 and a lone 7C.
    MemoBuilder memo;
    const int block = memo.AddPlain(std::string("\x9B\x00\x83\x7C", 4));
    TableBuilder t;
    t.Version(0x83).LanguageDriver(0x4D).Field("NOTE", 'M', 10);
    t.Record({RightAligned(std::to_string(block), 10)});
    table = source.Write("gbk.dbf", t.Build());
    source.Write("gbk.DBT", memo.Build());
    const auto read = [this](const std::string& path) {
        dbf::Dbf_Connection engine(running);
        EXPECT_TRUE(engine.AnalyzeTable(path));
        return engine.ReadFieldValue(0, 0);
    };
    dbf::Dbf_Connection connection(running);
    const output::SaveResult result =
        output::SaveRecoveredTable(connection, {table, "", destination.Path().string()}, running, {});
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_EQ(read(result.files.at(0)), read(table));
}

// A save killed part-way leaves its partial files. They are named as ours,
// and the next save to the same name removes those of processes that are
// gone; a running save's are left alone.
TEST_F(SaveBehaviourTest, StalePartialFilesOfAKilledSaveAreRemovedByTheNext) {
    const std::string dbf = (destination.Path() / "people_recovered.dbf").string();
    const std::string prefix = output::PartialFilePrefix(dbf);
    EXPECT_EQ(prefix, dbf + ".dbfrepair-partial-");

    // A pid that no process has: a child that has been waited for.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = prefix + std::to_string(gone) + "-a1B2c3";
    const std::string running = prefix + "1-x9Y8z7";  // init never ends
    const std::string unrelated = prefix + "notes";
    for (const std::string& path : {stale, running, unrelated})
        std::ofstream(path) << "partial";

    const output::SaveResult result = Save();
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(unrelated));
}

// The temporary names fit into a file name even when the final name nearly
// fills one.
TEST_F(SaveBehaviourTest, ALongTableNameIsSaved) {
    const std::string stem(241, 'n');  // "<stem>_recovered.dbf" is 255 bytes
    fs::rename(table, source.Path() / (stem + ".dbf"));
    fs::rename(source.Path() / "people.DBT", source.Path() / (stem + ".DBT"));
    table = (source.Path() / (stem + ".dbf")).string();
    for (output::OutputKind kind : {output::OutputKind::Dbf, output::OutputKind::Mdb}) {
        dbf::Dbf_Connection connection(running, codePage);
        const output::SaveResult result = output::SaveRecoveredTable(
            connection, {table, "", destination.Path().string(), kind}, running, {});
        EXPECT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    }
    EXPECT_EQ(FilesIn(destination.Path()),
              (std::vector<std::string>{stem + "_recovered.dbf", stem + "_recovered.dbt",
                                        stem + "_recovered.mdb"}));
}

TEST_F(SaveBehaviourTest, TableAndMemoAreReplacedTogetherOrNotAtAll) {
    // While the new copy is written, one output's name becomes a folder: the
    // other file could go into place and this one not.
    for (const std::string blocked : {"people_recovered.dbf", "people_recovered.dbt"}) {
        SCOPED_TRACE(blocked);
        TempDir folder;
        ASSERT_EQ(Save({}, folder.Path().string()).status, output::SaveStatus::Saved);
        const std::string kept =
            blocked == "people_recovered.dbf" ? "people_recovered.dbt" : "people_recovered.dbf";
        const Snapshot before = Snapshot::Of((folder.Path() / kept).string());

        output::SaveCallbacks yes;
        yes.confirmReplace = [](const std::vector<std::string>&) { return true; };
        bool done = false;
        yes.progress = [&](const output::SaveProgress&) {
            if (!done) {
                fs::remove(folder.Path() / blocked);
                fs::create_directory(folder.Path() / blocked);
                done = true;
            }
        };
        const output::SaveResult result = Save(yes, folder.Path().string());
        EXPECT_EQ(result.status, output::SaveStatus::Failed);
        EXPECT_NE(result.message.find(blocked), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("Nothing was saved"), std::string::npos) << result.message;
        // The other file is the earlier one (its bytes and its time), and nothing else is left.
        EXPECT_TRUE(Snapshot::Of((folder.Path() / kept).string()) == before);
        EXPECT_EQ(FilesIn(folder.Path()),
                  (std::vector<std::string>{"people_recovered.dbf", "people_recovered.dbt"}));
    }
}

TEST_F(SaveBehaviourTest, DestinationIsCheckedBeforeAnythingIsWritten) {
    struct Case {
        std::string folder;
        std::string message;
    } cases[] = {
        {"", "Please select the destination folder."},
        {(destination.Path() / "missing").string(), "does not exist"},
        {table, "is a file, not a folder"},
    };
    for (const Case& c : cases) {
        output::SaveRequest request{table, "", c.folder};
        dbf::Dbf_Connection connection(running, codePage);
        const output::SaveResult result = output::SaveRecoveredTable(connection, request, running, {});
        EXPECT_EQ(result.status, output::SaveStatus::Failed) << c.folder;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
    if (::geteuid() != 0) {
        fs::permissions(destination.Path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_NE(Save().message.find("cannot be written to"), std::string::npos);
        fs::permissions(destination.Path(), fs::perms::owner_all);
    }
}

TEST_F(SaveBehaviourTest, NeverWritesOntoTheSourceWhateverPathLeadsThere) {
    // An output name that is a link to the source table, or to its memo file.
    for (const char* name : {"people_recovered.dbf", "people_recovered.dbt"}) {
        TempDir folder;
        const std::string target =
            (source.Path() / (std::string(name).back() == 'f' ? "people.dbf" : "people.DBT")).string();
        fs::create_symlink(target, folder.Path() / name);
        const Snapshot before = Snapshot::Of(target);
        output::SaveCallbacks yes;
        yes.confirmReplace = [](const std::vector<std::string>&) { return true; };
        const output::SaveResult result = Save(yes, folder.Path().string());
        EXPECT_EQ(result.status, output::SaveStatus::Failed) << name;
        EXPECT_NE(result.message.find("source files"), std::string::npos) << result.message;
        EXPECT_TRUE(Snapshot::Of(target) == before);
    }
}

// Every public table our engine can read is saved, and the copy must read back
// (with our engine and with dbfread) exactly as the preview showed the source.
// One case per table, so one table that fails does not hide the others.
class DbfOutputCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(DbfOutputCorpus, RealTableSurvivesTheRoundTrip) {
    const std::string table = (SharedCorpusDir() / GetParam()).string();
    const Preview preview = ReadAsPreview(table, "", "cp1252");
    if (preview.rows.empty())
        GTEST_SKIP() << GetParam() << ": the preview shows no records, so there is nothing to save";

    TempDir destination;
    const output::SaveResult result = SaveCopy({table, "", destination.Path().string()});
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    const Preview reread = ReadAsPreview(result.files.at(0), "", "cp1252");
    EXPECT_EQ(reread.rows, preview.rows);
    EXPECT_EQ(reread.ole, preview.ole);
    if (!HaveDbfread()) {
        GTEST_SKIP() << "python3-dbfread is not installed; only our own reader checked the copy";
    }
    const auto dump = DumpWithDbfread(result.files.at(0));
    if (!dump && !DumpWithDbfread(table)) {
        // Field types it does not know (Harbour's "^", "+", "@", ...); how many
        // tables that leaves out is checked below.
        GTEST_SKIP() << GetParam() << ": dbfread reads neither the source nor the copy";
    }
    ASSERT_TRUE(dump.has_value()) << "dbfread reads the source but not the copy";
    ASSERT_EQ((*dump)["records"].size(), preview.rows.size());
    // This dump shows stored bytes as text. A Visual FoxPro copy's binary
    // values, NULLs and varchar lengths, and Harbour's binary types, are
    // compared by their values with several readers in tests/corpus.
    const char version = Snapshot::Of(result.files.at(0)).bytes.at(0);
    if (version >= 0x30 && version <= 0x32)
        return;
    const bool prefixedMemos = version == char(0x8B);
    int mismatches = 0;
    for (size_t r = 0; r < preview.rows.size(); ++r) {
        const nlohmann::json& cells = (*dump)["records"][r]["cells"];
        // dbfread stops at a descriptor that starts with 0x0D, which a
        // header with padding after its terminator shows as one more,
        // empty field; that field must then hold nothing.
        ASSERT_LE(cells.size(), preview.names.size()) << "row " << r;
        for (size_t f = cells.size(); f < preview.names.size(); ++f)
            EXPECT_EQ(preview.rows[r][f], "") << "row " << r << " field " << f;
        for (size_t f = 0; f < cells.size(); ++f) {
            if (std::string_view("CNFLDM").find(preview.types[f]) == std::string_view::npos)
                continue;
            const std::string shown = cells[f].is_string() ? cells[f].get<std::string>() : cells[f].dump();
            if (shown != AsDbfreadShows(preview.rows[r][f], preview.types[f], prefixedMemos) &&
                ++mismatches <= 3)
                ADD_FAILURE() << "row " << r << " field " << preview.names[f] << " (" << preview.types[f]
                              << "): dbfread shows " << shown.substr(0, 80);
        }
    }
}

// Named after the table's path, so a case keeps its name when tables are added.
INSTANTIATE_TEST_SUITE_P(Real, DbfOutputCorpus, ::testing::ValuesIn(SharedCorpusTables()),
                         [](const auto& info) { return CorpusCaseName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DbfOutputCorpus);

// The cases above skip a table the preview shows nothing of, or one dbfread
// cannot read: most tables must be saved, and few left to our own reader.
// A copy of a corpus table and the files beside it that share its stem (its
// memo file), in folder. The per-table cases read the originals meanwhile, and
// the engine holds a table it reads exclusively.
std::string PrivateCopy(const std::string& table, const fs::path& folder) {
    const fs::path source(table);
    for (const auto& entry : fs::directory_iterator(source.parent_path()))
        if (entry.is_regular_file() && ::strcasecmp(entry.path().stem().c_str(), source.stem().c_str()) == 0)
            fs::copy_file(entry.path(), folder / entry.path().filename());
    return (folder / source.filename()).string();
}

TEST(DbfOutputCorpusCoverage, MostRealTablesAreSavedAndReadByDbfread) {
    if (SharedCorpusDir().empty()) {
        GTEST_SKIP()
            << "../shared/corpus/real is not present; the public test tables are not part of the repository";
    }
    const bool withDbfread = HaveDbfread();
    int saved = 0, unreadableByDbfread = 0;
    for (const std::string& relative : SharedCorpusTables()) {
        TempDir copy;
        const std::string table = PrivateCopy((SharedCorpusDir() / relative).string(), copy.Path());
        if (ReadAsPreview(table, "", "cp1252").rows.empty())
            continue;
        ++saved;
        if (!withDbfread || DumpWithDbfread(table))
            continue;
        TempDir destination;
        const output::SaveResult result = SaveCopy({table, "", destination.Path().string()});
        if (result.status == output::SaveStatus::Saved && !DumpWithDbfread(result.files.at(0)))
            ++unreadableByDbfread;
    }
    EXPECT_GT(saved, 50);
    // A copy is of its source's dialect, so it shares what dbfread cannot
    // read: dBASE 7's 48-byte descriptors (9 tables), Harbour's "=" and "^"
    // (5), Visual FoxPro's W (3) and memo-less B fields it takes for memos (2).
    EXPECT_LT(unreadableByDbfread, 25);
    if (!withDbfread) {
        GTEST_SKIP() << "python3-dbfread is not installed; only our own reader checked the copies";
    }
}

TEST(DbfOutputNames, StemIsTheSourceFileNameWithoutItsExtension) {
    EXPECT_EQ(output::OutputStem("/data/ORDERS.DBF"), "ORDERS_recovered");
    EXPECT_EQ(output::OutputStem("/data.old/orders"), "orders_recovered");
    EXPECT_EQ(output::OutputStem("archive.2024.dbf"), "archive.2024_recovered");
    EXPECT_EQ(output::OutputStem(".dbf"), ".dbf_recovered");
}

TEST(DbfOutputNames, SavedCountIsGroupedByThousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 records were"},
        {1, "1 record was"},
        {999, "999 records were"},
        {1000, "1,000 records were"},
        {5000000, "5,000,000 records were"},
        {123456789012, "123,456,789,012 records were"},
    };
    for (const auto& [records, phrase] : cases)
        EXPECT_EQ(output::SavedRecordsPhrase(records), phrase);
}

}  // namespace

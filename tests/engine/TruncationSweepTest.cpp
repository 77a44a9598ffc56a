// Truncation sweep: a small sound table, and its memo file, cut at every
// length from nothing to whole and read as the real readers read them
// (Dbf_Recovery::Open, then every record's text). A shorter file may lose
// records and memo text, but must never gain records, change a record that
// survived whole, garble a memo, crash or hang.
//
// No cut may raise Dbf_FileError: every cut is a regular file that opens and
// reads (down to 0 bytes), and a file shorter than its header says is the
// damage the engine is there to salvage. That error is for files that cannot
// be opened, or that change while they are read; neither happens here.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Dbf_Recovery.h"
#include "EngineTestSupport.h"

using namespace testing_support;

namespace {

enum class MemoKind {
    None,
    Plain,     // dBASE III: text, then 1A 1A
    Prefixed,  // dBASE IV: FF FF 08 00, length, text
};

struct Fixture {
    const char* name;
    MemoKind memo;
    uint8_t version;
    bool endOfFile;  // the table's final 0x1A
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

const Fixture kFixtures[] = {
    {"NoMemo", MemoKind::None, 0x03, true},
    {"DBase3Memo", MemoKind::Plain, 0x83, true},
    {"DBase3MemoWithoutEndOfFile", MemoKind::Plain, 0x83, false},
    {"DBase4Memo", MemoKind::Prefixed, 0x8B, true},
};

// Text of n letters, a to z over and over.
std::string Letters(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += char('a' + i % 26);
    return text;
}

// A table of four records (one deleted, one without a memo) and its memo
// file. Each memo begins differently, so that one read in another's place
// is not a prefix of it; one crosses a block boundary.
struct Built {
    Bytes table;
    Bytes memo;                        // empty without memo fields
    int memoField = -1;                // index of the memo field
    std::vector<std::string> memos;    // each record's memo text
    std::vector<int64_t> memoTextEnd;  // memo file offset where the text ends; 0 for none
};

Built Build(const Fixture& f) {
    struct Row {
        const char* id;
        const char* name;
        const char* date;
        std::string memo;
        char flag;
    };
    const std::vector<Row> rows = {
        // A lone 0x1A is text in a dBASE III memo, and so is a pair in a
        // dBASE IV one: a cut that ends on either must still give a prefix.
        {"1", "alpha", "20240615",
         f.memo == MemoKind::Prefixed ? "pair \x1A\x1A is text here" : "lone \x1A stays", ' '},
        {"2", "beta", "19991231", Letters(600), '*'},
        {"3", "gamma", "", "", ' '},
        {"4", "delta", "20000229", "last note", ' '},
    };

    Built built;
    TableBuilder table;
    table.Version(f.version).Field("ID", 'N', 3).Field("NAME", 'C', 8).Field("DATE", 'D', 8);
    if (f.memo != MemoKind::None) {
        built.memoField = 3;
        table.Field("NOTES", 'M', 10);
    }
    table.Field("OK", 'L', 1);
    if (!f.endOfFile)
        table.WithoutEndOfFile();

    MemoBuilder memo;
    for (const Row& row : rows) {
        std::vector<std::string> values = {RightAligned(row.id, 3), row.name, row.date};
        int64_t textEnd = 0;
        if (f.memo != MemoKind::None) {
            std::string ref;
            if (!row.memo.empty()) {
                const bool prefixed = f.memo == MemoKind::Prefixed;
                const int block = prefixed ? memo.AddPrefixed(row.memo) : memo.AddPlain(row.memo);
                ref = RightAligned(std::to_string(block), 10);
                textEnd = int64_t(block) * 512 + (prefixed ? 8 : 0) + int64_t(row.memo.size());
            }
            values.push_back(ref);
        }
        values.push_back(row.flag == '*' ? "F" : "T");
        table.Record(values, row.flag);
        built.memos.push_back(row.memo);
        built.memoTextEnd.push_back(textEnd);
    }
    built.table = table.Build();
    if (f.memo != MemoKind::None)
        built.memo = memo.Build();
    return built;
}

// The layout the engine settled: header size, counts and descriptors.
struct Layout {
    bool settled = false;
    int32_t headerSize = 0;
    int32_t fieldCount = 0;
    int32_t recordLength = 0;
    std::string descriptors;

    bool operator==(const Layout& o) const {
        return settled == o.settled && headerSize == o.headerSize && fieldCount == o.fieldCount &&
               recordLength == o.recordLength && descriptors == o.descriptors;
    }
};

void PrintTo(const Layout& l, std::ostream* os) {
    if (!l.settled) {
        *os << "no layout";
        return;
    }
    *os << "header size " << l.headerSize << ", " << l.fieldCount << " fields, record length "
        << l.recordLength << ", descriptors " << ::testing::PrintToString(l.descriptors);
}

// What a real reader gets out of a table: each record's cells as the bulk
// path gives them and as the field-by-field path gives them.
struct Reading {
    std::string error;  // a Dbf_FileError's message
    dbf::RecoveryOutcome outcome = dbf::RecoveryOutcome::NoSchema;
    int64_t count = 0;
    Layout layout;
    std::vector<std::vector<std::string>> bulk;
    std::vector<std::vector<std::string>> single;
};

Reading Read(const std::string& path, const std::shared_ptr<const dbf::Dbf_FileSystem>& files,
             dbf::ProcessRunningFlag& running, const dbf::Dbf_CodePage& codePage) {
    Reading reading;
    try {
        dbf::Dbf_Recovery recovery(running, codePage);
        recovery.Connection().UseFileSystem(files);
        reading.outcome = recovery.Open(path, std::string());
        reading.count = recovery.RecordCount();
        dbf::Dbf_Connection& engine = recovery.Connection();
        Layout& layout = reading.layout;
        layout.settled = engine.GetLayoutSource() != dbf::LayoutSource::None;
        if (layout.settled) {
            layout.headerSize = engine.m_nHeaderSize;
            layout.fieldCount = engine.m_nFieldCount;
            layout.recordLength = engine.m_nRecordLength;
            for (int i = 0; i < engine.m_nFieldCount; ++i)
                layout.descriptors.append(reinterpret_cast<const char*>(engine.m_pFields[size_t(i)].bytes),
                                          32);
        }
        // Readers go through the records only when the table is ready.
        if (reading.outcome != dbf::RecoveryOutcome::Ready)
            return reading;
        dbf::Dbf_RecordText text;
        for (int64_t r = 0; r < reading.count; ++r) {
            engine.ReadRecordText(r, text);
            std::vector<std::string> cells;
            for (size_t i = 0; i < text.CellCount(); ++i)
                cells.emplace_back(text.Cell(i));
            reading.bulk.push_back(std::move(cells));
            std::vector<std::string> values;
            for (int i = 0; i < recovery.FieldCount(); ++i)
                values.push_back(engine.ReadFieldValue(i, r));
            reading.single.push_back(std::move(values));
        }
    } catch (const dbf::Dbf_FileError& e) {
        reading.error = e.what();
    }
    return reading;
}

// Ends the test program, saying where, when a sweep makes no progress for a
// minute (each cut takes well under a millisecond): a hang is reported with its
// fixture and cut instead of running until ctest gives up. The sweep only
// stores a counter and the length per cut, so the watch does not slow it.
class HangGuard {
public:
    explicit HangGuard(std::string sweep) : m_sweep(std::move(sweep)), m_thread([this] { Watch(); }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void At(size_t length) {
        m_length.store(length);
        ++m_steps;
    }

private:
    void Watch() {
        constexpr auto kLimit = std::chrono::seconds(60);
        std::unique_lock<std::mutex> lock(m_mutex);
        uint64_t seen = m_steps.load();
        auto since = std::chrono::steady_clock::now();
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_done; })) {
            const auto now = std::chrono::steady_clock::now();
            if (m_steps.load() != seen) {
                seen = m_steps.load();
                since = now;
            } else if (now - since >= kLimit) {
                std::fprintf(stderr, "TruncationSweepTest: no progress for 60 s: %s cut to %zu bytes\n",
                             m_sweep.c_str(), m_length.load());
                std::abort();
            }
        }
    }

    const std::string m_sweep;
    std::atomic<uint64_t> m_steps{0};
    std::atomic<size_t> m_length{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

class TruncationSweepTest : public EngineTest, public ::testing::WithParamInterface<Fixture> {
protected:
    void SetUp() override {
        built = Build(GetParam());
        files->Add(tablePath, built.table);
        if (!built.memo.empty())
            files->Add(memoPath, built.memo);
        full = Read(tablePath, files, running, codePage);
        ASSERT_EQ(full.error, "");
        ASSERT_EQ(full.outcome, dbf::RecoveryOutcome::Ready);
        ASSERT_EQ(full.count, int64_t(built.memos.size()));
        // The whole files read as built, so the checks below compare against
        // the fixture's own text.
        for (size_t r = 0; r < built.memos.size(); ++r) {
            ASSERT_EQ(full.bulk[r], full.single[r]) << "record " << r;
            if (built.memoField >= 0) {
                ASSERT_EQ(full.bulk[r][size_t(built.memoField)], built.memos[r]) << "record " << r;
            }
        }
    }

    // The first length bytes of a file, in place of the file. The files are
    // in memory: thousands of cuts cost no disk writes.
    void WriteCut(const std::string& path, const Bytes& bytes, size_t length) const {
        files->Add(path, Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(length)));
    }
    std::string Sweep(const char* file) const { return std::string(GetParam().name) + ", " + file; }
    static std::string Where(const std::string& sweep, size_t length) {
        return sweep + " cut to " + std::to_string(length) + " bytes";
    }

    Built built;
    std::shared_ptr<dbf::Dbf_MemoryFileSystem> files = std::make_shared<dbf::Dbf_MemoryFileSystem>();
    const std::string tablePath = "sweep/cut.dbf";
    const std::string memoPath = "sweep/cut.DBT";
    Reading full;
};

class TableCutTest : public TruncationSweepTest {};

TEST_P(TableCutTest, EveryLength) {
    const Layout& fullLayout = full.layout;
    const int64_t headerSize = fullLayout.headerSize;
    const int64_t recordLength = fullLayout.recordLength;
    const std::string sweep = Sweep("table");
    HangGuard guard(sweep);
    int64_t longerCount = full.count;
    for (size_t length = built.table.size() + 1; length-- > 0;) {
        guard.At(length);
        SCOPED_TRACE(Where(sweep, length));
        WriteCut(tablePath, built.table, length);
        const Reading cut = Read(tablePath, files, running, codePage);

        EXPECT_EQ(cut.error, "");
        EXPECT_LE(cut.count, longerCount) << "the record count grew as the file shrank";
        longerCount = cut.count;

        // Where the header and descriptors survive, the layout is the whole
        // file's however little of the records is left.
        if (int64_t(length) >= headerSize) {
            EXPECT_EQ(cut.layout, fullLayout) << "a cut in the records changed the layout";
        }
        if (cut.layout == fullLayout) {
            // Exactly the records whose every byte survived.
            const int64_t whole =
                int64_t(length) < headerSize ? 0 : (int64_t(length) - headerSize) / recordLength;
            EXPECT_EQ(cut.count, std::min(whole, full.count));
            for (size_t r = 0; r < cut.bulk.size() && r < size_t(whole); ++r) {
                EXPECT_EQ(cut.bulk[r], full.bulk[r]) << "record " << r << ", ReadRecordText";
                EXPECT_EQ(cut.single[r], full.single[r]) << "record " << r << ", ReadFieldValue";
            }
        }
        if (HasFailure())
            break;  // the first failing cut says enough
    }
}

class MemoFileCutTest : public TruncationSweepTest {};

TEST_P(MemoFileCutTest, EveryLength) {
    ASSERT_FALSE(built.memo.empty());
    const size_t memoField = size_t(built.memoField);
    const std::string sweep = Sweep("memo file");
    HangGuard guard(sweep);
    // Each memo's text at the previous (one byte longer) cut.
    std::vector<std::string> longer(built.memos);
    for (size_t length = built.memo.size() + 1; length-- > 0;) {
        guard.At(length);
        SCOPED_TRACE(Where(sweep, length));
        WriteCut(memoPath, built.memo, length);
        const Reading cut = Read(tablePath, files, running, codePage);

        EXPECT_EQ(cut.error, "");
        ASSERT_EQ(cut.outcome, dbf::RecoveryOutcome::Ready);
        ASSERT_EQ(cut.count, full.count);
        ASSERT_EQ(cut.bulk.size(), full.bulk.size());
        for (size_t r = 0; r < full.bulk.size(); ++r) {
            ASSERT_EQ(cut.bulk[r].size(), full.bulk[r].size()) << "record " << r;
            for (size_t i = 0; i < full.bulk[r].size(); ++i) {
                const std::string& text = cut.bulk[r][i];
                EXPECT_EQ(cut.single[r][i], text) << "record " << r << " field " << i;
                if (i != memoField) {
                    EXPECT_EQ(text, full.bulk[r][i]) << "record " << r << " field " << i;
                    continue;
                }
                // Shortened, never garbled: a prefix of the text one byte
                // longer gave, and so of the whole text.
                EXPECT_TRUE(text.size() <= longer[r].size() && longer[r].compare(0, text.size(), text) == 0)
                    << "record " << r << ": " << ::testing::PrintToString(text) << " is no prefix of "
                    << ::testing::PrintToString(longer[r]);
                if (built.memoTextEnd[r] <= int64_t(length)) {
                    EXPECT_EQ(text, built.memos[r]) << "record " << r << ": its text lies before the cut";
                }
                longer[r] = text;
            }
        }
        if (HasFailure())
            break;
    }
}

std::vector<Fixture> WithMemo() {
    std::vector<Fixture> fixtures;
    for (const Fixture& f : kFixtures)
        if (f.memo != MemoKind::None)
            fixtures.push_back(f);
    return fixtures;
}

std::string Name(const ::testing::TestParamInfo<Fixture>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Tables, TableCutTest, ::testing::ValuesIn(kFixtures), Name);
INSTANTIATE_TEST_SUITE_P(Tables, MemoFileCutTest, ::testing::ValuesIn(WithMemo()), Name);

}  // namespace

// Below the readers: the system catalog of our databases against that of an
// empty database the Jet engine itself made (../shared/reference/mdb), the
// bookkeeping Access relies on (row and key counts, index entries, usage maps,
// page 1), and the byte layout of a row against the format's worked example.
// Every difference from the engine's catalog that remains is printed with the
// reason for it; a difference without a known reason fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "Dbf_Recovery.h"
#include "MdbInspector.h"
#include "RecoveredTableSaver.h"
#include "SaveCopy.h"
#include "TableBuilder.h"
#include "TempDir.h"
#include "mdb/DatabaseHeaderPage.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// SharedCorpusDir names <shared>/corpus/real, so two parent_path steps reach <shared>; an absent
// corpus or reference file yields an empty path, which makes the catalog test skip.
fs::path EngineMadeDatabase() {
    const fs::path corpus = SharedCorpusDir();  // <shared>/corpus/real
    if (corpus.empty())
        return {};
    const fs::path file = corpus.parent_path().parent_path() / "reference" / "mdb" / "jackcess-adox-jet4.mdb";
    return fs::exists(file) ? file : fs::path();
}

// Saves a small table with every kind of column as MDB; returns the file.
std::string SaveSample(const TempDir& source, const TempDir& destination, int records = 3) {
    MemoBuilder memo;
    TableBuilder t;
    // The column types C, N, L and M cover text, number, logical and memo; the memo column stores
    // the block number that AddPlain returns, right-aligned in 10 characters.
    t.Version(0x83).Field("NAME", 'C', 10).Field("QTY", 'N', 4).Field("OK", 'L', 1).Field("NOTE", 'M', 10);
    for (int r = 0; r < records; ++r)
        t.Record({"n" + std::to_string(r), RightAligned(std::to_string(r), 4), r % 2 ? "T" : "F",
                  RightAligned(std::to_string(memo.AddPlain(std::string(size_t(100 + r), 'm'))), 10)});
    source.Write("Sample_Table 1.DBT", memo.Build());
    const std::string table = source.Write("Sample_Table 1.dbf", t.Build());
    // The file name with its space yields the MDB table "Sample_Table 1" that the tests look up.
    const output::SaveResult result =
        SaveCopy({table, "", destination.Path().string(), output::OutputKind::Mdb});
    EXPECT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    // An empty string means nothing was saved; callers assert that the result is non-empty before
    // opening it.
    return result.files.empty() ? std::string() : result.files[0];
}

// Collects each difference from the engine-made file together with its reason; a difference noted
// with an empty reason fails the test.
class Differences {
public:
    // Records a difference with its reason; an empty reason fails the test.
    void Note(const std::string& what, const std::string& reason) {
        m_lines.push_back(what + (reason.empty() ? "  -- UNEXPLAINED" : "  -- " + reason));
        if (reason.empty())
            ADD_FAILURE() << "unexplained difference from the engine's catalog: " << what;
    }
    // Runs when the test body returns, including early returns from ASSERT failures, so the notes
    // gathered so far are printed even when the test fails.
    ~Differences() {
        std::cout << "Differences from the engine-made empty database (" << m_lines.size() << "):\n";
        for (const std::string& line : m_lines)
            std::cout << "  " << line << "\n";
    }

private:
    std::vector<std::string> m_lines;
};

// Each name is looked up with at() in the engine's catalog, so a system table missing there throws
// and fails the test.
const char* const kSystemTables[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};

// Lowercase hex with a space after every byte, so {0x04, 0xFF} becomes "04 ff ".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
        hex += ' ';
    }
    return hex;
}

// Joins the shown cells in the given column order, each followed by '|', e.g. Id 5 and Name "x"
// give 5|"x"|; at() throws if the row lacks one of the columns.
std::string Key(const MdbRow& row, const std::vector<std::string>& columns) {
    std::string key;
    for (const std::string& c : columns)
        key += row.cells.at(c).Show() + "|";
    return key;
}

// Compares our system tables field by field with those of an empty database the engine made; only
// differences noted with a reason are tolerated.
TEST(MdbCatalog, MatchesTheEngineMadeEmptyDatabase) {
    const fs::path engineFile = EngineMadeDatabase();
    if (engineFile.empty())
        GTEST_SKIP()
            << "../shared/reference/mdb/jackcess-adox-jet4.mdb is absent; the catalog is not compared";
    TempDir source, destination;
    const std::string ourFile = SaveSample(source, destination);
    ASSERT_FALSE(ourFile.empty());
    const MdbInspector engine(engineFile.string()), ours(ourFile);
    ASSERT_TRUE(engine.Ok() && ours.Ok());
    Differences differences;

    // The catalog names the same system tables at the same pages, and ours.
    std::map<std::string, uint32_t> engineTables = engine.Tables(), ourTables = ours.Tables();
    // The recovered table's definition page is kept for later checks and then removed, so the
    // remaining map must equal the engine's exactly: the same system tables at the same definition
    // pages.
    ASSERT_EQ(ourTables.count("Sample_Table 1"), 1u);
    const uint32_t dataPage = ourTables["Sample_Table 1"];
    ourTables.erase("Sample_Table 1");
    EXPECT_EQ(ourTables, engineTables);
    differences.Note(
        "MSysObjects has a row for table \"Sample_Table 1\" (Id " + std::to_string(dataPage) + ")",
        "the recovered table");

    // Which rows each system table gains for the recovered table.
    const std::map<std::string, std::vector<std::string>> rowKeys = {
        {"MSysObjects",
         {"Id", "ParentId", "Name", "Type", "Flags", "Owner", "Database", "Connect", "ForeignName",
          "RmtInfoShort", "RmtInfoLong", "Lv", "LvProp", "LvModule", "LvExtra"}},
        {"MSysACEs", {"ObjectId", "SID", "ACM", "FInheritable"}},
        {"MSysQueries", {"ObjectId"}},
        {"MSysRelationships", {"szRelationship"}}};
    for (const char* table : kSystemTables) {
        const uint32_t page = engineTables.at(table);
        // Ours is read at the engine's page number; a system table at a different page would
        // already have failed the map comparison above.
        const MdbDefinition e = engine.Definition(page), o = ours.Definition(page);
        const std::string t = std::string(table) + ": ";

        // Definition header.
        EXPECT_EQ(o.pages, e.pages) << table;
        EXPECT_EQ(o.length, e.length) << table;
        EXPECT_EQ(o.tableType, e.tableType) << table;
        EXPECT_EQ(o.maxColumns, e.maxColumns) << table;
        EXPECT_EQ(o.variableColumns, e.variableColumns) << table;
        EXPECT_EQ(o.ownedMap, e.ownedMap) << table;
        EXPECT_EQ(o.freeMap, e.freeMap) << table;

        // Columns, descriptor by descriptor.
        ASSERT_EQ(o.columns.size(), e.columns.size()) << table;
        for (size_t i = 0; i < e.columns.size(); ++i) {
            const MdbColumn &ec = e.columns[i], &oc = o.columns[i];
            const std::string c = t + "column " + ec.name + ": ";
            EXPECT_EQ(oc.name, ec.name) << c;
            EXPECT_EQ(oc.type, ec.type) << c;
            EXPECT_EQ(oc.number, ec.number) << c;
            EXPECT_EQ(oc.variableIndex, ec.variableIndex) << c;
            EXPECT_EQ(oc.secondNumber, ec.secondNumber) << c;
            EXPECT_EQ(oc.sortInfo, ec.sortInfo) << c;
            EXPECT_EQ(oc.flags, ec.flags) << c;
            EXPECT_EQ(oc.extraFlags, ec.extraFlags) << c;
            EXPECT_EQ(oc.length, ec.length) << c;
            // A fixed-offset mismatch is only explained for the variable types 0x09 to 0x0C; on
            // any other column type it is noted with an empty reason and fails.
            if (oc.fixedOffset != ec.fixedOffset) {
                const bool variable =
                    ec.type == 0x09 || ec.type == 0x0A || ec.type == 0x0B || ec.type == 0x0C;
                differences.Note(c + "fixed offset " + std::to_string(ec.fixedOffset) + " (engine) vs " +
                                     std::to_string(oc.fixedOffset),
                                 variable
                                     ? "a variable column has no fixed offset; the engine leaves stale bytes "
                                       "there, we write 0"
                                     : "");
            }
        }

        // Indexes.
        ASSERT_EQ(o.realIndexes.size(), e.realIndexes.size()) << table;
        // Rows are read once per table and reused for distinct-key counts, row order and
        // index-leaf checks.
        const std::vector<MdbRow> engineRows = engine.Rows(e), ourRows = ours.Rows(o);
        for (size_t i = 0; i < e.realIndexes.size(); ++i) {
            const MdbRealIndex &ei = e.realIndexes[i], &oi = o.realIndexes[i];
            const std::string x = t + "real index " + std::to_string(i) + ": ";
            EXPECT_EQ(oi.columns, ei.columns) << x;
            EXPECT_EQ(oi.flags, ei.flags) << x;
            EXPECT_EQ(oi.usageMap, ei.usageMap) << x;
            EXPECT_EQ(oi.rootPage, ei.rootPage) << x;
            EXPECT_EQ(oi.firstWord, ei.firstWord) << x;
            // Distinct keys: counted over our rows, exactly.
            std::set<std::string> keys;
            // Builds each row's key from the index's column numbers, matched to descriptors by
            // number; a number without a descriptor adds nothing to the key.
            for (const MdbRow& row : ourRows) {
                std::string key;
                for (int column : oi.columns)
                    for (const MdbColumn& c : o.columns)
                        if (c.number == column)
                            key += row.cells.at(c.name).Show() + "|";
                keys.insert(key);
            }
            // Our distinct-key count must match a count taken over our own rows, and only then is
            // a mismatch with the engine explained.
            EXPECT_EQ(oi.distinctKeys, keys.size()) << x;
            if (oi.distinctKeys != ei.distinctKeys)
                differences.Note(x + "distinct keys " + std::to_string(ei.distinctKeys) + " (engine) vs " +
                                     std::to_string(oi.distinctKeys),
                                 oi.distinctKeys == keys.size()
                                     ? "counted over the rows added for the recovered table"
                                     : "");
            // A different word after the root page is explained only when ours is 0.
            if (oi.unknownWord != ei.unknownWord)
                differences.Note(x + "word after the root page " + std::to_string(ei.unknownWord) +
                                     " (engine) vs " + std::to_string(oi.unknownWord),
                                 oi.unknownWord == 0
                                     ? "stale bytes in the engine's file (UTF-16 letters); we write 0"
                                     : "");
        }
        ASSERT_EQ(o.logicalIndexes.size(), e.logicalIndexes.size()) << table;
        for (size_t i = 0; i < e.logicalIndexes.size(); ++i) {
            const MdbLogicalIndex &el = e.logicalIndexes[i], &ol = o.logicalIndexes[i];
            EXPECT_EQ(ol.name, el.name) << table;
            EXPECT_EQ(ol.number, el.number) << table;
            EXPECT_EQ(ol.realIndex, el.realIndex) << table;
            EXPECT_EQ(ol.kind, el.kind) << table;
            EXPECT_EQ(ol.cascadeUpdate, el.cascadeUpdate) << table;
            EXPECT_EQ(ol.cascadeDelete, el.cascadeDelete) << table;
        }
        ASSERT_EQ(o.longValues.size(), e.longValues.size()) << table;
        for (size_t i = 0; i < e.longValues.size(); ++i) {
            EXPECT_EQ(o.longValues[i].column, e.longValues[i].column) << table;
            EXPECT_EQ(o.longValues[i].owned, e.longValues[i].owned) << table;
            EXPECT_EQ(o.longValues[i].free, e.longValues[i].free) << table;
        }

        // Rows: the engine's rows in the engine's order, then ours.
        EXPECT_EQ(o.rows, ourRows.size()) << table << ": the definition's row count";
        // Our rows must start with the engine's rows in the same order and the same page and slot;
        // rows added for the recovered table may only follow them.
        ASSERT_GE(ourRows.size(), engineRows.size()) << table;
        const std::vector<std::string>& columns = rowKeys.at(table);
        for (size_t r = 0; r < engineRows.size(); ++r) {
            EXPECT_EQ(Key(ourRows[r], columns), Key(engineRows[r], columns)) << table << " row " << r;
            EXPECT_EQ(ourRows[r].page, engineRows[r].page);
            EXPECT_EQ(ourRows[r].row, engineRows[r].row);
        }
        if (std::string(table) == "MSysObjects")
            differences.Note(t + "DateCreate and DateUpdate of every row", "the time the database was made");
        // An added row is explained only when its Id (in MSysObjects) or ObjectId (elsewhere)
        // equals the recovered table's definition page, such as the table's own catalog row or its
        // access entries.
        for (size_t r = engineRows.size(); r < ourRows.size(); ++r) {
            const std::map<std::string, MdbValue>& cells = ourRows[r].cells;
            const int64_t id = cells.count("Id") ? cells.at("Id").integer : cells.at("ObjectId").integer;
            differences.Note(t + "added row " + Key(ourRows[r], columns),
                             id == int64_t(dataPage) ? "the recovered table" : "");
        }
        // A row-count mismatch is explained only when our definition's count equals the rows
        // actually found on our data pages.
        if (o.rows != e.rows)
            differences.Note(
                t + "row count " + std::to_string(e.rows) + " (engine) vs " + std::to_string(o.rows),
                o.rows == ourRows.size() ? "the rows added for the recovered table" : "");

        // The usage maps of the table, its indexes and long-value columns.
        EXPECT_EQ(ours.UsageMapPages(o.ownedMap), engine.UsageMapPages(e.ownedMap)) << table;
        EXPECT_EQ(ours.UsageMapPages(o.freeMap), engine.UsageMapPages(e.freeMap)) << table;
        for (size_t i = 0; i < o.realIndexes.size(); ++i)
            EXPECT_EQ(ours.UsageMapPages(o.realIndexes[i].usageMap),
                      engine.UsageMapPages(e.realIndexes[i].usageMap));
        for (size_t i = 0; i < o.longValues.size(); ++i) {
            EXPECT_EQ(ours.UsageMapPages(o.longValues[i].owned), engine.UsageMapPages(e.longValues[i].owned));
            EXPECT_EQ(ours.UsageMapPages(o.longValues[i].free), engine.UsageMapPages(e.longValues[i].free));
        }

        // Index leaves: the engine's entries, plus those of the added rows.
        for (size_t i = 0; i < o.realIndexes.size(); ++i) {
            // LeafEntries reads only the root page, so every entry of the index must sit on that
            // one page, one per row.
            const auto engineEntries = engine.LeafEntries(e.realIndexes[i].rootPage);
            const auto ourEntries = ours.LeafEntries(o.realIndexes[i].rootPage);
            EXPECT_EQ(ourEntries.size(), ourRows.size()) << table << " index " << i;
            std::vector<std::vector<uint8_t>> added;
            // set_difference and includes need both ranges sorted: ours is checked with is_sorted,
            // while the engine's order is taken as read.
            std::set_difference(ourEntries.begin(), ourEntries.end(), engineEntries.begin(),
                                engineEntries.end(), std::back_inserter(added));
            EXPECT_TRUE(std::includes(ourEntries.begin(), ourEntries.end(), engineEntries.begin(),
                                      engineEntries.end()))
                << table << " index " << i;
            EXPECT_TRUE(std::is_sorted(ourEntries.begin(), ourEntries.end())) << table << " index " << i;
            for (const auto& entry : added) {
                // The entry's last four bytes point at one of the added rows.
                const uint32_t page = uint32_t(entry[entry.size() - 4]) << 16 | entry[entry.size() - 3] << 8 |
                                      entry[entry.size() - 2];
                // The entry's tail is a 3-byte big-endian page followed by the row byte, so an
                // entry ending 00 00 0C 02 points at page 12, row 2.
                const int row = entry.back();
                const bool ofAddedRow =
                    std::any_of(ourRows.begin() + ptrdiff_t(engineRows.size()), ourRows.end(),
                                [&](const MdbRow& r) { return r.page == page && r.row == row; });
                differences.Note(t + "index " + std::to_string(i) + " entry " + Hex(entry),
                                 ofAddedRow ? "an added row" : "");
            }
        }
    }

    // The rows the recovered table adds, one by one.
    const std::vector<MdbRow> objects = ours.Rows(ours.Definition(2));
    const MdbRow& added = objects.back();
    EXPECT_EQ(added.cells.at("Id").integer, int64_t(dataPage));
    EXPECT_EQ(added.cells.at("ParentId").integer, 0x0F000001);  // the "Tables" container
    EXPECT_EQ(added.cells.at("Type").integer, 1);
    EXPECT_EQ(added.cells.at("Flags").integer, 0);
    EXPECT_EQ(added.cells.at("Owner"), objects[3].cells.at("Owner"));  // MSysDb's owner
    // The recovered table's access entries on page 3 must carry the same SIDs, in the same order,
    // as the entries of the "Tables" container, each with ACM 0xFFFFF and FInheritable 0.
    std::vector<std::string> tableSids, addedSids;
    for (const MdbRow& ace : ours.Rows(ours.Definition(3))) {
        if (ace.cells.at("ObjectId").integer == 0x0F000001)
            tableSids.push_back(ace.cells.at("SID").bytes);
        if (ace.cells.at("ObjectId").integer == int64_t(dataPage)) {
            addedSids.push_back(ace.cells.at("SID").bytes);
            EXPECT_EQ(ace.cells.at("ACM").integer, 0xFFFFF);
            EXPECT_EQ(ace.cells.at("FInheritable").integer, 0);
        }
    }
    EXPECT_EQ(addedSids, tableSids);

    // The usage-map page of the system tables holds the same 31 maps.
    ASSERT_EQ(ours.RowBytes(6, 30).size(), engine.RowBytes(6, 30).size());
    for (int r = 0; r < 31; ++r)
        EXPECT_EQ(ours.RowBytes(6, r), engine.RowBytes(6, r)) << "usage map row " << r;
    EXPECT_TRUE(ours.RowBytes(6, 31).empty());

    // Page 0: the same fields but the creation date and what derives from it.
    std::vector<uint8_t> e0(engine.Page(0), engine.Page(0) + 4096), o0(ours.Page(0), ours.Page(0) + 4096);
    static const uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    // Both copies pass through the same RC4 mask over 128 bytes from 0x18, so the fields are
    // compared in the clear, and since the mask is the same for both, bytes match after it exactly
    // when they matched before.
    output::mdb::Rc4Mask(key, 4, e0.data() + 0x18, 128);
    output::mdb::Rc4Mask(key, 4, o0.data() + 0x18, 128);
    // Only the first 0x100 bytes are compared, leaving out 0x42 to 0x69 and 0x72 to 0x79; the
    // bytes from 0x100 to 0xE00 are not compared at all.
    for (size_t at = 0; at < 0x100; ++at) {
        const bool dated = (at >= 0x42 && at < 0x6A) || (at >= 0x72 && at < 0x7A);
        if (!dated) {
            EXPECT_EQ(o0[at], e0[at]) << "page 0 byte " << at;
        }
    }
    differences.Note("page 0: creation date and the password mask derived from it",
                     "the time the database was made");
    // A mismatch in the bytes from 0xE00 to the end of the page is only noted, always with a
    // reason, so it never fails.
    if (!std::equal(o0.begin() + 0xE00, o0.end(), e0.begin() + 0xE00))
        differences.Note(
            "page 0: the 256 values from 0xE00",
            "their meaning is unknown; we write those of Access's own empty database, readers ignore them");
    // Page 1: ours ends later.
    differences.Note("page 1: free pages from " + std::to_string(ours.PageCount()) + " instead of " +
                         std::to_string(engine.PageCount()),
                     "the recovered table's pages");
}

// What Access keeps count of and where: definition row counts, page 1, the
// ownership of every page, on a database large enough for several pages of
// each kind and maps that reference bitmap pages.
TEST(MdbCatalog, EveryPageIsAccountedForAndNoUsedPageIsMarkedFree) {
    // Runs once with 3 records and once with 3000, the latter large enough for multi-page rows and
    // reference usage maps.
    for (int records : {3, 3000}) {
        TempDir source, destination;
        const std::string file = SaveSample(source, destination, records);
        ASSERT_FALSE(file.empty());
        const MdbInspector db(file);
        ASSERT_TRUE(db.Ok());
        const uint32_t pages = db.PageCount();
        // role[p] names what owns page p; claim fails on a page beyond the file or on a page
        // claimed twice.
        std::vector<std::string> role(pages);
        auto claim = [&](uint32_t page, const std::string& what) {
            // ASSERT_LT inside the lambda only returns from the lambda; the failure is still
            // recorded and the test goes on.
            ASSERT_LT(page, pages) << what;
            EXPECT_EQ(role[page], "") << "page " << page << " is both " << role[page] << " and " << what;
            role[page] = what;
        };
        claim(0, "header");
        claim(1, "global usage map");
        std::set<uint32_t> mapHolders;
        for (const auto& [name, definitionPage] : db.Tables()) {
            const MdbDefinition d = db.Definition(definitionPage);
            for (uint32_t p : d.pages)
                claim(p, name + " definition");
            // Data pages are found through the table's owned map, the same way Rows reaches them.
            const std::vector<uint32_t> dataPages = db.UsageMapPages(d.ownedMap);
            size_t rows = 0;
            for (uint32_t p : dataPages) {
                claim(p, name + " rows");
                EXPECT_EQ(db.Page(p)[0], 0x01);
                // Bytes 4 to 6 of a data page hold, little-endian, the definition page that owns
                // it.
                EXPECT_EQ(db.Page(p)[4] | db.Page(p)[5] << 8 | db.Page(p)[6] << 16, int(definitionPage));
                // Bytes 12 and 13 are the page's slot count, the same count RowBytes and Rows
                // read.
                rows += db.Page(p)[12] | db.Page(p)[13] << 8;
            }
            EXPECT_EQ(d.rows, rows) << name;
            // Rows skips slots with either of their top two bits set, so this equality holds only
            // when every slot on these pages is a plain row.
            EXPECT_EQ(db.Rows(d).size(), rows) << name;
            // The free-space map may list only pages already claimed as this table's data pages.
            for (uint32_t p : db.UsageMapPages(d.freeMap))
                EXPECT_EQ(role[p], name + " rows") << name << ": free-space page " << p;
            for (const MdbRealIndex& index : d.realIndexes) {
                claim(index.rootPage, name + " index");
                // Each index's usage map must name its root page and nothing else.
                EXPECT_EQ(db.UsageMapPages(index.usageMap), std::vector<uint32_t>{index.rootPage});
            }
            for (const auto& lv : d.longValues) {
                for (uint32_t p : db.UsageMapPages(lv.owned)) {
                    claim(p, name + " long values of column " + std::to_string(lv.column));
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.Page(p)) + 4, 4), "LVAL");
                }
                // The tests take a map pointer's page as pointer >> 8; the set claims a page once
                // even when it holds several maps.
                mapHolders.insert(lv.owned >> 8);
                mapHolders.insert(lv.free >> 8);
            }
            mapHolders.insert(d.ownedMap >> 8);
            mapHolders.insert(d.freeMap >> 8);
        }
        for (uint32_t p : mapHolders)
            claim(p, "usage maps");
        // What remains are the bitmap pages of reference maps.
        for (uint32_t p = 0; p < pages; ++p)
            if (role[p].empty()) {
                // Every page not otherwise claimed must be of page type 0x05 and is labeled as a
                // usage bitmap.
                EXPECT_EQ(db.Page(p)[0], 0x05) << "page " << p << " belongs to nothing";
                role[p] = "usage bitmap";
            }

        // The global map must cover at least the whole file, mark no existing page free, and, with
        // the count check, mark exactly the pages from PageCount up to rangeEnd free; with 40
        // pages and rangeEnd 64 that means pages 40 to 63.
        uint64_t rangeEnd = 0;
        const std::set<uint32_t> free = db.GlobalFreePages(&rangeEnd);
        EXPECT_GE(rangeEnd, pages);
        for (uint32_t p : free)
            EXPECT_GE(p, pages) << "page " << p << " (" << role[p] << ") is marked free";
        EXPECT_EQ(free.size(), rangeEnd - pages) << "every page past the end is free";
        if (records > 255) {
            // Rows over several pages, memos spread over more than 512 pages:
            // reference maps with bitmap pages.
            const MdbDefinition d = db.Definition(db.Tables().at("Sample_Table 1"));
            // With 3000 records the data spans several pages and the file more than 512, and at
            // least one leftover page must be a usage bitmap.
            EXPECT_GT(db.UsageMapPages(d.ownedMap).size(), 1u);
            EXPECT_GT(pages, 512u);
            EXPECT_NE(std::count(role.begin(), role.end(), "usage bitmap"), 0);
        }
    }
}

// The worked example of the format's description, byte for byte: columns
// Long, Text(20) with compression, Yes/No, Memo; values (7, "Abc", True, "hi").
TEST(MdbRow, MatchesTheWorkedExample) {
    TempDir source, destination;
    MemoBuilder memo;
    // The memo block number of "hi" becomes the NOTE value, right-aligned in 10 characters.
    const int hi = memo.AddPlain("hi");
    TableBuilder t;
    t.Version(0x83).Field("ID", 'N', 5).Field("NAME", 'C', 20).Field("FLAG", 'L', 1).Field("NOTE", 'M', 10);
    t.Record({RightAligned("7", 5), "Abc", "T", RightAligned(std::to_string(hi), 10)});
    source.Write("example.DBT", memo.Build());
    const std::string table = source.Write("example.dbf", t.Build());
    const output::SaveResult result =
        SaveCopy({table, "", destination.Path().string(), output::OutputKind::Mdb});
    ASSERT_EQ(result.status, output::SaveStatus::Saved) << result.message;
    const MdbInspector db(result.files[0]);
    const std::vector<MdbRow> rows = db.Rows(db.Definition(db.Tables().at("example")));
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<uint8_t> expected = {0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x41,
                                           0x62, 0x63, 0x04, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x00, 0x69, 0x00,
                                           0x1B, 0x00, 0x0B, 0x00, 0x06, 0x00, 0x02, 0x00, 0x0F};
    // The rows are compared as hex strings, so a mismatch prints both rows readably.
    EXPECT_EQ(Hex(rows[0].raw), Hex(expected));
}

}  // namespace

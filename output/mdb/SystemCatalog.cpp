/*
 * Builds catalog pages 2 to 15 of a new database in memory: the four system tables' definitions,
 * their row pages, index leaves and the usage-map page. System rows are encoded from Cells indexed
 * by column number. Each row's position on its DataPage becomes the row part of its index entries.
 * Definitions point at usage maps as rows of page 6 through MapPointer, so the MapRow numbers must
 * match the order in which the maps vector is added to that page at the end. Only
 * BuildSystemCatalog is visible outside.
 */
#include "SystemCatalog.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "DataPage.h"
#include "IndexLeafPage.h"
#include "JetText.h"
#include "TableDefinition.h"
#include "UsageMap.h"

namespace output::mdb {
namespace {

// These page numbers also serve as the four system tables' object Ids in MSysObjects and as the
// owner of their data and leaf pages.
enum CatalogPage : uint32_t {
    kObjectsDefinition = 2,
    kAcesDefinition = 3,
    kQueriesDefinition = 4,
    kRelationshipsDefinition = 5,
    kMapPage = 6,
    kObjectsParentIdNameLeaf = 7,
    kObjectsIdLeaf = 8,
    kAcesObjectIdLeaf = 9,
    kQueriesLeaf = 10,
    kRelationshipsLeaf0 = 11,
    kRelationshipsLeaf1 = 12,
    kRelationshipsLeaf2 = 13,
    kObjectsRows = 14,
    kAcesRows = 15,
};

// Rows of the usage-map page, as the engine orders them.
enum MapRow : uint32_t {
    kObjectsOwned = 0,
    kObjectsFree = 1,
    kObjectsFirstLongValue = 2,  // two per long-value column, in column order
    // The rows before this one, 2 to 15, hold two maps each for the seven Memo and Ole columns of
    // MSysObjects.
    kObjectsParentIdNameMap = 16,
    kObjectsIdMap = 17,
    kAcesOwned = 18,
    kAcesFree = 19,
    kAcesIndexMap = 20,
    kQueriesOwned = 21,
    kQueriesFree = 22,
    kQueriesExpressionOwned = 23,
    kQueriesExpressionFree = 24,
    kQueriesIndexMap = 25,
    kRelationshipsOwned = 26,
    kRelationshipsFree = 27,
    kRelationshipsIndexMap0 = 28,
    // Rows 28 to 30 are the three relationship index maps, so 31 rows in all.
    kMapRowCount = 31,
};

constexpr int32_t kTablesContainer = 0x0F000001;
constexpr int32_t kDatabasesContainer = 0x0F000002;
constexpr int32_t kRelationshipsContainer = 0x0F000003;
constexpr int32_t kTopLevel = 0x0F000000;
constexpr int32_t kDatabaseObject = 0x10000000;
constexpr int32_t kSystemObjectFlag = int32_t(0x80000000u);

// Security ids as the engine stores them in a new database.
const ByteString kEngineSid = {0x65, 0x89};  // owner of the engine's own objects
const ByteString kAdminSid = {0x64, 0x8B};   // owner of MSysDb, and of tables added later
const ByteString kUsersSid = {0x65, 0x8E};
const ByteString kCreatorSid = {0x65, 0x8B};

// A definition names a usage map by the page-6 row that holds it.
uint32_t MapPointer(uint32_t row) {
    return PageRow(kMapPage, row);
}

struct ColumnSpec {
    const char16_t* name;
    JetType type;
    uint16_t length;
    uint8_t flags;
};

// Numbers, variable indexes and fixed offsets in column order; the
// descriptors then sorted by name, as the engine stores them.
std::vector<ColumnDefinition> SystemColumns(std::initializer_list<ColumnSpec> specs) {
    // number is the position in the list. A variable column takes the next variableIndex, and a
    // fixed column records how many variable columns precede it. A Boolean gets fixed offset 0
    // because its value lives only in the null mask.
    std::vector<ColumnDefinition> columns;
    uint16_t variables = 0, fixedOffset = 0;
    for (const ColumnSpec& s : specs) {
        ColumnDefinition c;
        c.name = s.name;
        c.type = s.type;
        c.number = uint16_t(columns.size());
        c.length = s.length;
        c.flags = s.flags;
        if (IsVariable(s.type)) {
            c.variableIndex = variables++;
        } else {
            c.variableIndex = variables;
            c.fixedOffset = s.type == JetType::Boolean ? 0 : fixedOffset;
            fixedOffset = uint16_t(fixedOffset + FixedSize(s.type));
        }
        columns.push_back(c);
    }
    return columns;
}

// Only the order changes; each column keeps its number, so rows are still encoded by column order.
// With MSysACEs the stored order is ACM, FInheritable, ObjectId, SID. The sort is stable, so names
// equal after folding keep column order.
std::vector<ColumnDefinition> StoredOrder(std::vector<ColumnDefinition> columns) {
    auto folded = [](const std::u16string& name) {
        std::u16string f = name;
        for (char16_t& c : f)
            c = FoldCase(c);
        return f;
    };
    std::stable_sort(columns.begin(), columns.end(),
                     [&](const ColumnDefinition& a, const ColumnDefinition& b) {
                         return folded(a.name) < folded(b.name);
                     });
    return columns;
}

constexpr uint8_t kFixedSystem = kColumnSystem | kColumnFixed | kColumnUpdatable;  // 0x13
constexpr uint8_t kVariableSystem = kColumnSystem | kColumnUpdatable;              // 0x12
// Used for Owner and SID, the columns holding security ids.
constexpr uint8_t kSecurityIdSystem = kColumnSecurityId | kVariableSystem;         // 0x32

std::vector<ColumnDefinition> ObjectsColumns() {
    return SystemColumns({
        {u"Id", JetType::Long, 4, kFixedSystem},
        {u"ParentId", JetType::Long, 4, kFixedSystem},
        {u"Name", JetType::Text, 510, kVariableSystem},
        {u"Type", JetType::Integer, 2, kFixedSystem},
        {u"DateCreate", JetType::DateTime, 8, kFixedSystem},
        {u"DateUpdate", JetType::DateTime, 8, kFixedSystem},
        {u"Owner", JetType::Binary, 510, kSecurityIdSystem},
        {u"Flags", JetType::Long, 4, kFixedSystem},
        {u"Database", JetType::Memo, 0, kVariableSystem},
        {u"Connect", JetType::Memo, 0, kVariableSystem},
        {u"ForeignName", JetType::Text, 510, kVariableSystem},
        {u"RmtInfoShort", JetType::Binary, 510, kVariableSystem},
        {u"RmtInfoLong", JetType::Ole, 0, kVariableSystem},
        {u"Lv", JetType::Ole, 0, kVariableSystem},
        {u"LvProp", JetType::Ole, 0, kVariableSystem},
        {u"LvModule", JetType::Ole, 0, kVariableSystem},
        {u"LvExtra", JetType::Ole, 0, kVariableSystem},
    });
}

std::vector<ColumnDefinition> AcesColumns() {
    return SystemColumns({
        {u"ObjectId", JetType::Long, 4, kFixedSystem},
        {u"SID", JetType::Binary, 510, kSecurityIdSystem},
        {u"ACM", JetType::Long, 4, kFixedSystem},
        {u"FInheritable", JetType::Boolean, 1, kFixedSystem},
    });
}

std::vector<ColumnDefinition> QueriesColumns() {
    return SystemColumns({
        {u"ObjectId", JetType::Long, 4, kFixedSystem},
        {u"Attribute", JetType::Byte, 1, kFixedSystem},
        {u"Order", JetType::Binary, 510, kVariableSystem},
        {u"Name1", JetType::Text, 510, kVariableSystem},
        {u"Name2", JetType::Text, 510, kVariableSystem},
        {u"Expression", JetType::Memo, 0, kVariableSystem},
        {u"Flag", JetType::Integer, 2, kFixedSystem},
        {u"LvExtra", JetType::Long, 4, kFixedSystem},
    });
}

std::vector<ColumnDefinition> RelationshipsColumns() {
    return SystemColumns({
        {u"szRelationship", JetType::Text, 510, kVariableSystem},
        {u"grbit", JetType::Long, 4, kFixedSystem},
        {u"ccolumn", JetType::Long, 4, kFixedSystem},
        {u"icolumn", JetType::Long, 4, kFixedSystem},
        {u"szObject", JetType::Text, 510, kVariableSystem},
        {u"szColumn", JetType::Text, 510, kVariableSystem},
        {u"szReferencedObject", JetType::Text, 510, kVariableSystem},
        {u"szReferencedColumn", JetType::Text, 510, kVariableSystem},
    });
}

// A value of a system-table row; absent means NULL.
struct Cell {
    // kind picks which member EncodeSystemRow reads; Number and Flag both use number.
    enum Kind { Null, Number, Date, Bytes, Text, Flag } kind = Null;
    int64_t number = 0;
    double date = 0;
    ByteString bytes;
    std::u16string text;
    static Cell Int(int64_t v) {
        Cell c;
        c.kind = Number;
        c.number = v;
        return c;
    }
    static Cell When(double v) {
        Cell c;
        c.kind = Date;
        c.date = v;
        return c;
    }
    static Cell Binary(ByteString v) {
        Cell c;
        c.kind = Bytes;
        c.bytes = std::move(v);
        return c;
    }
    static Cell String(std::u16string v) {
        Cell c;
        c.kind = Text;
        c.text = std::move(v);
        return c;
    }
    static Cell Bool(bool v) {
        Cell c;
        c.kind = Flag;
        c.number = v;
        return c;
    }
};

// The row of values given by column number (columns in column order).
ByteString EncodeSystemRow(const std::vector<ColumnDefinition>& columns, const std::vector<Cell>& values) {
    // The row is a column count, then a fixed area sized to the furthest end of any fixed column.
    // After it come the variable data in column order and, when there are variables, the end
    // offset, the offsets in reverse variableIndex order and the variable count. A mask with one
    // bit per column number ends the row.
    size_t fixedArea = 0, variables = 0;
    for (const ColumnDefinition& c : columns) {
        fixedArea = std::max(fixedArea, size_t(c.fixedOffset) + FixedSize(c.type));
        variables += IsVariable(c.type) ? 1 : 0;
    }
    ByteString row(2 + fixedArea, 0);
    Put16(row.data(), uint16_t(columns.size()));
    // One bit per column, rounded up: 17 columns take 3 bytes, 4 columns take 1.
    ByteString mask((columns.size() + 7) / 8, 0);
    std::vector<uint16_t> offsets(variables);
    for (const ColumnDefinition& c : columns) {
        // Columns past the end of values are NULL, so callers may pass fewer values than columns.
        const Cell& v = c.number < values.size() ? values[c.number] : Cell();
        if (IsVariable(c.type)) {
            // A NULL variable column appends nothing, so its offset equals the next one and its
            // length is zero.
            offsets[c.variableIndex] = uint16_t(row.size());
            if (v.kind == Cell::Bytes)
                AppendBytes(row, v.bytes.data(), v.bytes.size());
            else if (v.kind == Cell::Text)
                AppendUtf16(v.text, row);
            else if (v.kind != Cell::Null)
                throw std::logic_error("system row value of the wrong kind");
        } else if (v.kind != Cell::Null) {
            // The 2 skips the column count at the front of the row.
            uint8_t* at = row.data() + 2 + c.fixedOffset;
            switch (c.type) {
                case JetType::Long:
                    Put32(at, uint32_t(v.number));
                    break;
                case JetType::Integer:
                    Put16(at, uint16_t(v.number));
                    break;
                case JetType::Byte:
                    at[0] = uint8_t(v.number);
                    break;
                case JetType::DateTime:
                    PutDouble(at, v.date);
                    break;
                // A Boolean's value is carried only by its mask bit, set below.
                case JetType::Boolean:
                    break;
                default:
                    throw std::logic_error("system row value of the wrong kind");
            }
        }
        const bool set =
            c.type == JetType::Boolean ? v.kind == Cell::Flag && v.number != 0 : v.kind != Cell::Null;
        if (set)
            mask[c.number / 8] |= uint8_t(1u << (c.number % 8));
    }
    if (variables > 0) {
        Append16(row, uint16_t(row.size()));
        // The offsets are written last index first.
        for (size_t k = offsets.size(); k-- > 0;)
            Append16(row, offsets[k]);
        Append16(row, uint16_t(variables));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

struct CatalogObject {
    int32_t id;
    int32_t parentId;
    std::u16string name;
    int16_t type;
    int32_t flags;
    ByteString owner;
};

struct AccessEntry {
    int32_t objectId;
    ByteString sid;
    int32_t accessMask;
    bool inheritable;
};

// The containers sit under kTopLevel, MSysDb under the Databases container and every table under
// the Tables container. The recovered table's Id is its definition page number, like the system
// tables', with flags 0.
std::vector<CatalogObject> CatalogObjects(const std::u16string& tableName, uint32_t tableDefinitionPage) {
    return {
        {kTablesContainer, kTopLevel, u"Tables", 3, kSystemObjectFlag, kEngineSid},
        {kDatabasesContainer, kTopLevel, u"Databases", 3, kSystemObjectFlag, kEngineSid},
        {kRelationshipsContainer, kTopLevel, u"Relationships", 3, kSystemObjectFlag, kEngineSid},
        {kDatabaseObject, kDatabasesContainer, u"MSysDb", 2, kSystemObjectFlag, kAdminSid},
        {kObjectsDefinition, kTablesContainer, u"MSysObjects", 1, kSystemObjectFlag, kEngineSid},
        {kAcesDefinition, kTablesContainer, u"MSysACEs", 1, kSystemObjectFlag, kEngineSid},
        {kQueriesDefinition, kTablesContainer, u"MSysQueries", 1, kSystemObjectFlag, kEngineSid},
        {kRelationshipsDefinition, kTablesContainer, u"MSysRelationships", 1, kSystemObjectFlag, kEngineSid},
        {int32_t(tableDefinitionPage), kTablesContainer, tableName, 1, 0, kAdminSid},
    };
}

std::vector<AccessEntry> AccessEntries(uint32_t tableDefinitionPage) {
    // Sixteen fixed rows; the Tables container has three of them, so three more follow for the new
    // table, 19 in all.
    std::vector<AccessEntry> entries = {
        {kObjectsDefinition, kAdminSid, 393216, false},
        {kAcesDefinition, kAdminSid, 393216, false},
        {kQueriesDefinition, kAdminSid, 393216, false},
        {kRelationshipsDefinition, kAdminSid, 917504, false},
        {kTablesContainer, kUsersSid, 983294, true},
        {kTablesContainer, kAdminSid, 393217, false},
        {kRelationshipsContainer, kUsersSid, 983294, true},
        {kRelationshipsContainer, kAdminSid, 393217, false},
        {kDatabasesContainer, kAdminSid, 393216, false},
        {kDatabaseObject, kAdminSid, 393230, false},
        {kDatabaseObject, kCreatorSid, 14, false},
        {kQueriesDefinition, kCreatorSid, 20, false},
        {kRelationshipsDefinition, kCreatorSid, 20, false},
        {kObjectsDefinition, kCreatorSid, 20, false},
        {kTablesContainer, kCreatorSid, 1048319, true},
        {kRelationshipsContainer, kCreatorSid, 1048575, true},
    };
    // A new table gets full rights for each security id the "Tables"
    // container has rows for.
    std::vector<AccessEntry> added;
    // Collected apart and appended afterwards because pushing into entries inside this range-for
    // would invalidate its iterators.
    for (const AccessEntry& e : entries)
        if (e.objectId == kTablesContainer)
            added.push_back({int32_t(tableDefinitionPage), e.sid, 0xFFFFF, false});
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}

// Each system definition has a fixed page of its own, so one that spills onto a second page is an
// error.
ByteString DefinitionPage(const TableDefinition& definition) {
    std::vector<ByteString> pages;
    PaginateDefinition(SerializeDefinition(definition), {0}, pages);
    if (pages.size() != 1)
        throw std::logic_error("a system table definition takes one page");
    return pages[0];
}

LogicalIndexDefinition Logical(const char16_t* name, uint32_t number, uint8_t kind = 0) {
    return LogicalIndexDefinition{name, number, number, kind};
}

}  // namespace

std::vector<ByteString> BuildSystemCatalog(const std::u16string& tableName, uint32_t tableDefinitionPage,
                                           double now) {
    // Checked before anything is built, so a bad name leaves no partial pages.
    for (char16_t c : tableName)
        if (!IsPlainNameCharacter(c))
            throw std::logic_error(
                "table name with characters outside letters, digits, space and underscore");
    std::vector<ByteString> pages(kCatalogPageCount);
    // Maps a page number to its slot: page 2 is pages[0] and page 15 is pages[13].
    auto page = [&](uint32_t number) -> ByteString& { return pages[number - kCatalogFirstPage]; };

    // MSysObjects rows and their index entries.
    const std::vector<ColumnDefinition> objectsColumns = ObjectsColumns();
    DataPage objectsRows(kObjectsDefinition);
    std::vector<ByteString> parentIdName, id;
    for (const CatalogObject& o : CatalogObjects(tableName, tableDefinitionPage)) {
        // Sized for all 17 columns; the eight set here are the only non-NULL values, the rest stay
        // NULL.
        std::vector<Cell> values(objectsColumns.size());
        values[0] = Cell::Int(o.id);
        values[1] = Cell::Int(o.parentId);
        values[2] = Cell::String(o.name);
        values[3] = Cell::Int(o.type);
        values[4] = Cell::When(now);
        values[5] = Cell::When(now);
        values[6] = Cell::Binary(o.owner);
        values[7] = Cell::Int(o.flags);
        // Add's row number is narrowed to a byte and paired with page 14 in both index entries.
        const uint8_t row = uint8_t(objectsRows.Add(EncodeSystemRow(objectsColumns, values)));
        // The ParentIdName key is ParentId then Name; the Id key is Id alone.
        parentIdName.push_back(IndexKey().Long(o.parentId).Text(o.name).Entry(kObjectsRows, row));
        id.push_back(IndexKey().Long(o.id).Entry(kObjectsRows, row));
    }
    // Nine rows: three containers, MSysDb, four system tables and the recovered table.
    const uint32_t objectCount = uint32_t(objectsRows.RowCount());
    // Only the first kPageSize bytes of the DataPage are taken as the page.
    page(kObjectsRows).assign(objectsRows.Bytes(), objectsRows.Bytes() + kPageSize);
    page(kObjectsParentIdNameLeaf) = BuildIndexLeaf(kObjectsDefinition, parentIdName);
    page(kObjectsIdLeaf) = BuildIndexLeaf(kObjectsDefinition, id);

    // MSysACEs rows and their index entries.
    const std::vector<ColumnDefinition> acesColumns = AcesColumns();
    DataPage acesRows(kAcesDefinition);
    std::vector<ByteString> objectId;
    std::set<int32_t> distinctObjects;
    for (const AccessEntry& e : AccessEntries(tableDefinitionPage)) {
        const std::vector<Cell> values = {Cell::Int(e.objectId), Cell::Binary(e.sid), Cell::Int(e.accessMask),
                                          Cell::Bool(e.inheritable)};
        const uint8_t row = uint8_t(acesRows.Add(EncodeSystemRow(acesColumns, values)));
        objectId.push_back(IndexKey().Long(e.objectId).Entry(kAcesRows, row));
        distinctObjects.insert(e.objectId);
    }
    page(kAcesRows).assign(acesRows.Bytes(), acesRows.Bytes() + kPageSize);
    page(kAcesObjectIdLeaf) = BuildIndexLeaf(kAcesDefinition, objectId);
    // MSysQueries and MSysRelationships have no rows, so their index leaves are built empty.
    for (uint32_t leaf : {kQueriesLeaf, kRelationshipsLeaf0, kRelationshipsLeaf1, kRelationshipsLeaf2})
        page(leaf) = BuildIndexLeaf(leaf == kQueriesLeaf ? kQueriesDefinition : kRelationshipsDefinition, {});

    // Definitions.
    TableDefinition objects;
    objects.tableType = 0x53;
    objects.rowCount = objectCount;
    objects.ownedMap = MapPointer(kObjectsOwned);
    objects.freeMap = MapPointer(kObjectsFree);
    objects.columns = StoredOrder(objectsColumns);
    // Column numbers are in column order: {1, 2} is ParentId and Name, {0} is Id. The last value
    // is the row count here, where every Id is distinct, and the count of distinct ObjectIds for
    // MSysACEs below.
    objects.realIndexes = {
        {{1, 2}, MapPointer(kObjectsParentIdNameMap), kObjectsParentIdNameLeaf, 0x81, objectCount},
        {{0}, MapPointer(kObjectsIdMap), kObjectsIdLeaf, 0x81, objectCount},
    };
    // Logical indexes are listed by name, each given the position of its real index above: Id is
    // real index 1 and ParentIdName real index 0.
    objects.logicalIndexes = {Logical(u"Id", 1, 1), Logical(u"ParentIdName", 0)};
    // The loop walks the stored order, while rank counts long-value columns with smaller numbers.
    // The first in column order gets map rows 2 and 3, the next 4 and 5, and so on.
    for (const ColumnDefinition& c : objects.columns)
        if (IsLongValue(c.type)) {
            // Map rows follow column order; the trailer follows the stored order.
            uint32_t rank = 0;
            for (const ColumnDefinition& other : objectsColumns)
                rank += IsLongValue(other.type) && other.number < c.number ? 1 : 0;
            const uint32_t owned = kObjectsFirstLongValue + 2 * rank;
            objects.longValues.push_back({c.number, MapPointer(owned), MapPointer(owned + 1)});
        }
    page(kObjectsDefinition) = DefinitionPage(objects);

    TableDefinition aces;
    aces.tableType = 0x53;
    aces.rowCount = uint32_t(acesRows.RowCount());
    aces.ownedMap = MapPointer(kAcesOwned);
    aces.freeMap = MapPointer(kAcesFree);
    aces.columns = StoredOrder(acesColumns);
    aces.realIndexes = {
        {{0}, MapPointer(kAcesIndexMap), kAcesObjectIdLeaf, 0x88, uint32_t(distinctObjects.size())}};
    aces.logicalIndexes = {Logical(u"ObjectId", 0)};
    page(kAcesDefinition) = DefinitionPage(aces);

    TableDefinition queries;
    queries.tableType = 0x53;
    queries.ownedMap = MapPointer(kQueriesOwned);
    queries.freeMap = MapPointer(kQueriesFree);
    queries.columns = StoredOrder(QueriesColumns());
    // {0, 1, 2} is ObjectId, Attribute and Order; the table has no rows, so the count is 0.
    queries.realIndexes = {{{0, 1, 2}, MapPointer(kQueriesIndexMap), kQueriesLeaf, 0x81, 0}};
    queries.logicalIndexes = {Logical(u"ObjectIdAttribute", 0, 1)};
    // Column 5 is Expression, the table's one Memo column.
    queries.longValues = {{5, MapPointer(kQueriesExpressionOwned), MapPointer(kQueriesExpressionFree)}};
    page(kQueriesDefinition) = DefinitionPage(queries);

    TableDefinition relationships;
    relationships.tableType = 0x53;
    relationships.ownedMap = MapPointer(kRelationshipsOwned);
    relationships.freeMap = MapPointer(kRelationshipsFree);
    relationships.columns = StoredOrder(RelationshipsColumns());
    const uint32_t leaves[3] = {kRelationshipsLeaf0, kRelationshipsLeaf1, kRelationshipsLeaf2};
    const uint16_t indexedColumns[3] = {0, 4, 6};  // szRelationship, szObject, szReferencedObject
    // Real index i uses map row 28 + i and leaf page 11 + i.
    for (uint32_t i = 0; i < 3; ++i)
        relationships.realIndexes.push_back(
            {{indexedColumns[i]}, MapPointer(kRelationshipsIndexMap0 + i), leaves[i], 0x82, 0});
    // In name order, each naming its real index from the loop above.
    relationships.logicalIndexes = {Logical(u"szObject", 1), Logical(u"szReferencedObject", 2),
                                    Logical(u"szRelationship", 0)};
    page(kRelationshipsDefinition) = DefinitionPage(relationships);

    // The usage maps; every map not listed here is empty.
    std::vector<PageList> maps(kMapRowCount);
    // Owned and free maps of MSysObjects both list its row page, 14; MSysACEs' likewise list page
    // 15. The queries and relationships row maps stay empty.
    maps[kObjectsOwned] = maps[kObjectsFree] = {kObjectsRows};
    maps[kObjectsParentIdNameMap] = {kObjectsParentIdNameLeaf};
    maps[kObjectsIdMap] = {kObjectsIdLeaf};
    maps[kAcesOwned] = maps[kAcesFree] = {kAcesRows};
    maps[kAcesIndexMap] = {kAcesObjectIdLeaf};
    maps[kQueriesIndexMap] = {kQueriesLeaf};
    for (uint32_t i = 0; i < 3; ++i)
        maps[kRelationshipsIndexMap0 + i] = {leaves[i]};
    DataPage mapRows(0);
    // Added in MapRow order, so map k lands at row k of page 6, where MapPointer points.
    for (const PageList& pagesOfMap : maps)
        mapRows.Add(InlineUsageMap(pagesOfMap));
    page(kMapPage).assign(mapRows.Bytes(), mapRows.Bytes() + kPageSize);
    return pages;
}

}  // namespace output::mdb

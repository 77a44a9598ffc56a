/*
 * Builds the common item table through TableBuilder and derives the destroyed variant from its
 * built bytes.
 */
#include "ItemTable.h"

#include <algorithm>

namespace testing_support {

TableBuilder ItemTable(int records, const ItemFields& fields) {
    TableBuilder table;
    table.Field(fields.name, 'C', fields.nameLength).Field(fields.qty, 'N', 4);
    for (int i = 0; i < records; ++i)
        table.Record({"item" + std::to_string(i), RightAligned(std::to_string(i), 4)});
    return table;
}

Bytes DestroyedItemTable(int records) {
    Bytes bytes = ItemTable(records).Build();
    // HeaderSize(2) is 97, so the main header, both descriptors and the terminator are zeroed
    // while the records stay.
    std::fill(bytes.begin(), bytes.begin() + TableBuilder::HeaderSize(2), uint8_t(0));
    return bytes;
}

}  // namespace testing_support

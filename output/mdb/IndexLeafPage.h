// Index leaf pages (type 0x04), enough for the small indexes of the system
// tables, each of which fits one leaf that is also the index's root.
//
//   0    04 01
//   2    u16 free bytes: 4096 - end of the last entry
//   4    u32 definition page of the table
//   8    u32 0, 12 u32 previous leaf, 16 u32 next leaf, 20 u32 tail page (all 0)
//   24   u16 shared-prefix length (0), 26 u8 0
//   27   453-byte bitmap: for each entry after the first, bit (start - 480);
//        and the bit of the end of the last entry
//   480  the entries, sorted by their bytes
// An entry is, per key column, 7F and the encoded value (Long: big-endian
// with the sign bit flipped; Text: see JetText.h), then the indexed row as a
// 3-byte big-endian page and a 1-byte row number.
#pragma once

#include <string>

#include "JetFormat.h"

namespace output::mdb {

class IndexKey {
public:
    IndexKey& Long(int32_t value);
    IndexKey& Text(std::u16string_view plainName);
    // Completes the entry with the row it points at.
    ByteString Entry(uint32_t page, uint8_t row) const;

private:
    ByteString m_bytes;
};

// Sorts the entries and lays them out on one leaf page; raises
// std::logic_error when they do not fit.
ByteString BuildIndexLeaf(uint32_t tablePage, std::vector<ByteString> entries);

}  // namespace output::mdb

// The small item table most tests build, damage and read back.
#pragma once

#include <cstdint>
#include <string>

#include "TableBuilder.h"

namespace testing_support {

// The names and the width of the item table's two fields.
struct ItemFields {
    std::string name = "NAME";
    std::string qty = "QTY";
    uint8_t nameLength = 8;
};

// NAME C 8, QTY N 4 (header size 97, record length 13); record i holds
// "item<i>" and i right-aligned.
TableBuilder ItemTable(int records, const ItemFields& fields = {});

// The item table with its header, descriptors and terminator (its first 97
// bytes) wiped out: no layout of its own can be settled, so it needs a donor.
Bytes DestroyedItemTable(int records);

}  // namespace testing_support

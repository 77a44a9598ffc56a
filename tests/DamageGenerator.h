// Damages a sound table in the ways real tables break: header numbers that
// lie, descriptors lost in part or whole, a missing terminator or pad byte,
// a cut or padded end, bytes slipped into the records. Each damage is one
// named copy, so a test can hold every reader to the same cases.
#pragma once

#include <string>
#include <vector>

#include "TableBuilder.h"

namespace testing_support {

struct Damaged {
    std::string kind;
    Bytes bytes;
};

// Every damage of a sound dBASE III-style table (32-byte descriptors, a 0x0D
// terminator at headerSize - 1). Cases that do not apply to the table (too
// few records to cut, for one) are left out.
std::vector<Damaged> DamagesOf(const Bytes& sound);

// Damage that leaves the records around it where they were, or moves all
// after one place: blocks of records overwritten in place by random bytes,
// 512-byte sectors zeroed, single bytes and short runs slipped in or lost at
// several places, and the descriptors wiped with the main header kept or
// with its record length lost too. Deterministic for a table.
std::vector<Damaged> PlaceDamagesOf(const Bytes& sound);

}  // namespace testing_support

// What makes a settled layout doubtful although the header that gave it
// passed: a field that runs past the record (its bytes would come from the
// records after it), or a type byte no dialect knows (0xFF-filled
// descriptors of erased flash, or bytes that were never descriptors). Such
// a layout is still read when nothing better is at hand, but it is reported,
// a donor replaces it, and the deep scan does not measure others against it.
#pragma once

#include <string>
#include <vector>

#include "Dbf_Dialect.h"

namespace dbf {

struct Dbf_LayoutDoubt {
    enum class Kind { PastRecord, UnknownType };
    Kind kind = Kind::PastRecord;
    int field = 0;  // 0-based, in the layout's order
    char type = 0;
    int end = 0;  // PastRecord: one past the field's last byte, from the record's start
};

// True when any dialect reads fields of this type byte.
bool KnownFieldType(char type);

// The doubts of a layout, field by field, in order; empty for a sound one.
std::vector<Dbf_LayoutDoubt> FindLayoutDoubts(const Dbf_DialectLayout& layout);

}  // namespace dbf

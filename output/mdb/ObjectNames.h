// Names Access accepts for the table and its columns.
#pragma once

#include <string>
#include <vector>

namespace output::mdb {

constexpr size_t kMaxNameLength = 64;

// The table's name from the source file's stem: only letters A-Z, digits,
// underscore and space (the characters whose index keys are known), at most
// 64 characters, not starting with a space or a digit, no trailing space;
// "Recovered" when nothing is left. A name a system table already has gets
// "_1" appended.
std::u16string TableNameFromStem(const std::string& stemUtf8);

// Column names from field names (UTF-8): no control characters, none of
// . ! [ ] `, no leading space, at most 64 characters, "Field<n>" when empty,
// unique without regard to case (a clash gets "_2", "_3", ...).
std::vector<std::u16string> ColumnNamesFromFields(const std::vector<std::string>& fieldNamesUtf8);

}  // namespace output::mdb

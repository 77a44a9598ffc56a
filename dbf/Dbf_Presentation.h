// How a cell read from a table is shown to the user, wherever it is shown
// (the preview's grid, the exported CSV): one rule for every reader.
#pragma once

#include <string_view>

#include "Dbf_Field.h"

namespace dbf {

// What an OLE ("G") field shows in place of its binary object.
inline constexpr std::string_view kGeneralFieldText = "OLE";

// The text shown for a cell of field, given the text the engine read for it.
inline std::string_view PresentCell(const Dbf_Field& field, std::string_view text) {
    return field.Type() == 'G' ? kGeneralFieldText : text;
}

}  // namespace dbf

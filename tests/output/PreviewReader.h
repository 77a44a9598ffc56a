// A table read the way the preview page reads it, for comparing saved copies
// with what the user saw.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct PreviewTable {
    std::vector<std::string> names;
    std::vector<char> types;
    std::vector<std::vector<std::string>> rows;  // as the grid shows them: "OLE" for "G" fields
    // Per row and field: the stored memo bytes of a "G" field, when it has any.
    std::vector<std::vector<std::optional<std::string>>> ole;
};

// Empty when the preview would show no record.
PreviewTable ReadAsPreview(const std::string& table, const std::string& donor,
                           const std::string& codePageName);

}  // namespace testing_support

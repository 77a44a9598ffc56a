// The tables of the shared corpus (../shared/corpus/real), one test case each.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Every .dbf file (any letter case) under SharedCorpusDir(), as paths relative
// to it with '/' separators, sorted; empty when the corpus is absent.
const std::vector<std::string>& SharedCorpusTables();

// A test-case name for a corpus table: its relative path with every character
// outside [A-Za-z0-9] made '_'. Names depend on the path alone, never on the
// order or number of tables; where two paths come out alike, each gets a
// hash of its own path appended so that the names stay apart.
std::string CorpusCaseName(const std::string& relative, const std::vector<std::string>& tables);
inline std::string CorpusCaseName(const std::string& relative) {
    return CorpusCaseName(relative, SharedCorpusTables());
}

}  // namespace testing_support

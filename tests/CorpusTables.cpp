/*
 * Finds the shared corpus's .dbf tables once and turns each table's relative path into a stable
 * test-case name. ListTables walks SharedCorpusDir() recursively, keeps regular files whose
 * extension lowercases to .dbf, and sorts their '/'-separated relative paths. SharedCorpusTables
 * caches that list in a function-local static, so the walk happens on the first call only.
 * CorpusCaseName sanitises a path and appends an FNV-1a hash of that path only when another listed
 * path sanitises to the same name.
 */
#include "CorpusTables.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "TempDir.h"

namespace testing_support {

namespace {

std::vector<std::string> ListTables() {
    std::vector<std::string> tables;
    const std::filesystem::path root = SharedCorpusDir();
    // An empty root means the corpus is absent; building a directory iterator on an empty path
    // would throw.
    if (root.empty())
        return tables;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(root)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && extension == ".dbf")
            tables.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    }
    // Sorting makes the list independent of directory iteration order, which the standard leaves
    // unspecified.
    std::sort(tables.begin(), tables.end());
    return tables;
}

std::string Sanitised(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// FNV-1a: the same value on every build and platform, unlike std::hash.
uint32_t Fnv1a(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

const std::vector<std::string>& SharedCorpusTables() {
    static const std::vector<std::string> tables = ListTables();
    return tables;
}

std::string CorpusCaseName(const std::string& relative, const std::vector<std::string>& tables) {
    std::string name = Sanitised(relative);
    const auto alike = std::count_if(tables.begin(), tables.end(),
                                     [&](const std::string& other) { return Sanitised(other) == name; });
    // For example, "a/b.dbf" and "a_b.dbf" both sanitise to a_b_dbf, so each gets '_' and eight
    // hex digits of its own hash; a path with no twin keeps its plain name.
    if (alike > 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%08x", unsigned(Fnv1a(relative)));
        name += suffix;
    }
    return name;
}

}  // namespace testing_support

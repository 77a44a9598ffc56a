/*
 * Lists each folder once through the wrapped file system and answers later List and NamesLike
 * calls from an index of that folder's names, kept for the object's life; Open, IsRegularFile and
 * LinkTarget pass straight through each time.
 */
#include "Dbf_ListingCache.h"

#include <algorithm>

namespace dbf {
namespace {

// Only ASCII A to Z are folded; every other byte stays as it is, so two names differing in a
// non-ASCII letter's case do not match.
std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}

}  // namespace

Dbf_ListingCache::Dbf_ListingCache(std::shared_ptr<const Dbf_FileSystem> files) : m_files(std::move(files)) {}

std::shared_ptr<Dbf_ByteSource> Dbf_ListingCache::Open(const std::string& path, std::string& error) const {
    return m_files->Open(path, error);
}

bool Dbf_ListingCache::IsRegularFile(const std::string& path) const {
    return m_files->IsRegularFile(path);
}

std::vector<std::string> Dbf_ListingCache::List(const std::string& folder) const {
    std::vector<std::string> names;
    // Names come out in folded-key order: "b.dbf" and "A.DBF" come back as "A.DBF", "b.dbf".
    for (const auto& entry : *Index(folder))
        names.push_back(entry.second);
    return names;
}

std::vector<std::string> Dbf_ListingCache::NamesLike(const std::string& folder,
                                                     const std::string& name) const {
    const std::shared_ptr<const FolderIndex> index = Index(folder);
    // "Table.DBT" finds both "TABLE.DBT" and "table.dbt".
    const auto [first, last] = index->equal_range(Folded(name));
    std::vector<std::string> names;
    for (auto it = first; it != last; ++it)
        names.push_back(it->second);
    return names;
}

std::string Dbf_ListingCache::LinkTarget(const std::string& path) const {
    return m_files->LinkTarget(path);
}

std::shared_ptr<const Dbf_ListingCache::FolderIndex> Dbf_ListingCache::Index(
    const std::string& folder) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Building under the lock makes concurrent first lookups of one folder list it only once; the
    // returned pointer stays usable after the lock is released.
    std::shared_ptr<const FolderIndex>& index = m_folders[folder];
    if (!index) {
        std::vector<std::string> names = m_files->List(folder);
        // Sorted first: a multimap keeps the names of one key in the order
        // they came, and NamesLike gives them sorted.
        std::sort(names.begin(), names.end());
        auto built = std::make_shared<FolderIndex>();
        for (std::string& name : names)
            built->emplace(Folded(name), std::move(name));
        index = std::move(built);
    }
    return index;
}

}  // namespace dbf

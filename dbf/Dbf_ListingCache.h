// A file system that lists each folder once. Every table of a batch looks
// for its memo and code page files beside it; in a folder of many tables,
// listing the folder for each of them would make the batch's cost grow with
// the square of the folder's size. Here the first lookup in a folder lists
// it and indexes its names, and every later lookup is a search of that index.
//
// Names added to a folder after its listing are not seen: it is meant for a
// run that reads folders nothing else changes meanwhile. Whether a file is
// there, and its bytes, still come from the file system each time.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dbf_ByteSource.h"

namespace dbf {

class Dbf_ListingCache : public Dbf_FileSystem {
public:
    explicit Dbf_ListingCache(std::shared_ptr<const Dbf_FileSystem> files);

    std::shared_ptr<Dbf_ByteSource> Open(const std::string& path, std::string& error) const override;
    bool IsRegularFile(const std::string& path) const override;
    std::vector<std::string> List(const std::string& folder) const override;
    std::vector<std::string> NamesLike(const std::string& folder, const std::string& name) const override;
    std::string LinkTarget(const std::string& path) const override;

private:
    // A folder's names by their letters folded to lower case, each key's names sorted.
    using FolderIndex = std::multimap<std::string, std::string>;
    std::shared_ptr<const FolderIndex> Index(const std::string& folder) const;

    std::shared_ptr<const Dbf_FileSystem> m_files;
    mutable std::mutex m_mutex;  // jobs of a batch look up at once
    mutable std::map<std::string, std::shared_ptr<const FolderIndex>> m_folders;
};

}  // namespace dbf

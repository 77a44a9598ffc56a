// The listing cache a batch reads its folders through: each folder is listed
// once, and every lookup answers as the folder itself would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dbf_ByteSource.h"
#include "Dbf_ListingCache.h"

namespace {

class CountingFileSystem : public dbf::Dbf_MemoryFileSystem {
public:
    std::vector<std::string> List(const std::string& folder) const override {
        ++lists;
        return Dbf_MemoryFileSystem::List(folder);
    }
    mutable int lists = 0;
};

TEST(ListingCacheTest, EachFolderIsListedOnceAndLookupsAnswerAsTheFolderDoes) {
    auto files = std::make_shared<CountingFileSystem>();
    for (const char* name : {"d/T.dbf", "d/T.DBT", "d/t.dbf", "d/t.dbt", "d/U.DBT", "d/U.dbf", "d/V.DBT",
                             "d/w.Cpg", "d/x.dbf", "e/y.FPT", "e/Y.fpt.bak"})
        files->Add(name, {});
    const struct {
        const char* table;
        const char* extension;
        const char* found;
    } cases[] = {
        {"d/T.dbf", ".DBT", "d/T.DBT"},  // its own, exactly
        {"d/t.dbf", ".DBT", "d/t.dbt"},  // its own, in another case
        {"d/u.dbf", ".DBT", ""},         // U.dbf's
        {"d/v.dbf", ".DBT", "d/V.DBT"},  // no table owns it
        {"d/W.dbf", ".cpg", "d/w.Cpg"},  // a code page file
        {"d/x.dbf", ".DBT", ""},         // none at all
        {"e/Y.dbf", ".fpt", "e/y.FPT"},  // another folder
        {"f/z.dbf", ".DBT", ""},         // a folder that does not exist
    };
    const dbf::Dbf_ListingCache cache(files);
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& c : cases)
            EXPECT_EQ(dbf::FindFileBeside(c.table, cache, c.extension), c.found) << c.table;
    EXPECT_EQ(files->lists, 3) << "one listing per folder";
    for (const auto& c : cases)
        EXPECT_EQ(dbf::FindFileBeside(c.table, *files, c.extension), c.found) << c.table << " uncached";
}

}  // namespace

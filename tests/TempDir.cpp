/*
 * Gives each test a fresh, uniquely named folder under the system temporary directory and removes
 * it with all its contents on destruction. Write puts byte buffers into that folder as files.
 * SharedCorpusDir finds an optional folder of public tables whose base is fixed at build time.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing "XXXXXX" in place, so the pattern must be a writable buffer
    // that ends in exactly those six characters.
    std::string pattern = (std::filesystem::temp_directory_path() / "dbfrepair-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error code keeps remove_all from throwing out of a destructor; a folder that cannot be
    // removed is left behind without a word.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path path = m_path / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

std::filesystem::path SharedCorpusDir() {
#ifdef DBF_SHARED_DIR
    std::filesystem::path dir = std::filesystem::path(DBF_SHARED_DIR) / "corpus" / "real";
    if (std::filesystem::is_directory(dir))
        return std::filesystem::canonical(dir);
#endif
    return {};
}

}  // namespace testing_support

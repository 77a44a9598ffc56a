// A file written under a temporary name in its destination folder and moved
// into place only when complete, so an existing file is never half-replaced.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

class OutputFile {
public:
    // Raises std::runtime_error naming the path when the file cannot be created.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() { return m_stream; }
    // Closes and renames into place; raises std::runtime_error on failure.
    void Commit();

private:
    std::string m_path;
    std::string m_tempPath;
    std::FILE* m_stream = nullptr;
    bool m_committed = false;
};

}  // namespace cli
